#pragma once
// The main window: a frame of fixed size (800 x 560 at 96 DPI, scaled with DpiScaler), centred when it is
// made, holding the top bar, the navigation bar, the page pane and the bottom bar. It switches the page in
// the pane, carries out the commands and messages of the bars, pages and notification-area icon, and runs the
// long operations (scan, download, install, backup) on worker threads, one at a time.
//
// Threads: every method runs on the user-interface thread except the notification handlers, which run on
// the worker that raised them (the frame registers with the broadcaster to be called there). Workers reach
// the frame only through the blocking hop to the user-interface thread (page changes) and queued calls (the
// end of an operation, the progress dialog).
#include "engine/DataManager.h"
#include "ui/common/FrameCommands.h"
#include "ui/frame/FrameEngine.h"
#include "ui/frame/SystemTray.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class CGUIManager;
class CPageView;
class QDialog;

// Commands of the bottom bar.
enum FrameCommand : int
{
    kCmdAbout = 32824,
    kCmdOnlineHelp = 32825,
    kCmdHelp = 32828,
};

class CMainFrame : public QWidget, public ICallbackHandler, public IFrameCommands, public ITrayTarget
{
    Q_OBJECT
public:
    // The frame over an engine and a broadcaster; it registers with the broadcaster first of all handlers.
    CMainFrame(IFrameEngine& engine, CGUIManager& broadcaster, std::unique_ptr<ITrayBackend> trayBackend,
               QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The client size: 800 x 560 at 96 DPI, scaled.
    static QSize ClientSize();
    // Where the parts stand in the client area at the display's DPI: the top bar along the top, the
    // navigation bar and the page pane side by side below it, the bottom bar (50 pixels, not scaled) along
    // the bottom. A page fills the pane.
    struct PartsLayout
    {
        QRect topBar;
        QRect navigationBar;
        QRect pagePane;
        QRect bottomBar;
    };
    static PartsLayout Layout();
    // The top-left corner that centres a window of that size in a screen's free area, truncated toward zero;
    // never above or left of the area, also when the window is larger than it.
    static QPoint CentredPosition(const QRect& area, QSize window);
    // The height of a window caption: the window's own once a window manager has framed it, before that
    // the style's caption height.
    int CaptionHeight() const;

    // Puts the first page in place (start-up): the scan progress view or the home view.
    void CreateFirstPage(int viewId);
    // Makes the notification-area icon (start-up, after the client area).
    void CreateTrayIcon();

    // ---- IFrameCommands ----
    void PostStartScan() override;
    void PostStopScan() override;
    void ChangeView(int view) override { OnChangeView(view); }
    void SwitchView(int view, int value) override;
    int ResultsInitialTab() const override { return m_resultsInitialTab; }
    void DownloadDrivers(DeviceMap devices) override { OnDownloadDrivers(std::move(devices)); }
    void InstallDrivers(DeviceMap devices) override { OnInstallDrivers(std::move(devices)); }
    void BackupDrivers(DeviceMap devices) override { OnBackupDrivers(std::move(devices)); }
    bool IsScanning() const override { return m_scanning.load(); }
    bool IsBusy() const override { return m_operation != Operation::None; }
    // Commands of the bottom bar and the notification-area menu (WM_COMMAND).
    void OnCommand(int commandId) override;

    // ---- registered messages ----
    void OnStartScan() { OnScanCommand(); }
    void OnStopScan();
    void OnChangeView(int view);
    void OnDownloadDrivers(DeviceMap devices);
    void OnInstallDrivers(DeviceMap devices);
    void OnBackupDrivers(DeviceMap devices);
    void OnRestoreApp();

    // ---- commands ----
    void OnScanCommand();
    bool OnUpdateScanCommand() const { return !m_scanning.load(); }
    void OnOpenFromTray();
    void OnHideToTray();
    void OnExit();
    void OnAbout();
    void OnSupport();
    void OnHelp();

    // ---- ITrayTarget ----
    void PostTrayCommand(int command) override;
    bool IsScanCommandEnabled() const override { return OnUpdateScanCommand(); }
    void BringToForeground() override;

    // ---- notifications (on the reporting worker) ----
    void OnScanStarted() override;
    void OnScanFinished() override;
    void OnScanDeviceFound(CDeviceInfo* device) override;
    void OnDownloadStarted(int count) override;
    void OnBackupStarted(int count) override;
    void OnDownloadFinished() override;
    void OnBackupFinished() override;

    // ---- parts ----
    CPageView* Page() const { return m_page; }
    QWidget* TopBar() const { return m_topBar; }
    QWidget* NavigationBar() const { return m_navigationBar; }
    QWidget* BottomBar() const { return m_bottomBar; }
    QWidget* PagePane() const { return m_pane; }
    CSystemTray* Tray() const { return m_tray.get(); }
    QDialog* ProgressDialog() const { return m_progressDialog; }

    // How the frame reaches the desktop (tests record instead): ending the program, opening an address in
    // the browser, opening a file, the about box, and how long the progress dialog stays after a run and at
    // most is waited for.
    std::function<void()> quitApplication;
    std::function<void(const QString& address)> openUrl;
    std::function<void(const QString& path)> openFile;
    std::function<void()> showAbout;
    int progressLingerMs = 500;
    int progressWaitMs = 10000;
    // The help file that "Hilfe" opens (tests point it elsewhere).
    QString helpFile = HelpFilePath();

    // The help file beside the program.
    static QString HelpFilePath();
    // The help page of the maker's web site (string 806).
    static QString OnlineHelpAddress();

signals:
    // A new page is in place (after its OnInitialUpdate).
    void PageChanged(int viewId);
    // A long operation ended (its busy state is cleared).
    void OperationEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Operation
    {
        None,
        Scan,
        Download,
        Install,
        Backup,
    };
    void LayOut();
    // Starts work on a worker as the one running operation; false (nothing started) when one runs already.
    bool StartOperation(Operation operation, std::function<void()> work);
    // On the worker, at the end of its work: clears the busy state on the user-interface thread.
    void EndOperationLater();
    // On a worker: the page change, carried out on the user-interface thread while the worker waits.
    void ChangeViewFromWorker(int view);
    void NewProgressDialog(int kind);
    // On the worker: shows the progress dialog, and waits for it at the end of the run.
    void ProgressStarted();
    void ProgressFinished();

    IFrameEngine& m_engine;
    CGUIManager& m_broadcaster;
    int m_resultsInitialTab = kTabOutdated;
    QWidget* m_topBar = nullptr;
    QWidget* m_navigationBar = nullptr;
    QWidget* m_pane = nullptr;
    QWidget* m_bottomBar = nullptr;
    CPageView* m_page = nullptr;
    QPointer<QDialog> m_progressDialog;
    bool m_wasMinimised = false;
    std::unique_ptr<CSystemTray> m_tray;
    std::atomic<bool> m_scanning{false};
    // a stop asked for before the scan cleared its cancel flag at its start: passed on at its first device
    std::atomic<bool> m_stopRequested{false};
    Operation m_operation = Operation::None; // the busy state; user-interface thread only
};
