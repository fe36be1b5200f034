#pragma once
// Reading a service reply that may be damaged or cut at the reply capacity: every top-level field whose own
// bytes are complete counts; a field whose bytes are cut or malformed is left out, and nothing after damage
// that breaks the framing is read.
#include "engine/DeviceInfo.h"

#include <QByteArray>
#include <QString>
#include <google/protobuf/message_lite.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace servicereply
{
// Merges the undamaged top-level fields of bytes into message, in their order (a repeated field's entries are
// appended, a later optional field replaces an earlier one, as when the whole reply is parsed). A
// length-delimited field whose content does not decode is left out and the walk goes on with the next field;
// a tag, length or value that cannot be read, or a field cut by the end of the bytes, ends the walk. Required
// fields are not checked. True when every field was taken. firstDamage, when given, is called once, at the
// first damage, with message holding exactly the fields taken before it.
bool MergeUndamagedFields(google::protobuf::MessageLite& message, const char* data, int size,
                          const std::function<void()>& firstDamage = {});

// What could be read of the update query's reply.
struct OffersRead
{
    // Empty (no offers), or at least one entry of the list or its system part decoded whole. A reply of
    // which not one entry can be read (an error page, bytes of another kind) is no answer at all.
    bool readable = true;
    bool complete = true; // every byte was read: nothing was cut or damaged
    int offers = 0;       // the offers decoded whole
    // When not complete: the offers decoded whole before the first damage (the others came after it).
    int offersBeforeDamage = 0;
    // Every device of the map that would be asked about (a record with a hardware identifier) has an offer
    // of this reply: an answer cut or damaged after that reached them all the same.
    bool reachedEvery = false;
};

// The update query's reply (a Drivers message, perhaps damaged): each offer decoded whole goes into the
// record of exactly its hardware identifier, in reply order.
OffersRead ApplyDriverOffers(DeviceMap& devices, const char* data, int size);

// The version check's reply (a ClientVersion message, perhaps damaged): the major and minor parts when both
// were decoded and are not empty. complete, when given: whether every byte of the reply was read.
std::optional<std::pair<QString, QString>> NewerVersion(const char* data, int size, bool* complete = nullptr);
} // namespace servicereply
