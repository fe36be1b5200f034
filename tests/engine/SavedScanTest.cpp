/*
 * Tests how SaveScanResults writes the store's device map to the binary config file, and how
 * LoadSettings reads it back; each Make call of the fixture also loads it. Each test builds a
 * StoreFixture on a fresh data folder and reads or writes the config files directly. Save tests
 * compare the written bytes with fixed bytes, or with a halvane::SystemInfo message built and
 * serialized by hand. Load tests write crafted messages and check the keys, record pointers,
 * fields, times and counts that result. A file that cannot be read must leave the store's records
 * as they were and be reported through SavedScanProblem and standard error.
 */
#include "StoreFixture.h"

#include "platform/AnsiCodec.h"
#include "support/DataBytes.h"

#include "drivers.pb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>

namespace
{
// Turns a hex string written in spaced byte pairs into raw bytes, so long expected outputs can be
// laid out readably.
QByteArray Hex(const char* hex)
{
    // The spaces are stripped before parsing, so "0A 2E" and "0A2E" give the same bytes.
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A saved scan of count records that hold nothing but their keys ("0000000", "0000001", ... in the map's
// order): 11 bytes each, the fewest a file can spend on a record of its own.
QByteArray RecordsOfKeysOnly(int count)
{
    QByteArray bytes;
    // Each record is exactly 11 bytes, so 2,000,000 records need 22,000,000 bytes; reserving them
    // up front spares repeated growth of the array.
    bytes.reserve(count * 11);
    // Keys are zero-padded to seven digits so that string order matches numeric order (i = 42
    // gives "0000042"). Every record therefore has the same length: four fixed bytes plus seven
    // key characters make 11.
    for (int i = 0; i < count; ++i)
        bytes += "\x0a\x09\x0a\x07" + QByteArray::number(i).rightJustified(7, '0');
    return bytes;
}

// Returns a new device from MakeDevice with every field set to a distinct non-empty value, so a
// round trip shows which fields the file keeps. The caller owns it until it is handed to
// AddDevice. m_classImage -1 covers a negative number and m_ignore 1 a set mark.
CDeviceInfo* FullDevice(const QString& key)
{
    CDeviceInfo* d = MakeDevice(key);
    d->m_className = QStringLiteral("Display");
    d->m_classDescription = QStringLiteral("Grafikkarten");
    d->m_classImage = -1;
    d->m_ignore = 1;
    // The key is part of the name so records differ; the damaged-file test checks for "Grafikkarte
    // A".
    d->m_name = QStringLiteral("Grafikkarte ") + key;
    d->m_compatibleId = QStringLiteral("PCI\\CC_0300");
    d->m_manufacturer = QStringLiteral("Contoso");
    d->m_infFile = QStringLiteral("oem12.inf");
    d->m_infSection = QStringLiteral("Section.NTamd64");
    d->m_provider = QStringLiteral("Contoso Ltd.");
    d->m_version = QStringLiteral("31.0.101.4502");
    d->m_date = QStringLiteral("2023-06-12");
    d->m_driverSize = QStringLiteral("1234567");
    d->m_driverId = QStringLiteral("drv-77");
    d->m_newDate = QStringLiteral("2024-01-01");
    d->m_newVersion = QStringLiteral("32.0.0.1");
    d->m_downloadUrl = QStringLiteral("https://example.invalid/pkg/77_setup.exe");
    return d;
}
} // namespace

// One device that has only its key set gives a fixed byte sequence. That sequence also holds the
// system part the save always adds.
TEST(SavedScan, OneRecordGivesTheExactBytes)
{
    StoreFixture fx;
    auto store = fx.Make();
    store->AddDevice(MakeDevice(QStringLiteral("A")));
    store->SaveScanResults();
    EXPECT_EQ(fx.ReadConfigBin().toHex(' '),
              Hex("0A 2E 0A 01 41 12 00 1A 00 22 00 2A 00 32 00 3A 00 42 00 48 00 5A 00 62 00 6A 00 72 02 0A 00 "
                  "7A 00 82 01 00 8A 01 00 92 01 00 98 01 00 A2 01 00 12 18 0A 07 57 69 6E 64 6F 77 73 12 06 31 30 "
                  "2E 30 2E 30 1A 05 61 6D 64 36 34 1A 00 22 00 28 01")
                  .toHex(' '));
    // Saving sets the expected device count to the number of records written.
    EXPECT_EQ(store->m_maxDeviceCount, 1);
    // the settings file is written first, with the start-at-logon setting applied again
    EXPECT_FALSE(fx.ReadConfigIni().isEmpty());
    // The fixture's startup recorder keeps its calls in order; the last one must be "apply".
    EXPECT_EQ(fx.startup->calls.back().what, "apply");
}

// A round trip through two stores on the same folder. The provider is the one field that comes
// back empty.
TEST(SavedScan, SaveThenLoadKeepsEveryFieldButTheProvider)
{
    StoreFixture fx;
    {
        // The first store lives only in this block, so its file is complete before the second
        // store reads it.
        auto store = fx.Make();
        store->AddDevice(FullDevice(QStringLiteral("PCI\\VEN_8086&DEV_46A6")));
        store->AddDevice(FullDevice(QStringLiteral("USB\\VID_046D&PID_C52B")));
        store->m_scanStartTime = QStringLiteral("December 12, 2026 02:03 PM");
        store->m_scanEndTime = QStringLiteral("Saturday, December 12, 2026 02:04 PM");
        store->SaveScanResults();
    }
    // Make loads the saved scan by itself; no LoadSettings call is needed here.
    auto store = fx.Make();
    ASSERT_EQ(store->m_devices.size(), 2u);
    EXPECT_EQ(store->GetScanStartTime(), "December 12, 2026 02:03 PM");
    EXPECT_EQ(store->m_scanEndTime, "Saturday, December 12, 2026 02:04 PM");
    EXPECT_EQ(store->m_maxDeviceCount, 2);
    // A fresh device built from the same key supplies the expected values. It is held in a
    // unique_ptr because it never goes into a store.
    std::unique_ptr<CDeviceInfo> expected(FullDevice(QStringLiteral("USB\\VID_046D&PID_C52B")));
    const CDeviceInfo* d = store->FindDevice(expected->m_hardwareId);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_className, expected->m_className);
    EXPECT_EQ(d->m_classDescription, expected->m_classDescription);
    EXPECT_EQ(d->m_classImage, -1);
    EXPECT_EQ(d->m_ignore, 1);
    EXPECT_EQ(d->m_name, expected->m_name);
    EXPECT_EQ(d->m_compatibleId, expected->m_compatibleId);
    EXPECT_EQ(d->m_manufacturer, expected->m_manufacturer);
    EXPECT_EQ(d->m_infFile, expected->m_infFile);
    EXPECT_EQ(d->m_infSection, expected->m_infSection);
    EXPECT_EQ(d->m_provider, ""); // the saved scan has no field for it
    EXPECT_EQ(d->m_version, expected->m_version);
    EXPECT_EQ(d->m_date, expected->m_date);
    EXPECT_EQ(d->m_driverSize, expected->m_driverSize);
    EXPECT_EQ(d->m_driverId, expected->m_driverId);
    EXPECT_EQ(d->m_newDate, expected->m_newDate);
    EXPECT_EQ(d->m_newVersion, expected->m_newVersion);
    EXPECT_EQ(d->m_downloadUrl, expected->m_downloadUrl);
}

// Names are stored in the ANSI code page, so characters the code page lacks come back as '?'.
TEST(SavedScan, TextsPassThroughTheAnsiCodePage)
{
    StoreFixture fx;
    {
        auto store = fx.Make();
        CDeviceInfo* d = MakeDevice(QStringLiteral("K"));
        d->m_name = QString::fromUtf8("Gerät 设备");
        store->AddDevice(d);
        store->SaveScanResults();
    }
    // The saved name takes eight bytes: the umlaut fits in one byte, and each of the two
    // characters the code page lacks becomes one '?'. The explicit length 10 covers the two bytes
    // before the name.
    EXPECT_TRUE(fx.ReadConfigBin().contains(QByteArray("\x1a\x08Ger\xe4t ??", 10)));
    auto store = fx.Make();
    // The loss is permanent: the loaded name keeps the question marks, not the original
    // characters.
    EXPECT_EQ(store->FindDevice(QStringLiteral("K"))->m_name, QString::fromUtf8("Gerät ??"));
}

// Table-driven: each case places a file (or none), loads it into a store that already holds "OLD",
// and compares the keys and the count.
TEST(SavedScan, LoadRules)
{
    // what the file holds -> what the store has afterwards; the store starts with one record "OLD" and times
    struct Case
    {
        const char* name;
        // std::nullopt writes no file at all, while an empty QByteArray writes a file of zero
        // bytes; the two cases must stay distinct.
        std::optional<QByteArray> file; // nothing: no file
        bool loads;
        QStringList keys;
        // The value m_maxDeviceCount must hold afterwards. It is 0 for every failing case, so a
        // failed load still clears the 99 set before it.
        int count;
        // An optional extra check run on the store after the load.
        std::function<void(const CDataStore&)> check = nullptr;
    };
    // Fills a SystemInfo through the given lambda and serializes it. The partial serialize writes
    // a message even if it lacks fields a full serialize would insist on, which is how the cases
    // without arch or compatid get their bytes.
    const auto message = [](const std::function<void(halvane::SystemInfo&)>& fill) {
        halvane::SystemInfo info;
        fill(info);
        return QByteArray::fromStdString(info.SerializePartialAsString());
    };
    // The device count of 7 differs from the two entries, and B comes before A. This shows that
    // the count is taken from the field and that keys end up in map order, not file order.
    const QByteArray valid = message([](halvane::SystemInfo& info) {
        info.set_starttime("start");
        info.set_device_count(7);
        info.add_driverprops()->set_hardware_id("B");
        info.add_driverprops()->set_hardware_id("A");
    });
    const Case cases[] = {
        {"missingFile", std::nullopt, false, {"OLD"}, 0},
        // the program never writes an empty file: one is cut short, not a scan without devices
        {"emptyFileLoadsNothing", QByteArray(), false, {"OLD"}, 0},
        {"garbage", QByteArray("\xff\xff\xff\xff garbage", 13), false, {"OLD"}, 0},
        {"truncated", valid.left(valid.size() - 3), false, {"OLD"}, 0},
        {"trailingBytes", valid + QByteArray("\x07", 1), false, {"OLD"}, 0},
        {"countFromFileNotFromEntries", valid, true, {"A", "B"}, 7,
         [](const CDataStore& s) { EXPECT_EQ(s.GetScanStartTime(), "start"); }},
        {"sysdetailWithoutArchLoadsNothing", message([](halvane::SystemInfo& info) {
             // A system part with name and version but no arch makes the whole file fail to load.
             info.mutable_sysdetail()->set_name("Windows");
             info.mutable_sysdetail()->set_version("10.0.0");
             info.add_driverprops()->set_hardware_id("A");
         }),
         false, {"OLD"}, 0},
        {"compatidMissingLoadsNothing", message([](halvane::SystemInfo& info) {
             // A compatids entry with no compatid makes the whole file fail to load.
             info.add_driverprops()->add_compatids();
         }),
         false, {"OLD"}, 0},
        {"duplicateKeyLaterWins", message([](halvane::SystemInfo& info) {
             // Two records share key "A"; only one entry remains, holding the later record's name.
             auto* first = info.add_driverprops();
             first->set_hardware_id("A");
             first->set_str_name("first");
             auto* second = info.add_driverprops();
             second->set_hardware_id("A");
             second->set_str_name("second");
         }),
         true, {"A"}, 0,
         [](const CDataStore& s) { EXPECT_EQ(s.FindDevice("A")->m_name, "second"); }},
        {"noHardwareIdUsesEmptyKey", message([](halvane::SystemInfo& info) {
             // A record without a hardware id is stored under the empty key, which sorts before
             // "Z".
             info.add_driverprops()->set_str_name("nameless");
             info.add_driverprops()->set_hardware_id("Z");
         }),
         true, {"", "Z"}, 0},
        {"lastCompatibleIdWins", message([](halvane::SystemInfo& info) {
             auto* props = info.add_driverprops();
             props->set_hardware_id("A");
             props->add_compatids()->set_compatid("first");
             props->add_compatids()->set_compatid("second");
         }),
         true, {"A"}, 0,
         [](const CDataStore& s) { EXPECT_EQ(s.FindDevice("A")->m_compatibleId, "second"); }},
        {"unknownFieldsLoad", valid + QByteArray::fromHex("a206017a"), true, {"A", "B"}, 7},
    };
    // Each case gets its own fixture, so no file or store carries over from the previous case.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        auto store = fx.Make();
        // The store is pre-filled so that a failed load can be seen keeping the old key and start
        // time, while the count of 99 shows it being reset.
        store->AddDevice(MakeDevice(QStringLiteral("OLD")));
        store->m_scanStartTime = QStringLiteral("before");
        store->m_maxDeviceCount = 99;
        if (c.file)
            fx.WriteConfigBin(*c.file);
        store->LoadSettings();
        QStringList keys;
        // m_devices iterates in key order, so the expected key lists must be sorted.
        for (const auto& entry : store->m_devices)
            keys << entry.first;
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(store->m_maxDeviceCount, c.count);
        // Only failing loads must keep "before"; the successful ones check their start time in
        // c.check where it matters.
        if (!c.loads)
        {
            EXPECT_EQ(store->GetScanStartTime(), "before");
        }
        if (c.check)
            c.check(*store);
    }
}

