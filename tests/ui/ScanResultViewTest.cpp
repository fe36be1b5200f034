// The scan results page on fixture F: its tabs (captions, columns, filters, colours, notices), the tab it
// opens on, the ignore toggle through the row menu and what it saves, the download of every outdated driver,
// the layout at chosen pixels, rebuilding while a download reports, and the restart of the machine image.
#include "ui/views/ScanResultView.h"
#include "FrameTestSupport.h"
#include "PixelCheck.h"
#include "ResultsFixture.h"
#include "UiTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFlag.h"
#include "tools/ui-gallery/ResultsGallery.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/Restart.h"
#include "ui/panels/DownloadAll.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

using namespace results_test;

namespace
{
struct StatusRecorder : ICallbackHandler
{
    int statusChanged = 0;
    bool onGui = true;
    void OnStatusChanged() override
    {
        ++statusChanged;
        onGui = onGui && QThread::currentThread() == qApp->thread();
    }
};

class ScanResultViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DpiScaler::SetForTesting(96, 96);
        fixture.Fill(FixtureF());
    }
    void TearDown() override { DpiScaler::ResetForTesting(); }

    std::unique_ptr<CScanResultView> MakeView(int initialTab = 0)
    {
        fixture.frame.initialTab = initialTab;
        auto view = std::make_unique<CScanResultView>();
        view->OnInitialUpdate();
        view->show();
        return view;
    }

    // Right-clicks the device row of the grid and picks the menu's item; returns the item's text, or empty
    // when no menu came.
    QString IgnoreThroughMenu(CScanResultGridControl* grid, const QString& name, bool pick = true)
    {
        int row = -1;
        for (int i = 0; i < grid->RowCount(); ++i)
            if (grid->RowAt(i).title == name)
                row = i;
        EXPECT_GE(row, 0) << name.toStdString();
        QString text;
        grid->SetMenuPicker(
            [&](QMenu& menu, const QPoint&) -> QAction*
            {
                EXPECT_EQ(menu.actions().size(), 1);
                text = menu.actions().value(0)->text();
                return pick ? menu.actions().value(0) : nullptr;
            });
        MouseClick(grid->viewport(), grid->CellRect(row, 0).center(), Qt::RightButton);
        return text;
    }

    ResultsFixture fixture;
};
} // namespace

TEST_F(ScanResultViewTest, ThreeTabsWithTheirCaptionsColumnsAndRows)
{
    auto view = MakeView();
    CScanResultHeaderBar* bar = view->TabBar();
    ASSERT_EQ(bar->TabCount(), 3);
    EXPECT_EQ(bar->objectName(), QStringLiteral("59392"));
    EXPECT_EQ(bar->Caption(0), QStringLiteral("    Veraltete Treiber"));
    EXPECT_EQ(bar->Caption(1), QStringLiteral("    Ignorierte Treiber"));
    EXPECT_EQ(bar->Caption(2), QStringLiteral("    Aktuelle Treiber"));

    struct Expect
    {
        std::vector<std::pair<QString, int>> columns;
        QColor colour;
        QStringList rows;
    };
    const Expect expect[3] = {
        {{{QStringLiteral("ResultHeader"), 448}, {QStringLiteral("Button"), 112}},
         QColor(192, 0, 2),
         {QStringLiteral("# Netzwerkadapter"),
          QStringLiteral("Ethernet | M1 - Aktuelles: 2020-01-01 -> Neues: 2023-05-05 | Herunterladen"),
          QStringLiteral("# Other Devices"),
          QStringLiteral("Chipset | 2024-06-06 – Nicht installiert -> Neue Version: 9.9 | Herunterladen")}},
        {{{QStringLiteral("ResultHeader"), 560}},
         QColor(255, 128, 0),
         {QStringLiteral("# Grafikkarten"),
          QStringLiteral("GPU | M2 - Aktuelles: 2021-02-02 -> Neues: 2024-01-01")}},
        {{{QStringLiteral("ResultHeader"), 560}},
         QColor(0, 102, 2),
         {QStringLiteral("# Netzwerkadapter"), QStringLiteral("WLAN | M1 – Aktuelles: 2022-03-03"),
          QStringLiteral("# Unplugged Devices"), QStringLiteral("Stick | M3 – Aktuelles: 2019-09-09")}},
    };
    for (int tab = 0; tab < 3; ++tab)
    {
        SCOPED_TRACE(tab);
        CScanResultGridControl* grid = view->Grid(tab);
        EXPECT_EQ(bar->Page(tab), grid);
        EXPECT_EQ(grid->objectName(), QStringLiteral("1085"));
        EXPECT_EQ(grid->Model().Columns(), expect[tab].columns);
        EXPECT_EQ(RowTexts(*grid), expect[tab].rows);
        EXPECT_TRUE(grid->ShowsNewVersion());
        for (int r = 0; r < grid->RowCount(); ++r)
        {
            if (grid->RowAt(r).type == ResultGridRow::Type::Device)
            {
                EXPECT_EQ(grid->RowAt(r).nameColour, expect[tab].colour);
            }
        }
    }
}

