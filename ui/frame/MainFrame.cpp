#include "ui/frame/MainFrame.h"

#include "engine/EngineHooks.h"
#include "platform/ShellOpen.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/GuiThread.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/Pictures.h"
#include "ui/dialogs/DownloadProgressDialog.h"
#include "ui/frame/FrameParts.h"
#include "ui/frame/PageFactory.h"
#include "ui/frame/ShowProgressEvent.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 560;
} // namespace

CShowProgressEvent& ShowProgressEvent()
{
    static CShowProgressEvent event;
    return event;
}

CMainFrame::CMainFrame(IFrameEngine& engine, CGUIManager& broadcaster,
                       std::unique_ptr<ITrayBackend> trayBackend, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_engine(engine), m_broadcaster(broadcaster),
      m_tray(std::make_unique<CSystemTray>(std::move(trayBackend)))
{
    // the frame waits on the workers themselves (progress protocol), so it is called where they report
    m_broadcaster.Register(this, CGUIManager::Delivery::ReportingThread);
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(platform::LoadStringRes(128));
    setWindowIcon(LoadIconResource(128));
    setFixedSize(ClientSize());

    m_topBar = CreateTopBar(this);
    m_navigationBar = CreateNavigationBar(this);
    m_pane = new QWidget(this);
    m_pane->setObjectName(QStringLiteral("PagePane"));
    m_bottomBar = CreateBottomBar(this);
    LayOut();

    // the window is centred with its caption in the screen's free area: the caption's height counts to the
    // window's
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(CentredPosition(screen->availableGeometry(), size() + QSize(0, CaptionHeight())));

    quitApplication = [] { QCoreApplication::quit(); };
    // openUrl: the application installs the browser launch
    openFile = [](const QString& path) { platform::ShellOpenFile(path, &TellOpenFailure); };
    showAbout = [this] { ShowAboutDialog(this); };
}

CMainFrame::~CMainFrame()
{
    delete m_progressDialog.data();
    m_broadcaster.Unregister(this);
    if (FrameCommands() == this)
        SetFrameCommands(nullptr);
}

QSize CMainFrame::ClientSize()
{
    return QSize(DpiScaler::ScaleX(kClientWidth), DpiScaler::ScaleY(kClientHeight));
}

QPoint CMainFrame::CentredPosition(const QRect& area, QSize window)
{
    // an area smaller than the window keeps the caption and the left edge on it: the window then stands at
    // the area's top or left and runs over its far edge
    return QPoint(area.x() + std::max(0, (area.width() - window.width()) / 2),
                  area.y() + std::max(0, (area.height() - window.height()) / 2));
}

int CMainFrame::CaptionHeight() const
{
    const int framed = geometry().top() - frameGeometry().top();
    if (framed > 0)
        return framed;
    return style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
}

CMainFrame::PartsLayout CMainFrame::Layout()
{
    const QSize client = ClientSize();
    const int top = DpiScaler::ScaleY(kTopBarHeight);
    const int left = DpiScaler::ScaleX(kNavigationBarWidth);
    const int middle = client.height() - top - kBottomBarHeight;
    return {QRect(0, 0, client.width(), top), QRect(0, top, left, middle),
            QRect(left, top, client.width() - left, middle),
            QRect(0, client.height() - kBottomBarHeight, client.width(), kBottomBarHeight)};
}

void CMainFrame::LayOut()
{
    const PartsLayout parts = Layout();
    m_topBar->setGeometry(parts.topBar);
    m_navigationBar->setGeometry(parts.navigationBar);
    m_pane->setGeometry(parts.pagePane);
    m_bottomBar->setGeometry(parts.bottomBar);
    if (m_page)
        m_page->setGeometry(m_pane->rect());
}

void CMainFrame::CreateFirstPage(int viewId)
{
    SwitchView(viewId, 0);
}

void CMainFrame::CreateTrayIcon()
{
    QIcon icon = LoadIconResource(259);
    if (icon.isNull())
        icon = windowIcon();
    m_tray->Create(this, platform::LoadStringRes(128), icon, kTrayIconId, false);
    m_tray->SetMenuDefaultItem(kCmdHideToTray, false);
}

// ---- pages ----

void CMainFrame::SwitchView(int view, int value)
{
    if (view < kViewScanProgress || view > kViewSettings)
        return;
    if (view == kViewResults)
        m_resultsInitialTab = value;
    if (!m_page || m_page->ViewId() != view)
    {
        CPageView* page = CreatePageView(view, m_pane);
        if (page)
        {
            CPageView* old = m_page;
            m_page = page;
            if (old)
            {
                // the old page may be running the handler that asked for this switch: freed later
                old->hide();
                old->deleteLater();
            }
            page->setGeometry(m_pane->rect());
            page->show();
            page->OnInitialUpdate();
            emit PageChanged(view);
        }
    }
    // the navigation bar marks the page shown, however it was reached; the scan page has no button of its
    // own and marks the home button, as at a start that begins with a scan
    SelectNavigationButton(m_navigationBar, view == kViewScanProgress ? kViewHome : view);
}

void CMainFrame::OnChangeView(int view)
{
    if (view == kViewResults)
        SwitchView(kViewResults, m_engine.CountOutdated() != 0 ? kTabOutdated : kTabCurrent);
    else
        SwitchView(view, 0);
}

void CMainFrame::ChangeViewFromWorker(int view)
{
    RunOnGuiThreadBlocking([this, view] { OnChangeView(view); });
}

// ---- operations ----

bool CMainFrame::StartOperation(Operation operation, std::function<void()> work)
{
    if (m_operation != Operation::None)
        return false;
    m_operation = operation;
    StartWorker(
        [this, work = std::move(work)]
        {
            work();
            EndOperationLater();
        });
    return true;
}

void CMainFrame::EndOperationLater()
{
    PostToGuiThread(this,
                    [this]
                    {
                        m_operation = Operation::None;
                        emit OperationEnded();
                    });
}

void CMainFrame::PostStartScan()
{
    QMetaObject::invokeMethod(
        this, [this] { OnStartScan(); }, Qt::QueuedConnection);
}

void CMainFrame::PostStopScan()
{
    QMetaObject::invokeMethod(
        this, [this] { OnStopScan(); }, Qt::QueuedConnection);
}

void CMainFrame::OnScanCommand()
{
    OnOpenFromTray();
    if (m_scanning.load() || m_operation == Operation::Scan)
    {
        m_stopRequested.store(true);
        m_engine.Cancel(); // the running scan stops at its next test
        return;
    }
    if (m_operation != Operation::None)
        return; // another operation runs: the scan would replace the records it works on
    SwitchView(kViewScanProgress, 0);
    m_stopRequested.store(false);
    StartOperation(Operation::Scan,
                   [this]
                   {
                       // a stop that came after the scan was saved stopped nothing: its results show
                       const bool stopped = m_engine.ScanDevices(&m_broadcaster);
                       ChangeViewFromWorker(stopped ? kViewHome : kViewResults);
                   });
}

void CMainFrame::OnStopScan()
{
    // a stop that arrives after its scan ended must not stop the next operation
    if (m_operation == Operation::Scan || m_scanning.load())
    {
        m_stopRequested.store(true);
        m_engine.Cancel();
    }
}

void CMainFrame::OnDownloadDrivers(DeviceMap devices)
{
    if (m_operation != Operation::None)
        return;
    NewProgressDialog(1);
    StartOperation(Operation::Download,
                   [this, devices = std::move(devices)]() mutable
                   {
                       const bool done = m_engine.DownloadDrivers(devices, &m_broadcaster);
                       if (done && !devices.empty())
                           ChangeViewFromWorker(kViewResults);
                   });
}

void CMainFrame::OnInstallDrivers(DeviceMap devices)
{
    StartOperation(Operation::Install, [this, devices = std::move(devices)]() mutable
                   { m_engine.InstallDrivers(devices, &m_broadcaster); });
}

void CMainFrame::OnBackupDrivers(DeviceMap devices)
{
    if (m_operation != Operation::None)
        return;
    NewProgressDialog(0);
    StartOperation(Operation::Backup,
                   [this, devices = std::move(devices)]() mutable
                   {
                       const bool done = m_engine.BackupDrivers(devices, &m_broadcaster);
                       // only a run that saved every driver and was not stopped reports success
                       if (done && !m_engine.IsCancelled())
                           ShowAppMessageById(616, 0);
                   });
}

void CMainFrame::NewProgressDialog(int kind)
{
    // no operation runs, so the last run's dialog is idle
    delete m_progressDialog.data();
    m_progressDialog = CreateProgressDialog(this, kind);
}

void CMainFrame::ProgressStarted()
{
    // the program's dialog has its own handshake; any other (tests) is shown here
    if (auto* dialog = qobject_cast<CDownloadProgressDialog*>(m_progressDialog.data()))
    {
        dialog->RequestOpen();
        return;
    }
    ShowProgressEvent().Reset();
    PostToGuiThread(this,
                    [this]
                    {
                        if (m_progressDialog)
                        {
                            m_progressDialog->show();
                            m_progressDialog->raise();
                        }
                        ShowProgressEvent().Set();
                    });
}

void CMainFrame::ProgressFinished()
{
    // the dialog has opened (or a generous time passed): keep it a moment in its final state, then close it
    if (auto* dialog = qobject_cast<CDownloadProgressDialog*>(m_progressDialog.data()))
    {
        dialog->WaitUntilShown(progressWaitMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(progressLingerMs));
        dialog->CloseFromWorker();
        return;
    }
    ShowProgressEvent().Wait(std::chrono::milliseconds(progressWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(progressLingerMs));
    PostToGuiThread(this,
                    [this]
                    {
                        if (m_progressDialog)
                            m_progressDialog->close();
                    });
}

void CMainFrame::OnScanStarted()
{
    m_scanning.store(true);
}

void CMainFrame::OnScanFinished()
{
    m_scanning.store(false);
}

void CMainFrame::OnScanDeviceFound(CDeviceInfo*)
{
    // the scan clears the cancel flag after its start notification: a stop that came earlier is given again
    if (m_stopRequested.exchange(false))
        m_engine.Cancel();
}

void CMainFrame::OnDownloadStarted(int)
{
    ProgressStarted();
}

void CMainFrame::OnBackupStarted(int)
{
    ProgressStarted();
}

void CMainFrame::OnDownloadFinished()
{
    ProgressFinished();
}

void CMainFrame::OnBackupFinished()
{
    ProgressFinished();
}

// ---- window and commands ----

void CMainFrame::OnCommand(int commandId)
{
    switch (commandId)
    {
    case kCmdScan:
        OnScanCommand();
        break;
    case kCmdOpenFromTray:
        OnOpenFromTray();
        break;
    case kCmdHideToTray:
        OnHideToTray();
        break;
    case kCmdExit:
        OnExit();
        break;
    case kCmdAbout:
        OnAbout();
        break;
    case kCmdOnlineHelp:
        OnSupport();
        break;
    case kCmdHelp:
        OnHelp();
        break;
    default:
        break;
    }
}

void CMainFrame::PostTrayCommand(int command)
{
    QMetaObject::invokeMethod(
        this, [this, command] { OnCommand(command); }, Qt::QueuedConnection);
}

void CMainFrame::BringToForeground()
{
    raise();
    activateWindow();
}

void CMainFrame::OnOpenFromTray()
{
    if (m_tray->MenuDefaultItem() == kCmdOpenFromTray || isMinimized() || !isVisible())
        RestoreFromNotificationArea(this, false);
    m_tray->SetMenuDefaultItem(kCmdHideToTray, false);
}

void CMainFrame::OnHideToTray()
{
    HideToNotificationArea(this, false);
    m_tray->SetMenuDefaultItem(kCmdOpenFromTray, false);
}

void CMainFrame::OnExit()
{
    if (m_tray->IsEnabled())
        m_tray->RemoveIcon();
    // a running operation is asked to stop; the program ends without waiting for it
    if (m_operation != Operation::None)
        m_engine.Cancel();
    if (quitApplication)
        quitApplication();
}

void CMainFrame::OnAbout()
{
    if (m_tray->MenuDefaultItem() == kCmdOpenFromTray)
        OnOpenFromTray();
    if (showAbout)
        showAbout();
}

QString CMainFrame::OnlineHelpAddress()
{
    return platform::LoadStringRes(806);
}

void CMainFrame::OnSupport()
{
    if (openUrl)
        openUrl(OnlineHelpAddress());
}

QString CMainFrame::HelpFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Drivers.chm");
}

namespace
{
constexpr int kHelpFileMissingId = 1039;
} // namespace

void CMainFrame::OnHelp()
{
    const QString path = helpFile;
    if (!QFileInfo(path).isFile())
    {
        std::fprintf(stderr, "Brenvik Drivers: the help file %s is missing\n",
                     path.toLocal8Bit().constData());
        ShowAppMessage(platform::LoadStringRes(kHelpFileMissingId).replace(QLatin1String("%s"), path), 0);
        return;
    }
    if (openFile)
        openFile(path);
}

void CMainFrame::OnRestoreApp()
{
    show();
    update();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // the close box hides the window; only the menu's "Beenden" ends the program
    event->ignore();
    if (event->spontaneous() && m_tray->IsShowPending())
    {
        // the close box (a close from the window system, not the program's own end) while the icon waits
        // for a notification area: a hidden window could not be brought back, so it is minimised
        showMinimized();
        return;
    }
    HideToNotificationArea(this, true);
    m_tray->SetMenuDefaultItem(kCmdOpenFromTray, false);
}

void CMainFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized())
    {
        m_wasMinimised = true;
        return;
    }
    if (m_wasMinimised)
        update();
    m_wasMinimised = false;
    if (size() != ClientSize())
        setFixedSize(ClientSize());
}
