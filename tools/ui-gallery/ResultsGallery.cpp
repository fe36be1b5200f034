/*
 * Builds the gallery's pictures of the scan results page. Each picture makes its own PageStore: a
 * data store in a temporary folder, with the result grids' services swapped to point at it. The
 * store is filled either by scanning the sample machine against the local driver service or by
 * writing devices by hand, and is then adjusted for the case being shown. RenderPage then installs
 * a QuietFrame so the view opens on the requested tab, builds and shows a CScanResultView, lets an
 * optional callback change it, and grabs it. Both global settings are handed back afterwards, the
 * frame commands first and the grid services when the PageStore goes.
 */
#include "tools/ui-gallery/ResultsGallery.h"

#include "tools/ui-gallery/Gallery.h"
#include "ui/common/Pictures.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "ui/GUIManager.h"
#include "ui/common/FrameCommands.h"
#include "ui/grid/ScanResultGridControl.h"
#include "ui/views/ScanResultView.h"
#ifdef BRENVIK_GALLERY_SERVICE
#include "tools/driver-service/DriverService.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>

namespace gallery
{
namespace
{
// Frame commands that ignore every action and report no scan and no busy state, so the page is
// drawn idle; the only value it carries is the tab the results page should open on.
class QuietFrame : public IFrameCommands
{
public:
    explicit QuietFrame(int tab) : m_tab(tab) {}
    void PostStartScan() override {}
    void PostStopScan() override {}
    void ChangeView(int) override {}
    void SwitchView(int, int) override {}
    int ResultsInitialTab() const override { return m_tab; }
    void DownloadDrivers(DeviceMap) override {}
    void InstallDrivers(DeviceMap) override {}
    void BackupDrivers(DeviceMap) override {}
    bool IsScanning() const override { return false; }
    bool IsBusy() const override { return false; }

private:
    int m_tab;
};

// A callback handler that declares nothing of its own; ScanDevices needs one, and the gallery has
// no use for its callbacks.
struct NoHandler : ICallbackHandler
{
};

// The pages' broadcaster: one for the process, as the program's (the download panel's relay stays with it).
CGUIManager& Broadcaster()
{
    // The function-local static creates the manager on the first call, and the same instance is
    // returned to every page after that; it is never deleted here.
    static CGUIManager* broadcaster = new CGUIManager();
    return *broadcaster;
}

// A store of its own in a temporary folder with the grids pointed at it; restores everything when it goes.
class PageStore
{
public:
    // The order matters: the store is built on the temporary folder with fixed Windows 10 Pro 64
    // facts, then the engine is built on that store with no device list, and only then are the
    // grid services pointed at both.
    PageStore()
    {
        StoreEnvironment env;
        env.appDataFolder = m_dir.path();
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        store = std::make_unique<CDataStore>(std::move(env));
        engine = std::make_unique<CDataManager>(*store, nullptr);
        ResultGridServices services;
        services.store = store.get();
        // The lambda captures this, so package lookups go through this page's engine; the services
        // must not outlive the PageStore, which is why the destructor puts the previous ones back.
        services.findPackage = [this](const QString& id) { return engine->FindDownloadedPackage(id); };
        services.broadcaster = &Broadcaster();
        m_previous = SetResultGridServices(std::move(services));
    }
    ~PageStore() { SetResultGridServices(std::move(m_previous)); }

