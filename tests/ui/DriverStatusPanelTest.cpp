// The driver status page and its download panel: the grid's rows, counts, colours and pictures, the info
// block, the "Mehr" buttons and the download button with what they ask of the frame, and the panel following
// the engine's notifications raised on a plain worker thread through the real broadcaster.
#include "StatusTestSupport.h"
#include "UiTestSupport.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/common/DpiScaler.h"
#include "ui/controls/StaticInfoControl.h"
#include "ui/panels/DriverStatusDialog.h"
#include "ui/panels/NotificationRelay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <gtest/gtest.h>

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
class DriverStatusPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { DpiScaler::SetForTesting(96, 96); }
    void TearDown() override { DpiScaler::ResetForTesting(); }

    // Raises fn on a plain thread and waits for it here (the user-interface thread is not held: the relay
    // hands over without waiting).
    static void OnWorker(const std::function<void()>& fn)
    {
        std::thread worker(fn);
        worker.join();
    }

    TempFolder temp;
    std::unique_ptr<CDataStore> store = MakeStore(temp);
    RecordingFrame frame;
};

QString RowText(CDriveGridControl* grid, int row)
{
    return grid->item(row, 1)->text();
}

TEST_F(DriverStatusPanelTest, FixtureGridRowsWithTextsColoursAndPictures)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    CDriveGridControl* grid = page.Grid();
    ASSERT_EQ(grid->rowCount(), 4);
    ASSERT_EQ(grid->columnCount(), 2);
    struct Row
    {
        QString text;
        QColor colour;
    };
    const Row rows[] = {{QStringLiteral("2 VERALTETE Treiber gefunden!"), QColor(153, 74, 74)},
                        {QStringLiteral("1 IGNORIERTER Treiber!"), QColor(143, 131, 69)},
                        {QStringLiteral("3 AKTUALISIERTE Treiber!"), QColor(102, 149, 71)},
                        {QStringLiteral("6 gescannte Treiber Insgesamt."), QColor(67, 119, 144)}};
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_EQ(RowText(grid, row), rows[row].text);
        EXPECT_EQ(grid->item(row, 1)->foreground().color(), rows[row].colour);
        EXPECT_EQ(grid->item(row, 0)->data(CDriveGridControl::kImageRole).toInt(), row);
        EXPECT_EQ(grid->rowHeight(row), 41);
    }
    EXPECT_EQ(grid->columnWidth(0), 40);
    EXPECT_EQ(grid->columnWidth(1), 335);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_FALSE(grid->showGrid());
    EXPECT_EQ(grid->objectName(), QStringLiteral("1052"));
    // the grid stands over the placeholder, 5 pixels lower, with room for its four rows
    EXPECT_EQ(grid->geometry().topLeft(), QPoint(0, 5));
    EXPECT_GE(grid->height(), 4 * 41);

    // what is painted: the discs at the left of each row, the text in its colour, no lines, white elsewhere
    const QImage image = page.grab().toImage();
    for (int row = 0; row < 4; ++row)
    {
        const QRect cell(0, 5 + row * 41, 40, 41);
        EXPECT_GT(CountDiffering(image, cell, Qt::white, 30), 300) << "disc of row " << row;
        const QRect text(45, 5 + row * 41, 300, 41);
        EXPECT_TRUE(HasColour(image, text, rows[row].colour)) << "text colour of row " << row;
    }
    // no grid line between the rows
    EXPECT_EQ(CountDiffering(image, QRect(400, 45, 40, 3), Qt::white, 0), 0);
}

TEST_F(DriverStatusPanelTest, RowTextsUseTheSingularOnlyForOne)
{
    struct Case
    {
        int row, count;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "0 VERALTETE Treiber gefunden!"},
        {0, 1, "1 VERALTETER Treiber gefunden!"},
        {0, 2, "2 VERALTETE Treiber gefunden!"},
        {1, 1, "1 IGNORIERTER Treiber!"},
        {1, 7, "7 IGNORIERTE Treiber!"},
        {2, 1, "1 AKTUALISIERTER Treiber!"},
        {2, 10000, "10000 AKTUALISIERTE Treiber!"},
        {3, 1, "1 gescannte Treiber Insgesamt."},
        {3, 0, "0 gescannte Treiber Insgesamt."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDriverDialog::StatusRowText(c.row, c.count), QString::fromUtf8(c.text));
}

