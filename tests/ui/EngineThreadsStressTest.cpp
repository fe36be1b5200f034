// The engine's workers against a user-interface thread that keeps reading the store the way the pages do
// (a timer reading records, scan times and settings): a scan, a stopped scan and a backup; and a settings
// page that saves again and again while a scan, a backup and a download run, and while a worker takes copies
// of the settings as fast as it can. Run under ThreadSanitizer (.ci/run) these show any write of a worker to
// what the user-interface thread reads, and any read of a worker of what the settings page writes; in every
// build they check that the store ends up as it should and that every copy of the settings is one whole save.
#include "UiTestSupport.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/Connectivity.h"
#include "platform/MachineImage.h"
#include "platform/UserRegistry.h"
#include "support/EnvGuard.h"
#include "support/TempFolder.h"
#include "tools/driver-service/DriverService.h"
#include "tools/httpserver/TinyProxy.h"
#include "ui/GuiThread.h"
#include "ui/controls/TransparentButton.h"
#include "ui/views/SettingsView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
void RunOnGui(const std::function<void()>& change)
{
    RunOnGuiThreadBlocking(change);
}

class EngineThreadsStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample");
        catalog = driverservice::Catalog::Load(sample + QStringLiteral("/catalog.json"));
        ASSERT_TRUE(catalog.has_value());
        service = std::make_unique<driverservice::DriverService>(*catalog, sample);
        ASSERT_NE(service->Start(), 0);
        env.Set("BRENVIK_SERVICE", QString::fromStdString(service->BaseUrl()));

        StoreEnvironment storeEnv;
        storeEnv.appDataFolder = temp.FilePath(QStringLiteral("appdata"));
        storeEnv.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        storeEnv.registry =
            std::make_shared<platform::UserRegistry>(temp.FilePath(QStringLiteral("registry.ini")));
        storeEnv.startup = std::make_shared<NullStartupLauncher>();
        store = std::make_unique<CDataStore>(std::move(storeEnv));
        image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
        ASSERT_TRUE(image);
        engine = std::make_unique<CDataManager>(*store, image->Devices(), image->Installer());
        SetStoreChangeRunner(&RunOnGui);

        // the pages' reads, as often as the event loop allows
        reader.setInterval(0);
        QObject::connect(&reader, &QTimer::timeout, [this] { ReadLikeThePages(); });
        reader.start();
    }
    void TearDown() override
    {
        reader.stop();
        SetStoreChangeRunner(nullptr);
    }

    void ReadLikeThePages()
    {
        ++reads;
        texts = store->GetScanStartTime().size() + store->m_scanEndTime.size() +
                store->GetLastBackupFolder().size() + store->GetBackupFolder().size() +
                store->GetCheckUpdate().size();
        auto lock = store->LockDevices();
        for (const auto& [key, device] : store->m_devices)
            texts += device->m_name.size() + device->m_newVersion.size() + device->m_downloadUrl.size() +
                     device->m_driverId.size() + device->m_ignore;
        lock.unlock();
        outdated = store->CountOutdated();
    }

    // For a run held at its first device (HoldAtFirstDevice): true once the pages have read twice since
    // the run's first look, which it makes there.
    std::function<bool()> TwoMoreReads()
    {
        return [this, from = -1LL]() mutable
        {
            if (from < 0)
                from = reads.load();
            return reads.load() >= from + 2;
        };
    }

    // Runs work on a worker while the event loop (and the reader) runs here.
    void OnWorker(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                work();
                done = true;
            });
        // The work is bounded, and it may wait for the page's saves or the pages' reads: the event loop turns
        // until the worker ends, however long a loaded machine takes (ctest's time limit is the safety net). A
        // deadline here would leave the worker waiting for saves that no longer come, and the join with it.
        while (!done.load())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::yieldCurrentThread();
        }
        worker.join();
    }

    EnvGuard env;
    TempFolder temp;
    std::optional<driverservice::Catalog> catalog;
    std::unique_ptr<driverservice::DriverService> service;
    std::unique_ptr<CDataStore> store;
    std::shared_ptr<platform::MachineImage> image;
    std::unique_ptr<CDataManager> engine;
    QTimer reader;
    std::atomic<long long> reads{0}; // counted here, looked at by a held worker too
    long long texts = 0;
    int outdated = 0;
};

