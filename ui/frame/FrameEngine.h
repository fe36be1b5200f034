#pragma once
// What the main frame asks of the engine: the four long operations, the cancel flag and the count of outdated
// drivers. The program uses the engine and store singletons; tests put in their own.
#include "engine/DeviceInfo.h"

#include <atomic>
#include <functional>

class ICallbackHandler;
class CDataManager;
class CDataStore;

class IFrameEngine
{
public:
    virtual ~IFrameEngine() = default;
    // Run on a worker thread, with the broadcaster as handler. The scan: true when a stop ended it (nothing
    // was saved); a stop that comes once the scan is saved stops nothing, though the cancel flag stays set.
    virtual bool ScanDevices(ICallbackHandler* handler) = 0;
    virtual bool DownloadDrivers(DeviceMap& devices, ICallbackHandler* handler) = 0;
    virtual bool InstallDrivers(DeviceMap& devices, ICallbackHandler* handler) = 0;
    virtual bool BackupDrivers(DeviceMap& devices, ICallbackHandler* handler) = 0;
    // The cancel flag of the engine (any thread).
    virtual void Cancel() = 0;
    virtual bool IsCancelled() const = 0;
    // User-interface thread.
    virtual int CountOutdated() const = 0;
    // Every device of the store as a list for a worker (CDataStore::SelectDevices).
    virtual DeviceMap StoreDevices() const = 0;
};

namespace platform
{
class MachineImage;
}

// A machine image that cannot be read is scanned as a machine whose devices cannot be listed, which changes
// nothing; this says so in a message naming the file and what is wrong. False (and no message) when the image
// was read.
bool ReportUnreadableMachine(const platform::MachineImage& image);

// The engine over a store (the program: CDataManager::GetInstance() and its store).
class CEngineOperations final : public IFrameEngine
{
public:
    explicit CEngineOperations(CDataManager& engine);
    bool ScanDevices(ICallbackHandler* handler) override;
    bool DownloadDrivers(DeviceMap& devices, ICallbackHandler* handler) override;
    bool InstallDrivers(DeviceMap& devices, ICallbackHandler* handler) override;
    bool BackupDrivers(DeviceMap& devices, ICallbackHandler* handler) override;
    void Cancel() override;
    bool IsCancelled() const override;
    int CountOutdated() const override;
    DeviceMap StoreDevices() const override;

private:
    CDataManager& m_engine;
};

// Worker threads: started detached, never joined; the number still running tells the program's exit whether
// it may tear down objects the workers use.
void StartWorker(std::function<void()> work);
int RunningWorkers();
