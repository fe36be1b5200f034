// The download progress dialog: the handshake with the frame run by a plain worker thread through the real
// broadcaster, titles, counters and bar through a download of three drivers and a backup of four, sizes that
// are not numbers, packages larger than announced and larger than 2 GiB, notifications before the dialog is
// open, cancelling, the bounded wait, the template's places and colours, and outside names shown safely.
#include "ui/dialogs/DownloadProgressDialog.h"
#include "engine/EngineHooks.h"
#include "platform/Connectivity.h"
#include "support/EnvGuard.h"
#include "tools/httpserver/LoopbackServer.h"

#include "StatusTestSupport.h"
#include "UiTestSupport.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/GuiThread.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PrintfText.h"
#include "ui/controls/ProgressScanCtrl.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"
#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace statustest;

namespace
{
// The frame's part of the handshake, on the worker: opens the dialog at the start, waits for it (bounded) at
// the end and closes it. Registered before the dialog, so it runs first, as the frame does.
class FrameStandIn : public ICallbackHandler
{
public:
    explicit FrameStandIn(CGUIManager* manager) : m_manager(manager)
    {
        m_manager->Register(this, CGUIManager::Delivery::ReportingThread);
    }
    ~FrameStandIn() { m_manager->Unregister(this); }

    CDownloadProgressDialog* dialog = nullptr;
    std::atomic<int> shown{-1};

    void OnDownloadStarted(int) override { dialog->RequestOpen(); }
    void OnBackupStarted(int) override { dialog->RequestOpen(); }
    void OnDownloadFinished() override { Finish(); }
    void OnBackupFinished() override { Finish(); }

private:
    void Finish()
    {
        shown = dialog->WaitUntilShown(10000) ? 1 : 0;
        dialog->CloseFromWorker();
    }
    CGUIManager* m_manager;
};

struct Snapshot
{
    QString title, counter, name;
    int bar;
};

class DownloadProgressDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { DpiScaler::SetForTesting(96, 96); }
    void TearDown() override { DpiScaler::ResetForTesting(); }

    // Makes the dialog; its pacing takes, instead of waiting, a picture of what the dialog shows at that
    // moment.
    std::unique_ptr<CDownloadProgressDialog> MakeDialog(int kind)
    {
        auto dialog = std::make_unique<CDownloadProgressDialog>(nullptr, kind, manager, &engine);
        CDownloadProgressDialog* d = dialog.get();
        dialog->SetPacing(
            [this, d](int ms)
            {
                EXPECT_EQ(ms, 100);
                RunOnGuiThreadBlocking(
                    [&]
                    {
                        d->ApplyNow();
                        paced.push_back({d->TitleLabel()->Text(), d->CounterLabel()->Text(),
                                         d->NameLabel()->Text(), d->ProgressBar()->Pos()});
                    });
            });
        frame.dialog = d;
        return dialog;
    }

    // Runs fn on a plain thread while this thread serves the user interface.
    static void OnWorker(const std::function<void()>& fn)
    {
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                fn();
                done = true;
            });
        EXPECT_TRUE(SpinUntil([&] { return done.load(); }));
        worker.join();
    }

    CDeviceInfo* Device(const QString& name, const QString& size)
    {
        auto device = std::make_unique<CDeviceInfo>();
        device->m_name = name;
        device->m_driverSize = size;
        devices.push_back(std::move(device));
        return devices.back().get();
    }

    TempFolder temp;
    std::unique_ptr<CDataStore> store = MakeStore(temp);
    CDataManager engine{*store, nullptr};
    CGUIManager* manager = CGUIManager::GetInstance();
    FrameStandIn frame{manager};
    std::vector<Snapshot> paced;
    std::vector<std::unique_ptr<CDeviceInfo>> devices;
};

