#pragma once
// Carries engine notifications to windows that must not cost the reporting worker a trip to the
// user-interface thread per notification (the scan progress view and the download panel see one notification
// per device).
//
// One relay per broadcaster lives for the whole process and is registered with it once, with
// Delivery::ReportingThread. It calls the sinks attached to it directly on the reporting thread:
// - a sink is a small object shared between its window and the relay: a call that has started keeps it alive
//   even when the window detaches it and goes meanwhile, so a window's destructor waits for no worker;
// - a sink copies what it shows during the call (never a record pointer) and hands it on to the
//   user-interface thread without waiting (PostToGuiThread); it stops handing on once its window detached
//   it (the sink's own lock decides that);
// - the relay's lock is held only while the list is copied, never while a sink runs, so a sink may read the
//   store (which has its own lock) and sinks may attach and detach from inside a call.
// A broadcaster that has a relay must live to the end of the process (the program's single instance does).
#include "engine/DataManager.h"

#include <memory>
#include <mutex>
#include <vector>

class CGUIManager;

class CNotificationRelay final : public ICallbackHandler
{
public:
    // The relay of a broadcaster (null: CGUIManager::GetInstance()); made and registered on the first call.
    static CNotificationRelay& For(CGUIManager* manager = nullptr);

    void Attach(std::shared_ptr<ICallbackHandler> sink);
    // Removes the sink from the list; a call already under way may still run in it.
    void Detach(const ICallbackHandler* sink);
    std::size_t SinkCount() const;

    void OnScanStarted() override;
    void OnScanDeviceProgress(CDeviceInfo* device) override;
    void OnScanDeviceFound(CDeviceInfo* device) override;
    void OnScanSearchingUpdates() override;
    void OnScanFinished() override;
    void OnDownloadStarted(int count) override;
    void OnDownloadItemStarted(CDeviceInfo* device) override;
    void OnDownloadItemFinished(CDeviceInfo* device) override;
    void OnDownloadFinished() override;
    void OnDownloadBytes(int bytes) override;
    void OnBackupStarted(int count) override;
    void OnBackupItemStarted(CDeviceInfo* device) override;
    void OnBackupItemFinished(CDeviceInfo* device) override;
    void OnBackupFinished() override;
    void OnStatusChanged() override;

private:
    CNotificationRelay() = default;
    template <typename Op> void Forward(const Op& op);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ICallbackHandler>> m_sinks;
};
