// The result grid on fixture F: grouping and order, hidden unplugged duplicates, status lines, button labels
// by package state, row buttons sending the right frame command, hover, the ignore menu's reach, the drawing
// at chosen pixels, and outside texts that must be shown as they are without disturbing other rows.
#include "PixelCheck.h"
#include "ResultsFixture.h"
#include "UiTestSupport.h"
#include "ui/common/ClassImages.h"
#include "ui/grid/ResultGridText.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

using namespace results_test;

namespace
{
// The default name colour passed to FillGrid; the drawing tests search for it in device names and
// expect none of it in headers, icons or a selected row.
const QColor kOutdatedRed(192, 0, 2);

// A grid built the way the results view builds one tab.
struct GridUnderTest
{
    // Builds one grid: `filter` picks the devices, `withButtons` adds the button column, `kind`
    // selects the button kind (2 gives backup buttons below), `showNew` decides whether statuses
    // name the new version, and `colour` is the name colour. The grid takes no fixture; these
    // tests expect it to use the devices and frame of the most recently filled ResultsFixture.
    explicit GridUnderTest(int filter, bool withButtons = true, int kind = 0, bool showNew = true,
                           QColor colour = kOutdatedRed)
    {
        grid.resize(593, 264);
        // Either layout adds up to 560 pixels of columns: 448 + 112 with buttons, or one column of
        // 560 without them.
        grid.InsertColumn(QStringLiteral("ResultHeader"), withButtons ? 448 : 560);
        if (withButtons)
            grid.InsertColumn(QStringLiteral("Button"), 112);
        grid.SetShowNewVersion(showNew);
        DeviceGroups groups;
        // Filters are bit flags, so callers can combine them, as FilterPresent | FilterHasVersion
        // does further down.
        grid.GroupDevicesByClass(groups, filter);
        // With no group left, the grid gets a single notice row instead of device rows; both paths
        // then end in SetupGrid.
        if (groups.empty())
            grid.AddEmptyNotice(QStringLiteral("Keine veralteten Treiber"));
        else
            grid.FillGrid(groups, colour, withButtons, kind);
        grid.SetupGrid();
    }
    CScanResultGridControl grid;
};

// The first row whose title is the text.
int RowOf(CScanResultGridControl& grid, const QString& title)
{
    // Linear scan returning the first match, or -1 when no row has the title; callers that may
    // miss assert before indexing.
    for (int i = 0; i < grid.RowCount(); ++i)
        if (grid.RowAt(i).title == title)
            return i;
    return -1;
}

class ResultGridTest : public ::testing::Test
{
protected:
    // Each test starts from fixture F unless it fills a fresh ResultsFixture of its own.
    void SetUp() override { fixture.Fill(FixtureF()); }
    ResultsFixture fixture;
};
} // namespace

// ---- grouping, order and texts ----

TEST_F(ResultGridTest, RowsOfEachFilterFollowTheTableOfFacts)
{
    struct Case
    {
        int filter;
        bool withButtons;
        QStringList rows;
    };
    // RowTexts writes headers as "# class" and devices as "title | status", with " | label"
    // appended when there is a button. Outdated rows use a hyphen before "Aktuelles"; current rows
    // use an en dash.
    const Case cases[] = {
        {FilterOutdated,
         true,
         {QStringLiteral("# Netzwerkadapter"),
          QStringLiteral("Ethernet | M1 - Aktuelles: 2020-01-01 -> Neues: 2023-05-05 | Herunterladen"),
          QStringLiteral("# Other Devices"),
          QStringLiteral("Chipset | 2024-06-06 – Nicht installiert -> Neue Version: 9.9 | Herunterladen")}},
        {FilterCurrent,
         false,
         {QStringLiteral("# Netzwerkadapter"), QStringLiteral("WLAN | M1 – Aktuelles: 2022-03-03"),
          QStringLiteral("# Unplugged Devices"), QStringLiteral("Stick | M3 – Aktuelles: 2019-09-09")}},
        {FilterIgnored,
         false,
         {QStringLiteral("# Grafikkarten"),
          QStringLiteral("GPU | M2 - Aktuelles: 2021-02-02 -> Neues: 2024-01-01")}},
    };
    for (const Case& c : cases)
    {
        // The filter value tags each failure so the failing case can be told apart.
        SCOPED_TRACE(c.filter);
        GridUnderTest t(c.filter, c.withButtons);
        EXPECT_EQ(RowTexts(t.grid), c.rows);
        EXPECT_EQ(t.grid.ColumnCount(), c.withButtons ? 2 : 1);
    }
}

