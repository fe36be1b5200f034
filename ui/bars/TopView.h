#pragma once
// The top bar of the main window: the header picture over the whole bar and, on its right, the large scan
// button that starts a scan or, while one runs, stops it. It never calls the engine: it asks the frame
// (FrameCommands()). During the very first scan, with no saved scan to fall back on, the button shows "Scan
// stoppen" but is disabled.
//
// It follows the engine's scan notifications through the broadcaster (registered from construction to
// destruction, called on the user-interface thread).
#include "engine/DataManager.h"
#include "ui/controls/ImageDraw.h"

#include <QWidget>

#include <functional>

class CGUIManager;
class CTransparentButton;

class CTopView : public QWidget, public ICallbackHandler
{
    Q_OBJECT

public:
    // Tells whether the store's device map is empty (no saved scan).
    using DeviceMapEmptyQuery = std::function<bool()>;

    // broadcaster: none registers with the program's broadcaster; deviceMapEmpty: none asks the store.
    explicit CTopView(QWidget* parent = nullptr, CGUIManager* broadcaster = nullptr,
                      DeviceMapEmptyQuery deviceMapEmpty = {});
    ~CTopView() override;

    // The header picture for the display's horizontal pixels per inch: 210 up to 96, 347 up to 120, 348
    // above.
    static int HeaderBitmapFor(int dpiX);

    CTransparentButton* ScanButton() const { return m_scanButton; }
    const CImageDraw& Header() const { return m_header; }
    bool IsScanning() const { return m_scanning; }
    bool HasNoSavedScan() const { return m_noSavedScan; }

    // The scan button's command (1051).
    void OnScanButton();

    void OnScanStarted() override;
    void OnScanFinished() override;
    void OnStatusChanged() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CImageDraw m_header;
    CTransparentButton* m_scanButton;
    bool m_scanning = false;
    bool m_noSavedScan = false;
    CGUIManager* m_broadcaster;
    DeviceMapEmptyQuery m_deviceMapEmpty;
};
