// The scan progress page: its counters, bar and times as the scan's notifications move them (raised on a
// plain worker thread through the real broadcaster), the first run and the saved scan, the template's texts,
// colours and places with their high-DPI shifts, outside texts shown safely, and a page that keeps up with
// 10,000 devices without one repaint per device.
#include "ui/views/ScanProgressView.h"
#include "StatusTestSupport.h"
#include "UiTestSupport.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PrintfText.h"
#include "ui/controls/ProgressScanCtrl.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/panels/DownloadAll.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace statustest;

namespace
{

// Runs the events that are queued now and those that arrive within a short while (hand-overs of a worker).
void DrainEvents()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
class ScanProgressViewTest : public ::testing::Test
{
protected:
    void SetUp() override { DpiScaler::SetForTesting(96, 96); }
    void TearDown() override { DpiScaler::ResetForTesting(); }

    std::unique_ptr<CScanProgressView> MakeView()
    {
        auto view = std::make_unique<CScanProgressView>(store.get(), nullptr, [this] { return now.load(); });
        view->resize(610, 400);
        view->OnInitialUpdate();
        return view;
    }
    QString Text(CScanProgressView& view, int id)
    {
        if (auto* label = view.findChild<CTransparentStatic2*>(QString::number(id)))
            return label->Text();
        if (auto* header = view.findChild<CStaticGradientHeader*>(QString::number(id)))
            return header->Text();
        return QStringLiteral("<no control %1>").arg(id);
    }
    QWidget* Control(CScanProgressView& view, int id)
    {
        return view.findChild<QWidget*>(QString::number(id));
    }

    // The engine's part during a scan, on a plain thread: clears the map and reports the start, then stores
    // (or only reads) devices and reports each; the record is freed right after its notification when it was
    // not stored, as the engine does.
    struct Device
    {
        QString name;
        bool stored = true;
    };
    void ScanOnWorker(const std::vector<Device>& devices, bool start = true)
    {
        CGUIManager* manager = CGUIManager::GetInstance();
        std::thread worker(
            [&]
            {
                if (start)
                {
                    DeviceMap old = store->TakeDevices();
                    CDataStore::FreeDevices(old);
                    manager->OnScanStarted();
                }
                for (const Device& d : devices)
                {
                    auto* record = new CDeviceInfo;
                    record->m_name = d.name;
                    record->m_hardwareId = QStringLiteral("PCI\\%1").arg(++m_serial);
                    if (d.stored)
                        store->AddDevice(record);
                    manager->OnScanDeviceFound(record);
                    if (!d.stored)
                    {
                        record->m_name = QStringLiteral("freed");
                        delete record;
                    }
                }
            });
        worker.join();
    }