    // The sample machine scanned against the reference driver service on 127.0.0.1; false when the service
    // is not part of the build or could not start.
    bool ScanSampleMachine()
    {
#ifdef BRENVIK_GALLERY_SERVICE
        // The build names the sample folder, which holds catalog.json and the files the service
        // serves.
        const QString sample = QStringLiteral(BRENVIK_GALLERY_SERVICE);
        const std::optional<driverservice::Catalog> catalog =
            driverservice::Catalog::Load(sample + QStringLiteral("/catalog.json"), nullptr);
        if (!catalog)
            return false;
        driverservice::DriverService service(*catalog, sample);
        // A zero from Start counts as the service not having started.
        if (service.Start() == 0)
            return false;
        // Both the old value and whether the variable was set at all are kept, so a variable that
        // was set but empty is restored as set rather than removed.
        const QByteArray before = qgetenv("BRENVIK_SERVICE");
        const bool had = qEnvironmentVariableIsSet("BRENVIK_SERVICE");
        qputenv("BRENVIK_SERVICE", QByteArray::fromStdString(service.BaseUrl()));
        // Settings are read while BRENVIK_SERVICE points at the local service, so the scan talks
        // to it; they are read again after the variable is restored.
        store->LoadSettings();
        const auto image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
        if (image)
        {
            // A second manager, this one built with the image's devices; the page's own engine has
            // no device list and cannot scan.
            CDataManager scanner(*store, image->Devices());
            // A fixed clock keeps the scan times shown in the pictures the same on every run.
            scanner.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(15, 7)); });
            NoHandler handler;
            scanner.ScanDevices(&handler);
        }
        if (had)
            qputenv("BRENVIK_SERVICE", before);
        else
            qunsetenv("BRENVIK_SERVICE");
        store->LoadSettings();
        // True only when the image loaded and the scan left at least one outdated driver; any
        // other outcome makes Scan fall back to FillByHand.
        return image && store->CountOutdated() > 0;
#else
        return false;
#endif
    }

    // A few devices written directly, when the service cannot be reached.
    void FillByHand()
    {
        // The first two rows carry newer versions, and the third has empty new version and date
        // fields.
        const struct
        {
            const char *key, *cls, *name, *manufacturer, *version, *date, *newVersion, *newDate;
        } rows[] = {
            {"PCI\\VEN_10EC&DEV_8168", "Netzwerkadapter", "Realtek PCIe GbE Family Controller", "Realtek",
             "10.1.0.0", "2019-05-10", "10.68.0.0", "2023-09-01"},
            {"PCI\\VEN_8086&DEV_9BC4", "Grafikkarten", "Intel(R) UHD Graphics", "Intel Corporation",
             "26.20.100.7262", "2019-09-12", "31.0.101.2125", "2023-04-11"},
            {"USB\\VID_046D&PID_C52B", "Eingabegeräte", "USB-Eingabegerät", "Microsoft", "10.0.19041.1",
             "2006-06-21", "", ""},
        };
        for (const auto& r : rows)
        {
            auto* d = new CDeviceInfo();
            d->m_hardwareId = QString::fromUtf8(r.key);
            d->m_className = QStringLiteral("Class");
            d->m_classDescription = QString::fromUtf8(r.cls);
            d->m_name = QString::fromUtf8(r.name);
            d->m_manufacturer = QString::fromUtf8(r.manufacturer);
            d->m_version = QString::fromUtf8(r.version);
            d->m_date = QString::fromUtf8(r.date);
            d->m_newVersion = QString::fromUtf8(r.newVersion);
            d->m_newDate = QString::fromUtf8(r.newDate);
            // The driver id is derived from the hardware id's hash, kept below 100000; AddPackage
            // uses it as the device's download folder name.
            d->m_driverId = QString::number(qHash(d->m_hardwareId) % 100000);
            store->AddDevice(d);
        }
    }

    void Scan()
    {
        if (!ScanSampleMachine())
            FillByHand();
    }

    // Puts a package into the download folder of the n-th outdated device.
    void AddPackage(int n, const QString& fileName)
    {
        // Steps n places through the outdated map in its own order, so n = 1 picks the second
        // entry; an n at or past the count returns without writing anything.
        DeviceMap outdated;
        store->CollectOutdated(outdated);
        auto it = outdated.begin();
        for (int i = 0; i < n && it != outdated.end(); ++i)
            ++it;
        if (it == outdated.end())
            return;
        const QString folder = store->GetDownloadFolder() + QLatin1Char('/') + it->second->m_driverId;
        // mkpath also creates any missing parent folders of the download folder.
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + fileName);
        // Only the file's presence under the device's folder matters; its contents are a
        // placeholder.
        if (file.open(QIODevice::WriteOnly))
            file.write("package");
    }

    std::unique_ptr<CDataStore> store;
    std::unique_ptr<CDataManager> engine;

private:
    QTemporaryDir m_dir;
    ResultGridServices m_previous;
};

// The page built on the store, opened on a tab, and drawn; prepare may change it before it is drawn.
QImage RenderPage(int tab, const std::function<void(CScanResultView&)>& prepare = {})
{
    QuietFrame frame(tab);
    // The frame commands are set before the view exists, so the view sees the requested tab from
    // the start.
    IFrameCommands* previous = SetFrameCommands(&frame);
    QImage image;
    {
        // The view lives in its own block so it is destroyed before the previous frame commands
        // are restored.
        CScanResultView view;
        view.resize(PagePaneSize());
        view.OnInitialUpdate();
        view.show();
        if (prepare)
            prepare(view);
        // The page is grabbed in bands and converted to RGB32.
        image = ConvertPicture(GrabInBands(view), QImage::Format_RGB32);
    }
    SetFrameCommands(previous);
    return image;
}

