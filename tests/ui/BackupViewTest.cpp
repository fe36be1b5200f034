// The backup page: texts and places, the listed devices (present, with an installed driver), what "Alle
// sichern" and a row's button hand to the frame, the details of a clicked row, and its look by pixels.
#include "HomePagesSupport.h"
#include "PixelCheck.h"
#include "UiTestSupport.h"

#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/DriverInfoCtrl.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/views/BackupDialog.h"

#include "engine/DeviceInfo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <gtest/gtest.h>

#include <memory>

using namespace homepages;

namespace
{
std::unique_ptr<CBackupDialog> MakePage(PageStore& store)
{
    auto page = std::make_unique<CBackupDialog>(nullptr, store.store.get());
    page->resize(610, 400);
    page->OnInitialUpdate();
    return page;
}

QStringList RowTexts(const CScanResultGridControl* grid)
{
    QStringList texts;
    for (int i = 0; i < grid->RowCount(); ++i)
    {
        const ResultGridRow& row = grid->RowAt(i);
        texts << (row.type == ResultGridRow::Type::Header ? "# " + row.title : row.title + " | " + row.status);
    }
    return texts;
}

// The row of a device, or -1.
int RowOf(const CScanResultGridControl* grid, const QString& hardwareId)
{
    for (int i = 0; i < grid->RowCount(); ++i)
        if (grid->RowAt(i).type == ResultGridRow::Type::Device && grid->RowAt(i).hardwareId == hardwareId)
            return i;
    return -1;
}

// The selected row of the grid, or -1.
int SelectedRow(const CScanResultGridControl* grid)
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}
} // namespace

TEST(BackupView, TitlesHintButtonGridAndDetailsInTheirPlaces)
{
    PageStore store;
    auto page = MakePage(store);
    EXPECT_EQ(page->ViewId(), 4);
    auto* title = page->findChild<CStaticGradientHeader*>("1112");
    auto* sentence = page->findChild<CStaticGradientHeader*>("1118");
    auto* hint = page->findChild<CStaticGradientHeader*>("1225");
    ASSERT_TRUE(title && sentence && hint);
    EXPECT_EQ(title->Text(), "    Treiber sichern");
    EXPECT_EQ(sentence->Text(), "    Führen Sie eine vollständige Sicherung aller Treiber durch.");
    EXPECT_EQ(hint->Text(), "Klicken Sie hier, um alle Treiber vollständig zu sichern.");
    for (const CStaticGradientHeader* header : {title, sentence})
    {
        EXPECT_TRUE(header->HasGradient());
        EXPECT_EQ(header->TextFont(), SharedFonts::SegoeUI_18_900());
        EXPECT_EQ(header->TextColor(), QColor(65, 65, 65));
    }
    EXPECT_FALSE(hint->HasGradient());
    EXPECT_EQ(hint->TextFont(), SharedFonts::SegoeUI_15_500());
    EXPECT_EQ(title->geometry(), DialogUnitsToPixels(QRect(0, 0, 395, 20)));
    EXPECT_EQ(hint->geometry(), DialogUnitsToPixels(QRect(7, 28, 278, 13)));
    EXPECT_EQ(sentence->geometry(), DialogUnitsToPixels(QRect(0, 48, 395, 17)));

    CTransparentButton* all = page->BackupAllButton();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->objectName(), "1169");
    EXPECT_EQ(all->Caption(), "Alle sichern");
    EXPECT_EQ(all->geometry(), QRect(420, 38, 160, 35));
    EXPECT_EQ(page->Grid()->objectName(), "3");
    EXPECT_EQ(page->Grid()->geometry(), QRect(0, 108, 610, 400 - 75 - 108));
    // the shared result grid's columns: the device and its button
    ASSERT_EQ(page->Grid()->ColumnCount(), 2);
    EXPECT_EQ(page->Grid()->Model().Columns()[0], std::make_pair(QString("ResultHeader"), 460));
    EXPECT_EQ(page->Grid()->Model().Columns()[1], std::make_pair(QString("Button"), 100));
    EXPECT_FALSE(page->Grid()->ShowsNewVersion());
    EXPECT_EQ(page->Details()->geometry(), QRect(0, 325, 610, 75));
    EXPECT_FALSE(page->Details()->DetailsShown());
}