TEST_F(ResultGridTest, WithoutNewVersionsTheStatusShowsTheInstalledDriverOnly)
{
    // With showNew false, the status stops after the installed date and drops the "-> Neues" part.
    GridUnderTest t(FilterOutdated, true, 0, false);
    EXPECT_EQ(t.grid.RowAt(RowOf(t.grid, QStringLiteral("Ethernet"))).status,
              QStringLiteral("M1 – Aktuelles: 2020-01-01"));
    // no installed version and an empty manufacturer
    EXPECT_EQ(t.grid.RowAt(RowOf(t.grid, QStringLiteral("Chipset"))).status,
              QStringLiteral(" – Nicht installiert"));
}

TEST_F(ResultGridTest, DashesAreExactlyAsInTheStringTable)
{
    GridUnderTest t(FilterOutdated);
    const QString updated = t.grid.RowAt(RowOf(t.grid, QStringLiteral("Ethernet"))).status;
    const QString notInstalled = t.grid.RowAt(RowOf(t.grid, QStringLiteral("Chipset"))).status;
    EXPECT_TRUE(updated.contains(QStringLiteral("M1 - Aktuelles"))); // hyphen-minus
    EXPECT_FALSE(updated.contains(QChar(0x2013)));
    EXPECT_TRUE(notInstalled.contains(QStringLiteral(" \u2013 Nicht"))); // en dash
}

// Groups sort by UTF-16 code units, not by locale. "USB" precedes "Unplugged" because 'S' (0x53) <
// 'n' (0x6E), and lowercase "eingabegeräte" comes last because 'e' (0x65) > 'U' (0x55). Within a
// group, rows follow the hardware id, so A\3 is listed before B\2 even though it was inserted
// later.
TEST_F(ResultGridTest, GroupsSortByCodeUnitsAndRowsByHardwareIdentifier)
{
    ResultsFixture own;
    own.Fill({
        {"Z\\1", "Keyboard", "eingabeger\xc3\xa4te", "Keys", "M", "1", "2020-01-01", "", "", 0, "1"},
        {"B\\2", "USB", "USB-Controller", "Hub B", "M", "1", "2020-01-01", "", "", 0, "2"},
        {"A\\3", "USB", "USB-Controller", "Hub A", "M", "1", "2020-01-01", "", "", 0, "3"},
        {"C\\4", "Unplugged Devices", "Unplugged Devices", "Old", "M", "1", "2020-01-01", "", "", 0, "4"},
    });
    GridUnderTest t(FilterCurrent, false);
    EXPECT_EQ(RowTexts(t.grid),
              (QStringList{
                  QStringLiteral("# USB-Controller"), QStringLiteral("Hub A | M – Aktuelles: 2020-01-01"),
                  QStringLiteral("Hub B | M – Aktuelles: 2020-01-01"), QStringLiteral("# Unplugged Devices"),
                  QStringLiteral("Old | M – Aktuelles: 2020-01-01"), QStringLiteral("# eingabeger\u00e4te"),
                  QStringLiteral("Keys | M – Aktuelles: 2020-01-01")}));
}

