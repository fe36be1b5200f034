// The settings page: its texts and places, reading the store, the enable rules, the folder choosers, and
// exactly what a save writes into config.ini; a save that fails a check changes neither the store nor the
// file.
#include "PageStoreSupport.h"
#include "UiTestSupport.h"

#include "engine/StartupLaunch.h"
#include "platform/StringTable.h"
#include "support/EnvGuard.h"
#include "support/FileFaults.h"
#include "ui/app/QtTranslations.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/views/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace page_support;

// Fetches a text from the program's string table by its resource id. Expectations built with it
// follow whatever the table holds instead of repeating the wording in the test.
QString S(int id)
{
    return platform::LoadStringRes(id);
}

// Finds a child widget by its object name, which here is the control id written as decimal text. A
// missing child is a non-fatal failure that names the id and lets the test run on. The pointer is
// returned as found, so callers get nullptr in that case.
template <typename T> T* Child(QWidget& view, const char* id)
{
    T* child = view.findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(child, nullptr) << id;
    return child;
}

// Types text into an edit key by key, as a user does (the edit's validator sees every key).
void Type(QLineEdit* edit, const QString& text)
{
    // Focus comes first so that the edit handles the events as it would handle keyboard input.
    edit->setFocus();
    for (const QChar c : text)
    {
        // The key code is 0 and only the event's text carries the character. QLineEdit inserts
        // that text, so each character passes the edit's validator one at a time. setText, used
        // elsewhere in this file, sets the whole text at once without that filtering. That is how
        // the rejection cases get letters into the port.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        // A release follows each press, so every character arrives as a complete keystroke.
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &release);
    }
}

// Every value the settings page can change, as the store holds it.
struct StoreValues
{
    // The store's folder and text switches kept as strings, exactly as read from the store's
    // members.
    QString backup, download, checkUpdate, startupLaunch, server, user, password;
    // The proxy switch and port are compared as integers. The proxy switch is 0 or 1 in the cases
    // here.
    int proxyEnabled, port;
    // The defaulted comparison lets a single EXPECT_EQ compare all nine values. It also lets the
    // rejection tests compare a full snapshot taken before a save with one taken after it.
    bool operator==(const StoreValues&) const = default;
};

// The store's members are copied in StoreValues' declaration order, because the braces are
// aggregate initialisation. Swapping two QString entries would still compile and would silently
// compare the wrong fields.
StoreValues ValuesOf(const CDataStore& store)
{
    return {store.m_backupFolder,  store.m_downloadFolder, store.m_checkUpdate,
            store.m_startupLaunch, store.m_proxyServer,    store.m_proxyUserName,
            store.m_proxyPassword, store.m_proxyEnabled,   store.m_proxyPort};
}

// Each test starts from a config.ini with known values, a store loaded from it, and a settings
// page built on that store and shown. Tests change the form and check what reached the store, the
// file and the journal.
class SettingsPage : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Two real folders under the temporary folder serve as the stored download and backup
        // locations.
        downloads = files.temp.FilePath("downloads");
        backups = files.temp.FilePath("backups");
        QDir().mkpath(downloads);
        QDir().mkpath(backups);
        // The file uses CRLF line ends. Proxy Enabled=0 combined with a full set of proxy values
        // lets tests check that stored proxy values survive a save made with the proxy off. Check
        // Update=TRUE and Startup Launch=FALSE give the initial box states that
        // ShowsTheStoreAndStartsWithSaveDisabled expects.
        files.WriteConfigIni("[Backup Settings]\r\nLocation=" + backups.toUtf8() +
                             "\r\n[General Configuration]\r\nDownload Location=" + downloads.toUtf8() +
                             "\r\nCheck Update=TRUE\r\nStartup Launch=FALSE\r\n"
                             "[Proxy Configuration]\r\nProxy Enabled=0\r\nProxy Server Url=old.proxy\r\n"
                             "Proxy Server Port=3128\r\nUserName=olduser\r\nPassword=oldpass\r\n");
        // The store is built from the config.ini just written, so its values are those of the
        // file.
        store = files.Make();
        view = std::make_unique<CSettingsView>(*store);
        // Every test here calls OnInitialUpdate after construction, before it looks at a control's
        // value.
        view->OnInitialUpdate();
        // Showing the page makes the geometry and the grabbed image reflect the laid-out widgets.
        view->show();
        // The save button, id 1151, is cached here; tests that rebuild the view look it up again.
        save = Child<CTransparentButton>(*view, "1151");
        // Events recorded while the store loaded are dropped. Afterwards the journal holds only
        // what a test's own saves cause, such as the single "apply" entry or the empty journal
        // after a refused save.
        files.journal.events.clear();
    }
    QLineEdit* Edit(const char* id) { return Child<QLineEdit>(*view, id); }
    QCheckBox* Box(const char* id) { return Child<QCheckBox>(*view, id); }

    // Owns the temporary folder, config.ini, the journal and the store factory for the fixture.
    StoreOnDisk files;
    QString downloads, backups;
    std::unique_ptr<CDataStore> store;
    // Declared after store, so the view is destroyed before the store. This order matters because
    // the view is built on *store.
    std::unique_ptr<CSettingsView> view;
    CTransparentButton* save = nullptr;
    // Records every message box the page shows, in order, in messages.shown.
    ScriptedMessages messages;
    // Answers folder requests from its answers list and records each request it receives.
    ScriptedChooser chooser;
};