// Stops the scan after a number of devices; at the first it waits until ready says so.
class StopAfter final : public ICallbackHandler
{
public:
    StopAfter(CDataManager& engine, int devices, std::function<bool()> ready)
        : m_engine(engine), m_left(devices), m_ready(std::move(ready))
    {
    }
    void OnScanDeviceFound(CDeviceInfo*) override
    {
        if (!std::exchange(m_held, true))
        {
            while (!m_ready())
                std::this_thread::yield();
        }
        if (--m_left == 0)
            m_engine.Cancel();
    }

private:
    CDataManager& m_engine;
    int m_left;
    std::function<bool()> m_ready;
    bool m_held = false; // the scan's own thread's
};

// Holds a run of the engine at its first device (found by a scan, backed up, or downloaded) until ready says
// so: what the test needs to happen while the run goes on is made to happen there, not hoped for.
class HoldAtFirstDevice final : public ICallbackHandler
{
public:
    explicit HoldAtFirstDevice(std::function<bool()> ready) : m_ready(std::move(ready)) {}
    void OnScanDeviceFound(CDeviceInfo*) override { Hold(); }
    void OnBackupItemStarted(CDeviceInfo*) override { Hold(); }
    void OnDownloadItemStarted(CDeviceInfo*) override { Hold(); }

private:
    void Hold()
    {
        if (std::exchange(m_held, true))
            return;
        while (!m_ready())
            std::this_thread::yield();
    }
    std::function<bool()> m_ready;
    bool m_held = false; // the run's own thread's
};

TEST_F(EngineThreadsStress, ScansWhileThePagesRead)
{
    // each scan waits at its first device until the pages have read twice more: they read while it runs
    for (int round = 0; round < 3; ++round)
    {
        HoldAtFirstDevice hold(TwoMoreReads());
        OnWorker([&] { engine->ScanDevices(&hold); });
    }
    EXPECT_EQ(engine->m_cancel.load(), 0);
    EXPECT_EQ(store->CountOutdated(), 10);
    EXPECT_FALSE(store->GetScanStartTime().isEmpty());
    EXPECT_FALSE(store->m_scanEndTime.isEmpty());
}

TEST_F(EngineThreadsStress, AStoppedScanReloadsWhileThePagesRead)
{
    OnWorker([&] { engine->ScanDevices(nullptr); });
    const auto saved = store->m_devices.size();
    ASSERT_GT(saved, 10u);
    for (int round = 0; round < 3; ++round)
    {
        // the pages read while the stopped scan runs
        StopAfter stop(*engine, 5 + round, TwoMoreReads());
        OnWorker([&] { engine->ScanDevices(&stop); });
        EXPECT_EQ(engine->m_cancel.load(), 1);
        // the saved scan came back in place of what the stopped scan had read
        EXPECT_EQ(store->m_devices.size(), saved);
        EXPECT_EQ(store->CountOutdated(), 10);
    }
}

TEST_F(EngineThreadsStress, ABackupWhileThePagesRead)
{
    OnWorker([&] { engine->ScanDevices(nullptr); });
    DeviceMap devices;
    {
        auto lock = store->LockDevices();
        devices = store->m_devices;
    }
    // the pages read while the backup runs
    HoldAtFirstDevice hold(TwoMoreReads());
    OnWorker([&] { engine->BackupDrivers(devices, &hold); });
    EXPECT_EQ(store->GetLastBackupFolder(), store->GetBackupFolder());
    QFile settings(store->ConfigIniPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("Last Location=" + store->GetBackupFolder().toUtf8()));
}

// Messages the workers show, from any thread.
class CountedMessages final : public IAppMessages
{
public:
    CountedMessages() { SetAppMessages(this); }
    ~CountedMessages() override { SetAppMessages(nullptr); }
    CountedMessages(const CountedMessages&) = delete;
    CountedMessages& operator=(const CountedMessages&) = delete;
    int ShowAppMessage(const QString&, const QString& text, int) override
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(text);
        return 1;
    }
    QStringList Texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

