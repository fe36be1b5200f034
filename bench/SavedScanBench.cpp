// Saving and loading a saved scan of 10,000 devices through the store, against bare protobuf encoding and
// decoding of the same message.
#include "engine/DataStore.h"
#include "platform/MachineImage.h"

#include "drivers.pb.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <malloc.h>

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

void StoreSaveAndLoad(benchmark::State& state)
{
    Fixture fx;
    for (auto _ : state)
    {
        fx.store->SaveScanResults();
        fx.store->LoadSettings();
        benchmark::DoNotOptimize(fx.store->m_devices.size());
    }
    state.counters["devices"] = static_cast<double>(fx.store->m_devices.size());
}
BENCHMARK(StoreSaveAndLoad)->Unit(benchmark::kMillisecond);

void BareProtobufSerializeAndParse(benchmark::State& state)
{
    Fixture fx;
    fx.store->SaveScanResults();
    halvane::SystemInfo info;
    QFile file(fx.store->ConfigBinPath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()));
    for (auto _ : state)
    {
        std::string out;
        info.SerializeToString(&out);
        halvane::SystemInfo back;
        back.ParseFromString(out);
        benchmark::DoNotOptimize(back.driverprops_size());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BareProtobufSerializeAndParse)->Unit(benchmark::kMillisecond);

// The same with the parsed message on an arena, as the store does.
void ArenaProtobufSerializeAndParse(benchmark::State& state)
{
    Fixture fx;
    fx.store->SaveScanResults();
    halvane::SystemInfo info;
    QFile file(fx.store->ConfigBinPath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()));
    for (auto _ : state)
    {
        std::string out;
        info.SerializeToString(&out);
        google::protobuf::Arena arena;
        auto* back = google::protobuf::Arena::CreateMessage<halvane::SystemInfo>(&arena);
        back->ParseFromString(out);
        benchmark::DoNotOptimize(back->driverprops_size());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(ArenaProtobufSerializeAndParse)->Unit(benchmark::kMillisecond);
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