QImage ScannedPage(int tab)
{
    // Each picture builds a fresh store, so ignore flags and package files never carry over
    // between tabs.
    PageStore page;
    page.Scan();
    // one driver ignored, so that every tab has rows; two packages already downloaded
    DeviceMap outdated;
    page.store->CollectOutdated(outdated);
    // Only when there are more than three outdated drivers is the last one in map order ignored.
    // For example, five outdated become four outdated and one ignored.
    if (outdated.size() > 3)
        std::prev(outdated.end())->second->m_ignore = 1;
    // Packages go to the first and second outdated devices in map order, counted after the ignore
    // above.
    page.AddPackage(0, QStringLiteral("setup.exe"));
    page.AddPackage(1, QStringLiteral("driver.zip"));
    return RenderPage(tab);
}

// A first scan of the sample machine that the driver service did not answer: the current tab.
QImage UncheckedPage()
{
    PageStore page;
    page.Scan();
    MakeUnchecked(*page.store);
    // Tab 2 is the current tab, 0 the outdated tab and 1 the ignored tab, as the items list below
    // uses them.
    return RenderPage(2);
}

// The same on the outdated tab: no outdated driver was looked for.
QImage UncheckedOutdatedPage()
{
    PageStore page;
    page.Scan();
    MakeUnchecked(*page.store);
    return RenderPage(0);
}

// A scan the driver service answered in part, on the tab of the drivers it did not reach.
QImage AnsweredInPartPage()
{
    PageStore page;
    page.Scan();
    page.store->SetDriversChecked(CDataStore::DriverCheck::ReplyIncomplete);
    return RenderPage(2);
}

QImage EmptyPage()
{
    // No scan is run, so the store has no devices when the outdated tab is drawn.
    PageStore page;
    return RenderPage(0);
}

// The first device row of the outdated grid hovered or pressed, the second selected.
QImage InteractionPage()
{
    PageStore page;
    page.Scan();
    return RenderPage(0,
                      [](CScanResultView& view)
                      {
                          CScanResultGridControl* grid = view.Grid(0);
                          int device = 0;
                          // Rows that are not devices are skipped. If the grid has no device row,
                          // device ends equal to RowCount.
                          while (device < grid->RowCount() &&
                                 grid->RowAt(device).type != ResultGridRow::Type::Device)
                              ++device;
                          // The centre of column 1 of that row is where the pointer is placed.
                          const QPoint button = grid->CellRect(device, 1).center();
                          // A move with no button held puts the pointer over the cell without
                          // pressing it.
                          QMouseEvent move(QEvent::MouseMove, QPointF(button),
                                           QPointF(grid->viewport()->mapToGlobal(button)), Qt::NoButton,
                                           Qt::NoButton, Qt::NoModifier);
                          // sendEvent delivers the move at once, so the hover state is set before
                          // the grab.
                          QCoreApplication::sendEvent(grid->viewport(), &move);
                          // The row after the hovered one is selected, so hover and selection
                          // appear on different rows.
                          grid->selectRow(device + 1);
                      });
}

QImage HostilePage()
{
    PageStore page;
    // The phrase is 33 characters, so 40 repeats give 1320 characters.
    const QString longText = QStringLiteral("Sehr langer Gerätename ohne Ende ").repeated(40);
    const struct
    {
        QString key, cls, name, manufacturer, version, date, newVersion, newDate;
    } rows[] = {
        {QStringLiteral("A\\1"), QStringLiteral("Netzwerkadapter"), longText, longText, QStringLiteral("1"),
         longText, QStringLiteral("2"), longText},
        {QStringLiteral("A\\2"), QStringLiteral("Netzwerkadapter"),
         QStringLiteral("Steuer\tzeichen\x07 und\r\nZeilen"), QStringLiteral("%1 %s %d %% %n"),
         QStringLiteral("1"), QStringLiteral("%s"), QStringLiteral("%s"), QStringLiteral("%1")},
        {QStringLiteral("A\\3"), QStringLiteral("\u202e\u05e2\u05d1\u05e8\u05d9\u05ea Klasse"),
         QStringLiteral("\u202eRechts nach links\u200f"), QStringLiteral("\u05d9\u05e6\u05e8\u05df \u200f"),
         QStringLiteral("1"), QStringLiteral("2020-01-01"), QStringLiteral("3"),
         QStringLiteral("\u202e2024-01-01")},
        {QStringLiteral("A\\4"), QStringLiteral("\u202e\u05e2\u05d1\u05e8\u05d9\u05ea Klasse"),
         QStringLiteral("Nachbar"), QStringLiteral("M"), QStringLiteral("1"), QStringLiteral("2020-01-01"),
         QStringLiteral("2"), QStringLiteral("2024-01-01")},
    };
    for (const auto& r : rows)
    {
        auto* d = new CDeviceInfo();
        d->m_hardwareId = r.key;
        d->m_className = QStringLiteral("Class");
        d->m_classDescription = r.cls;
        d->m_name = r.name;
        d->m_manufacturer = r.manufacturer;
        d->m_version = r.version;
        d->m_date = r.date;
        d->m_newVersion = r.newVersion;
        d->m_newDate = r.newDate;
        // mid(2) drops the letter and the backslash, so the key "A\1" gives driver id "1".
        d->m_driverId = r.key.mid(2);
        page.store->AddDevice(d);
    }
    return RenderPage(0);
}