TEST_F(DriverStatusPanelTest, InfoBlockGapFollowsTheDigitsOfTheCount)
{
    struct Case
    {
        int outdated;
        int blanks; // between the lead's own trailing blank and the body's two leading blanks
        int bodyText;
    };
    const Case cases[] = {{1, 1, 768},   {9, 1, 769},    {12, 3, 769},
                          {123, 5, 769}, {1234, 4, 769}, {12345, 5, 769}};
    for (const Case& c : cases)
    {
        const CDriverDialog::InfoTexts info = CDriverDialog::StatusInfo(c.outdated);
        EXPECT_EQ(info.count, QString::number(c.outdated));
        EXPECT_EQ(info.lead, QStringLiteral("Brenvik Drivers fand "));
        EXPECT_EQ(info.body, info.lead + QString(c.blanks, u' ') + platform::LoadStringRes(c.bodyText));
        EXPECT_TRUE(info.title.isEmpty());
        EXPECT_TRUE(info.subtitle.isEmpty());
    }
    // 12 outdated: six blanks between "fand" and "veraltete"
    EXPECT_TRUE(
        CDriverDialog::StatusInfo(12).body.startsWith(QStringLiteral("Brenvik Drivers fand      veraltete")));
    EXPECT_TRUE(CDriverDialog::StatusInfo(1).body.endsWith(
        QStringLiteral("fehlenden Treiber auf Ihrem PC gefunden.")));

    const CDriverDialog::InfoTexts none = CDriverDialog::StatusInfo(0);
    EXPECT_EQ(none.body, platform::LoadStringRes(664));
    EXPECT_TRUE(none.count.isEmpty());
    EXPECT_TRUE(none.lead.isEmpty());
}

TEST_F(DriverStatusPanelTest, InfoBlockAndButtonsOfTheFixture)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    EXPECT_EQ(page.Info()->objectName(), QStringLiteral("1060"));
    EXPECT_EQ(page.Info()->Count(), QStringLiteral("2"));
    EXPECT_EQ(page.Info()->PictureId(), 133);
    EXPECT_EQ(page.MoreOutdated()->Caption(), QStringLiteral("Mehr"));
    EXPECT_EQ(page.MoreOutdated()->size(), QSize(90, 35));
    EXPECT_TRUE(page.MoreOutdated()->isEnabled());
    EXPECT_TRUE(page.MoreIgnored()->isEnabled());
    // the panel at (20, bottom - 75) of the 599 x 327 page: the button's corner 338 right and 3 up of that
    EXPECT_EQ(page.size(), QSize(599, 327));
    CTransparentButton* download = page.DownloadPanel().Button();
    EXPECT_EQ(download->objectName(), QStringLiteral("1053"));
    EXPECT_EQ(download->geometry(), QRect(358, 249, 210, 65));
    EXPECT_EQ(download->Caption(), QStringLiteral("Herunterladen"));
    EXPECT_TRUE(download->isEnabled());
    EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("2 TREIBER SIND VERALTET!"));
    EXPECT_EQ(page.DownloadPanel().Headline()->TextColor(), QColor(153, 74, 74));
    EXPECT_EQ(page.DownloadPanel().Headline()->geometry().topLeft(), QPoint(10, 282));
    EXPECT_EQ(page.DownloadPanel().LastScan()->geometry().topLeft(), QPoint(10, 252));
}

TEST_F(DriverStatusPanelTest, NothingOutdatedOrIgnored)
{
    Add(*store, QStringLiteral("PCI\\X"), QStringLiteral("Net"), QStringLiteral("Card"), QString(), 0);
    CDriverDialog page(nullptr, store.get());
    EXPECT_FALSE(page.MoreOutdated()->isEnabled());
    EXPECT_FALSE(page.MoreIgnored()->isEnabled());
    EXPECT_EQ(page.Info()->Body(), platform::LoadStringRes(664));
    EXPECT_TRUE(page.Info()->Count().isEmpty());
    EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("ALLE TREIBER SIND AKTUELL!"));
    EXPECT_EQ(page.DownloadPanel().Headline()->TextColor(), QColor(102, 149, 71));
    EXPECT_FALSE(page.DownloadPanel().Button()->isEnabled());
}