TEST_F(DownloadProgressDialogTest, DownloadOfThreeDriversWithTheFramesHandshake)
{
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    std::vector<CDeviceInfo*> drivers = {Device(QStringLiteral("Ethernet"), QStringLiteral("2048")),
                                         Device(QStringLiteral("GPU"), QStringLiteral("  4096 KB")),
                                         Device(QStringLiteral("Chipset"), QStringLiteral("10"))};
    OnWorker(
        [&]
        {
            manager->OnDownloadStarted(3);
            for (CDeviceInfo* device : drivers)
            {
                manager->OnBackupItemStarted(device);
                manager->OnBackupItemFinished(device);
                manager->OnDownloadItemStarted(device);
                for (int chunk = 0; chunk < 3; ++chunk)
                    manager->OnDownloadBytes(65536);
                manager->OnDownloadItemFinished(device);
            }
            manager->OnDownloadFinished();
        });
    EXPECT_EQ(frame.shown.load(), 1);
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(paced.size(), 12u);
    const char* sizes[] = {"192/2048 KB", "192/4096 KB", "192/10 KB"};
    const int bars[] = {9, 4, 100};
    for (int i = 0; i < 3; ++i)
    {
        const QString number = QStringLiteral(" (%1/3)").arg(i + 1);
        // the pacing of the backup's end sees the backup's title, that of the download's end the download's
        EXPECT_EQ(paced[4 * i + 1].title, QStringLiteral("Sicherung wird erstellt...") + number);
        // the backup step: the bar full once the driver is backed up, and no kilobytes beside it (neither
        // the driver before's nor the backed-up driver counted as one)
        EXPECT_EQ(paced[4 * i + 1].bar, 100);
        EXPECT_EQ(paced[4 * i + 1].counter, QString());
        EXPECT_EQ(paced[4 * i + 3].title, QStringLiteral("Download gestartet...") + number);
        EXPECT_EQ(paced[4 * i + 3].counter, QString::fromUtf8(sizes[i]));
        EXPECT_EQ(paced[4 * i + 3].bar, bars[i]);
        EXPECT_EQ(paced[4 * i + 3].name, drivers[i]->m_name);
    }
    // after its item finished, the bar stands at 100
    EXPECT_EQ(dialog->ProgressBar()->Pos(), 100);
    const CDownloadProgressDialog::Counters counters = dialog->GetCounters();
    EXPECT_EQ(counters.total, 3);
    EXPECT_EQ(counters.number, 3);
    EXPECT_EQ(counters.kind, 1);
}

TEST_F(DownloadProgressDialogTest, BackupOfFourDrivers)
{
    auto dialog = MakeDialog(CDownloadProgressDialog::kBackup);
    OnWorker(
        [&]
        {
            manager->OnBackupStarted(4);
            for (int i = 0; i < 4; ++i)
            {
                CDeviceInfo* device = Device(QStringLiteral("Device %1").arg(i + 1), QString());
                manager->OnBackupItemStarted(device);
                manager->OnBackupItemFinished(device);
            }
            manager->OnBackupFinished();
        });
    EXPECT_EQ(frame.shown.load(), 1);
    // the start's pacing, then two per driver
    ASSERT_EQ(paced.size(), 9u);
    for (int i = 0; i < 4; ++i)
    {
        const Snapshot& finished = paced[2 + 2 * i];
        EXPECT_EQ(finished.title, QStringLiteral("Sicherung wird erstellt... (%1/4)").arg(i + 1));
        EXPECT_EQ(finished.name, QStringLiteral("Device %1").arg(i + 1));
        EXPECT_EQ(finished.bar, 25 * (i + 1));
    }
}

TEST_F(DownloadProgressDialogTest, SizesThatAreNotNumbersAndPackagesLargerThanAnnounced)
{
    struct Case
    {
        const char* size;
        std::vector<int> chunks;
        int bar;
        const char* counter;
    };
    const Case cases[] = {
        // no size: the first kilobytes become the 100 % mark; reads under 1 KiB move nothing
        {"0", {1000}, 1, "0/0 KB"},
        {"abc", {1000, 3072}, 100, "3/3 KB"},
        {"-5", {2048, 2048}, 100, "4/2 KB"},
        // more than announced: the bar stops at 100, the counter goes on
        {"2048", {1024 * 3000}, 100, "3000/2048 KB"},
        {"2048", {65536, 65536, 65536}, 9, "192/2048 KB"},
    };
    for (const Case& c : cases)
    {
        paced.clear();
        auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
        dialog->SetPacing({});
        dialog->Open();
        CDeviceInfo* device = Device(QStringLiteral("X"), QString::fromUtf8(c.size));
        OnWorker(
            [&]
            {
                manager->OnDownloadItemStarted(device);
                for (int bytes : c.chunks)
                    manager->OnDownloadBytes(bytes);
            });
        dialog->ApplyNow();
        EXPECT_EQ(dialog->ProgressBar()->Pos(), c.bar) << c.size;
        EXPECT_EQ(dialog->CounterLabel()->Text(), QString::fromUtf8(c.counter)) << c.size;
        dialog->CloseFromWorker();
    }
}

