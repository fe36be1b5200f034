#pragma once
// The progress dialog of a driver download (kind 1) or backup (kind 0): a title with the running number of
// the driver, the device's name, a kilobyte counter, a progress bar and "Abbrechen". It learns everything
// from the engine's notifications.
//
// Threads. The dialog registers with the broadcaster with Delivery::ReportingThread when it is made, so its
// handlers run on the engine's worker: they keep the counters there, wait the 100 ms that pace a download or
// backup (on the worker, never on the user-interface thread), and hand the texts and the bar's position to
// the user-interface thread without waiting, where they are shown in order (a burst is shown as its latest
// state). Texts for a dialog that is not open yet are dropped; the counters still count. The record passed
// with a notification is read during the call only.
//
// The frame's handshake (it replaces the "ShowProgress" event):
//   user-interface thread, before the engine starts:   dialog = new CDownloadProgressDialog(frame, kind);
//   worker, the frame's start handler (it runs first):  dialog->RequestOpen();
//   worker, the frame's finish handler:                 dialog->WaitUntilShown(10000);  // bounded
//                                                       sleep 500 ms;  dialog->CloseFromWorker();
//   user-interface thread, before the next operation:  delete the old dialog (it unregisters).
// A frame that makes the dialog only when the start is reported makes it on the user-interface thread
// (RunOnGuiThreadBlocking) from its start handler; registered behind the frame during that broadcast, the
// dialog still receives the start. Open() is what RequestOpen() runs on the user-interface thread: it shows
// the dialog (application-modal, but without a nested event loop), sets it up and releases WaitUntilShown,
// also when the dialog could not be shown, so that a worker never waits for ever. The frame keeps the object
// alive while an operation may still report to it. The user-interface thread never waits for a worker.
//
// "Abbrechen" retitles the dialog "Download wird abgebrochen...", disables itself and sets the engine's
// cancel flag; the dialog stays open until the frame closes it when the operation has ended.
//
// Byte and percent arithmetic is 64-bit: packages of more than 2 GiB count and show correctly.
#include "engine/DataManager.h"

#include <QDialog>

#include <condition_variable>
#include <functional>
#include <mutex>

class CGUIManager;
class CProgressScanCtrl;
class CTransparentButton;
class CTransparentStatic2;

class CDownloadProgressDialog : public QDialog, public ICallbackHandler
{
    Q_OBJECT

public:
    static constexpr int kDownload = 1;
    static constexpr int kBackup = 0;
    static constexpr int kPacingMs = 100;

    // Builds the dialog (not shown) on parent and registers it with manager at once; cancel asks engine to
    // stop (null: the process-wide broadcaster and engine).
    CDownloadProgressDialog(QWidget* parent, int kind, CGUIManager* manager = nullptr,
                            CDataManager* engine = nullptr);
    // Unregisters. User-interface thread, between operations.
    ~CDownloadProgressDialog() override;

    // ---- the frame's handshake ----
    // User-interface thread: shows and sets the dialog up, then releases WaitUntilShown.
    void Open();
    // Any thread: hands Open() to the user-interface thread and returns at once.
    void RequestOpen();
    // Worker: waits at most timeoutMs until Open() has run; true when it has. Once released it stays released
    // for the life of the dialog, so the frame may wait after the start and again at the end. On the
    // user-interface thread it does not wait.
    bool WaitUntilShown(int timeoutMs);
    // Worker: closes the dialog on the user-interface thread and returns when it is closed (at once on that
    // thread). Later notifications change only the counters.
    void CloseFromWorker();
    // Whether the dialog is open (set up by Open() and not closed since).
    bool IsOpen() const { return m_windowReady.load(); }

    // The wait that paces the item handlers (tests shorten it); it runs on the worker.
    void SetPacing(std::function<void(int ms)> wait);

    // ---- counters (worker) ----
    // The range of the current item (kilobytes, or drivers for a backup) and a fresh start of the bar.
    void SetTotal(qint64 range);
    // Adds to what was received and moves the bar to received x 100 / range.
    void AddProgress(qint64 amount);
    struct Counters
    {
        int total = 0;
        int number = 0;
        qint64 range = 0;
        qint64 received = 0;
        int kind = 0;
    };
    Counters GetCounters() const;
    // The driver size text of a record as a number of kilobytes: leading blanks, a sign and decimal digits,
    // read as kilobytes; followed by a unit ("KB", "MB", "GB", any case, a decimal part with '.' or ',' before
    // it), read with that unit. 0 when there are no digits, and for a negative size.
    static qint64 ParseSize(const QString& text);

    // "Abbrechen" (control 1223).
    void OnCancelButton();

    // ---- notifications (worker) ----
    void OnDownloadStarted(int count) override;
    void OnDownloadItemStarted(CDeviceInfo* device) override;
    void OnDownloadItemFinished(CDeviceInfo* device) override;
    void OnDownloadBytes(int bytes) override;
    void OnBackupStarted(int count) override;
    void OnBackupItemStarted(CDeviceInfo* device) override;
    void OnBackupItemFinished(CDeviceInfo* device) override;

    int Kind() const { return m_kind; }
    CTransparentStatic2* TitleLabel() const { return m_title; }
    CTransparentStatic2* CounterLabel() const { return m_counter; }
    CTransparentStatic2* NameLabel() const { return m_name; }
    CProgressScanCtrl* ProgressBar() const { return m_bar; }
    CTransparentButton* CancelButton() const { return m_cancel; }
    // Shows what the worker handed over so far, now (tests).
    void ApplyNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the labels and the bar show; changed on the worker while the dialog is open, shown on the
    // user-interface thread.
    struct Display
    {
        QString title, name, counter;
        bool titleSet = false, nameSet = false, counterSet = false;
        int barPos = 0;
        bool barSet = false;
    };
    void Pace();
    // Changes the display under the lock when the dialog is open, and asks for it to be shown.
    template <typename Fn> void Show(const Fn& fn);
    void SetBarPosLocked(int position);
    void CloseDialog();

    CGUIManager* m_manager;
    CDataManager* m_engine;
    const int m_kind;

    CProgressScanCtrl* m_bar = nullptr;
    CTransparentButton* m_cancel = nullptr;
    CTransparentStatic2* m_title = nullptr;
    CTransparentStatic2* m_counter = nullptr;
    CTransparentStatic2* m_name = nullptr;

    mutable std::mutex m_mutex; // guards the counters, the display and the request flag
    Counters m_counters;
    Display m_display;
    bool m_requested = false;
    std::atomic<bool> m_windowReady{false};
    std::function<void(int)> m_pacing;

    std::mutex m_shownMutex;
    std::condition_variable m_shownChanged;
    bool m_shown = false;
};
