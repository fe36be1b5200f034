/*
 * Turns each of the six view ids into a new page of its view class, parented to the given widget.
 * The frame calls it only when the id differs from the page on screen, and then shows the page and
 * frees the old one.
 */
#include "ui/frame/PageFactory.h"

#include "ui/common/FrameCommands.h"
#include "ui/views/BackupDialog.h"
#include "ui/views/HalvaneView.h"
#include "ui/views/RestoreDriverView.h"
#include "ui/views/ScanProgressView.h"
#include "ui/views/ScanResultView.h"
#include "ui/views/SettingsView.h"

CPageView* CreatePageView(int viewId, QWidget* parent)
{
    switch (viewId)
    {
    case kViewScanProgress:
        return new CScanProgressView(parent);
    case kViewHome:
        return new CHalvaneView(parent);
    case kViewResults:
        return new CScanResultView(parent);
    case kViewRestore:
        return new CRestoreDriverView(parent);
    case kViewBackup:
        return new CBackupDialog(parent);
    case kViewSettings:
        return new CSettingsView(parent);
    default:
        return nullptr; // any other id replaces nothing
    }
}