TEST_F(SettingsPage, ShowsItsTextsAndPlaces)
{
    // The page identifies itself by view id 5.
    EXPECT_EQ(view->ViewId(), 5);
    // Each control's rectangle in dialog units, as the layout places it.
    const struct
    {
        const char* id;
        QRect units;
    } places[] = {
        {"1135", {0, 0, 395, 20}},    {"1006", {15, 24, 351, 10}},   {"1146", {15, 36, 349, 10}},
        {"1173", {15, 56, 183, 14}},  {"1149", {17, 70, 281, 13}},   {"1174", {15, 95, 226, 13}},
        {"1150", {17, 108, 281, 13}}, {"1136", {0, 134, 395, 20}},   {"1081", {15, 159, 306, 10}},
        {"1138", {12, 176, 50, 11}},  {"1139", {64, 173, 122, 14}},  {"1140", {13, 193, 50, 11}},
        {"1141", {64, 192, 122, 14}}, {"1142", {197, 176, 62, 14}},  {"1143", {260, 173, 114, 14}},
        {"1144", {197, 193, 61, 13}}, {"1115", {260, 191, 114, 14}},
    };
    // Geometry is compared after conversion to pixels, so the check holds at any scale the
    // converter applies.
    for (const auto& place : places)
        EXPECT_EQ(Child<QWidget>(*view, place.id)->geometry(), DialogUnitsToPixels(place.units)) << place.id;
    const struct
    {
        const char* id;
        QPoint units;
        QString caption;
    } buttons[] = {{"1216", {305, 65}, S(789)}, {"1059", {305, 104}, S(789)}, {"1151", {310, 212}, S(727)}};
    for (const auto& b : buttons)
    {
        auto* button = Child<CTransparentButton>(*view, b.id);
        // A 1×1 rectangle exists only to turn the unit point into pixels; its top-left is the
        // converted position.
        EXPECT_EQ(button->pos(), DialogUnitsToPixels(QRect(b.units, QSize(1, 1))).topLeft()) << b.id;
        // The button size is a fixed 115×35 pixels, not scaled from dialog units.
        EXPECT_EQ(button->size(), QSize(115, 35)) << b.id;
        EXPECT_EQ(button->Caption(), b.caption) << b.id;
    }
    // The header texts start with four spaces.
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1135")->Text(), "    Einstellungen");
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1136")->Text(), "    Proxy-Einstellungen");
    // TextFont returns a pointer, so this checks that the header uses the very shared font object,
    // not merely an equal font.
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1136")->TextFont(), SharedFonts::SegoeUI_18_900());
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1136")->TextColor(), QColor(65, 65, 65));
    // The label font is compared as a pointer too, for the same identity check. The colour is
    // compared by value.
    const struct
    {
        const char* id;
        const char* text;
        const QFont* font;
        QColor colour;
    } labels[] = {{"1173", "Download-Ordner", SharedFonts::SegoeUI_18_900(), {65, 65, 65}},
                  {"1174", "Sicherungs-Ordner", SharedFonts::SegoeUI_18_900(), {65, 65, 65}},
                  {"1138", "Server:", SharedFonts::SegoeUI_15_500(), {0, 0, 0}},
                  {"1140", "Port:", SharedFonts::SegoeUI_15_500(), {0, 0, 0}},
                  {"1142", "Benutzername:", SharedFonts::SegoeUI_15_500(), {0, 0, 0}},
                  {"1144", "Passwort:", SharedFonts::SegoeUI_15_500(), {0, 0, 0}}};
    for (const auto& l : labels)
    {
        auto* label = Child<CTransparentStatic2>(*view, l.id);
        EXPECT_EQ(label->Text(), QString::fromUtf8(l.text)) << l.id;
        EXPECT_EQ(label->TextFont(), l.font) << l.id;
        EXPECT_EQ(label->TextColor(), l.colour) << l.id;
    }
    // The '&' marks the box's mnemonic character.
    EXPECT_EQ(Box("1006")->text(), "&Suche nach verfügbarem Update für Brenvik Drivers bei Programmstart");
    EXPECT_EQ(Box("1146")->text(), "Beim Start von Windows automatisch starten");
    EXPECT_EQ(Box("1081")->text(), "Proxy-Einstellungen verwenden");
    // The password edit hides its text.
    EXPECT_EQ(Edit("1115")->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsPage, ShowsTheStoreAndStartsWithSaveDisabled)
{
    EXPECT_EQ(Edit("1149")->text(), downloads);
    EXPECT_EQ(Edit("1150")->text(), backups);
    EXPECT_TRUE(Box("1006")->isChecked());
    EXPECT_FALSE(Box("1146")->isChecked());
    EXPECT_FALSE(Box("1081")->isChecked());
    EXPECT_EQ(Edit("1139")->text(), "old.proxy");
    EXPECT_EQ(Edit("1141")->text(), "3128");
    EXPECT_EQ(Edit("1143")->text(), "olduser");
    EXPECT_EQ(Edit("1115")->text(), "oldpass");
    // The proxy edits start disabled because the file says Proxy Enabled=0.
    for (const char* id : {"1139", "1141", "1143", "1115"})
        EXPECT_FALSE(Edit(id)->isEnabled()) << id;
    // Nothing has changed yet, so there is nothing to save.
    EXPECT_FALSE(save->isEnabled());
}

// Only "true", in any letter case, ticks either box. "1" and "yes" count as unticked just like
// "FALSE".
TEST(SettingsPageLoad, ReadsTheTwoSwitchesWithoutRegardToCase)
{
    const struct
    {
        const char* value;
        bool checked;
    } cases[] = {{"TRUE", true}, {"true", true},   {"True", true},
                 {"1", false},   {"FALSE", false}, {"yes", false}};
    for (const auto& c : cases)
    {
        // Each case gets its own files and store, so no case reads another case's config.ini.
        StoreOnDisk files;
        // One value feeds both switches. Proxy Enabled=1 with no port key lets the case also check
        // that the proxy edits are enabled and that the port falls back to 8080.
        files.WriteConfigIni(QByteArray("[General Configuration]\r\nCheck Update=") + c.value +
                             "\r\nStartup Launch=" + c.value +
                             "\r\n[Proxy Configuration]\r\nProxy Enabled=1\r\n");
        auto store = files.Make();
        CSettingsView view(*store);
        view.OnInitialUpdate();
        EXPECT_EQ(view.findChild<QCheckBox*>("1006")->isChecked(), c.checked) << c.value;
        EXPECT_EQ(view.findChild<QCheckBox*>("1146")->isChecked(), c.checked) << c.value;
        EXPECT_TRUE(view.findChild<QCheckBox*>("1081")->isChecked());
        EXPECT_TRUE(view.findChild<QLineEdit*>("1139")->isEnabled());
        EXPECT_EQ(view.findChild<QLineEdit*>("1141")->text(), "8080"); // the default port
    }
}

TEST_F(SettingsPage, EveryChangeEnablesSave)
{
    // Each entry names a change for failure messages and makes that change through the user-facing
    // path: typing, clicking, or a browse that the chooser cancels because it has no answers.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"download folder", [&] { Type(Edit("1149"), "x"); }},
        {"backup folder", [&] { Type(Edit("1150"), "x"); }},
        {"update check", [&] { Box("1006")->click(); }},
        {"start at logon", [&] { Box("1146")->click(); }},
        {"use proxy", [&] { Box("1081")->click(); }},
        {"server", [&] { Type(Edit("1139"), "x"); }},
        {"port", [&] { Type(Edit("1141"), "1"); }},
        {"user", [&] { Type(Edit("1143"), "x"); }},
        {"password", [&] { Type(Edit("1115"), "x"); }},
        {"browse download, cancelled", [&] { view->OnBrowseDownloadFolder(); }},
        {"browse backup, cancelled", [&] { view->OnBrowseBackupFolder(); }},
    };
    for (const auto& [what, change] : changes)
    {
        // Each change runs on a fresh page over the unchanged store, so an earlier change cannot
        // leave save enabled. Replacing the pointer destroys the previous page.
        view = std::make_unique<CSettingsView>(*store);
        view->OnInitialUpdate();
        view->show();
        // setChecked, unlike click, must not count as a change: the assertion below requires save
        // still disabled after it.
        Box("1081")->setChecked(true); // lets the proxy edits take keys
        // The edits are enabled directly, so the typing cases do not depend on how the box state
        // reaches them.
        for (const char* id : {"1139", "1141", "1143", "1115"})
            Edit(id)->setEnabled(true);
        auto* button = Child<CTransparentButton>(*view, "1151");
        ASSERT_FALSE(button->isEnabled()) << what;
        change();
        // Even a cancelled chooser enables save.
        EXPECT_TRUE(button->isEnabled()) << what;
    }
    // The last page built was for the cancelled backup browse. Its download edit still holds the
    // stored value.
    EXPECT_EQ(Edit("1149")->text(), downloads); // a cancelled chooser leaves the value
}

TEST_F(SettingsPage, TheProxyBoxSwitchesTheProxyEdits)
{
    // A click turns the proxy on from the file's 0, and a second click turns it off. Both
    // directions are checked.
    Box("1081")->click();
    for (const char* id : {"1139", "1141", "1143", "1115"})
        EXPECT_TRUE(Edit(id)->isEnabled()) << id;
    Box("1081")->click();
    for (const char* id : {"1139", "1141", "1143", "1115"})
        EXPECT_FALSE(Edit(id)->isEnabled()) << id;
}

TEST_F(SettingsPage, ThePortTakesDigitsOnly)
{
    Box("1081")->click();
    // The stored "3128" is cleared first, so the result shows only what typing let through.
    Edit("1141")->clear();
    // Of "8a0-8 0x", the letters, the minus sign and the space are refused key by key, leaving 8,
    // 0, 8, 0.
    Type(Edit("1141"), "8a0-8 0x");
    EXPECT_EQ(Edit("1141")->text(), "8080");
}

TEST_F(SettingsPage, ChoosersStartAtTheFormsValueAndRefuseLinks)
{
    const QString chosen = files.temp.FilePath("chosen");
    QDir().mkpath(chosen);
    // The typed backup path need not exist. The chooser starts at whatever the form holds, not at
    // the stored folder.
    Edit("1150")->setText(backups + "/typed");
    // The answers are used in request order, so both browses receive the same folder.
    chooser.answers = {chosen, chosen};
    view->OnBrowseBackupFolder();
    view->OnBrowseDownloadFolder();
    ASSERT_EQ(chooser.requests.size(), 2u);
    // The backup browse ran first, so the first request carries the typed backup path. The second
    // carries the download edit's unchanged value.
    EXPECT_EQ(chooser.requests[0].initialFolder, backups + "/typed");
    EXPECT_EQ(chooser.requests[1].initialFolder, downloads);
    for (const FolderRequest& request : chooser.requests)
    {
        EXPECT_EQ(request.title, "Verzeichnis wählen:");
        EXPECT_TRUE(request.rejectLinks);
    }
    EXPECT_EQ(Edit("1150")->text(), chosen);
    EXPECT_EQ(Edit("1149")->text(), chosen);
    // A chosen folder only fills the form; the store changes when the page saves.
    EXPECT_EQ(store->GetBackupFolder(), backups); // not before a save
}

