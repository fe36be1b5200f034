#pragma once
// The page views of the frame's right pane by view id (ui/common/FrameCommands.h).
#include "ui/views/PageView.h"

// A new page of that view id, or null for an id that names no page.
CPageView* CreatePageView(int viewId, QWidget* parent);