TEST_F(ScanResultViewTest, AnEmptyStoreShowsTheThreeNotices)
{
    ResultsFixture empty;
    empty.frame.initialTab = 2;
    CScanResultView view;
    view.OnInitialUpdate();
    EXPECT_EQ(RowTexts(*view.Grid(0)), QStringList{QStringLiteral("# Keine veralteten Treiber")});
    EXPECT_EQ(RowTexts(*view.Grid(1)), QStringList{QStringLiteral("# Keine ignorierten Treiber")});
    EXPECT_EQ(RowTexts(*view.Grid(2)), QStringList{QStringLiteral("# Keine aktuellen Treiber")});
}

// Devices nobody checked (the scan could not ask the driver database and had no earlier scan) are listed on
// the tab of current drivers, then called "Nicht geprüfte Treiber", under a note that says so, in grey, never
// in the green of current drivers; the outdated tab says "nicht geprüft" rather than that there are none.
// Ignoring one moves it as usual, but saves no scan: unchecked devices saved as one would read as current at
// the next start.
TEST_F(ScanResultViewTest, DevicesNobodyCheckedAreListedUnderANoteNeverAsCurrent)
{
    {
        auto lock = fixture.store->LockDevices();
        for (auto& [key, device] : fixture.store->m_devices)
        {
            device->m_newVersion.clear(); // a fresh scan's records carry no offer
            device->m_newDate.clear();
        }
    }
    fixture.store->SetDriversChecked(CDataStore::DriverCheck::ServiceUnreached);
    QFile::remove(fixture.DataFile(QStringLiteral("config.bin")));
    auto view = MakeView(2);
    const QString note = QString::fromUtf8("Nicht geprüft: Ob es neuere Treiber gibt, ist nicht bekannt.");
    EXPECT_EQ(RowTexts(*view->Grid(0)), QStringList{QStringLiteral("# ") + note});
    EXPECT_EQ(view->TabBar()->Caption(0), QStringLiteral("    Veraltete Treiber"));
    EXPECT_EQ(view->TabBar()->Caption(2), QString::fromUtf8("    Nicht geprüfte Treiber"));
    CScanResultGridControl* current = view->Grid(2);
    const QStringList rows = RowTexts(*current);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front(), QStringLiteral("# ") + note);
    QStringList names;
    for (int r = 0; r < current->RowCount(); ++r)
    {
        if (current->RowAt(r).type != ResultGridRow::Type::Device)
            continue;
        names << current->RowAt(r).title;
        EXPECT_EQ(current->RowAt(r).nameColour, CScanResultView::UncheckedNameColour());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ethernet"), QStringLiteral("WLAN"),
                                  QStringLiteral("Chipset"), QStringLiteral("Stick")}));
    // the note fits its line, and nothing on the tab is drawn in the green of current drivers
    EXPECT_LE(QFontMetrics(current->font()).horizontalAdvance(note) + 10, current->columnWidth(0));
    const QImage image = current->grab().toImage();
    EXPECT_FALSE(HasColour(image, image.rect(), QColor(0, 102, 2)));
    EXPECT_EQ(view->DownloadPanel()->Headline()->Text(),
              QStringLiteral("TREIBER-DATENBANK NICHT ERREICHBAR!"));

    EXPECT_EQ(IgnoreThroughMenu(current, QStringLiteral("Ethernet")), QStringLiteral("Treiber &ignorieren"));
    EXPECT_TRUE(RowTexts(*view->Grid(1)).contains(QStringLiteral("Ethernet | M1 – Aktuelles: 2020-01-01")))
        << RowTexts(*view->Grid(1)).join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(RowTexts(*view->Grid(2)).join(QLatin1Char('|')).contains(QStringLiteral("Ethernet")));
    EXPECT_EQ(RowTexts(*view->Grid(2)).front(), QStringLiteral("# ") + note);
    EXPECT_FALSE(QFile::exists(fixture.DataFile(QStringLiteral("config.bin"))));

    // once the service answered, the same devices are current again, in green and without the note
    fixture.store->SetDriversChecked(CDataStore::DriverCheck::Checked);
    auto checked = MakeView(2);
    EXPECT_EQ(checked->TabBar()->Caption(2), QStringLiteral("    Aktuelle Treiber"));
    EXPECT_EQ(RowTexts(*checked->Grid(0)), QStringList{QStringLiteral("# Keine veralteten Treiber")});
    EXPECT_NE(RowTexts(*checked->Grid(2)).front(), QStringLiteral("# ") + note);
    for (int r = 0; r < checked->Grid(2)->RowCount(); ++r)
    {
        if (checked->Grid(2)->RowAt(r).type == ResultGridRow::Type::Device)
        {
            EXPECT_EQ(checked->Grid(2)->RowAt(r).nameColour, QColor(0, 102, 2));
        }
    }
}