// IsAcceptableFolder takes a path and whether links are refused. An existing real folder passes
// either way. A link to a folder passes only when links are allowed. A file, a missing path and an
// empty path never pass.
TEST(FolderChooserRule, AcceptsExistingFoldersAndRefusesLinksWhenAsked)
{
    TempFolder temp;
    QDir().mkpath(temp.FilePath("folder"));
    temp.Write("file", "x");
    ASSERT_EQ(::symlink(QFile::encodeName(temp.FilePath("folder")).constData(),
                        QFile::encodeName(temp.FilePath("link")).constData()),
              0);
    const struct
    {
        const char* path;
        bool plain, noLinks;
    } cases[] = {{"folder", true, true},
                 {"link", true, false},
                 {"file", false, false},
                 {"missing", false, false},
                 {"", false, false}};
    for (const auto& c : cases)
    {
        // An empty path in the table means an empty QString, not a path under the temporary
        // folder.
        const QString path = *c.path ? temp.FilePath(c.path) : QString();
        EXPECT_EQ(IsAcceptableFolder(path, false), c.plain) << c.path;
        EXPECT_EQ(IsAcceptableFolder(path, true), c.noLinks) << c.path;
    }
}

TEST_F(SettingsPage, SavingWithTheProxyOffWritesEveryKeyAndKeepsTheStoredProxy)
{
    const QString newDownloads = files.temp.FilePath("new downloads");
    QDir().mkpath(newDownloads);
    Edit("1149")->setText(newDownloads);
    Box("1006")->click();
    Box("1146")->click();
    // The proxy edits are still disabled here. setText still changes them, so the save must ignore
    // their contents because of the unticked box.
    Edit("1139")->setText("ignored.proxy"); // the proxy is off: none of these is taken
    Edit("1141")->setText("1");
    Edit("1143")->setText("ignored");
    Edit("1115")->setText("");
    // Save is called directly. The two box clicks have already enabled the button, which is
    // checked for being disabled again after the save.
    view->OnSave();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(save->isEnabled());
    // The update check flips from TRUE to FALSE and start at logon from FALSE to TRUE. The proxy
    // values stay as loaded despite the edits above.
    EXPECT_EQ(ValuesOf(*store), (StoreValues{backups, newDownloads, "FALSE", "TRUE", "old.proxy", "olduser",
                                             "oldpass", 0, 3128}));
    // CRs are stripped, so the whole file is compared regardless of line ends. The expected text
    // fixes every key and their order, including the empty Last Location and the store's message
    // version, which the page does not show.
    EXPECT_EQ(QString::fromUtf8(files.ConfigIni()).remove(QLatin1Char('\r')).toStdString(),
              QString("[Backup Settings]\nLocation=" + backups +
                      "\nLast Location=\n"
                      "[General Configuration]\nDownload Location=" +
                      newDownloads + "\nCheck Update=FALSE\nStartup Launch=TRUE\nMessage Version=" +
                      store->GetMessageVersion() +
                      "\n"
                      "[Proxy Configuration]\nProxy Enabled=0\nProxy Server Url=old.proxy\n"
                      "Proxy Server Port=3128\nUserName=olduser\nPassword=oldpass\n")
                  .toStdString());
    // start at logon applied from the saved value
    EXPECT_EQ(files.journal.events, std::vector<QString>({"apply:0:TRUE"}));
}

// A scheduler program that is not installed: no command can be started.
struct NoScheduler : platform::IProcessRunner
{
    // Every command start fails with ENOENT, as when the program to run does not exist.
    platform::ResultCode RunProcess(const QString&, const QString&, bool) override
    {
        return platform::ResultFromErrno(ENOENT);
    }
    platform::CommandOutcome RunProcessAndWait(const QString&, const QString&, bool,
                                               std::chrono::milliseconds) override
    {
        // Waiting for a command fails the same way: the ENOENT result, the same code, and no value
        // in the optional part.
        return {platform::ResultFromErrno(ENOENT), ENOENT, std::nullopt};
    }
};

// Without "schtasks", the start says nothing in the window (no task can exist that would need removing or
// switching off), and every save of the user's with start at logon ticked says that it could not be set up;
// the box stays ticked and the file keeps the user's choice.
TEST(SettingsPageLogon, EverySaveThatCannotSetUpStartAtLogonIsTold)
{
    StoreOnDisk files;
    files.WriteConfigIni("[General Configuration]\r\nStartup Launch=FALSE\r\n");
    // The launcher gets the failing runner and a fixed executable path for any commands it builds.
    auto launcher = std::make_shared<StartupLauncher>(
        std::make_shared<NoScheduler>(), [] { return QStringLiteral("/opt/brenvik/brenvik-drivers"); });
    // Set before Make, so the store built next uses this launcher.
    files.startup = launcher;
    ScriptedMessages messages;
    // Standard error is captured from before the store's first save, so the launcher's error line
    // from that save is collected too.
    testing::internal::CaptureStderr();
    auto store = files.Make();
    // The launcher works in the background. Waiting until it is idle keeps the message checks from
    // running before it reports.
    store->SaveConfigIniOrSay(); // the start's save
    ASSERT_TRUE(launcher->WaitUntilIdle());
    EXPECT_EQ(messages.Texts(), QStringList());

    CSettingsView view(*store);
    view.OnInitialUpdate();
    view.show();
    QCheckBox* startAtLogon = Child<QCheckBox>(view, "1146");
    CTransparentButton* save = Child<CTransparentButton>(view, "1151");
    // Ticking the box enables save, so the loop can start with a click.
    startAtLogon->click();
    const QString told = QStringLiteral("Der Start bei der Anmeldung konnte nicht eingerichtet werden:\n"
                                        "Das Programm schtasks ist nicht installiert.");
    // Two rounds show the message comes on every such save, not only the first one.
    for (int i = 1; i <= 2; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(save->isEnabled());
        save->click();
        ASSERT_TRUE(launcher->WaitUntilIdle());
        // One new message per save: after round i there are exactly i.
        EXPECT_EQ(messages.Texts().size(), i);
        EXPECT_EQ(messages.Texts().value(i - 1), told);
        EXPECT_TRUE(startAtLogon->isChecked());
        EXPECT_TRUE(files.ConfigIni().contains("Startup Launch=TRUE"));
        // The save disabled the button even though the setup failed, so another change is needed
        // before saving again.
        Child<QCheckBox>(view, "1006")->click(); // a change, so that the user can save again
    }
    // Reading the capture also ends it.
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The failure is logged with the full command the launcher tried first.
    EXPECT_TRUE(
        errors.contains(QStringLiteral("start at logon: the command schtasks /Delete /F /TN \"driversOnce\" "
                                       "cannot be started: No such file or directory")))
        << errors.toStdString();
}

