// A scan of a generated machine with 10,000 devices against the reference driver service on 127.0.0.1, run on
// a worker thread while the user-interface thread serves its event loop: once with the scan progress page
// showing (offscreen) and once without any window. The page must not slow the scan down (goal: within 1.2x).
//   QT_QPA_PLATFORM=offscreen bin/ScanProgressBench
#include "GeneratedMachine.h"
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "ui/GUIManager.h"
#include "ui/views/ScanProgressView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using generated::WriteMachine;

// The machine, the reference service and the engine, made once for every run of the process.
struct Setup
{
    QTemporaryDir dir;
    QProcess service;
    std::unique_ptr<CDataStore> store;
    std::unique_ptr<CDataManager> engine;
    bool ok = false;

    explicit Setup(int n)
    {
        QDir(dir.path()).mkpath("machine");
        QDir(dir.path()).mkpath("packages");
        QFile package(dir.path() + "/packages/pkg_setup.exe");
        package.open(QIODevice::WriteOnly);
        package.write(QByteArray(4096, 'x'));
        package.close();
        QJsonObject catalogDrivers;
        WriteMachine(dir.path() + "/machine", n, catalogDrivers);
        QFile catalog(dir.path() + "/catalog.json");
        catalog.open(QIODevice::WriteOnly);
        catalog.write(QJsonDocument(QJsonObject{{"drivers", catalogDrivers}}).toJson());
        catalog.close();
        service.setProgram(QStringLiteral(BRENVIK_BIN_DIR "/driver-service"));
        service.setArguments({"--catalog", catalog.fileName(), "--packages", dir.path() + "/packages"});
        service.start();
        if (!service.waitForStarted() || !service.waitForReadyRead(10000))
            return;
        const QString line = QString::fromUtf8(service.readLine()).trimmed();
        qputenv("BRENVIK_SERVICE", line.section(' ', -1).toUtf8());
        StoreEnvironment env;
        env.appDataFolder = dir.path() + "/data";
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        store = std::make_unique<CDataStore>(std::move(env));
        const auto image = platform::MachineImage::Load(dir.path() + "/machine");
        engine = std::make_unique<CDataManager>(*store, image->Devices());
        ok = true;
    }
    ~Setup()
    {
        engine.reset();
        store.reset();
        if (service.state() != QProcess::NotRunning)
        {
            service.terminate();
            if (!service.waitForFinished(5000))
            {
                service.kill();
                service.waitForFinished();
            }
        }
    }
};

// Made on first use and deleted by main after the last run: the service stops and the folder goes.
std::unique_ptr<Setup> g_setup;

Setup& SharedSetup()
{
    if (!g_setup)
        g_setup = std::make_unique<Setup>(10000);
    return *g_setup;
}

// One scan on a worker thread through the broadcaster while this thread runs its event loop.
void ScanOnWorker(Setup& setup)
{
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker(
        [&]
        {
            setup.engine->ScanDevices(CGUIManager::GetInstance());
            done = true;
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    if (!done.load())
        loop.exec();
    worker.join();
    QCoreApplication::processEvents();
}

void ScanWithoutWindow(benchmark::State& state)
{
    Setup& setup = SharedSetup();
    if (!setup.ok)
    {
        state.SkipWithError("the reference service did not start");
        return;
    }
    for (auto _ : state)
        ScanOnWorker(setup);
    state.counters["devices"] = static_cast<double>(setup.store->m_devices.size());
}

void ScanWithProgressView(benchmark::State& state)
{
    Setup& setup = SharedSetup();
    if (!setup.ok)
    {
        state.SkipWithError("the reference service did not start");
        return;
    }
    int applies = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto view =
            std::make_unique<CScanProgressView>(setup.store.get(), nullptr, CScanProgressView::Clock());
        view->resize(610, 400);
        view->OnInitialUpdate();
        view->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        ScanOnWorker(setup);
        state.PauseTiming();
        applies += view->ApplyCount();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["devices"] = static_cast<double>(setup.store->m_devices.size());
    state.counters["applies_per_scan"] =
        static_cast<double>(applies) / static_cast<double>(state.iterations());
}
// Only the notifications of a 10,000-device scan, without the scan's own work: what the page costs the
// worker.
void NotifyOnly(benchmark::State& state)
{
    Setup& setup = SharedSetup();
    const bool withView = state.range(0) != 0;
    std::vector<std::unique_ptr<CDeviceInfo>> records;
    for (int i = 0; i < 10000; ++i)
    {
        records.push_back(std::make_unique<CDeviceInfo>());
        records.back()->m_name = QStringLiteral("Adapter %1").arg(i);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CScanProgressView> view;
        if (withView)
        {
            view =
                std::make_unique<CScanProgressView>(setup.store.get(), nullptr, CScanProgressView::Clock());
            view->resize(610, 400);
            view->OnInitialUpdate();
            view->show();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
        std::atomic<bool> done{false};
        QEventLoop loop;
        std::thread worker(
            [&]
            {
                CGUIManager* manager = CGUIManager::GetInstance();
                manager->OnScanStarted();
                for (auto& record : records)
                    manager->OnScanDeviceFound(record.get());
                manager->OnScanFinished();
                done = true;
                QMetaObject::invokeMethod(
                    &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            });
        if (!done.load())
            loop.exec();
        worker.join();
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
// The two scans in turn, so that the machine's changing load falls on both alike; reports the medians and
// their ratio (goal: at most 1.2).
void ScanPairs(benchmark::State& state)
{
    Setup& setup = SharedSetup();
    if (!setup.ok)
    {
        state.SkipWithError("the reference service did not start");
        return;
    }
    std::vector<double> without, with;
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        ScanOnWorker(setup);
        without.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        auto view =
            std::make_unique<CScanProgressView>(setup.store.get(), nullptr, CScanProgressView::Clock());
        view->resize(610, 400);
        view->OnInitialUpdate();
        view->show();
        QCoreApplication::processEvents();
        timer.restart();
        ScanOnWorker(setup);
        with.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        view.reset();
        QCoreApplication::processEvents();
    }
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["without_ms"] = median(without);
    state.counters["with_view_ms"] = median(with);
    state.counters["ratio"] = median(without) > 0 ? median(with) / median(without) : 0;
}
BENCHMARK(ScanPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

BENCHMARK(NotifyOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK(ScanWithoutWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ScanWithProgressView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ScanWithoutWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup.reset();
    return 0;
}
