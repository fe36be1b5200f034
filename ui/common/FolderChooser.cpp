#include "ui/common/FolderChooser.h"

#include "platform/FileSystem.h"

#include "ui/common/DpiScaler.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace
{
// The chooser's size at 96 DPI: its four columns and the places beside them show whole.
constexpr QSize kSizeAt96(720, 440);
// The widest the places beside the folders grow at 96 DPI for a long name: a third of the chooser.
constexpr int kPlacesMaxWidthAt96 = 240;
// The columns of its folder list: name, size, type, date.
constexpr int kNameColumn = 0;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

DialogFolderChooser g_dialogChooser;
IFolderChooser* g_chooser = &g_dialogChooser;

// A folder's time as the German dialog writes it ("17.06.2024 09:12"), the same whatever the system's locale
// (digits only, so the C locale's formatting is the same everywhere); empty for an unknown time.
QString FolderDateText(const QDateTime& time)
{
    return time.isValid() ? QLocale::c().toString(time, QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

// The folder list's dates as the German dialog writes them.
class FolderDateDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const auto* model = qobject_cast<const QFileSystemModel*>(index.model()))
            option->text = FolderDateText(model->lastModified(index));
    }
};

// A folder dialog that refuses folders a chooser may not accept, also when the path is typed and entered.
class FolderDialog : public QFileDialog
{
public:
    FolderDialog(QWidget* owner, const FolderRequest& request)
        : QFileDialog(owner), m_rejectLinks(request.rejectLinks)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::ShowDirsOnly, true);
        setOption(QFileDialog::DontResolveSymlinks, true);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        if (!request.newFolder)
        {
            // neither the button nor the context menu makes, renames or deletes a folder
            setOption(QFileDialog::ReadOnly, true);
            if (auto* button = findChild<QToolButton*>(QStringLiteral("newFolderButton")))
                button->hide();
        }
        if (!request.title.isEmpty())
            setWindowTitle(request.title);
        // the initial folder opens selected in its parent, so that accepting at once returns it; a path that
        // is no folder (not there, or running through a file) opens at the deepest folder of it that is
        if (!request.initialFolder.isEmpty())
        {
            if (QFileInfo(request.initialFolder).isDir())
                selectFile(request.initialFolder);
            else if (const QString start = DeepestExistingFolder(request.initialFolder); !start.isEmpty())
                setDirectory(start);
        }
        FitToDisplay();
        // The dialog enables its accept button by its own rules whenever the selection or the typed text
        // changes; this rule has the last word, for what is typed as for what is selected.
        if (QPushButton* ok = AcceptButton())
            ok->installEventFilter(this);
        if (auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(typed, &QLineEdit::textChanged, this, [this] { FollowRule(); });
        connect(this, &QFileDialog::currentChanged, this, [this] { FollowRule(); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { FollowRule(); });
        if (auto* places = findChild<QListView*>(QStringLiteral("sidebar")))
        {
            // a name too long for the widest pane ends in "…"; the pane never scrolls sideways
            places->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            places->setTextElideMode(Qt::ElideRight);
            if (QAbstractItemModel* model = places->model())
            {
                connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FitPlaces(); });
                connect(model, &QAbstractItemModel::dataChanged, this, [this] { FitPlaces(); });
            }
        }
    }

    void accept() override
    {
        if (!Acceptable())
            return;
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        FitPlaces();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && watched == AcceptButton())
            FollowRule();
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // Sized as the program's other dialogs: its size at 96 DPI passes through DpiScaler (its fonts follow
    // the same DPI), within the screen; the type and date columns show their texts whole.
    void FitToDisplay()
    {
        QSize size = FolderDialogSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        resize(size);
        auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = findChild<QFileSystemModel*>();
        if (!list || !model || !model->iconProvider())
            return;
        // dates in German form, whatever the system's locale
        list->setItemDelegateForColumn(kDateColumn, new FolderDateDelegate(list));
        // the type and date columns as wide as a folder's type (the program's folder is one) and a date; the
        // name column takes what is left of the list's width, so that the list never scrolls sideways
        const QFontMetrics metrics(list->font());
        const int margins =
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) +
            metrics.averageCharWidth();
        const std::pair<int, QString> widest[] = {
            {kTypeColumn, model->iconProvider()->type(QFileInfo(QCoreApplication::applicationDirPath()))},
            {kDateColumn, FolderDateText(QDateTime(QDate(2000, 12, 28), QTime(23, 59)))}};
        QHeaderView* header = list->header();
        for (const auto& [column, text] : widest)
            header->resizeSection(column,
                                  std::max({header->sectionSize(column), header->sectionSizeHint(column),
                                            metrics.horizontalAdvance(text) + margins}));
        header->setStretchLastSection(false);
        header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    }

    // The places beside the folders (the computer, the home folder, the user's own) as wide as their widest
    // entry, at most kPlacesMaxWidthAt96 scaled with the display's DPI; the folder list takes the rest.
    void FitPlaces()
    {
        auto* places = findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!isVisible() || !places || !places->model() || !splitter || splitter->count() != 2 ||
            splitter->widget(0) != places)
            return;
        const QAbstractItemModel& model = *places->model();
        int widest = 0;
        int height = 0;
        for (int row = 0; row < model.rowCount(); ++row)
        {
            const QSize entry = places->sizeHintForIndex(model.index(row, 0));
            widest = std::max(widest, entry.width());
            height += entry.height();
        }
        int width = widest + 2 * places->frameWidth() + 2 * places->spacing();
        if (height > places->viewport()->height())
            width += places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places);
        width = std::min(std::max(width, places->minimumSizeHint().width()),
                         DpiScaler::ScaleX(kPlacesMaxWidthAt96));
        const int total = splitter->width() - splitter->handleWidth();
        splitter->setSizes({width, std::max(total - width, 0)});
    }

    QPushButton* AcceptButton() const
    {
        auto* box = findChild<QDialogButtonBox*>();
        return box ? box->button(QDialogButtonBox::Open) : nullptr;
    }

    // What accepting would return (the typed path, else the selected folder) is one folder that may be
    // chosen.
    bool Acceptable() const
    {
        const QStringList chosen = selectedFiles();
        return chosen.size() == 1 && IsAcceptableFolder(chosen.front(), m_rejectLinks);
    }

    // The accept button is enabled exactly while accepting would choose a folder.
    void FollowRule()
    {
        QPushButton* ok = AcceptButton();
        if (ok && ok->isEnabled() != Acceptable())
            ok->setEnabled(!ok->isEnabled());
    }

    bool m_rejectLinks;
};
} // namespace