// A settings file that cannot be written is told with its path and the reason in German, and on standard
// error in the system's words; saving stays possible.
TEST_F(SettingsPage, ASettingsFileThatCannotBeWrittenIsTold)
{
    // Both paths are read from the store once, before any case damages the folder.
    const QString dataFolder = store->GetDataFolder();
    const QString configIni = store->ConfigIniPath();
    enum class Spoil
    {
        FolderIsAFile,
        FolderIsAFileAboveTheFolders, // the download and backup folders were in it, as they are by default
        FileIsAFolder,
        ReadOnlyFolder,
        FullDisk,
        UnreadableFile,
        FileIsAPipe,
    };
    // Each case pairs a way of breaking the data folder or config.ini with the German reason the
    // message box must give and the start of the system's words on standard error.
    const struct
    {
        const char* what;
        Spoil spoil;
        const char* reason;
        const char* said; // on standard error, after the path; "": the system's words vary
    } cases[] = {
        {"the data folder is a file", Spoil::FolderIsAFile, "Ein Teil des Pfads ist eine Datei, kein Ordner.",
         "Not a directory"},
        // what is wrong is the data folder, not the folders in it
        {"the data folder is a file, with the folders in it", Spoil::FolderIsAFileAboveTheFolders,
         "Ein Teil des Pfads ist eine Datei, kein Ordner.", "Not a directory"},
        {"the settings file is a folder", Spoil::FileIsAFolder, "Der Pfad ist ein Ordner, keine Datei.",
         "Is a directory"},
        {"the data folder is read-only", Spoil::ReadOnlyFolder, "Zugriff verweigert.", ""},
        {"the disk is full", Spoil::FullDisk, "Auf dem Laufwerk ist kein Platz mehr.", "File too large"},
        {"the settings file cannot be read", Spoil::UnreadableFile, "Zugriff verweigert.",
         "Permission denied"},
        // what is wrong with it, not a denial nobody made
        {"the settings file is a pipe", Spoil::FileIsAPipe, "Die Datei ist keine gewöhnliche Datei.",
         "it is no regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // a data folder with a settings file, as it was before
        QFile::remove(dataFolder);
        QDir(dataFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        // A successful save gives the file that a failed save must leave byte for byte unchanged.
        ASSERT_TRUE(store->SaveConfigIni());
        const QByteArray ini = files.ConfigIni();
        // In this case both folder edits point inside the data folder. The expected message still
        // names config.ini, so the report is about the data folder, not the folders in it.
        const bool foldersInside = c.spoil == Spoil::FolderIsAFileAboveTheFolders;
        Edit("1149")->setText(foldersInside ? dataFolder + "/Download" : downloads);
        Edit("1150")->setText(foldersInside ? dataFolder + "/Backup" : backups);
        if (c.spoil == Spoil::FolderIsAFile || foldersInside)
        {
            QDir(dataFolder).removeRecursively();
            // A plain file is written where the data folder was. This relies on the data folder
            // being this path under the temporary folder.
            files.temp.Write(QStringLiteral("appdata/Brenvik Drivers"), "x");
        }
        if (c.spoil == Spoil::FileIsAFolder)
        {
            QFile::remove(configIni);
            // A folder is created with config.ini's name.
            QDir().mkpath(configIni);
        }
        if (c.spoil == Spoil::UnreadableFile)
        {
            // Empty permissions mean the owner can neither read nor write the file.
            ASSERT_TRUE(QFile::setPermissions(configIni, QFileDevice::Permissions()));
        }
        if (c.spoil == Spoil::FileIsAPipe)
        {
            QFile::remove(configIni);
            // A named pipe is created in config.ini's place. Opening it would wait for a writer,
            // so the expected reason shows the page refuses a file that is not regular.
            ASSERT_EQ(::mkfifo(QFile::encodeName(configIni).constData(), 0600), 0);
        }
        messages.shown.clear();
        // The click is the change that enables save; each case flips the box again.
        Box("1006")->click();
        ASSERT_TRUE(save->isEnabled());
        QString errors;
        {
            // The faults apply only inside this block, so they are lifted before the assertions
            // and before the file is read back.
            FileFaults faults;
            if (c.spoil == Spoil::ReadOnlyFolder)
                faults.readOnly.emplace(dataFolder);
            // a disk that takes less than the settings file, and still the line standard error gets
            if (c.spoil == Spoil::FullDisk)
                faults.full.emplace(ini.size() / 2);
            if (c.spoil == Spoil::UnreadableFile)
                faults.permissions.emplace();
            // The fault must actually be in force; otherwise the case would pass or fail for a
            // reason other than the one it names.
            ASSERT_TRUE(faults.Holds());
            testing::internal::CaptureStderr();
            view->OnSave();
            errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        }
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  QStringLiteral("Die Einstellungen konnten nicht gespeichert werden:\n") + configIni +
                      QLatin1Char('\n') + QString::fromUtf8(c.reason));
        EXPECT_EQ(messages.shown[0].style, 0);
        // For cases with an empty "said", startsWith checks only the prefix and the path.
        EXPECT_TRUE(errors.startsWith("Brenvik Drivers: the settings could not be saved in " + configIni +
                                      ": " + QString::fromUtf8(c.said)))
            << errors.toStdString();
        // Save stays enabled, so the user can try again once the cause is gone.
        EXPECT_TRUE(save->isEnabled());
        if (c.spoil == Spoil::FileIsAPipe)
        {
            // The pipe is left in place rather than replaced. It is removed here so the next case
            // can start fresh.
            EXPECT_FALSE(QFileInfo(configIni).isFile()); // the pipe stays
            QFile::remove(configIni);
        }
        else if (c.spoil != Spoil::FolderIsAFile && !foldersInside && c.spoil != Spoil::FileIsAFolder)
        {
            QFile::setPermissions(configIni, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(files.ConfigIni(), ini);
        }
    }
}

// A settings file that is no text (zeros a crash left) was told at start and left as it was; "Speichern"
// replaces it with the settings of the page, and nothing of the old bytes stays.
TEST_F(SettingsPage, SavingReplacesASettingsFileThatIsNoText)
{
    view.reset(); // the page of the fixture's store goes first
    // 300 zero bytes make the file content not text.
    files.WriteConfigIni(QByteArray(300, '\0'));
    store = files.Make();
    // The store reports a problem with the settings file after loading it.
    ASSERT_TRUE(store->SettingsProblem().has_value());
    view = std::make_unique<CSettingsView>(*store);
    view->OnInitialUpdate();
    view->show();
    save = Child<CTransparentButton>(*view, "1151");
    // setText alone does not enable save; the click below does.
    Edit("1149")->setText(downloads);
    Box("1006")->click();
    view->OnSave();
    EXPECT_TRUE(messages.shown.empty());
    const QByteArray ini = files.ConfigIni();
    // No zero byte survives, so the file was rewritten whole rather than patched.
    EXPECT_FALSE(ini.contains('\0'));
    EXPECT_TRUE(ini.contains(("Download Location=" + downloads + "\n").toUtf8())) << ini.toStdString();
    // A successful save clears the reported problem.
    EXPECT_FALSE(store->SettingsProblem().has_value());
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(SettingsPage, SavingWithTheProxyOnTakesTheProxyFields)
{
    Box("1081")->click();
    Edit("1139")->setText("proxy.example");
    // The leading zero is dropped. The port is stored as the number 8081, and the edit shows that
    // normalised form afterwards.
    Edit("1141")->setText("08081");
    Edit("1143")->setText("");
    // The user name is empty while the password is set.
    Edit("1115")->setText("secret"); // a password without a user name is accepted
    view->OnSave();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ValuesOf(*store),
              (StoreValues{backups, downloads, "TRUE", "FALSE", "proxy.example", "", "secret", 1, 8081}));
    // CRs are removed so the expected lines can end in \n alone.
    const QByteArray ini = files.ConfigIni().replace("\r", "");
    for (const char* line : {"Proxy Enabled=1\n", "Proxy Server Url=proxy.example\n",
                             "Proxy Server Port=8081\n", "UserName=\n", "Password=secret\n"})
        EXPECT_TRUE(ini.contains(line)) << line;
    EXPECT_EQ(Edit("1141")->text(), "8081");
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(SettingsPage, FoldersThatDoNotExistYetAreCreatedWithTheirParentsOnSaving)
{
    const QString newDownloads = files.temp.FilePath("new/Downloads/Treiber");
    const QString newBackups = files.temp.FilePath("backups/deeper/Sicherung");
    Edit("1149")->setText(newDownloads);
    Edit("1150")->setText(newBackups);
    // Save is enabled by hand because setText does not count as a change. Without it, the check
    // that save is disabled after the save would prove nothing.
    save->setEnabled(true);
    view->OnSave();
    EXPECT_TRUE(messages.shown.empty());
    // Both missing chains are created: new/Downloads and the parts under the existing backups
    // folder.
    EXPECT_TRUE(QFileInfo(newDownloads).isDir());
    EXPECT_TRUE(QFileInfo(newBackups).isDir());
    EXPECT_EQ(store->GetDownloadFolder(), newDownloads);
    EXPECT_EQ(store->GetBackupFolder(), newBackups);
    EXPECT_TRUE(files.ConfigIni().contains(("Download Location=" + newDownloads).toUtf8()));
    EXPECT_FALSE(save->isEnabled());
}

// "~/" typed at the start of a folder is the home folder: the folder is created there, saved and shown whole,
// never as a folder named "~" wherever the program was started.
TEST_F(SettingsPage, AFolderTypedWithATildeIsTheHomeFolder)
{
    // HOME points into the temporary folder, so the expansion target is known and created below.
    EnvGuard env;
    env.Set("HOME", files.temp.FilePath("home"));
    ASSERT_TRUE(QDir().mkpath(files.temp.FilePath("home")));
    // "~/Downloads" and a lone "~" both expand.
    Edit("1149")->setText("~/Downloads");
    Edit("1150")->setText("~");
    save->setEnabled(true);
    view->OnSave();
    EXPECT_TRUE(messages.shown.empty());
    const QString whole = files.temp.FilePath("home/Downloads");
    EXPECT_TRUE(QFileInfo(whole).isDir());
    // No folder literally named "~" may appear in the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("~")));
    EXPECT_EQ(store->GetDownloadFolder(), whole);
    EXPECT_EQ(store->GetBackupFolder(), files.temp.FilePath("home"));
    EXPECT_TRUE(files.ConfigIni().contains(("Download Location=" + whole + "\n").toUtf8()));
    // After saving, the edits show the expanded path as stored.
    EXPECT_EQ(Edit("1149")->text(), whole);
    EXPECT_EQ(Edit("1150")->text(), files.temp.FilePath("home"));
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(SettingsPage, AMissingFolderIsNotCreatedWhenAnotherFieldIsRefused)
{
    const QString newDownloads = files.temp.FilePath("new/Downloads");
    Edit("1149")->setText(newDownloads);
    Box("1081")->click();
    // An empty server with the proxy on is refused.
    Edit("1139")->setText(""); // the proxy on without a server
    view->OnSave();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, S(759));
    // Not even the parent "new" exists, so the checks ran before any folder was created.
    EXPECT_FALSE(QFileInfo::exists(files.temp.FilePath("new")));
    EXPECT_EQ(store->GetDownloadFolder(), downloads);
}

// A single refused save: how to fill the form, the expected message, and the edit that must get
// focus.
struct Rejection
{
    const char* what;
    std::function<void(SettingsPage&)> fill;
    QString message;
    const char* focus;
    // Used when message is empty. The expected text is then built from the focused edit's content
    // and this reason.
    QString folderReason = {}; // a folder at fault: the reason its message gives
    // A folder name relative to the temporary folder, made unwritable only while the save runs.
    const char* readOnly = {}; // a folder of the temporary folder that cannot be written while it saves
};

// The parameter is an index into Rejections(), because the cases hold lambdas and QStrings.
// Rejections() builds the list anew on each call.
class SettingsRejection : public SettingsPage, public ::testing::WithParamInterface<int>
{
};

std::vector<Rejection> Rejections()
{
    // Static, because its c_str() pointer is captured by value in a fill lambda that runs after
    // Rejections() has returned.
    static const std::string kLongPassword(255, 'x');
    // Builds a fill that turns the proxy on from the fixture's off state and sets all four proxy
    // fields.
    auto proxy = [](const char* server, const char* port, const char* user, const char* password)
    {
        return [=](SettingsPage& page)
        {
            page.Box("1081")->click();
            page.Edit("1139")->setText(server);
            page.Edit("1141")->setText(port);
            page.Edit("1143")->setText(user);
            page.Edit("1115")->setText(password);
        };
    };
    // kind 1: the folder is a link to a folder; 2: the folder is a file; 3: a file named "file" above it; 4:
    // a link named "dangling" above it that leads nowhere
    auto folder = [](const char* id, const std::string& relative, int kind)
    {
        return [=](SettingsPage& page)
        {
            const QString path = page.files.temp.FilePath(QString::fromStdString(relative));
            if (kind == 1)
                ::symlink(QFile::encodeName(page.backups).constData(), QFile::encodeName(path).constData());
            if (kind == 2)
                page.files.temp.Write(QString::fromStdString(relative), "x");
            if (kind == 3)
                page.files.temp.Write("file", "x");
            if (kind == 4)
                ::symlink(QFile::encodeName(page.files.temp.FilePath("nowhere")).constData(),
                          QFile::encodeName(page.files.temp.FilePath("dangling")).constData());
            page.Edit(id)->setText(path);
            // The port, user name and password keep the loaded 3128, olduser and oldpass. With
            // server "p", the proxy block is valid.
            page.Box("1081")->click(); // the proxy on as well, and valid: the folder alone is at fault
            page.Edit("1139")->setText("p");
        };
    };
    // Notes on the numbers: 65536 is one above the highest port. The 20-digit port exceeds even
    // 2^64, about 1.8×10^19. The 255-character password is one over the 254 kept.
    return {
        {"empty server", proxy("", "8080", "", ""), S(759), "1139"},
        {"user without password", proxy("p", "8080", "u", ""), S(760), "1115"},
        {"empty port", proxy("p", "", "", ""), CSettingsView::kBadPortText, "1141"},
        {"port zero", proxy("p", "0", "", ""), CSettingsView::kBadPortText, "1141"},
        {"port above 65535", proxy("p", "65536", "", ""), CSettingsView::kBadPortText, "1141"},
        {"huge port", proxy("p", "99999999999999999999", "", ""), CSettingsView::kBadPortText, "1141"},
        {"letters in the port", proxy("p", "80a", "", ""), CSettingsView::kBadPortText, "1141"},
        {"download folder is a link",
         folder("1149", "link", 1),
         {},
         "1149",
         "Der Pfad ist eine Verknüpfung."},
        {"download folder below a file",
         folder("1149", "file/downloads/new", 3),
         {},
         "1149",
         "Ein Teil des Pfads ist eine Datei, kein Ordner."},
        // a name too long for the file system makes a path longer than the settings file keeps
        {"backup folder name too long",
         folder("1150", "new/" + std::string(300, 'n'), 0),
         {},
         "1150",
         "Es können höchstens 254 Zeichen gespeichert werden."},
        {"backup folder is a file",
         folder("1150", "file", 2),
         {},
         "1150",
         "Der Pfad ist eine Datei, kein Ordner."},
        {"backup folder is a link", folder("1150", "link", 1), {}, "1150", "Der Pfad ist eine Verknüpfung."},
        {"backup folder below a link that leads nowhere",
         folder("1150", "dangling/backups", 4),
         {},
         "1150",
         "Die Datei oder der Ordner ist nicht vorhanden."},
        {"empty backup folder", [](SettingsPage& page) { page.Edit("1150")->setText(""); },
         "Bitte einen Ordner angeben.", "1150"},
        // a relative folder would lie wherever the program happened to be started
        {"relative download folder",
         [](SettingsPage& page) { page.Edit("1149")->setText("Downloads"); },
         {},
         "1149",
         CSettingsView::kRelativeFolderText},
        {"relative backup folder",
         [](SettingsPage& page) { page.Edit("1150")->setText("./Sicherung"); },
         {},
         "1150",
         CSettingsView::kRelativeFolderText},
        {"a tilde that is no home folder",
         [](SettingsPage& page) { page.Edit("1149")->setText("~anna/x"); },
         {},
         "1149",
         CSettingsView::kRelativeFolderText},
        // what the settings file would not give back as it was: the value would come back cut or changed
        {"download folder longer than the settings file keeps",
         folder("1149", "new/" + std::string(120, 'd') + "/" + std::string(140, 'e'), 0),
         {},
         "1149",
         "Es können höchstens 254 Zeichen gespeichert werden."},
        {"backup folder ending in a blank",
         folder("1150", "new/backup ", 0),
         {},
         "1150",
         "Leerzeichen am Anfang oder Ende, Zeilenumbrüche und umschließende Anführungszeichen können nicht "
         "gespeichert werden."},
        {"server ending in a blank", proxy("proxy.example ", "8080", "", ""),
         "Dieser Eintrag kann so nicht gespeichert werden:\nLeerzeichen am Anfang oder Ende, Zeilenumbrüche "
         "und umschließende Anführungszeichen können nicht gespeichert werden.",
         "1139"},
        {"user name in quotes", proxy("p", "8080", "\"anna\"", "secret"),
         "Dieser Eintrag kann so nicht gespeichert werden:\nLeerzeichen am Anfang oder Ende, Zeilenumbrüche "
         "und umschließende Anführungszeichen können nicht gespeichert werden.",
         "1143"},
        {"password longer than the settings file keeps", proxy("p", "8080", "u", kLongPassword.c_str()),
         "Dieser Eintrag kann so nicht gespeichert werden:\nEs können höchstens 254 Zeichen gespeichert "
         "werden.",
         "1115"},
        {"new download folder in a read-only folder",
         folder("1149", "locked/downloads", 0),
         {},
         "1149",
         "Zugriff verweigert.",
         "locked"},
    };
}

TEST_P(SettingsRejection, ChangesNeitherTheStoreNorTheFile)
{
    const Rejection r = Rejections()[size_t(GetParam())];
    // The store writes its own file first, so the byte comparison below is against exactly what
    // the store holds.
    store->SaveConfigIni();
    // Events from that save are dropped; the journal must stay empty through the refused save.
    files.journal.events.clear();
    const QByteArray ini = files.ConfigIni();
    const StoreValues before = ValuesOf(*store);
    // other changes in the same form, which must not leak into the store either
    Box("1006")->click();
    Box("1146")->click();
    r.fill(*this);
    // Enabled by hand because the fills use setText.
    save->setEnabled(true);
    {
        // The protection lives only for this block, so it is lifted before the file is read back.
        std::optional<WriteProtectedFolder> readOnly;
        if (r.readOnly)
        {
            readOnly.emplace(files.temp.FilePath(QString::fromUtf8(r.readOnly)));
            // Some file systems let the process write a folder regardless of its mode. The case
            // cannot be made there.
            ASSERT_TRUE(readOnly->made) << "the file system keeps no folder from being written";
        }
        view->OnSave();
    }
    ASSERT_EQ(messages.shown.size(), 1u) << r.what;
    if (!r.message.isEmpty())
        EXPECT_EQ(messages.shown[0].text, r.message) << r.what;
    else
        EXPECT_EQ(messages.shown[0].text, "Der Ordner kann nicht verwendet werden:\n" + Edit(r.focus)->text() +
                                              "\n" + r.folderReason)
            << r.what;
    EXPECT_EQ(messages.shown[0].style, 0);
    // Focus moves to the field at fault.
    EXPECT_EQ(view->focusWidget(), Edit(r.focus)) << r.what;
    EXPECT_EQ(ValuesOf(*store), before) << r.what;
    EXPECT_EQ(files.ConfigIni(), ini) << r.what;
    EXPECT_TRUE(files.journal.events.empty()) << r.what;
    // A refused save leaves save enabled.
    EXPECT_TRUE(save->isEnabled()) << r.what;
}

// One test per index, named after the case's description.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsRejection, ::testing::Range(0, int(Rejections().size())),
                         [](const auto& info) { return TestNameOf(Rejections()[size_t(info.param)].what); });
} // namespace

namespace
{
// The settings file takes its Unicode form for a folder outside the ANSI code page.
TEST_F(SettingsPage, AFolderOutsideTheAnsiCodePageIsSavedAndReadBackExactly)
{
    // A folder name in Cyrillic letters.
    const QString cyrillic = files.temp.FilePath(QString::fromUtf8("Загрузки драйверов"));
    QDir().mkpath(cyrillic);
    Edit("1149")->setText(cyrillic);
    view->OnSave();
    EXPECT_TRUE(messages.shown.empty());
    // A second store, read from the file just written, must return the exact name.
    auto again = files.Make();
    EXPECT_EQ(again->GetDownloadFolder(), cyrillic);
}
} // namespace

namespace
{
TEST_F(SettingsPage, FramesTheFolderGroupsInGrey)
{
    // The page as painted, at pixel level.
    const QImage image = view->grab().toImage();
    // Vertical positions are scaled for DPI; the x positions 10 and 300 are used unscaled.
    const int top = DpiScaler::ScaleY(85);
    const int bottom = DpiScaler::ScaleY(210);
    const int middle = (top + bottom) / 2;
    // the rectangle (10, 85, right - 10, 210) with its right and bottom edges outside it, framed in grey
    const int right = view->width() - 10 - 1;
    // Points on the left, right, top and bottom edges are grey (225, 225, 225).
    for (const QPoint at :
         {QPoint(10, middle), QPoint(right, middle), QPoint(300, top), QPoint(300, bottom - 1)})
        EXPECT_EQ(Pixel(image, at), QColor(225, 225, 225)) << at.x() << "," << at.y();
    // The pixels just either side of each edge are white, so the frame is one pixel wide and the
    // bottom edge lies at bottom − 1.
    for (const QPoint at : {QPoint(9, middle), QPoint(11, middle), QPoint(right + 1, middle),
                            QPoint(300, top - 1), QPoint(300, bottom)})
        EXPECT_EQ(Pixel(image, at), QColor(255, 255, 255)) << at.x() << "," << at.y();
}
} // namespace

namespace
{
// The real chooser, driven while it is open: its caption and options, a link refused, a folder accepted.
TEST(DialogFolderChooserTest, RefusesALinkAndReturnsTheChosenFolderWhole)
{
    TempFolder temp;
    // a path longer than the 517 characters a chooser's buffer once held
    QString folder = temp.FilePath(QStringLiteral("deep"));
    // Six names of 100 characters each add 606 characters to the path.
    for (int i = 0; i < 6; ++i)
        folder += QLatin1Char('/') + QString(100, QChar('a' + i));
    ASSERT_GT(folder.size(), 600);
    ASSERT_TRUE(QDir().mkpath(temp.FilePath("start")));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = temp.FilePath("link");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(temp.FilePath("start")).constData(), QFile::encodeName(link).constData()),
        0);
    bool checked = false;
    // The timer fires once the chooser's modal loop is running, because ChooseFolder blocks until
    // the dialog closes.
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(dialog, nullptr);
                           EXPECT_EQ(dialog->windowTitle(), "Verzeichnis wählen:");
                           EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
                           EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
                           EXPECT_TRUE(dialog->testOption(QFileDialog::DontResolveSymlinks));
                           EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
                           ASSERT_EQ(dialog->selectedFiles().size(), 1);
                           // The dialog opens with the start folder selected; the two paths are
                           // compared canonically.
                           EXPECT_EQ(QDir(dialog->selectedFiles().front()).canonicalPath(),
                                     QDir(temp.FilePath("start")).canonicalPath());
                           dialog->selectFile(link);
                           // A direct call runs accept at once. The dialog staying visible shows
                           // the link was refused.
                           QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                           EXPECT_TRUE(dialog->isVisible()) << "a link is not accepted";
                           dialog->selectFile(folder);
                           checked = true;
                           // checked is set before the accept that closes the dialog, so a failure
                           // here is noticed after ChooseFolder returns.
                           QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                       });
    DialogFolderChooser chooser;
    FolderRequest request;
    request.title = QStringLiteral("Verzeichnis wählen:");
    request.initialFolder = temp.FilePath("start");
    request.rejectLinks = true;
    const std::optional<QString> chosen = chooser.ChooseFolder(nullptr, request);
    EXPECT_TRUE(checked);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QDir(*chosen).canonicalPath(), QDir(folder).canonicalPath());
}
// "Auswählen" follows the path typed (or pasted) into "Verzeichnis:" as it follows the selection: disabled
// for a link (where links are refused), a file or a path that does not exist, also typed relative to the
// folder shown; enabled for a folder, and a click on it then chooses that folder.
TEST(DialogFolderChooserTest, TheAcceptButtonFollowsTheTypedPathAsTheSelection)
{
    TempFolder temp;
    const QString start = temp.FilePath("start");
    ASSERT_TRUE(QDir().mkpath(temp.FilePath("start/sub")));
    ASSERT_TRUE(QDir().mkpath(temp.FilePath("target")));
    temp.Write("start/file", "x");
    ASSERT_EQ(::symlink(QFile::encodeName(temp.FilePath("target")).constData(),
                        QFile::encodeName(temp.FilePath("start/link")).constData()),
              0);
    // Typed means entered into the "Verzeichnis:" field; Selected means picked in the folder list.
    enum class Way
    {
        Typed,
        Selected, // in the folder list
    };
    const struct
    {
        QString path;
        Way way;
        bool rejectLinks;
        bool enabled;
    } rows[] = {
        {temp.FilePath("start/link"), Way::Typed, true, false},
        {QStringLiteral("link"), Way::Typed, true, false},
        {temp.FilePath("start/link"), Way::Selected, true, false},
        {temp.FilePath("start/link"), Way::Typed, false, true}, // the restore page's chooser takes links
        {temp.FilePath("target"), Way::Typed, true, true},
        {QStringLiteral("sub"), Way::Typed, true, true},
        {temp.FilePath("start/sub"), Way::Selected, true, true},
        {temp.FilePath("missing"), Way::Typed, true, false},
        {temp.FilePath("start/file"), Way::Typed, true, false},
        {QStringLiteral("file"), Way::Typed, true, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << row.path.toStdString() << (row.way == Way::Typed ? " typed" : " selected")
                     << (row.rejectLinks ? ", links refused" : ""));
        bool checked = false;
        QTimer::singleShot(
            0,
            [&]
            {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                // The file-name edit, the list, the model and the button box are found by their Qt
                // object names or types.
                auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                auto* model = dialog->findChild<QFileSystemModel*>();
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                ASSERT_TRUE(typed && list && model && buttons);
                QPushButton* ok = buttons->button(QDialogButtonBox::Open);
                // not painted: painting the list would start Qt's pooled threads, which the thread sanitizer
                // cannot follow
                dialog->setUpdatesEnabled(false);
                // Making the dialog the active window lets focus changes inside it take effect.
                QApplication::setActiveWindow(dialog);
                dialog->setDirectory(start);
                // The file is not counted, since the dialog lists folders only.
                ASSERT_TRUE(SpinUntil([&] { return model->rowCount(model->index(start)) == 2; }))
                    << "sub and link listed";
                const auto put = [&](const QString& path)
                {
                    if (row.way == Way::Typed)
                    {
                        // pasted over what stands there
                        typed->setFocus();
                        typed->selectAll();
                        typed->insert(path);
                    }
                    else
                    {
                        list->setFocus();
                        list->selectionModel()->setCurrentIndex(model->index(path),
                                                                QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
                    }
                    // Pending events run, so the button's state reflects the new path before it is
                    // checked.
                    QCoreApplication::processEvents();
                };
                // from a path of the other kind, so that the button has to change
                const QString other = row.way == Way::Selected ? (row.enabled ? temp.FilePath("start/link")
                                                                              : temp.FilePath("start/sub"))
                                      : row.enabled            ? temp.FilePath("start/file")
                                                               : temp.FilePath("start/sub");
                put(other);
                EXPECT_EQ(ok->isEnabled(), !row.enabled) << "with " << other.toStdString();
                put(row.path);
                EXPECT_EQ(ok->isEnabled(), row.enabled);
                checked = true;
                // A click on a disabled button does nothing, leaving the dialog open.
                MouseClick(ok, ok->rect().center());
                if (dialog->isVisible())
                {
                    EXPECT_FALSE(row.enabled) << "an enabled button does something";
                    // Enter in the typed field must not choose a refused path either. The dialog
                    // is then closed by reject.
                    KeyPress(typed, Qt::Key_Return);
                    EXPECT_TRUE(dialog->isVisible()) << "nor does Enter choose it";
                    dialog->reject();
                }
            });
        DialogFolderChooser chooser;
        FolderRequest request;
        request.initialFolder = start;
        request.rejectLinks = row.rejectLinks;
        const std::optional<QString> chosen = chooser.ChooseFolder(nullptr, request);
        EXPECT_TRUE(checked);
        EXPECT_EQ(chosen.has_value(), row.enabled);
        if (chosen)
        {
            // Relative rows resolve against the start folder. absoluteFilePath does not follow
            // links, so a chosen link must come back as the link's own path.
            EXPECT_EQ(QFileInfo(*chosen).absoluteFilePath(),
                      QFileInfo(QDir(start), row.path).absoluteFilePath())
                << "the folder typed or selected, links not resolved";
        }
    }
}

// The chooser is sized as the other dialogs: its size at 96 DPI scaled with the display's, within the screen;
// its folder list shows every column whole (a folder's type, the dates), without a horizontal scroll bar.
TEST(DialogFolderChooserTest, IsSizedWithTheDisplaysDpiAndShowsItsColumnsWhole)
{
    // Qt's German texts are needed for the type column to read "Verzeichnis".
    QTranslator* german = InstallQtGermanTranslation();
    TempFolder temp;
    for (const char* name : {"Treiberpakete", "Sicherungen", "Handbücher"})
        ASSERT_TRUE(QDir().mkpath(temp.FilePath(QString::fromUtf8("start/") + QString::fromUtf8(name))));
    // The chooser may not exceed the screen's available area.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(dpi);
        // The scaler's DPI is forced for this round and reset after the loop.
        DpiScaler::SetForTesting(dpi, dpi);
        bool checked = false;
        QTimer::singleShot(
            0,
            [&]
            {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                dialog->setUpdatesEnabled(false); // as above
                // 720×440 at 96 DPI. At 120 DPI that is 900×550 and at 144 DPI 1080×660, each
                // bounded by the screen.
                EXPECT_EQ(dialog->size(),
                          QSize(DpiScaler::ScaleX(720), DpiScaler::ScaleY(440)).boundedTo(screen));
                auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                auto* model = dialog->findChild<QFileSystemModel*>();
                ASSERT_TRUE(list && model);
                const QString start = temp.FilePath("start");
                dialog->setDirectory(start);
                // The three folders must be listed before the columns are measured.
                ASSERT_TRUE(SpinUntil([&] { return model->rowCount(model->index(start)) == 3; }));
                QCoreApplication::processEvents();
                EXPECT_EQ(model->index(0, 2, model->index(start)).data().toString(), "Verzeichnis");
                // Column 2 is the type and column 3 the date. Each must be at least as wide as its
                // content asks.
                for (const int column : {2, 3})
                    EXPECT_GE(list->header()->sectionSize(column),
                              static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column))
                        << "column " << column << " shows whole";
                EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
                checked = true;
                dialog->reject();
            });
        DialogFolderChooser chooser;
        FolderRequest request;
        request.initialFolder = temp.FilePath("start");
        EXPECT_FALSE(chooser.ChooseFolder(nullptr, request).has_value());
        EXPECT_TRUE(checked);
    }
    DpiScaler::ResetForTesting();
    // The translator is removed before it is deleted, so Qt does not keep a dangling pointer.
    QCoreApplication::removeTranslator(german);
    delete german;
}