// Devices that nobody checked (the driver database could not be reached, or the scan was stopped before it
// was asked, with no earlier scan to show) are never said to be current: the outdated row says nothing was
// checked, the current row counts them as not checked in grey with the information disc, and the headline and
// the info block say why, on the page built after the scan and on a page that follows the scan's end.
TEST_F(DriverStatusPanelTest, UncheckedDevicesAreNeverCalledCurrent)
{
    Add(*store, QStringLiteral("PCI\\X"), QStringLiteral("Net"), QStringLiteral("Card"), QString(), 0);
    Add(*store, QStringLiteral("PCI\\Y"), QStringLiteral("Net"), QStringLiteral("Card 2"), QString(), 0);
    Add(*store, QStringLiteral("PCI\\Z"), QStringLiteral("Net"), QStringLiteral("Card 3"), QString(), 1);
    using Check = CDataStore::DriverCheck;
    const struct
    {
        const char* name;
        Check check;
        const char* headline;
        const char* info;
    } cases[] = {
        {"serviceUnreached", Check::ServiceUnreached, "TREIBER-DATENBANK NICHT ERREICHBAR!",
         "Brenvik Drivers konnte die Treiber-Datenbank nicht erreichen."},
        {"scanStopped", Check::ScanStopped, "TREIBER NICHT GEPRÜFT!",
         "Der Scan wurde beendet, bevor die Treiber-Datenbank gefragt wurde."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString headline = QString::fromUtf8(c.headline);
        {
            SCOPED_TRACE("built after the scan");
            store->SetDriversChecked(c.check);
            CDriverDialog page(nullptr, store.get());
            CDriveGridControl* grid = page.Grid();
            EXPECT_EQ(RowText(grid, 0), QString::fromUtf8("VERALTETE Treiber: nicht geprüft"));
            EXPECT_EQ(RowText(grid, 1), QStringLiteral("1 IGNORIERTER Treiber!"));
            EXPECT_EQ(RowText(grid, 2), QString::fromUtf8("2 NICHT GEPRÜFTE Treiber!"));
            EXPECT_EQ(RowText(grid, 3), QStringLiteral("3 gescannte Treiber Insgesamt."));
            // not the green of current drivers, nor their tick: grey with the information disc
            EXPECT_EQ(grid->item(2, 1)->foreground().color(), CDriverDialog::UncheckedColour());
            EXPECT_EQ(grid->item(2, 0)->data(CDriveGridControl::kImageRole).toInt(), 3);
            const QImage image = page.grab().toImage();
            EXPECT_FALSE(HasColour(image, QRect(0, 5, 599, 4 * 41), QColor(102, 149, 71)));
            for (int row = 0; row < 4; ++row)
            {
                const QFont font = grid->item(row, 1)->font();
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(RowText(grid, row)) + 10, grid->columnWidth(1))
                    << "row " << row;
            }
            CStaticGradientHeader* label = page.DownloadPanel().Headline();
            EXPECT_EQ(label->Text(), headline);
            EXPECT_EQ(label->TextColor(), QColor(153, 74, 74));
            EXPECT_LE(QFontMetrics(*label->TextFont()).horizontalAdvance(label->Text()), label->width());
            EXPECT_TRUE(page.Info()->Body().startsWith(QString::fromUtf8(c.info)))
                << page.Info()->Body().toStdString();
            EXPECT_FALSE(page.Info()->Body().contains(QString::fromUtf8("aktuell")));
            EXPECT_FALSE(page.MoreOutdated()->isEnabled());
            EXPECT_FALSE(page.DownloadPanel().Button()->isEnabled());
            // no answered scan yet: the last-scan line shows no time, as when there was never a scan
            EXPECT_EQ(page.DownloadPanel().LastScan()->Text(), QStringLiteral("Letzter Scan: "));
        }
        {
            SCOPED_TRACE("following the scan");
            store->SetDriversChecked(Check::Checked);
            CDriverDialog page(nullptr, store.get());
            ASSERT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("ALLE TREIBER SIND AKTUELL!"));
            EXPECT_EQ(RowText(page.Grid(), 2), QStringLiteral("2 AKTUALISIERTE Treiber!"));
            CGUIManager* manager = CGUIManager::GetInstance();
            store->SetDriversChecked(c.check);
            OnWorker([manager] { manager->OnScanFinished(); });
            EXPECT_TRUE(SpinUntil([&] { return page.DownloadPanel().Headline()->Text() == headline; }))
                << page.DownloadPanel().Headline()->Text().toStdString();
            // a later scan that reached the database says what it found
            store->SetDriversChecked(Check::Checked);
            OnWorker([manager] { manager->OnScanFinished(); });
            EXPECT_TRUE(SpinUntil(
                [&] {
                    return page.DownloadPanel().Headline()->Text() ==
                           QStringLiteral("ALLE TREIBER SIND AKTUELL!");
                }));
        }
    }
}

