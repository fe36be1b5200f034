#pragma once
// The notification broadcaster: the one ICallbackHandler that the user interface hands to every engine
// operation. It passes each notification, with its argument, to every registered handler in the order of
// registration; a handler registered twice is called twice, and one Unregister removes all its entries.
//
// Threads.
// - The list is guarded by a mutex that is never held while a handler runs, so a handler may register,
//   unregister or broadcast itself, and windows may come and go while a worker broadcasts. Register and
//   Unregister are safe from any thread; windows call them on the user-interface thread (see below).
// - A handler is called in one of two ways, chosen when it registers:
//   Delivery::GuiThread (the default, for windows): the call is carried to the user-interface thread with
//   RunOnGuiThreadBlocking and the broadcasting thread waits there until the handler has returned. A device
//   record passed with the notification therefore stays valid for the whole call, and the order of one
//   thread's notifications is kept. On the user-interface thread itself (OnStatusChanged from the result
//   grid) the call is direct. The user-interface thread never waits for a worker: a worker waiting for its
//   call is served by the event loop, or by any modal loop running on that thread (a message box).
//   Delivery::ReportingThread: the call runs directly on the thread that raised the notification. For
//   handlers that must act on the worker itself: the document, which does nothing, and the parts of the
//   main frame and of the progress dialog that wait there (the progress protocol and the pacing of downloads
//   and backups). Such a handler touches no widget itself; it carries what it shows to the user-interface
//   thread with the same helper.
// - Unregister stops the calls to the handler. A GuiThread handler unregistered on the user-interface thread
//   (in its destructor, as every window does) is never called afterwards: a worker that already took its
//   entry finds it gone when the call arrives there, so a destroyed window is never called. Unregister never
//   waits for a worker, so a ReportingThread handler may still be in, or just entering, a call on a worker
//   when Unregister returns; its owner keeps it alive while an operation may report to it (the frame lives to
//   the end, the progress dialog is replaced only between operations).
// - A handler registered while a broadcast walks the list is reached by that broadcast when the walk has not
//   yet come to the end (the end is looked at afresh after every call); one registered by a handler during
//   its own call always is, since it stands behind its registrar. Either way it gets every later
//   notification, and no notification twice per entry.
// - A handler that runs a modal loop during its call can be called again from that loop by another thread's
//   notification.
#include "engine/DataManager.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class CGUIManager : public ICallbackHandler
{
public:
    enum class Delivery
    {
        GuiThread,
        ReportingThread,
    };

    // An empty broadcaster; the program uses the single instance, tests build their own.
    CGUIManager() = default;
    CGUIManager(const CGUIManager&) = delete;
    CGUIManager& operator=(const CGUIManager&) = delete;
    virtual ~CGUIManager();

    // The process-wide broadcaster, created on the first call, never destroyed.
    static CGUIManager* GetInstance();

    // Appends the handler at the end of the list; no test for duplicates. A null handler is not added.
    void Register(ICallbackHandler* handler, Delivery delivery = Delivery::GuiThread);
    // Removes every entry of the handler; a handler that is not registered changes nothing.
    void Unregister(ICallbackHandler* handler);
    // The registered handlers in list order (each entry once), for tests and diagnostics.
    std::vector<ICallbackHandler*> Handlers() const;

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
    struct Entry
    {
        ICallbackHandler* handler;
        Delivery delivery;
        bool registered; // false once unregistered; guarded by m_mutex
    };
    // The broadcasts walking the list right now; while there are any, removed entries stay in place (marked)
    // so that positions hold, and the last walk to finish clears them out.
    class Walk;

    // Calls op on every registered handler, as the header's rules say.
    template <typename Op> void Broadcast(const Op& op);
    // The entry at position index, or null at the end of the list.
    Entry* EntryAt(std::size_t index);
    bool IsRegistered(const Entry& entry);
    void RemoveUnregisteredLocked();

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_walks = 0;
};