// The places beside the folders show each entry whole, a long home folder's name too, and grow with the
// display's DPI at most to a third of the chooser; a longer name ends in "…". Neither the places nor the
// folder list scroll sideways, and the list's type and date columns stay whole.
TEST(DialogFolderChooserTest, PlacesShowTheirEntriesWholeWithoutScrollingSideways)
{
    TempFolder temp;
    const QString longName = QStringLiteral("anna-lena.schmidt-hohenstein");
    const QString tooLong = QStringLiteral("Eine sehr lange Ordnerbezeichnung, die niemand ganz lesen will");
    for (const QString& name : {longName, tooLong})
        ASSERT_TRUE(QDir().mkpath(temp.FilePath(QStringLiteral("home/") + name)));
    // Each row sets a DPI and the name of a home folder shown in the places. whole says whether
    // the full name must be drawn.
    const struct
    {
        int dpi;
        QString name;
        bool whole;
    } rows[] = {{96, longName, true}, {120, longName, true}, {144, longName, true},
                {96, tooLong, false}, {120, tooLong, false}, {144, tooLong, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.dpi << " DPI, " << row.name.toStdString());
        DpiScaler::SetForTesting(row.dpi, row.dpi);
        bool checked = false;
        QTimer::singleShot(
            0,
            [&]
            {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                // Two entries replace the dialog's places: the "file:" entry and the home folder
                // of the row.
                dialog->setSidebarUrls(
                    {QUrl(QStringLiteral("file:")),
                     QUrl::fromLocalFile(temp.FilePath(QStringLiteral("home/") + row.name))});
                QCoreApplication::processEvents();
                auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
                auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                ASSERT_TRUE(places && list);
                ASSERT_EQ(places->model()->rowCount(), 2);
                // The texts the places list actually paints.
                const QStringList drawn = DrawnTexts(*places);
                if (row.whole)
                {
                    EXPECT_TRUE(drawn.contains(row.name)) << drawn.join(QStringLiteral(" | ")).toStdString();
                    for (int entry = 0; entry < 2; ++entry)
                        EXPECT_LE(places->sizeHintForIndex(places->model()->index(entry, 0)).width(),
                                  places->viewport()->width())
                            << "entry " << entry << " shows whole";
                    // Below the cap: a fitting name must not push the list to its limit. 240 is a
                    // third of 720, and both scale alike, for example 360 of 1080 at 144 DPI.
                    EXPECT_LT(places->width(), DpiScaler::ScaleX(240));
                }
                else
                {
                    EXPECT_FALSE(drawn.contains(row.name));
                    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                            [](const QString& text) { return text.endsWith(QChar(0x2026)); }))
                        << drawn.join(QStringLiteral(" | ")).toStdString();
                    // A name that does not fit stretches the list exactly to the cap and is cut
                    // with "…".
                    EXPECT_EQ(places->width(), DpiScaler::ScaleX(240));
                }
                EXPECT_FALSE(places->horizontalScrollBar()->isVisible());
                EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
                for (const int column : {2, 3})
                    EXPECT_GE(list->header()->sectionSize(column),
                              static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column))
                        << "column " << column << " shows whole";
                checked = true;
                dialog->reject();
            });
        DialogFolderChooser chooser;
        FolderRequest request;
        request.initialFolder = temp.FilePath(QStringLiteral("home"));
        EXPECT_FALSE(chooser.ChooseFolder(nullptr, request).has_value());
        EXPECT_TRUE(checked);
    }
    DpiScaler::ResetForTesting();
}

