// The three replies of the driver service; the first byte chooses which: 0 the update query's offers, 1 the
// version check's newer version, 2 the status report's answer.
#include "fuzz/FuzzSupport.h"

#include "engine/DataManager.h"
#include "engine/ReplyDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    if (size < 1)
        return 0;
    const char* reply = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(std::min<size_t>(size - 1, 65534)); // the reply capacity
    switch (data[0] % 3)
    {
    case 0:
    {
        CDeviceInfo a;
        CDeviceInfo b;
        a.m_hardwareId = QStringLiteral("PCI\\VEN_8086&DEV_4680&SUBSYS_7D251462&REV_0C");
        b.m_hardwareId = QStringLiteral("A");
        DeviceMap devices{{a.m_hardwareId, &a}, {b.m_hardwareId, &b}};
        servicereply::ApplyDriverOffers(devices, reply, length);
        break;
    }
    case 1:
        servicereply::NewerVersion(reply, length);
        break;
    default:
    {
        ServiceRequest request;
        request.reply = QByteArray(reply, length);
        request.received = length;
        (void)(request.ReplyText() != "false");
        break;
    }
    }
    return 0;
}