TEST_F(ResultGridTest, HiddenUnpluggedDuplicates)
{
    // A bare grid answers from the store fixture F filled; USB\D is hidden only because a present
    // device shares its name.
    CScanResultGridControl grid;
    EXPECT_TRUE(grid.IsHiddenUnpluggedDuplicate(QStringLiteral("USB\\D")));      // present WLAN has the name
    EXPECT_FALSE(grid.IsHiddenUnpluggedDuplicate(QStringLiteral("USB\\E")));     // no present "Stick"
    EXPECT_FALSE(grid.IsHiddenUnpluggedDuplicate(QStringLiteral("PCI\\VEN_C"))); // present itself
    EXPECT_FALSE(grid.IsHiddenUnpluggedDuplicate(QStringLiteral("NONE")));

    // a namesake that does not pass the filter still hides it; the class keeps its header
    ResultsFixture own;
    // PCI\X has a new version, so FilterCurrent drops it, yet its name still hides USB\Y. The
    // match is case-sensitive, so USB\Z ("modem") stays listed.
    own.Fill({
        {"PCI\\X", "Net", "Netzwerkadapter", "Modem", "M", "1", "2020-01-01", "2", "2021-01-01", 1, "1"},
        {"USB\\Y", "Unplugged Devices", "Unplugged Devices", "Modem", "M", "1", "2020-01-01", "", "", 0, "2"},
        {"USB\\Z", "Unplugged Devices", "Unplugged Devices", "modem", "M", "1", "2020-01-01", "", "", 0, "3"},
    });
    GridUnderTest t(FilterCurrent, false);
    // "modem" differs in case from "Modem": it is listed
    EXPECT_EQ(RowTexts(t.grid), (QStringList{QStringLiteral("# Unplugged Devices"),
                                             QStringLiteral("modem | M – Aktuelles: 2020-01-01")}));
    // Without a new version, PCI\X still hides USB\Y, which leaves the Unplugged Devices header
    // with no rows under it.
    ResultsFixture only;
    only.Fill({
        {"PCI\\X", "Net", "Netzwerkadapter", "Modem", "M", "1", "2020-01-01", "", "", 1, "1"},
        {"USB\\Y", "Unplugged Devices", "Unplugged Devices", "Modem", "M", "1", "2020-01-01", "", "", 0, "2"},
    });
    GridUnderTest header(FilterCurrent, false);
    EXPECT_EQ(RowTexts(header.grid), QStringList{QStringLiteral("# Unplugged Devices")});
}

TEST_F(ResultGridTest, AnEmptyListShowsOneGreyNoticeRowAndAWhiteSelection)
{
    // The unfilled fixture leaves no devices, so the grid takes the empty-notice branch.
    ResultsFixture empty;
    GridUnderTest t(FilterOutdated);
    ASSERT_EQ(t.grid.RowCount(), 1);
    EXPECT_EQ(t.grid.RowAt(0).type, ResultGridRow::Type::Notice);
    EXPECT_EQ(t.grid.SelectedRowColour(), QColor(Qt::white));

    t.grid.show();
    const QImage image = t.grid.grab().toImage();
    // The viewport sits inside a 1-pixel frame, so cell rectangles are shifted by (1, 1) to land
    // on grab pixels.
    const QRect row = t.grid.CellRect(0, 0).translated(1, 1);
    // The notice is drawn in grey (tolerance 30) and never in the dark grey used for header text.
    EXPECT_GT(CountPixels(image, row, QColor(128, 128, 128), 30), 10);
    EXPECT_EQ(CountPixels(image, row, QColor(65, 65, 65), 10), 0);
}

TEST_F(ResultGridTest, AFilledGridSelectsInLightBlue)
{
    GridUnderTest t(FilterOutdated);
    EXPECT_EQ(t.grid.SelectedRowColour(), QColor(233, 242, 246));
}

// ---- buttons ----

