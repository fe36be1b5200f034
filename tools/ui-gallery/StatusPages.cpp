/*
 * Builds the gallery's pictures of the driver status page, the scan progress page and the download
 * and backup progress dialog. Each render function makes a SampleScan: a store in a temporary
 * folder over the current machine image, filled by enumerating its devices, with made-up offers
 * and one of them ignored. The status page is then drawn over that store. The progress page is fed
 * the scanned devices again through the broadcaster, with a fake clock, and the dialog is fed a
 * fixed series of download and backup events. Each widget's pending state is applied before it is
 * grabbed.
 */
#include "tools/ui-gallery/StatusPages.h"

#include "tools/ui-gallery/Gallery.h"
#include "ui/common/Pictures.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/MachineQueries.h"
#include "ui/GUIManager.h"
#include "ui/dialogs/DownloadProgressDialog.h"
#include "ui/panels/DriverStatusDialog.h"
#include "ui/views/ScanProgressView.h"

#include <QDateTime>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace gallery
{
namespace
{
// A store on a temporary data folder describing the machine the program scans (the sample machine unless
// BRENVIK_MACHINE names another), with its devices read as a scan reads them. The service's offers are made
// up: every sixth device with a driver is outdated and one is ignored.
struct SampleScan
{
    QTemporaryDir dir;
    // Members are initialised in declaration order, so dir and image are ready before the
    // constructor body uses them; they are destroyed after store, which refers to both.
    std::shared_ptr<platform::MachineImage> image = platform::MachineImage::Current();
    std::unique_ptr<CDataStore> store;
    std::vector<std::unique_ptr<CDeviceInfo>> found; // the scan order, for the progress page

    SampleScan()
    {
        StoreEnvironment env;
        env.appDataFolder = dir.path();
        // The aliasing constructor shares ownership of the image while pointing at its OS queries,
        // so the queries keep the image alive.
        env.os = std::shared_ptr<const platform::IOsQueries>(image, &image->OsQueries());
        env.machine = platform::CreateMachineQueries(image->MachineRoot());
        store = std::make_unique<CDataStore>(std::move(env));
        store->m_scanStartTime = QStringLiteral("March 04, 2024 09:05 AM");
        CDataManager engine(*store, image->Devices());
        int withDriver = 0;
        // At most 10000 indexes are tried. A missing or ended device list stops the loop, while
        // other results and devices without a hardware id are skipped.
        for (int index = 0; index < 10000; ++index)
        {
            auto device = std::make_unique<CDeviceInfo>();
            const int result = engine.EnumDevice(index, *device);
            if (result == CDataManager::kNoMoreDevices || result == CDataManager::kDeviceListUnavailable)
                break;
            if (result != CDataManager::kDeviceRead || device->m_hardwareId.isEmpty())
                continue;
            // The counter moves only for devices with a version, because the && stops before it
            // otherwise. With post-increment, the 1st, 7th and 13th such device get an offer.
            if (!device->m_version.isEmpty() && withDriver++ % 6 == 0)
            {
                device->m_newVersion = QStringLiteral("99.1.0.0");
                device->m_newDate = QStringLiteral("2024-06-01");
                device->m_driverSize = QStringLiteral("2048");
            }
            // Only the name and hardware id are kept, in the order EnumDevice returned them, for
            // the progress page to replay.
            auto copy = std::make_unique<CDeviceInfo>();
            copy->m_name = device->m_name;
            copy->m_hardwareId = device->m_hardwareId;
            found.push_back(std::move(copy));
            store->AddDevice(device.release());
        }
        // one offer ignored by the user
        for (auto& [key, device] : store->m_devices)
            if (device->IsOutdated())
            {
                device->m_ignore = 1;
                break;
            }
    }
};

QImage Grab(QWidget& widget)
{
    return GrabInBands(widget);
}

// The driver status page over the store, at the size the home view's tab window gives it.
QImage GrabStatusPage(CDataStore& store)
{
    // The page is built with no parent over the store, at the home tab's page size.
    CDriverDialog page(nullptr, &store);
    page.resize(HomeTabPageSize());
    return Grab(page);
}

QImage RenderStatusPage()
{
    SampleScan scan;
    return GrabStatusPage(*scan.store);
}

QImage RenderStatusPageUnchecked()
{
    SampleScan scan;
    MakeUnchecked(*scan.store);
    return GrabStatusPage(*scan.store);
}

// A scan the driver service answered in part: the offers read count, the other drivers are not checked.
QImage RenderStatusPageAnsweredInPart()
{
    SampleScan scan;
    scan.store->SetDriversChecked(CDataStore::DriverCheck::ReplyIncomplete);
    return GrabStatusPage(*scan.store);
}

QImage RenderStatusPageEmpty()
{
    SampleScan scan;
    // FreeDevices empties the store's device map, so every count shown is 0.
    CDataStore::FreeDevices(scan.store->m_devices);
    return GrabStatusPage(*scan.store);
}

QImage RenderScanProgress(bool savedScan)
{
    SampleScan scan;
    // The view's clock returns now, which the lambda captures by reference, so each step the loop
    // sets is seen by the view.
    const qint64 start = QDateTime(QDate(2024, 3, 4), QTime(13, 30, 5)).toSecsSinceEpoch();
    qint64 now = start;
    DeviceMap devices = scan.store->TakeDevices();
    // In a saved scan the old devices go back into the store and set the maximum count. On a first
    // run they are freed and the maximum is 0.
    scan.store->m_maxDeviceCount = savedScan ? static_cast<int>(devices.size()) : 0;
    if (savedScan)
        scan.store->ReplaceDevices(std::move(devices));
    else
        CDataStore::FreeDevices(devices);
    CScanProgressView view(scan.store.get(), nullptr, [&now] { return now; });
    view.resize(PagePaneSize());
    view.OnInitialUpdate();
    // the scan empties the map at its start
    DeviceMap previous = scan.store->TakeDevices();
    CDataStore::FreeDevices(previous);
    // the notifications travel as in the program: through the broadcaster, here raised on its own thread
    CGUIManager* manager = CGUIManager::GetInstance();
    manager->OnScanStarted();
    // two thirds of the way through the sample machine
    const std::size_t stop = scan.found.size() * 2 / 3;
    for (std::size_t i = 0; i < stop; ++i)
    {
        // Each device adds 1.5 s, with the fraction dropped: i = 3 gives 3 * 3 / 2 = 4 s after
        // start.
        now = start + 3 * static_cast<qint64>(i) / 2;
        auto* record = new CDeviceInfo;
        record->m_name = scan.found[i]->m_name;
        record->m_hardwareId = scan.found[i]->m_hardwareId;
        // Each record is added to the store before it is announced, as the scan does.
        scan.store->AddDevice(record);
        manager->OnScanDeviceFound(record);
    }
    // Pending changes are applied so the grab shows the state after the last device.
    view.ApplyNow();
    return Grab(view);
}

// backupStep: a download stopped in the backup of its second driver, after the first was downloaded.
QImage RenderProgressDialog(int kind, const QString& name = QString(), bool backupStep = false)
{
    SampleScan scan;
    CGUIManager* manager = CGUIManager::GetInstance();
    CDownloadProgressDialog dialog(nullptr, kind, manager, nullptr);
    dialog.SetPacing({});
    dialog.Open();
    CDeviceInfo* device = nullptr;
    // The first outdated device in map order, if any, is the driver the events report.
    for (auto& [key, record] : scan.store->m_devices)
        if (record->IsOutdated())
        {
            device = record;
            break;
        }
    // The local record lives until the function returns, after the grab. It carries the given name
    // and the outdated device's size.
    CDeviceInfo named;
    if (!name.isEmpty() && device)
    {
        named.m_name = name;
        named.m_driverSize = device->m_driverSize;
        device = &named;
    }
    if (kind == CDownloadProgressDialog::kDownload)
    {
        // Three drivers in all. The first is backed up and then started downloading.
        dialog.OnDownloadStarted(3);
        dialog.OnBackupItemStarted(device);
        dialog.OnBackupItemFinished(device);
        dialog.OnDownloadItemStarted(device);
        // 20 chunks of 65536 bytes make 1,310,720 bytes, which is 1280 KB of the 2048 KB size
        // SampleScan gives each offer.
        for (int i = 0; i < 20; ++i)
            dialog.OnDownloadBytes(65536);
        if (backupStep)
        {
            // The same record stands for the next driver, whose backup is started and finished
            // after the first download ends.
            dialog.OnDownloadItemFinished(device);
            dialog.OnBackupItemStarted(device);
            dialog.OnBackupItemFinished(device);
        }
    }
    else
    {
        // Four drivers: the first is backed up and the second is started.
        dialog.OnBackupStarted(4);
        dialog.OnBackupItemStarted(device);
        dialog.OnBackupItemFinished(device);
        dialog.OnBackupItemStarted(device);
    }
    dialog.ApplyNow();
    QImage image = Grab(dialog);
    // The dialog is hidden after it has been grabbed.
    dialog.hide();
    return image;
}
} // namespace

std::vector<Item> StatusPageItems()
{
    // Each item carries a fixed file name, a caption and a render function that is called only
    // when the gallery draws it.
    const QString section = QStringLiteral("Driver status, scan progress and download progress");
    return {
        {section, QStringLiteral("status-page.png"),
         QStringLiteral("Driver status page: the sample machine's scan (made-up offers, one ignored)"),
         RenderStatusPage},
        {section, QStringLiteral("status-page-unchecked.png"),
         QStringLiteral("Driver status page after a first scan the driver service did not answer: nothing "
                        "called current, no scan time"),
         RenderStatusPageUnchecked},
        {section, QStringLiteral("status-page-answered-in-part.png"),
         QStringLiteral("Driver status page after a scan the driver service answered in part (its reply cut): "
                        "the offers read counted, the other drivers not checked, nothing called current"),
         RenderStatusPageAnsweredInPart},
        {section, QStringLiteral("status-page-empty.png"),
         QStringLiteral("Driver status page: no drivers scanned (all counts 0)"), RenderStatusPageEmpty},
        {section, QStringLiteral("scan-progress-first-run.png"),
         QStringLiteral("Scan progress page mid-scan, first run (range 0..101, no download button)"),
         [] { return RenderScanProgress(false); }},
        {section, QStringLiteral("scan-progress-saved-scan.png"),
         QStringLiteral("Scan progress page mid-scan with a saved scan (download button disabled)"),
         [] { return RenderScanProgress(true); }},
        {section, QStringLiteral("progress-download.png"),
         QStringLiteral("Download progress dialog: first driver, 1280 of 2048 KB"),
         [] { return RenderProgressDialog(CDownloadProgressDialog::kDownload); }},
        {section, QStringLiteral("progress-download-backup-step.png"),
         QStringLiteral("Download progress dialog: the second driver backed up before its download (a full bar, "
                        "no kilobytes)"),
         [] { return RenderProgressDialog(CDownloadProgressDialog::kDownload, QString(), true); }},
        {section, QStringLiteral("progress-backup.png"),
         QStringLiteral("Backup progress dialog: second of four drivers"),
         [] { return RenderProgressDialog(CDownloadProgressDialog::kBackup); }},
        {section, QStringLiteral("progress-download-outside-name.png"),
         QStringLiteral(
             "Download progress dialog: a service name with \"%s\", a right-to-left override, control "
             "characters and 300 more letters"),
         []
         {
             return RenderProgressDialog(
                 CDownloadProgressDialog::kDownload,
                 QString::fromUtf16(u"%s %1 Netzwerk\u202Eadapter\u202C\u0007\nWLAN ") + QString(300, u'W'));
         }},
    };
}
} // namespace gallery
