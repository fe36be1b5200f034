/*
 * Keeps the installed frame behind a global pointer that starts at a do-nothing frame, so
 * FrameCommands() never returns null.
 */
#include "ui/common/FrameCommands.h"

namespace
{
class NoFrame final : public IFrameCommands
{
public:
    void PostStartScan() override {}
    void PostStopScan() override {}
    void ChangeView(int) override {}
    void SwitchView(int, int) override {}
    // Even with no frame installed, results open on the outdated tab.
    int ResultsInitialTab() const override { return kTabOutdated; }
    void DownloadDrivers(DeviceMap) override {}
    void InstallDrivers(DeviceMap) override {}
    void BackupDrivers(DeviceMap) override {}
    bool IsScanning() const override { return false; }
    bool IsBusy() const override { return false; }
};

NoFrame g_noFrame;
IFrameCommands* g_frame = &g_noFrame;
} // namespace

IFrameCommands* FrameCommands()
{
    return g_frame;
}

IFrameCommands* SetFrameCommands(IFrameCommands* frame)
{
    IFrameCommands* previous = g_frame;
    g_frame = frame ? frame : &g_noFrame;
    // The do-nothing frame is reported as null, and passing null back reinstalls it.
    return previous == &g_noFrame ? nullptr : previous;
}
