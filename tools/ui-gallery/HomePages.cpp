/*
 * Draws the home view and the backup page of one sample machine for the gallery. SampleMachine
 * builds a store on a temporary folder once, on first use, and fills it by a scan with a fixed
 * clock, silenced app messages and, where it can be started, the reference driver service. Each
 * helper builds a fresh page on that shared store, sizes it as the main window does, runs its
 * setup, may choose a row, and draws it offscreen through Render. HomePageItems only wraps these
 * helpers in render functions, so the scan runs on the first render.
 */
#include "tools/ui-gallery/HomePages.h"

#include "tools/ui-gallery/Gallery.h"
#include "ui/common/Pictures.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/MachineQueries.h"
#include "platform/UserRegistry.h"
#include "tools/driver-service/DriverService.h"
#include "ui/controls/DriverInfoCtrl.h"
#include "ui/panels/DeviceList.h"
#include "ui/panels/SystemInfo.h"
#include "ui/views/BackupDialog.h"
#include "ui/views/HalvaneView.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace gallery
{
namespace
{
struct QuietMessages : IAppMessages
{
    // Returns 1 for every message and shows nothing, so messages raised during the scan need no
    // one to answer them.
    int ShowAppMessage(const QString&, const QString&, int) override { return 1; }
};

// The sample machine after a scan against the reference driver service (on 127.0.0.1), in a store of its
// own on a temporary folder; made once.
class SampleMachine
{
public:
    static SampleMachine& Get()
    {
        // A function-local static is built on the first call only, so every picture shares the
        // same store, and that store lasts until the program exits.
        static SampleMachine machine;
        return machine;
    }
    CDataStore* Store() { return m_store.get(); }

private:
    SampleMachine()
    {
        const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample");
        std::optional<driverservice::Catalog> catalog =
            driverservice::Catalog::Load(sample + "/catalog.json");
        // A null value means the variable was unset. This lets the end of the constructor unset it
        // again rather than setting it to empty.
        const QByteArray previousService = qgetenv("BRENVIK_SERVICE");
        // The service is destroyed when the constructor returns, so it stays alive through the
        // scan in the inner block below.
        std::unique_ptr<driverservice::DriverService> service;
        if (catalog)
        {
            service = std::make_unique<driverservice::DriverService>(*catalog, sample);
            // Only a nonzero Start points the variable at this service; otherwise the scan uses
            // whatever BRENVIK_SERVICE already held.
            if (service->Start() != 0)
                qputenv("BRENVIK_SERVICE", QByteArray::fromStdString(service->BaseUrl()));
        }
        m_image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
        StoreEnvironment env;
        env.appDataFolder = m_folder.path() + QStringLiteral("/appdata");
        // The aliasing constructor shares ownership of m_image while pointing at its OS queries,
        // so the image lives as long as the store keeps env.os.
        env.os = std::shared_ptr<const platform::IOsQueries>(m_image, &m_image->OsQueries());
        // the sample machine's own hardware facts: the pictures never depend on the computer that draws them
        env.machine = platform::CreateMachineQueries(m_image->MachineRoot());
        env.registry =
            std::make_shared<platform::UserRegistry>(m_folder.path() + QStringLiteral("/registry.ini"));
        m_store = std::make_unique<CDataStore>(std::move(env));
        QuietMessages quiet;
        IAppMessages* previous = GetAppMessages();
        SetAppMessages(&quiet);
        {
            // The engine lives in this block, so it is destroyed before the app messages and the
            // environment are restored.
            CDataManager engine(*m_store, m_image->Devices());
            // the time of the scan shown is the pictures' own, not the clock's of the computer that draws
            // them
            engine.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(15, 7)); });
            struct Nothing : ICallbackHandler
            {
            } nothing;
            engine.ScanDevices(&nothing);
        }
        SetAppMessages(previous);
        if (previousService.isNull())
            qunsetenv("BRENVIK_SERVICE");
        else
            qputenv("BRENVIK_SERVICE", previousService);
    }

    // Members are destroyed in reverse order: the store, then the image, then this folder, so the
    // folder is removed only after the store no longer uses it.
    QTemporaryDir m_folder;
    std::shared_ptr<platform::MachineImage> m_image;
    std::unique_ptr<CDataStore> m_store;
};