    TempFolder temp;
    std::unique_ptr<CDataStore> store = MakeStore(temp);
    std::atomic<qint64> now{QDateTime(QDate(2024, 3, 4), QTime(13, 30, 5)).toSecsSinceEpoch()};
    int m_serial = 0;
};

TEST_F(ScanProgressViewTest, TemplateTextsColoursAndFonts)
{
    auto view = MakeView();
    EXPECT_EQ(view->ViewId(), 0);
    EXPECT_EQ(Text(*view, 1068), QStringLiteral("    Treiber-Suche"));
    EXPECT_EQ(Text(*view, 1067),
              QString::fromUtf8("Ihr Computer wird auf Treiberprobleme und Aktualisierungen\n"
                                "überprüft.  Das kann einige Minuten dauern. Bitte warten..."));
    EXPECT_EQ(Text(*view, 1065), QStringLiteral("Verarbeitung"));
    EXPECT_EQ(Text(*view, 1071), QString::fromUtf8("Geräte-Suche"));
    EXPECT_EQ(Text(*view, 1076), QStringLiteral("Startzeit"));
    EXPECT_EQ(Text(*view, 1077), QString::fromUtf8("Geräte gesamt"));
    EXPECT_EQ(Text(*view, 1078), QStringLiteral("Verstrichene Zeit"));
    EXPECT_EQ(Text(*view, 1079), QStringLiteral("Gescannt"));
    for (int id : {1071, 1076, 1077, 1078, 1079})
        EXPECT_EQ(view->findChild<CTransparentStatic2*>(QString::number(id))->TextColor(),
                  QColor(157, 94, 47))
            << id;
    EXPECT_EQ(view->findChild<CTransparentStatic2*>(QStringLiteral("1069"))->TextColor(), QColor(38, 132, 8));
    EXPECT_EQ(view->findChild<CStaticGradientHeader*>(QStringLiteral("1068"))->TextColor(),
              QColor(65, 65, 65));
    // the value labels stay empty until their first value
    for (int id : {1072, 1073, 1074, 1075, 1069})
        EXPECT_EQ(Text(*view, id), QString()) << id;
    // the machine lines
    const CSystemDetails* details = store->GetSystemDetails();
    EXPECT_EQ(Text(*view, 1100),
              QStringLiteral("Hersteller: ") + DisplayText(details->GetManufacturer(), 200));
    EXPECT_EQ(Text(*view, 1107), QStringLiteral("Modell: ") + DisplayText(details->GetModel(), 200));
    EXPECT_EQ(Text(*view, 1108), QStringLiteral("BS: ") + details->GetOsName());
    EXPECT_EQ(Control(*view, 1100)->geometry().topLeft(), QPoint(20, 305));
    EXPECT_EQ(Control(*view, 1107)->geometry().topLeft(), QPoint(20, 325));
    EXPECT_EQ(Control(*view, 1108)->geometry().topLeft(), QPoint(20, 345));
    EXPECT_EQ(Control(*view, 1108)->width(), 280);
}

TEST_F(ScanProgressViewTest, FirstRunHasAFixedRangeAndNoDownloadPanel)
{
    auto view = MakeView();
    EXPECT_TRUE(view->HasFixedRange());
    EXPECT_EQ(view->DownloadPanel(), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("1053")), nullptr);

    std::vector<Device> devices(105, Device{QStringLiteral("Device")});
    ScanOnWorker(devices);
    ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1075) == QStringLiteral(": 105"); }));
    view->ApplyNow();
    CProgressScanCtrl* bar = view->ProgressBar();
    EXPECT_EQ(bar->Lower(), 0);
    EXPECT_EQ(bar->Upper(), 101);
    // the bar stops at its upper bound after the 101st device, the counter goes on
    EXPECT_EQ(bar->Pos(), 101);
    EXPECT_EQ(Text(*view, 1073), QStringLiteral(": 105"));
}

TEST_F(ScanProgressViewTest, SavedScanSetsTheRangeAtTheStart)
{
    FillFixtureF(*store);
    store->m_maxDeviceCount = 57;
    auto view = MakeView();
    EXPECT_FALSE(view->HasFixedRange());
    ASSERT_NE(view->DownloadPanel(), nullptr);
    EXPECT_FALSE(view->DownloadPanel()->ShowsHeaders());
    EXPECT_EQ(view->DownloadPanel()->Button()->geometry().topLeft(), QPoint(20 + 338, 400 - 75 - 3));

    ScanOnWorker({});
    ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1072) == QStringLiteral(": 01:30:05 PM"); }));
    view->ApplyNow();
    EXPECT_EQ(Text(*view, 1074), QStringLiteral(": 00:00:00"));
    EXPECT_EQ(Text(*view, 1073), QString());
    EXPECT_EQ(Text(*view, 1075), QString());
    EXPECT_EQ(view->ProgressBar()->Upper(), 58);
    // the panel's button is disabled during the scan
    EXPECT_TRUE(SpinUntil([&] { return !view->DownloadPanel()->Button()->isEnabled(); }));

    now += 3725;
    ScanOnWorker({{QStringLiteral("Ethernet")}}, false);
    ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1075) == QStringLiteral(": 1"); }));
    view->ApplyNow();
    EXPECT_EQ(Text(*view, 1073), QStringLiteral(": 57"));
    EXPECT_EQ(Text(*view, 1074), QStringLiteral(": 01:02:05"));
    EXPECT_EQ(Text(*view, 1069), QStringLiteral("Ethernet"));
    EXPECT_EQ(view->ProgressBar()->Pos(), 1);
    EXPECT_EQ(view->ProgressBar()->Upper(), 58);
}

