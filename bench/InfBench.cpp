// Opening a large INF of short lines (a driver whose file sections list tens of thousands of files, as the
// backup and the installer read it), with the memory it takes: peak_MB is the process's peak, added_MB what
// opening the file added to it, per_file its multiple of the file's size (aim: at most 4). The peak is the
// process's own, so one size per process:
//   bin/InfBench --benchmark_filter=InfOpen/16
//   bin/InfBench --benchmark_filter=InfOpen/64
#include "platform/InfFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// An INF of about megabytes MiB: [Version], a few strings, and one section of short lines that refer to
// them; written piece by piece, so that making it takes no memory of its own.
qint64 WriteInf(const QString& path, int megabytes, qint64* lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write("[Version]\r\nSignature=\"$Windows NT$\"\r\nCatalogFile=big.cat\r\n"
               "[Strings]\r\nDisk=\"Driver disk\"\r\nDir=\"drivers\"\r\n[SourceDisksFiles]\r\n");
    const qint64 target = (qint64(megabytes) << 20) - 4096; // 64 MiB is the largest INF read
    QByteArray piece;
    *lines = 0;
    while (file.size() + piece.size() < target)
    {
        piece += "f" + QByteArray::number(*lines) + ".sys=1,%Dir%\r\n";
        ++*lines;
        if (piece.size() > (1 << 16))
        {
            file.write(piece);
            piece.clear();
        }
    }
    file.write(piece);
    return file.size();
}

void InfOpen(benchmark::State& state)
{
    QTemporaryDir dir(QDir::tempPath() + "/brenvik-inf-bench-XXXXXX");
    const QString path = dir.path() + "/big.inf";
    qint64 lines = 0;
    const qint64 size = WriteInf(path, static_cast<int>(state.range(0)), &lines);
    const long before = PeakKiB();
    for (auto _ : state)
    {
        const std::optional<platform::InfFile> inf = platform::InfFile::Open(path);
        if (!inf || static_cast<qint64>(inf->Lines(QStringLiteral("SourceDisksFiles")).size()) != lines)
        {
            state.SkipWithError("the INF was not read whole");
            return;
        }
        benchmark::DoNotOptimize(inf->Value(QStringLiteral("Version"), QStringLiteral("CatalogFile")));
    }
    const long after = PeakKiB();
    state.counters["file_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_MB"] = static_cast<double>(after) / 1024.0;
    state.counters["added_MB"] = static_cast<double>(after - before) / 1024.0;
    state.counters["per_file"] = static_cast<double>(after - before) * 1024.0 / static_cast<double>(size);
}
BENCHMARK(InfOpen)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace

BENCHMARK_MAIN();
