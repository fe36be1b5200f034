#include "ui/frame/PageFactory.h"

#include "ui/frame/FrameCommands.h"
#include "ui/views/ScanResultView.h"

CPageView* CreatePageView(int viewId, QWidget* parent)
{
    // Each page has its line here: `case kViewHome: return new CHalvaneView(parent);`
    switch (viewId)
    {
    case kViewResults:
        return new CScanResultView(parent);
    default:
        break;
    }
    if (viewId >= kViewScanProgress && viewId <= kViewSettings)
        return new CEmptyPageView(viewId, parent);
    return nullptr;
}
