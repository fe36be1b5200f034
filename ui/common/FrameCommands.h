#pragma once
// What the pages, bars and dialogs ask of the main frame: the frame's registered window messages and its page
// switch, as one interface. The main frame installs itself at creation; until then (and in tests that install
// nothing) a frame that does nothing answers. Tests install a recorder.
//
// Every call is made on the user-interface thread. Device lists travel by value: the receiver owns the map
// object; its entries point at the store's own records, which stay alive while the frame's busy state keeps
// any other operation (a scan) from replacing them.
#include "engine/DeviceInfo.h"

// The page views that the frame's right pane can show (the frame's SwitchView and WM_CHANGE_VIEW ids).
enum ViewId : int
{
    kViewScanProgress = 0,
    kViewHome = 1,
    kViewResults = 2, // the second argument of SwitchView is the tab it opens on
    kViewRestore = 3,
    kViewBackup = 4,
    kViewSettings = 5,
};

// The results view's tabs.
enum ResultsTab : int
{
    kTabOutdated = 0,
    kTabIgnored = 1,
    kTabCurrent = 2,
};

class IFrameCommands
{
public:
    virtual ~IFrameCommands() = default;

    // WM_START_SCAN and WM_STOP_SCAN (posted: they run after the caller's handler returned).
    virtual void PostStartScan() = 0;
    virtual void PostStopScan() = 0;
    // WM_CHANGE_VIEW: view 2 opens the results on the outdated tab when something is outdated, else on the
    // current-drivers tab; every other view with value 0.
    virtual void ChangeView(int view) = 0;
    // The frame's own page switch (the status panel's "Mehr" buttons call it directly). A page may call it
    // from its own button handler: the old page is freed later, never under its running handler.
    virtual void SwitchView(int view, int value) = 0;
    // The tab that the results view opens on (the frame's m_resultsInitialTab).
    virtual int ResultsInitialTab() const = 0;
    // WM_DOWNLOAD_DRIVERS, WM_INSTALL_DRIVERS, WM_BACKUP_DRIVERS: ignored while another operation runs.
    virtual void DownloadDrivers(DeviceMap devices) = 0;
    virtual void InstallDrivers(DeviceMap devices) = 0;
    virtual void BackupDrivers(DeviceMap devices) = 0;
    // A scan runs (between its OnScanStarted and OnScanFinished).
    virtual bool IsScanning() const = 0;
    // Any long operation (scan, download, install, backup) runs.
    virtual bool IsBusy() const = 0;
    // A command of the frame (WM_COMMAND): the bottom bar's 32824 about, 32825 online help and 32828 help.
    virtual void OnCommand(int /*commandId*/) {}
};

// The installed frame; never null.
IFrameCommands* FrameCommands();
// Installs the frame (null restores the frame that does nothing); returns the previous one.
IFrameCommands* SetFrameCommands(IFrameCommands* frame);
