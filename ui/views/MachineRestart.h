#pragma once
// RebootSystem: the restart of the machine with the shutdown privilege and the restart's flags and reason, as
// the restore asks for it. The machine this program looks after is the machine image, so a restart restarts
// the image, never the computer the program runs on: by default the steps go to the machine-image restart of
// ui/common/Restart.h (recorded in the data folder, then the program ends). Tests install a recorder.
#include <memory>

class IMachineRestart
{
public:
    virtual ~IMachineRestart() = default;
    // Asks for the right to shut the machine down; false when the caller does not have it.
    virtual bool EnableShutdownPrivilege() = 0;
    // Restarts the machine with the shutdown flags and reason; false when the restart was refused.
    virtual bool ExitWindows(unsigned flags, unsigned reason) = 0;
};

// The program's own: the privilege is the right to write the image's state, which the restart itself checks;
// the restart is GetRestart()->Restart() (ui/common/Restart.h).
class ImageRestartSteps : public IMachineRestart
{
public:
    bool EnableShutdownPrivilege() override { return true; }
    bool ExitWindows(unsigned flags, unsigned reason) override;
};

// The restart that RebootSystem uses (never null); SetMachineRestart installs another one (null: the
// program's own) and returns the previous one.
IMachineRestart& MachineRestart();
std::shared_ptr<IMachineRestart> SetMachineRestart(std::shared_ptr<IMachineRestart> restart);

// The flags and reason of the restart: reboot, also when an application hangs; planned, operating system,
// upgrade.
constexpr unsigned kRebootFlags = 0x12;
constexpr unsigned kRebootReason = 0x80020003;

// Enables the shutdown privilege and restarts the machine; false when the privilege is missing, the restart
// is refused or anything fails. Shows nothing.
bool RebootSystem();