TEST_F(ResultGridTest, ButtonLabelFollowsThePackageInTheDownloadFolder)
{
    struct Case
    {
        // A null file means no package is registered for the device.
        const char* file; // null: no package
        QString label;
        int kind;
        QString command;
    };
    // The label depends on the package's extension, matched case-insensitively ("Setup.EXE"). A
    // zip gets "Öffnen", but it still sends "install" with button kind 1.
    const Case cases[] = {
        {nullptr, QStringLiteral("Herunterladen"), 0, QStringLiteral("download")},
        {"Setup.EXE", QStringLiteral("Installieren"), 1, QStringLiteral("install")},
        {"driver.msi", QStringLiteral("Installieren"), 1, QStringLiteral("install")},
        {"driver.zip", QStringLiteral("\u00d6ffnen"), 1, QStringLiteral("install")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label.toStdString());
        // A fresh fixture on each pass keeps packages and recorded frame calls from carrying over
        // between cases.
        ResultsFixture own;
        own.Fill(FixtureF());
        if (c.file)
            own.AddPackage("PCI\\VEN_A", QString::fromUtf8(c.file));
        GridUnderTest t(FilterOutdated);
        const int row = RowOf(t.grid, QStringLiteral("Ethernet"));
        EXPECT_EQ(t.grid.ButtonLabel(row), c.label);
        EXPECT_EQ(t.grid.RowAt(row).buttonKind, c.kind);
        t.grid.OnRowButtonClicked(row);
        // One click sends exactly one frame call, keyed by the hardware id of the row's device.
        ASSERT_EQ(own.frame.calls.size(), 1u);
        EXPECT_EQ(own.frame.calls[0].what, c.command);
        EXPECT_EQ(own.frame.calls[0].keys, QStringList{QStringLiteral("PCI\\VEN_A")});
    }
}

TEST_F(ResultGridTest, BackupButtonsSayBackUpAndSendTheBackup)
{
    // Kind 2 produces backup buttons; the filter keeps present devices that have a version, which
    // includes GPU.
    GridUnderTest t(FilterPresent | FilterHasVersion, true, 2, false);
    const int row = RowOf(t.grid, QStringLiteral("GPU"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(t.grid.ButtonLabel(row), QStringLiteral("Sichern"));
    t.grid.OnRowButtonClicked(row);
    ASSERT_EQ(fixture.frame.calls.size(), 1u);
    EXPECT_EQ(fixture.frame.calls[0].what, QStringLiteral("backup"));
    EXPECT_EQ(fixture.frame.calls[0].keys, QStringList{QStringLiteral("PCI\\VEN_B")});
}

TEST_F(ResultGridTest, AFinishedDownloadRelabelsTheDownloadButtons)
{
    GridUnderTest t(FilterOutdated);
    const int ethernet = RowOf(t.grid, QStringLiteral("Ethernet"));
    const int chipset = RowOf(t.grid, QStringLiteral("Chipset"));
    EXPECT_EQ(t.grid.ButtonLabel(ethernet), QStringLiteral("Herunterladen"));
    EXPECT_EQ(t.grid.ButtonLabel(chipset), QStringLiteral("Herunterladen"));

    // The package is registered after the grid was built; labels stay as they were until the
    // download-finished notification arrives.
    fixture.AddPackage("PCI\\VEN_A", QStringLiteral("x.msi"));
    // before the notification the button keeps what it showed
    EXPECT_EQ(t.grid.ButtonLabel(ethernet), QStringLiteral("Herunterladen"));
    // A notification with no item refreshes the download buttons, so only Ethernet, now with a
    // package, turns into Installieren; Chipset has none and keeps Herunterladen.
    fixture.broadcaster.OnDownloadItemFinished(nullptr);
    EXPECT_EQ(t.grid.ButtonLabel(ethernet), QStringLiteral("Installieren"));
    EXPECT_EQ(t.grid.RowAt(ethernet).buttonKind, 1);
    EXPECT_EQ(t.grid.ButtonLabel(chipset), QStringLiteral("Herunterladen"));
    t.grid.OnRowButtonClicked(ethernet);
    ASSERT_EQ(fixture.frame.calls.size(), 1u);
    EXPECT_EQ(fixture.frame.calls[0].what, QStringLiteral("install"));
}

TEST_F(ResultGridTest, ARowButtonActsOnReleaseAfterShowingItPressed)
{
    GridUnderTest t(FilterOutdated);
    t.grid.show();
    const int row = RowOf(t.grid, QStringLiteral("Chipset"));
    const QPoint button = t.grid.CellRect(row, 1).center();
    // Pressing puts the row's button into hover state 2, the pressed look.
    MousePress(t.grid.viewport(), button);
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 2);
    MouseRelease(t.grid.viewport(), button);
    // Release does not send the command synchronously; SpinUntil runs the event loop until the
    // call shows up.
    EXPECT_TRUE(fixture.frame.calls.empty()); // not at once
    ASSERT_TRUE(SpinUntil([&] { return !fixture.frame.calls.empty(); }));
    // Once the command has gone out, the button is back to its normal state 0.
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 0);
    ASSERT_EQ(fixture.frame.calls.size(), 1u);
    EXPECT_EQ(fixture.frame.calls[0].what, QStringLiteral("download"));
    EXPECT_EQ(fixture.frame.calls[0].keys, QStringList{QStringLiteral("ACPI\\F")});
}

