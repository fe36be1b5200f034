// What reading a large config.ini costs the store: a new store is built on a data folder whose config.ini is
// one line of 200 MiB (the download location), as the program's start builds it, and nothing is written back.
// ReadLongLine builds it in a child process of its own (the child's wall time and peak resident memory,
// peak_MiB); ReadLongLineInProcess builds it in this process (the store alone: min_ms, median_ms, max_ms over
// the iterations). The file is written once and read from the page cache after the first run. The store says
// on standard error that the line is no folder it takes:
//   bin/SettingsReadBench 2>/dev/null     (goal: at most 1.2x the reader before the text check)
// The child runs alone too, e.g. to time it with /usr/bin/time against another build of this benchmark:
//   bin/SettingsReadBench --write DIR     (writes DIR/Brenvik Drivers/config.ini)
//   bin/SettingsReadBench --child DIR     (builds the store on it; prints its peak in KiB)
// An older commit is measured with this file copied into its bench/ folder (git worktree add, then the
// benchmark build of the README there).
#include "engine/DataStore.h"
#include "platform/MachineImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr qint64 kIniBytes = 200LL * 1024 * 1024;

bool WriteLongLine(const QString& appData)
{
    const QString data = appData + QStringLiteral("/Brenvik Drivers");
    QDir().mkpath(data);
    QFile file(data + QStringLiteral("/config.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("[General Configuration]\nDownload Location=");
    const QByteArray chunk(1024 * 1024, 'x');
    for (qint64 n = 0; n < kIniBytes; n += chunk.size())
        file.write(chunk);
    file.write("\n");
    return file.error() == QFileDevice::NoError;
}

void ReadLongLine(benchmark::State& state)
{
    QTemporaryDir home;
    if (!WriteLongLine(home.path()))
    {
        state.SkipWithError("the settings file cannot be written");
        return;
    }
    double peak = 0;
    for (auto _ : state)
    {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), home.path()});
        child.waitForFinished(-1);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        peak = std::max(peak, QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble());
        if (child.exitCode() != 0)
            state.SkipWithError("the child failed");
    }
    state.counters["peak_MiB"] = peak / 1024.0;
}
BENCHMARK(ReadLongLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The same read in this process, without the process's start: the store alone, the file in the page cache.
void ReadLongLineInProcess(benchmark::State& state)
{
    QTemporaryDir home;
    if (!WriteLongLine(home.path()))
    {
        state.SkipWithError("the settings file cannot be written");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        StoreEnvironment env;
        env.appDataFolder = home.path();
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        CDataStore store(std::move(env));
        benchmark::DoNotOptimize(store.GetDownloadFolder());
        const qint64 ns = timer.nsecsElapsed();
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
        ms.push_back(static_cast<double>(ns) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["min_ms"] = ms.front();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(ReadLongLineInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int Child(const QString& appData)
{
    {
        StoreEnvironment env;
        env.appDataFolder = appData;
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        CDataStore store(std::move(env));
        benchmark::DoNotOptimize(store.GetDownloadFolder());
    }
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("%s\n", line.mid(6).trimmed().split(' ').constFirst().constData());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return Child(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0)
        return WriteLongLine(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
