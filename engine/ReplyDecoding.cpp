#include "engine/ReplyDecoding.h"
#include "engine/DataStore.h"

#include "platform/AnsiCodec.h"

#include "drivers.pb.h"
#include "version.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <memory>
#include <set>

namespace servicereply
{
bool MergeUndamagedFields(google::protobuf::MessageLite& message, const char* data, int size,
                          const std::function<void()>& firstDamage)
{
    using google::protobuf::internal::WireFormatLite;
    if (data == nullptr || size <= 0)
        return true;
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const google::protobuf::uint8*>(data),
                                                 size);
    std::unique_ptr<google::protobuf::MessageLite> field(message.New());
    bool complete = true;
    const auto damaged = [&]
    {
        if (complete && firstDamage)
            firstDamage();
        complete = false;
    };
    for (;;)
    {
        const int start = input.CurrentPosition();
        const google::protobuf::uint32 tag = input.ReadTag();
        if (tag == 0)
        {
            // the end of the bytes, or a tag that cannot be read (0, or a varint cut or too long); a field left
            // out before stays damage
            if (!input.ConsumedEntireMessage())
                damaged();
            break;
        }
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_END_GROUP)
        {
            damaged(); // a group that ends without having begun
            break;
        }
        // SkipField checks the framing: a varint that ends, a length that fits, groups that close
        if (!WireFormatLite::SkipField(&input, tag))
        {
            damaged(); // the field's own bytes are cut or malformed
            break;
        }
        const int end = input.CurrentPosition();
        field->Clear();
        if (!field->ParsePartialFromArray(data + start, end - start))
        {
            damaged(); // framed, but its content does not decode: only this field is left out
            continue;
        }
        message.CheckTypeAndMergeFrom(*field);
    }
    return complete;
}

OffersRead ApplyDriverOffers(DeviceMap& devices, const char* data, int size)
{
    halvane::Drivers reply;
    // Entries that only lack required fields are used as decoded. Every entry decoded before damaged bytes
    // (a reply cut at the capacity, a bad byte) counts; an entry whose own bytes are cut or malformed is
    // dropped: a cut address or identifier is never used.
    OffersRead read;
    read.complete =
        MergeUndamagedFields(reply, data, size, [&] { read.offersBeforeDamage = reply.driver_size(); });
    read.offers = reply.driver_size();
    if (read.complete)
        read.offersBeforeDamage = read.offers;
    // fields of numbers the message does not know are no entries: bytes of another kind may look like them
    read.readable = data == nullptr || size <= 0 || reply.driver_size() > 0 || reply.has_os();
    std::set<const CDeviceInfo*> reached;
    for (const halvane::DeviceDriver& offer : reply.driver())
    {
        CDeviceInfo* device = CDataStore::FindDeviceInMap(devices, platform::FromAnsi(offer.hardware_id()));
        if (!device)
            continue;
        reached.insert(device);
        device->m_newDate = platform::FromAnsi(offer.driver_date());
        device->m_newVersion = platform::FromAnsi(offer.driver_version());
        device->m_downloadUrl = platform::FromAnsi(offer.download_url());
        device->m_driverSize = platform::FromAnsi(offer.driver_size());
        device->m_driverId = platform::FromAnsi(offer.driver_id());
    }
    // the devices the query asks about (the records with a hardware identifier) each have an offer
    read.reachedEvery = std::all_of(devices.cbegin(), devices.cend(),
                                    [&](const auto& entry)
                                    {
                                        const CDeviceInfo* device = entry.second;
                                        return !device || device->m_hardwareId.isEmpty() ||
                                               reached.count(device) > 0;
                                    });
    return read;
}

std::optional<std::pair<QString, QString>> NewerVersion(const char* data, int size, bool* complete)
{
    ::version::ClientVersion reply;
    // what was decoded before damaged bytes counts; a field cut inside its own bytes does not
    const bool whole = MergeUndamagedFields(reply, data, size);
    if (complete)
        *complete = whole;
    if (reply.version_major().empty() || reply.version_minor().empty())
        return std::nullopt;
    return std::make_pair(platform::FromAnsi(reply.version_major()),
                          platform::FromAnsi(reply.version_minor()));
}

} // namespace servicereply
