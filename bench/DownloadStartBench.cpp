// How long a download run takes to start its first package when the download folder already holds many
// package folders (each with the package an earlier run kept), and how long the whole run of one small
// package takes. The package comes from the reference driver service on 127.0.0.1; the device has no
// installed driver, so its backup step finds nothing to copy. Every iteration fetches the package anew (its
// folder is removed, untimed).
//   bin/DownloadStartBench                       (goal: the first package starts within 10 ms with 20,000
//                                                 package folders, as it does with none)
// Reported per case: the time to the first package's start (the benchmark's time, and first_min_ms,
// first_median_ms, first_max_ms over the iterations) and the whole run's median (run_median_ms). To compare
// two builds, run their binaries in turn a few times, e.g.
//   for i in 1 2 3; do A/bin/DownloadStartBench; B/bin/DownloadStartBench; done
// An older commit is measured with this file copied into its bench/ folder (git worktree add, then the
// benchmark build of the README there).
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/Connectivity.h"
#include "platform/MachineImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
const QString kDevice = QStringLiteral("BENCH\\DEV_0001");
const QString kDriverId = QStringLiteral("777");

struct Service
{
    QTemporaryDir dir;
    QProcess process;
    QString url;
    bool ok = false;

    Service()
    {
        QDir(dir.path()).mkpath("packages");
        QFile package(dir.path() + "/packages/small_driver.bin");
        package.open(QIODevice::WriteOnly);
        package.write(QByteArray(64 * 1024, 'p'));
        package.close();
        const QJsonObject catalog{
            {"drivers", QJsonObject{{kDevice, QJsonObject{{"driverId", kDriverId},
                                                          {"date", "2024-01-01"},
                                                          {"version", "2.0.0.0"},
                                                          {"package", "small_driver.bin"}}}}}};
        QFile file(dir.path() + "/catalog.json");
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(catalog).toJson());
        file.close();
        process.setProgram(QStringLiteral(BRENVIK_BIN_DIR "/driver-service"));
        process.setArguments({"--catalog", file.fileName(), "--packages", dir.path() + "/packages"});
        process.start();
        if (!process.waitForStarted() || !process.waitForReadyRead(10000))
            return;
        const QString base = QString::fromUtf8(process.readLine()).trimmed().section(' ', -1);
        qputenv("BRENVIK_SERVICE", base.toUtf8());
        url = base + "/packages/small_driver.bin";
        ok = true;
    }
    ~Service()
    {
        process.terminate();
        process.waitForFinished();
    }
};

Service& SharedService()
{
    static Service service;
    return service;
}

// Takes the time of the first package's start.
struct FirstStart : ICallbackHandler
{
    QElapsedTimer timer;
    qint64 firstNs = -1;
    void OnDownloadItemStarted(CDeviceInfo*) override
    {
        if (firstNs < 0)
            firstNs = timer.nsecsElapsed();
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void FirstDownloadStart(benchmark::State& state)
{
    Service& service = SharedService();
    if (!service.ok)
    {
        state.SkipWithError("the reference service did not start");
        return;
    }
    QTemporaryDir appData;
    StoreEnvironment env;
    env.appDataFolder = appData.path();
    env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
    CDataStore store(std::move(env));
    const QString downloads = store.GetDownloadFolder();
    // the package folders of earlier runs, each holding its package
    const int folders = static_cast<int>(state.range(0));
    for (int i = 0; i < folders; ++i)
    {
        const QString folder = downloads + QLatin1Char('/') + QString::number(100000 + i);
        QDir().mkpath(folder);
        QFile package(folder + QStringLiteral("/setup.exe"));
        package.open(QIODevice::WriteOnly);
        package.write("a package");
    }
    const auto image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
    CDataManager engine(store, image->Devices());
    engine.SetConnectivity(std::make_shared<platform::FixedConnectivity>(true));
    auto* device = new CDeviceInfo();
    device->m_hardwareId = kDevice;
    device->m_name = QStringLiteral("Bench device");
    device->m_newVersion = QStringLiteral("2.0.0.0");
    device->m_driverId = kDriverId;
    device->m_downloadUrl = service.url;
    store.AddDevice(device);
    DeviceMap selection{{kDevice, device}};

    std::vector<double> first;
    std::vector<double> whole;
    for (auto _ : state)
    {
        state.PauseTiming();
        QDir(downloads + QLatin1Char('/') + kDriverId).removeRecursively();
        state.ResumeTiming();
        FirstStart handler;
        handler.timer.start();
        const bool done = engine.DownloadDrivers(selection, &handler);
        const qint64 wholeNs = handler.timer.nsecsElapsed();
        if (!done || handler.firstNs < 0 ||
            !QFile::exists(downloads + QLatin1Char('/') + kDriverId + "/driver.bin"))
        {
            state.SkipWithError("the download failed");
            return;
        }
        state.SetIterationTime(static_cast<double>(handler.firstNs) / 1e9);
        first.push_back(static_cast<double>(handler.firstNs) / 1e6);
        whole.push_back(static_cast<double>(wholeNs) / 1e6);
    }
    state.counters["first_min_ms"] = *std::min_element(first.begin(), first.end());
    state.counters["first_median_ms"] = Median(first);
    state.counters["first_max_ms"] = *std::max_element(first.begin(), first.end());
    state.counters["run_median_ms"] = Median(whole);
}
BENCHMARK(FirstDownloadStart)
    ->Arg(0)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
} // namespace

BENCHMARK_MAIN();