TEST_F(ResultGridTest, AButtonWhoseDeviceIsGoneSendsNothing)
{
    GridUnderTest t(FilterOutdated);
    const int row = RowOf(t.grid, QStringLiteral("Chipset"));
    // With the devices taken out of the store, the click finds no record, so nothing is sent.
    DeviceMap taken = fixture.store->TakeDevices();
    t.grid.OnRowButtonClicked(row);
    EXPECT_TRUE(fixture.frame.calls.empty());
    // The devices go back so the fixture ends holding what it started with.
    fixture.store->ReplaceDevices(std::move(taken));
}

TEST_F(ResultGridTest, HoverMakesAButtonHotAndLeavingRemembersTheCell)
{
    GridUnderTest t(FilterOutdated);
    t.grid.show();
    const int row = RowOf(t.grid, QStringLiteral("Ethernet"));
    const QPoint button = t.grid.CellRect(row, 1).center();
    const QPoint name = t.grid.CellRect(row, 0).center();

    MouseMove(t.grid.viewport(), button);
    // Moving over the button cell sets hover state 1 and records the cell as (row, column).
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 1);
    EXPECT_EQ(t.grid.HoveredCell(), QPoint(row, 1));

    // Leaving the widget resets the state but keeps the remembered cell.
    MouseLeave(&t.grid);
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 0);
    // straight back onto the same cell: stays normal
    MouseMove(t.grid.viewport(), button);
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 0);
    // over another cell and back: hot again
    MouseMove(t.grid.viewport(), name);
    MouseMove(t.grid.viewport(), button);
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 1);
    // over no row: normal, and the cell is forgotten
    MouseMove(t.grid.viewport(), QPoint(10, t.grid.viewport()->height() - 3));
    EXPECT_EQ(t.grid.RowAt(row).hoverState, 0);
    // Forgetting the cell resets it to (0, 0).
    EXPECT_EQ(t.grid.HoveredCell(), QPoint(0, 0));
}

// ---- clicks and the ignore menu ----

namespace
{
// Records every device passed to OnSelect, in order.
struct RecordingSelection : ISelectionHandler
{
    std::vector<CDeviceInfo*> selected;
    void OnSelect(CDeviceInfo* device) override { selected.push_back(device); }
};
} // namespace

TEST_F(ResultGridTest, ALeftClickOnADeviceReportsItsRecord)
{
    GridUnderTest t(FilterCurrent, false);
    RecordingSelection handler;
    t.grid.SetSelectionHandler(&handler);
    t.grid.show();
    MouseClick(t.grid.viewport(), t.grid.CellRect(RowOf(t.grid, QStringLiteral("Stick")), 0).center());
    // A click on the header at row 0 reports nothing, so only Stick's record arrives.
    MouseClick(t.grid.viewport(), t.grid.CellRect(0, 0).center()); // a header: nothing
    ASSERT_EQ(handler.selected.size(), 1u);
    // The pointer reported is the store's own record for USB\E, not a copy.
    EXPECT_EQ(handler.selected[0], fixture.Find("USB\\E"));
}

TEST_F(ResultGridTest, WithoutAResultsViewARightClickShowsNoMenu)
{
    GridUnderTest t(FilterOutdated);
    t.grid.show();
    int menus = 0;
    // The picker stands in for showing the menu and counts how often one would be shown.
    t.grid.SetMenuPicker(
        [&](QMenu&, const QPoint&) -> QAction*
        {
            ++menus;
            return nullptr;
        });
    MouseClick(t.grid.viewport(), t.grid.CellRect(RowOf(t.grid, QStringLiteral("Ethernet")), 0).center(),
               Qt::RightButton);
    // No results view is attached, so a right click never reaches the picker.
    EXPECT_EQ(menus, 0);
}