// The entries of a folder, without "." and "..".
int Entries(const QString& folder)
{
    return static_cast<int>(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// The settings page, saving over and over as fast as the event loop runs: every other save turns a proxy on
// with one pair of folders in temp (road 0), the saves between turn it off with another pair (road 1).
class SavingPage
{
public:
    SavingPage(CDataStore& store, const TempFolder& temp, int proxyPort)
        : downloads{temp.FilePath(QStringLiteral("downloads-proxy")),
                    temp.FilePath(QStringLiteral("downloads-direct"))},
          backups{temp.FilePath(QStringLiteral("backups-proxy")),
                  temp.FilePath(QStringLiteral("backups-direct"))},
          m_page(store)
    {
        for (const QString& folder : {downloads[0], downloads[1], backups[0], backups[1]})
        {
            if (!QDir().mkpath(folder))
                return;
        }
        m_page.OnInitialUpdate();
        m_page.show();
        auto* useProxy = m_page.findChild<QCheckBox*>(QStringLiteral("1081"));
        auto* server = m_page.findChild<QLineEdit*>(QStringLiteral("1139"));
        auto* port = m_page.findChild<QLineEdit*>(QStringLiteral("1141"));
        auto* downloadFolder = m_page.findChild<QLineEdit*>(QStringLiteral("1149"));
        auto* backupFolder = m_page.findChild<QLineEdit*>(QStringLiteral("1150"));
        auto* save = m_page.findChild<CTransparentButton*>(QStringLiteral("1151"));
        m_found =
            useProxy && server && port && downloadFolder && backupFolder && save && !useProxy->isChecked();
        if (!m_found)
            return;
        m_saver.setInterval(0);
        QObject::connect(&m_saver, &QTimer::timeout,
                         [this, useProxy, server, port, downloadFolder, backupFolder, save, proxyPort]
                         {
                             if (m_ready && !m_ready())
                                 return; // the test's other side has not yet done what it waits for
                             const int road = m_saves % 2; // 0: through the proxy
                             downloadFolder->setText(downloads[road]);
                             backupFolder->setText(backups[road]);
                             useProxy->click(); // on at even saves, off at odd ones
                             server->setText(QStringLiteral("127.0.0.1"));
                             port->setText(QString::number(proxyPort));
                             save->click();
                             ++m_saves;
                         });
    }
    bool Found() const { return m_found; }
    void Start() { m_saver.start(); }
    void Stop() { m_saver.stop(); }
    int Saves() const { return m_saves.load(); }
    // The page saves only when ready says so: a test that needs the other side to act between two saves
    // arranges it here instead of hoping the scheduler does.
    void SaveOnlyWhen(std::function<bool()> ready) { m_ready = std::move(ready); }

    // the folders of each road
    const QString downloads[2];
    const QString backups[2];

private:
    CSettingsView m_page;
    QTimer m_saver;
    std::atomic<int> m_saves{0};
    std::function<bool()> m_ready;
    bool m_found = false;
};

// The settings page saves over and over, as fast as the event loop runs, while a scan, a backup and a download
// run one after the other: every other save turns a real proxy on 127.0.0.1 on with one pair of folders, the
// saves between turn it off with another pair. Each worker works with the settings as they were when it
// started: a run's packages and backups all land in one folder, and the service answers on both roads.
TEST_F(EngineThreadsStress, SettingsSavedWhileAScanABackupAndADownloadRun)
{
    ASSERT_FALSE(loophttp::TinyProxy::Executable().empty())
        << "tinyproxy is not installed: scripts/install-deps.sh installs it (package tinyproxy-bin)";
    TempFolder proxyFolder;
    loophttp::TinyProxy proxy({proxyFolder.Path().toStdString(), "", ""});
    ASSERT_TRUE(proxy.Ok()) << proxy.Error();
    CountedMessages messages;
    engine->SetConnectivity(std::make_shared<platform::FixedConnectivity>(true));
    SavingPage page(*store, temp, proxy.Port());
    const auto& downloads = page.downloads;
    const auto& backups = page.backups;
    ASSERT_TRUE(page.Found());
    page.Start();

    // Each run waits at its first device until the page has saved twice more, on both roads, so that the
    // settings change under every run. The scan asks the service through the proxy or directly, whichever the
    // settings say when it asks.
    const auto twoMoreSaves = [&page]
    {
        // counted from the first look, which the run makes at its first device
        return [&page, from = -1]() mutable
        {
            if (from < 0)
                from = page.Saves();
            return page.Saves() >= from + 2;
        };
    };
    HoldAtFirstDevice holdScan(twoMoreSaves());
    OnWorker([&] { engine->ScanDevices(&holdScan); });
    EXPECT_EQ(engine->m_cancel.load(), 0);
    EXPECT_EQ(store->CountOutdated(), 10);

    // a backup of every device: all of them in the backup folder of its start
    DeviceMap devices;
    {
        auto lock = store->LockDevices();
        devices = store->m_devices;
    }
    HoldAtFirstDevice holdBackup(twoMoreSaves());
    OnWorker([&] { EXPECT_TRUE(engine->BackupDrivers(devices, &holdBackup)); });
    const QString lastBackup = store->GetLastBackupFolder();
    EXPECT_TRUE(lastBackup == backups[0] || lastBackup == backups[1]) << lastBackup.toStdString();
    EXPECT_GE(Entries(lastBackup), 10);
    EXPECT_EQ(Entries(lastBackup == backups[0] ? backups[1] : backups[0]), 0);
    for (const QString& folder : backups)
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));

    // a download of every offer: the packages in one download folder, the backups made first in one backup
    // folder
    DeviceMap outdated;
    store->CollectOutdated(outdated);
    ASSERT_EQ(outdated.size(), 10u);
    HoldAtFirstDevice holdDownload(twoMoreSaves());
    OnWorker([&] { EXPECT_TRUE(engine->DownloadDrivers(outdated, &holdDownload)); });
    page.Stop();
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join(QLatin1Char('\n')).toStdString();
    const int packages[2] = {Entries(downloads[0]), Entries(downloads[1])};
    EXPECT_TRUE((packages[0] == 10 && packages[1] == 0) || (packages[0] == 0 && packages[1] == 10))
        << packages[0] << " and " << packages[1];
    const int backedUp[2] = {Entries(backups[0]), Entries(backups[1])};
    EXPECT_TRUE((backedUp[0] > 0 && backedUp[1] == 0) || (backedUp[0] == 0 && backedUp[1] > 0))
        << backedUp[0] << " and " << backedUp[1];

    // the settings file holds the last save, whichever thread wrote it last
    QFile settings(store->ConfigIniPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("Download Location=" + store->GetDownloadFolder().toUtf8())) << text.toStdString();
    EXPECT_TRUE(text.contains("\nLocation=" + store->GetBackupFolder().toUtf8())) << text.toStdString();
    EXPECT_TRUE(text.contains("Proxy Enabled=" + QByteArray::number(store->Settings().proxyEnabled)))
        << text.toStdString();
}

