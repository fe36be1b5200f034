// The home page: its overview tabs (order, placement, look by pixels, the status tab coming back), the device
// list (class nodes and devices in sort order, details of the selected device, identifiers kept by value,
// a large machine) and the system page (texts, fonts, places, odd machine descriptions).
#include "HomePagesSupport.h"
#include "PageStoreSupport.h"
#include "PixelCheck.h"
#include "UiTestSupport.h"
#include "engine/DataManager.h"

#include "engine/SystemDetails.h"
#include "support/EnvGuard.h"
#include "tools/httpserver/LoopbackServer.h"
#include "ui/GUIManager.h"
#include "ui/common/ClassImages.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/DriverInfoCtrl.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/frame/FrameEngine.h"
#include "ui/panels/DeviceList.h"
#include "ui/panels/DriverStatusDialog.h"
#include "ui/panels/SystemInfo.h"
#include "ui/views/HalvaneView.h"

#include <QFile>
#include <QFontMetrics>
#include <QSet>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace homepages;

namespace
{
const QColor kWhite(255, 255, 255);
const QColor kActiveTitle(164, 55, 58);
const QColor kTitle(65, 65, 65);
const QColor kOutline(225, 225, 225);

std::unique_ptr<CHalvaneView> MakeHomeView()
{
    auto view = std::make_unique<CHalvaneView>();
    view->resize(610, 400);
    view->OnInitialUpdate();
    return view;
}

QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

QTreeWidgetItem* FindItem(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i)
    {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

CTransparentStatic2* StaticOf(const QWidget* page, int id)
{
    return page->findChild<CTransparentStatic2*>(QString::number(id));
}
} // namespace

// ---- overview tabs ----

TEST(HomeView, ThreeTabsInOrderWithTheDriverStatusActive)
{
    auto view = MakeHomeView();
    COverviewTab* tabs = view->TabWindow();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->objectName(), "1");
    ASSERT_EQ(tabs->GetTabsNum(), 3);
    EXPECT_EQ(tabs->GetTabLabel(0), "System");
    EXPECT_EQ(tabs->GetTabLabel(1), "Geräteliste");
    EXPECT_EQ(tabs->GetTabLabel(2), "Treiberstatus");
    EXPECT_EQ(tabs->GetActiveTab(), 2);
    EXPECT_EQ(tabs->geometry(), QRect(0, 0, 610, 400));
    EXPECT_TRUE(view->DriverStatusPage()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->DeviceListPage()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->SystemPage()->isVisibleTo(view.get()));
    // the pages fill the area below the 33-pixel strip, without a frame
    EXPECT_EQ(view->DeviceListPage()->geometry(), QRect(0, 33, 610, 367));
    EXPECT_EQ(view->ViewId(), 1);
    // a second set-up changes nothing
    view->CreateTabs();
    EXPECT_EQ(view->TabWindow(), tabs);
    EXPECT_EQ(tabs->GetTabsNum(), 3);
}

TEST(HomeView, TabsArePlacedByTheFixedRuleAtAnyResolution)
{
    for (const int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(dpi);
        DpiScaler::SetForTesting(dpi, dpi);
        auto view = MakeHomeView();
        const COverviewTab* tabs = view->TabWindow();
        // Windows edges 5-150, 155-300, 305-450; from 7 below the strip's top to 1 below its bottom
        EXPECT_EQ(tabs->GetTabRect(0), QRect(5, 7, 145, 27));
        EXPECT_EQ(tabs->GetTabRect(1), QRect(155, 7, 145, 27));
        EXPECT_EQ(tabs->GetTabRect(2), QRect(305, 7, 145, 27));
        EXPECT_EQ(tabs->TabsArea(), QRect(0, 0, 610, 33));
    }
    DpiScaler::ResetForTesting();
}