// ---- drawing ----

TEST_F(ResultGridTest, DrawingAtChosenPixels)
{
    GridUnderTest t(FilterOutdated);
    t.grid.show();
    // Converting to RGB32 keeps pixel comparisons free of alpha differences.
    const QImage image = t.grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // the 1-pixel light-grey frame
    EXPECT_TRUE(PixelIs(image, 0, 0, QColor(225, 225, 225)));
    EXPECT_TRUE(PixelIs(image, image.width() - 1, image.height() / 2, QColor(225, 225, 225)));
    // rows of 35 pixels inside the frame
    EXPECT_EQ(t.grid.CellRect(1, 0).top() - t.grid.CellRect(0, 0).top(), 35);
    const QPoint origin(1, 1); // viewport in the grid
    const int ethernet = RowOf(t.grid, QStringLiteral("Ethernet"));
    const QRect row = t.grid.CellRect(ethernet, 0).translated(origin);
    const QRect header = t.grid.CellRect(0, 0).translated(origin);
    // header text dark grey, never red
    EXPECT_GT(CountPixels(image, header, QColor(65, 65, 65), 30), 10);
    // the name in red from left + 25, the status in grey below it
    EXPECT_GT(CountPixels(image, QRect(row.left() + 25, row.top(), 200, 17), kOutdatedRed, 30), 10);
    // The leftmost 24 pixels of the row hold the icon, so no red may appear there.
    EXPECT_EQ(CountPixels(image, QRect(row.left(), row.top(), 24, 35), kOutdatedRed, 30), 0);
    // The status band starts 17 pixels below the row top and is drawn in (102, 102, 102).
    EXPECT_GT(CountPixels(image, QRect(row.left() + 25, row.top() + 17, 300, 15), QColor(102, 102, 102), 30),
              10);
    // the class picture at (left, top + 10)
    const QRect icon(row.left(), row.top() + 10, 16, 16);
    // The 16×16 icon starts 10 pixels down; the 9 lines above it (checked below with tolerance 0)
    // must stay pure white.
    EXPECT_GT(CountDiffering(image, icon, Qt::white, 30), 30);
    EXPECT_EQ(CountDiffering(image, QRect(row.left(), row.top(), 16, 9), Qt::white, 0), 0);
    // the same picture as the device list's for the device's class: every opaque pixel as it is
    const QImage picture = ClassImages::ImageFor(t.grid.RowAt(ethernet).classImage).convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            if (qAlpha(picture.pixel(x, y)) != 255)
                continue;
            ++opaque;
            // Masking with 0xffffff compares only the RGB bytes; transparent icon pixels are
            // skipped because the background shows through them.
            EXPECT_EQ(image.pixel(icon.left() + x, icon.top() + y) & 0xffffff, picture.pixel(x, y) & 0xffffff)
                << x << "," << y;
        }
    // At least 11 opaque pixels guard against a comparison that checked nothing.
    EXPECT_GT(opaque, 10);
    // the button: skin inside the cell shrunk by 1 and 4, white label
    const QRect cell = t.grid.CellRect(ethernet, 1).translated(origin);
    // The button skin is the cell inset by 1 pixel on each side and 4 pixels at top and bottom;
    // pixels on the cell edge stay white.
    const QRect skin = cell.adjusted(1, 4, -1, -4);
    EXPECT_TRUE(PixelIs(image, cell.left(), cell.center().y(), Qt::white));
    EXPECT_TRUE(PixelIs(image, cell.center().x(), cell.top() + 1, Qt::white));
    // More than half the skin must differ from white.
    EXPECT_GT(CountDiffering(image, skin, Qt::white, 40), skin.width() * skin.height() / 2);
    // The label area inside the skin must contain white text pixels.
    EXPECT_GT(CountPixels(image, skin.adjusted(8, 2, -20, -2), Qt::white, 60), 10);
}