// A scan the driver database answered in part: the outdated drivers it named are listed as such; the devices
// it did not reach are on the tab "Nicht geprüfte Treiber" under the note, in grey, never current. A mark
// changed meanwhile saves the scan with them, still marked as not checked.
TEST_F(ScanResultViewTest, AnAnswerInPartListsItsOffersAndNoDriverAsCurrent)
{
    fixture.store->SetDriversChecked(CDataStore::DriverCheck::ReplyIncomplete);
    auto view = MakeView(2);
    EXPECT_EQ(RowTexts(*view->Grid(0)),
              (QStringList{QStringLiteral("# Netzwerkadapter"),
                           QStringLiteral("Ethernet | M1 - Aktuelles: 2020-01-01 -> Neues: 2023-05-05 | "
                                          "Herunterladen"),
                           QStringLiteral("# Other Devices"),
                           QStringLiteral("Chipset | 2024-06-06 – Nicht installiert -> Neue Version: 9.9 | "
                                          "Herunterladen")}));
    EXPECT_EQ(view->TabBar()->Caption(2), QString::fromUtf8("    Nicht geprüfte Treiber"));
    CScanResultGridControl* current = view->Grid(2);
    const QString note = QString::fromUtf8("Nicht geprüft: Ob es neuere Treiber gibt, ist nicht bekannt.");
    ASSERT_FALSE(RowTexts(*current).isEmpty());
    EXPECT_EQ(RowTexts(*current).front(), QStringLiteral("# ") + note);
    int devices = 0;
    for (int r = 0; r < current->RowCount(); ++r)
    {
        if (current->RowAt(r).type != ResultGridRow::Type::Device)
            continue;
        ++devices;
        EXPECT_EQ(current->RowAt(r).nameColour, CScanResultView::UncheckedNameColour());
    }
    EXPECT_EQ(devices, 2);
    const QImage image = current->grab().toImage();
    EXPECT_FALSE(HasColour(image, image.rect(), QColor(0, 102, 2)));
    // the download panel counts the offers read
    EXPECT_EQ(view->DownloadPanel()->Headline()->Text(), QStringLiteral("2 TREIBER SIND VERALTET!"));

    EXPECT_EQ(IgnoreThroughMenu(current, QStringLiteral("WLAN")), QStringLiteral("Treiber &ignorieren"));
    EXPECT_TRUE(QFile::exists(fixture.DataFile(QStringLiteral("config.bin"))));
    EXPECT_TRUE(QFileInfo(fixture.store->UncheckedMarkPath()).isFile());
}

