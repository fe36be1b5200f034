// Backing up one driver with 2,000 files of 512 KiB (1,000 MiB together), as large graphics drivers have,
// from a machine image, against "cp -r" of the same files, both from the page cache onto the same file
// system:
//   bin/BackupBench --benchmark_enable_random_interleaving=true
// (interleaving the repetitions of the two keeps a busy machine's drift out of the comparison).
// Between iterations, outside the timing, the copy is removed and everything written so far goes to the disk,
// so that no iteration pays for an earlier one's writing.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

namespace
{
constexpr int kFiles = 2000;
constexpr qint64 kFileSize = 512 * 1024;
constexpr qint64 kTotal = kFiles * kFileSize;
const QString kHwid = QStringLiteral("PCI\\VEN_10EC&DEV_8168");

// The machine: one network adapter whose driver copies 2,000 files into the drivers folder.
struct Machine
{
    Machine()
    {
        const QString image = dir.path() + "/machine";
        const QString drivers = image + "/C/Windows/System32/drivers";
        QDir().mkpath(drivers);
        QDir().mkpath(image + "/C/Windows/INF");
        QDir().mkpath(image + "/C/Windows/System32/CatRoot");
        QByteArray block(1 << 20, '\0');
        QRandomGenerator generator(7);
        for (char& c : block)
            c = static_cast<char>(generator.bounded(256));
        QJsonArray queue;
        for (int i = 0; i < kFiles; ++i)
        {
            const QString name = QStringLiteral("rt%1.sys").arg(i, 4, 10, QLatin1Char('0'));
            QFile file(drivers + "/" + name);
            file.open(QIODevice::WriteOnly);
            block[0] = static_cast<char>(i); // no two files alike
            block[1] = static_cast<char>(i >> 8);
            for (qint64 left = kFileSize; left > 0; left -= block.size())
                file.write(block.constData(), std::min<qint64>(left, block.size()));
            queue.append(QStringLiteral("C:\\Windows\\System32\\drivers\\") + name);
        }
        QFile inf(image + "/C/Windows/INF/oem12.inf");
        inf.open(QIODevice::WriteOnly);
        inf.write("[Version]\r\nSignature=\"$Windows NT$\"\r\nCatalogFile=rt640.cat\r\n");
        inf.close();
        QFile catalog(image + "/C/Windows/System32/CatRoot/rt640.cat");
        catalog.open(QIODevice::WriteOnly);
        catalog.write("catalog");
        catalog.close();

        const QJsonObject driver{{"description", "Realtek PCIe GbE"},
                                 {"manufacturer", "Realtek"},
                                 {"provider", "Realtek"},
                                 {"version", "10.68.815.2023"},
                                 {"inf", "C:\\Windows\\INF\\oem12.inf"},
                                 {"section", "RTL8168.ndi"}};
        const QJsonObject device{{"instanceId", "PCI\\VEN_10EC&DEV_8168\\01"},
                                 {"classGuid", "{4d36e972-e325-11ce-bfc1-08002be10318}"},
                                 {"properties", QJsonObject{{"DeviceDesc", "Network Controller"},
                                                            {"HardwareID", QJsonArray{kHwid}}}},
                                 {"classDrivers", QJsonArray{driver}},
                                 {"fileQueue", queue}};
        const QJsonObject machine{
            {"classes",
             QJsonArray{QJsonObject{{"guid", "{4d36e972-e325-11ce-bfc1-08002be10318}"}, {"name", "Net"}}}},
            {"devices", QJsonArray{device}}};
        QFile json(image + "/machine.json");
        json.open(QIODevice::WriteOnly);
        json.write(QJsonDocument(machine).toJson());
        json.close();
        ::sync();

        StoreEnvironment env;
        env.appDataFolder = dir.path() + "/data";
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        store = std::make_unique<CDataStore>(std::move(env));
        this->image = platform::MachineImage::Load(image);
        engine = std::make_unique<CDataManager>(*store, this->image->Devices());
        record.m_name = QStringLiteral("Network Controller");
        record.m_hardwareId = kHwid;
        record.m_version = QStringLiteral("10.68.815.2023");
        record.m_className = QStringLiteral("Net");
    }

    QTemporaryDir dir{QDir::tempPath() + "/brenvik-bench-XXXXXX"};
    std::unique_ptr<CDataStore> store;
    std::shared_ptr<platform::MachineImage> image;
    std::unique_ptr<CDataManager> engine;
    CDeviceInfo record;
};

Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

void BackupDriver(benchmark::State& state)
{
    Machine& m = TheMachine();
    const QString backup = m.store->GetBackupFolder();
    for (auto _ : state)
    {
        state.PauseTiming();
        QDir(backup).removeRecursively();
        ::sync();
        state.ResumeTiming();
        if (!m.engine->BackupDevice(&m.record, nullptr))
            state.SkipWithError("the backup failed");
    }
    const QString folder = backup + "/Network Controller - 10.68.815.2023";
    state.counters["files"] = static_cast<double>(QDir(folder).entryList(QDir::Files).size());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void CopyRecursively(benchmark::State& state)
{
    Machine& m = TheMachine();
    const QString source = m.dir.path() + "/machine/C/Windows/System32/drivers";
    const QString target = m.dir.path() + "/cp-target";
    for (auto _ : state)
    {
        state.PauseTiming();
        QDir(target).removeRecursively();
        ::sync();
        state.ResumeTiming();
        if (QProcess::execute("cp", {"-r", source, target}) != 0)
            state.SkipWithError("cp failed");
    }
    state.counters["files"] = static_cast<double>(QDir(target).entryList(QDir::Files).size());
    state.SetBytesProcessed(state.iterations() * kTotal);
}

BENCHMARK(BackupDriver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(5);
BENCHMARK(CopyRecursively)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(5);
} // namespace

BENCHMARK_MAIN();
