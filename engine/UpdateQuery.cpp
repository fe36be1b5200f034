// The driver update query: which devices have newer drivers.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/ReplyDecoding.h"

#include "platform/AnsiCodec.h"

#include "drivers.pb.h"

bool CDataManager::QueryDriverUpdates(DeviceMap& devices)
{
    // the reply belongs to this query alone: a scan and a download's re-query may run side by side
    halvane::Drivers request;
    halvane::OperatingSystem* os = request.mutable_os();
    os->set_version(ToAsciiText(m_store.GetOsVersionCode()));
    os->set_arch(ToAsciiText(m_store.GetArchitecture()));
    os->set_name(ToAsciiText(QStringLiteral("Windows")));
    for (const auto& [key, device] : devices)
    {
        if (!device || device->m_hardwareId.isEmpty())
            continue;
        halvane::DeviceDriver* entry = request.add_driver();
        entry->set_hardware_id(ToAsciiText(device->m_hardwareId));
        entry->set_inf_file(ToAsciiText(device->m_infFile));
        entry->set_inf_section(ToAsciiText(device->m_infSection));
        entry->set_driver_version(ToAsciiText(device->m_version));
        entry->set_driver_date(ToAsciiText(device->m_date));
        entry->add_compatids()->set_compatid(ToAsciiText(device->m_compatibleId));
        entry->set_device_name(ToAsciiText(device->m_name));
        entry->set_driver_size(ToAsciiText(device->m_driverSize));
        entry->set_device_class(ToAsciiText(device->m_className));
    }

    ServiceRequest post = NewServiceRequest(QStringLiteral("/newupdates/"), request.SerializePartialAsString(), 1);
    if (!PostRequest(post))
    {
        SetLastUpdateQuery({true, false, post.error});
        return false; // the transport has shown the connection-failure message
    }

    if (post.ReplyText().compare("error", Qt::CaseInsensitive) == 0)
    {
        SetLastUpdateQuery({true, false, QStringLiteral("the service answered \"error\" to the device list")});
        ShowServerConnectionError(1);
        return false;
    }
    SetLastUpdateQuery({true, true, {}});

    servicereply::ApplyDriverOffers(devices, post.reply.constData(), static_cast<int>(post.received));
    return true;
}

UpdateQueryOutcome CDataManager::LastUpdateQuery() const
{
    std::lock_guard lock(m_lastQueryMutex);
    return m_lastQuery;
}

void CDataManager::SetLastUpdateQuery(UpdateQueryOutcome outcome)
{
    std::lock_guard lock(m_lastQueryMutex);
    m_lastQuery = std::move(outcome);
}
