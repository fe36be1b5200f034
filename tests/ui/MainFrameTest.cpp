// The main frame offscreen: its fixed layout at three screen densities, page switching, the commands of the
// bars and the notification-area icon, the worker threads with the one-operation-at-a-time rule, and the
// progress dialog's protocol.
#include "FrameTestSupport.h"
#include "UiTestSupport.h"

#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/StringTable.h"
#include "support/EnvGuard.h"
#include "support/TempFolder.h"
#include "tools/httpserver/LoopbackServer.h"
#include "ui/GUIManager.h"
#include "ui/bars/LeftView.h"
#include "ui/common/FrameCommands.h"
#include "ui/controls/TransparentButton.h"
#include "ui/common/DpiScaler.h"
#include "ui/dialogs/DownloadProgressDialog.h"
#include "ui/frame/FrameEngine.h"
#include "ui/frame/FrameParts.h"
#include "ui/frame/MainFrame.h"
#include "ui/views/PageView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override { DpiScaler::SetForTesting(96, 96); }
    void TearDown() override
    {
        // let every worker finish before the engine goes
        engine.Release();
        if (frame)
            SpinUntil([&] { return !frame->IsBusy() && RunningWorkers() == 0; });
        frame.reset();
        SetProgressDialogMakerForTesting(nullptr);
        DpiScaler::ResetForTesting();
    }
    CMainFrame& Make(int firstView = kViewHome, bool trayAvailable = true)
    {
        auto backend = std::make_unique<FakeTrayBackend>(trayAvailable);
        backend->addSucceeds = trayAvailable;
        tray = backend.get();
        frame = std::make_unique<CMainFrame>(engine, broadcaster, std::move(backend));
        frame->quitApplication = [this] { ++quits; };
        frame->openUrl = [this](const QString& address) { opened.push_back(address); };
        frame->openFile = [this](const QString& path) { opened.push_back(path); };
        frame->showAbout = [this] { opened.push_back(QStringLiteral("about")); };
        frame->progressLingerMs = 0;
        frame->CreateTrayIcon();
        frame->CreateFirstPage(firstView);
        frame->show();
        return *frame;
    }
    // Whether the object is gone once the deferred deletions ran.
    static bool Freed(const QPointer<CPageView>& page)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.isNull();
    }
    int PageId() const { return frame->Page() ? frame->Page()->ViewId() : -1; }

    MessageRecorderHook anyMessages; // no box may wait for a click in these tests
    FakeEngine engine;
    CGUIManager broadcaster;
    FakeTrayBackend* tray = nullptr;
    std::unique_ptr<CMainFrame> frame;
    int quits = 0;
    std::vector<QString> opened;
};

// ---- layout ----

struct LayoutCase
{
    int dpi;
    QSize client;
    int top;
    int left;
};

class MainFrameLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
protected:
    void TearDown() override { DpiScaler::ResetForTesting(); }
};

TEST_P(MainFrameLayoutTest, ClientAndBarsFollowTheScreenDensity)
{
    const LayoutCase c = GetParam();
    DpiScaler::SetForTesting(c.dpi, c.dpi);
    FakeEngine engine;
    CGUIManager broadcaster;
    CMainFrame frame(engine, broadcaster, std::make_unique<FakeTrayBackend>());
    frame.CreateFirstPage(kViewHome);

    EXPECT_EQ(frame.size(), c.client);
    EXPECT_EQ(frame.minimumSize(), c.client); // no sizing
    EXPECT_EQ(frame.maximumSize(), c.client);
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(frame.TopBar()->geometry(), QRect(0, 0, c.client.width(), c.top));
    const int middle = c.client.height() - c.top - 50;
    EXPECT_EQ(frame.NavigationBar()->geometry(), QRect(0, c.top, c.left, middle));
    EXPECT_EQ(frame.PagePane()->geometry(), QRect(c.left, c.top, c.client.width() - c.left, middle));
    EXPECT_EQ(frame.BottomBar()->geometry(), QRect(0, c.client.height() - 50, c.client.width(), 50));
    ASSERT_NE(frame.Page(), nullptr);
    EXPECT_EQ(frame.Page()->size(), frame.PagePane()->size());
}

INSTANTIATE_TEST_SUITE_P(Densities, MainFrameLayoutTest,
                         ::testing::Values(LayoutCase{96, {800, 560}, 110, 190},
                                           LayoutCase{120, {1000, 700}, 138, 238},
                                           LayoutCase{144, {1200, 840}, 165, 285}));