// A scan the driver database answered in part: the offers it held are counted as outdated; the devices it did
// not reach are counted as not checked, in grey with the information disc, never as current. Without an offer
// read, the headline and the info block say that the answer was incomplete.
TEST_F(DriverStatusPanelTest, AnAnswerInPartCountsItsOffersAndNoDriverAsCurrent)
{
    Add(*store, QStringLiteral("PCI\\X"), QStringLiteral("Net"), QStringLiteral("Card"), QString(), 0);
    Add(*store, QStringLiteral("PCI\\Y"), QStringLiteral("Net"), QStringLiteral("Card 2"), QString(), 0);
    Add(*store, QStringLiteral("PCI\\Z"), QStringLiteral("Net"), QStringLiteral("Card 3"), QString(), 1);
    Add(*store, QStringLiteral("PCI\\W"), QStringLiteral("Net"), QStringLiteral("Card 4"), QStringLiteral("2"), 0);
    store->SetDriversChecked(CDataStore::DriverCheck::ReplyIncomplete);
    {
        SCOPED_TRACE("one offer read");
        CDriverDialog page(nullptr, store.get());
        CDriveGridControl* grid = page.Grid();
        EXPECT_EQ(RowText(grid, 0), QStringLiteral("1 VERALTETER Treiber gefunden!"));
        EXPECT_EQ(RowText(grid, 1), QStringLiteral("1 IGNORIERTER Treiber!"));
        EXPECT_EQ(RowText(grid, 2), QString::fromUtf8("2 NICHT GEPRÜFTE Treiber!"));
        EXPECT_EQ(RowText(grid, 3), QStringLiteral("4 gescannte Treiber Insgesamt."));
        EXPECT_EQ(grid->item(2, 1)->foreground().color(), CDriverDialog::UncheckedColour());
        EXPECT_EQ(grid->item(2, 0)->data(CDriveGridControl::kImageRole).toInt(), 3);
        const QImage image = page.grab().toImage();
        EXPECT_FALSE(HasColour(image, QRect(0, 5, 599, 4 * 41), QColor(102, 149, 71)));
        EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("1 TREIBER IST VERALTET!"));
        EXPECT_TRUE(page.MoreOutdated()->isEnabled());
    }
    {
        SCOPED_TRACE("no offer read");
        store->FindDevice(QStringLiteral("PCI\\W"))->m_newVersion.clear();
        CDriverDialog page(nullptr, store.get());
        EXPECT_EQ(RowText(page.Grid(), 0), QStringLiteral("0 VERALTETE Treiber gefunden!"));
        EXPECT_EQ(RowText(page.Grid(), 2), QString::fromUtf8("3 NICHT GEPRÜFTE Treiber!"));
        CStaticGradientHeader* label = page.DownloadPanel().Headline();
        EXPECT_EQ(label->Text(), QString::fromUtf8("TREIBER NICHT GEPRÜFT!"));
        EXPECT_EQ(label->TextColor(), QColor(153, 74, 74));
        EXPECT_TRUE(page.Info()->Body().startsWith(
            QString::fromUtf8("Die Antwort der Treiber-Datenbank war unvollständig.")))
            << page.Info()->Body().toStdString();
        EXPECT_FALSE(page.Info()->Body().contains(QString::fromUtf8("aktuell")));
    }
}

TEST_F(DriverStatusPanelTest, EmptyStore)
{
    CDriverDialog page(nullptr, store.get());
    EXPECT_EQ(RowText(page.Grid(), 0), QStringLiteral("0 VERALTETE Treiber gefunden!"));
    EXPECT_EQ(RowText(page.Grid(), 3), QStringLiteral("0 gescannte Treiber Insgesamt."));
    EXPECT_FALSE(page.MoreOutdated()->isEnabled());
    EXPECT_FALSE(page.MoreIgnored()->isEnabled());
    EXPECT_FALSE(page.DownloadPanel().Button()->isEnabled());
    EXPECT_EQ(page.DownloadPanel().LastScan()->Text(), QStringLiteral("Letzter Scan: "));
}

