#pragma once
// The navigation bar on the left of the main window: five push-like radio buttons over a background picture
// that switch the page (home, scan results, backup, restore, settings). A click asks the frame for the page
// (FrameCommands()->ChangeView), also on the button that is already selected. During a scan every button is
// disabled; after it they are enabled again with the home button selected. The selected button draws its
// hot picture.
//
// It follows the engine's scan notifications through the broadcaster (registered from construction to
// destruction, called on the user-interface thread).
#include "engine/DataManager.h"
#include "ui/controls/ImageDraw.h"

#include <QWidget>

#include <array>

class CGUIManager;
class CTransparentButton;

class CLeftView : public QWidget, public ICallbackHandler
{
    Q_OBJECT

public:
    // broadcaster: none registers with the program's broadcaster.
    explicit CLeftView(QWidget* parent = nullptr, CGUIManager* broadcaster = nullptr);
    ~CLeftView() override;

    // Selects the button of a view (the frame marks the results button when it shows the results); a view
    // without a button changes nothing.
    void SetSelected(int viewId);
    // The view of the selected button, or -1 when none is selected.
    int Selected() const;

    // The buttons from top to bottom: home, results, backup, restore, settings.
    static constexpr int kButtonCount = 5;
    CTransparentButton* Button(int index) const { return m_buttons[static_cast<std::size_t>(index)]; }
    // The button of a view, or none.
    CTransparentButton* ButtonOfView(int viewId) const;
    const CImageDraw& Background() const { return m_background; }

    // Command 1063 (only a replacement template holds it): asks the frame to start a scan.
    void OnStartScanCommand();

    void OnScanStarted() override;
    void OnScanFinished() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CImageDraw m_background;
    std::array<CTransparentButton*, kButtonCount> m_buttons{};
    CGUIManager* m_broadcaster;
};