TEST_F(MainFrameTest, CentredOnTheScreenWithItsCaption)
{
    // before a window manager has framed it, the style's caption height counts
    CMainFrame unshown(engine, broadcaster, std::make_unique<FakeTrayBackend>());
    const int caption = unshown.CaptionHeight();
    EXPECT_EQ(caption, unshown.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &unshown));
    EXPECT_GT(caption, 10);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // the window's top-left (its caption's, under a window manager) is where the whole window, caption
    // included, stands in the middle
    EXPECT_EQ(unshown.pos(), QPoint(screen.x() + (screen.width() - 800) / 2,
                                    screen.y() + (screen.height() - 560 - caption) / 2));
}

TEST_F(MainFrameTest, PagePaneIs610By400AtNinetySixDpi)
{
    Make();
    EXPECT_EQ(frame->PagePane()->size(), QSize(610, 400));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Brenvik Drivers"));
}

// The frame is centred in the screen's free area and never stands above or left of it: its caption and its
// left edge stay on the screen also when the screen is smaller than the frame.
TEST(MainFramePosition, CentredInTheFreeAreaAndNeverAboveOrLeftOfIt)
{
    struct Case
    {
        QRect area;
        QSize window;
        QPoint at;
    };
    const Case cases[] = {
        {QRect(0, 0, 800, 600), QSize(800, 560), QPoint(0, 20)},
        {QRect(0, 0, 1920, 1080), QSize(800, 583), QPoint(560, 248)}, // 248.5 truncated
        {QRect(1920, 0, 1280, 1024), QSize(800, 560), QPoint(2160, 232)},
        // a panel at the top takes 30 pixels: centred in what is left
        {QRect(0, 30, 1920, 1050), QSize(800, 583), QPoint(560, 263)},
        // 1250 x 875 at 150 DPI (120 DPI under a scale factor of 1.25) on a 900-pixel-high screen: 720
        // device-independent pixels high, the frame 700 and its caption: at the top, not at y = -6
        {QRect(0, 0, 1152, 720), QSize(1000, 732), QPoint(76, 0)},
        // a screen smaller than the frame both ways, and one whose free area starts right of a panel
        {QRect(0, 0, 640, 480), QSize(800, 583), QPoint(0, 0)},
        {QRect(48, 24, 640, 480), QSize(800, 583), QPoint(48, 24)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainFrame::CentredPosition(c.area, c.window), c.at) << c.area.x() << "," << c.area.y() << " "
                                                                       << c.area.width() << "x" << c.area.height();
}

// ---- pages ----

TEST_F(MainFrameTest, ResultsTwiceKeepsTheViewAwayAndBackMakesANewOne)
{
    Make(kViewHome);
    EXPECT_EQ(PageId(), kViewHome);
    frame->SwitchView(kViewResults, kTabIgnored);
    QPointer<CPageView> first = frame->Page();
    EXPECT_EQ(PageId(), kViewResults);
    EXPECT_EQ(frame->ResultsInitialTab(), kTabIgnored);

    frame->SwitchView(kViewResults, kTabCurrent);
    EXPECT_EQ(frame->Page(), first.data());             // the same view
    EXPECT_EQ(frame->ResultsInitialTab(), kTabCurrent); // the stored tab changes all the same

    frame->SwitchView(kViewHome, 0);
    frame->SwitchView(kViewResults, kTabOutdated);
    EXPECT_NE(frame->Page(), first.data());
    EXPECT_EQ(PageId(), kViewResults);
    EXPECT_TRUE(SpinUntil([&] { return Freed(first); })); // the old one is freed
}

TEST_F(MainFrameTest, AnIdThatNamesNoPageChangesNothing)
{
    Make(kViewHome);
    CPageView* home = frame->Page();
    frame->SwitchView(7, 0);
    frame->SwitchView(-1, 0);
    EXPECT_EQ(frame->Page(), home);
}

TEST_F(MainFrameTest, EveryIdHasAPageThatFillsThePane)
{
    Make(kViewHome);
    for (int id = kViewScanProgress; id <= kViewSettings; ++id)
    {
        frame->SwitchView(id, 0);
        ASSERT_NE(frame->Page(), nullptr);
        EXPECT_EQ(PageId(), id);
        EXPECT_EQ(frame->Page()->geometry(), frame->PagePane()->rect());
        EXPECT_TRUE(frame->Page()->isVisible());
    }
}

// A page that switches pages from its own handler and then goes on using itself.
class SwitchingPage : public CPageView
{
public:
    using CPageView::CPageView;
    int ViewId() const override { return kViewSettings; }
    void Click(CMainFrame& frame)
    {
        frame.SwitchView(kViewHome, 0);
        setObjectName(QStringLiteral("still here")); // the page is alive after the switch
    }
};

TEST_F(MainFrameTest, APageSwitchingFromItsOwnHandlerIsFreedLater)
{
    Make(kViewHome);
    frame->SwitchView(kViewSettings, 0);
    QPointer<CPageView> old = frame->Page();
    frame->SwitchView(kViewHome, 0);
    ASSERT_FALSE(old.isNull()); // not freed at once
    EXPECT_FALSE(old->isVisible());
    EXPECT_TRUE(SpinUntil([&] { return Freed(old); }));

    // and a page of its own calling the switch
    auto* page = new SwitchingPage(frame->PagePane());
    QPointer<SwitchingPage> guard(page);
    page->Click(*frame);
    EXPECT_EQ(page->objectName(), QStringLiteral("still here"));
    delete guard.data();
}

TEST_F(MainFrameTest, ChangeViewToResultsPicksTheTabByTheOutdatedCount)
{
    Make(kViewHome);
    engine.outdated = 0;
    frame->ChangeView(kViewResults);
    EXPECT_EQ(frame->ResultsInitialTab(), kTabCurrent);
    frame->ChangeView(kViewHome);
    engine.outdated = 3;
    frame->ChangeView(kViewResults);
    EXPECT_EQ(frame->ResultsInitialTab(), kTabOutdated);
    frame->ChangeView(kViewSettings);
    EXPECT_EQ(PageId(), kViewSettings);
}

// ---- scan ----

TEST_F(MainFrameTest, ACompletedScanShowsProgressThenTheResults)
{
    Make(kViewHome);
    engine.outdated = 2;
    frame->PostStartScan();
    ASSERT_TRUE(SpinUntil([&] { return frame->IsScanning(); }));
    EXPECT_EQ(PageId(), kViewScanProgress);
    EXPECT_TRUE(frame->IsBusy());
    EXPECT_FALSE(frame->OnUpdateScanCommand()); // the menu's scan item is greyed

    engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(PageId(), kViewResults);
    EXPECT_EQ(frame->ResultsInitialTab(), kTabOutdated);
    EXPECT_FALSE(frame->IsScanning());
    EXPECT_EQ(engine.scans.load(), 1);
}

TEST_F(MainFrameTest, AScanCommandDuringAScanStopsItAndTheHomeViewComesUp)
{
    Make(kViewHome);
    frame->OnStartScan();
    ASSERT_TRUE(SpinUntil([&] { return frame->IsScanning(); }));
    frame->SwitchView(kViewSettings, 0); // whatever the user looks at
    frame->OnHideToTray();
    ASSERT_FALSE(frame->isVisible());

    frame->OnCommand(kCmdScan);      // the tray menu's scan item
    EXPECT_TRUE(frame->isVisible()); // brought back
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(PageId(), kViewHome);
    EXPECT_EQ(engine.scans.load(), 1); // no second scan
}

TEST_F(MainFrameTest, AStopBeforeTheScanReportedItsStartStillStopsIt)
{
    Make(kViewHome);
    std::atomic<bool> stopGiven{false};
    engine.holdBeforeStart = [&]
    {
        while (!stopGiven.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    frame->OnStartScan();
    frame->OnStartScan(); // the scan command again: a stop, though the scan has not reported its start yet
    stopGiven = true;
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(PageId(), kViewHome); // stopped
    EXPECT_EQ(engine.scans.load(), 1);
}

// Runs the queued calls that are due now.
void ProcessPending()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

DeviceMap OneDevice()
{
    static CDeviceInfo device;
    device.m_hardwareId = QStringLiteral("PCI\\VEN_1234");
    return DeviceMap{{device.m_hardwareId, &device}};
}

TEST_F(MainFrameTest, OneOperationAtATime)
{
    Make(kViewHome);
    frame->DownloadDrivers(OneDevice());
    ASSERT_TRUE(frame->IsBusy());
    ASSERT_TRUE(SpinUntil([&] { return engine.waiting.load() == 1; }));

    // while the download runs every other start is ignored, and the scan command stops nothing
    frame->OnStartScan();
    frame->BackupDrivers(OneDevice());
    frame->InstallDrivers(OneDevice());
    frame->DownloadDrivers(OneDevice());
    frame->PostStopScan();
    ProcessPending();
    EXPECT_FALSE(engine.IsCancelled());
    EXPECT_EQ(PageId(), kViewHome);

    engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(engine.scans.load(), 0);
    EXPECT_EQ(engine.backups.load(), 0);
    EXPECT_EQ(engine.installs.load(), 0);
    EXPECT_EQ(engine.downloads.load(), 1);

    // and afterwards the next one starts
    frame->InstallDrivers(OneDevice());
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(engine.installs.load(), 1);
}

TEST_F(MainFrameTest, AScanStartIsBusyBeforeItsFirstNotification)
{
    Make(kViewHome);
    frame->OnStartScan();
    EXPECT_TRUE(frame->IsBusy()); // at once, not only when the worker reports
    frame->DownloadDrivers(OneDevice());
    engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(engine.downloads.load(), 0);
}

struct DownloadCase
{
    bool result;
    bool empty;
    bool changesPage;
};

class DownloadPageTest : public MainFrameTest, public ::testing::WithParamInterface<DownloadCase>
{
};

TEST_P(DownloadPageTest, OnlyASuccessfulDownloadOfSomethingShowsTheResults)
{
    const DownloadCase c = GetParam();
    Make(kViewHome);
    engine.downloadResult = c.result;
    engine.Release();
    frame->DownloadDrivers(c.empty ? DeviceMap{} : OneDevice());
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_EQ(PageId(), c.changesPage ? kViewResults : kViewHome);
}

INSTANTIATE_TEST_SUITE_P(Results, DownloadPageTest,
                         ::testing::Values(DownloadCase{true, false, true}, DownloadCase{false, false, false},
                                           DownloadCase{true, true, false}));

struct BackupCase
{
    bool result;
    bool stop;
    bool message;
};

class BackupMessageTest : public MainFrameTest, public ::testing::WithParamInterface<BackupCase>
{
};

TEST_P(BackupMessageTest, SuccessIsReportedOnlyForACompleteRunNotStopped)
{
    const BackupCase c = GetParam();
    MessageRecorderHook messages;
    Make(kViewHome);
    engine.backupResult = c.result;
    frame->BackupDrivers(OneDevice());
    ASSERT_TRUE(SpinUntil([&] { return engine.waiting.load() == 1; }));
    if (c.stop)
        engine.Cancel();
    else
        engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    const std::vector<QString> texts = messages.Texts();
    if (c.message)
    {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], QStringLiteral("Sicherung erfolgreich abgeschlossen."));
    }
    else
    {
        EXPECT_TRUE(texts.empty());
    }
    EXPECT_EQ(PageId(), kViewHome); // a backup does not change the page
}

INSTANTIATE_TEST_SUITE_P(Results, BackupMessageTest,
                         ::testing::Values(BackupCase{true, false, true}, BackupCase{false, false, false},
                                           BackupCase{true, true, false}));

// ---- the progress dialog ----

int g_dialogKind = -1;
QDialog* MakeRecordingDialog(QWidget* parent, int kind)
{
    g_dialogKind = kind;
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("progress"));
    return dialog;
}