// A mark changed after a scan answered whole saves the scan, which takes away the mark of an earlier answer
// in part: a folder at that name is not the program's mark and is left, and the window says that every start
// will show the drivers as not checked until it goes.
TEST_F(ScanResultViewTest, AnIgnoreMarkSavedBesideAFolderAtTheMarksNameSaysTheMarkStays)
{
    const QString mark = fixture.store->UncheckedMarkPath();
    ASSERT_TRUE(QDir().mkpath(mark + QStringLiteral("/inside")));
    auto view = MakeView(0);
    MessageRecorderHook messages;
    testing::internal::CaptureStderr();
    IgnoreThroughMenu(view->Grid(0), QStringLiteral("Ethernet"));
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(messages.Texts().size(), 1u) << errors;
    EXPECT_TRUE(messages.Texts()[0].startsWith(QString::fromUtf8(
        "Der Scan ist gespeichert, aber die Markierung, dass eine frühere Antwort der "
        "Treiber-Datenbank unvollständig war, konnte nicht entfernt werden: Der Pfad ist ein "
        "Ordner, keine Datei.\n")))
        << messages.Texts()[0].toStdString();
    EXPECT_TRUE(messages.Texts()[0].endsWith(QStringLiteral("Datei: ") + mark))
        << messages.Texts()[0].toStdString();
    EXPECT_NE(errors.find(mark.toStdString() + " could not be removed: it is a folder"), std::string::npos)
        << errors;
    EXPECT_TRUE(QFileInfo(mark + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(fixture.store->ScanSaved()); // the mark is saved with the scan
}

TEST_F(ScanResultViewTest, OpensOnTheRecordedTab)
{
    const std::pair<int, std::vector<int>> cases[] = {
        {0, {0, 1, 0}}, // the first tab added is active, then tab 1, then tab 0
        {1, {0, 1}},
        {2, {0, 2}},
    };
    for (const auto& [initial, activations] : cases)
    {
        SCOPED_TRACE(initial);
        auto view = MakeView(initial);
        EXPECT_EQ(view->TabBar()->ActiveTab(), initial);
        EXPECT_EQ(view->TabBar()->Activations(), activations);
        EXPECT_TRUE(view->Grid(initial)->isVisible());
        EXPECT_EQ(GetResultTabBar(), view->TabBar());
    }
    EXPECT_EQ(GetResultTabBar(), nullptr); // the last view is gone
}

TEST_F(ScanResultViewTest, IgnoringFromTheOutdatedTabMovesTheDeviceAndSavesTheScan)
{
    auto view = MakeView(0);
    StatusRecorder recorder;
    fixture.broadcaster.Register(&recorder);
    const int appliesBefore = fixture.startup->applies;
    QFile::remove(fixture.DataFile(QStringLiteral("config.ini")));
    QFile::remove(fixture.DataFile(QStringLiteral("config.bin")));

    EXPECT_EQ(IgnoreThroughMenu(view->Grid(0), QStringLiteral("Ethernet")),
              QStringLiteral("Treiber &ignorieren"));

    EXPECT_EQ(fixture.Find("PCI\\VEN_A")->m_ignore, 1);
    EXPECT_EQ(view->TabBar()->ActiveTab(), 0);
    EXPECT_EQ(
        RowTexts(*view->Grid(0)),
        (QStringList{QStringLiteral("# Other Devices"),
                     QStringLiteral(
                         "Chipset | 2024-06-06 – Nicht installiert -> Neue Version: 9.9 | Herunterladen")}));
    EXPECT_EQ(RowTexts(*view->Grid(1)),
              (QStringList{QStringLiteral("# Grafikkarten"),
                           QStringLiteral("GPU | M2 - Aktuelles: 2021-02-02 -> Neues: 2024-01-01"),
                           QStringLiteral("# Netzwerkadapter"),
                           QStringLiteral("Ethernet | M1 - Aktuelles: 2020-01-01 -> Neues: 2023-05-05")}));
    EXPECT_EQ(recorder.statusChanged, 1);
    EXPECT_TRUE(recorder.onGui);
    // the settings file (with the start at logon applied again) and the saved scan were written
    EXPECT_TRUE(QFile::exists(fixture.DataFile(QStringLiteral("config.ini"))));
    EXPECT_GT(fixture.startup->applies, appliesBefore);
    {
        StoreEnvironment env = fixture.store->Environment();
        CDataStore reloaded(env);
        ASSERT_EQ(reloaded.m_devices.size(), 6u);
        EXPECT_EQ(reloaded.FindDevice(QStringLiteral("PCI\\VEN_A"))->m_ignore, 1);
        EXPECT_EQ(reloaded.FindDevice(QStringLiteral("PCI\\VEN_B"))->m_ignore, 1);
        EXPECT_EQ(reloaded.FindDevice(QStringLiteral("PCI\\VEN_C"))->m_ignore, 0);
        EXPECT_EQ(reloaded.FindDevice(QStringLiteral("ACPI\\F"))->m_ignore, 2); // untouched marks stay
        EXPECT_EQ(reloaded.GetDownloadFolder(), fixture.store->GetDownloadFolder());
    }
    // exactly the store's settings and scan: saving the store again writes the same bytes, and nothing else
    // appeared in the data folder
    const auto read = [&](const char* name)
    {
        QFile file(fixture.DataFile(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray ini = read("config.ini"), bin = read("config.bin");
    EXPECT_FALSE(ini.isEmpty());
    EXPECT_FALSE(bin.isEmpty());
    EXPECT_TRUE(ini.contains("Download Location"));
    fixture.store->SaveScanResults();
    EXPECT_EQ(read("config.ini"), ini);
    EXPECT_EQ(read("config.bin"), bin);
    QStringList entries = QDir(fixture.store->GetDataFolder())
                              .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Backup"), QStringLiteral("Download"),
                                    QStringLiteral("config.bin"), QStringLiteral("config.ini")}));
    fixture.broadcaster.Unregister(&recorder);
}

// A changed ignore mark that cannot be saved (a full disk, a data folder nobody may write, a folder in place
// of the saved scan) is told with the German reason and the folder, and on standard error with the system's
// words; the mark holds in the window, and the files stay as they were.
TEST_F(ScanResultViewTest, AnIgnoreMarkThatCannotBeSavedIsToldAndHoldsInTheWindow)
{
    const struct
    {
        const char* name;
        const char* reason;
        const char* detail; // nullptr: the write-protected folder's words
    } cases[] = {
        {"disk full", "Auf dem Laufwerk ist kein Platz mehr.", "File too large"},
        {"read-only folder", "Zugriff verweigert.", nullptr},
        {"a folder in place of the saved scan", "Der Pfad ist ein Ordner, keine Datei.", "Is a directory"},
    };
    const QString folder = fixture.store->GetDataFolder();
    const auto read = [&](const char* name)
    {
        QFile file(fixture.DataFile(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        fixture.Find("PCI\\VEN_A")->m_ignore = 0;
        QDir(fixture.DataFile(QStringLiteral("config.bin"))).removeRecursively();
        ASSERT_TRUE(fixture.store->SaveScanResults());
        const QByteArray ini = read("config.ini");
        const QByteArray bin = read("config.bin");
        auto view = MakeView(0);
        MessageRecorderHook messages;

        // a file-size limit makes writes fail as a full disk would: smaller than the saved scan, larger than
        // what goes to the captured standard error
        ASSERT_GT(bin.size(), 400);
        std::optional<FileSizeLimit> full;
        if (name == "disk full")
            full.emplace(400);
        std::optional<WriteProtectedFolder> readOnly;
        if (name == "read-only folder")
        {
            readOnly.emplace(folder);
            ASSERT_TRUE(readOnly->made);
        }
        if (name == "a folder in place of the saved scan")
        {
            QFile::remove(fixture.DataFile(QStringLiteral("config.bin")));
            ASSERT_TRUE(QDir().mkpath(fixture.DataFile(QStringLiteral("config.bin"))));
        }
        testing::internal::CaptureStderr();
        IgnoreThroughMenu(view->Grid(0), QStringLiteral("Ethernet"));
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        full.reset();
        const char* detail = c.detail ? c.detail : readOnly->SystemWords();
        readOnly.reset();

        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_EQ(
            messages.Texts()[0],
            QString::fromUtf8("Die Änderung der Markierung „ignoriert“ konnte nicht gespeichert werden: ") +
                QString::fromUtf8(c.reason) +
                QString::fromUtf8("\nSie gilt, bis Brenvik Drivers beendet wird; ein späterer Scan, der "
                                  "gespeichert werden kann, speichert sie mit.\n\nOrdner: ") +
                folder);
        EXPECT_TRUE(errors.contains(
            QStringLiteral("Brenvik Drivers: the ignore mark of Ethernet could not be saved: ") + folder))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(detail))) << errors.toStdString();
        // the mark holds in the window: the device moved to the ignored tab
        EXPECT_EQ(fixture.Find("PCI\\VEN_A")->m_ignore, 1);
        EXPECT_TRUE(
            RowTexts(*view->Grid(1))
                .contains(QStringLiteral("Ethernet | M1 - Aktuelles: 2020-01-01 -> Neues: 2023-05-05")));
        EXPECT_EQ(read("config.ini"), ini);
        if (name != "a folder in place of the saved scan")
        {
            EXPECT_EQ(read("config.bin"), bin);
        }
    }
}

// A changed ignore mark saved while the settings file written with it is not (a folder stands in its place):
// the mark is in the saved scan, and the message says that the settings could not be saved, not the mark.
TEST_F(ScanResultViewTest, AMarkSavedWithoutTheSettingsFileToldAsTheSettings)
{
    fixture.Find("PCI\\VEN_A")->m_ignore = 0;
    ASSERT_TRUE(fixture.store->SaveScanResults());
    const QString ini = fixture.DataFile(QStringLiteral("config.ini"));
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));
    auto view = MakeView(0);
    MessageRecorderHook messages;
    testing::internal::CaptureStderr();
    IgnoreThroughMenu(view->Grid(0), QStringLiteral("Ethernet"));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());

    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              QString::fromUtf8("Die Einstellungen konnten nicht gespeichert werden:\n") + ini +
                  QString::fromUtf8("\nDer Pfad ist ein Ordner, keine Datei."));
    EXPECT_TRUE(errors.contains(QStringLiteral("Brenvik Drivers: the settings could not be saved in ") + ini +
                                QStringLiteral(": Is a directory")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("ignore mark"))) << errors.toStdString();
    // the mark is in the saved scan: a store that reads it again has it
    fixture.Find("PCI\\VEN_A")->m_ignore = 0;
    fixture.store->LoadSettings(); // and the saved scan with them
    EXPECT_EQ(fixture.Find("PCI\\VEN_A")->m_ignore, 1);
    QDir(ini).removeRecursively();
}