// Drawn as the window shows it: laid out as a shown page is (an item view places its scroll bars only then),
// never put on a screen.
QImage Render(QWidget& widget)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    // Lets the show's pending layout and polish events run before the grab.
    QCoreApplication::processEvents();
    QImage image = ConvertPicture(GrabInBands(widget), QImage::Format_RGB32);
    // Leaves the widget hidden again before the caller destroys it.
    widget.hide();
    return image;
}

QImage HomeOnTab(int tab)
{
    CHalvaneView view(nullptr, SampleMachine::Get().Store());
    view.resize(PagePaneSize());
    // The view is set up before the tab is chosen; the items pass 2, 1 and 0 for the driver
    // status, device list and system tabs.
    view.OnInitialUpdate();
    view.TabWindow()->SetActiveTab(tab);
    return Render(view);
}

QImage DeviceListWithChoice()
{
    CDeviceTree page(nullptr, SampleMachine::Get().Store());
    page.resize(HomeTabPageSize());
    page.OnInitDialog();
    // the first device of the network class
    QTreeWidgetItem* root = page.RootItem();
    // The first class node with this text and at least one device is opened, and its first device
    // is chosen. If there is none, the tree is drawn with nothing chosen.
    for (int i = 0; i < root->childCount(); ++i)
    {
        if (root->child(i)->text(0) == QLatin1String("Netzwerkadapter") && root->child(i)->childCount() > 0)
        {
            root->child(i)->setExpanded(true);
            page.Tree()->setCurrentItem(root->child(i)->child(0));
            page.Tree()->scrollToItem(root->child(i)->child(0));
            break;
        }
    }
    return Render(page);
}

QImage Backup(bool chosen)
{
    CBackupDialog page(nullptr, SampleMachine::Get().Store());
    page.resize(PagePaneSize());
    page.OnInitialUpdate();
    if (chosen)
    {
        // a device with a long hardware identifier, so that the details show how it is cut
        CScanResultGridControl* grid = page.Grid();
        // Keeps the first device row unless a later one has an identifier over 40 characters while
        // the kept one does not. With lengths 30, 45 and 50, the pick moves to 45 and stays there;
        // with no device rows it stays -1 and nothing is chosen.
        int pick = -1;
        for (int i = 0; i < grid->RowCount(); ++i)
        {
            const ResultGridRow& row = grid->RowAt(i);
            if (row.type != ResultGridRow::Type::Device)
                continue;
            if (pick < 0 || (row.hardwareId.size() > 40 && grid->RowAt(pick).hardwareId.size() <= 40))
                pick = i;
        }
        if (pick >= 0)
        {
            grid->selectRow(pick);
            grid->scrollTo(grid->Model().index(pick, 0));
            grid->SelectDevice(grid->RowAt(pick).hardwareId, pick);
        }
    }
    return Render(page);
}
} // namespace

std::vector<Item> HomePageItems()
{
    const QString home = QStringLiteral("Home page (sample machine)");
    const QString backup = QStringLiteral("Backup page (sample machine)");
    // The lambdas capture nothing and draw only when called, in this index order.
    return {
        {home, "home-driver-status.png", "Home page as it opens: the driver status tab active",
         [] { return HomeOnTab(2); }},
        {home, "home-device-list.png", "Home page, tab \"Geräteliste\": the device tree with its class icons",
         [] { return HomeOnTab(1); }},
        {home, "home-device-list-chosen.png",
         "Device list with a network adapter chosen: its driver details below",
         [] { return DeviceListWithChoice(); }},
        {home, "home-system.png", "Home page, tab \"System\": the machine description",
         [] { return HomeOnTab(0); }},
        {backup, "backup-page.png", "Backup page: the devices with an installed driver, nothing chosen",
         [] { return Backup(false); }},
        {backup, "backup-page-chosen.png",
         "Backup page with the first device chosen: its details at the bottom", [] { return Backup(true); }},
    };
}
} // namespace gallery