// The chooser's date column shows a folder's time in German form, whatever the locale the program runs in.
TEST(DialogFolderChooserTest, DatesAreShownInGermanForm)
{
    TempFolder temp;
    const struct
    {
        const char* folder;
        QDateTime time;
        const char* shown;
    } rows[] = {
        {"Treiber", QDateTime(QDate(2024, 6, 17), QTime(9, 12, 40)), "17.06.2024 09:12"},
        {"Sicherungen", QDateTime(QDate(1999, 12, 31), QTime(23, 59)), "31.12.1999 23:59"},
        {"Handbücher", QDateTime(QDate(2030, 1, 2), QTime(0, 5)), "02.01.2030 00:05"},
    };
    for (const auto& row : rows)
    {
        const QString path = temp.FilePath(QStringLiteral("start/") + QString::fromUtf8(row.folder));
        ASSERT_TRUE(QDir().mkpath(path));
        // The access and modification times are both set to the row's time. Flag 0 follows links,
        // and AT_FDCWD takes the path as given.
        const timespec times[2] = {{row.time.toSecsSinceEpoch(), 0}, {row.time.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    bool checked = false;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                           ASSERT_NE(dialog, nullptr);
                           auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
                           auto* model = dialog->findChild<QFileSystemModel*>();
                           ASSERT_TRUE(list && model);
                           const QString start = temp.FilePath("start");
                           dialog->setDirectory(start);
                           ASSERT_TRUE(SpinUntil([&] { return model->rowCount(model->index(start)) == 3; }));
                           for (const auto& row : rows)
                           {
                               SCOPED_TRACE(row.folder);
                               const QModelIndex date =
                                   model->index(start + QLatin1Char('/') + QString::fromUtf8(row.folder), 3);
                               ASSERT_TRUE(date.isValid());
                               // the cell as the list draws it
                               QStyleOptionViewItem option;
                               option.initFrom(list->viewport());
                               option.rect = QRect(0, 0, list->header()->sectionSize(3), 20);
                               // The delegate's painting is captured and its drawn texts
                               // collected.
                               const QStringList drawn = DrawnTexts(
                                   option.rect.size(), [&](QPainter& painter)
                                   { list->itemDelegateForIndex(date)->paint(&painter, option, date); });
                               // Day.month.year hours:minutes; the seconds are dropped, so
                               // 09:12:40 shows as 09:12.
                               EXPECT_EQ(drawn.join(QStringLiteral(" | ")).toStdString(), row.shown);
                           }
                           checked = true;
                           dialog->reject();
                       });
    DialogFolderChooser chooser;
    FolderRequest request;
    request.initialFolder = temp.FilePath("start");
    EXPECT_FALSE(chooser.ChooseFolder(nullptr, request).has_value());
    EXPECT_TRUE(checked);
}

// Qt's own texts in the chooser and in the edit fields' menus are German once the program loaded Qt's
// translation; the new-folder button shows only when the request asks for it.
TEST(DialogFolderChooserTest, SpeaksGermanAndOffersANewFolderOnlyWhenAsked)
{
    QTranslator* german = InstallQtGermanTranslation();
    ASSERT_NE(german, nullptr) << "qtbase_de is installed by scripts/install-deps.sh";
    TempFolder temp;
    for (const bool newFolder : {true, false})
    {
        SCOPED_TRACE(newFolder);
        bool checked = false;
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                               ASSERT_NE(dialog, nullptr);
                               auto* lookIn = dialog->findChild<QLabel*>("lookInLabel");
                               ASSERT_NE(lookIn, nullptr);
                               EXPECT_EQ(lookIn->text(), "Suchen in:");
                               auto* buttons = dialog->findChild<QDialogButtonBox*>();
                               ASSERT_NE(buttons, nullptr);
                               EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), "&Auswählen");
                               EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
                               auto* newButton = dialog->findChild<QToolButton*>("newFolderButton");
                               ASSERT_NE(newButton, nullptr);
                               EXPECT_EQ(newButton->isVisible(), newFolder);
                               // The ReadOnly option is set exactly when no new-folder button is
                               // requested.
                               EXPECT_EQ(dialog->testOption(QFileDialog::ReadOnly), !newFolder);
                               checked = true;
                               dialog->reject();
                           });
        DialogFolderChooser chooser;
        FolderRequest request;
        request.initialFolder = temp.Path();
        request.newFolder = newFolder;
        EXPECT_FALSE(chooser.ChooseFolder(nullptr, request).has_value());
        EXPECT_TRUE(checked);
    }
    // A standalone edit's context menu checks that the installed translation covers Qt's own menus
    // too.
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text().section(QLatin1Char('\t'), 0, 0); // without the shortcut
    EXPECT_EQ(texts, QStringList({"&Rückgängig", "Wieder&herstellen", "", "&Ausschneiden", "&Kopieren", "Einf&ügen",
                                  "Löschen", "", "Alles auswählen"}));
    QCoreApplication::removeTranslator(german);
    delete german;
}
} // namespace