TEST_F(ScanResultViewTest, TheMenuUnignoresAnIgnoredDeviceAndChipsetBecomesIgnoredFromTwo)
{
    auto view = MakeView(1);
    EXPECT_EQ(IgnoreThroughMenu(view->Grid(1), QStringLiteral("GPU")),
              QStringLiteral("Treiber nicht &ignorieren"));
    EXPECT_EQ(fixture.Find("PCI\\VEN_B")->m_ignore, 0);
    EXPECT_EQ(RowTexts(*view->Grid(1)), QStringList{QStringLiteral("# Keine ignorierten Treiber")});
    EXPECT_EQ(view->TabBar()->ActiveTab(), 1);
    EXPECT_EQ(view->Grid(0)->RowCount(), 6); // three classes now

    // a mark of 2 counts as not ignored: the menu offers to ignore, and the mark becomes 1
    EXPECT_EQ(IgnoreThroughMenu(view->Grid(0), QStringLiteral("Chipset")),
              QStringLiteral("Treiber &ignorieren"));
    EXPECT_EQ(fixture.Find("ACPI\\F")->m_ignore, 1);
}

TEST_F(ScanResultViewTest, DismissingTheMenuChangesNothing)
{
    auto view = MakeView(0);
    QFile::remove(fixture.DataFile(QStringLiteral("config.bin")));
    EXPECT_FALSE(IgnoreThroughMenu(view->Grid(0), QStringLiteral("Ethernet"), false).isEmpty());
    EXPECT_EQ(fixture.Find("PCI\\VEN_A")->m_ignore, 0);
    EXPECT_FALSE(QFile::exists(fixture.DataFile(QStringLiteral("config.bin"))));
}

