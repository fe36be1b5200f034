// The three schemas as the runtime sees them: names, field numbers, labels and types, and 8-bit texts.
#include "clients.pb.h"
#include "drivers.pb.h"
#include "version.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

// One schema file: its descriptor, the expected file name and package, and the full names of its
// top-level messages.
struct SchemaFile
{
    const FileDescriptor* file;
    const char* name;
    const char* package;
    std::vector<std::string> messages; // full names in declaration order
};

// Reaches each file's descriptor through one of its generated message types.
std::vector<SchemaFile> SchemaFiles()
{
    return {
        {halvane::SystemInfo::descriptor()->file(),
         "drivers.proto",
         "halvane",
         {"halvane.CompatibleID", "halvane.OperatingSystem", "halvane.DeviceDriver", "halvane.Drivers",
          "halvane.DeviceProperties", "halvane.SystemInfo"}},
        {clientresponse::ClientStatus::descriptor()->file(),
         "clients.proto",
         "clientresponse",
         {"clientresponse.DownloadStatus", "clientresponse.ClientStatus"}},
        {::version::ClientVersion::descriptor()->file(),
         "version.proto",
         "version",
         {"version.ClientVersion"}},
    };
}

TEST(Schema, FilesDeclarePlainProto2MessagesInOrder)
{
    for (const SchemaFile& s : SchemaFiles())
    {
        SCOPED_TRACE(s.name);
        const FileDescriptor* file = s.file;
        EXPECT_EQ(file->name(), s.name);
        // The generated pool must hold exactly this descriptor under the file name.
        EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName(s.name), file);
        EXPECT_EQ(file->package(), s.package);
        // Required labels exist only in proto2, and the field table depends on them.
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        EXPECT_EQ(file->dependency_count(), 0);
        EXPECT_EQ(file->enum_type_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        EXPECT_EQ(file->service_count(), 0);
        // A serialised options size of zero means no file option is set.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u);

        std::vector<std::string> names;
        for (int i = 0; i < file->message_type_count(); ++i)
        {
            const Descriptor* message = file->message_type(i);
            names.push_back(message->full_name());
            // Every message is flat: no nested types, enums, extension ranges or oneofs.
            EXPECT_EQ(message->nested_type_count(), 0);
            EXPECT_EQ(message->enum_type_count(), 0);
            EXPECT_EQ(message->extension_range_count(), 0);
            EXPECT_EQ(message->oneof_decl_count(), 0);
            EXPECT_EQ(message->options().ByteSizeLong(), 0u);
            for (int f = 0; f < message->field_count(); ++f)
            {
                // No field declares an explicit default value.
                EXPECT_FALSE(message->field(f)->has_default_value()) << message->field(f)->full_name();
                EXPECT_EQ(message->field(f)->options().ByteSizeLong(), 0u) << message->field(f)->full_name();
            }
        }
        // Comparing the name list checks both the set of messages and their declaration order.
        EXPECT_EQ(names, s.messages);
    }
}

TEST(Schema, SmallFilesHaveTheirKnownDescriptorSize)
{
    // The byte size of each file's serialised descriptor; any change that alters the length of the
    // encoded schema makes these checks fail.
    const std::pair<const FileDescriptor*, size_t> sizes[] = {
        {clientresponse::ClientStatus::descriptor()->file(), 159},
        {::version::ClientVersion::descriptor()->file(), 151},
    };
    for (const auto& [file, size] : sizes)
    {
        google::protobuf::FileDescriptorProto proto;
        file->CopyTo(&proto);
        EXPECT_EQ(proto.ByteSizeLong(), size) << file->name();
    }
}

// One expected field: message full name, field name, number, label word and type.
struct FieldRow
{
    const char* message;
    const char* field;
    int number;
    const char* label;
    const char* type; // scalar type name, or the full name of the message type
};

// The label words are shared by the table and by the labels derived from descriptors, so matching
// strings compare equal.
const char* const REQ = "required";
const char* const OPT = "optional";
const char* const REP = "repeated";

