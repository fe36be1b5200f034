#pragma once
// The page views of the frame's right pane by view id (ui/frame/FrameCommands.h).
#include "ui/views/PageView.h"

// A new page of that view id, or null for an id that names no page. A page whose class is not part of the
// program yet comes as an empty page of that id.
CPageView* CreatePageView(int viewId, QWidget* parent);

// The stand-in for a page that is not part of the program yet: an empty page that knows its id.
class CEmptyPageView : public CPageView
{
    Q_OBJECT
public:
    explicit CEmptyPageView(int viewId, QWidget* parent = nullptr) : CPageView(parent), m_viewId(viewId) {}
    int ViewId() const override { return m_viewId; }

private:
    int m_viewId;
};