TEST_F(ResultGridTest, ASelectedRowIsLightBlueWithABrownName)
{
    GridUnderTest t(FilterOutdated);
    t.grid.show();
    const int ethernet = RowOf(t.grid, QStringLiteral("Ethernet"));
    MouseClick(t.grid.viewport(), t.grid.CellRect(ethernet, 0).center());
    const QImage image = t.grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = t.grid.CellRect(ethernet, 0).translated(1, 1);
    // Twenty pixels into the row is left of the name, so only the selection background shows
    // there.
    EXPECT_TRUE(PixelIs(image, row.left() + 20, row.top() + 2, QColor(233, 242, 246)));
    EXPECT_GT(CountPixels(image, QRect(row.left() + 25, row.top(), 200, 17), QColor(121, 65, 41), 30), 10);
    // A selected name uses brown and none of the outdated red, even at the tighter tolerance of
    // 20.
    EXPECT_EQ(CountPixels(image, QRect(row.left() + 25, row.top(), 200, 17), kOutdatedRed, 20), 0);
    // clicking a header leaves no row selected
    MouseClick(t.grid.viewport(), t.grid.CellRect(0, 0).center());
    // Clicking a header clears the selection rather than selecting the header.
    EXPECT_FALSE(t.grid.selectionModel()->hasSelection());
}

// ---- outside texts ----

TEST(ResultGridTextTest, FormatsInOnePass)
{
    using ResultGridText::FormatPrintf;
    // Arguments are inserted in a single pass, so "%s" and "%1" inside an argument come out
    // literally and are never expanded.
    EXPECT_EQ(FormatPrintf(QStringLiteral("%s - %s"), {QStringLiteral("%s"), QStringLiteral("%1")}),
              QStringLiteral("%s - %1"));
    // "%%" becomes one percent sign, and "%d" takes the next argument just as "%s" does.
    EXPECT_EQ(FormatPrintf(QStringLiteral("100%% %d"), {QStringLiteral("7")}), QStringLiteral("100% 7"));
    // A placeholder with no argument left stays as written.
    EXPECT_EQ(FormatPrintf(QStringLiteral("%s %s"), {QStringLiteral("a")}), QStringLiteral("a %s"));
    // Unknown specifiers and a trailing lone "%" are left untouched.
    EXPECT_EQ(FormatPrintf(QStringLiteral("%x %"), {QStringLiteral("a")}), QStringLiteral("%x %"));
}

TEST(ResultGridTextTest, DisplayableTextsShowControlsAndIsolateDirection)
{
    using ResultGridText::Displayable;
    // An empty text stays empty and gets no isolate marks.
    EXPECT_EQ(Displayable(QString()), QString());
    // Non-empty text is wrapped in U+2068 … U+2069, and tab and newline become their visible
    // control pictures U+2409 and U+240A.
    EXPECT_EQ(Displayable(QStringLiteral("a\tb\nc")), QStringLiteral("\u2068a\u2409b\u240ac\u2069"));
    // DEL becomes U+2421, while the C1 control 0x85 becomes the replacement character U+FFFD.
    EXPECT_EQ(Displayable(QString(QChar(0x7f)) + QChar(0x85)), QStringLiteral("\u2068\u2421\ufffd\u2069"));
    // Direction overrides are kept but stay confined inside the isolate.
    EXPECT_EQ(Displayable(QStringLiteral("\u202eabc")), QStringLiteral("\u2068\u202eabc\u2069"));
    // long texts are cut to what a row can show, never inside a character
    const QString longText = QString(QStringLiteral("x")).repeated(ResultGridText::kDisplayLength - 1) +
                             QStringLiteral("\U0001F600") + QStringLiteral("tail");
    EXPECT_EQ(Displayable(longText),
              QChar(0x2068) + longText.left(ResultGridText::kDisplayLength - 1) + QChar(0x2069));
}