TEST(HomeView, TabStripIsWhiteWithABoxedActiveTabAndGreyTitles)
{
    auto view = MakeHomeView();
    const QImage image = view->grab().toImage();

    // the whole strip is white where no tab stands: left of the first tab, between tabs, right of the last,
    // and above the tabs
    for (const QPoint p : {QPoint(2, 20), QPoint(152, 20), QPoint(302, 20), QPoint(500, 20), QPoint(605, 30),
                           QPoint(100, 3), QPoint(400, 3)})
        EXPECT_TRUE(PixelIs(image, p.x(), p.y(), kWhite, 0)) << p.x() << "," << p.y();

    // the active tab: a grey outline on its left, top and right edges, open at the bottom
    const QRect active = view->TabWindow()->GetTabRect(2);
    EXPECT_GT(CountPixels(image, QRect(active.left(), active.top() + 6, 3, 10), kOutline, 2), 0);
    EXPECT_GT(CountPixels(image, QRect(active.right() - 2, active.top() + 6, 3, 10), kOutline, 2), 0);
    EXPECT_GT(CountPixels(image, QRect(active.left() + 20, active.top(), 100, 3), kOutline, 2), 0);
    EXPECT_EQ(CountPixels(image, QRect(active.left() + 4, 31, active.width() - 8, 3), kOutline, 2), 0);
    // inside it white, with a dark-red title and no grey one
    EXPECT_TRUE(PixelIs(image, active.left() + 8, active.top() + 6, kWhite, 0));
    EXPECT_GT(CountPixels(image, active, kActiveTitle, 30), 10);
    EXPECT_EQ(CountPixels(image, active, kTitle, 8), 0);

    // the inactive tabs: no box, grey titles
    for (const int tab : {0, 1})
    {
        SCOPED_TRACE(tab);
        const QRect r = view->TabWindow()->GetTabRect(tab);
        EXPECT_EQ(CountPixels(image, QRect(r.left(), r.top(), 3, r.height()), kOutline, 2), 0);
        EXPECT_EQ(CountPixels(image, QRect(r.left(), r.top(), r.width(), 2), kOutline, 2), 0);
        EXPECT_GT(CountPixels(image, r, kTitle, 30), 10);
        EXPECT_EQ(CountPixels(image, r, kActiveTitle, 30), 0);
    }
    // no frame around the page area
    EXPECT_TRUE(PixelIs(image, 0, 200, kWhite, 0));
    EXPECT_TRUE(PixelIs(image, 609, 200, kWhite, 0));
    EXPECT_TRUE(PixelIs(image, 300, 399, kWhite, 0));
}

TEST(HomeView, ClickingATabShowsItsPageAndAStatusChangeBringsTheDriverStatusBack)
{
    auto view = MakeHomeView();
    COverviewTab* tabs = view->TabWindow();
    MouseClick(tabs, tabs->GetTabRect(1).center());
    EXPECT_EQ(tabs->GetActiveTab(), 1);
    EXPECT_TRUE(view->DeviceListPage()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->DriverStatusPage()->isVisibleTo(view.get()));
    // a click on the strip beside the tabs changes nothing
    MouseClick(tabs, QPoint(500, 20));
    EXPECT_EQ(tabs->GetActiveTab(), 1);

    MouseClick(tabs, tabs->GetTabRect(0).center());
    EXPECT_EQ(tabs->GetActiveTab(), 0);
    EXPECT_TRUE(view->SystemPage()->isVisibleTo(view.get()));

    CGUIManager::GetInstance()->OnStatusChanged();
    EXPECT_EQ(tabs->GetActiveTab(), 2);
    EXPECT_TRUE(view->DriverStatusPage()->isVisibleTo(view.get()));
}

TEST(HomeView, RegistersForNotificationsAndUnregistersWhenDestroyed)
{
    auto view = MakeHomeView();
    const auto handlers = CGUIManager::GetInstance()->Handlers();
    EXPECT_NE(std::find(handlers.begin(), handlers.end(), static_cast<ICallbackHandler*>(view.get())),
              handlers.end());
    const ICallbackHandler* handler = view.get();
    const ICallbackHandler* systemPage = view->SystemPage();
    view.reset();
    for (const ICallbackHandler* h : CGUIManager::GetInstance()->Handlers())
    {
        EXPECT_NE(h, handler);
        EXPECT_NE(h, systemPage);
    }
    // a broadcast after the view is gone reaches nothing of it
    CGUIManager::GetInstance()->OnStatusChanged();
}

// ---- device list ----

class DeviceListTest : public ::testing::Test
{
protected:
    std::unique_ptr<CDeviceTree> MakePage()
    {
        auto page = std::make_unique<CDeviceTree>(nullptr, store.store.get());
        page->resize(610, 367);
        page->OnInitDialog();
        return page;
    }

    PageStore store;
};

TEST_F(DeviceListTest, EmptyMapShowsOnlyTheExpandedRoot)
{
    auto page = MakePage();
    QTreeWidget* tree = page->Tree();
    EXPECT_EQ(tree->objectName(), "1083");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(store.store->GetOsName(), "Microsoft Windows 10 Pro 64 bit");
    EXPECT_EQ(root->text(0), "WERKSTATT-PC(Microsoft Windows 10 Pro 64 bit)");
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(CDeviceTree::RootText("host", "Windows 10 Pro 64-bit"), "host(Windows 10 Pro 64-bit)");
    EXPECT_EQ(CDeviceTree::RootText("", "Windows 10"), "(Windows 10)");
}