TEST_F(ScanResultViewTest, APageReplacedWhileItsMenuIsOpenIsLeftAlone)
{
    auto view = MakeView(0);
    CScanResultGridControl* grid = view->Grid(0);
    QFile::remove(fixture.DataFile(QStringLiteral("config.bin")));
    grid->SetMenuPicker(
        [&](QMenu& menu, const QPoint&) -> QAction*
        {
            QAction* item = menu.actions().value(0);
            view.reset(); // the frame switched pages meanwhile
            return item;
        });
    MouseClick(grid->viewport(), grid->CellRect(1, 0).center(), Qt::RightButton);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(fixture.Find("PCI\\VEN_A")->m_ignore, 0);
    EXPECT_FALSE(QFile::exists(fixture.DataFile(QStringLiteral("config.bin"))));
}

TEST_F(ScanResultViewTest, RightClicksOutsideDeviceNamesShowNoMenu)
{
    auto view = MakeView(0);
    CScanResultGridControl* grid = view->Grid(0);
    int menus = 0;
    grid->SetMenuPicker(
        [&](QMenu&, const QPoint&) -> QAction*
        {
            ++menus;
            return nullptr;
        });
    MouseClick(grid->viewport(), grid->CellRect(0, 0).center(), Qt::RightButton);              // header
    MouseClick(grid->viewport(), grid->CellRect(1, 1).center(), Qt::RightButton);              // button
    MouseClick(grid->viewport(), QPoint(20, grid->viewport()->height() - 5), Qt::RightButton); // empty
    EXPECT_EQ(menus, 0);
    ResultsFixture empty;
    CScanResultView notice;
    notice.OnInitialUpdate();
    notice.Grid(0)->SetMenuPicker(
        [&](QMenu&, const QPoint&) -> QAction*
        {
            ++menus;
            return nullptr;
        });
    MouseClick(notice.Grid(0)->viewport(), notice.Grid(0)->CellRect(0, 0).center(), Qt::RightButton);
    EXPECT_EQ(menus, 0);
}

TEST_F(ScanResultViewTest, TheRealMenuShowsAndPicksItsItem)
{
    auto view = MakeView(0);
    CScanResultGridControl* grid = view->Grid(0);
    QString shown;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                           ASSERT_NE(menu, nullptr);
                           shown = menu->actions().value(0)->text();
                           menu->setActiveAction(menu->actions().value(0));
                           KeyPress(menu, Qt::Key_Return);
                       });
    MouseClick(grid->viewport(), grid->CellRect(1, 0).center(), Qt::RightButton);
    EXPECT_EQ(shown, QStringLiteral("Treiber &ignorieren"));
    EXPECT_EQ(fixture.Find("PCI\\VEN_A")->m_ignore, 1);
}

TEST_F(ScanResultViewTest, DownloadAllSendsEveryOutdatedDevice)
{
    auto view = MakeView(0);
    view->OnDownloadAll();
    ASSERT_EQ(fixture.frame.calls.size(), 1u);
    EXPECT_EQ(fixture.frame.calls[0].what, QStringLiteral("download"));
    EXPECT_EQ(fixture.frame.calls[0].keys,
              (QStringList{QStringLiteral("ACPI\\F"), QStringLiteral("PCI\\VEN_A")}));
    // also with nothing outdated: an empty map
    fixture.Find("ACPI\\F")->m_ignore = 1;
    fixture.Find("PCI\\VEN_A")->m_ignore = 1;
    view->OnDownloadAll();
    ASSERT_EQ(fixture.frame.calls.size(), 2u);
    EXPECT_TRUE(fixture.frame.calls[1].keys.isEmpty());
}

TEST_F(ScanResultViewTest, TheDownloadPanelFollowsTheIgnoreMarksAndDownloadsEveryOutdatedDriver)
{
    auto view = MakeView(0);
    CDownloadAll* panel = view->DownloadPanel();
    ASSERT_NE(panel, nullptr);
    CTransparentButton* button = view->findChild<CTransparentButton*>(QStringLiteral("1053"));
    ASSERT_EQ(button, panel->Button());
    EXPECT_EQ(button->pos(), view->PanelOrigin() + QPoint(338, -3));
    EXPECT_EQ(panel->Headline()->Text(), QStringLiteral("2 TREIBER SIND VERALTET!"));
    EXPECT_TRUE(button->isEnabled());

    MouseClick(button, QPoint(20, 20));
    ASSERT_EQ(fixture.frame.calls.size(), 1u);
    EXPECT_EQ(fixture.frame.calls[0].what, QStringLiteral("download"));
    EXPECT_EQ(fixture.frame.calls[0].keys,
              (QStringList{QStringLiteral("ACPI\\F"), QStringLiteral("PCI\\VEN_A")}));

    IgnoreThroughMenu(view->Grid(0), QStringLiteral("Ethernet"));
    EXPECT_TRUE(
        SpinUntil([&] { return panel->Headline()->Text() == QStringLiteral("1 TREIBER IST VERALTET!"); }));
    IgnoreThroughMenu(view->Grid(0), QStringLiteral("Chipset"));
    EXPECT_TRUE(
        SpinUntil([&] { return panel->Headline()->Text() == QStringLiteral("ALLE TREIBER SIND AKTUELL!"); }));
    EXPECT_EQ(panel->Headline()->TextColor(), QColor(102, 149, 71));
    // the button keeps its state, and then sends an empty map
    EXPECT_TRUE(button->isEnabled());
    MouseClick(button, QPoint(20, 20));
    ASSERT_EQ(fixture.frame.calls.size(), 2u);
    EXPECT_TRUE(fixture.frame.calls[1].keys.isEmpty());
}

