#pragma once
// The scan progress page (view 0): the device just found, a progress bar, the scan's start time, the expected
// number of devices, the elapsed time, the number of devices stored so far and the machine's description.
// When a saved scan exists, the download panel's button (without its headlines) stands at the bottom; the
// page does not handle its click.
//
// Threads. The scan's notifications arrive on its worker, one per device. The page listens through the
// broadcaster's relay (ui/panels/NotificationRelay.h): during each call it reads the store (the map's size,
// the highest device count) and copies the device's name, updates its counters and hands the result to the
// user-interface thread without waiting. There the labels and the bar take the latest state at most every
// kApplyIntervalMs (a timer, never a repaint per device), so a scan of many devices is not slowed down by
// the page. A call after the page is gone is dropped.
//
// The counters follow the engine as the page always did: the bar's range is 0..expected + 1 from the scan's
// start (0..101 when the store was empty when the page was set up, without download panel), the bar steps
// once per newly stored device while its upper bound allows, "Geräte gesamt" shows the highest expected
// count, "Gescannt" the number of stored devices; the value labels stay empty until their first value. A scan
// builds its device map beside the store's and publishes its size (CDataStore::StoredDeviceCount), so the
// counters and the bar follow the scan itself; devices stored without a notification of their own move the
// bar by as many steps, so that it stands at the stored share while the service's answer is awaited.
#include "engine/DataManager.h"
#include "ui/views/PageView.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

class CDataStore;
class CDownloadAll;
class CGUIManager;
class CProgressScanCtrl;
class CStaticGradientHeader;
class CTransparentStatic2;
class QLabel;

// What the page shows, as numbers; the labels' texts are made from it when it is applied.
struct ScanProgressState
{
    bool fixedRange = false;
    // the bar, as the page's arithmetic sees it (a fresh bar: 0..100, step 10)
    int barLower = 0;
    int barUpper = 100;
    int barStep = 10;
    int barPos = 0;
    // counters
    int total = 0;
    int scanned = 0;
    bool totalShown = false;
    bool scannedShown = false;
    // times, in seconds since the epoch
    bool timesShown = false;
    qint64 startTime = 0;
    qint64 elapsed = 0;
    QString current;
    // raised by every change
    quint64 serial = 0;

    // The page's steps on this state.
    void SetProgressText(const QString& text, int count);
    void SetTotalCount(int count);
    void SetProgressRange(int count);
    void SetFixedRange();
    void ResetProgress(int expected, int stored, const QString& text, qint64 now);
    void ShowElapsedTime(qint64 now);
    // The service is asked: the current line says so; the counters follow the stored devices unless the
    // total would then stand below the scanned count, and stay as they were then.
    void ShowSearchingUpdates(const QString& text, int count);
};

class CScanProgressView : public CPageView, public ICallbackHandler
{
    Q_OBJECT

public:
    static constexpr int kApplyIntervalMs = 40;
    // The time in seconds since the epoch.
    using Clock = std::function<qint64()>;

    explicit CScanProgressView(QWidget* parent = nullptr);
    // Reads store and listens to manager (null: the process-wide ones); clock gives the current time.
    CScanProgressView(CDataStore* store, CGUIManager* manager, Clock clock, QWidget* parent = nullptr);
    // Stops listening, then goes.
    ~CScanProgressView() override;

    int ViewId() const override { return 0; }
    void OnInitialUpdate() override;

    // The notifications. From any thread; on the user-interface thread the page changes at once.
    void OnScanStarted() override;
    void OnScanDeviceProgress(CDeviceInfo* device) override;
    void OnScanDeviceFound(CDeviceInfo* device) override;
    void OnScanSearchingUpdates() override;

    // Texts of the value labels.
    static QString FormatStartTime(qint64 secondsSinceEpoch); // ": 01:30:05 PM", local time, English
    static QString FormatElapsed(qint64 seconds);             // ": 01:02:05", the days left out

    // Shows the latest state now (tests, and before a picture is taken).
    void ApplyNow();
    ScanProgressState State() const;
    bool HasFixedRange() const;
    CDownloadAll* DownloadPanel() const { return m_downloadAll.get(); }
    CProgressScanCtrl* ProgressBar() const { return m_bar; }
    // How many times the page applied a state (tests check that it coalesces).
    int ApplyCount() const { return m_applyCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Port;

    void InitLayout();
    CTransparentStatic2* MakeStatic(int id, int x, int y, int w, int h);
    void Shift(QWidget* control, double factor, bool right);
    void ApplyPending();

    CDataStore& m_store;
    CGUIManager* m_manager;
    std::shared_ptr<Port> m_port;

    CStaticGradientHeader* m_intro = nullptr;
    CStaticGradientHeader* m_title = nullptr;
    CTransparentStatic2* m_processing = nullptr;
    CTransparentStatic2* m_current = nullptr;
    CTransparentStatic2* m_statics[9] = {}; // 1071 to 1079
    CProgressScanCtrl* m_bar = nullptr;
    QLabel* m_picture = nullptr;
    CTransparentStatic2* m_machineLines[3] = {};
    std::unique_ptr<CDownloadAll> m_downloadAll;

    QTimer m_applyTimer;
    QElapsedTimer m_sinceApply;
    quint64 m_appliedSerial = ~quint64(0);
    int m_applyCount = 0;
};