TEST(SavedScan, UnknownFieldsAreGoneAfterTheNextSave)
{
    StoreFixture fx;
    halvane::SystemInfo info;
    info.add_driverprops()->set_hardware_id("A");
    // The appended bytes are a field the message does not define; the load accepts it, as the
    // "unknownFieldsLoad" case shows.
    fx.WriteConfigBin(QByteArray::fromStdString(info.SerializePartialAsString()) + QByteArray::fromHex("a206017a"));
    auto store = fx.Make();
    store->SaveScanResults();
    // The next save writes only the fields the store knows, so the extra bytes are not carried
    // over.
    EXPECT_FALSE(fx.ReadConfigBin().contains(QByteArray::fromHex("a206017a")));
}

TEST(SavedScan, SavesSayWhetherTheFilesWereWritten)
{
    // a folder standing at a file's name makes its write fail for any user, root included
    struct Case
    {
        const char* what;
        bool iniBlocked;
        bool binBlocked;
        bool settingsSaved;
        bool scanSaved;
    };
    const Case cases[] = {
        {"both written", false, false, true, true},
        {"settings file cannot be written", true, false, false, false},
        {"saved scan cannot be written", false, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreFixture fx;
        auto store = fx.Make();
        if (c.iniBlocked)
        {
            // mkpath puts a folder at the settings file's path, which makes writing that file
            // fail.
            ASSERT_TRUE(QDir().mkpath(fx.ConfigIni()));
        }
        if (c.binBlocked)
        {
            ASSERT_TRUE(QDir().mkpath(fx.ConfigBin()));
        }
        store->AddDevice(MakeDevice(QStringLiteral("A")));
        // SaveConfigIni reports its own result; SaveScanResults, which writes the settings first,
        // reports false when either file fails.
        EXPECT_EQ(store->SaveConfigIni(), c.settingsSaved);
        EXPECT_EQ(store->SaveScanResults(), c.scanSaved);
        // ScanSaved repeats the result of the last SaveScanResults.
        EXPECT_EQ(store->ScanSaved(), c.scanSaved);
        // When only the settings file is blocked, the scan file is still written, even though the
        // save reported failure.
        EXPECT_EQ(QFileInfo(fx.ConfigBin()).isFile(), !c.binBlocked);
    }
}

// Forty varied records must give the same bytes as one reference message serialized in a single
// step.
TEST(SavedScan, ManyRecordsGiveTheBytesOfTheWholeMessageEncodedAtOnce)
{
    StoreFixture fx;
    auto store = fx.Make();
    halvane::SystemInfo expected;
    for (int i = 0; i < 40; ++i)
    {
        CDeviceInfo* d = FullDevice(QStringLiteral("PCI\\VEN_%1").arg(i, 3, 10, QLatin1Char('0')));
        // Every third name is longer than 300 characters and not representable in ANSI. Every
        // fourth new version is empty, m_ignore alternates between 0 and 1, and m_classImage runs
        // from -20 to 19, covering negatives and zero.
        if (i % 3 == 0)
            d->m_name = QString::fromUtf8("Gerät № %1 ").arg(i) + QString(300, QLatin1Char('x')); // long, not ANSI
        if (i % 4 == 0)
            d->m_newVersion.clear();
        d->m_ignore = i % 2;
        d->m_classImage = i - 20;
        store->AddDevice(d);
    }
    store->m_scanStartTime = QStringLiteral("start");
    store->m_scanEndTime = QStringLiteral("end");
    store->SaveScanResults();
    // the reference: every field set on one message, encoded as a whole
    for (const auto& [key, d] : store->m_devices)
    {
        halvane::DeviceProperties* p = expected.add_driverprops();
        p->set_hardware_id(platform::ToAnsiString(d->m_hardwareId));
        p->set_classguid(platform::ToAnsiString(d->m_className));
        p->set_str_name(platform::ToAnsiString(d->m_name));
        p->set_class_description(platform::ToAnsiString(d->m_classDescription));
        p->set_driver_date(platform::ToAnsiString(d->m_date));
        p->set_driver_version(platform::ToAnsiString(d->m_version));
        p->set_inf_file(platform::ToAnsiString(d->m_infFile));
        p->set_inf_section(platform::ToAnsiString(d->m_infSection));
        p->set_device_imageid(d->m_classImage);
        p->set_device_name(platform::ToAnsiString(d->m_name));
        p->set_device_class(platform::ToAnsiString(d->m_className));
        p->set_driver_size(platform::ToAnsiString(d->m_driverSize));
        // A single compatid entry carries m_compatibleId.
        p->add_compatids()->set_compatid(platform::ToAnsiString(d->m_compatibleId));
        p->set_driver_newdate(platform::ToAnsiString(d->m_newDate));
        p->set_driver_newversion(platform::ToAnsiString(d->m_newVersion));
        p->set_download_url(platform::ToAnsiString(d->m_downloadUrl));
        p->set_manufacturer(platform::ToAnsiString(d->m_manufacturer));
        p->set_device_ignore(d->m_ignore);
        p->set_driver_id(platform::ToAnsiString(d->m_driverId));
    }
    // The system part is fixed at these three values whatever devices were saved.
    expected.mutable_sysdetail()->set_name("Windows");
    expected.mutable_sysdetail()->set_version("10.0.0");
    expected.mutable_sysdetail()->set_arch("amd64");
    expected.set_starttime("start");
    expected.set_endtime("end");
    // device_count is the number of records, 40.
    expected.set_device_count(40);
    EXPECT_EQ(fx.ReadConfigBin(), QByteArray::fromStdString(expected.SerializePartialAsString()));
}

TEST(SavedScan, LoadRefillsRecordsOfTheSameKeyAndFreesTheOthers)
{
    StoreFixture fx;
    {
        // The writer store exists only in this block, so its file is closed before the second
        // store is made.
        auto writer = fx.Make();
        CDeviceInfo* a = MakeDevice(QStringLiteral("A"));
        a->m_name = QStringLiteral("new A");
        writer->AddDevice(a);
        writer->AddDevice(FullDevice(QStringLiteral("B")));
        writer->SaveScanResults();
    }
    auto store = fx.Make();
    {
        // The map that Make loaded is emptied under the device lock, so the test can place its own
        // device pointers before the load.
        auto lock = store->LockDevices();
        CDataStore::FreeDevices(store->m_devices);
    }
    CDeviceInfo* a = FullDevice(QStringLiteral("A")); // offer, provider, ignore mark: none of it is in the file
    CDeviceInfo* b = MakeDevice(QStringLiteral("B"));
    store->AddDevice(a);
    store->AddDevice(b);
    store->AddDevice(FullDevice(QStringLiteral("C")));
    // The file holds A and B; C exists only in the map.
    store->LoadSettings();

    // C's record is freed and removed; A and B keep the same pointers but get their fields from
    // the file.
    ASSERT_EQ(store->m_devices.size(), 2u);
    EXPECT_EQ(store->FindDevice(QStringLiteral("A")), a);
    EXPECT_EQ(store->FindDevice(QStringLiteral("B")), b);
    EXPECT_EQ(store->FindDevice(QStringLiteral("C")), nullptr);
    EXPECT_EQ(a->m_name, "new A");
    // Fields the file does not set on A go back to their defaults (ignore 0, empty provider, offer
    // and URL, image 0), not to A's previous values.
    EXPECT_EQ(a->m_ignore, 0);
    EXPECT_EQ(a->m_provider, "");
    EXPECT_EQ(a->m_newVersion, "");
    EXPECT_EQ(a->m_downloadUrl, "");
    EXPECT_EQ(a->m_classImage, 0);
    std::unique_ptr<CDeviceInfo> full(FullDevice(QStringLiteral("B")));
    // B was created with only its key and takes its full data from the file, apart from the
    // provider.
    EXPECT_EQ(b->m_name, full->m_name);
    EXPECT_EQ(b->m_newVersion, full->m_newVersion);
    EXPECT_EQ(b->m_ignore, 1);
    EXPECT_EQ(b->m_provider, "");
}

TEST(SavedScan, DamagedFileLeavesTheRecordsOfItsKeysUntouched)
{
    // the file's first records are sound and name records of the map; the damage comes after them
    StoreFixture fx;
    auto store = fx.Make();
    CDeviceInfo* a = FullDevice(QStringLiteral("A"));
    store->AddDevice(a);
    store->m_scanStartTime = QStringLiteral("before");
    halvane::SystemInfo info;
    for (const char* key : {"A", "B", "C"})
    {
        halvane::DeviceProperties* props = info.add_driverprops();
        props->set_hardware_id(key);
        props->set_str_name("from the file");
    }
    info.set_starttime("file");
    const QByteArray whole = QByteArray::fromStdString(info.SerializePartialAsString());
    // Two kinds of damage: the last two bytes cut off, and three bytes appended that do not form a
    // complete record.
    for (const QByteArray& damaged : {whole.left(whole.size() - 2), whole + QByteArray("\x0a\x05\x0a", 3)})
    {
        fx.WriteConfigBin(damaged);
        store->LoadSettings();
        // After each failed load the store is exactly as before: one record, the same pointer, the
        // same name and ignore mark. The sound records at the start of the file are not applied to
        // A.
        ASSERT_EQ(store->m_devices.size(), 1u);
        EXPECT_EQ(store->FindDevice(QStringLiteral("A")), a);
        EXPECT_EQ(a->m_name, "Grafikkarte A");
        EXPECT_EQ(a->m_ignore, 1);
        EXPECT_EQ(store->GetScanStartTime(), "before");
    }
    // The same content, undamaged, refills A in place and adds B and C.
    fx.WriteConfigBin(whole);
    store->LoadSettings();
    EXPECT_EQ(store->m_devices.size(), 3u);
    EXPECT_EQ(store->FindDevice(QStringLiteral("A")), a);
    EXPECT_EQ(a->m_name, "from the file");
    EXPECT_EQ(store->GetScanStartTime(), "file");
}

TEST(SavedScan, DeviceCountTheFileCannotHoldIsNotTheExpectedCount)
{
    // what the progress page expects: the file's count when the file could hold that many records (two bytes
    // each at least), else the number of records read
    struct Case
    {
        const char* name;
        int records;
        int count;
        int expected;
    };
    // With 3 records, a count of 9 fits in the file and is kept. A count of 500 would need at
    // least 1000 bytes, and INT_MAX far more, so both fall back to the 3 records read. The
    // negative count falls back to the 2 read.
    const Case cases[] = {
        {"written by the program", 3, 3, 3},
        {"more than read, but possible", 3, 9, 9},
        {"top of int", 3, 2147483647, 3},
        {"beyond the file", 3, 500, 3},
        {"negative", 2, -5, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        halvane::SystemInfo info;
        for (int i = 0; i < c.records; ++i)
            info.add_driverprops()->set_hardware_id("K" + std::to_string(i));
        info.set_device_count(c.count);
        fx.WriteConfigBin(QByteArray::fromStdString(info.SerializePartialAsString()));
        auto store = fx.Make();
        // The field and its getter must agree.
        EXPECT_EQ(store->m_maxDeviceCount, c.expected);
        EXPECT_EQ(store->GetMaxDeviceCount(), c.expected);
    }
}

// A file whose keys come in the map's order, each once (as the program writes them), or in any other order:
// the result is the same. Records of the map keep their places under the file's keys and take its fields;
// keys the map lacks come new; records of keys the file lacks go. Also when the order breaks after the first
// records.
TEST(SavedScan, KeysInAnyOrderLoadAlike)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> file; // the keys, in file order; a key twice: the later record counts
        QStringList keys;
    };
    const Case cases[] = {
        {"in order", {"A", "C", "D"}, {"A", "C", "D"}},
        {"out of order after the first", {"A", "D", "C"}, {"A", "C", "D"}},
        {"out of order from the start", {"D", "A"}, {"A", "D"}},
        {"a key twice", {"A", "C", "C"}, {"A", "C"}},
        {"none of the map's keys", {"X", "Y"}, {"X", "Y"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        auto store = fx.Make();
        // The original pointers are kept so the test can check that existing keys keep their
        // record objects.
        std::map<QString, CDeviceInfo*> before;
        for (const char* key : {"A", "B", "C"})
        {
            CDeviceInfo* device = FullDevice(QString::fromLatin1(key));
            store->AddDevice(device);
            before[QString::fromLatin1(key)] = device;
        }
        halvane::SystemInfo info;
        for (size_t i = 0; i < c.file.size(); ++i)
        {
            halvane::DeviceProperties* props = info.add_driverprops();
            props->set_hardware_id(c.file[i]);
            props->set_str_name("file " + std::to_string(i));
            // The image id i + 1 marks which file record filled each device, and it differs from
            // the default 0.
            props->set_device_imageid(static_cast<int>(i) + 1);
        }
        fx.WriteConfigBin(QByteArray::fromStdString(info.SerializePartialAsString()));
        store->LoadSettings();

        // For a key given twice, the later index overwrites the earlier, matching the "later
        // record counts" rule.
        std::map<QString, int> last; // the file's last record of each key
        for (size_t i = 0; i < c.file.size(); ++i)
            last[QString::fromLatin1(c.file[i])] = static_cast<int>(i);
        QStringList keys;
        for (const auto& [key, device] : store->m_devices)
        {
            SCOPED_TRACE(key.toStdString());
            keys << key;
            EXPECT_EQ(device->m_name, QStringLiteral("file %1").arg(last[key]));
            EXPECT_EQ(device->m_classImage, last[key] + 1);
            // FullDevice set ignore to 1 and a new version; after the load both are back to their
            // defaults, even on records kept in place.
            EXPECT_EQ(device->m_ignore, 0);
            EXPECT_TRUE(device->m_newVersion.isEmpty());
            // Only keys that were in the map before have an old pointer to compare with.
            if (before.count(key) != 0)
            {
                EXPECT_EQ(device, before[key]) << "a new record in place of the map's";
            }
        }
        EXPECT_EQ(keys, c.keys);
    }
}

// A saved scan that is there but cannot be read (damaged, cut short, empty, too large, no file) loads nothing and is
// left as it is: the store says why (for the window's message) and standard error names the file. No saved
// scan at all, as at a first start, is no problem, and a later load that reads the file forgets the problem.
TEST(SavedScan, AFileThatCannotBeReadIsSaidAndLeftAsItIs)
{
    halvane::SystemInfo info;
    info.add_driverprops()->set_hardware_id("A");
    info.set_starttime("start");
    const QByteArray valid = QByteArray::fromStdString(info.SerializePartialAsString());
    struct Case
    {
        const char* name;
        // The setup lambda creates whatever should stand at the scan file's path for this case.
        std::function<void(const StoreFixture&)> place; // puts the file (or what stands in its place)
        const char* reason;                             // the German reason; nullptr: no problem
        const char* detail;                             // what standard error says after "cannot be read: "
    };
    const Case cases[] = {
        {"none", [](const StoreFixture&) {}, nullptr, nullptr},
        {"sound", [&](const StoreFixture& fx) { fx.WriteConfigBin(valid); }, nullptr, nullptr},
        {"damaged",
         [](const StoreFixture& fx) { fx.WriteConfigBin(QByteArray("\xff\xff\xff\xff garbage", 13)); },
         "Die Datei ist beschädigt.", "its 13 bytes are no saved scan: damaged or cut short"},
        {"cut short", [&](const StoreFixture& fx) { fx.WriteConfigBin(valid.left(valid.size() - 3)); },
         "Die Datei ist beschädigt.", "are no saved scan: damaged or cut short"},
        // the program never writes an empty saved scan: it always names the system
        {"empty", [](const StoreFixture& fx) { fx.WriteConfigBin(QByteArray()); },
         "Die Datei ist beschädigt.", "it is empty (0 bytes): a saved scan cut short"},
        {"a folder", [](const StoreFixture& fx) { ASSERT_TRUE(QDir().mkpath(fx.ConfigBin())); },
         "Der Pfad ist ein Ordner, keine Datei.", "it is a folder"},
        {"a pipe",
         [](const StoreFixture& fx)
         {
             ASSERT_TRUE(QDir().mkpath(fx.DataFolder()));
             // mkfifo does not create parent folders, so the data folder is made first; the pipe
             // then stands at the file's path.
             ASSERT_EQ(::mkfifo(QFile::encodeName(fx.ConfigBin()).constData(), 0600), 0);
         },
         "Die Datei ist keine gewöhnliche Datei.", "it is no regular file"},
        {"too large",
         [](const StoreFixture& fx)
         {
             // The file is created empty and then resized to 513 MiB, which is 537,919,488 bytes,
             // one MiB over the 512 MiB limit.
             fx.WriteConfigBin(QByteArray());
             QFile file(fx.ConfigBin()); // sparse: no disk space is taken
             ASSERT_TRUE(file.resize(513LL * 1024 * 1024));
         },
         "Die Datei ist zu groß.", "it holds 537919488 bytes, more than the 512 MiB a saved scan may have"},
        // a scan keeps one record per device, and no machine has that many
        {"more records than a machine may have devices",
         [](const StoreFixture& fx) { fx.WriteConfigBin(RecordsOfKeysOnly(100001)); },
         "Die Datei ist beschädigt.",
         "it holds more than 100000 records, more than a machine may have devices: damaged or not a saved "
         "scan"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        c.place(fx);
        // A snapshot is taken only of a regular file that should fail, so the test can check it is
        // left untouched. A pipe fails isFile and is never read here.
        const QByteArray before =
            QFileInfo(fx.ConfigBin()).isFile() && c.reason ? fx.ReadConfigBin() : QByteArray();
        // Standard error is captured around Make, because Make is what loads the file.
        testing::internal::CaptureStderr();
        auto store = fx.Make();
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        const std::optional<CDataStore::ReadProblem> problem = store->SavedScanProblem();
        // A missing file or a sound one must not be reported, and must not mention a saved scan on
        // standard error.
        if (!c.reason)
        {
            EXPECT_FALSE(problem.has_value());
            EXPECT_FALSE(errors.contains("saved scan")) << errors.toStdString();
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->path, fx.ConfigBin());
        EXPECT_TRUE(store->m_devices.empty());
        // The store is new and nothing loaded, so no start time is set.
        EXPECT_EQ(store->GetScanStartTime(), "");
        // The window's message is a fixed German lead, then the case's reason, a fixed German
        // note, and the file path.
        EXPECT_EQ(
            SavedScanProblemMessage(*problem),
            QString::fromUtf8("Der zuletzt gespeicherte Scan kann nicht gelesen werden: ") +
                QString::fromUtf8(c.reason) +
                QString::fromUtf8("\nBrenvik Drivers beginnt ohne ihn mit einem neuen Scan; als ignoriert "
                                  "markierte Treiber müssen erneut markiert werden.\n\nDatei: ") +
                fx.ConfigBin());
        EXPECT_TRUE(
            errors.contains("Brenvik Drivers: the saved scan " + fx.ConfigBin() + " cannot be read: "))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.detail))) << errors.toStdString();
        // The failed load must not rewrite or delete the file.
        if (!before.isEmpty())
        {
            EXPECT_EQ(fx.ReadConfigBin(), before);
        }

        // once the file reads, the problem is gone
        QFile::remove(fx.ConfigBin());
        QDir(fx.ConfigBin()).removeRecursively();
        fx.WriteConfigBin(valid);
        // A later load that succeeds clears the reported problem and loads the one record.
        store->LoadSettings();
        EXPECT_FALSE(store->SavedScanProblem().has_value());
        EXPECT_EQ(store->m_devices.size(), 1u);
    }
}