TEST_F(ScanResultViewTest, LayoutAndColoursAtChosenPixels)
{
    auto view = MakeView(0);
    EXPECT_EQ(view->size(), QSize(610, 400));
    EXPECT_EQ(view->ViewId(), 2);
    CScanResultHeaderBar* bar = view->TabBar();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 593, 297));
    EXPECT_EQ(bar->TabRect(0), QRect(0, 0, 593, 33));
    EXPECT_EQ(bar->TabRect(1), QRect(0, 297 - 66, 593, 33));
    EXPECT_EQ(bar->TabRect(2), QRect(0, 297 - 33, 593, 33));
    EXPECT_EQ(view->Grid(0)->geometry(), QRect(0, 33, 593, 297 - 99));
    EXPECT_TRUE(bar->IsActiveTabRect(bar->TabRect(0)));
    EXPECT_FALSE(bar->IsActiveTabRect(bar->TabRect(1)));
    EXPECT_EQ(view->PanelOrigin(), QPoint(20, 325));

    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // tabs are white with a dark-grey caption after the marker
    EXPECT_TRUE(PixelIs(image, 300, 2, Qt::white));
    for (int tab = 0; tab < 3; ++tab)
    {
        const QRect caption = bar->TabRect(tab).adjusted(20, 0, -300, 0);
        EXPECT_GT(CountPixels(image, caption, QColor(65, 65, 65), 40), 20) << tab;
        const QRect marker(3, bar->TabRect(tab).top() + 10, 13, 13);
        EXPECT_GT(CountDiffering(image, marker, Qt::white, 30), 10) << tab;
    }
    // the two markers differ: the active tab has its own picture
    EXPECT_NE(image.copy(QRect(3, 10, 13, 13)), image.copy(QRect(3, bar->TabRect(1).top() + 10, 13, 13)));
    EXPECT_EQ(image.copy(QRect(3, bar->TabRect(1).top() + 10, 13, 13)),
              image.copy(QRect(3, bar->TabRect(2).top() + 10, 13, 13)));
    // the grid's frame under the first tab
    EXPECT_TRUE(PixelIs(image, 300, 33, QColor(225, 225, 225)));
    // the page is white around the tabs
    EXPECT_TRUE(PixelIs(image, 600, 100, Qt::white));
}

TEST_F(ScanResultViewTest, SwitchingTabsShowsTheTabsPageUnderItsTab)
{
    auto view = MakeView(0);
    CScanResultHeaderBar* bar = view->TabBar();
    MouseClick(bar, bar->TabRect(2).center());
    EXPECT_EQ(bar->ActiveTab(), 2);
    EXPECT_EQ(bar->TabRect(0), QRect(0, 0, 593, 33));
    EXPECT_EQ(bar->TabRect(1), QRect(0, 33, 593, 33));
    EXPECT_EQ(bar->TabRect(2), QRect(0, 66, 593, 33));
    EXPECT_EQ(view->Grid(2)->geometry(), QRect(0, 99, 593, 297 - 99));
    EXPECT_TRUE(view->Grid(2)->isVisible());
    EXPECT_FALSE(view->Grid(0)->isVisible());
}