// The engine builds its map beside the store's, which stays empty until the scan is through, and publishes how
// many devices its map holds: the page counts those, on a first run and on a scan of a saved machine, and the
// bar stands at the stored share while the service's answer is awaited. Devices stored without a notification
// of their own that the total does not count leave the counters as they were: the page never shows more
// scanned devices than it expects in all ("Geräte gesamt : 60" beside "Gescannt : 69").
TEST_F(ScanProgressViewTest, CountsTheScansOwnMapWhileTheStoresStaysEmpty)
{
    struct Case
    {
        int saved;      // devices of the saved scan (0: first run)
        int upper;      // the bar's upper bound
        int withClass;  // devices notified one by one
        int classless;  // devices stored after the device loop, without a notification of their own
    };
    for (const Case c : {Case{0, 101, 69, 0}, Case{69, 70, 69, 0}, Case{0, 101, 60, 9}, Case{0, 101, 95, 12},
                         Case{80, 81, 60, 9}})
    {
        SCOPED_TRACE(testing::Message() << "saved " << c.saved << ", " << c.withClass << " + " << c.classless);
        store = MakeStore(temp);
        for (int i = 0; i < c.saved; ++i)
        {
            auto* record = new CDeviceInfo;
            record->m_hardwareId = QStringLiteral("PCI\\SAVED%1").arg(i);
            store->AddDevice(record);
        }
        store->m_maxDeviceCount = c.saved;
        auto view = MakeView();
        CGUIManager* manager = CGUIManager::GetInstance();
        DeviceMap previous;
        // the device loop: the store's map stays empty, the scan publishes its own count
        std::thread loop(
            [&]
            {
                previous = store->TakeDevices();
                store->PublishScannedCount(0);
                manager->OnScanStarted();
                CDeviceInfo device;
                for (int i = 1; i <= c.withClass; ++i)
                {
                    device.m_name = QStringLiteral("Device %1").arg(i);
                    store->PublishScannedCount(i);
                    manager->OnScanDeviceFound(&device);
                }
            });
        loop.join();
        ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1069) == QStringLiteral("Device %1").arg(c.withClass); }));
        view->ApplyNow();
        EXPECT_EQ(Text(*view, 1075), QStringLiteral(": %1").arg(c.withClass));
        EXPECT_EQ(Text(*view, 1073), QStringLiteral(": %1").arg(std::max(c.saved, c.withClass)));
        EXPECT_EQ(view->ProgressBar()->Pos(), std::min(c.withClass, c.upper));

        // the map becomes the store's (with the devices without a class), then the service is asked
        std::thread query(
            [&]
            {
                DeviceMap own;
                for (int i = 1; i <= c.withClass + c.classless; ++i)
                {
                    auto* record = new CDeviceInfo;
                    record->m_hardwareId = QStringLiteral("PCI\\NEW%1").arg(i);
                    own.emplace(record->m_hardwareId, record);
                }
                store->ReplaceDevices(std::move(own));
                manager->OnScanSearchingUpdates();
                CDataStore::FreeDevices(previous);
            });
        query.join();
        const int total = std::max(c.saved, c.withClass);
        const int stored = c.withClass + c.classless;
        const int scanned = stored <= total ? stored : c.withClass;
        ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1069) == platform::LoadStringRes(787); }));
        view->ApplyNow();
        EXPECT_EQ(Text(*view, 1075), QStringLiteral(": %1").arg(scanned));
        EXPECT_EQ(Text(*view, 1073), QStringLiteral(": %1").arg(total));
        EXPECT_LE(scanned, total);
        EXPECT_EQ(view->ProgressBar()->Upper(), c.upper);
        EXPECT_EQ(view->ProgressBar()->Pos(), std::min(scanned, c.upper));
        view.reset();
    }
}