TEST_F(MainFrameTest, TheProgressDialogShowsWhenTheRunStartsAndClosesAfterItsEnd)
{
    SetProgressDialogMakerForTesting(&MakeRecordingDialog);
    Make(kViewHome);
    frame->BackupDrivers(OneDevice());
    EXPECT_EQ(g_dialogKind, 0);
    QPointer<QDialog> dialog = frame->ProgressDialog();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_FALSE(dialog->isVisible()); // only when the engine reports the start
    ASSERT_TRUE(SpinUntil([&] { return dialog->isVisible(); }));
    engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_TRUE(SpinUntil([&] { return !dialog->isVisible(); }));

    // the next run replaces the dialog
    frame->DownloadDrivers(OneDevice());
    EXPECT_EQ(g_dialogKind, 1);
    EXPECT_TRUE(dialog.isNull());
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
}

QDialog* MakeNoDialog(QWidget*, int)
{
    return nullptr;
}

TEST_F(MainFrameTest, WithoutADialogTheRunEndsWithoutWaitingForOne)
{
    SetProgressDialogMakerForTesting(&MakeNoDialog);
    Make(kViewHome);
    frame->progressWaitMs = 60000; // a wait for a dialog that never opens would show as a hang
    engine.Release();
    frame->BackupDrivers(OneDevice());
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
}

