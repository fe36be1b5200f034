// The driver update query: which devices have newer drivers.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/ReplyDecoding.h"

#include "platform/AnsiCodec.h"

#include "drivers.pb.h"

#include <cstdio>
#include <utility>

namespace
{
constexpr long kHttpOk = 200;

// Appends a message field (its tag, its length as a varint, its encoding) to an encoded message.
void AppendMessageField(QByteArray& out, int field, const google::protobuf::MessageLite& message)
{
    const auto varint = [&out](quint64 value)
    {
        while (value >= 0x80)
        {
            out.append(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        out.append(static_cast<char>(value));
    };
    constexpr int kLengthDelimited = 2;
    varint((static_cast<quint64>(field) << 3) | kLengthDelimited);
    const std::string encoded = message.SerializePartialAsString();
    varint(encoded.size());
    out.append(encoded.data(), static_cast<qsizetype>(encoded.size()));
}
qsizetype VarintBytes(qsizetype value)
{
    qsizetype bytes = 1;
    for (; value >= 0x80; value >>= 7)
        ++bytes;
    return bytes;
}

// The most bytes a field of text takes: its tag, its length and a byte for each character.
qsizetype TextFieldBytes(const QString& text)
{
    return 1 + VarintBytes(text.size()) + text.size();
}

// The most bytes a device's entry takes in the device list, with its own tag and length.
qsizetype EntryBytes(const CDeviceInfo& device)
{
    qsizetype bytes =
        1 + VarintBytes(TextFieldBytes(device.m_compatibleId)) + TextFieldBytes(device.m_compatibleId);
    for (const QString* text :
         {&device.m_hardwareId, &device.m_infFile, &device.m_infSection, &device.m_version, &device.m_date,
          &device.m_name, &device.m_driverSize, &device.m_className})
        bytes += TextFieldBytes(*text);
    return 1 + VarintBytes(bytes) + bytes;
}
} // namespace

bool CDataManager::QueryDriverUpdates(DeviceMap& devices)
{
    // the reply belongs to this query alone: a scan and a download's re-query may run side by side.
    // The Drivers message is written entry by entry, as encoding the whole message would write it (its list,
    // field 1, then its os, field 2): on a large machine the whole message would be the largest thing a scan
    // holds.
    // Its room is taken at once: grown as it is written, the list would hold up to twice its size.
    QByteArray body;
    qsizetype room = 256; // the os
    for (const auto& [key, device] : devices)
    {
        if (device && !device->m_hardwareId.isEmpty())
            room += EntryBytes(*device);
    }
    body.reserve(room);
    halvane::DeviceDriver entry;
    for (const auto& [key, device] : devices)
    {
        if (!device || device->m_hardwareId.isEmpty())
            continue;
        entry.Clear();
        entry.set_hardware_id(ToAsciiText(device->m_hardwareId));
        entry.set_inf_file(ToAsciiText(device->m_infFile));
        entry.set_inf_section(ToAsciiText(device->m_infSection));
        entry.set_driver_version(ToAsciiText(device->m_version));
        entry.set_driver_date(ToAsciiText(device->m_date));
        entry.add_compatids()->set_compatid(ToAsciiText(device->m_compatibleId));
        entry.set_device_name(ToAsciiText(device->m_name));
        entry.set_driver_size(ToAsciiText(device->m_driverSize));
        entry.set_device_class(ToAsciiText(device->m_className));
        AppendMessageField(body, halvane::Drivers::kDriverFieldNumber, entry);
    }
    halvane::OperatingSystem os;
    os.set_version(ToAsciiText(m_store.GetOsVersionCode()));
    os.set_arch(ToAsciiText(m_store.GetArchitecture()));
    os.set_name(ToAsciiText(QStringLiteral("Windows")));
    AppendMessageField(body, halvane::Drivers::kOsFieldNumber, os);
    ServiceRequest post = NewServiceRequest(QStringLiteral("/newupdates/"), std::string(), 1);
    post.body = std::move(body);
    post.stop = &m_cancel; // a stopped scan or download does not wait for the service
    if (!PostRequest(post))
    {
        SetLastUpdateQuery({true, false, post.error});
        // stopped by the user: nothing failed that needs telling
        if (post.stopped)
            return false;
        // the transport has shown the connection-failure message, except for a proxy that refused the
        // credentials: that query failed too, and the user is told so
        if (!post.told)
            ShowServerConnectionError(1);
        return false;
    }

    // Only a list the service sent on purpose is an answer: what comes with an error status is the server's
    // page, and bytes of which not one entry reads are no list. Either would leave every device without an
    // offer, that is current.
    const auto failed = [this](const QString& problem)
    {
        SetLastUpdateQuery({true, false, problem});
        ShowServerConnectionError(1);
        return false;
    };
    if (post.status != kHttpOk)
        return failed(
            QStringLiteral("the service answered the device list with HTTP status %1").arg(post.status));
    if (post.ReplyText().compare("error", Qt::CaseInsensitive) == 0)
        return failed(QStringLiteral("the service answered \"error\" to the device list"));

    const servicereply::OffersRead read =
        servicereply::ApplyDriverOffers(devices, post.reply.constData(), static_cast<int>(post.received));
    if (!read.readable)
        return failed(QStringLiteral("the service's reply to the device list could not be read: not one "
                                     "complete entry in its %1 bytes")
                          .arg(post.received));
    // The entries before a cut or damage count; whether the devices without one have a newer driver is not
    // known: the caller keeps them as not checked. An answer with an offer for every device it was asked
    // about reached them all: no device is left unchecked, and the answer counts as whole.
    const bool complete = (read.complete && !post.cut) || read.reachedEvery;
    SetLastUpdateQuery({true, true, {}, complete, read.offers});
    if (read.complete && !post.cut)
        return true;
    // what was lost, where: the offers before the first damage, and those read after it
    QString lost;
    if (read.offersBeforeDamage == read.offers)
        lost = QStringLiteral("%1 after %2 complete offers")
                   .arg(post.cut ? QStringLiteral("cut at its capacity") : QStringLiteral("damaged"))
                   .arg(read.offers);
    else
        lost =
            QStringLiteral("damaged after %1 complete offers; %2 more complete offers followed the damage%3")
                .arg(read.offersBeforeDamage)
                .arg(read.offers - read.offersBeforeDamage)
                .arg(post.cut ? QStringLiteral(", and it was cut at its capacity") : QString());
    std::fprintf(stderr,
                 "Brenvik Drivers: the service's reply to the device list was %s (%lld bytes read); %s\n",
                 lost.toUtf8().constData(), static_cast<long long>(post.received),
                 complete ? "every device it was asked about has its offer all the same"
                          : "the devices it did not reach were not checked");
    return true;
}

namespace
{
// The texts of a record that the update query writes: the offer.
constexpr QString CDeviceInfo::*kOfferTexts[] = {&CDeviceInfo::m_newDate, &CDeviceInfo::m_newVersion,
                                                 &CDeviceInfo::m_downloadUrl, &CDeviceInfo::m_driverSize,
                                                 &CDeviceInfo::m_driverId};
} // namespace

std::unique_ptr<CDeviceInfo> CDataManager::CopyForQuery(const CDeviceInfo& record)
{
    auto copy = std::make_unique<CDeviceInfo>();
    // What the device is and has installed stays as the scan read it until the record is freed, which is
    // only after the worker's copies are gone (one operation at a time): the copy may share those texts.
    for (QString CDeviceInfo::*text :
         {&CDeviceInfo::m_hardwareId, &CDeviceInfo::m_compatibleId, &CDeviceInfo::m_name,
          &CDeviceInfo::m_className, &CDeviceInfo::m_infFile, &CDeviceInfo::m_infSection,
          &CDeviceInfo::m_version, &CDeviceInfo::m_date})
        (*copy).*text = record.*text;
    // The offer is replaced on the store's thread while the copy lives (TakeOffer): the copy takes buffers of
    // its own. A scan's new records have no offer yet, and an empty text has no buffer to copy.
    for (QString CDeviceInfo::*text : kOfferTexts)
        (*copy).*text = CDataStore::DeepCopy(record.*text);
    return copy;
}

void CDataManager::TakeOffer(CDeviceInfo& record, CDeviceInfo& copy)
{
    for (QString CDeviceInfo::*text : kOfferTexts)
        record.*text = std::exchange(copy.*text, QString()); // the record's old text is freed here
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