TEST_F(DriverStatusPanelTest, TenThousandDevices)
{
    for (int i = 0; i < 10000; ++i)
        Add(*store, QStringLiteral("PCI\\%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Net"),
            QString(300, u'N'), i % 4 == 0 ? QStringLiteral("2") : QString(), i % 10 == 1 ? 1 : 0);
    CDriverDialog page(nullptr, store.get());
    EXPECT_EQ(RowText(page.Grid(), 0), QStringLiteral("2500 VERALTETE Treiber gefunden!"));
    EXPECT_EQ(RowText(page.Grid(), 1), QStringLiteral("1000 IGNORIERTE Treiber!"));
    EXPECT_EQ(RowText(page.Grid(), 2), QStringLiteral("6500 AKTUALISIERTE Treiber!"));
    EXPECT_EQ(RowText(page.Grid(), 3), QStringLiteral("10000 gescannte Treiber Insgesamt."));
    EXPECT_EQ(page.Info()->Count(), QStringLiteral("2500"));
    // four digits: four blanks
    EXPECT_TRUE(page.Info()->Body().startsWith(QStringLiteral("Brenvik Drivers fand     ") +
                                               QStringLiteral("  veraltete")));
    EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("2500 TREIBER SIND VERALTET!"));
}

TEST_F(DriverStatusPanelTest, OneOutdatedUsesTheSingularEverywhere)
{
    Add(*store, QStringLiteral("PCI\\X"), QStringLiteral("Net"), QStringLiteral("Card"), QStringLiteral("2"),
        0);
    CDriverDialog page(nullptr, store.get());
    EXPECT_EQ(RowText(page.Grid(), 0), QStringLiteral("1 VERALTETER Treiber gefunden!"));
    EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("1 TREIBER IST VERALTET!"));
    EXPECT_TRUE(page.Info()->Body().endsWith(platform::LoadStringRes(768)));
}

TEST_F(DriverStatusPanelTest, MoreButtonsOpenTheResultsOnTheirTab)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    page.show();
    MouseClick(page.MoreOutdated(), QPoint(45, 17));
    MouseClick(page.MoreIgnored(), QPoint(45, 17));
    EXPECT_EQ(frame.calls, (QStringList{QStringLiteral("SwitchView 2 0"), QStringLiteral("SwitchView 2 1")}));
}

TEST_F(DriverStatusPanelTest, DownloadButtonHandsTheFrameAMapOfTheStoresOutdatedRecords)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    page.show();
    MouseClick(page.DownloadPanel().Button(), QPoint(100, 32));
    ASSERT_EQ(frame.downloads.size(), 1u);
    const DeviceMap& map = frame.downloads[0];
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, QStringLiteral("ACPI\\F"));
    EXPECT_EQ(std::next(map.begin())->first, QStringLiteral("PCI\\VEN_A"));
    // the entries are the store's own records
    EXPECT_EQ(map.at(QStringLiteral("PCI\\VEN_A")), store->FindDevice(QStringLiteral("PCI\\VEN_A")));
}

TEST_F(DriverStatusPanelTest, ClickingTheGridChangesNothing)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    page.show();
    CDriveGridControl* grid = page.Grid();
    MouseClick(grid->viewport(), QPoint(100, 20));
    MouseClick(grid->viewport(), QPoint(100, 60), Qt::RightButton);
    EXPECT_TRUE(grid->selectedItems().isEmpty());
    EXPECT_FALSE(grid->hasFocus());
    EXPECT_EQ(grid->indexWidget(grid->model()->index(0, 1)), nullptr);
    EXPECT_TRUE(frame.calls.isEmpty());
}

TEST_F(DriverStatusPanelTest, PanelFollowsTheScanFromAWorkerThread)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    CTransparentButton* button = page.DownloadPanel().Button();
    ASSERT_TRUE(button->isEnabled());
    CGUIManager* manager = CGUIManager::GetInstance();

    OnWorker([manager] { manager->OnScanStarted(); });
    EXPECT_TRUE(SpinUntil([&] { return !button->isEnabled(); }));

    // the scan found nothing outdated: the headline turns green and the button is enabled all the same
    for (auto& [key, device] : store->m_devices)
        device->m_newVersion.clear();
    OnWorker([manager] { manager->OnScanFinished(); });
    EXPECT_TRUE(SpinUntil([&] { return button->isEnabled(); }));
    EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("ALLE TREIBER SIND AKTUELL!"));
    EXPECT_EQ(page.DownloadPanel().OutdatedCount(), 0);
    // pressing it now hands the frame an empty map
    page.show();
    MouseClick(button, QPoint(100, 32));
    ASSERT_EQ(frame.downloads.size(), 1u);
    EXPECT_TRUE(frame.downloads[0].empty());
}

