#include "ui/frame/PageFactory.h"

#include "ui/frame/FrameCommands.h"

CPageView* CreatePageView(int viewId, QWidget* parent)
{
    // Each page has its line here: `case kViewHome: return new CHalvaneView(parent);`
    switch (viewId)
    {
    default:
        break;
    }
    if (viewId >= kViewScanProgress && viewId <= kViewSettings)
        return new CEmptyPageView(viewId, parent);
    return nullptr;
}
