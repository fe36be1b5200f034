#pragma once
// The base of the page views that the main frame shows in its right pane. The frame makes a fresh page each
// time it switches to it and calls OnInitialUpdate once the page is in place; the page fills the pane
// (610 x 400 pixels at 96 DPI, scaled with DpiScaler).
#include <QWidget>

class CPageView : public QWidget
{
    Q_OBJECT
public:
    explicit CPageView(QWidget* parent = nullptr) : QWidget(parent) {}
    // Called by the frame after the page was created and placed; sets the page up.
    virtual void OnInitialUpdate() {}
    // The view id of this page (ui/common/FrameCommands.h).
    virtual int ViewId() const = 0;
};