// A worker's copy of the settings is one save of the page, whole, and its texts are its own: a worker takes
// copies as fast as it can while the page saves as fast as the event loop runs. Without the page's lock a
// copy mixes two saves (and ThreadSanitizer sees the page's writes race with the copies); with copies that
// share their texts' buffers with the store, dropping a copy here races with the page replacing the text
// there. The page saves again only after the worker has taken a copy of its last save, so copies and saves
// interleave on every machine, however busy: the worker never stops copying, so its copies also fall into
// the saves themselves.
TEST_F(EngineThreadsStress, EveryCopyOfTheSettingsIsOneWholeSave)
{
    SavingPage page(*store, temp, 3128);
    const auto& downloads = page.downloads;
    const auto& backups = page.backups;
    ASSERT_TRUE(page.Found());
    // how many saves had ended when the worker's latest copy began
    std::atomic<int> copiesOfSave{-1};
    page.SaveOnlyWhen([&] { return copiesOfSave.load() >= page.Saves(); });
    page.Start();

    constexpr int kSaves = 400;
    int copies = 0;
    QStringList mixed;
    OnWorker(
        [&]
        {
            for (int saved = 0; saved < kSaves; saved = page.Saves())
            {
                {
                    const StoreSettings settings = store->Settings();
                    const QString backupFolder = store->GetBackupFolder();
                    ++copies;
                    // a save on the road through the proxy, or one on the direct road (none before the first)
                    const int road = settings.proxyEnabled == 1 ? 0 : 1;
                    if (saved > 0 && (settings.downloadFolder != downloads[road] ||
                                      settings.backupFolder != backups[road]))
                        mixed << settings.downloadFolder + QStringLiteral(" with ") + settings.backupFolder +
                                     QStringLiteral(", proxy ") + QString::number(settings.proxyEnabled);
                    if (saved > 0 && backupFolder != backups[0] && backupFolder != backups[1])
                        mixed << backupFolder;
                }
                // this copy began after the save counted as 'saved' had ended
                copiesOfSave.store(saved);
                // the copies are gone, as a worker's are at its end: the page may save before the next
                std::this_thread::yield();
            }
        });
    page.Stop();
    EXPECT_TRUE(mixed.isEmpty()) << mixed.size() << " of " << copies
                                 << " copies mixed two saves, first: " << mixed.value(0).toStdString();
    // at least one copy between every two saves
    EXPECT_GE(copies, kSaves);
}
} // namespace