TEST_F(ScanProgressViewTest, ADeviceReadButNotStoredChangesOnlyTheCurrentLine)
{
    auto view = MakeView();
    ScanOnWorker({{QStringLiteral("One")}, {QStringLiteral("Two")}, {QStringLiteral("Read only"), false}});
    ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1069) == QStringLiteral("Read only"); }));
    view->ApplyNow();
    EXPECT_EQ(Text(*view, 1075), QStringLiteral(": 2"));
    EXPECT_EQ(view->ProgressBar()->Pos(), 2);

    // searching for updates: the line changes, nothing else
    now += 100;
    std::thread worker([] { CGUIManager::GetInstance()->OnScanSearchingUpdates(); });
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1069) == platform::LoadStringRes(787); }));
    EXPECT_EQ(Text(*view, 1069), QStringLiteral("Es wird nach Aktualisierungen gesucht..."));
    EXPECT_EQ(Text(*view, 1075), QStringLiteral(": 2"));
    EXPECT_EQ(Text(*view, 1074), QStringLiteral(": 00:00:00"));
}

TEST_F(ScanProgressViewTest, StateArithmetic)
{
    // the page's steps, without a window
    ScanProgressState s;
    s.ResetProgress(10, 0, QString(), 1000);
    EXPECT_EQ(s.barUpper, 11);
    EXPECT_EQ(s.barStep, 1);
    EXPECT_FALSE(s.scannedShown);
    s.SetProgressText(QStringLiteral("a"), 1);
    s.SetTotalCount(10);
    s.SetProgressRange(10);
    EXPECT_EQ(s.barPos, 1);
    // a replaced record (same size) does not step
    s.SetProgressText(QStringLiteral("b"), 1);
    EXPECT_EQ(s.barPos, 1);
    // a smaller total changes nothing, a larger one shows but leaves the range
    s.SetTotalCount(5);
    EXPECT_EQ(s.total, 10);
    s.SetTotalCount(15);
    s.SetProgressRange(15);
    EXPECT_EQ(s.total, 15);
    EXPECT_EQ(s.barUpper, 11);
    for (int count = 2; count <= 14; ++count)
        s.SetProgressText(QString(), count);
    EXPECT_EQ(s.barPos, 11);
    EXPECT_EQ(s.scanned, 14);
    // a huge expected count cannot make the bound wrap
    ScanProgressState big;
    big.ResetProgress(std::numeric_limits<int>::max(), 0, QString(), 0);
    EXPECT_EQ(big.barUpper, std::numeric_limits<int>::max());
}

TEST_F(ScanProgressViewTest, TimeTexts)
{
    struct Case
    {
        qint64 seconds;
        const char* text;
    };
    const Case cases[] = {{0, ": 00:00:00"},     {59, ": 00:00:59"},    {3725, ": 01:02:05"},
                          {90000, ": 01:00:00"}, {86399, ": 23:59:59"}, {-5, ": 00:00:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(CScanProgressView::FormatElapsed(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    const auto at = [](int h, int m, int s)
    { return QDateTime(QDate(2024, 3, 4), QTime(h, m, s)).toSecsSinceEpoch(); };
    EXPECT_EQ(CScanProgressView::FormatStartTime(at(13, 30, 5)), QStringLiteral(": 01:30:05 PM"));
    EXPECT_EQ(CScanProgressView::FormatStartTime(at(0, 5, 9)), QStringLiteral(": 12:05:09 AM"));
    EXPECT_EQ(CScanProgressView::FormatStartTime(at(12, 0, 0)), QStringLiteral(": 12:00:00 PM"));
}

TEST_F(ScanProgressViewTest, OutsideNamesAreShownSafely)
{
    auto view = MakeView();
    const QString names[] = {
        QStringLiteral("%s %d %1 %% Adapter"),
        QString::fromUtf16(u"\u202Eevil\u202C Net\u0001work\nCard \u200F"),
        QString(100000, u'W'),
    };
    for (const QString& name : names)
    {
        ScanOnWorker({{name}}, false);
        ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1069) == DisplayText(name); }));
    }
    EXPECT_EQ(DisplayText(names[0]), names[0]);
    EXPECT_EQ(DisplayText(names[1]), QString::fromUtf16(u"evil Net work Card \u200F"));
    // the long name ends in "..." within its line: nothing is drawn beyond the label
    view->ApplyNow();
    QWidget* line = Control(*view, 1069);
    const QImage image = view->grab().toImage();
    const QRect right(line->geometry().right() + 1, line->y(), 610 - line->geometry().right() - 1,
                      line->height());
    EXPECT_EQ(CountDiffering(image, right, Qt::white, 0), 0);
}