// The root names the machine looked after: its own name, or the unknown text, never this host's name.
TEST(DeviceListRoot, NamesTheMachineOrSaysItIsUnknown)
{
    const struct
    {
        std::optional<QString> name;
        const char* root;
    } cases[] = {
        {QStringLiteral("DESKTOP-7KQ2M4F"), "DESKTOP-7KQ2M4F(Microsoft Windows 10 Pro 64 bit)"},
        {std::nullopt, "Unbekannt(Microsoft Windows 10 Pro 64 bit)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.root);
        SystemFacts facts;
        facts.computerName = c.name;
        PageStore store(facts);
        CDeviceTree page(nullptr, store.store.get());
        page.resize(610, 367);
        page.OnInitDialog();
        EXPECT_EQ(page.RootItem()->text(0), QString::fromUtf8(c.root));
    }
}

TEST_F(DeviceListTest, ClassesAndDevicesAreSortedByTheirTexts)
{
    store.AddFixtureF();
    auto page = MakePage();
    QTreeWidgetItem* root = page->RootItem();
    EXPECT_EQ(ChildTexts(root),
              QStringList({"Grafikkarten", "Netzwerkadapter", "Other Devices", "Unplugged Devices"}));
    EXPECT_EQ(ChildTexts(FindItem(root, "Netzwerkadapter")), QStringList({"Ethernet", "WLAN"}));
    // the tree lists unplugged devices, namesakes of present ones included
    EXPECT_EQ(ChildTexts(FindItem(root, "Unplugged Devices")), QStringList({"Stick", "WLAN"}));
    EXPECT_EQ(page->Tree()->font(), *SharedFonts::SegoeUI_15_500());
}

TEST_F(DeviceListTest, SortIgnoresCaseAndAccentsAndKeepsTwoClassesWithOneDescription)
{
    store.Add("A\\1", "HIDClass", "eingabegeräte", "zeta");
    store.Add("A\\2", "HIDClass", "eingabegeräte", "Äpfel");
    store.Add("A\\3", "HIDClass", "eingabegeräte", "beta");
    store.Add("B\\1", "Display", "Grafikkarten", "GPU");
    store.Add("C\\1", "Mouse", "Mäuse", "Maus");
    store.Add("D\\1", "Modem", "Modems", "Modem");
    store.Add("E\\1", "NetA", "Netz", "one");
    store.Add("E\\2", "NetB", "Netz", "two");
    auto page = MakePage();
    EXPECT_EQ(ChildTexts(page->RootItem()),
              QStringList({"eingabegeräte", "Grafikkarten", "Mäuse", "Modems", "Netz", "Netz"}));
    EXPECT_EQ(ChildTexts(page->RootItem()->child(0)), QStringList({"Äpfel", "beta", "zeta"}));
    EXPECT_EQ(page->RootItem()->child(4)->childCount(), 1);
    EXPECT_EQ(page->RootItem()->child(5)->childCount(), 1);
    EXPECT_TRUE(CDeviceTree::SortsBefore("apfel", "Birne"));
    EXPECT_TRUE(CDeviceTree::SortsBefore("Äpfel", "Birne"));
    EXPECT_FALSE(CDeviceTree::SortsBefore("Birne", "apfel"));
}

TEST_F(DeviceListTest, SelectingADeviceShowsItsDetailsAndANodeShowsTheHint)
{
    store.AddFixtureF();
    auto page = MakePage();
    CDriverInfoCtrl* details = page->Details();
    ASSERT_NE(details, nullptr);
    // the details fill the bottom 77 pixels; the tree ends above them
    EXPECT_EQ(details->geometry(), QRect(0, 367 - 77, 610, 77));
    EXPECT_EQ(page->Tree()->geometry().bottom(), 367 - 77 - 1);
    EXPECT_FALSE(details->DetailsShown());

    QTreeWidgetItem* ethernet = FindItem(FindItem(page->RootItem(), "Netzwerkadapter"), "Ethernet");
    ASSERT_NE(ethernet, nullptr);
    page->Tree()->setCurrentItem(ethernet);
    EXPECT_TRUE(details->DetailsShown());
    EXPECT_EQ(details->ClassLine(), "Netzwerkadapter:");
    EXPECT_EQ(details->DeviceName(), "Ethernet");
    EXPECT_EQ(details->Version(), "1.0.0.0");
    EXPECT_EQ(details->InfFile(), "oem12.inf");
    EXPECT_EQ(details->Signer(), "Provider One");

    page->Tree()->setCurrentItem(FindItem(page->RootItem(), "Grafikkarten"));
    EXPECT_FALSE(details->DetailsShown());
    EXPECT_TRUE(details->findChild<QWidget*>("1131")->isVisibleTo(details));
    page->Tree()->setCurrentItem(page->RootItem());
    EXPECT_FALSE(details->DetailsShown());
}

TEST_F(DeviceListTest, ItemsKeepTheIdentifierByValueSoAReplacedRecordIsNotTouched)
{
    store.AddFixtureF();
    auto page = MakePage();
    QTreeWidgetItem* ethernet = FindItem(FindItem(page->RootItem(), "Netzwerkadapter"), "Ethernet");
    EXPECT_EQ(ethernet->data(0, Qt::UserRole).toString(), "PCI\\VEN_A");
    // the records go away (a scan replaced them): the item still names its device and finds nothing
    DeviceMap taken = store.store->TakeDevices();
    CDataStore::FreeDevices(taken);
    page->Tree()->setCurrentItem(ethernet);
    EXPECT_FALSE(page->Details()->DetailsShown());
    // a new record under the same identifier is found
    store.Add("PCI\\VEN_A", "Net", "Netzwerkadapter", "Ethernet 2", "M9", "7.0");
    page->Tree()->setCurrentItem(FindItem(page->RootItem(), "Grafikkarten"));
    page->Tree()->setCurrentItem(ethernet);
    EXPECT_EQ(page->Details()->DeviceName(), "Ethernet 2");
}

TEST_F(DeviceListTest, NamesWithControlCharactersStayOnOneLine)
{
    store.Add("PCI\\X\nY", "Net", "Netz\twerk", "Gerät\r\nzwei\x01", "Her\x1bsteller", "1.0");
    auto page = MakePage();
    QTreeWidgetItem* node = page->RootItem()->child(0);
    EXPECT_EQ(node->text(0), "Netz werk");
    EXPECT_EQ(node->child(0)->text(0), "Gerät  zwei ");
    EXPECT_EQ(node->child(0)->data(0, Qt::UserRole).toString(), "PCI\\X\nY"); // kept as it is for the lookup
    page->Tree()->setCurrentItem(node->child(0));
    EXPECT_EQ(page->Details()->Manufacturer(), "Her steller");
    EXPECT_EQ(page->Details()->HardwareId(), "PCI\\X Y");
}

TEST_F(DeviceListTest, TenThousandDevicesAllAppearSorted)
{
    for (int i = 0; i < 10000; ++i)
    {
        const int cls = i % 25;
        store.Add(QStringLiteral("PCI\\VEN_%1").arg(i, 5, 10, QLatin1Char('0')),
                  QStringLiteral("Class%1").arg(cls),
                  QStringLiteral("Klasse %1").arg(cls, 2, 10, QLatin1Char('0')),
                  QStringLiteral("Gerät %1").arg(9999 - i, 4, 10, QLatin1Char('0')), "M", "1.0", "", cls);
    }
    auto page = MakePage();
    QTreeWidgetItem* root = page->RootItem();
    ASSERT_EQ(root->childCount(), 25);
    int total = 0;
    for (int c = 0; c < root->childCount(); ++c)
    {
        QTreeWidgetItem* node = root->child(c);
        EXPECT_EQ(node->text(0), QStringLiteral("Klasse %1").arg(c, 2, 10, QLatin1Char('0')));
        total += node->childCount();
        for (int d = 1; d < node->childCount(); ++d)
            ASSERT_LT(node->child(d - 1)->text(0), node->child(d)->text(0));
    }
    EXPECT_EQ(total, 10000);
    // the last device by name stands last in its class, and selecting it finds its record
    QTreeWidgetItem* node = FindItem(root, "Klasse 00");
    QTreeWidgetItem* last = node->child(node->childCount() - 1);
    EXPECT_EQ(last->text(0), "Gerät 9999");
    page->Tree()->setCurrentItem(last);
    EXPECT_EQ(page->Details()->HardwareId(), "PCI\\VEN_00000");
    // the list of 10,000 paints
    EXPECT_FALSE(page->grab().toImage().isNull());
}

TEST_F(DeviceListTest, RendersLinesIconsAndTheHintOnWhite)
{
    store.AddFixtureF();
    auto page = MakePage();
    const QImage image = page->grab().toImage();
    // white around the texts, some dotted line pixels and icons in the tree's left part
    EXPECT_TRUE(PixelIs(image, 600, 200, kWhite, 0));
    EXPECT_GT(CountPixels(image, QRect(0, 0, 60, 200), QColor(160, 160, 160), 10), 10);
    // the hint shows in the bottom strip
    EXPECT_GT(CountPixels(image, QRect(0, 367 - 77, 610, 77), QColor(0, 0, 0), 60), 20);
}

// ---- system page ----

TEST(SystemPage, LabelsAndValuesAtTheirPlacesInTheirFonts)
{
    PageStore machine;
    CSystemInformation page(nullptr, machine.store->GetSystemDetails());
    page.OnInitDialog();
    const CSystemDetails& details = *machine.store->GetSystemDetails();
    struct Expected
    {
        int id;
        QString text;
        const QFont* font;
        QRect units;
    };
    const Expected rows[] = {
        {1177, "Brenvik Drivers hat den Computer erfolgreich identifiziert!", SharedFonts::SegoeUI_17_900(),
         QRect(10, 6, 279, 12)},
        {1178, "Es ist sicher gestellt, dass Sie Treiber-Aktualisierungen nur für diesen Computer erhalten.",
         SharedFonts::SegoeUI_15_500(), QRect(10, 18, 309, 15)},
        {1179, "Hersteller:", SharedFonts::SegoeUI_15_900(), QRect(10, 48, 111, 10)},
        {1180, "Modell:", SharedFonts::SegoeUI_15_900(), QRect(10, 62, 111, 10)},
        {1181, "Betriebssystem:", SharedFonts::SegoeUI_15_900(), QRect(10, 76, 111, 10)},
        {1185, "Gesamter Speicher:", SharedFonts::SegoeUI_15_900(), QRect(10, 90, 111, 10)},
        {1182, "Prozessor:", SharedFonts::SegoeUI_15_900(), QRect(10, 104, 111, 10)},
        {1183, "Physische Prozessoren:", SharedFonts::SegoeUI_15_900(), QRect(10, 118, 111, 10)},
        {1184, "Logische Prozessoren:", SharedFonts::SegoeUI_15_900(), QRect(10, 132, 111, 10)},
        {1100, "Brenvik Test Systems", SharedFonts::SegoeUI_15_500(), QRect(125, 48, 170, 10)},
        {1107, "Workstation 7", SharedFonts::SegoeUI_15_500(), QRect(125, 62, 170, 10)},
        {1108, "Microsoft Windows 10 Pro 64 bit", SharedFonts::SegoeUI_15_500(), QRect(125, 76, 170, 10)},
        {1109, details.GetMemory(), SharedFonts::SegoeUI_15_500(), QRect(125, 90, 170, 10)},
        {1101, "Test CPU 3.2 GHz", SharedFonts::SegoeUI_15_500(), QRect(125, 104, 170, 10)},
        {1110, "1", SharedFonts::SegoeUI_15_500(), QRect(125, 118, 170, 10)},
        {1102, "8", SharedFonts::SegoeUI_15_500(), QRect(125, 132, 170, 10)},
    };
    for (const Expected& row : rows)
    {
        SCOPED_TRACE(row.id);
        const CTransparentStatic2* label = StaticOf(&page, row.id);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Text(), row.text);
        EXPECT_EQ(label->TextFont(), row.font);
        EXPECT_EQ(label->geometry(), CSystemInformation::UnitsToPixels(row.units));
    }
    EXPECT_FALSE(details.GetMemory().isEmpty());
    // the template fills the 610-pixel page: 347 x 225 units of 7 x 18 base units
    EXPECT_EQ(CSystemInformation::TemplateSize(), QSize(607, 506));
    EXPECT_EQ(CSystemInformation::UnitsToPixels(QRect(125, 48, 170, 10)), QRect(219, 108, 297, 23));
}

