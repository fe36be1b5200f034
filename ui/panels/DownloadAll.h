#pragma once
// The download panel of the driver status, scan progress and scan results pages: a headline with the number
// of outdated drivers, the time of the last scan and the "Herunterladen" button. It is not a window: its
// controls are children of the page that creates it, and the button's click is the page's to handle (the
// page connects to Button()->clicked; the scan progress page leaves it unhandled).
//
// It follows the engine: a scan start disables the button; a scan's end retitles the headline and enables the
// button whatever the count; a change of ignore marks (OnStatusChanged) retitles only. Notifications reach it
// through the broadcaster's relay (ui/panels/NotificationRelay.h): the outdated count is read on the
// reporting thread and the controls change on the user-interface thread, in the order of the notifications; a
// notification that arrives after the panel is gone is dropped.
#include "engine/DataManager.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentButton.h"

#include <QPoint>
#include <QPointer>

#include <memory>

class CDataStore;
class CGUIManager;
class QWidget;

class CDownloadAll final : public ICallbackHandler
{
public:
    // Reads counts from store and listens to manager (null: the process-wide ones).
    explicit CDownloadAll(CDataStore* store = nullptr, CGUIManager* manager = nullptr);
    CDownloadAll(const CDownloadAll&) = delete;
    CDownloadAll& operator=(const CDownloadAll&) = delete;
    // Stops listening first, then destroys the button and the two labels.
    ~CDownloadAll();

    // Creates the controls on parent, placed at 96-DPI rectangles scaled with DpiScaler and moved by origin:
    // with showHeaders the last-scan line (control 1054) and the headline (1104), always the button (1053).
    // Starts listening and shows the store's outdated count. Call once.
    void Create(QWidget* parent, QPoint origin, bool showHeaders = true);

    // Keeps the count; with headers, the headline "<n> TREIBER IST/SIND VERALTET!" in red or "ALLE TREIBER
    // SIND AKTUELL!" in green, or, while the store's devices were never checked because the driver database
    // could not be reached, "TREIBER-DATENBANK NICHT ERREICHBAR!" in red; with setButton, the button is
    // enabled exactly when count > 0. User-interface thread.
    void UpdateOutdatedCount(int count, bool setButton);

    int OutdatedCount() const { return m_outdated; }
    bool ShowsHeaders() const { return m_showHeaders; }
    CStaticGradientHeader* Headline() const { return m_headline; }
    CStaticGradientHeader* LastScan() const { return m_lastScan; }
    CTransparentButton* Button() const { return m_button; }

    // The notifications, applied at once: call them on the user-interface thread (the relay's port does).
    void OnScanStarted() override;
    void OnScanFinished() override;
    void OnStatusChanged() override;

    // The same with a count read before (the port reads it on the reporting thread).
    void ApplyScanFinished(int outdated);
    void ApplyStatusChanged(int outdated);

private:
    class Port;

    CDataStore& m_store;
    CGUIManager* m_manager;
    int m_outdated = 0;
    QPointer<CStaticGradientHeader> m_headline;
    QPointer<CStaticGradientHeader> m_lastScan;
    QPointer<CTransparentButton> m_button;
    bool m_showHeaders = true;
    std::shared_ptr<Port> m_port;
};