TEST_F(ScanResultViewTest, RebuildingWhileADownloadReportsIsSafe)
{
    auto view = MakeView(0);
    std::atomic<bool> done{false};
    std::atomic<int> reports{0};
    std::atomic<int> rebuilds{0};
    // rebuilds and reports alternate: the worker reports only after a rebuild it has not yet reported after,
    // and this thread rebuilds again while the worker is on its way out of its last report
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                while (rebuilds.load() <= i)
                    std::this_thread::yield();
                fixture.broadcaster.OnDownloadItemFinished(nullptr);
                ++reports;
            }
            done = true;
        });
    while (!done)
    {
        CDeviceInfo* ethernet = fixture.Find("PCI\\VEN_A");
        ethernet->m_ignore = ethernet->m_ignore == 1 ? 0 : 1;
        view->RebuildGrids(ethernet);
        ++rebuilds;
        QCoreApplication::processEvents();
    }
    worker.join();
    EXPECT_EQ(reports.load(), 20);
    // a package that arrived meanwhile relabels its button at the next report from a worker
    fixture.Find("PCI\\VEN_A")->m_ignore = 0;
    view->RebuildGrids(nullptr);
    ASSERT_EQ(view->Grid(0)->RowAt(3).title, QStringLiteral("Chipset"));
    EXPECT_EQ(view->Grid(0)->ButtonLabel(3), QStringLiteral("Herunterladen"));
    fixture.AddPackage("ACPI\\F", QStringLiteral("setup.exe"));
    EXPECT_EQ(view->Grid(0)->ButtonLabel(3), QStringLiteral("Herunterladen"));
    std::atomic<bool> reported{false};
    std::thread one(
        [&]
        {
            fixture.broadcaster.OnDownloadItemFinished(nullptr);
            reported = true;
        });
    ASSERT_TRUE(SpinUntil([&] { return reported.load(); }));
    one.join();
    EXPECT_EQ(view->Grid(0)->ButtonLabel(3), QStringLiteral("Installieren"));
    // and the page may go while a download reports: the worker's first report is held on its own thread,
    // in the middle of its round of the handlers, until the page has gone; more reports follow
    struct HoldFirstReport : ICallbackHandler
    {
        std::atomic<bool> inside{false}, pageGone{false};
        bool held = false; // the worker's own
        void OnDownloadItemFinished(CDeviceInfo*) override
        {
            if (std::exchange(held, true))
                return;
            inside = true;
            while (!pageGone)
                std::this_thread::yield();
        }
    } hold;
    fixture.broadcaster.Register(&hold, CGUIManager::Delivery::ReportingThread);
    std::atomic<bool> finished{false};
    std::thread late(
        [&]
        {
            for (int i = 0; i < 50; ++i)
                fixture.broadcaster.OnDownloadItemFinished(nullptr);
            finished = true;
        });
    const bool inside = SpinUntil([&] { return hold.inside.load(); });
    view.reset();
    hold.pageGone = true;
    const bool ended = SpinUntil([&] { return finished.load(); });
    late.join();
    fixture.broadcaster.Unregister(&hold);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(ended);
}

// ---- restart of the machine ----

namespace
{
struct RecordingRestart : IMachineRestart
{
    bool privilege = true;
    bool succeed = true;
    bool throws = false;
    std::vector<std::pair<unsigned, unsigned>> restarts;
    bool EnableShutdownPrivilege() override
    {
        if (throws)
            throw std::runtime_error("token");
        return privilege;
    }
    bool ExitWindows(unsigned flags, unsigned reason) override
    {
        restarts.emplace_back(flags, reason);
        return succeed;
    }
};
} // namespace

TEST(RebootSystemTest, RestartsThroughTheInstalledRestart)
{
    struct Case
    {
        bool privilege, succeed, throws;
        bool result;
        size_t restarts;
    };
    const Case cases[] = {
        {true, true, false, true, 1},
        {false, true, false, false, 0}, // no privilege: the machine is not asked
        {true, false, false, false, 1},
        {true, true, true, false, 0},
    };
    for (const Case& c : cases)
    {
        auto recorder = std::make_shared<RecordingRestart>();
        recorder->privilege = c.privilege;
        recorder->succeed = c.succeed;
        recorder->throws = c.throws;
        auto previous = SetMachineRestart(recorder);
        EXPECT_EQ(RebootSystem(), c.result);
        SetMachineRestart(previous);
        ASSERT_EQ(recorder->restarts.size(), c.restarts);
        if (c.restarts)
        {
            EXPECT_EQ(recorder->restarts[0], std::make_pair(0x12u, 0x80020003u));
        }
    }
}

TEST(RebootSystemTest, TheProgramsOwnStepsRestartTheMachineImage)
{
    struct RecordingImageRestart : IRestart
    {
        int restarts = 0;
        bool result = true;
        bool Restart() override
        {
            ++restarts;
            return result;
        }
    } image;
    IRestart* previous = SetRestart(&image);
    auto steps = SetMachineRestart(nullptr); // the program's own
    EXPECT_TRUE(RebootSystem());
    image.result = false;
    EXPECT_FALSE(RebootSystem());
    EXPECT_EQ(image.restarts, 2);
    SetMachineRestart(steps);
    SetRestart(previous);
}

TEST(ResultsGalleryTest, EveryPictureIsTheWholePageAndTheScanFoundOutdatedDrivers)
{
    DpiScaler::SetForTesting(96, 96);
    const std::vector<gallery::Item> items = gallery::ResultsItems();
    ASSERT_EQ(items.size(), 10u);
    for (const gallery::Item& item : items)
    {
        SCOPED_TRACE(item.fileName.toStdString());
        const QImage image = item.render();
        EXPECT_EQ(image.size(), QSize(610, 400));
        if (item.fileName == QStringLiteral("results-outdated.png"))
        {
            // red names under the first tab: the scan's offers arrived
            EXPECT_GT(CountPixels(image, QRect(25, 40, 400, 190), QColor(192, 0, 2), 30), 100);
        }
    }
    DpiScaler::ResetForTesting();
}
