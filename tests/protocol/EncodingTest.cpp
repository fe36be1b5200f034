// Exact bytes of the messages the program sends to the driver service and writes to the saved scan.
#include "clients.pb.h"
#include "drivers.pb.h"
#include "version.pb.h"

#include "WireBytes.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

// One row: build creates the message, complete says whether every required field is set, and hex
// is the exact expected serialisation.
struct EncodeCase
{
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    bool complete; // all required fields present; otherwise only the partial form may serialise it
    std::string hex;
};

void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A 32-character text used as a checksum value; its length sets the inner size in the report case.
const std::string kDigest = "d41d8cd98f00b204e9800998ecf8427e";

const EncodeCase kEncodeCases[] = {
    {"DriverWithEmptyRequiredTextsAndEmptyCompatid",
     []
     {
         auto d = std::make_unique<halvane::DeviceDriver>();
         d->set_hardware_id("");
         d->set_driver_date("");
         d->set_driver_version("");
         // Empty texts still count as set, so the required fields are satisfied and each is
         // written with length zero.
         d->add_compatids()->set_compatid("");
         return d;
     },
     true, "0A 00 12 00 1A 00 62 02 0A 00"},
    {"RequestDriverWithEverySetterInFieldOrder",
     []
     {
         // the order in which the device-list request fills an entry
         auto d = std::make_unique<halvane::DeviceDriver>();
         // These setters run in a different order from the field numbers; the expected bytes
         // follow field numbers, not call order.
         d->set_hardware_id("h");
         d->set_inf_file("f");
         d->set_inf_section("s");
         d->set_driver_version("v");
         d->set_driver_date("d");
         d->add_compatids()->set_compatid("c");
         d->set_device_name("n");
         d->set_driver_size("z");
         d->set_device_class("k");
         return d;
     },
     true, "0A 01 68 12 01 64 1A 01 76 22 01 66 2A 01 73 42 01 6E 4A 01 6B 52 01 7A 62 03 0A 01 63"},
    {"RequestOsCreatedFirstIsWrittenAfterEntries",
     []
     {
         auto r = std::make_unique<halvane::Drivers>();
         // os is field 2, so it is serialised after the driver entries even though it is filled
         // first.
         halvane::OperatingSystem* os = r->mutable_os();
         os->set_version("6.1.0");
         os->set_arch("x86");
         os->set_name("Windows");
         halvane::DeviceDriver* d = r->add_driver();
         d->set_hardware_id("");
         d->set_driver_date("");
         d->set_driver_version("");
         d->add_compatids()->set_compatid("");
         return r;
     },
     true,
     "0A 0A 0A 00 12 00 1A 00 62 02 0A 00 "
     "12 15 0A 07 57 69 6E 64 6F 77 73 12 05 36 2E 31 2E 30 1A 03 78 38 36"},
    {"DriverMissingRequiredFieldsStillEncodes",
     []
     {
         auto d = std::make_unique<halvane::DeviceDriver>();
         // Only an optional field is set, so IsInitialized is false and only the partial form
         // serialises the message.
         d->set_download_url("u");
         return d;
     },
     false, "32 01 75"},
    {"PropertiesCompatidsBetweenFields13And15",
     []
     {
         auto p = std::make_unique<halvane::DeviceProperties>();
         p->set_driver_newdate("n");
         // compatids is field 14, so its bytes fall between driver_size (13) and driver_newdate
         // (15).
         p->add_compatids()->set_compatid("c");
         p->set_driver_size("s");
         return p;
     },
     true, "6A 01 73 72 03 0A 01 63 7A 01 6E"},
    {"PropertiesEmptyTextAndZeroArePresent",
     []
     {
         auto p = std::make_unique<halvane::DeviceProperties>();
         p->set_driver_id("");
         // proto2 tracks presence, so an empty text and a zero are still written.
         p->set_device_ignore(0);
         p->set_hardware_id("");
         return p;
     },
     true, "0A 00 98 01 00 A2 01 00"},
    {"PropertiesImageIdMinusOneIsTenByteVarint",
     []
     {
         auto p = std::make_unique<halvane::DeviceProperties>();
         // A negative int32 is written as a ten-byte varint.
         p->set_device_imageid(-1);
         return p;
     },
     true, "48 FF FF FF FF FF FF FF FF FF 01"},
    {"ScanEntriesBeforeSysdetailWhateverTheSetterOrder",
     []
     {
         auto s = std::make_unique<halvane::SystemInfo>();
         s->set_starttime("a");
         s->set_endtime("b");
         s->set_device_count(2);
         halvane::OperatingSystem* os = s->mutable_sysdetail();
         os->set_version("6");
         os->set_arch("x");
         os->set_name("W");
         // driverprops is field 1, so this entry, added last, is written first, ahead of sysdetail
         // and the texts.
         s->add_driverprops()->set_hardware_id("h");
         return s;
     },
     true, "0A 03 0A 01 68 12 09 0A 01 57 12 01 36 1A 01 78 1A 01 61 22 01 62 28 02"},
    {"ReportWithDigestAndId",
     []
     {
         auto r = std::make_unique<clientresponse::ClientStatus>();
         clientresponse::DownloadStatus* d = r->add_download();
         // Inner size 38: 2 bytes of tag and length plus the 32 digest characters, then 2 more
         // plus the 2 characters of "42".
         d->set_driver_checksum(kDigest);
         d->set_driver_id("42");
         return r;
     },
     true, "0A 26 0A 20 " + Hex(kDigest) + " 12 02 34 32"},
    {"ReportWithEmptyDigestAndId",
     []
     {
         auto r = std::make_unique<clientresponse::ClientStatus>();
         clientresponse::DownloadStatus* d = r->add_download();
         d->set_driver_checksum("");
         d->set_driver_id("");
         return r;
     },
     true, "0A 04 0A 00 12 00"},
    {"VersionRequest2_1_0_15",
     []
     {
         auto v = std::make_unique<::version::ClientVersion>();
         v->set_version_major("2");
         v->set_version_minor("1");
         v->set_version_vminor("0");
         v->set_version_vbuild("15");
         return v;
     },
     true, "0A 01 32 12 01 31 1A 01 30 22 02 31 35"},
    {"VersionRequestAllPartsMaximal",
     []
     {
         auto v = std::make_unique<::version::ClientVersion>();
         // The setters run in reverse order; the bytes still come out by field number.
         v->set_version_vbuild("65535");
         v->set_version_vminor("65535");
         v->set_version_minor("65535");
         v->set_version_major("65535");
         return v;
     },
     true, "0A 05 36 35 35 33 35 12 05 36 35 35 33 35 1A 05 36 35 35 33 35 22 05 36 35 35 33 35"},
};

class Encoding : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(Encoding, GivesExactBytesAndDecodesBack)
{
    const EncodeCase& c = GetParam();
    const std::unique_ptr<Message> message = c.build();
    // The row's completeness flag must match what the message itself reports.
    EXPECT_EQ(message->IsInitialized(), c.complete);
    // The full form fails on missing required fields, so incomplete rows use the partial form.
    const std::string bytes = c.complete ? message->SerializeAsString() : message->SerializePartialAsString();
    EXPECT_EQ(Hex(bytes), c.hex);

    // New gives an empty message of the same concrete type.
    const std::unique_ptr<Message> back(message->New());
    // An incomplete encoding still decodes but reports false; the fields must compare equal all
    // the same.
    EXPECT_EQ(back->ParseFromString(bytes), c.complete);
    EXPECT_TRUE(MessageDifferencer::Equals(*back, *message)) << back->DebugString();
}

INSTANTIATE_TEST_SUITE_P(Messages, Encoding, testing::ValuesIn(kEncodeCases),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

} // namespace
