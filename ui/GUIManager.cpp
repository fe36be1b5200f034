#include "ui/GUIManager.h"

#include "ui/GuiThread.h"

#include <algorithm>

// Counts one broadcast walking the list for as long as it lives; the last one to end clears out the entries
// that were unregistered meanwhile.
class CGUIManager::Walk
{
public:
    explicit Walk(CGUIManager& manager) : m_manager(manager)
    {
        std::lock_guard lock(m_manager.m_mutex);
        ++m_manager.m_walks;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk()
    {
        std::lock_guard lock(m_manager.m_mutex);
        if (--m_manager.m_walks == 0)
            m_manager.RemoveUnregisteredLocked();
    }

private:
    CGUIManager& m_manager;
};

CGUIManager::~CGUIManager() = default;

CGUIManager* CGUIManager::GetInstance()
{
    static CGUIManager* const instance = new CGUIManager;
    return instance;
}

void CGUIManager::Register(ICallbackHandler* handler, Delivery delivery)
{
    if (!handler)
        return;
    auto entry = std::make_unique<Entry>(Entry{handler, delivery, true});
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

void CGUIManager::Unregister(ICallbackHandler* handler)
{
    std::lock_guard lock(m_mutex);
    for (const std::unique_ptr<Entry>& entry : m_entries)
        if (entry->handler == handler)
            entry->registered = false;
    if (m_walks == 0)
        RemoveUnregisteredLocked();
}

std::vector<ICallbackHandler*> CGUIManager::Handlers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ICallbackHandler*> handlers;
    for (const std::unique_ptr<Entry>& entry : m_entries)
        if (entry->registered)
            handlers.push_back(entry->handler);
    return handlers;
}

void CGUIManager::RemoveUnregisteredLocked()
{
    std::erase_if(m_entries, [](const std::unique_ptr<Entry>& entry) { return !entry->registered; });
}

CGUIManager::Entry* CGUIManager::EntryAt(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    return index < m_entries.size() ? m_entries[index].get() : nullptr;
}

bool CGUIManager::IsRegistered(const Entry& entry)
{
    std::lock_guard lock(m_mutex);
    return entry.registered;
}

template <typename Op> void CGUIManager::Broadcast(const Op& op)
{
    const Walk walk(*this);
    // Entries stay where they are while this walk lives, so a position read once stays good; the end is
    // read afresh after every call.
    for (std::size_t index = 0;; ++index)
    {
        Entry* const entry = EntryAt(index);
        if (!entry)
            break;
        if (!IsRegistered(*entry))
            continue;
        if (entry->delivery == Delivery::ReportingThread)
        {
            op(*entry->handler);
            continue;
        }
        // The handler may have gone while this call travelled to the user-interface thread; it is looked at
        // again there, where windows are destroyed.
        RunOnGuiThreadBlocking(
            [this, entry, &op]
            {
                if (IsRegistered(*entry))
                    op(*entry->handler);
            });
    }
}

void CGUIManager::OnScanStarted()
{
    Broadcast([](ICallbackHandler& handler) { handler.OnScanStarted(); });
}

void CGUIManager::OnScanDeviceProgress(CDeviceInfo* device)
{
    Broadcast([device](ICallbackHandler& handler) { handler.OnScanDeviceProgress(device); });
}

void CGUIManager::OnScanDeviceFound(CDeviceInfo* device)
{
    Broadcast([device](ICallbackHandler& handler) { handler.OnScanDeviceFound(device); });
}

void CGUIManager::OnScanSearchingUpdates()
{
    Broadcast([](ICallbackHandler& handler) { handler.OnScanSearchingUpdates(); });
}

void CGUIManager::OnScanFinished()
{
    Broadcast([](ICallbackHandler& handler) { handler.OnScanFinished(); });
}

void CGUIManager::OnDownloadStarted(int count)
{
    Broadcast([count](ICallbackHandler& handler) { handler.OnDownloadStarted(count); });
}

void CGUIManager::OnDownloadItemStarted(CDeviceInfo* device)
{
    Broadcast([device](ICallbackHandler& handler) { handler.OnDownloadItemStarted(device); });
}

void CGUIManager::OnDownloadItemFinished(CDeviceInfo* device)
{
    Broadcast([device](ICallbackHandler& handler) { handler.OnDownloadItemFinished(device); });
}

void CGUIManager::OnDownloadFinished()
{
    Broadcast([](ICallbackHandler& handler) { handler.OnDownloadFinished(); });
}

void CGUIManager::OnDownloadBytes(int bytes)
{
    Broadcast([bytes](ICallbackHandler& handler) { handler.OnDownloadBytes(bytes); });
}

void CGUIManager::OnBackupStarted(int count)
{
    Broadcast([count](ICallbackHandler& handler) { handler.OnBackupStarted(count); });
}

void CGUIManager::OnBackupItemStarted(CDeviceInfo* device)
{
    Broadcast([device](ICallbackHandler& handler) { handler.OnBackupItemStarted(device); });
}

void CGUIManager::OnBackupItemFinished(CDeviceInfo* device)
{
    Broadcast([device](ICallbackHandler& handler) { handler.OnBackupItemFinished(device); });
}

void CGUIManager::OnBackupFinished()
{
    Broadcast([](ICallbackHandler& handler) { handler.OnBackupFinished(); });
}

void CGUIManager::OnStatusChanged()
{
    Broadcast([](ICallbackHandler& handler) { handler.OnStatusChanged(); });
}