TEST_F(ResultGridTest, OutsideTextsAreShownAsTheyAreAndStayInTheirRow)
{
    // 17 characters repeated 400 times gives 6800 characters, far more than a row can show.
    const QString longText = QString(QStringLiteral("Sehr langer Name ")).repeated(400);
    CDeviceInfo* ethernet = fixture.Find("PCI\\VEN_A");
    // Each call builds a new grid so it picks up the current contents of the device record.
    const auto render = [&]
    {
        GridUnderTest t(FilterOutdated);
        t.grid.show();
        QImage image = t.grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
        return std::make_pair(RowTexts(t.grid), image);
    };
    // The baseline is captured before the record is edited.
    const auto [plainRows, plain] = render();

    // The record is edited in place through the pointer the store returned.
    ethernet->m_name = longText + QStringLiteral("\u202e\u0007");
    ethernet->m_manufacturer = QStringLiteral("%1%s%d%%\u200f\u202e\r\n");
    ethernet->m_date = longText;
    ethernet->m_newDate = QStringLiteral("%s");
    const auto [wildRows, wild] = render();
    // Row 1 is Ethernet, right after its header. The row text keeps the raw strings, format
    // specifiers and control characters included, with none of them expanded or replaced.
    EXPECT_EQ(wildRows[1], ethernet->m_name + QStringLiteral(" | %1%s%d%%\u200f\u202e\r\n - Aktuelles: ") +
                               longText + QStringLiteral(" -> Neues: %s | Herunterladen"));
    // every other row looks exactly as before
    GridUnderTest layout(FilterOutdated);
    for (int r = 0; r < layout.grid.RowCount(); ++r)
    {
        if (r == 1)
            continue;
        const QRect row = layout.grid.CellRect(r, 0).united(layout.grid.CellRect(r, 1)).translated(1, 1);
        // Each other row's full width must be pixel-identical, so the wild texts never spill into
        // neighbouring rows.
        EXPECT_EQ(plain.copy(row), wild.copy(row)) << "row " << r;
    }
    // the button of the wild row is still drawn whole
    const QRect cell = layout.grid.CellRect(1, 1).translated(1, 1);
    // The button cell of the edited row must also be unchanged.
    EXPECT_EQ(plain.copy(cell), wild.copy(cell));
}

TEST_F(ResultGridTest, TenThousandDevicesMakeOneRowEach)
{
    ResultsFixture big;
    for (int i = 0; i < 10000; ++i)
    {
        auto* d = new CDeviceInfo();
        // Five-digit zero padding makes string order match numeric order.
        d->m_hardwareId = QStringLiteral("PCI\\VEN_%1").arg(i, 5, 10, QLatin1Char('0'));
        // Devices fall into 20 classes, "Klasse 00" to "Klasse 19".
        d->m_classDescription = QStringLiteral("Klasse %1").arg(i % 20, 2, 10, QLatin1Char('0'));
        d->m_name = QStringLiteral("Gerät %1").arg(i);
        d->m_manufacturer = QStringLiteral("M");
        d->m_version = QStringLiteral("1.0");
        d->m_date = QStringLiteral("2020-01-01");
        // Only odd indices get a new version, so they are the outdated ones.
        d->m_newVersion = i % 2 ? QStringLiteral("2.0") : QString();
        d->m_newDate = QStringLiteral("2024-01-01");
        d->m_driverId = QString::number(i);
        big.store->AddDevice(d);
    }
    GridUnderTest outdated(FilterOutdated);
    // 5000 odd devices fall only in the odd classes 01, 03, …, 19, which adds 10 headers.
    EXPECT_EQ(outdated.grid.RowCount(), 5000 + 10); // odd numbers: ten classes
    GridUnderTest current(FilterCurrent, false);
    // The 5000 even devices fill the even classes 00 to 18, again adding 10 headers.
    EXPECT_EQ(current.grid.RowCount(), 5000 + 10);
    EXPECT_EQ(current.grid.RowAt(0).title, QStringLiteral("Klasse 00"));
    current.grid.show();
    // Scrolling to the last of the 5010 rows and grabbing must still produce an image.
    current.grid.scrollToBottom();
    EXPECT_FALSE(current.grid.grab().isNull());
}