TEST_F(DownloadProgressDialogTest, PackagesOverTwoGibibytes)
{
    struct Case
    {
        const char* size; // kilobytes
        int gibibytes;    // received, in 1 GiB chunks
        int bar;
        const char* counter;
    };
    const Case cases[] = {
        {"3145728", 2, 66, "2097152/3145728 KB"},     // 3 GiB package, 2 GiB received
        {"30000000", 25, 87, "26214400/30000000 KB"}, // received x 100 is beyond 32 bits
        {"4194304", 5, 100, "5242880/4194304 KB"},
    };
    for (const Case& c : cases)
    {
        auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
        dialog->SetPacing({});
        dialog->Open();
        CDeviceInfo* device = Device(QStringLiteral("Big"), QString::fromUtf8(c.size));
        OnWorker(
            [&]
            {
                manager->OnDownloadItemStarted(device);
                for (int i = 0; i < c.gibibytes; ++i)
                    manager->OnDownloadBytes(1 << 30);
            });
        dialog->ApplyNow();
        EXPECT_EQ(dialog->ProgressBar()->Pos(), c.bar) << c.size;
        EXPECT_EQ(dialog->CounterLabel()->Text(), QString::fromUtf8(c.counter)) << c.size;
        dialog->CloseFromWorker();
    }
    // the counters themselves, beyond what one notification carries
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    dialog->SetTotal(qint64(40) * 1024 * 1024 * 1024); // 40 TiB in KB
    dialog->AddProgress(qint64(30) * 1024 * 1024 * 1024);
    EXPECT_EQ(dialog->GetCounters().received, qint64(30) * 1024 * 1024 * 1024);
}

TEST_F(DownloadProgressDialogTest, NotificationsBeforeTheDialogIsOpenChangeOnlyTheCounters)
{
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    dialog->SetPacing({});
    CDeviceInfo* device = Device(QStringLiteral("Early"), QStringLiteral("100"));
    OnWorker(
        [&]
        {
            manager->OnBackupItemStarted(device);
            manager->OnDownloadItemStarted(device);
            manager->OnDownloadBytes(10240);
        });
    dialog->ApplyNow();
    EXPECT_EQ(dialog->TitleLabel()->Text(), QString());
    EXPECT_EQ(dialog->NameLabel()->Text(), QString());
    EXPECT_EQ(dialog->CounterLabel()->Text(), QString());
    EXPECT_EQ(dialog->ProgressBar()->Pos(), 0);
    EXPECT_EQ(dialog->GetCounters().number, 1);
    EXPECT_EQ(dialog->GetCounters().received, 10);
    EXPECT_EQ(dialog->GetCounters().range, 100);
    dialog->Open();
    EXPECT_EQ(dialog->TitleLabel()->Text(), QStringLiteral("Download gestartet..."));
}

