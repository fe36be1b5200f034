// How the driver offers, the saved scan and the version reply decode, including damaged and incomplete input.
#include "drivers.pb.h"
#include "version.pb.h"

#include "WireBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace
{
using google::protobuf::Message;

// One table row: make builds an empty message of the row's type, input is the wire data as hex, ok
// is the expected parse result, check inspects what was kept, and reencoded optionally pins the
// partial re-serialisation.
struct ParseCase
{
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    std::string input; // hex
    bool ok;           // what ParseFromString reports
    std::function<void(const Message&)> check;
    const char* reencoded; // hex of the partial re-encoding, or nullptr when not of interest
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Wraps a check written for the concrete type M into one that takes Message; the static_cast
// matches because make creates an M for the same row.
template <class M>
ParseCase Case(const char* name, std::string input, bool ok, std::function<void(const M&)> check,
               const char* reencoded = nullptr)
{
    return {name,
            [] { return std::make_unique<M>(); },
            std::move(input),
            ok,
            [check](const Message& m) { check(static_cast<const M&>(m)); },
            reencoded};
}

using halvane::DeviceProperties;
using halvane::Drivers;
using halvane::SystemInfo;
using ::version::ClientVersion;

// A parse that returns false still leaves every field decoded so far in the message, and the rows
// with false check that content.
const ParseCase kParseCases[] = {
    // offer: hardware_id "h", driver_version "v", download_url "u", driver_size "9", driver_id "7"; no date
    Case<Drivers>("OfferWithoutDateFailsButIsKept", "0A 0F 0A 01 68 1A 01 76 32 01 75 52 01 39 5A 01 37",
                  false,
                  [](const Drivers& m)
                  {
                      ASSERT_EQ(m.driver_size(), 1);
                      EXPECT_EQ(m.driver(0).hardware_id(), "h");
                      // The has_ flag is false while the getter returns the empty default, so
                      // presence has to be tested with has_.
                      EXPECT_FALSE(m.driver(0).has_driver_date());
                      EXPECT_EQ(m.driver(0).driver_date(), "");
                      EXPECT_EQ(m.driver(0).driver_version(), "v");
                      EXPECT_EQ(m.driver(0).download_url(), "u");
                      EXPECT_EQ(m.driver(0).driver_size(), "9");
                      EXPECT_EQ(m.driver(0).driver_id(), "7");
                  }),
    // a complete offer with compatids and field 100, then os
    Case<Drivers>("OfferWithOsCompatidsAndUnknownField",
                  "0A 12 0A 01 68 12 01 64 1A 01 76 62 03 0A 01 63 A2 06 01 7A "
                  "12 09 0A 01 57 12 01 36 1A 01 78",
                  true,
                  [](const Drivers& m)
                  {
                      ASSERT_EQ(m.driver_size(), 1);
                      EXPECT_EQ(m.driver(0).driver_date(), "d");
                      // The unknown field is skipped and parsing continues, so os is still
                      // decoded.
                      EXPECT_EQ(m.os().arch(), "x");
                  }),
    Case<Drivers>("EmptyReplyHasNoOffers", "", true, [](const Drivers& m) { EXPECT_EQ(m.driver_size(), 0); }),
    Case<SystemInfo>("EmptyScanHasNothing", "", true,
                     [](const SystemInfo& m)
                     {
                         EXPECT_EQ(m.driverprops_size(), 0);
                         EXPECT_EQ(m.starttime(), "");
                         EXPECT_EQ(m.endtime(), "");
                         EXPECT_EQ(m.device_count(), 0);
                         EXPECT_FALSE(m.has_sysdetail());
                         // An unset sub-message reads as an empty default instance.
                         EXPECT_EQ(m.sysdetail().name(), "");
                     }),
    Case<SystemInfo>("SysdetailWithoutArchFails", "0A 03 0A 01 68 12 06 0A 01 57 12 01 36 28 01", false,
                     [](const SystemInfo& m)
                     {
                         EXPECT_EQ(m.driverprops_size(), 1);
                         EXPECT_EQ(m.sysdetail().version(), "6");
                         EXPECT_EQ(m.device_count(), 1);
                     }),
    Case<SystemInfo>("CompatidEntryWithoutCompatidFails", "0A 02 72 00", false,
                     [](const SystemInfo& m)
                     {
                         ASSERT_EQ(m.driverprops_size(), 1);
                         // The entry is kept even though its required compatid is missing, and
                         // that missing field is what makes the whole parse fail.
                         EXPECT_EQ(m.driverprops(0).compatids_size(), 1);
                     }),
    Case<DeviceProperties>("TwoCompatidsAreValid", "72 03 0A 01 61 72 03 0A 01 62", true,
                           [](const DeviceProperties& m)
                           {
                               ASSERT_EQ(m.compatids_size(), 2);
                               EXPECT_EQ(m.compatids(1).compatid(), "b");
                           }),
    Case<DeviceProperties>("ImageIdMinusOneReadsBack", "48 FF FF FF FF FF FF FF FF FF 01", true,
                           [](const DeviceProperties& m)
                           {
                               EXPECT_TRUE(m.has_device_imageid());
                               // A negative int32 is sign-extended to a ten-byte varint on the
                               // wire and narrows back to -1.
                               EXPECT_EQ(m.device_imageid(), -1);
                           }),
    Case<DeviceProperties>(
        "NonUtf8TextPassesUnchanged", "1A 02 E4 F6 72 04 0A 02 E4 F6", true,
        [](const DeviceProperties& m)
        {
            // proto2 string fields are not checked for UTF-8, so these bytes are kept as they are
            // and re-encode identically.
            EXPECT_EQ(m.str_name(), "\xE4\xF6");
            EXPECT_EQ(m.compatids(0).compatid(), "\xE4\xF6");
        },
        "1A 02 E4 F6 72 04 0A 02 E4 F6"),
    // field 9 sent as a text is not the int32 field: it is kept as an unknown field
    Case<DeviceProperties>(
        "KnownNumberWithOtherWireTypeIsKeptAsUnknown", "4A 01 41 0A 01 68", true,
        [](const DeviceProperties& m)
        {
            // The mismatched wire type leaves device_imageid unset; the re-encoding writes the
            // known field first and the unknown one after it.
            EXPECT_FALSE(m.has_device_imageid());
            EXPECT_EQ(m.hardware_id(), "h");
        },
        "0A 01 68 4A 01 41"),
    Case<ClientVersion>(
        "UnknownFieldIsWrittenAgainAfterKnownFields", "A2 06 01 7A 0A 01 32 12 01 31", true,
        [](const ClientVersion& m) { EXPECT_EQ(m.version_major(), "2"); }, "0A 01 32 12 01 31 A2 06 01 7A"),
    Case<ClientVersion>(
        "SingularFieldTwiceKeepsLast", "0A 01 31 12 01 30 0A 01 32", true,
        [](const ClientVersion& m) { EXPECT_EQ(m.version_major(), "2"); }, "0A 01 32 12 01 30"),
    // sysdetail arrives in two parts, neither complete on its own
    Case<SystemInfo>("SubMessageTwiceIsMerged", "12 03 0A 01 57 12 06 12 01 36 1A 01 78", true,
                     [](const SystemInfo& m)
                     {
                         // The two sysdetail parts merge field by field, so name, version and arch
                         // all survive from separate chunks.
                         EXPECT_EQ(m.sysdetail().name(), "W");
                         EXPECT_EQ(m.sysdetail().version(), "6");
                         EXPECT_EQ(m.sysdetail().arch(), "x");
                     }),
    Case<SystemInfo>(
        "RepeatedEntriesAccumulate", "0A 03 0A 01 61 1A 01 73 0A 03 0A 01 62", true,
        [](const SystemInfo& m)
        {
            // Repeated entries append in arrival order; the re-encoding puts them before startTime
            // because fields are written in number order.
            ASSERT_EQ(m.driverprops_size(), 2);
            EXPECT_EQ(m.driverprops(0).hardware_id(), "a");
            EXPECT_EQ(m.driverprops(1).hardware_id(), "b");
        },
        "0A 03 0A 01 61 0A 03 0A 01 62 1A 01 73"),
    Case<ClientVersion>("VersionReplyWithOnlyMajor", "0A 01 33", false,
                        [](const ClientVersion& m)
                        {
                            EXPECT_EQ(m.version_major(), "3");
                            // minor is required, so its absence makes the parse fail while major
                            // is kept.
                            EXPECT_EQ(m.version_minor(), "");
                        }),
    // minor, major, readme "hi", field 100
    Case<ClientVersion>("VersionReplyReorderedWithReadmeAndUnknown",
                        "12 01 31 0A 01 32 2A 02 68 69 A2 06 01 7A", true,
                        [](const ClientVersion& m)
                        {
                            EXPECT_EQ(m.version_major(), "2");
                            EXPECT_EQ(m.version_minor(), "1");
                        }),
    Case<ClientVersion>("VersionReplyFalseIsNoEncoding", Hex("false"), false,
                        [](const ClientVersion& m)
                        {
                            // Input that is not protobuf data leaves no field set.
                            EXPECT_EQ(m.version_major(), "");
                            EXPECT_EQ(m.version_minor(), "");
                        }),
};

class Decoding : public testing::TestWithParam<ParseCase>
{
};

TEST_P(Decoding, ReportsAndKeepsWhatWasDecoded)
{
    const ParseCase& c = GetParam();
    const std::unique_ptr<Message> message = c.make();
    // Case inputs are hex text, turned into raw bytes here.
    const std::string input = FromHex(c.input);
    // the same object is used twice: each parse starts from an empty message
    EXPECT_EQ(message->ParseFromString(input), c.ok);
    // A second parse into the same object must give the same result and must not keep fields from
    // the first parse, which is what check then sees.
    EXPECT_EQ(message->ParseFromString(input), c.ok);
    c.check(*message);
    if (c.reencoded)
    {
        // The partial form is used because some rows lack required fields, which the full form
        // would refuse.
        EXPECT_EQ(Hex(message->SerializePartialAsString()), c.reencoded);
    }
}

// Test names come from the case names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Messages, Decoding, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// The saved scan is read from a file stream; nullptr content means the file does not exist.
struct ScanFileCase
{
    const char* name;
    const char* content; // hex
    bool ok;
    // The number of driverprops entries expected after the parse, even when the parse fails.
    int entries;
};

TEST(ScanFile, ParseFromStreamNeedsWholeValidFile)
{
    const ScanFileCase cases[] = {
        {"empty file", "", true, 0},
        {"missing file", nullptr, false, 0},
        {"one entry", "0A 03 0A 01 68 1A 01 73", true, 1},
        {"trailing garbage", "0A 03 0A 01 68 FF FF", false, 1},
        // the entry being decoded at the cut is kept too
        {"cut inside the second entry", "0A 03 0A 01 68 0A 03 0A", false, 2},
    };
    for (const ScanFileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Null content writes nothing, so the stream opens on a path that does not exist.
        const QString path = c.content
                                 ? folder.Write("config.bin", QByteArray::fromStdString(FromHex(c.content)))
                                 : folder.FilePath("config.bin");
        // Binary mode reads every byte as it was written.
        std::ifstream in(path.toStdString(), std::ios::in | std::ios::binary);
        SystemInfo scan;
        // ParseFromIstream needs the whole stream to be one valid message; a missing file fails
        // and leaves no entries.
        EXPECT_EQ(scan.ParseFromIstream(&in), c.ok);
        EXPECT_EQ(scan.driverprops_size(), c.entries);
    }
}

TEST(ScanFile, StreamHoldsExactlyTheEncodedMessage)
{
    SystemInfo scan;
    // Carriage-return and line-feed bytes check that neither the writer nor the reader translates
    // line endings.
    scan.set_starttime("\r\n");
    scan.set_device_count(10); // 0x0A, a line feed byte
    scan.add_driverprops()->set_device_imageid(-1);
    TempFolder folder;
    const std::string path = folder.FilePath("config.bin").toStdString();
    {
        std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(scan.SerializeToOstream(&out));
    }
    // Comparing as hex prints readable bytes on failure.
    EXPECT_EQ(Hex(folder.Read("config.bin").toStdString()), Hex(scan.SerializeAsString()));

    std::ifstream in(path, std::ios::in | std::ios::binary);
    SystemInfo back;
    ASSERT_TRUE(back.ParseFromIstream(&in));
    EXPECT_EQ(back.starttime(), "\r\n");
    EXPECT_EQ(back.device_count(), 10);
    EXPECT_EQ(back.driverprops(0).device_imageid(), -1);
}

} // namespace