TEST_F(ScanProgressViewTest, TenThousandDevicesAreShownWithoutARepaintEach)
{
    FillFixtureF(*store);
    store->m_maxDeviceCount = 10000;
    auto view = MakeView();
    view->show();
    std::vector<Device> devices;
    for (int i = 0; i < 10000; ++i)
        devices.push_back({QStringLiteral("Device %1").arg(i)});
    ScanOnWorker(devices);
    ASSERT_TRUE(SpinUntil([&] { return Text(*view, 1075) == QStringLiteral(": 10000"); }));
    EXPECT_EQ(Text(*view, 1069), QStringLiteral("Device 9999"));
    EXPECT_EQ(view->ProgressBar()->Pos(), 10000);
    // the worker never waited for this thread, so the page took the state in few batches
    EXPECT_LT(view->ApplyCount(), 1000);
}

TEST_F(ScanProgressViewTest, PageGoneWhileTheWorkerReports)
{
    auto view = MakeView();
    std::atomic<bool> stop{false};
    CGUIManager* manager = CGUIManager::GetInstance();
    std::thread worker(
        [&]
        {
            CDeviceInfo record;
            record.m_name = QStringLiteral("Device");
            while (!stop.load())
                manager->OnScanDeviceFound(&record);
        });
    SpinUntil([&] { return view->ApplyCount() > 2; });
    view.reset();
    DrainEvents();
    stop = true;
    worker.join();
}

TEST_F(ScanProgressViewTest, FrameAroundTheBarAndWhiteGround)
{
    auto view = MakeView();
    const QImage image = view->grab().toImage();
    const QRect bar = view->ProgressBar()->geometry();
    EXPECT_EQ(Pixel(image, QPoint(bar.left() - 1, bar.center().y())), QColor(225, 225, 225));
    EXPECT_EQ(Pixel(image, QPoint(bar.right() + 1, bar.center().y())), QColor(225, 225, 225));
    EXPECT_EQ(Pixel(image, QPoint(bar.center().x(), bar.top() - 1)), QColor(225, 225, 225));
    EXPECT_EQ(Pixel(image, QPoint(bar.center().x(), bar.bottom() + 1)), QColor(225, 225, 225));
    EXPECT_EQ(Pixel(image, QPoint(600, 390)), QColor(Qt::white));
}

TEST_F(ScanProgressViewTest, HighDpiShifts)
{
    struct Place
    {
        int id;
        int down96, down120; // extra shift at 120 DPI beyond the scaling
        bool right;
    };
    // at 120 DPI: the progress block 9 pixels down, the value block 30 (its right column also 30 right), the
    // machine lines 19
    const Place places[] = {{1065, 0, 9, false},  {1069, 0, 9, false},  {1071, 0, 9, false},
                            {1070, 0, 9, false},  {1076, 0, 30, false}, {1072, 0, 30, false},
                            {1077, 0, 30, true},  {1075, 0, 30, true},  {1100, 0, 19, false},
                            {1108, 0, 19, false}, {1068, 0, 0, false},  {1067, 0, 0, false}};
    std::map<int, QPoint> at96, at120;
    {
        auto view = MakeView();
        for (const Place& p : places)
            at96[p.id] = Control(*view, p.id)->pos();
    }
    DpiScaler::SetForTesting(120, 120);
    auto view = std::make_unique<CScanProgressView>(store.get(), nullptr, [this] { return now.load(); });
    view->resize(DpiScaler::ScaleX(610), DpiScaler::ScaleY(400));
    view->OnInitialUpdate();
    for (const Place& p : places)
    {
        QWidget* control = Control(*view, p.id);
        // where scaling alone would put it: the template's rectangle at 120 DPI
        const QPoint scaled(DpiScaler::ScaleX(at96[p.id].x()), DpiScaler::ScaleY(at96[p.id].y()));
        const QPoint shift = control->pos() - scaled;
        EXPECT_NEAR(shift.y(), p.down120, 1) << p.id;
        EXPECT_NEAR(shift.x(), p.right ? 30 : 0, 1) << p.id;
    }
}
} // namespace