QImage ManyDevicesPage()
{
    PageStore page;
    // Each of the 10000 devices has version 1.0 and an offer of 2.0.
    for (int i = 0; i < 10000; ++i)
    {
        auto* d = new CDeviceInfo();
        // The index is padded to five digits, so i = 42 gives "PCI\VEN_00042".
        d->m_hardwareId = QStringLiteral("PCI\\VEN_%1").arg(i, 5, 10, QLatin1Char('0'));
        d->m_className = QStringLiteral("Class");
        // The class text and class image cycle through 12 values, "Klasse 00" to "Klasse 11".
        d->m_classDescription = QStringLiteral("Klasse %1").arg(i % 12, 2, 10, QLatin1Char('0'));
        d->m_classImage = i % 12;
        d->m_name = QStringLiteral("Gerät %1").arg(i);
        d->m_manufacturer = QStringLiteral("Hersteller");
        d->m_version = QStringLiteral("1.0");
        d->m_date = QStringLiteral("2020-01-01");
        d->m_newVersion = QStringLiteral("2.0");
        d->m_newDate = QStringLiteral("2024-01-01");
        d->m_driverId = QString::number(i);
        page.store->AddDevice(d);
    }
    // The grid is scrolled so that model row 5000 is in view.
    return RenderPage(0, [](CScanResultView& view)
                      { view.Grid(0)->scrollTo(view.Grid(0)->model()->index(5000, 0)); });
}
} // namespace

std::vector<Item> ResultsItems()
{
    const QString section = QStringLiteral("Scan results page (CScanResultView, CScanResultGridControl)");
    std::vector<Item> items;
    // The add lambda captures items by reference. Each render function is stored, not called, so a
    // picture is drawn only when the gallery calls it.
    const auto add = [&](const char* file, const char* caption, std::function<QImage()> render) {
        // File names are converted as Latin-1 and captions as UTF-8, since the captions contain
        // umlauts.
        items.push_back({section, QString::fromLatin1(file), QString::fromUtf8(caption), std::move(render)});
    };
    add("results-outdated.png",
        "the sample machine scanned against the reference service, opened on the outdated tab: download "
        "buttons, two packages already downloaded (\"Installieren\", \"Öffnen\"), the download panel below",
        [] { return ScannedPage(0); });
    add("results-ignored.png", "the same scan on the ignored tab (one driver ignored)",
        [] { return ScannedPage(1); });
    add("results-current.png", "the same scan on the current tab, with the unplugged devices' group",
        [] { return ScannedPage(2); });
    add("results-unchecked.png",
        "a first scan the driver service did not answer, on the current tab: the devices under the note that "
        "nobody checked them, in grey",
        UncheckedPage);
    add("results-unchecked-outdated.png",
        "the same first scan on the outdated tab: \"nicht geprüft\", never \"Keine veralteten Treiber\"",
        UncheckedOutdatedPage);
    add("results-answered-in-part.png",
        "a scan the driver service answered in part (its reply cut): the drivers it did not reach on the tab "
        "\"Nicht geprüfte Treiber\", under the note, in grey",
        AnsweredInPartPage);
    add("results-empty.png", "an empty device list: the outdated tab's notice row", EmptyPage);
    add("results-hover-selected.png", "the first row's button hot, the next row selected", InteractionPage);
    add("results-hostile.png",
        "outside texts: very long texts, control characters, right-to-left marks and overrides, \"%\" "
        "sequences",
        HostilePage);
    add("results-10000.png", "10,000 outdated devices, scrolled to the middle", ManyDevicesPage);
    return items;
}
} // namespace gallery