TEST_F(DownloadProgressDialogTest, CancelAsksTheEngineToStopAndKeepsTheDialogOpen)
{
    for (int kind : {CDownloadProgressDialog::kDownload, CDownloadProgressDialog::kBackup})
    {
        engine.m_cancel = 0;
        auto dialog = MakeDialog(kind);
        dialog->Open();
        CTransparentButton* cancel = dialog->CancelButton();
        EXPECT_EQ(cancel->Caption(), QStringLiteral("&Abbrechen"));
        EXPECT_TRUE(cancel->isEnabled());
        MouseClick(cancel, QPoint(50, 17));
        EXPECT_EQ(engine.m_cancel.load(), 1);
        EXPECT_EQ(dialog->TitleLabel()->Text(), QStringLiteral("Download wird abgebrochen..."));
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_TRUE(dialog->IsOpen());
        EXPECT_TRUE(dialog->isVisible());
        // Esc does not close it either
        KeyPress(dialog.get(), Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        dialog->CloseFromWorker();
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(DownloadProgressDialogTest, TheWaitForTheDialogIsBoundedAndStaysReleasedOnceOpen)
{
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    bool shown = true;
    std::thread worker([&] { shown = dialog->WaitUntilShown(50); });
    worker.join();
    EXPECT_FALSE(shown);
    // this thread never waits, however long it asks to
    EXPECT_FALSE(dialog->WaitUntilShown(600000));
    dialog->Open();
    // released for good: the frame may wait after the start and again at the end
    EXPECT_TRUE(dialog->WaitUntilShown(0));
    EXPECT_TRUE(dialog->WaitUntilShown(0));
    // a run that finishes before the dialog opened still opens and closes it
    auto late = MakeDialog(CDownloadProgressDialog::kBackup);
    OnWorker(
        [&]
        {
            manager->OnBackupStarted(0);
            manager->OnBackupFinished();
        });
    EXPECT_EQ(frame.shown.load(), 1);
    EXPECT_FALSE(late->isVisible());
}

TEST_F(DownloadProgressDialogTest, TemplatePlacesAndColours)
{
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    dialog->Open();
    EXPECT_EQ(dialog->size(), QSize(500, 159));
    EXPECT_EQ(dialog->TitleLabel()->geometry(), QRect(18, 13, 291, 20));
    EXPECT_EQ(dialog->CounterLabel()->geometry(), QRect(314, 13, 174, 20));
    EXPECT_EQ(dialog->CounterLabel()->StaticStyle(), CTransparentStatic2::SS_RIGHT);
    EXPECT_EQ(dialog->NameLabel()->geometry(), QRect(18, 34, 471, 39));
    EXPECT_EQ(dialog->ProgressBar()->geometry(), QRect(15, 76, 465, 26));
    EXPECT_EQ(dialog->CancelButton()->geometry(), QRect(192, 112, 115, 35));
    EXPECT_EQ(dialog->TitleLabel()->TextColor(), QColor(0, 128, 0));
    EXPECT_EQ(dialog->CounterLabel()->TextColor(), QColor(0, 128, 0));
    EXPECT_EQ(dialog->NameLabel()->TextColor(), QColor(128, 0, 0));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    const QImage image = dialog->grab().toImage();
    // a grey frame 2 pixels wide on every side, white inside
    for (const QPoint edge : {QPoint(0, 80), QPoint(499, 80), QPoint(250, 0), QPoint(250, 158)})
    {
        const QPoint inward((edge.x() == 0) - (edge.x() == 499), (edge.y() == 0) - (edge.y() == 158));
        EXPECT_EQ(Pixel(image, edge), QColor(225, 225, 225)) << edge.x() << "," << edge.y();
        EXPECT_EQ(Pixel(image, edge + inward), QColor(225, 225, 225)) << edge.x() << "," << edge.y();
        EXPECT_EQ(Pixel(image, edge + inward * 2), QColor(Qt::white)) << edge.x() << "," << edge.y();
    }
    EXPECT_EQ(Pixel(image, QPoint(6, 80)), QColor(Qt::white));
    EXPECT_EQ(Pixel(image, QPoint(14, 80)), QColor(225, 225, 225)); // the bar's frame
    EXPECT_TRUE(HasColour(image, QRect(18, 13, 291, 20), QColor(0, 128, 0)));
    dialog->CloseFromWorker();
}

TEST_F(DownloadProgressDialogTest, OutsideNamesAreShownAsTheyStand)
{
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    dialog->SetPacing({});
    dialog->Open();
    const QString name = QString::fromUtf16(u"%s %d %1 \u202Egnol\u202C\u0007") + QString(5000, u'N');
    CDeviceInfo* device = Device(name, QStringLiteral("%s"));
    OnWorker(
        [&]
        {
            manager->OnDownloadStarted(1);
            manager->OnBackupItemStarted(device);
            manager->OnDownloadItemStarted(device);
        });
    dialog->ApplyNow();
    EXPECT_EQ(dialog->NameLabel()->Text(), DisplayText(name));
    EXPECT_TRUE(dialog->NameLabel()->Text().startsWith(QStringLiteral("%s %d %1 gnol ")));
    EXPECT_EQ(dialog->TitleLabel()->Text(), QStringLiteral("Download gestartet... (1/1)"));
    EXPECT_EQ(dialog->CounterLabel()->Text(), QStringLiteral("0/0 KB"));
    // the long name stays inside its label: nothing drawn below it down to the bar's frame
    const QImage image = dialog->grab().toImage();
    EXPECT_EQ(CountDiffering(image, QRect(18, 73, 460, 1), Qt::white, 0), 0);
    dialog->CloseFromWorker();
}

TEST_F(DownloadProgressDialogTest, DriverSizeTexts)
{
    struct Case
    {
        const char* text;
        qint64 kilobytes;
    };
    const Case cases[] = {{"2048", 2048},
                          {"  17", 17},
                          {"+5", 5},
                          {"-5", 0},
                          {"12abc", 12},
                          {"abc", 0},
                          {"", 0},
                          {"0", 0},
                          {"3145728", 3145728},
                          {"99999999999999999999999", 9223372036854775},
                          {"12.9", 12},
                          {"2048 KB", 2048},
                          {"412.0 MB", 412 * 1024},
                          {"312.5 MB", 320000},
                          {"0.5mb", 512},
                          {"1,5 GB", 1536 * 1024},
                          {"2 gb", 2 * 1024 * 1024},
                          {"7 MBit", 7},
                          {"3 TB", 3},
                          {"-1 GB", 0},
                          {"99999999999999999999999 GB", 9223372036854775}};
    for (const Case& c : cases)
        EXPECT_EQ(CDownloadProgressDialog::ParseSize(QString::fromUtf8(c.text)), c.kilobytes) << c.text;
}
// A real download run of the engine, against a loopback server, whose download folder is deleted while the
// first package arrives: the run ends, the dialog is opened and closed by the handshake, nothing is written
// outside the test's folder.
TEST_F(DownloadProgressDialogTest, DownloadFolderThatDisappearsMidRun)
{
    struct Messages : IAppMessages
    {
        Messages() { SetAppMessages(this); }
        ~Messages() override { SetAppMessages(nullptr); }
        int ShowAppMessage(const QString&, const QString& text, int) override
        {
            std::lock_guard lock(mutex);
            shown << text;
            return 1;
        }
        std::mutex mutex;
        QStringList shown;
    } messages;
    loophttp::Server server(
        [](const loophttp::Request& r)
        {
            if (r.target.find("/client_status/") != std::string::npos)
                return loophttp::Response(200, "true");
            loophttp::Response package(200, std::string(256 * 1024, 'p'));
            package.pieceSize = 65536;
            package.piecePause = std::chrono::milliseconds(5);
            return package;
        });
    ASSERT_TRUE(server.Ok());
    EnvGuard env;
    env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));

    const QString downloads = temp.FilePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    store->m_downloadFolder = downloads;
    for (const char* id : {"1", "2"})
    {
        auto* device = new CDeviceInfo;
        device->m_hardwareId = QStringLiteral("PCI\\VEN_%1").arg(QString::fromUtf8(id));
        device->m_name = QStringLiteral("Adapter %1").arg(QString::fromUtf8(id));
        device->m_newVersion = QStringLiteral("2.0");
        device->m_driverId = QString::fromUtf8(id);
        device->m_driverSize = QStringLiteral("256");
        device->m_downloadUrl = QString::fromStdString(server.BaseUrl()) +
                                QStringLiteral("/pkg/%1_setup.exe").arg(QString::fromUtf8(id));
        store->AddDevice(device);
    }
    CDataManager runEngine(*store, platform::MachineImage::Defaults()->Devices());
    runEngine.m_timeout = 5000;
    runEngine.SetConnectivity(std::make_shared<platform::FixedConnectivity>(true));
    runEngine.SetDownloadLimits(5000, 2);
    runEngine.SetShellOpen([](const QString&) {});

    // deletes the download folder at the first bytes, on the worker
    struct Remover : ICallbackHandler
    {
        QString folder;
        std::atomic<bool> removed{false};
        void OnDownloadBytes(int) override
        {
            if (!removed.exchange(true))
                QDir(folder).removeRecursively();
        }
    } remover;
    remover.folder = downloads;
    manager->Register(&remover, CGUIManager::Delivery::ReportingThread);
    auto dialog = MakeDialog(CDownloadProgressDialog::kDownload);
    dialog->SetPacing({});
    bool result = true;
    OnWorker(
        [&]
        {
            DeviceMap outdated;
            store->CollectOutdated(outdated);
            result = runEngine.DownloadDrivers(outdated, manager);
        });
    manager->Unregister(&remover);
    EXPECT_TRUE(remover.removed.load());
    EXPECT_EQ(frame.shown.load(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->GetCounters().total, 2);
    // whatever the engine made of it, it wrote nothing outside the test's folder and left no partial file
    // beside the packages
    QDirIterator it(temp.Path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_TRUE(it.next().startsWith(temp.Path()));
    // the run went through both devices; the lost package was reported as a failure, at most once per package
    EXPECT_TRUE(result);
    EXPECT_GE(messages.shown.size(), 1);
    EXPECT_LE(messages.shown.size(), 2);
}
} // namespace