TEST(SystemPage, ValuesAreReadOnceAndAStatusChangeOnlyRepaints)
{
    PageStore machine;
    CSystemInformation page(nullptr, machine.store->GetSystemDetails());
    page.OnInitDialog();
    machine.store->m_systemDetails.SetManufacturer(QStringLiteral("Changed Later"));
    page.OnStatusChanged();
    EXPECT_EQ(StaticOf(&page, 1100)->Text(), "Brenvik Test Systems");
}

TEST(SystemPage, EmptyLongAndOddFieldsStayInsideTheirPlaces)
{
    SystemFacts facts;
    facts.manufacturer = QString();
    facts.model = QString(5000, QLatin1Char('M'));
    facts.processorName = QStringLiteral("CPU\twith\r\nbreaks\x01 & more");
    facts.processors = QString();
    PageStore machine(facts);
    CSystemInformation page(nullptr, machine.store->GetSystemDetails());
    page.resize(610, 367);
    page.OnInitDialog();
    EXPECT_EQ(StaticOf(&page, 1100)->Text(), machine.store->GetSystemDetails()->GetManufacturer());
    EXPECT_EQ(StaticOf(&page, 1107)->Text().size(), 5000);
    // one line, no control characters, the '&' shown as it is
    EXPECT_EQ(StaticOf(&page, 1101)->Text(), "CPU with  breaks  && more");

    const QImage image = page.grab().toImage();
    // the long model is cut inside its place: nothing drawn right of the value column, and the rows below
    // keep their own place (the next value row starts with white above its text)
    const QRect model = StaticOf(&page, 1107)->geometry();
    EXPECT_EQ(CountDiffering(image,
                             QRect(model.right() + 1, model.top(), 610 - model.right() - 1, model.height()),
                             kWhite, 0),
              0);
    EXPECT_GT(CountDiffering(image, model, kWhite, 60), 0);
    const QRect os = StaticOf(&page, 1108)->geometry();
    EXPECT_EQ(CountDiffering(image, QRect(os.left(), os.top(), os.width(), 1), kWhite, 0), 0);
}

