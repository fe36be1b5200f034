// The restore page: what it lists from a backup folder (links, files, odd names, thousands of backups), the
// enable rules of its buttons, the folder chooser, deleting (never through a link, never outside the backup
// folder) and restoring a backup of the sample machine with the restart question.
#include "PageStoreSupport.h"
#include "UiTestSupport.h"

#include "engine/DataManager.h"
#include "engine/DriverBackup.h"
#include "engine/StartupLaunch.h"
#include "platform/StringTable.h"
#include "support/FileFaults.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentButton.h"
#include "ui/views/RestoreDriverView.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace page_support;

// Reads a text from the string table by its id, so expectations follow the table instead of
// repeating its words.
QString S(int id)
{
    return platform::LoadStringRes(id);
}

// Turns a path into the bytes the file system uses (QFile::encodeName), which the POSIX calls
// below need; names built from raw bytes are joined onto this form.
QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// mkpath makes every missing parent as well. A failed ASSERT inside a void helper only leaves the
// helper, so the calling test goes on and reports the failure.
void MakeFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

void MakeFile(const QString& path, const QByteArray& data = "x")
{
    // Parent folders are made first, so callers can name files deep inside trees that do not exist
    // yet; the default content is the single byte "x".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// symlink does not check its target, so this also makes dangling links and links to their own
// path.
void MakeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(Native(target).constData(), Native(link).constData()), 0) << link.toStdString();
}

// A folder by its raw name bytes inside parent.
void MakeRawFolder(const QString& parent, const QByteArray& name)
{
    // The name bytes are appended without any encoding, so folders can be made whose names are not
    // valid text in the local encoding or hold control characters.
    ASSERT_EQ(::mkdir((Native(parent) + '/' + name).constData(), 0700), 0);
}

bool RawExists(const QString& parent, const QByteArray& name)
{
    struct stat st;
    // lstat does not follow a final link, so a dangling link counts as existing; the name is
    // checked by its bytes, not as text.
    return ::lstat((Native(parent) + '/' + name).constData(), &st) == 0;
}

// The list's shown texts in row order, which is the order the view sorted them in.
QStringList ListTexts(const CRestoreDriverView& view)
{
    QStringList texts;
    for (int i = 0; i < view.List()->count(); ++i)
        texts << view.List()->item(i)->text();
    return texts;
}

// Children are found by object name, here the control ids as strings; a missing child or one of
// another type gives nullptr.
template <typename T> T* Child(QWidget& view, const char* id)
{
    return view.findChild<T*>(QString::fromLatin1(id));
}

// Clicks the list's row the way a user does (the click enables the buttons).
void ClickRow(CRestoreDriverView& view, int row)
{
    QListWidget* list = view.List();
    const QRect rect = list->visualItemRect(list->item(row));
    // The click goes to the viewport, where a list widget's mouse events arrive, at the centre of
    // the row's rectangle.
    MouseClick(list->viewport(), rect.center());
}

// Each test gets its own store on disk. The scripted messages write what they show into the same
// journal as other recorded events, so tests can check messages and restarts in one ordered list.
class RestorePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = files.Make();
        // The store's backup folder as it was at setup; later checks compare against it after
        // browsing changed the store.
        backups = store->GetBackupFolder();
        messages.journal = &files.journal;
    }
    // An engine is needed only by tests that restore. OnInitialUpdate reads the folder and fills
    // the list and labels before the view is shown, so tests can inspect them as soon as this
    // returns.
    std::unique_ptr<CRestoreDriverView> MakeView(CDataManager* engine = nullptr)
    {
        auto view = std::make_unique<CRestoreDriverView>(*store, engine);
        view->OnInitialUpdate();
        view->show();
        return view;
    }

    StoreOnDisk files;
    // Declared after files, so it is destroyed first and never outlives the folder it points into.
    std::unique_ptr<CDataStore> store;
    QString backups;
    ScriptedMessages messages;
    ScriptedChooser chooser;
};