TEST(BackupView, ButtonAndGridFollowTheResolution)
{
    struct Case
    {
        int dpi;
        QPoint button;
        int gridTop;
    };
    for (const Case c : {Case{96, {420, 38}, 108}, Case{120, {525, 47}, 135}, Case{144, {630, 58}, 163}})
    {
        SCOPED_TRACE(c.dpi);
        DpiScaler::SetForTesting(c.dpi, c.dpi);
        PageStore store;
        auto page = std::make_unique<CBackupDialog>(nullptr, store.store.get());
        page->resize(DpiScaler::ScaleX(610), DpiScaler::ScaleY(400));
        page->OnInitialUpdate();
        EXPECT_EQ(page->BackupAllButton()->pos(), c.button);
        EXPECT_EQ(page->BackupAllButton()->size(), QSize(160, 35)); // the type's size is not scaled
        EXPECT_EQ(page->Grid()->geometry().top(), c.gridTop);
        EXPECT_EQ(page->Grid()->geometry().bottom() + 1, page->height() - DpiScaler::ScaleY(75));
    }
    DpiScaler::ResetForTesting();
}

TEST(BackupView, ListsPresentDevicesWithAnInstalledDriverGroupedByClass)
{
    PageStore store;
    store.AddFixtureF();
    store.Add("PCI\\VEN_Z", "USB", "USB-Controller", "Hub", "M4", "6.0", "2018-08-08", 32);
    store.Add("PCI\\VEN_Y", "Lower", "eingabegeräte", "Tablet", "M5", "1.0", "2017-07-07", 14);
    auto page = MakePage(store);
    // code-unit order of the class descriptions; the installed state only, also where a version is offered;
    // no device without a version, no unplugged device
    EXPECT_EQ(RowTexts(page->Grid()), QStringList({
                                          "# Grafikkarten",
                                          "GPU | M2 – Aktuelles: 2021-02-02",
                                          "# Netzwerkadapter",
                                          "Ethernet | M1 – Aktuelles: 2020-01-01",
                                          "WLAN | M1 – Aktuelles: 2022-03-03",
                                          "# USB-Controller",
                                          "Hub | M4 – Aktuelles: 2018-08-08",
                                          "# eingabegeräte",
                                          "Tablet | M5 – Aktuelles: 2017-07-07",
                                      }));
}

TEST(BackupView, EmptyStoreOrNoInstalledDriverGivesAnEmptyList)
{
    PageStore store;
    store.Add("ACPI\\F", "Unknown", "Other Devices", "Chipset");
    auto page = MakePage(store);
    EXPECT_EQ(page->Grid()->RowCount(), 0) << "no notice row on this page";
}

TEST(BackupView, BackUpAllHandsEveryDeviceOfTheStoreInAMapOfItsOwn)
{
    PageStore store;
    store.AddFixtureF();
    RecordingFrame frame;
    auto page = MakePage(store);
    MouseClick(page->BackupAllButton(), QPoint(80, 17));
    ASSERT_EQ(frame.calls, QStringList({"BackupDrivers"}));
    const DeviceMap& sent = frame.backups.at(0).devices;
    // all six, the unplugged and version-less ones included, pointing at the store's records
    ASSERT_EQ(sent.size(), 6u);
    for (const auto& [key, device] : store.store->m_devices)
        EXPECT_EQ(CDataStore::FindDeviceInMap(sent, key), device) << key.toStdString();
    // keyed by texts of its own: the worker drops the map without touching a buffer of the store's
    for (const auto& [key, device] : sent)
        EXPECT_TRUE(key.isDetached()) << key.toStdString();
    // the store keeps its map: the worker's map is another object, and emptying it changes nothing here
    frame.backups.clear();
    EXPECT_EQ(store.store->m_devices.size(), 6u);
    EXPECT_NE(store.store->FindDevice("USB\\E"), nullptr);
}

