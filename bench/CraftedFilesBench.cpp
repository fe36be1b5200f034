// What crafted settings and saved-scan files cost the store that reads them: each case writes its file into a
// fresh data folder and starts this program again to build a store on it and write the settings back (as the
// program's start does), and for the reloads to read the saved scan a second time, as a stopped scan does;
// the child's wall time and peak resident memory (peak_MiB, in MiB) are reported.
//   bin/CraftedFilesBench   (goals: a 200 MiB config.ini under 150 MB peak; config.bin cost per record; a
//   reload no more than 10% above the first load; a config.bin of more records than a saved scan may hold
//   refused at no more cost than the most it may hold)
#include "engine/DataStore.h"
#include "platform/MachineImage.h"

#include "drivers.pb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace
{
// the most records a saved scan may hold (as many as a machine may have devices), and a file of many more
constexpr int kRecords = 100000;
constexpr int kTooManyRecords = 2000000;
constexpr qint64 kIniBytes = 200LL * 1024 * 1024;

std::string Record(int i, bool everyField)
{
    halvane::DeviceProperties props;
    // seven digits: the records come in the order of their keys, as the program writes them
    char key[32];
    std::snprintf(key, sizeof key, "PCI\\VEN_8086&DEV_%07d", i);
    props.set_hardware_id(key);
    if (!everyField)
    {
        // a device as a scan saves it: its own name and file, the class, driver and maker texts of many
        props.set_str_name("Intel(R) Adapter " + std::to_string(i));
        props.set_inf_file("oem" + std::to_string(i) + ".inf");
        props.set_classguid("Display");
        props.set_class_description("Grafikkarten");
        props.set_driver_date("2023-06-12");
        props.set_driver_version("31.0.101.4502");
        props.set_inf_section("iTGLD_w10_DS");
        props.set_manufacturer("Intel Corporation");
        props.add_compatids()->set_compatid("PCI\\VEN_8086&CC_030000");
        for (auto* field :
             {props.mutable_driver_size(), props.mutable_driver_newdate(), props.mutable_driver_newversion(),
              props.mutable_download_url(), props.mutable_driver_id(), props.mutable_device_name(),
              props.mutable_device_class()})
            field->clear();
        props.set_device_imageid(23);
        props.set_device_ignore(0);
    }
    else
    {
        const std::string n = std::to_string(i);
        for (auto* field :
             {props.mutable_classguid(), props.mutable_str_name(), props.mutable_class_description(),
              props.mutable_driver_date(), props.mutable_driver_version(), props.mutable_inf_file(),
              props.mutable_inf_section(), props.mutable_driver_size(), props.mutable_driver_newdate(),
              props.mutable_driver_newversion(), props.mutable_download_url(), props.mutable_manufacturer(),
              props.mutable_driver_id()})
            *field = n;
        props.add_compatids()->set_compatid(n);
    }
    std::string bytes = props.SerializeAsString();
    std::string out;
    out += '\x0a';
    std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    while (length >= 0x80)
    {
        out += static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    out += static_cast<char>(length);
    return out + bytes;
}

void WriteFile(const QString& path, const std::function<void(QFile&)>& fill)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    fill(file);
}

// What the child does after the store has read its files.
enum class Then
{
    Nothing,
    Reload,          // reads the saved scan again into the same records
    ReloadOverAScan, // the same over records that differ as a stopped scan's do (a provider, no offers)
    Refused,         // the saved scan is told as damaged and nothing of it is read
};

struct Case
{
    const char* name;
    const char* file; // in the data folder
    std::function<void(QFile&)> fill;
    Then then = Then::Nothing;
};

void WriteScanRecords(QFile& f)
{
    for (int i = 0; i < kRecords; ++i)
        f.write(QByteArray::fromStdString(Record(i, false)));
}

const Case kCases[] = {
    {"config.bin 100k records as a scan saves them", "config.bin", WriteScanRecords},
    {"config.bin 100k records, every field its own text", "config.bin",
     [](QFile& f)
     {
         for (int i = 0; i < kRecords; ++i)
             f.write(QByteArray::fromStdString(Record(i, true)));
     }},
    {"config.ini one 200 MiB line", "config.ini",
     [](QFile& f)
     {
         f.write("[General Configuration]\nDownload Location=");
         const QByteArray chunk(1024 * 1024, 'x');
         for (qint64 n = 0; n < kIniBytes; n += chunk.size())
             f.write(chunk);
         f.write("\n");
     }},
    {"config.ini 200 MiB of short lines", "config.ini",
     [](QFile& f)
     {
         QByteArray chunk;
         for (int i = 0; i < 1024 * 1024 / 4; ++i)
             chunk += "a=b\n";
         for (qint64 n = 0; n < kIniBytes; n += chunk.size())
             f.write(chunk);
         f.write("[General Configuration]\nCheck Update=false\n");
     }},
    {"config.bin 100k records read again", "config.bin", WriteScanRecords, Then::Reload},
    {"config.bin 100k records read again over a stopped scan's", "config.bin", WriteScanRecords,
     Then::ReloadOverAScan},
    {"config.bin 2M records of keys only (refused)", "config.bin",
     [](QFile& f)
     {
         for (int i = 0; i < kTooManyRecords; ++i)
             f.write("\x0a\x09\x0a\x07" + QByteArray::number(i).rightJustified(7, '0'));
     },
     Then::Refused},
};

void ReadCraftedFile(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    QTemporaryDir home;
    const QString data = home.path() + QStringLiteral("/Brenvik Drivers");
    QDir().mkpath(data);
    double peak = 0;
    for (auto _ : state)
    {
        // the file as crafted for every run: the settings written back replace what the store read
        WriteFile(data + QLatin1Char('/') + QLatin1String(c.file), c.fill);
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), home.path(), QString::number(static_cast<int>(c.then))});
        child.waitForFinished(-1);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        peak = std::max(peak, QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble());
        if (child.exitCode() != 0)
            state.SkipWithError("the child failed");
    }
    state.counters["peak_MiB"] = peak / 1024.0;
}
BENCHMARK(ReadCraftedFile)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The child: a store on the folder, then its peak resident memory in KiB on standard output.
int Child(const QString& appData, Then then)
{
    {
        StoreEnvironment env;
        env.appDataFolder = appData;
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        CDataStore store(std::move(env));
        benchmark::DoNotOptimize(store.m_devices.size());
        store.SaveConfigIni(); // as the start does when it opens on the last results
        if (then == Then::ReloadOverAScan)
        {
            const QString provider = QStringLiteral("Intel Corporation");
            for (auto& [key, device] : store.m_devices)
                device->m_provider = provider;
        }
        if (then == Then::Refused)
        {
            if (!store.SavedScanProblem() || !store.m_devices.empty())
                return 1;
        }
        else if (then != Then::Nothing)
        {
            store.LoadSettings();
            if (store.m_devices.size() != static_cast<size_t>(kRecords))
                return 1;
        }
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
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return Child(QString::fromLocal8Bit(argv[2]), static_cast<Then>(std::atoi(argv[3])));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
