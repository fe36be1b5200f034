// The restore page over a backup folder of 1,000 device backups (each a folder with its INF, catalog, driver
// file and index), offscreen: making the page and listing the folder, as the frame does when it switches to
// it; and listing again (the browse and delete commands do):
//   bin/RestoreViewBench
// Goal: the page with its list in under 200 ms.
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "ui/views/RestoreDriverView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int kBackups = 1000;

struct Fixture
{
    Fixture()
    {
        const QString backups = dir.path() + "/backups";
        for (int i = 0; i < kBackups; ++i)
        {
            const QString folder =
                backups + QStringLiteral("/Device %1 (Contoso) - 10.%2.0.0").arg(i).arg(i % 97);
            QDir().mkpath(folder);
            for (const char* name : {"/oem1.inf", "/driver.cat", "/driver.sys", "/index.dat"})
            {
                QFile file(folder + name);
                file.open(QIODevice::WriteOnly);
                file.write("x");
            }
        }
        StoreEnvironment env;
        env.appDataFolder = dir.path() + "/appdata";
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        store = std::make_unique<CDataStore>(std::move(env));
        store->m_lastBackupFolder = backups;
    }
    QTemporaryDir dir;
    std::unique_ptr<CDataStore> store;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_RestorePageWithItsList(benchmark::State& state)
{
    Fixture& fixture = Shared();
    for (auto _ : state)
    {
        CRestoreDriverView view(*fixture.store, nullptr);
        view.OnInitialUpdate();
        view.show();
        QApplication::processEvents(); // laid out and drawn once
        if (view.List()->count() != kBackups)
            state.SkipWithError("not every backup listed");
    }
}
BENCHMARK(BM_RestorePageWithItsList)->Unit(benchmark::kMillisecond);

void BM_ListAgain(benchmark::State& state)
{
    Fixture& fixture = Shared();
    CRestoreDriverView view(*fixture.store, nullptr);
    view.OnInitialUpdate();
    view.show();
    for (auto _ : state)
    {
        view.ScanBackupFolder();
        view.FillBackupList();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ListAgain)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
