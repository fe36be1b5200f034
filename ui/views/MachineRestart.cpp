#include "ui/views/MachineRestart.h"

#include "ui/common/Restart.h"

#include <exception>
#include <mutex>

namespace
{
std::mutex g_restartMutex;
std::shared_ptr<IMachineRestart>& Installed()
{
    static std::shared_ptr<IMachineRestart> restart;
    return restart;
}
} // namespace

bool ImageRestartSteps::ExitWindows(unsigned, unsigned)
{
    return GetRestart()->Restart();
}

IMachineRestart& MachineRestart()
{
    std::lock_guard lock(g_restartMutex);
    std::shared_ptr<IMachineRestart>& restart = Installed();
    if (!restart)
        restart = std::make_shared<ImageRestartSteps>();
    return *restart;
}

std::shared_ptr<IMachineRestart> SetMachineRestart(std::shared_ptr<IMachineRestart> restart)
{
    std::lock_guard lock(g_restartMutex);
    std::shared_ptr<IMachineRestart> previous = std::move(Installed());
    Installed() = std::move(restart);
    return previous;
}

bool RebootSystem()
{
    try
    {
        IMachineRestart& restart = MachineRestart();
        if (!restart.EnableShutdownPrivilege())
            return false;
        return restart.ExitWindows(kRebootFlags, kRebootReason);
    }
    catch (...)
    {
        return false;
    }
}
