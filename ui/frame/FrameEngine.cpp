#include "ui/frame/FrameEngine.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/EngineHooks.h"
#include "platform/MachineImage.h"
#include "platform/StringTable.h"

#include <cstdio>
#include <thread>

namespace
{
constexpr int kDevicesNotListedId = 1038;
constexpr int kMachineNotReadId = 1048;
} // namespace

CEngineOperations::CEngineOperations(CDataManager& engine) : m_engine(engine) {}

bool ReportUnreadableMachine(const platform::MachineImage& image)
{
    if (image.Readable())
        return false;
    // the file and what is wrong with it in German; the technical problems went to standard error when the
    // image was loaded. The scan changed nothing.
    ShowAppMessage(ReplaceTwoPlaceholders(platform::LoadStringRes(kMachineNotReadId), image.UnreadableReason(),
                                          image.FilePath()),
                   0);
    return true;
}

bool CEngineOperations::ScanDevices(ICallbackHandler* handler)
{
    // what happened to the scan, not the cancel flag: a stop may come after the scan's end is decided
    const bool stopped = m_engine.ScanDevices(handler);
    const UpdateQueryOutcome query = m_engine.LastUpdateQuery();
    // A scan that ended before asking the service without being stopped found no device list: the machine
    // was not scanned (the engine said so on standard error).
    if (!ReportUnreadableMachine(*platform::MachineImage::Current()) && !query.asked && !stopped)
        ShowAppMessageById(kDevicesNotListedId, 0);
    // the window showed the connection failure; the technical reason goes to standard error. A query the
    // user stopped did not fail.
    if (query.asked && !query.answered && !stopped)
        std::fprintf(stderr, "Brenvik Drivers: the driver service could not be asked: %s\n",
                     query.problem.toLocal8Bit().constData());
    return stopped;
}

bool CEngineOperations::DownloadDrivers(DeviceMap& devices, ICallbackHandler* handler)
{
    return m_engine.DownloadDrivers(devices, handler);
}

bool CEngineOperations::InstallDrivers(DeviceMap& devices, ICallbackHandler* handler)
{
    return m_engine.InstallDownloadedDrivers(devices, handler);
}

bool CEngineOperations::BackupDrivers(DeviceMap& devices, ICallbackHandler* handler)
{
    return m_engine.BackupDrivers(devices, handler);
}

void CEngineOperations::Cancel()
{
    m_engine.Cancel();
}

bool CEngineOperations::IsCancelled() const
{
    return m_engine.m_cancel.load() != 0;
}

int CEngineOperations::CountOutdated() const
{
    return m_engine.Store().CountOutdated();
}

DeviceMap CEngineOperations::StoreDevices() const
{
    return m_engine.Store().SelectDevices(FilterAlways);
}

namespace
{
std::atomic<int> g_runningWorkers{0};
}

void StartWorker(std::function<void()> work)
{
    g_runningWorkers.fetch_add(1);
    std::thread(
        [work = std::move(work)]
        {
            work();
            g_runningWorkers.fetch_sub(1);
        })
        .detach();
}

int RunningWorkers()
{
    return g_runningWorkers.load();
}
