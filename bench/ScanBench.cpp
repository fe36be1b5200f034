// A scan of generated machines with 1,000 and 10,000 devices against the reference driver service on
// 127.0.0.1: wall time per scan and the process's peak memory. Run one size per process for its own peak:
//   bin/ScanBench --benchmark_filter=Scan/10000/   and   bin/ScanBench --benchmark_filter=Scan/50000/
#include "GeneratedMachine.h"
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
using generated::WriteMachine;

void Scan(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("machine");
    QDir(dir.path()).mkpath("packages");
    QFile package(dir.path() + "/packages/pkg_setup.exe");
    package.open(QIODevice::WriteOnly);
    package.write(QByteArray(4096, 'x'));
    package.close();
    QJsonObject catalogDrivers;
    WriteMachine(dir.path() + "/machine", n, catalogDrivers);
    // the reference service runs as a process of its own, so its memory is not counted here
    QFile catalog(dir.path() + "/catalog.json");
    catalog.open(QIODevice::WriteOnly);
    catalog.write(QJsonDocument(QJsonObject{{"drivers", catalogDrivers}}).toJson());
    catalog.close();
    QProcess service;
    service.setProgram(QStringLiteral(BRENVIK_BIN_DIR "/driver-service"));
    service.setArguments({"--catalog", catalog.fileName(), "--packages", dir.path() + "/packages"});
    service.setProcessChannelMode(QProcess::SeparateChannels);
    service.start();
    if (!service.waitForStarted() || !service.waitForReadyRead(10000))
    {
        state.SkipWithError("the reference service did not start");
        return;
    }
    const QString line = QString::fromUtf8(service.readLine()).trimmed();
    qputenv("BRENVIK_SERVICE", line.section(' ', -1).toUtf8());

    StoreEnvironment env;
    env.appDataFolder = dir.path() + "/data";
    env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
    CDataStore store(std::move(env));
    const auto image = platform::MachineImage::Load(dir.path() + "/machine");
    CDataManager engine(store, image->Devices());
    for (auto _ : state)
        engine.ScanDevices(nullptr);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["devices"] = static_cast<double>(store.m_devices.size());
    state.counters["outdated"] = store.CountOutdated();
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    service.terminate();
    service.waitForFinished();
}
BENCHMARK(Scan)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