// Every field of the three schemas, in declaration order.
const FieldRow kFields[] = {
    {"halvane.CompatibleID", "compatid", 1, REQ, "string"},
    {"halvane.OperatingSystem", "name", 1, REQ, "string"},
    {"halvane.OperatingSystem", "version", 2, REQ, "string"},
    {"halvane.OperatingSystem", "arch", 3, REQ, "string"},
    {"halvane.DeviceDriver", "hardware_id", 1, REQ, "string"},
    {"halvane.DeviceDriver", "driver_date", 2, REQ, "string"},
    {"halvane.DeviceDriver", "driver_version", 3, REQ, "string"},
    {"halvane.DeviceDriver", "inf_file", 4, OPT, "string"},
    {"halvane.DeviceDriver", "inf_section", 5, OPT, "string"},
    {"halvane.DeviceDriver", "download_url", 6, OPT, "string"},
    {"halvane.DeviceDriver", "release_notes", 7, OPT, "string"},
    {"halvane.DeviceDriver", "device_name", 8, OPT, "string"},
    {"halvane.DeviceDriver", "device_class", 9, OPT, "string"},
    {"halvane.DeviceDriver", "driver_size", 10, OPT, "string"},
    {"halvane.DeviceDriver", "driver_id", 11, OPT, "string"},
    {"halvane.DeviceDriver", "compatids", 12, REP, "halvane.CompatibleID"},
    {"halvane.Drivers", "driver", 1, REP, "halvane.DeviceDriver"},
    {"halvane.Drivers", "os", 2, OPT, "halvane.OperatingSystem"},
    {"halvane.DeviceProperties", "hardware_id", 1, OPT, "string"},
    {"halvane.DeviceProperties", "classguid", 2, OPT, "string"},
    {"halvane.DeviceProperties", "str_name", 3, OPT, "string"},
    {"halvane.DeviceProperties", "class_description", 4, OPT, "string"},
    {"halvane.DeviceProperties", "driver_date", 5, OPT, "string"},
    {"halvane.DeviceProperties", "driver_version", 6, OPT, "string"},
    {"halvane.DeviceProperties", "inf_file", 7, OPT, "string"},
    {"halvane.DeviceProperties", "inf_section", 8, OPT, "string"},
    {"halvane.DeviceProperties", "device_imageid", 9, OPT, "int32"},
    {"halvane.DeviceProperties", "release_notes", 10, OPT, "string"},
    {"halvane.DeviceProperties", "device_name", 11, OPT, "string"},
    {"halvane.DeviceProperties", "device_class", 12, OPT, "string"},
    {"halvane.DeviceProperties", "driver_size", 13, OPT, "string"},
    {"halvane.DeviceProperties", "compatids", 14, REP, "halvane.CompatibleID"},
    {"halvane.DeviceProperties", "driver_newdate", 15, OPT, "string"},
    {"halvane.DeviceProperties", "driver_newversion", 16, OPT, "string"},
    {"halvane.DeviceProperties", "download_url", 17, OPT, "string"},
    {"halvane.DeviceProperties", "manufacturer", 18, OPT, "string"},
    {"halvane.DeviceProperties", "device_ignore", 19, OPT, "int32"},
    {"halvane.DeviceProperties", "driver_id", 20, OPT, "string"},
    {"halvane.SystemInfo", "driverprops", 1, REP, "halvane.DeviceProperties"},
    {"halvane.SystemInfo", "sysdetail", 2, OPT, "halvane.OperatingSystem"},
    {"halvane.SystemInfo", "startTime", 3, OPT, "string"},
    {"halvane.SystemInfo", "endTime", 4, OPT, "string"},
    {"halvane.SystemInfo", "device_count", 5, OPT, "int32"},
    {"clientresponse.DownloadStatus", "driver_checksum", 1, REQ, "string"},
    {"clientresponse.DownloadStatus", "driver_id", 2, REQ, "string"},
    {"clientresponse.ClientStatus", "download", 1, REP, "clientresponse.DownloadStatus"},
    {"version.ClientVersion", "version_major", 1, REQ, "string"},
    {"version.ClientVersion", "version_minor", 2, REQ, "string"},
    {"version.ClientVersion", "version_vminor", 3, OPT, "string"},
    {"version.ClientVersion", "version_vbuild", 4, OPT, "string"},
    {"version.ClientVersion", "readme", 5, OPT, "string"},
};