TEST(BackupView, ARowsButtonHandsThatOneDevice)
{
    PageStore store;
    store.AddFixtureF();
    RecordingFrame frame;
    auto page = MakePage(store);
    page->show();
    CScanResultGridControl* grid = page->Grid();
    const int row = RowOf(grid, "PCI\\VEN_A");
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->RowAt(row).buttonKind, 2);
    EXPECT_EQ(grid->ButtonLabel(row), "Sichern");
    // the button cell: column 2, 100 wide after the 460 of the device
    const QRect button = grid->CellRect(row, 1);
    EXPECT_EQ(button.left(), 460);
    EXPECT_EQ(button.width(), 100);
    MouseClick(grid->viewport(), button.center());
    ASSERT_TRUE(SpinUntil([&] { return !frame.calls.isEmpty(); }));
    ASSERT_EQ(frame.calls, QStringList({"BackupDrivers"}));
    const DeviceMap& sent = frame.backups.at(0).devices;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.begin()->first, "PCI\\VEN_A");
    EXPECT_TRUE(sent.begin()->first.isDetached()) << "the key shares the store's buffer";
    EXPECT_EQ(sent.begin()->second, store.store->FindDevice("PCI\\VEN_A"));
    // the click on the button selects nothing
    EXPECT_FALSE(page->Details()->DetailsShown());

    // pressed on the button, released elsewhere: nothing
    MousePress(grid->viewport(), button.center());
    MouseRelease(grid->viewport(), QPoint(10, button.center().y()));
    QApplication::processEvents();
    EXPECT_EQ(frame.calls.size(), 1);

    // a record that left the store sends nothing
    DeviceMap taken = store.store->TakeDevices();
    CDataStore::FreeDevices(taken);
    grid->OnRowButtonClicked(row);
    EXPECT_EQ(frame.calls.size(), 1);
    grid->OnRowButtonClicked(0); // a header row
    EXPECT_EQ(frame.calls.size(), 1);
}

TEST(BackupView, ClickingARowShowsItsDetailsAndARightClickShowsNoMenu)
{
    PageStore store;
    store.AddFixtureF();
    store.Add("PCI\\VEN_A&DEV_1", "Net", "Netzwerkadapter", "Ethernet 2", "M1", "1.0.0.0", "2020-01-01")->m_provider =
        "Provider One";
    RecordingFrame frame;
    auto page = MakePage(store);
    page->show();
    CScanResultGridControl* grid = page->Grid();
    int menus = 0;
    grid->SetMenuPicker(
        [&](QMenu&, const QPoint&) -> QAction*
        {
            ++menus;
            return nullptr;
        });
    const int row = RowOf(grid, "PCI\\VEN_A&DEV_1");
    ASSERT_GE(row, 0);
    MouseClick(grid->viewport(), QPoint(100, grid->CellRect(row, 0).center().y()));
    EXPECT_EQ(SelectedRow(grid), row);
    CDriverInfoCtrl* details = page->Details();
    EXPECT_TRUE(details->DetailsShown());
    EXPECT_EQ(details->DeviceName(), "Ethernet 2");
    EXPECT_EQ(details->Signer(), "Provider One");
    EXPECT_EQ(details->HardwareId(), "PCI\\VEN_A&&DEV_1");
    EXPECT_TRUE(frame.calls.isEmpty());

    // a header row shows nothing new
    details->ShowDriverInfo(nullptr);
    MouseClick(grid->viewport(), QPoint(100, grid->CellRect(0, 0).center().y()));
    EXPECT_FALSE(details->DetailsShown());

    // no menu, no change of ignore marks
    MouseClick(grid->viewport(), QPoint(100, grid->CellRect(row, 0).center().y()), Qt::RightButton);
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(store.store->FindDevice("PCI\\VEN_A&DEV_1")->m_ignore, 0);
}

