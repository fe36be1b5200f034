#include "engine/ReplyDecoding.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <memory>

namespace servicereply
{
bool MergeUndamagedFields(google::protobuf::MessageLite& message, const char* data, int size)
{
    using google::protobuf::internal::WireFormatLite;
    if (data == nullptr || size <= 0)
        return true;
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const google::protobuf::uint8*>(data),
                                                 size);
    std::unique_ptr<google::protobuf::MessageLite> field(message.New());
    bool complete = true;
    for (;;)
    {
        const int start = input.CurrentPosition();
        const google::protobuf::uint32 tag = input.ReadTag();
        if (tag == 0)
        {
            // the end of the bytes, or a tag that cannot be read (0, or a varint cut or too long)
            complete = input.ConsumedEntireMessage();
            break;
        }
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_END_GROUP)
        {
            complete = false; // a group that ends without having begun
            break;
        }
        // SkipField checks the framing: a varint that ends, a length that fits, groups that close
        if (!WireFormatLite::SkipField(&input, tag))
        {
            complete = false; // the field's own bytes are cut or malformed
            break;
        }
        const int end = input.CurrentPosition();
        field->Clear();
        if (!field->ParsePartialFromArray(data + start, end - start))
        {
            complete = false; // framed, but its content does not decode: only this field is left out
            continue;
        }
        message.CheckTypeAndMergeFrom(*field);
    }
    return complete;
}
} // namespace servicereply