// Formats one field as a line such as "version.ClientVersion: required string version_major = 1",
// so a mismatch prints readably.
std::string Line(const std::string& message, const std::string& field, int number, const std::string& label,
                 const std::string& type)
{
    return message + ": " + label + " " + type + " " + field + " = " + std::to_string(number);
}

TEST(Schema, FieldsHaveTheirNumbersLabelsAndTypes)
{
    std::vector<std::string> expected;
    for (const FieldRow& r : kFields)
        expected.push_back(Line(r.message, r.field, r.number, r.label, r.type));

    std::vector<std::string> actual;
    for (const SchemaFile& s : SchemaFiles())
        for (int m = 0; m < s.file->message_type_count(); ++m)
        {
            const Descriptor* message = s.file->message_type(m);
            for (int i = 0; i < message->field_count(); ++i)
            {
                const FieldDescriptor* f = message->field(i);
                // Required is tested first and repeated second; anything else counts as optional.
                const char* label = f->is_required() ? REQ : f->is_repeated() ? REP : OPT;
                const std::string type = f->type() == FieldDescriptor::TYPE_MESSAGE
                                             ? f->message_type()->full_name()
                                             : f->type_name();
                // f->name() is the declared name, so startTime keeps its capitals even though the
                // generated accessor is starttime().
                actual.push_back(Line(message->full_name(), f->name(), f->number(), label, type));
            }
        }
    // Comparing whole vectors catches missing, extra and reordered fields as well as wrong ones.
    EXPECT_EQ(actual, expected);
}

// Sets every field of the message and its sub-messages: texts to bytes that are not UTF-8, numbers negative.
void FillEveryField(Message& message)
{
    // Works through reflection, so one routine can fill any message type.
    const google::protobuf::Reflection* reflection = message.GetReflection();
    const Descriptor* descriptor = message.GetDescriptor();
    // Each text becomes four non-UTF-8 bytes, a blank and the field name, so every field holds a
    // distinct value. Each int32 becomes the negative of its field number, for example -9 for
    // device_imageid.
    for (int i = 0; i < descriptor->field_count(); ++i)
    {
        const FieldDescriptor* f = descriptor->field(i);
        // Sub-messages are filled recursively, and a repeated one gets a single new element.
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
            FillEveryField(f->is_repeated() ? *reflection->AddMessage(&message, f)
                                            : *reflection->MutableMessage(&message, f));
        else if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING)
            reflection->SetString(&message, f, "\xE4\xF6\x80\xFF " + f->name());
        else if (f->cpp_type() == FieldDescriptor::CPPTYPE_INT32)
            reflection->SetInt32(&message, f, -f->number());
        else
            ADD_FAILURE() << "unexpected field type " << f->full_name();
    }
}

TEST(Schema, EveryTextFieldCarriesEightBitBytesWithoutComplaint)
{
    for (const SchemaFile& s : SchemaFiles())
        for (int m = 0; m < s.file->message_type_count(); ++m)
        {
            const Descriptor* descriptor = s.file->message_type(m);
            SCOPED_TRACE(descriptor->full_name());
            // The generated factory gives a prototype for a descriptor, so each message type can
            // be built without naming its C++ class.
            const Message* prototype =
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
            const std::unique_ptr<Message> message(prototype->New());
            const std::unique_ptr<Message> back(prototype->New());
            FillEveryField(*message);
            // Every required field has been set, so full serialisation is allowed.
            ASSERT_TRUE(message->IsInitialized());

            // Captures stderr around the encode and decode, so any complaint logged about the
            // 8-bit texts shows up in the check.
            testing::internal::CaptureStderr();
            const std::string bytes = message->SerializeAsString();
            const bool parsed = back->ParseFromString(bytes);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(parsed);
            EXPECT_EQ(log, ""); // no UTF-8 check, so no complaint either
            // Equality after the round trip shows that the non-UTF-8 bytes were kept exactly.
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*back, *message));
        }
}

} // namespace