// The chooser opens where the path given leads: a folder selected in its parent; a path that is no folder (not
// there yet, a file, or running through a file) at the deepest folder of it that exists, not above it.
TEST(DialogFolderChooserTest, OpensAtTheDeepestFolderOfThePathThatExists)
{
    TempFolder temp;
    ASSERT_TRUE(QDir().mkpath(temp.FilePath("a/b")));
    temp.Write("a/b/file.txt", "x");
    // The canonical form of a/b, where every case except the first must open.
    const QString b = QDir(temp.FilePath("a/b")).canonicalPath();
    const struct
    {
        const char* given;
        QString directory; // where the chooser opens
    } cases[] = {
        {"a/b", QDir(temp.FilePath("a")).canonicalPath()}, // selected in its parent
        {"a/b/new/sub", b},
        {"a/b/file.txt", b},
        {"a/b/file.txt/sub", b},
        {"a/b/file.txt/sub/deeper", b},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        FolderRequest request;
        request.initialFolder = temp.FilePath(QString::fromUtf8(c.given));
        bool used = false;
        // The callback receives the dialog as configured for the request. used proves it was
        // called.
        WithFolderDialog(nullptr, request,
                         [&](QFileDialog& dialog)
                         {
                             used = true;
                             EXPECT_EQ(QDir(dialog.directory()).canonicalPath().toStdString(),
                                       c.directory.toStdString());
                         });
        EXPECT_TRUE(used);
    }
    // A path running through a file yields a/b, the last folder that exists, in the same
    // uncanonicalised form as the path given.
    EXPECT_EQ(DeepestExistingFolder(temp.FilePath("a/b/file.txt/sub")).toStdString(), temp.FilePath("a/b").toStdString());
    // An existing folder is its own deepest existing folder.
    EXPECT_EQ(DeepestExistingFolder(temp.FilePath("a/b")).toStdString(), temp.FilePath("a/b").toStdString());
}