TEST_F(MainFrameTest, TheProgramsProgressDialogOpensWithTheRunAndClosesAfterIt)
{
    Make(kViewHome);
    frame->DownloadDrivers(OneDevice());
    auto* dialog = qobject_cast<CDownloadProgressDialog*>(frame->ProgressDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Kind(), CDownloadProgressDialog::kDownload);
    ASSERT_TRUE(SpinUntil([&] { return dialog->IsOpen(); }));
    engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_FALSE(dialog->isVisible());
}

// ---- window, icon and commands ----

// Without a notification area the icon waits for one and is made once it appears. (The close box then
// minimises the window instead of hiding it: a close from the window system, which the end-to-end window road
// sends; the program's own end closes the window as before, so that nothing keeps the program from ending.)
TEST_F(MainFrameTest, WithoutANotificationAreaTheIconWaitsAndTheProgramsOwnCloseStillEnds)
{
    Make(kViewHome, false);
    EXPECT_FALSE(frame->Tray()->IconShown());
    EXPECT_TRUE(frame->Tray()->IsShowPending());
    EXPECT_FALSE(frame->Tray()->CheckAreaAppeared()); // still none
    EXPECT_FALSE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(quits, 0);

    // a notification area appears later: the icon is made, and the close box hides to it
    frame->show();
    tray->available = tray->addSucceeds = true;
    EXPECT_TRUE(frame->Tray()->CheckAreaAppeared());
    EXPECT_TRUE(frame->Tray()->IconShown());
    EXPECT_EQ(tray->adds, 2);
    EXPECT_FALSE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->Tray()->MenuDefaultItem(), kCmdOpenFromTray);
    frame->Tray()->OnIconNotify(kTrayIconId, kTrayLeftDoubleClick);
    ProcessPending();
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainFrameTest, TheCloseBoxHidesTheWindowToTheIcon)
{
    Make(kViewHome);
    EXPECT_EQ(frame->Tray()->MenuDefaultItem(), kCmdHideToTray);
    EXPECT_EQ(tray->adds, 1);
    EXPECT_EQ(tray->lastTip, QStringLiteral("Brenvik Drivers"));

    EXPECT_FALSE(frame->close()); // refused
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->Tray()->MenuDefaultItem(), kCmdOpenFromTray);
    EXPECT_EQ(quits, 0);

    // a double click on the icon brings it back, another hides it again
    frame->Tray()->OnIconNotify(kTrayIconId, kTrayLeftDoubleClick);
    ProcessPending();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->Tray()->MenuDefaultItem(), kCmdHideToTray);
    frame->Tray()->OnIconNotify(kTrayIconId, kTrayLeftDoubleClick);
    ProcessPending();
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainFrameTest, TheIconMenuShowsItsDefaultAndGreysTheScanWhileOneRuns)
{
    Make(kViewHome);
    QMenu* menu = frame->Tray()->Menu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Öffnen"), QStringLiteral("Nach neuen Treibern suchen"),
                                  QStringLiteral("-"), QStringLiteral("Beenden")}));

    frame->Tray()->OnIconNotify(kTrayIconId, kTrayRightButtonUp);
    EXPECT_EQ(tray->menusShown, 1);
    EXPECT_EQ(menu->defaultAction(), nullptr); // shown window: no bold item
    EXPECT_TRUE(menu->actions()[1]->isEnabled());

    frame->OnStartScan();
    ASSERT_TRUE(SpinUntil([&] { return frame->IsScanning(); }));
    frame->OnHideToTray();
    frame->Tray()->OnIconNotify(kTrayIconId, kTrayRightButtonUp);
    EXPECT_EQ(menu->defaultAction(), menu->actions()[0]); // hidden: "Öffnen" in bold
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_EQ(menu->grab().isNull(), false);
}

