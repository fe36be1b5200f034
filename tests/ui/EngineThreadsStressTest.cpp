// The engine's workers against a user-interface thread that keeps reading the store the way the pages do
// (a timer reading records, scan times and settings): a scan, a stopped scan and a backup. Run under
// ThreadSanitizer (.ci/run) these show any write of a worker to what the user-interface thread reads; in
// every build they check that the store ends up as it should.
#include "UiTestSupport.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/UserRegistry.h"
#include "support/EnvGuard.h"
#include "support/TempFolder.h"
#include "tools/driver-service/DriverService.h"
#include "ui/GuiThread.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
        const bool finished = SpinUntil([&] { return done.load(); });
        worker.join(); // a test may wait: the worker has ended
        ASSERT_TRUE(finished);
    }

    EnvGuard env;
    TempFolder temp;
    std::optional<driverservice::Catalog> catalog;
    std::unique_ptr<driverservice::DriverService> service;
    std::unique_ptr<CDataStore> store;
    std::shared_ptr<platform::MachineImage> image;
    std::unique_ptr<CDataManager> engine;
    QTimer reader;
    long long reads = 0;
    long long texts = 0;
    int outdated = 0;
};

// Stops the scan after a number of devices.
class StopAfter final : public ICallbackHandler
{
public:
    StopAfter(CDataManager& engine, int devices) : m_engine(engine), m_left(devices) {}
    void OnScanDeviceFound(CDeviceInfo*) override
    {
        if (--m_left == 0)
            m_engine.Cancel();
    }

private:
    CDataManager& m_engine;
    int m_left;
};

TEST_F(EngineThreadsStress, ScansWhileThePagesRead)
{
    for (int round = 0; round < 3; ++round)
        OnWorker([&] { engine->ScanDevices(nullptr); });
    EXPECT_EQ(engine->m_cancel.load(), 0);
    EXPECT_EQ(store->CountOutdated(), 10);
    EXPECT_FALSE(store->GetScanStartTime().isEmpty());
    EXPECT_FALSE(store->m_scanEndTime.isEmpty());
    EXPECT_GT(reads, 3);
}

TEST_F(EngineThreadsStress, AStoppedScanReloadsWhileThePagesRead)
{
    OnWorker([&] { engine->ScanDevices(nullptr); });
    const auto saved = store->m_devices.size();
    ASSERT_GT(saved, 10u);
    for (int round = 0; round < 3; ++round)
    {
        StopAfter stop(*engine, 5 + round);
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
    OnWorker([&] { engine->BackupDrivers(devices, nullptr); });
    EXPECT_EQ(store->GetLastBackupFolder(), store->GetBackupFolder());
    QFile settings(store->ConfigIniPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("Last Location=" + store->GetBackupFolder().toUtf8()));
}
} // namespace