// Each control's place is given in dialog units and compared after DialogUnitsToPixels, so the
// check holds for whatever unit size is in effect.
TEST_F(RestorePage, ShowsItsTextsPlacesAndStartingState)
{
    MakeFolder(backups + "/A");
    auto view = MakeView();
    EXPECT_EQ(view->ViewId(), 3);
    struct
    {
        const char* id;
        QRect units;
    } places[] = {{"1097", {0, 0, 395, 20}},   {"1086", {6, 25, 383, 18}},   {"1098", {13, 51, 13, 12}},
                  {"1087", {32, 46, 284, 11}}, {"1088", {32, 56, 316, 16}},  {"1099", {14, 73, 363, 70}},
                  {"1093", {0, 175, 395, 20}}, {"1094", {13, 203, 244, 10}}, {"1095", {13, 216, 244, 10}}};
    for (const auto& place : places)
    {
        QWidget* widget = Child<QWidget>(*view, place.id);
        // ASSERT because the line below would dereference a missing widget.
        ASSERT_NE(widget, nullptr) << place.id;
        EXPECT_EQ(widget->geometry(), DialogUnitsToPixels(place.units)) << place.id;
    }
    // the buttons keep their place and take their type's size
    struct
    {
        const char* id;
        QPoint units;
        QSize size;
        QString caption;
        bool enabled;
    } buttons[] = {{"1090", {211, 147}, {140, 35}, S(788), false},
                   {"1092", {307, 147}, {115, 35}, S(789), true},
                   {"1096", {310, 201}, {115, 35}, S(790), false}};
    for (const auto& b : buttons)
    {
        auto* button = Child<CTransparentButton>(*view, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        // DialogUnitsToPixels takes a rectangle, so the button's unit position is wrapped in a 1x1
        // rectangle and only its top-left is compared; the size is checked in pixels because it
        // comes from the button's type.
        EXPECT_EQ(button->pos(), DialogUnitsToPixels(QRect(b.units, QSize(1, 1))).topLeft()) << b.id;
        EXPECT_EQ(button->size(), b.size) << b.id;
        EXPECT_EQ(button->Caption(), b.caption) << b.id;
        // Only 1092 starts enabled; 1090 and 1096 wait for a clicked row.
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.id;
    }
    auto* header = Child<CStaticGradientHeader>(*view, "1097");
    // The header text carries four leading spaces as the view sets it.
    EXPECT_EQ(header->Text(), "    Wiederherstellungs-Ordner");
    EXPECT_EQ(header->TextFont(), SharedFonts::SegoeUI_18_900());
    EXPECT_EQ(header->TextColor(), QColor(65, 65, 65));
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1093")->Text(), "    Neu starten");
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1086")->Text(),
              "Wählen Sie eine Sicherung aus der Liste unten und klicken Sie auf Weiter.");
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1087")->Text(), "Aktueller Wiederherstellungs-Ordner ");
    // With no last backup folder set, the label shows the store's backup folder.
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1088")->Text(), backups);
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1088")->TextColor(), QColor(65, 65, 65));
    EXPECT_EQ(Child<QRadioButton>(*view, "1094")->text(), "Fragen, wenn ein Neustart erforderlich ist");
    EXPECT_EQ(Child<QRadioButton>(*view, "1095")->text(), "Automatisch neu starten, wenn notwendig");
    // The first radio button is checked at start, the second is not.
    EXPECT_TRUE(Child<QRadioButton>(*view, "1094")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(*view, "1095")->isChecked());
    EXPECT_EQ(ListTexts(*view), QStringList({"A"}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestorePage, StartsInTheLastBackupsFolderWhenThereIsOne)
{
    // last lies outside backups, so a listed entry can only come from it.
    const QString last = files.temp.FilePath("last");
    MakeFolder(last + "/From last backup");
    store->m_lastBackupFolder = last;
    auto view = MakeView();
    // A set m_lastBackupFolder wins over the backup folder.
    EXPECT_EQ(view->CurrentFolder(), last);
    EXPECT_EQ(ListTexts(*view), QStringList({"From last backup"}));
}

// Folders and links to folders, but no backup still being built.
TEST_F(RestorePage, ListsFoldersAndLinksToFoldersOnly)
{
    const QString outside = files.temp.FilePath("outside");
    MakeFolder(outside);
    MakeFolder(backups + "/b backup");
    MakeFolder(backups + "/A backup/nested");
    MakeFolder(backups + "/.hidden");
    // The name's prefix marks a backup still being built; it holds a folder called index.dat, and
    // it must stay out of the list even though it is a folder.
    MakeFolder(backups + "/.unfinished-backup.Ab3x9Q/index.dat"); // a backup still being built
    MakeFile(backups + "/c.txt");
    MakeLink(outside, backups + "/link to outside");
    // These three links resolve to no folder (a loop, a file and a missing target), so none of
    // them is listed.
    MakeLink(backups + "/self", backups + "/self");          // a link to itself
    MakeLink(backups + "/c.txt", backups + "/link to file"); // a link to a file
    MakeLink(files.temp.FilePath("gone"), backups + "/dangling");
    auto view = MakeView();
    // Hidden folders and a link to a folder outside are listed; the nested folder is not, since
    // only the top level counts.
    EXPECT_EQ(ListTexts(*view), QStringList({".hidden", "A backup", "b backup", "link to outside"}));
}

TEST_F(RestorePage, ShowsOddNamesReadablyAndKeepsTheirBytes)
{
    MakeRawFolder(backups, QByteArray("line\nbreak"));
    MakeRawFolder(backups, QByteArray("latin\xe9-1"));
    MakeRawFolder(backups, QByteArray("tab\there"));
    auto view = MakeView();
    // U+FFFD replaces each byte or control character that cannot be shown on a one-line label.
    const QString bad = QString(QChar(0xfffd));
    // Newline, tab and the invalid byte are each shown as one U+FFFD.
    EXPECT_EQ(ListTexts(*view),
              QStringList({"latin" + bad + "-1", "line" + bad + "break", "tab" + bad + "here"}));
    std::vector<std::string> names;
    for (const auto& backup : view->BackupNames())
        names.push_back(backup.name);
    // BackupNames keeps each entry's raw bytes, which deleting and restoring go by.
    EXPECT_EQ(names, (std::vector<std::string>{"latin\xe9-1", "line\nbreak", "tab\there"}));
}

// A restore folder that cannot be listed shows an empty list under its path, without a message; standard
// error says why. An empty folder is no failure.
TEST_F(RestorePage, AMissingEmptyFileOrLoopFolderGivesAnEmptyListWithoutAMessage)
{
    const struct
    {
        const char* name;
        const char* said; // on standard error; nullptr: nothing
    } cases[] = {
        {"missing", "No such file or directory"},
        {"empty", nullptr},
        {"a file", "Not a directory"},
        {"loop", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case's folder sits in the temporary folder; "missing" is simply never made.
        const QString folder = files.temp.FilePath(QString::fromUtf8(c.name));
        if (folder.endsWith("empty"))
            MakeFolder(folder);
        if (folder.endsWith("a file"))
            MakeFile(folder);
        if (folder.endsWith("loop"))
            MakeLink(folder, folder); // a link to itself
        store->m_lastBackupFolder = folder;
        // Standard error is captured only around building the view, where the listing happens.
        testing::internal::CaptureStderr();
        auto view = MakeView();
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(view->List()->count(), 0);
        EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1088")->Text(), folder);
        // The expected output is the whole line including its newline, so any extra output fails
        // the case.
        const QString said =
            c.said ? "Brenvik Drivers: the restore folder " + folder + " cannot be listed: " + c.said + "\n"
                   : QString();
        EXPECT_EQ(errors, said);
    }
    // No case showed a message box.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestorePage, ListsThousandsOfBackups)
{
    for (int i = 0; i < 3000; ++i)
        MakeFolder(backups + QStringLiteral("/Device %1 - 1.0.0.%2").arg(i, 4, 10, QLatin1Char('0')).arg(i));
    auto view = MakeView();
    // ASSERT so item(2999) below is never read past the end.
    ASSERT_EQ(view->List()->count(), 3000);
    EXPECT_EQ(view->List()->item(0)->text(), "Device 0000 - 1.0.0.0");
    EXPECT_EQ(view->List()->item(2999)->text(), "Device 2999 - 1.0.0.2999");
}

TEST_F(RestorePage, AClickOnASelectedItemEnablesTheButtonsAndBrowsingDisablesThem)
{
    MakeFolder(backups + "/A");
    auto view = MakeView();
    auto* remove = Child<CTransparentButton>(*view, "1090");
    auto* restore = Child<CTransparentButton>(*view, "1096");
    // a click on the empty area with nothing selected enables nothing
    MouseClick(view->List()->viewport(), QPoint(5, view->List()->viewport()->height() - 3));
    EXPECT_FALSE(remove->isEnabled());
    // selecting with the keyboard does not enable them either
    view->List()->setCurrentRow(0);
    EXPECT_FALSE(remove->isEnabled());
    ClickRow(*view, 0);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    // The chooser has no answer queued, so the dialog counts as cancelled; the buttons are
    // disabled all the same.
    view->OnBrowse(); // cancelled
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
}

TEST_F(RestorePage, BrowsingPreselectsTheBackupFolderAndCancellingStillSetsItInMemory)
{
    const QString last = files.temp.FilePath("last");
    MakeFolder(last + "/Old");
    store->m_lastBackupFolder = last;
    // Saving first gives a snapshot of the config file, compared at the end to show that a
    // cancelled browse changes only memory.
    store->SaveConfigIni();
    const QByteArray ini = files.ConfigIni();
    auto view = MakeView();
    view->OnBrowse(); // cancelled
    ASSERT_EQ(chooser.requests.size(), 1u);
    // The chooser opens at the store's backup folder, not at the last backup folder the page
    // shows.
    EXPECT_EQ(chooser.requests[0].initialFolder, backups); // the "Location" folder, not the one shown
    EXPECT_EQ(chooser.requests[0].title, "Verzeichnis wählen:");
    EXPECT_FALSE(chooser.requests[0].newFolder) << "the restore page offers no new folder";
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1088")->Text(), last);
    // After cancelling, the store's backup folder has become the folder the page shows.
    EXPECT_EQ(store->GetBackupFolder(), last);
    EXPECT_EQ(files.ConfigIni(), ini); // memory only

    const QString other = files.temp.FilePath("other folder");
    MakeFolder(other + "/X");
    MakeFolder(other + "/Y");
    // Queued before browsing; the chooser hands it back as the chosen folder.
    chooser.answers.push_back(other);
    view->OnBrowse();
    // The second request starts at last, the backup folder the first browse set.
    EXPECT_EQ(chooser.requests[1].initialFolder, last);
    EXPECT_EQ(view->CurrentFolder(), other);
    EXPECT_EQ(Child<CStaticGradientHeader>(*view, "1088")->Text(), other);
    EXPECT_EQ(ListTexts(*view), QStringList({"X", "Y"}));
    // Choosing a folder also makes it the store's backup folder.
    EXPECT_EQ(store->GetBackupFolder(), other);
}

TEST_F(RestorePage, DeleteAsksFirstAndOnlyYesWithASelectionDeletes)
{
    MakeFolder(backups + "/A/deep/deeper");
    MakeFile(backups + "/A/deep/deeper/file.sys");
    MakeFile(backups + "/A/index.dat");
    MakeFolder(backups + "/B");
    auto view = MakeView();

    // The question is shown even with no selection, and answering Ja then deletes nothing.
    messages.answers = {6}; // "Ja" with nothing selected
    view->OnDeleteBackup();
    EXPECT_EQ(messages.Texts(), QStringList({S(604)}));
    // The question's style is compared as the exact value the view passes.
    EXPECT_EQ(messages.shown[0].style, 0x24);
    EXPECT_EQ(ListTexts(*view), QStringList({"A", "B"}));

    ClickRow(*view, 0);
    // With a row selected, Nein keeps the whole tree.
    messages.answers = {7}; // "Nein"
    view->OnDeleteBackup();
    EXPECT_TRUE(QFileInfo::exists(backups + "/A/deep/deeper/file.sys"));

    messages.answers = {6};
    view->OnDeleteBackup();
    // Ja removes the backup with everything below it; the list is then read again and has no
    // selection.
    EXPECT_FALSE(QFileInfo::exists(backups + "/A"));
    EXPECT_EQ(ListTexts(*view), QStringList({"B"}));
    EXPECT_TRUE(view->List()->selectedItems().isEmpty());
    // the buttons keep their state; restoring with nothing selected does nothing
    EXPECT_TRUE(Child<CTransparentButton>(*view, "1090")->isEnabled());
    EXPECT_TRUE(Child<CTransparentButton>(*view, "1096")->isEnabled());
    messages.shown.clear();
    view->OnRestore();
    EXPECT_TRUE(messages.shown.empty());
    // No override cursor is left behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RestorePage, DeletingNeverReachesThroughALinkOutOfTheBackupFolder)
{
    const QString outside = files.temp.FilePath("outside");
    MakeFile(outside + "/precious.txt", "keep me");
    MakeFolder(outside + "/sub");
    MakeFile(outside + "/sub/also.txt");
    // a backup holding links to the folder outside, to a file outside and to itself
    MakeFolder(backups + "/A/inner");
    MakeFile(backups + "/A/inner/driver.sys");
    // Links to the outside folder at two depths, a link to a file outside and a link back to A;
    // deleting A must remove each as a link without following it.
    MakeLink(outside, backups + "/A/to outside");
    MakeLink(outside, backups + "/A/inner/to outside too");
    MakeLink(outside + "/precious.txt", backups + "/A/to a file");
    MakeLink(backups + "/A", backups + "/A/inner/to itself");
    // and a backup entry that is itself a link to the folder outside
    MakeLink(outside, backups + "/B link");
    auto view = MakeView();
    ASSERT_EQ(ListTexts(*view), QStringList({"A", "B link"}));

    // Each pass deletes row 0; after the first deletion the other entry moves up to row 0. The
    // entry that is itself a link is removed as a link.
    for (int i = 0; i < 2; ++i)
    {
        ClickRow(*view, 0);
        messages.answers = {6};
        view->OnDeleteBackup();
    }
    EXPECT_EQ(view->List()->count(), 0);
    // System is added to the filter so special entries are counted as well; the backup folder must
    // end up empty.
    EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    // The files behind the links keep their content.
    EXPECT_EQ(files.temp.Read("outside/precious.txt"), "keep me");
    EXPECT_TRUE(QFileInfo::exists(outside + "/sub/also.txt"));
}

TEST_F(RestorePage, DeletesBackupsWithOddNamesByTheirOwnBytes)
{
    MakeRawFolder(backups, QByteArray("latin\xe9"));
    MakeFile(QFile::decodeName(Native(backups) + "/latin\xe9") + "/index.dat");
    // a folder whose name is what the odd name would turn into as text
    MakeFolder(backups + "/latin" + QChar(0xfffd));
    MakeRawFolder(backups, QByteArray("new\nline"));
    auto view = MakeView();
    ASSERT_EQ(view->List()->count(), 3);
    // the list is sorted by text; find the odd one by its bytes
    int odd = -1;
    for (int i = 0; i < 3; ++i)
        if (view->BackupNames()[size_t(i)].name == "latin\xe9")
            odd = i;
    ASSERT_GE(odd, 0);
    ClickRow(*view, odd);
    messages.answers = {6};
    view->OnDeleteBackup();
    // Only the odd folder is gone; its twin and the newline folder stay.
    EXPECT_FALSE(RawExists(backups, "latin\xe9"));
    EXPECT_TRUE(QFileInfo::exists(backups + "/latin" + QChar(0xfffd)));
    EXPECT_TRUE(RawExists(backups, "new\nline"));
}

TEST(RestoreDeleteTree, RemovesLinksAsLinksAndRefusesALinkAsTheTree)
{
    TempFolder temp;
    const QString outside = temp.FilePath("outside");
    MakeFile(outside + "/keep.txt");
    MakeFolder(temp.FilePath("tree/a/b/c"));
    MakeFile(temp.FilePath("tree/a/b/c/f"));
    MakeLink(outside, temp.FilePath("tree/a/link"));
    MakeLink(outside, temp.FilePath("link as tree"));

    // A path that is itself a link is refused and left in place; a missing path also gives false.
    EXPECT_FALSE(CRestoreDriverView::DeleteDirectoryTree(temp.FilePath("link as tree")));
    EXPECT_TRUE(QFileInfo(temp.FilePath("link as tree")).isSymLink());
    EXPECT_FALSE(CRestoreDriverView::DeleteDirectoryTree(temp.FilePath("missing")));
    // A real tree is removed whole, its inner link as a link, and the file that link pointed to
    // stays.
    EXPECT_TRUE(CRestoreDriverView::DeleteDirectoryTree(temp.FilePath("tree")));
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath("tree")));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST(RestoreDeleteTree, StopsAtAnEntryThatCannotBeRemoved)
{
    TempFolder temp;
    MakeFile(temp.FilePath("tree/locked/f"));
    {
        // The folder stays protected only while locked lives; made tells whether the protection
        // took effect.
        const WriteProtectedFolder locked(temp.FilePath("tree/locked"));
        ASSERT_TRUE(locked.made) << "the file system keeps no folder from being written";
        EXPECT_FALSE(CRestoreDriverView::DeleteDirectoryTree(temp.FilePath("tree")));
        EXPECT_TRUE(QFileInfo::exists(temp.FilePath("tree/locked/f")));
    }
    // Once the protection has ended, the same call removes what is left and returns true.
    EXPECT_TRUE(CRestoreDriverView::DeleteDirectoryTree(temp.FilePath("tree")));
}

// A backup that cannot be deleted wholly (a folder in it, or the restore folder itself, cannot be written) is
// told with its path and the reason, after the list was read again: it shows what remains. Standard error
// says the system's words.
TEST_F(RestorePage, ADeletionThatStopsIsToldAndTheListShowsWhatRemains)
{
    const struct
    {
        const char* what;
        const char* readOnly; // below the backup folder
        const char* remains;  // below the backup folder
    } cases[] = {
        {"a folder in the backup is read-only", "A/sub", "A/sub/driver.sys"},
        {"the backup folder is read-only", "", "A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The tree is built again in each case because the previous case's cleanup removed it.
        MakeFile(backups + "/A/index.dat");
        MakeFile(backups + "/A/sub/driver.sys");
        MakeFolder(backups + "/B");
        auto view = MakeView();
        ASSERT_EQ(ListTexts(*view), QStringList({"A", "B"}));
        ClickRow(*view, 0);
        // Earlier messages are cleared so index 0 is this deletion's question and index 1 its
        // failure report.
        messages.shown.clear();
        messages.answers = {6};
        QString errors;
        {
            // With an empty readOnly the path is the backup folder followed by a slash, the backup
            // folder itself.
            const WriteProtectedFolder readOnly(backups + "/" + c.readOnly);
            ASSERT_TRUE(readOnly.made) << "the file system keeps no folder from being written";
            testing::internal::CaptureStderr();
            view->OnDeleteBackup();
            errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        }
        EXPECT_TRUE(QFileInfo::exists(backups + "/" + c.remains));
        // The list was read again after the failed deletion, and A is still there because parts of
        // it remain.
        EXPECT_EQ(ListTexts(*view), QStringList({"A", "B"}));
        // Two messages: the question and the failure report.
        ASSERT_EQ(messages.Texts().size(), 2);
        EXPECT_EQ(messages.Texts()[1], "Die Sicherung konnte nicht vollständig gelöscht werden:\n" + backups +
                                           "/A\nZugriff verweigert.");
        // The failure report's style is compared as the exact value passed.
        EXPECT_EQ(messages.shown[1].style, 0);
        EXPECT_TRUE(
            errors.startsWith("Brenvik Drivers: the backup " + backups + "/A could not be deleted wholly: "))
            << errors.toStdString();
        // The protection ended with the scope, so the whole backup folder can be removed and made
        // again, empty, for the next case.
        QDir(backups).removeRecursively();
        MakeFolder(backups);
    }
}

// ---- restoring --------------------------------------------------------------------------------------------

struct RecordingInstaller : platform::IDriverInstaller
{
    // Always available. It records each call's hardware id and INF path, sets *restart only when
    // needsRestart is true (otherwise it leaves it as the caller set it) and always reports
    // success.
    bool Available() const override { return true; }
    bool UpdateDriverForPlugAndPlayDevices(const QString& hardwareId, const QString& infPath, quint32,
                                           bool* restart, QString* = nullptr) override
    {
        calls.push_back({hardwareId, infPath});
        if (needsRestart)
            *restart = true;
        return true;
    }
    bool needsRestart = false;
    std::vector<std::pair<QString, QString>> calls;
};

// Little-endian UTF-16 bytes without byte order mark or terminator: "A" becomes 0x41 0x00, and a
// character outside the BMP comes out as its two surrogate units.
QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return bytes;
}

// A minimal backup: one INF file and an index.dat in UTF-16 naming that INF with a hardware id
// after the colon; the restore tests expect the installer to get that id and the INF's full path
// in this folder.
void MakeBackup(const QString& folder)
{
    MakeFile(folder + "/oem1.inf", "[Version]\r\n");
    MakeFile(folder + "/index.dat", Utf16("\\oem1.inf:PCI\\VEN_1234"));
}

struct RestartCase
{
    const char* what;
    bool needsRestart;
    // 0 clicks 1094, 1 clicks 1095.
    int choice;              // radio: 0 ask, 1 automatic
    std::deque<int> answers; // to the questions, in order
    bool restartWorks;
    std::vector<QString> expected; // the journal after the restore's own message
};

// Reuses RestorePage's setup, with one RestartCase per instantiation.
class RestoreRestart : public RestorePage, public ::testing::WithParamInterface<RestartCase>
{
};

TEST_P(RestoreRestart, AsksSchedulesAndRestartsInOrder)
{
    const RestartCase& c = GetParam();
    MakeBackup(backups + "/Device - 1.0");
    auto installer = std::make_shared<RecordingInstaller>();
    installer->needsRestart = c.needsRestart;
    // The engine gets the default sample devices and the recording installer.
    CDataManager engine(*store, platform::MachineImage::Defaults()->Devices(), installer);
    // Records its steps into the same journal as the messages; answer decides whether the restart
    // attempt reports success.
    RecordingRestart restart(files.journal);
    restart.answer = c.restartWorks;
    auto view = MakeView(&engine);
    (c.choice == 1 ? Child<QRadioButton>(*view, "1095") : Child<QRadioButton>(*view, "1094"))->click();
    ClickRow(*view, 0);
    messages.answers = c.answers;
    // The first message during a restore is the engine's own, answered 1.
    messages.answers.push_front(1); // the engine's own message
    // Events from setup are dropped, so only the restore's own are compared.
    files.journal.events.clear();
    view->OnRestore();
    EXPECT_EQ(view->RebootChoice(), c.choice);
    ASSERT_EQ(installer->calls.size(), 1u);
    EXPECT_EQ(installer->calls[0].first, "PCI\\VEN_1234");
    // The INF path is the one named in index.dat, joined to the backup's folder.
    EXPECT_EQ(installer->calls[0].second, backups + "/Device - 1.0/oem1.inf");
    std::vector<QString> expected{QStringLiteral("message:") + S(651)};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(files.journal.events, expected);
    // Restore stays enabled afterwards.
    EXPECT_TRUE(Child<CTransparentButton>(*view, "1096")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Messages appear in the journal as "message:" followed by their text.
const QString kAsk = QStringLiteral("message:Möchten Sie das System neu starten?");
const QString kFailed = QStringLiteral("message:Reboot attempt failed. Please reboot manually.");

// With no restart needed, nothing follows the engine's message whichever button is chosen. Asking
// adds the question first, "schedule" comes before "restart" whenever a restart happens, and a
// failed restart adds the manual-restart message last. TestNameOf turns each description into the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRestart,
    ::testing::Values(RestartCase{"no restart needed, ask", false, 0, {}, true, {}},
                      RestartCase{"no restart needed, automatic", false, 1, {}, true, {}},
                      RestartCase{"asked, yes", true, 0, {6}, true, {kAsk, "schedule", "restart"}},
                      RestartCase{"asked, no", true, 0, {7}, true, {kAsk}},
                      RestartCase{"automatic", true, 1, {}, true, {"schedule", "restart"}},
                      RestartCase{"restart fails", true, 1, {}, false, {"schedule", "restart", kFailed}}),
    [](const auto& info) { return TestNameOf(info.param.what); });

// A runner whose commands take a while; it records each one when it has ended.
struct SlowRunner : platform::IProcessRunner
{
    // RunProcess records at once; only RunProcessAndWait is slow.
    platform::ResultCode RunProcess(const QString&, const QString& commandLine, bool) override
    {
        return Finish(commandLine);
    }
    platform::CommandOutcome RunProcessAndWait(const QString&, const QString& commandLine, bool,
                                               std::chrono::milliseconds) override
    {
        // The 200 ms pause before recording means a command that was not waited for cannot yet be
        // in finished when Restart looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return {Finish(commandLine), 0, platform::ChildExit{}};
    }
    platform::ResultCode Finish(const QString& commandLine)
    {
        // The mutex guards finished, since Finished may read it while a command on another thread
        // is still recording.
        std::lock_guard lock(mutex);
        finished.push_back(commandLine);
        return platform::kResultOk;
    }
    std::vector<QString> Finished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    std::mutex mutex;
    std::vector<QString> finished;
};

TEST(RestoreWithLogonTask, TheOneTimeLogonTaskIsRegisteredBeforeTheMachineRestarts)
{
    TempFolder temp;
    auto runner = std::make_shared<SlowRunner>();
    // The program path handed to the launcher, so the expected command can be built from it below.
    const QString program = QStringLiteral("/opt/brenvik/brenvik-drivers");
    StoreEnvironment env;
    env.appDataFolder = temp.FilePath("appdata");
    env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
    // The startup launcher runs its commands through the slow runner.
    env.startup = std::make_shared<StartupLauncher>(runner, [program] { return program; });
    CDataStore store(std::move(env));
    // The store's own backup folder, since this test has no fixture.
    MakeBackup(store.GetBackupFolder() + "/Device - 1.0");
    auto installer = std::make_shared<RecordingInstaller>();
    installer->needsRestart = true;
    CDataManager engine(store, platform::MachineImage::Defaults()->Devices(), installer);

    // Restart copies what the runner had finished at the moment of restarting, so the check below
    // sees the order of events rather than the end state.
    struct : IRestart
    {
        bool Restart() override
        {
            finishedAtRestart = runner->Finished();
            return true;
        }
        std::shared_ptr<SlowRunner> runner;
        std::vector<QString> finishedAtRestart;
    } restart;
    restart.runner = runner;
    // SetRestart installs this object and returns the one before, which is put back right after
    // the restore so nothing later uses this local object.
    IRestart* previous = SetRestart(&restart);
    ScriptedMessages messages;
    ScriptedChooser chooser;
    CRestoreDriverView view(store, &engine);
    view.OnInitialUpdate();
    view.show();
    // Automatic restart, so no question is asked before restarting.
    view.findChild<QRadioButton*>("1095")->click();
    ClickRow(view, 0);
    view.OnRestore();
    SetRestart(previous);
    // Built the same way the launcher builds it; it must be among the commands that had finished
    // when Restart ran.
    const QString once = StartupLauncher::CreateOnceCommand("driversOnce", program);
    EXPECT_NE(std::find(restart.finishedAtRestart.begin(), restart.finishedAtRestart.end(), once),
              restart.finishedAtRestart.end());
}

TEST_F(RestorePage, ABackupWhoseNameIsNoTextIsNotHandedToTheEngine)
{
    MakeRawFolder(backups, QByteArray("odd\xff"));
    // The backup is made under the raw-named folder, reached through its decoded path.
    MakeBackup(QFile::decodeName(Native(backups) + "/odd\xff"));
    // the folder that the odd name would turn into as text holds a backup too
    MakeBackup(backups + "/odd" + QChar(0xfffd));
    auto installer = std::make_shared<RecordingInstaller>();
    CDataManager engine(*store, platform::MachineImage::Defaults()->Devices(), installer);
    auto view = MakeView(&engine);
    int odd = -1;
    // Rows and BackupNames share indices, so the odd entry is found by its bytes.
    for (int i = 0; i < view->List()->count(); ++i)
        if (view->BackupNames()[size_t(i)].name == "odd\xff")
            odd = i;
    ASSERT_GE(odd, 0);
    ClickRow(*view, odd);
    testing::internal::CaptureStderr();
    view->OnRestore();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The installer is never called and the only message is S(652).
    EXPECT_TRUE(installer->calls.empty());
    EXPECT_EQ(messages.Texts(), QStringList({S(652)}));
    // standard error says why, naming the folder as its bytes are
    EXPECT_EQ(errors,
              "Brenvik Drivers: the driver in " + Native(backups).toStdString() +
                  "/odd\xff was not restored: the folder's name is no text in this system's encoding, so no "
                  "path can name it\n");
}

// The sample machine with its graphics card needing a restart after a driver installation.
QString CopySampleMachine(const TempFolder& temp)
{
    // Copied so the edits below never touch the shared sample folder.
    const QString from = platform::MachineImage::SampleMachineFolder();
    const QString to = temp.FilePath("machine");
    // EXPECT instead of ASSERT, since a fatal assertion needs a void function and this one returns
    // the folder.
    EXPECT_TRUE(CopyFolder(from, to));
    QFile json(to + "/machine.json");
    EXPECT_TRUE(json.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
    json.close();
    QJsonArray devices = root.value("devices").toArray();
    for (qsizetype i = 0; i < devices.size(); ++i)
    {
        QJsonObject device = devices[i].toObject();
        // Only devices whose instance id starts with this prefix get installNeedsRestart; the
        // array holds copies, so each changed object is put back at its index and the array back
        // into root.
        if (device.value("instanceId").toString().startsWith("PCI\\VEN_8086&DEV_4680"))
        {
            device.insert("installNeedsRestart", true);
            devices[i] = device;
        }
    }
    root.insert("devices", devices);
    // Truncate so the rewritten JSON fully replaces the old file whatever its length.
    EXPECT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
    json.write(QJsonDocument(root).toJson());
    return to;
}

TEST_F(RestorePage, RestoresABackupOfTheSampleMachineIntoItsStateAndRecordsTheRestart)
{
    const auto image = platform::MachineImage::Load(CopySampleMachine(files.temp));
    // An empty result means the state was attached without error.
    ASSERT_TRUE(image->AttachState(store->GetDataFolder()).isEmpty());
    CDataManager engine(*store, image->Devices(), image->Installer());
    // A handler with no overrides, so the scan and the backup have one to call.
    struct : ICallbackHandler
    {
    } quiet;
    engine.ScanDevices(&quiet);
    // back up two drivers, as the backup page does
    DeviceMap two;
    {
        // The device map is read under the store's lock.
        auto lock = store->LockDevices();
        for (const auto& [id, device] : store->m_devices)
            if (id.startsWith("PCI\\VEN_8086&DEV_4680") || (two.size() == 1 && !device->m_version.isEmpty()))
                two.emplace(id, device);
    }
    ASSERT_EQ(two.size(), 2u);
    ASSERT_TRUE(engine.BackupDrivers(two, &quiet));
    const QString graphics = "Intel(R) UHD Graphics 770 - 31.0.101.4502";
    // The graphics backup folder, named by device text and version, must hold its index.dat before
    // restoring.
    ASSERT_TRUE(QFileInfo::exists(store->GetLastBackupFolder() + "/" + graphics + "/index.dat"));
    // Messages from the scan and the backup are cleared.
    messages.shown.clear();

    RecordingRestart restart(files.journal);
    auto view = MakeView(&engine);
    // The page opens in the folder the backup just wrote.
    EXPECT_EQ(view->CurrentFolder(), store->GetLastBackupFolder());
    ASSERT_EQ(view->List()->count(), 2);
    const int row = ListTexts(*view).indexOf(graphics);
    ASSERT_GE(row, 0);
    ClickRow(*view, row);
    messages.answers = {1, 6}; // the engine's message, then "Ja" to the restart question
    files.journal.events.clear();
    view->OnRestore();
    // The graphics card needs a restart because of the edit in CopySampleMachine, so the question,
    // the schedule and the restart follow the engine's message.
    EXPECT_EQ(files.journal.events, (std::vector<QString>{"message:" + S(651), kAsk, "schedule", "restart"}));
    // the driver is in the machine's state in the data folder: a new engine over the image sees it
    EXPECT_TRUE(QFileInfo::exists(store->GetDataFolder() + "/machine-state.json"));
    // A fresh load of the same image with the state attached again: only what the restore wrote
    // into the data folder can carry the driver over.
    const auto again = platform::MachineImage::Load(files.temp.FilePath("machine"));
    ASSERT_TRUE(again->AttachState(store->GetDataFolder()).isEmpty());
    CDataManager next(*store, again->Devices(), again->Installer());
    next.ScanDevices(&quiet);
    const CDeviceInfo* card = store->FindDevice("PCI\\VEN_8086&DEV_4680&SUBSYS_7D251462&REV_0C");
    ASSERT_NE(card, nullptr);
    // The card now reports the backed-up driver's version and INF file.
    EXPECT_EQ(card->m_version, "31.0.101.4502");
    EXPECT_EQ(card->m_infFile, "C:\\Windows\\INF\\oem12.inf");
}

TEST(MachineImageRestartRecord, AppendsEachRestart)
{
    TempFolder temp;
    const QString data = temp.FilePath("data");
    // Each Restart adds one entry to the record under data, whose format is 1.
    MachineImageRestart restart(data, false);
    ASSERT_TRUE(restart.Restart());
    ASSERT_TRUE(restart.Restart());
    QFile file(MachineImageRestart::RecordPath(data));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value("format").toInt(), 1);
    EXPECT_EQ(root.value("restarts").toArray().size(), 2);
    file.close();

    // what else a record holds is written back with it, never left out
    TempFolder other;
    const QString otherData = other.FilePath("data");
    // A record written by hand, holding one restart and an extra key.
    other.Write("data/machine-restarts.json",
                R"({"format": 1, "restarts": ["2026-01-10T10:00:00Z"], "note": {"by": "hand"}})");
    // A new object over that folder appends to the existing record instead of starting a new one.
    ASSERT_TRUE(MachineImageRestart(otherData, false).Restart());
    const QJsonObject kept = QJsonDocument::fromJson(other.Read("data/machine-restarts.json")).object();
    EXPECT_EQ(kept.value("note").toObject().value("by").toString(), "hand");
    EXPECT_EQ(kept.value("restarts").toArray().size(), 2);
    // The old entry stays first and the new one follows it.
    EXPECT_EQ(kept.value("restarts").toArray().at(0).toString(), "2026-01-10T10:00:00Z");
}

// A restart that cannot be recorded (a record it cannot read, a data folder that cannot be made or written, a
// full disk) fails, leaves the record as it was, and says why on standard error; the restore page then shows
// that the restart failed.
TEST(MachineImageRestartRecord, ARestartThatCannotBeRecordedFailsAndSaysWhy)
{
    enum class Spoil
    {
        NotJson,
        Unreadable,
        FolderIsAFile,
        ReadOnlyFolder,
        FullDisk,
        Pipe,
    };
    const struct
    {
        const char* what;
        Spoil spoil;
        const char* said; // after "the restart cannot be recorded: <data folder>"
    } cases[] = {
        {"a record that is no JSON", Spoil::NotJson, "/machine-restarts.json is no record of restarts"},
        {"a record nobody may read", Spoil::Unreadable, "/machine-restarts.json cannot be read: "},
        {"the data folder is a file", Spoil::FolderIsAFile, " cannot be made: "},
        {"the data folder is read-only", Spoil::ReadOnlyFolder, "/machine-restarts.json cannot be written: "},
        {"the disk is full", Spoil::FullDisk, "/machine-restarts.json cannot be written: File too large"},
        {"a pipe in place of the record", Spoil::Pipe, "/machine-restarts.json is no regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const QString data = temp.FilePath("data");
        MachineImageRestart restart(data, false);
        // ten earlier restarts: a record larger than the line standard error gets
        QJsonArray earlier;
        for (int i = 0; i < 10; ++i)
            earlier.append(QStringLiteral("2026-01-%1T10:00:00Z").arg(i + 10));
        // Compact JSON, so its byte size is the limit used in the full-disk case below.
        const QByteArray record =
            QJsonDocument(QJsonObject{{"format", 1}, {"restarts", earlier}}).toJson(QJsonDocument::Compact);
        const QString recordPath = MachineImageRestart::RecordPath(data);
        // Per case: a plain file where the data folder should be, a FIFO where the record should
        // be, or a record that is or is not JSON.
        if (c.spoil == Spoil::FolderIsAFile)
            temp.Write("data", "x");
        else if (c.spoil == Spoil::Pipe)
            ASSERT_TRUE(QDir().mkpath(data) &&
                        ::mkfifo(QFile::encodeName(recordPath).constData(), 0600) == 0);
        else
            temp.Write("data/machine-restarts.json",
                       c.spoil == Spoil::NotJson ? QByteArray("not json") : record);
        if (c.spoil == Spoil::Unreadable)
        {
            // No permissions at all, so the record cannot be opened for reading.
            ASSERT_TRUE(QFile::setPermissions(recordPath, QFileDevice::Permissions()));
        }
        // A snapshot to show the record is unchanged; a FIFO is not read, since reading would wait
        // for a writer.
        const QByteArray before =
            c.spoil == Spoil::Pipe
                ? QByteArray()
                : temp.Read(c.spoil == Spoil::FolderIsAFile ? "data" : "data/machine-restarts.json");
        bool restarted = true;
        QString errors;
        {
            // The faults hold only in this scope: readOnly keeps data from being written, and full
            // caps writes at the existing record's size, so a record with one more restart cannot
            // be written.
            FileFaults faults;
            if (c.spoil == Spoil::ReadOnlyFolder)
                faults.readOnly.emplace(data);
            if (c.spoil == Spoil::FullDisk)
                faults.full.emplace(record.size());
            if (c.spoil == Spoil::Unreadable)
                faults.permissions.emplace();
            // ASSERT that the faults took effect, or the case would test nothing.
            ASSERT_TRUE(faults.Holds());
            testing::internal::CaptureStderr();
            // a restart that waits for a writer of the pipe is let go by one that writes nothing, and fails
            std::future<bool> done = std::async(std::launch::async, [&] { return restart.Restart(); });
            if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            {
                ADD_FAILURE() << "the restart waited for a writer of its record";
                // A non-blocking writer lets a reader blocked in open go on; closing it at once
                // leaves that reader an empty read.
                const int writer = ::open(QFile::encodeName(recordPath).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            // get waits for the restart in either path.
            restarted = done.get();
            errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        }
        EXPECT_FALSE(restarted);
        // Gives the owner read and write back, which the unreadable record needs before it is read
        // below and cleaned up.
        QFile::setPermissions(recordPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (c.spoil == Spoil::Pipe)
            EXPECT_FALSE(QFileInfo(recordPath).isFile()); // the pipe stays
        else
            EXPECT_EQ(temp.Read(c.spoil == Spoil::FolderIsAFile ? "data" : "data/machine-restarts.json"),
                      before);
        // For most cases only the words up to the system's reason are fixed, so the check is on
        // the start and on the path with its case's suffix.
        EXPECT_TRUE(errors.startsWith("Brenvik Drivers: the restart cannot be recorded: "))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(data + QString::fromUtf8(c.said))) << errors.toStdString();
    }
}
} // namespace

namespace
{
TEST_F(RestorePage, DrawsTheListFrameTheFolderPictureAndAWhitePage)
{
    MakeFolder(backups + "/A");
    auto view = MakeView();
    // grab renders the view into an image whose coordinates match the view's own.
    const QImage image = view->grab().toImage();
    const QRect list = view->List()->geometry();
    // a one-pixel frame in the bar face colour around the white list
    EXPECT_EQ(Pixel(image, QPoint(list.left(), list.center().y())), QColor(225, 225, 225));
    EXPECT_EQ(Pixel(image, QPoint(list.right(), list.center().y())), QColor(225, 225, 225));
    EXPECT_EQ(Pixel(image, QPoint(list.center().x(), list.bottom())), QColor(225, 225, 225));
    // Two pixels in from the bottom edge the list is white.
    EXPECT_EQ(Pixel(image, QPoint(list.center().x(), list.bottom() - 2)), QColor(255, 255, 255));
    // One pixel outside the left edge the page is white.
    EXPECT_EQ(Pixel(image, QPoint(list.left() - 1, list.center().y())), QColor(255, 255, 255));
    // the folder picture (19 x 20) with ink in it
    auto* icon = view->findChild<QLabel*>("1098");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(19, 20));
    // CountDiffering against white with a tolerance of 30 must count more than 20 pixels in the
    // icon's area, so the picture is not blank.
    EXPECT_GT(CountDiffering(image, icon->geometry(), Qt::white, 30), 20);
}
} // namespace