IFolderChooser* GetFolderChooser()
{
    return g_chooser;
}

IFolderChooser* SetFolderChooser(IFolderChooser* chooser)
{
    IFolderChooser* previous = g_chooser;
    g_chooser = chooser != nullptr ? chooser : &g_dialogChooser;
    return previous;
}

QString DeepestExistingFolder(const QString& path)
{
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!at.isEmpty())
    {
        if (QFileInfo(at).isDir())
            return at;
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    return QString();
}

bool IsAcceptableFolder(const QString& path, bool rejectLinks)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (rejectLinks)
    {
        const std::optional<platform::PathKind> kind =
            platform::KindOfPath(native, platform::Links::NotFollowed);
        if (!kind || *kind == platform::PathKind::Link)
            return false;
    }
    return platform::KindOfPath(native, platform::Links::Follow) == platform::PathKind::Folder;
}

std::optional<QString> DialogFolderChooser::ChooseFolder(QWidget* owner, const FolderRequest& request)
{
    std::optional<QString> chosen;
    WithFolderDialog(owner, request,
                     [&chosen](QFileDialog& dialog)
                     {
                         if (dialog.exec() == QDialog::Accepted && dialog.selectedFiles().size() == 1)
                             chosen = dialog.selectedFiles().front();
                     });
    return chosen;
}

QSize FolderDialogSize()
{
    return {DpiScaler::ScaleX(kSizeAt96.width()), DpiScaler::ScaleY(kSizeAt96.height())};
}

void WithFolderDialog(QWidget* owner, const FolderRequest& request,
                      const std::function<void(QFileDialog&)>& use)
{
    FolderDialog dialog(owner, request);
    use(dialog);
}