TEST_F(DriverStatusPanelTest, StatusChangeRetitlesButKeepsTheButton)
{
    FillFixtureF(*store);
    CDriverDialog page(nullptr, store.get());
    CTransparentButton* button = page.DownloadPanel().Button();
    button->setEnabled(false);
    store->FindDevice(QStringLiteral("PCI\\VEN_A"))->m_ignore = 1;
    // raised on the user-interface thread by the result grid: applied at once
    CGUIManager::GetInstance()->OnStatusChanged();
    EXPECT_EQ(page.DownloadPanel().Headline()->Text(), QStringLiteral("1 TREIBER IST VERALTET!"));
    EXPECT_FALSE(button->isEnabled());
    // the page's own grid keeps the counts of its making
    EXPECT_EQ(RowText(page.Grid(), 0), QStringLiteral("2 VERALTETE Treiber gefunden!"));
}

TEST_F(DriverStatusPanelTest, PanelGoneBeforeTheWorkersCallsArriveDropsThem)
{
    FillFixtureF(*store);
    CGUIManager* manager = CGUIManager::GetInstance();
    const std::size_t sinks = CNotificationRelay::For(manager).SinkCount();
    auto page = std::make_unique<CDriverDialog>(nullptr, store.get());
    EXPECT_EQ(CNotificationRelay::For(manager).SinkCount(), sinks + 1);
    // queued hand-overs for the page, then the page goes before they run
    OnWorker(
        [manager]
        {
            for (int i = 0; i < 100; ++i)
            {
                manager->OnScanStarted();
                manager->OnScanFinished();
            }
        });
    page.reset();
    EXPECT_EQ(CNotificationRelay::For(manager).SinkCount(), sinks);
    DrainEvents();
}

TEST_F(DriverStatusPanelTest, LastScanTimeIsShownAsItStands)
{
    store->m_scanStartTime = QStringLiteral("%s %d %1\x01\u202E");
    CDriverDialog page(nullptr, store.get());
    EXPECT_EQ(page.DownloadPanel().LastScan()->Text(), QStringLiteral("Letzter Scan: %s %d %1 "));
}

TEST_F(DriverStatusPanelTest, PanelOriginFollowsTheDpi)
{
    struct Case
    {
        int dpi;
        QPoint origin; // the button stands at origin + scaled (338, -3)
    };
    // the page's template rectangle is 327 pixels high at 96 DPI, 409 at 120 and 491 at 144; above 120 DPI
    // the panel starts below it
    const Case cases[] = {
        {96, QPoint(20, 327 - 75)}, {120, QPoint(25, 409 - 38)}, {144, QPoint(30, 491 + 8)}};
    for (const Case& c : cases)
    {
        DpiScaler::SetForTesting(c.dpi, c.dpi);
        CDriverDialog page(nullptr, store.get());
        const QPoint expected = c.origin + QPoint(DpiScaler::ScaleX(338), DpiScaler::ScaleY(-3));
        EXPECT_EQ(page.DownloadPanel().Button()->pos(), expected) << c.dpi;
    }
}
} // namespace

namespace
{
TEST_F(DriverStatusPanelTest, PanelWhoseParentWentFirstIgnoresTheEngine)
{
    FillFixtureF(*store);
    auto panel = std::make_unique<CDownloadAll>(store.get());
    auto parent = std::make_unique<QWidget>();
    panel->Create(parent.get(), QPoint(0, 0), true);
    parent.reset(); // the controls go with their parent
    EXPECT_EQ(panel->Button(), nullptr);
    std::thread worker(
        []
        {
            CGUIManager::GetInstance()->OnScanStarted();
            CGUIManager::GetInstance()->OnScanFinished();
        });
    worker.join();
    DrainEvents();
    CGUIManager::GetInstance()->OnStatusChanged();
    EXPECT_EQ(panel->OutdatedCount(), 2);
}
} // namespace