// ---- driver details ----

TEST(DriverDetails, FieldsFromTheRecordWithTheProviderAsSigner)
{
    CDriverInfoCtrl details;
    EXPECT_EQ(details.objectName(), "242");
    EXPECT_EQ(details.size(), DialogUnitsToPixels(QSize(393, 72)));
    EXPECT_FALSE(details.DetailsShown());
    EXPECT_EQ(StaticOf(&details, 1131)->Text(), "Klicken Sie auf eines der Geräte, um Details anzuzeigen.");
    EXPECT_TRUE(StaticOf(&details, 1131)->isVisibleTo(&details));
    EXPECT_FALSE(StaticOf(&details, 1117)->isVisibleTo(&details));

    CDeviceInfo device;
    device.m_classDescription = "Netzwerkadapter";
    device.m_name = "R&D Adapter";
    device.m_manufacturer = "Realtek";
    device.m_provider = "Realtek Semiconductor Corp.";
    device.m_version = "10.1.2.3";
    device.m_infFile = "oem12.inf";
    device.m_hardwareId = "PCI\\VEN_10EC&DEV_8168&SUBSYS_1";
    details.ShowDriverInfo(&device);
    EXPECT_TRUE(details.DetailsShown());
    EXPECT_FALSE(StaticOf(&details, 1131)->isVisibleTo(&details));
    struct Field
    {
        int id;
        QString text;
        const QFont* font;
        QRect units;
    };
    const Field fields[] = {
        {1116, "Netzwerkadapter:", SharedFonts::SegoeUI_14_500(), QRect(6, 8, 59, 8)},
        // texts from the record are doubled, so that the static shows every '&'
        {1117, "R&&D Adapter", SharedFonts::SegoeUI_14_900(), QRect(72, 8, 121, 8)},
        {1224, "Hersteller:", SharedFonts::SegoeUI_14_500(), QRect(6, 20, 59, 8)},
        {1119, "Realtek", SharedFonts::SegoeUI_14_900(), QRect(72, 20, 121, 8)},
        {1120, "Aktuelle Version:", SharedFonts::SegoeUI_14_500(), QRect(6, 32, 59, 8)},
        {1121, "10.1.2.3", SharedFonts::SegoeUI_14_900(), QRect(72, 32, 121, 8)},
        {1122, "Signaturgeber:", SharedFonts::SegoeUI_14_500(), QRect(199, 8, 59, 8)},
        {1123, "Realtek Semiconductor Corp.", SharedFonts::SegoeUI_14_900(), QRect(260, 8, 118, 8)},
        {1124, "Inf-Datei:", SharedFonts::SegoeUI_14_500(), QRect(199, 20, 59, 8)},
        {1125, "oem12.inf", SharedFonts::SegoeUI_14_900(), QRect(260, 20, 118, 8)},
        {1126, "Hardware ID:", SharedFonts::SegoeUI_14_500(), QRect(199, 32, 59, 8)},
        {1128, "PCI\\VEN_10EC&&DEV_8168&&SUBSYS_1", SharedFonts::SegoeUI_14_900(), QRect(260, 32, 118, 8)},
    };
    for (const Field& f : fields)
    {
        SCOPED_TRACE(f.id);
        const CTransparentStatic2* label = StaticOf(&details, f.id);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisibleTo(&details));
        EXPECT_EQ(label->Text(), f.text);
        EXPECT_EQ(label->TextFont(), f.font);
        EXPECT_EQ(label->geometry(), DialogUnitsToPixels(f.units));
    }
    // values are one line cut with "..."
    EXPECT_EQ(StaticOf(&details, 1123)->StaticStyle(), CTransparentStatic2::SS_WORDELLIPSIS);

    // none: the hint comes back, the texts stay
    details.ShowDriverInfo(nullptr);
    EXPECT_FALSE(details.DetailsShown());
    EXPECT_TRUE(StaticOf(&details, 1131)->isVisibleTo(&details));
    EXPECT_EQ(details.Signer(), "Realtek Semiconductor Corp.");
}