TEST_F(MainFrameTest, ExitRemovesTheIconAndEndsTheProgram)
{
    Make(kViewHome);
    frame->Tray()->Menu()->actions()[3]->trigger(); // "Beenden"
    ProcessPending();
    EXPECT_EQ(tray->deletes, 1);
    EXPECT_TRUE(frame->Tray()->IsRemoved());
    EXPECT_EQ(quits, 1);
}

TEST_F(MainFrameTest, AboutWhileHiddenBringsTheWindowBackFirst)
{
    Make(kViewHome);
    frame->close();
    ASSERT_FALSE(frame->isVisible());
    frame->OnCommand(kCmdAbout);
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("about")}));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->Tray()->MenuDefaultItem(), kCmdHideToTray);
}

TEST_F(MainFrameTest, OnlineHelpOpensTheHelpPageAndAMissingHelpFileIsReported)
{
    MessageRecorderHook messages;
    Make(kViewHome);
    frame->OnCommand(kCmdOnlineHelp);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/de/drivers/help/")));
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("https://")));

    EXPECT_EQ(opened[0], platform::LoadStringRes(806));

    EXPECT_EQ(CMainFrame::HelpFilePath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/Drivers.chm"));
    EXPECT_EQ(frame->helpFile, CMainFrame::HelpFilePath());
    // a help file in place is opened; once removed, the message names it
    TempFolder folder;
    frame->helpFile = folder.Write(QStringLiteral("Drivers.chm"), "ITSF");
    frame->OnCommand(kCmdHelp);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], frame->helpFile);
    EXPECT_TRUE(messages.Texts().empty());
    ASSERT_TRUE(QFile::remove(frame->helpFile));
    testing::internal::CaptureStderr();
    frame->OnCommand(kCmdHelp);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("the help file " + frame->helpFile.toStdString() + " is missing"),
              std::string::npos)
        << errors;
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], QStringLiteral("Die Hilfedatei „%1“ wurde nicht gefunden.").arg(frame->helpFile));
}