// As many records as a machine may have devices load; one more makes a file no machine's scan, which is told
// as damaged. The load stops at that record: a crafted file of small records that would ask for a gigabyte
// loads in a child process whose data may grow by no more than what the largest machine's scan takes.
TEST(SavedScan, AFileOfMoreRecordsThanAMachineMayHaveIsDamagedAndCostsNoMoreThanTheLargestMachine)
{
    {
        StoreFixture fx;
        // Exactly 100,000 records, the limit itself, load without any problem.
        fx.WriteConfigBin(RecordsOfKeysOnly(100000));
        auto store = fx.Make();
        EXPECT_FALSE(store->SavedScanProblem().has_value());
        EXPECT_EQ(store->m_devices.size(), 100000u);
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers their own memory mappings count against the data limit, so the test is
    // skipped.
    GTEST_SKIP() << "the sanitizers' own mappings count as data";
#else
    // 2,000,000 records of 11 bytes: about 1 GB of records once read, against some 50 MB for 100,000
    StoreFixture fx;
    // 22,000,000 bytes on disk; the limit check must stop the load long before all records would
    // be built.
    fx.WriteConfigBin(RecordsOfKeysOnly(2000000));
    // The lambda runs in a child process whose data segment may grow by at most 160 MiB, and its
    // result becomes the exit status.
    const int exit = ExitOfWorkWithDataLimit(160 * 1024 * 1024,
                                             [&]
                                             {
                                                 const std::unique_ptr<CDataStore> store = fx.Make();
                                                 const std::optional<CDataStore::ReadProblem> problem =
                                                     store->SavedScanProblem();
                                                 // The child succeeds only if the file is reported
                                                 // with reason id 1031 and no record was kept.
                                                 return problem && problem->reasonId == 1031 &&
                                                        store->m_devices.empty();
                                             });
    // The exit code tells apart a limit that could not be set, a wrong result, running out of
    // memory, and a signal.
    EXPECT_EQ(exit, 0) << "2: no limit could be set, 3: not told as damaged, or records loaded, 4: out of "
                          "memory, -1: ended by a signal";
#endif
}
