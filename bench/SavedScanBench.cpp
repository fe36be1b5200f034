// Saving and loading a saved scan of 10,000 devices through the store, against bare protobuf encoding and
// decoding of the same message (on the heap and on an arena) with the same files written, flushed and read.
//   bin/SavedScanBench   (SaveAndLoadPairs: the medians of the per-round ratios ratio_heap and ratio_arena)
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/Paths.h"

#include "drivers.pb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <vector>

namespace
{
constexpr int kDevices = 10000;

void Fill(CDataStore& store)
{
    for (int i = 0; i < kDevices; ++i)
    {
        auto* d = new CDeviceInfo();
        d->m_hardwareId = QStringLiteral("PCI\\VEN_8086&DEV_%1&SUBSYS_00000000&REV_%2").arg(i, 4, 16, QLatin1Char('0')).arg(i % 100);
        d->m_className = QStringLiteral("Display");
        d->m_classDescription = QStringLiteral("Grafikkarten");
        d->m_classImage = 23;
        d->m_name = QStringLiteral("Intel(R) UHD Graphics %1").arg(i);
        d->m_compatibleId = QStringLiteral("PCI\\VEN_8086&CC_030000");
        d->m_manufacturer = QStringLiteral("Intel Corporation");
        d->m_infFile = QStringLiteral("oem%1.inf").arg(i);
        d->m_infSection = QStringLiteral("iTGLD_w10_DS");
        d->m_version = QStringLiteral("31.0.101.4502");
        d->m_date = QStringLiteral("2023-06-12");
        if (i % 3 == 0)
        {
            d->m_driverSize = QStringLiteral("523456789");
            d->m_driverId = QStringLiteral("drv-%1").arg(i);
            d->m_newDate = QStringLiteral("2024-01-01");
            d->m_newVersion = QStringLiteral("32.0.101.5000");
            d->m_downloadUrl = QStringLiteral("https://drivers.example/pkg/%1_setup.exe").arg(i);
        }
        store.AddDevice(d);
    }
}

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<CDataStore> store;
    Fixture()
    {
        StoreEnvironment env;
        env.appDataFolder = dir.path();
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        store = std::make_unique<CDataStore>(std::move(env));
        Fill(*store);
    }
};

// What the user waits for: the store writes the settings file and the saved scan (each to a temporary file,
// flushed to disk and renamed) and reads both back into its map.
void StoreRound(Fixture& fx)
{
    fx.store->SaveScanResults();
    fx.store->LoadSettings();
    benchmark::DoNotOptimize(fx.store->m_devices.size());
}

// The baseline pays the same files: the same settings bytes and the encoded message written the same way,
// then both files read back and the message decoded, on the heap or on an arena.
struct Baseline
{
    halvane::SystemInfo info;
    QString binPath;
    QString iniPath;
    QByteArray iniBytes;
    explicit Baseline(Fixture& fx)
    {
        fx.store->SaveScanResults();
        binPath = fx.dir.path() + QStringLiteral("/baseline.bin");
        iniPath = fx.dir.path() + QStringLiteral("/baseline.ini");
        iniBytes = ReadAll(fx.store->ConfigIniPath());
        const QByteArray bytes = ReadAll(fx.store->ConfigBinPath());
        info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()));
    }
    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Round(bool arena)
    {
        platform::WriteFileAtomically(iniPath, iniBytes, 0600);
        std::string out;
        info.SerializeToString(&out);
        platform::WriteFileAtomically(
            binPath, QByteArray::fromRawData(out.data(), static_cast<qsizetype>(out.size())), 0600);
        benchmark::DoNotOptimize(ReadAll(iniPath).size());
        const QByteArray bytes = ReadAll(binPath);
        if (arena)
        {
            google::protobuf::Arena a;
            auto* back = google::protobuf::Arena::CreateMessage<halvane::SystemInfo>(&a);
            back->ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()));
            benchmark::DoNotOptimize(back->driverprops_size());
        }
        else
        {
            halvane::SystemInfo back;
            back.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()));
            benchmark::DoNotOptimize(back.driverprops_size());
        }
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The store and both baselines in turn, the order rotating from round to round so that the machine's
// changing load falls on all three alike; the ratios are taken round by round and their medians reported
// (goal: store at most 2x the arena baseline).
void SaveAndLoadPairs(benchmark::State& state)
{
    Fixture fx;
    Baseline baseline(fx);
    std::vector<double> store, heap, arena, vsHeap, vsArena;
    int round = 0;
    const auto timed = [](const std::function<void()>& work)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    for (auto _ : state)
    {
        double s = 0, h = 0, a = 0;
        for (int k = 0; k < 3; ++k)
        {
            switch ((round + k) % 3)
            {
            case 0:
                s = timed([&] { StoreRound(fx); });
                break;
            case 1:
                h = timed([&] { baseline.Round(false); });
                break;
            default:
                a = timed([&] { baseline.Round(true); });
                break;
            }
        }
        ++round;
        store.push_back(s);
        heap.push_back(h);
        arena.push_back(a);
        vsHeap.push_back(s / h);
        vsArena.push_back(s / a);
    }
    state.counters["devices"] = static_cast<double>(fx.store->m_devices.size());
    state.counters["store_ms"] = Median(store);
    state.counters["heap_ms"] = Median(heap);
    state.counters["arena_ms"] = Median(arena);
    state.counters["ratio_heap"] = Median(vsHeap);
    state.counters["ratio_arena"] = Median(vsArena);
}
BENCHMARK(SaveAndLoadPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The load alone (the saved scan already written), as at every start of the program.
void StoreLoadOnly(benchmark::State& state)
{
    Fixture fx;
    fx.store->SaveScanResults();
    for (auto _ : state)
    {
        fx.store->LoadSettings();
        benchmark::DoNotOptimize(fx.store->m_devices.size());
    }
}
BENCHMARK(StoreLoadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new store on the folder, as at the start of the program: the settings and the saved scan into an empty
// map.
void StoreFirstLoad(benchmark::State& state)
{
    Fixture fx;
    fx.store->SaveScanResults();
    std::unique_ptr<CDataStore> store;
    for (auto _ : state)
    {
        state.PauseTiming(); // the records of the last round are freed outside the time
        store.reset();
        StoreEnvironment env;
        env.appDataFolder = fx.dir.path();
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        state.ResumeTiming();
        store = std::make_unique<CDataStore>(std::move(env));
        benchmark::DoNotOptimize(store->m_devices.size());
    }
}
BENCHMARK(StoreFirstLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Without these, glibc gives the freed message's memory back to the system after every iteration and the
    // next one pays for page faults: the baseline would measure the kernel, not the encoding.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
