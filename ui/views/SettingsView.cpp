/*
 * Lays out and runs the settings page. Build creates and places the controls in dialog units, and
 * OnInitialUpdate then gives them fonts, texts and the store's current values. Editing a field,
 * clicking a box or using a browse button enables the save button. Values move between the
 * controls and the store as a Form: ReadSettings turns the store's settings into one for
 * WriteForm, and OnSave takes ReadForm's copy through Validate before writing it into the store
 * under its lock and saving the settings file. The folder checks change nothing on disk, except
 * CreateFolder, which Validate runs only after every other check has passed.
 */
#include "ui/views/SettingsView.h"

#include "engine/DataStore.h"
#include "engine/EngineHooks.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/Drawing.h"
#include "ui/common/FolderChooser.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <cerrno>

namespace
{
constexpr int kTooLongId = 1044;      // the settings file gives back at most 254 characters of a value
constexpr int kNotKeptWholeId = 1045; // blanks at an end, line breaks and surrounding quotes are lost
constexpr int kEntryNotKeptId = 1046;

// Loads a text from the string resources by its number.
QString S(int id)
{
    return platform::LoadStringRes(id);
}

// Builds a rectangle in dialog units and converts it to pixels, so that the layout in Build
// follows the font metrics.
QRect Dlu(int x, int y, int w, int h)
{
    return DialogUnitsToPixels(QRect(x, y, w, h));
}

// Shows why the form cannot be saved and puts the focus on the field at fault.
bool Refuse(QLineEdit* field, const QString& text)
{
    // The message is shown before the focus moves, and the false result lets every check end with
    // "return Refuse(...)".
    ShowAppMessage(text, 0);
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

QString TrueFalse(bool on)
{
    // These are the words ReadSettings compares against without regard to case, so a saved value
    // reads back as the same box state.
    return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// Why the settings file would not give value back as it is, or nothing.
QString NotKeptReason(const QString& value)
{
    // An empty result means the value survives a write and read of the settings file. When it does
    // not, the value's length picks the message: one longer than kProfileReadLimit gets the
    // too-long text, any other gets the not-kept-whole text.
    if (platform::IniFile::KeepsWhole(value))
        return {};
    return value.size() > platform::IniFile::kProfileReadLimit ? S(kTooLongId) : S(kNotKeptWholeId);
}
} // namespace

const QString CSettingsView::kBadPortText =
    QStringLiteral("Bitte geben Sie als Port eine Zahl von 1 bis 65535 ein.");

QString CSettingsView::BadFolderText(const QString& folder, const QString& reason)
{
    // With no folder there is no path line to show, so only the reason is given.
    if (folder.isEmpty())
        return reason;
    return QStringLiteral("Der Ordner kann nicht verwendet werden:\n%1\n%2").arg(folder, reason);
}

const QString CSettingsView::kRelativeFolderText = QStringLiteral(
    "Bitte geben Sie den ganzen Pfad des Ordners an, beginnend mit \"/\" (\"~/\" steht für Ihren "
    "persönlichen Ordner).");

QString CSettingsView::FolderFault(const QString& folder)
{
    if (folder.isEmpty())
        return QStringLiteral("Bitte einen Ordner angeben.");
    // a relative folder would lie wherever the program happened to be started
    if (!folder.startsWith(u'/'))
        return kRelativeFolderText;
    // The path is converted to the file system's encoding before it is examined.
    const QByteArray native = QFile::encodeName(folder);
    int error = 0;
    // Links are not followed here, so a link is reported as a link even when it points at a
    // folder. A missing path yields no kind and sets error.
    if (const std::optional<platform::PathKind> kind =
            platform::KindOfPath(native, platform::Links::NotFollowed, &error))
    {
        if (*kind == platform::PathKind::Link)
            return QStringLiteral("Der Pfad ist eine Verknüpfung.");
        if (*kind != platform::PathKind::Folder)
            return QStringLiteral("Der Pfad ist eine Datei, kein Ordner.");
    }
    else if (error != ENOENT)
        return platform::SystemErrorText(error);
    // a folder the settings file would give back as another one; a missing one is created on saving
    return NotKeptReason(folder);
}

QString CSettingsView::CreateFolder(const QString& folder)
{
    // The path is walked in its native encoding so that each prefix cut at a '/' is a real path.
    const QByteArray native = QFile::encodeName(folder);
    // every folder from the top down; the folders above may be links, the folder itself is checked above
    for (qsizetype end = 1; end <= native.size(); ++end)
    {
        // Only prefixes that end just before a '/' or at the end of the path are examined. For
        // "/a/b" these are "/a" and "/a/b". The root "/" (left(0)) is never examined.
        if (end < native.size() && native[end] != '/')
            continue;
        const QByteArray part = native.left(end);
        int error = 0;
        // Unlike FolderFault, links are followed here, so a link to a folder above the target
        // counts as a folder.
        if (const std::optional<platform::PathKind> kind =
                platform::KindOfPath(part, platform::Links::Follow, &error))
        {
            if (*kind != platform::PathKind::Folder)
                return platform::SystemErrorText(ENOTDIR);
            continue;
        }
        if (error != ENOENT)
            return platform::SystemErrorText(error);
        // EEXIST is accepted, so a folder that appears between the check and the creation is not
        // an error.
        if (const int made = platform::MakeFolder(part, 0777); made != 0 && made != EEXIST)
            return platform::SystemErrorText(made);
    }
    // Once every level exists, the whole check runs again. This makes sure the folder, now
    // created, is a real folder and not a link or a file.
    return FolderFault(folder);
}

// Delegates to the second constructor with the program's single store.
CSettingsView::CSettingsView(QWidget* parent) : CSettingsView(CDataStore::GetInstance(), parent) {}

CSettingsView::CSettingsView(CDataStore& store, QWidget* parent) : CPageView(parent), m_store(store)
{
    // Only the controls are made here. Their fonts, texts and values wait for OnInitialUpdate.
    Build();
}

void CSettingsView::Build()
{
    resize(DialogUnitsToPixels(QSize(395, 232)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    // Each control gets its number as its object name, which is how it can be found by name,
    // together with its pixel rectangle.
    auto place = [](QWidget* widget, const char* id, const QRect& rect)
    {
        widget->setObjectName(QString::fromLatin1(id));
        widget->setGeometry(rect);
    };
    // Every line edit shares the font, the frame and the link from textEdited to OnSettingChanged,
    // so typing in any field enables saving.
    auto edit = [&](const char* id, const QRect& rect)
    {
        auto* line = new QLineEdit(this);
        place(line, id, rect);
        line->setFont(*SharedFonts::SegoeUI_15_500());
        line->setFrame(true);
        connect(line, &QLineEdit::textEdited, this, &CSettingsView::OnSettingChanged);
        return line;
    };
    m_header = new CStaticGradientHeader(this);
    place(m_header, "1135", Dlu(0, 0, 395, 20));
    m_checkUpdate = new QCheckBox(this);
    place(m_checkUpdate, "1006", Dlu(15, 24, 351, 10));
    m_startupLaunch = new QCheckBox(this);
    place(m_startupLaunch, "1146", Dlu(15, 36, 349, 10));
    m_downloadCaption = new CTransparentStatic2(this);
    place(m_downloadCaption, "1173", Dlu(15, 56, 183, 14));
    m_downloadFolder = edit("1149", Dlu(17, 70, 281, 13));
    m_browseDownload = new CTransparentButton(this);
    place(m_browseDownload, "1216", Dlu(305, 65, 58, 19));
    m_backupCaption = new CTransparentStatic2(this);
    place(m_backupCaption, "1174", Dlu(15, 95, 226, 13));
    m_backupFolder = edit("1150", Dlu(17, 108, 281, 13));
    m_browseBackup = new CTransparentButton(this);
    place(m_browseBackup, "1059", Dlu(305, 104, 58, 19));
    m_proxyHeader = new CStaticGradientHeader(this);
    place(m_proxyHeader, "1136", Dlu(0, 134, 395, 20));
    m_useProxy = new QCheckBox(this);
    place(m_useProxy, "1081", Dlu(15, 159, 306, 10));
    m_serverLabel = new CTransparentStatic2(this);
    place(m_serverLabel, "1138", Dlu(12, 176, 50, 11));
    m_proxyServer = edit("1139", Dlu(64, 173, 122, 14));
    m_portLabel = new CTransparentStatic2(this);
    place(m_portLabel, "1140", Dlu(13, 193, 50, 11));
    m_proxyPort = edit("1141", Dlu(64, 192, 122, 14));
    // digits only, as the template's number edit
    m_proxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_proxyPort));
    // The validator lets the field be empty and sets no length limit, so the range check is left
    // to ParseProxyPort in ValidateProxy.
    m_userLabel = new CTransparentStatic2(this);
    place(m_userLabel, "1142", Dlu(197, 176, 62, 14));
    m_proxyUser = edit("1143", Dlu(260, 173, 114, 14));
    m_passwordLabel = new CTransparentStatic2(this);
    place(m_passwordLabel, "1144", Dlu(197, 193, 61, 13));
    m_proxyPassword = edit("1115", Dlu(260, 191, 114, 14));
    // The password field shows masked characters, but its text is stored and saved like the other
    // fields.
    m_proxyPassword->setEchoMode(QLineEdit::Password);
    m_save = new CTransparentButton(this);
    place(m_save, "1151", Dlu(310, 212, 58, 19));
    // Saving starts disabled and is enabled only by a change the user makes.
    m_save->setEnabled(false);

    connect(m_checkUpdate, &QAbstractButton::clicked, this, &CSettingsView::OnSettingChanged);
    connect(m_startupLaunch, &QAbstractButton::clicked, this, &CSettingsView::OnSettingChanged);
    // The proxy box has its own handler because it must also switch the proxy fields on or off.
    connect(m_useProxy, &QAbstractButton::clicked, this, &CSettingsView::OnUseProxy);
    connect(m_browseDownload, &QAbstractButton::clicked, this, &CSettingsView::OnBrowseDownloadFolder);
    connect(m_browseBackup, &QAbstractButton::clicked, this, &CSettingsView::OnBrowseBackupFolder);
    connect(m_save, &QAbstractButton::clicked, this, &CSettingsView::OnSave);
}

void CSettingsView::OnInitialUpdate()
{
    // The store's values are read before EnableProxyControls, so that the proxy fields start
    // enabled or disabled to match the saved proxy state.
    InitHeaders();
    InitLabels();
    InitButtons();
    ReadSettings();
    EnableProxyControls();
    for (QCheckBox* box : {m_checkUpdate, m_startupLaunch, m_useProxy})
        box->setFont(*SharedFonts::SegoeUI_15_500());
    m_startupLaunch->setText(S(695));
    m_checkUpdate->setText(S(694));
    m_useProxy->setText(S(696));
    m_userLabel->SetText(S(701));
    m_passwordLabel->SetText(S(702));
    m_portLabel->SetText(S(700));
    m_serverLabel->SetText(S(699));
}

void CSettingsView::InitHeaders()
{
    for (CStaticGradientHeader* header : {m_header, m_proxyHeader})
    {
        header->SetGradient(Qt::white, Qt::white);
        header->SetTextFont(SharedFonts::SegoeUI_18_900());
        header->SetTextColor(QColor(65, 65, 65));
    }
    // The four spaces move the header text in from the left edge.
    m_header->SetText(QStringLiteral("    ") + S(697));
    m_proxyHeader->SetText(QStringLiteral("    ") + S(698));
}

void CSettingsView::InitLabels()
{
    for (CTransparentStatic2* label : {m_serverLabel, m_portLabel, m_userLabel, m_passwordLabel})
    {
        label->SetTextFont(SharedFonts::SegoeUI_15_500());
        label->SetTextColor(QColor(0, 0, 0));
    }
    for (CTransparentStatic2* caption : {m_downloadCaption, m_backupCaption})
    {
        caption->SetTextFont(SharedFonts::SegoeUI_18_900());
        caption->SetTextColor(QColor(65, 65, 65));
    }
    m_downloadCaption->SetText(S(703));
    m_backupCaption->SetText(S(704));
}

void CSettingsView::InitButtons()
{
    // Both browse buttons share one text and button type. The save button uses the same type with
    // its own text.
    m_browseBackup->ApplyButtonType(2, S(789));
    m_browseDownload->ApplyButtonType(2, S(789));
    m_save->ApplyButtonType(2, S(727));
}

void CSettingsView::ReadSettings()
{
    const StoreSettings settings = m_store.Settings();
    Form form;
    form.backupFolder = settings.backupFolder;
    form.downloadFolder = settings.downloadFolder;
    // Any stored value other than "TRUE" in some case, including an empty one, leaves the box
    // unchecked.
    form.checkUpdate = settings.checkUpdate.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    form.startupLaunch = settings.startupLaunch.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    // Any nonzero value counts as a proxy in use.
    form.useProxy = settings.proxyEnabled != 0;
    form.proxyServer = settings.proxyServer;
    // The stored number becomes the digits the port field shows.
    form.proxyPort = QString::number(settings.proxyPort);
    form.proxyUserName = settings.proxyUserName;
    form.proxyPassword = settings.proxyPassword;
    WriteForm(form);
}

CSettingsView::Form CSettingsView::ReadForm() const
{
    Form form;
    form.backupFolder = m_backupFolder->text();
    form.downloadFolder = m_downloadFolder->text();
    form.checkUpdate = m_checkUpdate->isChecked();
    form.startupLaunch = m_startupLaunch->isChecked();
    form.useProxy = m_useProxy->isChecked();
    form.proxyServer = m_proxyServer->text();
    form.proxyPort = m_proxyPort->text();
    form.proxyUserName = m_proxyUser->text();
    form.proxyPassword = m_proxyPassword->text();
    return form;
}

void CSettingsView::WriteForm(const Form& form)
{
    // setText and setChecked raise no textEdited or clicked: filling the form does not enable saving
    m_backupFolder->setText(form.backupFolder);
    m_downloadFolder->setText(form.downloadFolder);
    m_checkUpdate->setChecked(form.checkUpdate);
    m_startupLaunch->setChecked(form.startupLaunch);
    m_useProxy->setChecked(form.useProxy);
    m_proxyServer->setText(form.proxyServer);
    m_proxyPort->setText(form.proxyPort);
    m_proxyUser->setText(form.proxyUserName);
    m_proxyPassword->setText(form.proxyPassword);
}

void CSettingsView::EnableProxyControls()
{
    // Disabled fields keep their text. ReadForm still reads it, but with the proxy off it is
    // neither checked nor stored.
    const bool on = m_useProxy->isChecked();
    for (QLineEdit* edit : {m_proxyServer, m_proxyPort, m_proxyUser, m_proxyPassword})
        edit->setEnabled(on);
}

void CSettingsView::OnSettingChanged()
{
    m_save->setEnabled(true);
}

void CSettingsView::OnUseProxy()
{
    m_save->setEnabled(true);
    EnableProxyControls();
}

bool CSettingsView::Validate(Form& form, int* port)
{
    // The entries refer to the Form's own strings, so a "~/" path made whole here is written back
    // into form. OnSave then stores it, and WriteForm shows it.
    const struct
    {
        QString& path;
        QLineEdit* field;
    } folders[] = {{form.downloadFolder, m_downloadFolder}, {form.backupFolder, m_backupFolder}};
    for (const auto& folder : folders)
    {
        // "~/" stands for the home folder: the folder is kept and shown whole
        if (const std::optional<QString> whole = platform::AbsoluteUserFolder(folder.path))
            folder.path = *whole;
        // Both folders are checked before the proxy, so the first fault found, in the order
        // download folder, backup folder, proxy, is the one shown.
        if (const QString fault = FolderFault(folder.path); !fault.isEmpty())
            return Refuse(folder.field, BadFolderText(folder.path, fault));
    }
    if (form.useProxy && !ValidateProxy(form, port))
        return false;
    // a folder that does not exist yet is created, with its parents, only once the whole form is right
    for (const auto& folder : folders)
    {
        // Nothing is created on disk until both folders and the proxy have passed. A rejected form
        // therefore leaves no new folders behind.
        if (const QString fault = CreateFolder(folder.path); !fault.isEmpty())
            return Refuse(folder.field, BadFolderText(folder.path, fault));
    }
    return true;
}

bool CSettingsView::ValidateProxy(const Form& form, int* port)
{
    // The checks run in a fixed order: server, port, password, then whether each text survives the
    // file. Only the first fault is reported.
    if (form.proxyServer.isEmpty())
        return Refuse(m_proxyServer, S(759));
    const std::optional<int> value = CDataStore::ParseProxyPort(form.proxyPort);
    if (!value)
        return Refuse(m_proxyPort, kBadPortText);
    // A user name needs a password, but a password without a user name is let through.
    if (!form.proxyUserName.isEmpty() && form.proxyPassword.isEmpty())
        return Refuse(m_proxyPassword, S(760));
    // what the settings file would give back otherwise fails later, as another server or password
    const struct
    {
        const QString& value;
        QLineEdit* field;
    } texts[] = {{form.proxyServer, m_proxyServer},
                 {form.proxyUserName, m_proxyUser},
                 {form.proxyPassword, m_proxyPassword}};
    for (const auto& text : texts)
    {
        if (const QString reason = NotKeptReason(text.value); !reason.isEmpty())
            return Refuse(text.field, S(kEntryNotKeptId) + QLatin1Char('\n') + reason);
    }
    *port = *value;
    return true;
}

void CSettingsView::OnSave()
{
    // a data folder that cannot be had takes the settings file with it: that is what the user is told, not
    // that the folders below it cannot be used
    if (const std::optional<CDataStore::SaveProblem> problem = m_store.SettingsFolderProblem())
    {
        CDataStore::SayNotSaved(*problem);
        ShowAppMessage(CDataStore::NotSavedMessage(*problem), 0);
        return;
    }
    // The form is taken from the controls once and then changed only by Validate, so the store
    // receives the same values that were checked.
    Form form = ReadForm();
    int port = 0;
    // nothing reaches the store before the whole form passed its checks
    if (!Validate(form, &port))
        return;
    {
        // a running scan, download or backup reads the settings: they change under the store's lock
        auto lock = m_store.LockSettings();
        m_store.m_backupFolder = form.backupFolder;
        m_store.m_downloadFolder = form.downloadFolder;
        m_store.m_checkUpdate = TrueFalse(form.checkUpdate);
        m_store.m_startupLaunch = TrueFalse(form.startupLaunch);
        m_store.m_proxyEnabled = form.useProxy ? 1 : 0;
        // With the proxy off, only the flag changes. The store keeps its earlier server, port,
        // user name and password.
        if (form.useProxy)
        {
            m_store.m_proxyServer = form.proxyServer;
            m_store.m_proxyPort = port;
            m_store.m_proxyUserName = form.proxyUserName;
            m_store.m_proxyPassword = form.proxyPassword;
            // After a successful save, the port field shows the stored number in plain digits
            // rather than the text as typed.
            form.proxyPort = QString::number(port);
        }
    }
    // SaveConfigIni fills this when it fails. It is used only on that path.
    CDataStore::SaveProblem problem;
    // the user's save replaces a settings file that was no text (the message at start said it would)
    if (!m_store.SaveConfigIni(&problem, true))
    {
        // the settings hold for this run; saving stays possible, so that the user can try again
        CDataStore::SayNotSaved(problem);
        ShowAppMessage(CDataStore::NotSavedMessage(problem), 0);
        return;
    }
    // Disabling saving and writing the form back happen only after the file has been written.
    // WriteForm raises no change signals, so saving stays disabled.
    m_save->setEnabled(false);
    WriteForm(form);
}

void CSettingsView::OnBrowseDownloadFolder()
{
    FolderRequest request;
    request.title = S(792);
    request.initialFolder = m_downloadFolder->text();
    // The chooser is asked to turn down links, in line with FolderFault's refusal of a link.
    request.rejectLinks = true;
    if (const std::optional<QString> chosen = GetFolderChooser()->ChooseFolder(this, request))
        m_downloadFolder->setText(*chosen);
    // Saving is enabled whether a folder was chosen or the chooser was cancelled.
    m_save->setEnabled(true);
}

void CSettingsView::OnBrowseBackupFolder()
{
    FolderRequest request;
    request.title = S(792);
    request.initialFolder = m_backupFolder->text();
    // Works the same way as the download chooser, except for the field it reads and fills.
    request.rejectLinks = true;
    if (const std::optional<QString> chosen = GetFolderChooser()->ChooseFolder(this, request))
        m_backupFolder->setText(*chosen);
    m_save->setEnabled(true);
}

void CSettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    // The whole page is painted white first. The frame is then drawn on top.
    painter.fillRect(r, Qt::white);
    // the frame around the two folder groups: vertical edges scaled, horizontal offsets not
    const QRect box(QPoint(r.left() + 10, DpiScaler::ScaleY(85)),
                    QPoint(r.right() + 1 - 10 - 1, DpiScaler::ScaleY(210) - 1));
    // Example: on a page 800 pixels wide, r.right() is 799, so the box runs from x 10 to x 789.
    // That leaves 10 pixels clear at each side. Top and bottom are scaled from 85 and 210, with
    // the bottom edge one pixel above the scaled 210.
    DrawRoundedGradientBox(painter, box, 0, 0, Qt::white, Qt::white, true);
}