TEST(DriverDetails, ALongHardwareIdentifierIsCutAtItsEndAndShownWholeAsATooltip)
{
    for (const int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(dpi);
        DpiScaler::SetForTesting(dpi, dpi);
        CDriverInfoCtrl details;
        const QImage empty = details.grab().toImage().convertToFormat(QImage::Format_RGB32);
        CDeviceInfo device;
        device.m_name = "Grafik";
        device.m_hardwareId = "PCI\\VEN_8086&DEV_4680&SUBSYS_7D1A1028&REV_0C";
        details.ShowDriverInfo(&device);
        const CTransparentStatic2* value = StaticOf(&details, 1128);
        EXPECT_EQ(value->toolTip(), "PCI\\VEN_8086&DEV_4680&SUBSYS_7D1A1028&REV_0C");
        const QImage image = details.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = value->geometry();
        const QColor background = Pixel(empty, area.center());
        const QRect ink = InkBox(image, area, background);
        ASSERT_FALSE(ink.isEmpty());
        const int line = QFontMetrics(*SharedFonts::SegoeUI_14_900()).ascent();
        // it starts with the tall letters of "PCI", not with the dots of "..."
        const QRect start = InkBox(image, QRect(ink.left(), area.top(), 4, area.height()), background);
        EXPECT_GT(start.height(), line / 2);
        // and ends with the dots of "...": low and short, inside the label
        const QRect end = InkBox(image, QRect(ink.right() - 2, area.top(), 3, area.height()), background);
        EXPECT_LE(end.height(), std::max(3, line / 3));
        EXPECT_LE(ink.right(), area.right());
        DpiScaler::ResetForTesting();
    }
    // markup in an identifier from outside shows as it is
    CDriverInfoCtrl details;
    CDeviceInfo device;
    device.m_hardwareId = "USB\\<b>X</b>";
    details.ShowDriverInfo(&device);
    EXPECT_EQ(StaticOf(&details, 1128)->toolTip(), "<qt>USB\\&lt;b&gt;X&lt;/b&gt;</qt>");
}