// The build puts a real compiled help file beside the program, with every page and its pictures.
TEST(HelpFile, TheBuildPlacesACompiledHelpFileWithEveryPageBesideTheProgram)
{
    QFile file(CMainFrame::HelpFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "built by the help-file target (chmcmd from fp-utils)";
    const QByteArray chm = file.readAll();
    EXPECT_TRUE(chm.startsWith("ITSF")) << "a compiled HTML help file";
    // the directory of the file names every page and picture
    for (const char* name : {"/start.html", "/scan.html", "/results.html", "/download.html", "/backup.html",
                             "/restore.html", "/settings.html", "/startup.html", "/proxy.html", "/toc.hhc",
                             "/home-system.png", "/scan-progress-first-run.png", "/results-outdated.png",
                             "/progress-download.png", "/backup-page-chosen.png",
                             "/page-restore-selected.png", "/page-settings.png", "/page-settings-proxy.png"})
        EXPECT_TRUE(chm.contains(name)) << name;
}

TEST_F(MainFrameTest, TheFrameIsTheFirstHandlerOfTheBroadcaster)
{
    Make(kViewHome);
    ASSERT_FALSE(broadcaster.Handlers().empty());
    EXPECT_EQ(broadcaster.Handlers().front(), static_cast<ICallbackHandler*>(frame.get()));
}

TEST_F(MainFrameTest, TheWindowRendersWithItsBars)
{
    Make(kViewHome);
    const QImage image = frame->grab().toImage();
    ASSERT_EQ(image.size(), QSize(800, 560));
}
} // namespace

