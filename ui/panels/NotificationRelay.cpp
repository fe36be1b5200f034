#include "ui/panels/NotificationRelay.h"

#include "ui/GUIManager.h"

#include <map>

CNotificationRelay& CNotificationRelay::For(CGUIManager* manager)
{
    if (!manager)
        manager = CGUIManager::GetInstance();
    static std::mutex mutex;
    // relays are never freed: a worker may be entering one while windows come and go
    static std::map<CGUIManager*, CNotificationRelay*>* const relays =
        new std::map<CGUIManager*, CNotificationRelay*>;
    std::lock_guard lock(mutex);
    CNotificationRelay*& relay = (*relays)[manager];
    if (!relay)
    {
        relay = new CNotificationRelay;
        manager->Register(relay, CGUIManager::Delivery::ReportingThread);
    }
    return *relay;
}

void CNotificationRelay::Attach(std::shared_ptr<ICallbackHandler> sink)
{
    if (!sink)
        return;
    std::lock_guard lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

void CNotificationRelay::Detach(const ICallbackHandler* sink)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sinks, [sink](const std::shared_ptr<ICallbackHandler>& s) { return s.get() == sink; });
}

std::size_t CNotificationRelay::SinkCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sinks.size();
}

template <typename Op> void CNotificationRelay::Forward(const Op& op)
{
    std::vector<std::shared_ptr<ICallbackHandler>> sinks;
    {
        std::lock_guard lock(m_mutex);
        sinks = m_sinks;
    }
    for (const std::shared_ptr<ICallbackHandler>& sink : sinks)
        op(*sink);
}

void CNotificationRelay::OnScanStarted()
{
    Forward([](ICallbackHandler& h) { h.OnScanStarted(); });
}
void CNotificationRelay::OnScanDeviceProgress(CDeviceInfo* device)
{
    Forward([device](ICallbackHandler& h) { h.OnScanDeviceProgress(device); });
}
void CNotificationRelay::OnScanDeviceFound(CDeviceInfo* device)
{
    Forward([device](ICallbackHandler& h) { h.OnScanDeviceFound(device); });
}
void CNotificationRelay::OnScanSearchingUpdates()
{
    Forward([](ICallbackHandler& h) { h.OnScanSearchingUpdates(); });
}
void CNotificationRelay::OnScanFinished()
{
    Forward([](ICallbackHandler& h) { h.OnScanFinished(); });
}
void CNotificationRelay::OnDownloadStarted(int count)
{
    Forward([count](ICallbackHandler& h) { h.OnDownloadStarted(count); });
}
void CNotificationRelay::OnDownloadItemStarted(CDeviceInfo* device)
{
    Forward([device](ICallbackHandler& h) { h.OnDownloadItemStarted(device); });
}
void CNotificationRelay::OnDownloadItemFinished(CDeviceInfo* device)
{
    Forward([device](ICallbackHandler& h) { h.OnDownloadItemFinished(device); });
}
void CNotificationRelay::OnDownloadFinished()
{
    Forward([](ICallbackHandler& h) { h.OnDownloadFinished(); });
}
void CNotificationRelay::OnDownloadBytes(int bytes)
{
    Forward([bytes](ICallbackHandler& h) { h.OnDownloadBytes(bytes); });
}
void CNotificationRelay::OnBackupStarted(int count)
{
    Forward([count](ICallbackHandler& h) { h.OnBackupStarted(count); });
}
void CNotificationRelay::OnBackupItemStarted(CDeviceInfo* device)
{
    Forward([device](ICallbackHandler& h) { h.OnBackupItemStarted(device); });
}
void CNotificationRelay::OnBackupItemFinished(CDeviceInfo* device)
{
    Forward([device](ICallbackHandler& h) { h.OnBackupItemFinished(device); });
}
void CNotificationRelay::OnBackupFinished()
{
    Forward([](ICallbackHandler& h) { h.OnBackupFinished(); });
}
void CNotificationRelay::OnStatusChanged()
{
    Forward([](ICallbackHandler& h) { h.OnStatusChanged(); });
}