// ---- class pictures ----

TEST(ClassPictures, OnePicturePerClassIndexAndTheComputerLast)
{
    const KitImageList& list = ClassImages::List();
    EXPECT_EQ(list.Count(), ClassImages::kClassImageCount + 1);
    EXPECT_EQ(ClassImages::ComputerImage(), list.Count() - 1);
    for (int i = 0; i < list.Count(); ++i)
    {
        SCOPED_TRACE(i);
        const QImage image = list.Image(i);
        ASSERT_EQ(image.size(), QSize(16, 16));
        // every picture draws something and leaves some of its cell transparent
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        EXPECT_GT(opaque, 10);
        EXPECT_LT(opaque, 256);
    }
    // an index outside the list draws the picture of index 0
    EXPECT_EQ(ClassImages::ImageFor(-1), list.Image(0));
    EXPECT_EQ(ClassImages::ImageFor(1000), list.Image(0));
    EXPECT_EQ(ClassImages::ImageFor(23), list.Image(23));
}

// docs/machine-image.md tells image authors which number draws which picture: each row's numbers draw one
// picture, different rows different pictures, and every number it does not list the plain picture of 0.
TEST(ClassPictures, TheMachineImageDocumentTellsWhatEachNumberDraws)
{
    QFile document(QStringLiteral(BRENVIK_SOURCE_DIR "/docs/machine-image.md"));
    ASSERT_TRUE(document.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(document.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("### Class pictures"));
    ASSERT_GE(section, 0);
    std::vector<std::vector<int>> rows;
    for (const QString& line : text.mid(section).split(QLatin1Char('\n')))
    {
        if (!line.startsWith(QLatin1Char('|')))
        {
            if (!rows.empty())
                break; // the table has ended
            continue;
        }
        const QString first = line.section(QLatin1Char('|'), 1, 1).trimmed();
        std::vector<int> numbers;
        for (const QString& part : first.split(QLatin1Char(',')))
        {
            bool ok = false;
            const int number = part.trimmed().toInt(&ok);
            if (ok)
                numbers.push_back(number);
        }
        if (!numbers.empty())
            rows.push_back(numbers);
    }
    ASSERT_GE(rows.size(), 15u);
    QSet<int> listed;
    std::vector<QImage> pictures;
    for (const std::vector<int>& row : rows)
    {
        SCOPED_TRACE(row.front());
        for (const int number : row)
        {
            EXPECT_FALSE(listed.contains(number)) << number << " is listed twice";
            listed.insert(number);
            EXPECT_EQ(ClassImages::ImageFor(number), ClassImages::ImageFor(row.front())) << number;
        }
        for (const QImage& other : pictures)
            EXPECT_NE(ClassImages::ImageFor(row.front()), other);
        pictures.push_back(ClassImages::ImageFor(row.front()));
    }
    ASSERT_TRUE(listed.contains(0));
    for (int number = 0; number < ClassImages::kClassImageCount; ++number)
    {
        if (listed.contains(number))
            continue;
        EXPECT_EQ(ClassImages::ImageFor(number), ClassImages::ImageFor(0)) << number << " is not listed";
    }
}

TEST_F(DeviceListTest, TheItemUnderThePointerIsUnderlinedUntilThePointerLeaves)
{
    store.AddFixtureF();
    auto page = MakePage();
    page->show();
    QTreeWidgetItem* node = FindItem(page->RootItem(), "Grafikkarten");
    const QRect at = page->Tree()->visualItemRect(node);
    MouseMove(page->Tree()->viewport(), at.center());
    EXPECT_EQ(page->HotItem(), node);
    EXPECT_TRUE(node->font(0).underline());
    EXPECT_EQ(node->foreground(0).color(), QColor(0, 102, 204));
    MouseLeave(page->Tree()->viewport());
    EXPECT_EQ(page->HotItem(), nullptr);
    EXPECT_FALSE(node->font(0).underline());
}

// ---- the driver status tab inside the home page ----

TEST(HomeView, TheMoreButtonsOfTheStatusTabSwitchToTheResultsTabs)
{
    PageStore store;
    store.AddFixtureF();
    RecordingFrame frame;
    CHalvaneView view(nullptr, store.store.get());
    view.resize(610, 400);
    view.OnInitialUpdate();
    view.show();
    CDriverDialog* status = view.DriverStatusPage();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->objectName(), "191");
    EXPECT_EQ(status->parentWidget(), view.TabWindow());
    CTransparentButton* outdated = status->MoreOutdated();
    CTransparentButton* ignored = status->MoreIgnored();
    ASSERT_TRUE(outdated && ignored);
    MouseClick(outdated, outdated->rect().center());
    MouseClick(ignored, ignored->rect().center());
    EXPECT_EQ(frame.calls, QStringList({"SwitchView 2 0", "SwitchView 2 1"}));
}