TEST(UnreadableMachine, TheWindowSaysWhichFileAndWhatIsWrongAndNothingForAReadableImage)
{
    TempFolder temp;
    temp.Write(QStringLiteral("broken/machine.json"), "{ \"devices\": [ \"PCI\\VEN_8086\" ] }");
    temp.Write(QStringLiteral("notimage/machine.json"), "[1, 2]");
    ASSERT_TRUE(QDir().mkpath(temp.FilePath(QStringLiteral("folder/machine.json"))));
    ASSERT_TRUE(QDir().mkpath(temp.FilePath(QStringLiteral("pipe"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(temp.FilePath(QStringLiteral("pipe/machine.json"))).constData(), 0600), 0);
    const struct
    {
        const char* name;
        QString folder;
        const char* reason; // nullptr: nothing is reported
    } cases[] = {
        {"missing", temp.FilePath(QStringLiteral("nosuch")), "Die Datei oder der Ordner ist nicht vorhanden."},
        {"invalidJson", temp.FilePath(QStringLiteral("broken")), "Die Datei ist beschädigt."},
        {"noImage", temp.FilePath(QStringLiteral("notimage")), "Die Datei ist beschädigt."},
        {"aFolder", temp.FilePath(QStringLiteral("folder")), "Der Pfad ist ein Ordner, keine Datei."},
        {"aPipe", temp.FilePath(QStringLiteral("pipe")), "Die Datei ist keine gewöhnliche Datei."},
        {"sample", platform::MachineImage::SampleMachineFolder(), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MessageRecorderHook messages;
        const auto image = platform::MachineImage::Load(c.folder);
        EXPECT_EQ(ReportUnreadableMachine(*image), c.reason != nullptr);
        const std::vector<QString> texts = messages.Texts();
        ASSERT_EQ(texts.size(), c.reason ? 1u : 0u);
        if (!c.reason)
            continue;
        // German throughout: the system's English words are standard error's
        EXPECT_EQ(texts[0], QString::fromUtf8("Die Beschreibung des Rechners kann nicht gelesen werden: ") +
                                QString::fromUtf8(c.reason) +
                                QString::fromUtf8("\nEs wurde nichts gescannt, der letzte Scan bleibt erhalten.\n\n"
                                                  "Datei: ") +
                                c.folder + QStringLiteral("/machine.json"));
    }
}

// A machine whose device list cannot be had (refused, or its member in the image damaged) is not scanned: the
// frame's scan says so in the window (and the engine on standard error), and the last scan stays. A machine
// that is scanned and answered says nothing.
TEST(UnreadableMachine, ADeviceListThatCannotBeHadIsToldInTheWindow)
{
    TempFolder temp;
    temp.Write(QStringLiteral("refusing/machine.json"), R"({"format": 1, "failures": {"deviceList": true}})");
    temp.Write(QStringLiteral("damaged/machine.json"), R"({"format": 1, "devices": {"oops": 1}})");
    loophttp::Server service([](const loophttp::Request&) { return loophttp::Response(200, ""); });
    ASSERT_TRUE(service.Ok());
    EnvGuard env;
    env.Set("BRENVIK_SERVICE", QString::fromStdString(service.BaseUrl()));
    const struct
    {
        const char* name;
        QString folder;
        bool told;
    } cases[] = {
        {"device list refused", temp.FilePath(QStringLiteral("refusing")), true},
        {"device list member damaged", temp.FilePath(QStringLiteral("damaged")), true},
        {"sample", platform::MachineImage::SampleMachineFolder(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreEnvironment storeEnv;
        storeEnv.appDataFolder = temp.FilePath(QStringLiteral("appdata-") + QString::fromUtf8(c.name));
        storeEnv.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        CDataStore store(std::move(storeEnv));
        const auto image = platform::MachineImage::Load(c.folder);
        ASSERT_TRUE(image->Readable());
        CDataManager engine(store, image->Devices());
        CEngineOperations operations(engine);
        MessageRecorderHook messages;
        testing::internal::CaptureStderr();
        operations.ScanDevices(nullptr);
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        if (!c.told)
        {
            EXPECT_TRUE(messages.Texts().empty());
            continue;
        }
        EXPECT_EQ(messages.Texts(),
                  std::vector<QString>{QString::fromUtf8(
                      "Die Geräte des Rechners können nicht aufgelistet werden. Es wurde nichts "
                      "gescannt, der letzte Scan bleibt erhalten.")});
        EXPECT_TRUE(errors.contains(QStringLiteral(
            "Brenvik Drivers: the machine's device list could not be had: nothing was scanned")))
            << errors.toStdString();
    }
}

// The navigation bar marks the page that shows, whichever way it was reached: a start with /SS and the scan
// commands (the top bar's "Scan starten", the icon menu's scan item) show the scan page, which has no button
// of its own, with the home button marked; the bar's own buttons mark themselves; the end of a scan marks
// the results when it completed and home when it was stopped; the status panel's "Mehr" buttons and the end
// of a download mark the results.
TEST_F(MainFrameTest, TheNavigationBarMarksThePageShownHoweverItWasReached)
{
    SetProgressDialogMakerForTesting(&MakeNoDialog);
    Make(kViewScanProgress); // a start with /SS
    auto* bar = qobject_cast<CLeftView*>(frame->NavigationBar());
    ASSERT_NE(bar, nullptr);
    IFrameCommands* previous = SetFrameCommands(frame.get());
    const auto shows = [&](int page, int marked) -> testing::AssertionResult
    {
        ProcessPending();
        if (PageId() != page || bar->Selected() != marked)
            return testing::AssertionFailure()
                   << "page " << PageId() << " with button of page " << bar->Selected() << " marked, expected page "
                   << page << " with " << marked;
        return testing::AssertionSuccess();
    };
    const auto click = [&](int view) { MouseClick(bar->ButtonOfView(view), QPoint(80, 20)); };
    EXPECT_TRUE(shows(kViewScanProgress, kViewHome)) << "a start with /SS";

    for (const int view : {kViewResults, kViewBackup, kViewRestore, kViewSettings, kViewHome})
    {
        click(view);
        EXPECT_TRUE(shows(view, view)) << "the button of page " << view;
    }

    // "Scan starten" on the settings page, then stopped
    click(kViewSettings);
    frame->PostStartScan();
    ASSERT_TRUE(SpinUntil([&] { return frame->IsScanning(); }));
    EXPECT_TRUE(shows(kViewScanProgress, kViewHome)) << "Scan starten from the settings page";
    frame->PostStopScan();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_TRUE(shows(kViewHome, kViewHome)) << "a stopped scan";

    // the icon menu's scan item on the backup page, then completed
    click(kViewBackup);
    frame->OnCommand(kCmdScan);
    ASSERT_TRUE(SpinUntil([&] { return frame->IsScanning(); }));
    EXPECT_TRUE(shows(kViewScanProgress, kViewHome)) << "the icon menu's scan item from the backup page";
    engine.outdated = 1;
    engine.Release();
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_TRUE(shows(kViewResults, kViewResults)) << "a completed scan";

    // a "Mehr" button of the status panel, and a download that ended, from the settings page
    click(kViewSettings);
    frame->SwitchView(kViewResults, kTabIgnored);
    EXPECT_TRUE(shows(kViewResults, kViewResults)) << "Mehr";
    click(kViewSettings);
    frame->DownloadDrivers(OneDevice());
    ASSERT_TRUE(SpinUntil([&] { return !frame->IsBusy(); }));
    EXPECT_TRUE(shows(kViewResults, kViewResults)) << "a download that ended";
    SetFrameCommands(previous);
}

namespace
{
// The window's messages, recorded; each, while it is shown (on the scan's worker), runs the test's action.
class MessagesWithAction final : public IAppMessages
{
public:
    MessagesWithAction() : m_previous(GetAppMessages()) { SetAppMessages(this); }
    ~MessagesWithAction() override { SetAppMessages(m_previous); }
    int ShowAppMessage(const QString&, const QString& text, int) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(text);
        }
        if (whileShown)
            whileShown();
        return 1;
    }
    std::vector<QString> Texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    std::function<void()> whileShown;

private:
    IAppMessages* m_previous;
    mutable std::mutex m_mutex;
    std::vector<QString> m_texts;
};
} // namespace

// A stop that comes once the scan is saved stops nothing: the scan ended as a saved one, and the window
// shows its results, not the home page of a stopped scan. Here the user stops while the window says that the
// service's answer was incomplete, which it says after the scan was saved.
TEST(MainFrameScan, AStopThatComesAfterTheScanWasSavedShowsItsResults)
{
    DpiScaler::SetForTesting(96, 96);
    TempFolder temp;
    // an offer for a device the machine does not have, then a damaged byte: an answer in part
    const std::string offerThenDamage("\x0a\x03\x0a\x01X\xff", 6);
    loophttp::Server service([&](const loophttp::Request&)
                             { return loophttp::Response(200, offerThenDamage); });
    ASSERT_TRUE(service.Ok());
    EnvGuard env;
    env.Set("BRENVIK_SERVICE", QString::fromStdString(service.BaseUrl()));
    StoreEnvironment storeEnv;
    storeEnv.appDataFolder = temp.FilePath(QStringLiteral("appdata"));
    storeEnv.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
    CDataStore store(std::move(storeEnv));
    const auto image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
    ASSERT_TRUE(image->Readable());
    CDataManager engine(store, image->Devices());
    CEngineOperations operations(engine);
    CGUIManager broadcaster;
    auto frame = std::make_unique<CMainFrame>(operations, broadcaster, std::make_unique<FakeTrayBackend>());
    frame->progressLingerMs = 0;
    frame->CreateTrayIcon();
    frame->CreateFirstPage(kViewHome);
    frame->show();

    MessagesWithAction messages;
    std::atomic<bool> stopGiven{false};
    messages.whileShown = [&]
    {
        // the user's stop, as the window gives it; the message waits until it reached the engine
        frame->PostStopScan();
        QDeadlineTimer safetyNet(60000);
        while (!operations.IsCancelled() && !safetyNet.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopGiven = operations.IsCancelled();
    };
    // whatever fails, the scan's worker ends before what it uses goes
    const std::shared_ptr<void> atEnd(nullptr,
                                      [](void*)
                                      {
                                          SpinUntil([] { return RunningWorkers() == 0; });
                                          DpiScaler::ResetForTesting();
                                      });
    frame->PostStartScan();
    ASSERT_TRUE(SpinUntil([&] { return !messages.Texts().empty() && !frame->IsBusy(); }));
    EXPECT_TRUE(stopGiven.load());
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(messages.Texts()[0].startsWith(QString::fromUtf8("Die Antwort der Treiber-Datenbank war "
                                                                 "unvollständig.")))
        << messages.Texts()[0].toStdString();
    EXPECT_TRUE(store.ScanSaved());
    EXPECT_TRUE(QFileInfo::exists(store.ConfigBinPath()));
    ASSERT_NE(frame->Page(), nullptr);
    EXPECT_EQ(frame->Page()->ViewId(), kViewResults);
}