TEST(BackupView, LooksWhiteWithAFramedListAndSkinnedButtons)
{
    PageStore store;
    store.AddFixtureF();
    auto page = MakePage(store);
    page->show();
    const int row = RowOf(page->Grid(), "PCI\\VEN_C");
    ASSERT_GE(row, 0);
    MouseClick(page->Grid()->viewport(), QPoint(100, page->Grid()->CellRect(row, 0).center().y()));
    const QImage image = page->grab().toImage();
    const QColor white(255, 255, 255);
    EXPECT_TRUE(PixelIs(image, 600, 95, white, 0));
    EXPECT_TRUE(PixelIs(image, 300, 72, white, 0));
    EXPECT_TRUE(PixelIs(image, 605, 380, white, 0));
    // the list's 1-pixel frame
    EXPECT_TRUE(PixelIs(image, 0, 200, QColor(225, 225, 225), 0));
    EXPECT_TRUE(PixelIs(image, 300, 108, QColor(225, 225, 225), 0));
    // the title in grey, the button's skin with its white caption
    EXPECT_GT(CountPixels(image, QRect(0, 0, 300, 33), QColor(65, 65, 65), 30), 10);
    EXPECT_GT(CountDiffering(image, QRect(420, 38, 160, 35), white, 30), 1000);
    // device names in dark blue, the selected one in brown on its light-blue row
    const QRect selected =
        page->Grid()->CellRect(row, 0).translated(page->Grid()->geometry().topLeft() + QPoint(1, 1));
    EXPECT_GT(
        CountPixels(image, QRect(selected.left() + 25, selected.top(), 200, 18), QColor(121, 65, 41), 40), 5);
    EXPECT_TRUE(PixelIs(image, selected.left() + 300, selected.top() + 2, QColor(233, 242, 246), 0));
    EXPECT_GT(CountPixels(image, QRect(25, 108, 200, 150), QColor(0, 53, 123), 40), 10);
}

// The details' class line has room for one line: a long class is cut to its first line, and nothing of the
// cut second line shows under it, at every density.
TEST(BackupView, TheDetailsClassLineShowsItsFirstLineAndNothingOfTheSecond)
{
    CDeviceInfo device;
    device.m_classDescription = QString::fromUtf8("Audio-, Video- und Gamecontroller");
    device.m_name = QStringLiteral("High Definition Audio");
    device.m_hardwareId = QStringLiteral("HDAUDIO\\FUNC_01&VEN_10EC");
    for (const int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        DpiScaler::SetForTesting(dpi, dpi);
        CDriverInfoCtrl details;
        details.ShowDriverInfo(&device);
        auto* line = details.findChild<CTransparentStatic2*>(QStringLiteral("1116"));
        ASSERT_NE(line, nullptr);
        const QImage image = details.grab().toImage();
        const int lineHeight = QFontMetrics(*line->TextFont(), line).height();
        const QRect place = line->geometry();
        // the first line is drawn
        EXPECT_GT(CountDiffering(image, QRect(place.left(), place.top(), place.width(), lineHeight),
                                 QColor(255, 255, 255), 60),
                  20);
        // below it, within the static, nothing
        if (place.height() > lineHeight)
        {
            EXPECT_EQ(CountDiffering(image,
                                     QRect(place.left(), place.top() + lineHeight, place.width(),
                                           place.height() - lineHeight),
                                     QColor(255, 255, 255), 0),
                      0)
                << "the tops of the second line show under the first";
        }
    }
    DpiScaler::ResetForTesting();
}