TEST(HomeView, AHomePageBuiltAgainShowsTheStoresCountsOfThatMoment)
{
    PageStore store;
    store.AddFixtureF();
    auto counts = [&]
    {
        CHalvaneView view(nullptr, store.store.get());
        view.resize(610, 400);
        view.OnInitialUpdate();
        QStringList texts;
        const QTableWidget* grid = view.DriverStatusPage()->Grid();
        for (int row = 0; row < grid->rowCount(); ++row)
            texts << grid->item(row, 1)->text();
        return texts;
    };
    const QStringList before = counts();
    ASSERT_EQ(before.size(), 4);
    EXPECT_EQ(before.at(0), CDriverDialog::StatusRowText(0, 2));
    store.store->FindDevice("PCI\\VEN_C")->m_newVersion = "9.0";
    const QStringList after = counts();
    EXPECT_EQ(after.at(0), CDriverDialog::StatusRowText(0, 3));
}

// A first scan whose device list the service answered with an HTTP error: the home page never calls the
// devices it read current. The outdated row says nothing was checked, the current row counts them as not
// checked, no scan time shows (there is no answered scan), and the headline says the database was not
// reached.
TEST(HomeView, AfterAFirstScanTheServiceDidNotAnswerNoDriverIsCalledCurrent)
{
    PageStore store;
    page_support::ScriptedMessages messages;
    loophttp::Server server([](const loophttp::Request&)
                            { return loophttp::Response(500, "<html>Internal Server Error</html>"); });
    ASSERT_TRUE(server.Ok());
    EnvGuard env;
    env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
    const auto sample = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
    CDataManager engine(*store.store, sample->Devices());
    // the frame's way: the window shows the connection failure, standard error says why
    CEngineOperations operations(engine);
    testing::internal::CaptureStderr();
    operations.ScanDevices(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("Brenvik Drivers: the driver service could not be asked: the service answered the device "
                 "list with HTTP status 500"),
        std::string::npos)
        << err;
    ASSERT_EQ(messages.Texts(),
              QStringList{QString::fromUtf8("Verbindung zum Datenbank-Server fehlgeschlagen. "
                                            "Bitte versuchen Sie es später nochmal.")});
    const int read = static_cast<int>(store.store->m_devices.size());
    ASSERT_GT(read, 1);

    RecordingFrame frame;
    CHalvaneView view(nullptr, store.store.get());
    view.resize(610, 400);
    view.OnInitialUpdate();
    CDriverDialog* status = view.DriverStatusPage();
    QStringList rows;
    for (int row = 0; row < status->Grid()->rowCount(); ++row)
        rows << status->Grid()->item(row, 1)->text();
    EXPECT_EQ(rows, (QStringList{QString::fromUtf8("VERALTETE Treiber: nicht geprüft"),
                                 QStringLiteral("0 IGNORIERTE Treiber!"),
                                 QString::fromUtf8("%1 NICHT GEPRÜFTE Treiber!").arg(read),
                                 QStringLiteral("%1 gescannte Treiber Insgesamt.").arg(read)}));
    EXPECT_EQ(status->DownloadPanel().LastScan()->Text(), QStringLiteral("Letzter Scan: "));
    EXPECT_EQ(status->DownloadPanel().Headline()->Text(),
              QStringLiteral("TREIBER-DATENBANK NICHT ERREICHBAR!"));
}
