// The whole scan: order of notifications, the map it leaves, ignore marks, stopping, a device list that keeps
// failing, the pass over devices without a setup class, scan times.
#include "MachineFixture.h"
#include "MessageRecorder.h"

#include "engine/DataStore.h"
#include "engine/EngineHooks.h"
#include "platform/SystemErrors.h"
#include "support/EnvGuard.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFlag.h"

#include "drivers.pb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <clocale>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace fixture_guids;

QString Id(int n)
{
    return QStringLiteral("PCI\\D%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Devices D01..Dn of the Display class; those named in withoutDriver have no installed driver.
void AddDisplayDevices(MachineFixture& m, int n, const QList<int>& withoutDriver = {})
{
    m.AddClass(kDisplay, QStringLiteral("Display"), QStringLiteral("Grafikkarten"), 5);
    for (int i = 1; i <= n; ++i)
    {
        QJsonObject& d = m.AddDevice(kDisplay, QStringLiteral("Card %1").arg(i), {Id(i)});
        if (!withoutDriver.contains(i))
            MachineFixture::SetInstalledDriver(d, DriverSpec());
    }
}

QStringList MapKeys(ScanFixture& fx)
{
    QStringList keys;
    auto lock = fx.Store().LockDevices();
    for (const auto& entry : fx.Store().m_devices)
        keys << entry.first;
    return keys;
}

// Saves a scan of one ignored device, "SAVED\1"; config.bin as saved.
QByteArray SaveOneIgnoredDevice(ScanFixture& fx)
{
    fx.Store().AddDevice(MakeDevice(QStringLiteral("SAVED\\1"), QString(), 1));
    fx.Store().m_scanStartTime = QStringLiteral("January 01, 2020 10:00 AM");
    fx.Store().SaveScanResults();
    return fx.files.ReadConfigBin();
}

TEST(DeviceScan, CompletedScanNotifiesInOrderKeepsDriversAndSaves)
{
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 3, {3});
    fx.Store().AddDevice(MakeDevice(QStringLiteral("PCI\\OLD")));
    std::vector<size_t> mapSizeSeen;
    std::vector<int> storedSeen;
    std::vector<int> maxSeen;
    fx.recorder.onEvent = [&](const Notification&)
    {
        mapSizeSeen.push_back(fx.MapSize());
        storedSeen.push_back(fx.Store().StoredDeviceCount());
        maxSeen.push_back(fx.Store().GetMaxDeviceCount());
    };
    fx.Scan();

    EXPECT_EQ(fx.recorder.Sequence(),
              QStringList({"ScanStarted", "ScanDeviceFound*3", "ScanSearchingUpdates", "ScanFinished"}));
    // the previous map is taken before the scan starts; while the scan builds its own map the store's stays
    // empty; it is complete when the query is asked
    EXPECT_EQ(mapSizeSeen, (std::vector<size_t>{0, 0, 0, 0, 2, 2}));
    // what the pages count meanwhile: the devices the scan's own map holds (the third has no driver and is
    // not kept), and the highest count rises with it
    EXPECT_EQ(storedSeen, (std::vector<int>{0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(maxSeen, (std::vector<int>{0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(MapKeys(fx), QStringList({Id(1), Id(2)}));
    EXPECT_EQ(fx.engine->m_cancel.load(), 0);
    EXPECT_EQ(fx.Store().m_scanStartTime, "March 05, 2024 03:07 PM");
    EXPECT_EQ(fx.Store().m_scanEndTime, "Tuesday, March 05, 2024 03:07 PM");

    // the settings file and the saved scan were written: a new store reads the same devices and times
    EXPECT_FALSE(fx.files.ReadConfigIni().isEmpty());
    auto reloaded = fx.files.Make();
    EXPECT_EQ(reloaded->m_devices.size(), 2u);
    EXPECT_EQ(reloaded->GetScanStartTime(), "March 05, 2024 03:07 PM");
    EXPECT_EQ(reloaded->m_scanEndTime, "Tuesday, March 05, 2024 03:07 PM");
    EXPECT_EQ(reloaded->m_maxDeviceCount, 2);
}

// Another thread that reads the store's map during a scan sees the previous map, an empty one or the new one,
// never a map half built.
TEST(DeviceScan, ReaderOnAnotherThreadNeverSeesAHalfBuiltMap)
{
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 30);
    fx.Store().AddDevice(MakeDevice(QStringLiteral("PCI\\OLD")));
    fx.Engine();
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            fx.Scan();
            done = true;
        });
    std::set<size_t> seen;
    while (!done)
    {
        seen.insert(fx.MapSize());
        fx.Store().CountCurrent();
        fx.Store().FindDevice(Id(7));
    }
    worker.join();
    seen.insert(fx.MapSize());
    for (size_t size : seen)
        EXPECT_TRUE(size == 0 || size == 1 || size == 30) << size;
    EXPECT_EQ(fx.MapSize(), 30u);
}

TEST(DeviceScan, LaterDeviceWithTheSameIdentifierReplacesTheEarlier)
{
    ScanFixture fx;
    fx.machine.AddClass(kDisplay, QStringLiteral("Display"));
    for (const char* name : {"First", "Second"})
    {
        QJsonObject& d = fx.machine.AddDevice(kDisplay, QLatin1String(name), {Id(1)});
        DriverSpec driver;
        driver.version =
            name == QLatin1String("First") ? QStringLiteral("1.0.0.0") : QStringLiteral("2.0.0.0");
        MachineFixture::SetInstalledDriver(d, driver);
    }
    fx.Scan();
    ASSERT_EQ(fx.recorder.Found().size(), 2u);
    ASSERT_EQ(fx.MapSize(), 1u);
    EXPECT_EQ(fx.InMap(Id(1))->m_name, "Second");
    EXPECT_EQ(fx.InMap(Id(1))->m_version, "2.0.0.0");
}

TEST(DeviceScan, CancelBeforeTheScanIsClearedAndTheScanCompletes)
{
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 2);
    fx.Engine().Cancel();
    EXPECT_EQ(fx.engine->m_cancel.load(), 1);
    EXPECT_EQ(fx.engine->m_timeout, 50000);
    fx.Scan();
    EXPECT_EQ(fx.engine->m_cancel.load(), 0);
    EXPECT_EQ(fx.recorder.Count(QStringLiteral("ScanSearchingUpdates")), 1);
    EXPECT_EQ(fx.MapSize(), 2u);
}

// ---- ignore marks ----

struct IgnoreCase
{
    const char* label;
    QString previousId;
    int previousIgnore;
    bool classless;
    int expected;
};

// Rows show by their label in test lists.
void PrintTo(const IgnoreCase& c, std::ostream* os)
{
    *os << c.label;
}

const IgnoreCase kIgnoreCases[] = {
    {"MarkOneCarriedOver", QStringLiteral("PCI\\D01"), 1, false, 1},
    {"MarkTwoNotCarriedOver", QStringLiteral("PCI\\D01"), 2, false, 0},
    {"IdentifierInOtherCaseNotTheSameDevice", QStringLiteral("pci\\d01"), 1, false, 0},
    {"ClasslessDeviceKeepsItsMark", QStringLiteral("PCI\\D01"), 1, true, 1},
};

class IgnoreMarks : public ::testing::TestWithParam<IgnoreCase>
{
};

TEST_P(IgnoreMarks, FromThePreviousScan)
{
    const IgnoreCase& c = GetParam();
    ScanFixture fx;
    fx.machine.AddClass(kDisplay, QStringLiteral("Display"));
    fx.machine.AddClass(kUnknown, QStringLiteral("Unknown"), QStringLiteral("Andere Geräte"), 7);
    QJsonObject& d = fx.machine.AddDevice(c.classless ? kNoClass : kDisplay, QStringLiteral("Card"), {Id(1)});
    if (!c.classless)
        MachineFixture::SetInstalledDriver(d, DriverSpec());
    fx.Store().AddDevice(MakeDevice(c.previousId, QString(), c.previousIgnore));
    fx.Store().AddDevice(MakeDevice(QStringLiteral("PCI\\GONE"), QString(), 1));
    fx.Scan();

    ASSERT_EQ(fx.recorder.Found().size(), 1u);
    // the record had its mark when it was handed over (a class-less one is notified by the device loop too)
    EXPECT_EQ(fx.recorder.Found()[0].ignore, c.expected);
    const CDeviceInfo* kept = fx.InMap(Id(1));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_ignore, c.expected);
    EXPECT_EQ(fx.InMap(QStringLiteral("PCI\\GONE")), nullptr); // a device that disappeared loses its record
}

INSTANTIATE_TEST_SUITE_P(Rows, IgnoreMarks, ::testing::ValuesIn(kIgnoreCases),
                         [](const ::testing::TestParamInfo<IgnoreCase>& info) { return info.param.label; });

// ---- stopping ----

struct StopCase
{
    const char* label;
    int stopAtFound; // cancel inside this OnScanDeviceFound (from 1)
    bool savedScan;  // a saved scan exists before
};

// Rows show by their label in test lists.
void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.label;
}

const StopCase kStopCases[] = {
    {"FirstDeviceWithSavedScan", 1, true},      {"SecondDeviceWithSavedScan", 2, true},
    {"LastDeviceWithSavedScan", 3, true},       {"FirstDeviceWithoutSavedScan", 1, false},
    {"SecondDeviceWithoutSavedScan", 2, false}, {"LastDeviceWithoutSavedScan", 3, false},
};

class StoppedScan : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(StoppedScan, ReloadsTheSavedScanAndSavesNothing)
{
    const StopCase& c = GetParam();
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 3);
    if (c.savedScan)
        SaveOneIgnoredDevice(fx);
    const QByteArray iniBefore = fx.files.ReadConfigIni();
    const QByteArray binBefore = fx.files.ReadConfigBin();
    fx.recorder.onEvent = [&](const Notification& n)
    {
        if (n.what == QLatin1String("ScanDeviceFound") &&
            fx.recorder.Count(QStringLiteral("ScanDeviceFound")) == c.stopAtFound)
            fx.engine->Cancel();
    };
    fx.Scan();

    EXPECT_EQ(fx.recorder.Sequence(),
              QStringList(
                  {"ScanStarted", QStringLiteral("ScanDeviceFound*%1").arg(c.stopAtFound), "ScanFinished"}));
    EXPECT_EQ(fx.engine->m_cancel.load(), 1);
    EXPECT_EQ(fx.files.ReadConfigIni(), iniBefore);
    EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
    if (c.savedScan)
    {
        EXPECT_EQ(MapKeys(fx), QStringList({"SAVED\\1"}));
        EXPECT_EQ(fx.InMap(QStringLiteral("SAVED\\1"))->m_ignore, 1);
        EXPECT_EQ(fx.Store().m_scanStartTime, "January 01, 2020 10:00 AM");
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
    }
    else
    {
        // the devices read so far stay, but nobody checked them: none is current, and no scan time shows
        QStringList readSoFar;
        for (int i = 1; i <= c.stopAtFound; ++i)
            readSoFar << Id(i);
        EXPECT_EQ(MapKeys(fx), readSoFar);
        EXPECT_EQ(fx.Store().m_scanStartTime, "");
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::ScanStopped);
        EXPECT_EQ(fx.Store().CountCurrent(), 0);
        EXPECT_EQ(fx.Store().CountUnchecked(), c.stopAtFound);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoppedScan, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.label; });

// A stop given as the scan turns to the service ends it as a stopped scan: the service is not asked, nothing is
// saved, and the devices read stay, not checked (no saved scan to read again).
TEST(DeviceScan, CancelAfterTheDeviceLoopEndsTheScanAsAStoppedOneWithoutAskingTheService)
{
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 2);
    fx.recorder.onEvent = [&](const Notification& n)
    {
        if (n.what == QLatin1String("ScanSearchingUpdates"))
            fx.engine->Cancel();
    };
    EXPECT_TRUE(fx.Scan()); // stopped
    EXPECT_EQ(fx.recorder.Sequence(),
              QStringList({"ScanStarted", "ScanDeviceFound*2", "ScanSearchingUpdates", "ScanFinished"}));
    EXPECT_EQ(fx.engine->m_cancel.load(), 1); // the caller sees the stop request afterwards
    ASSERT_NE(fx.service, nullptr);
    EXPECT_EQ(fx.service->RequestCount(), 0u);
    EXPECT_FALSE(fx.engine->LastUpdateQuery().asked);
    EXPECT_EQ(MapKeys(fx), QStringList({Id(1), Id(2)}));
    EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::ScanStopped);
    EXPECT_EQ(fx.Store().CountCurrent(), 0);
    EXPECT_EQ(fx.Store().CountUnchecked(), 2);
    EXPECT_FALSE(QFileInfo::exists(fx.Store().ConfigBinPath()));
    EXPECT_EQ(fx.files.Make()->m_devices.size(), 0u);
}

// A stop that comes once the scan is saved (here: as the scan reports its end) stops nothing: the scan ends
// as a saved one and says so to its caller, though the cancel flag is set.
TEST(DeviceScan, AStopThatComesOnceTheScanIsSavedStopsNothing)
{
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 2);
    fx.recorder.onEvent = [&](const Notification& n)
    {
        if (n.what == QLatin1String("ScanFinished"))
            fx.engine->Cancel();
    };
    EXPECT_FALSE(fx.Scan()); // not stopped
    EXPECT_EQ(fx.engine->m_cancel.load(), 1);
    EXPECT_TRUE(fx.engine->LastUpdateQuery().answered);
    EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
    EXPECT_EQ(fx.Store().CountCurrent(), 2);
    EXPECT_TRUE(fx.Store().ScanSaved());
    EXPECT_EQ(fx.files.Make()->m_devices.size(), 2u);
}

// ---- a device list that cannot be had ----

struct ListFailureCase
{
    const char* label;
    QJsonValue failures; // failures.deviceList: attempts from 0, or true
    int found;
    QString firstFound;
    QStringList classless; // in the map besides the devices found with a driver
    bool scanned = true;   // false: the list was never had; the scan ends as a stopped one, nothing saved
};

// Rows show by their label in test lists.
void PrintTo(const ListFailureCase& c, std::ostream* os)
{
    *os << c.label;
}

QJsonArray Attempts(int from, int to)
{
    QJsonArray attempts;
    for (int i = from; i <= to; ++i)
        attempts.append(i);
    return attempts;
}

QJsonArray Join(QJsonArray a, const QJsonArray& b)
{
    for (const QJsonValue& v : b)
        a.append(v);
    return a;
}

const QString kNoClassId = QStringLiteral("ACPI\\NOCLASS");

const ListFailureCase kListFailureCases[] = {
    // 40 display devices at indexes 0..39, a device without class at 40; the device loop then asks for index
    // 41
    {"OneFailureSkipsOneDevice", QJsonArray{5}, 40, Id(1), {kNoClassId}},
    {"FifteenInARowThenTheDevicesAgain", Attempts(0, 14), 26, Id(16), {kNoClassId}},
    {"SixteenInARowEndTheDeviceLoop", Attempts(0, 15), 0, QString(), {}, false},
    {"ARunBrokenByOneSuccessCountsAgain", Join(Attempts(0, 9), Attempts(11, 26)), 1, Id(11), {kNoClassId}},
    {"AlwaysFailingListEndsTheScan", QJsonValue(true), 0, QString(), {}, false},
    {"SixteenInARowAfterOneDeviceEndTheDeviceLoop", Join(QJsonArray{0}, Attempts(2, 17)), 1, Id(2), {kNoClassId}},
};

class DeviceListFailures : public ::testing::TestWithParam<ListFailureCase>
{
};

TEST_P(DeviceListFailures, EndTheDeviceLoopAfterSixteenInARow)
{
    const ListFailureCase& c = GetParam();
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 40);
    fx.machine.AddClass(kUnknown, QStringLiteral("Unknown"), QStringLiteral("Andere Geräte"), 7);
    fx.machine.AddDevice(kNoClass, QStringLiteral("Base System Device"), {kNoClassId});
    fx.machine.Failures().insert(QStringLiteral("deviceList"), c.failures);
    testing::internal::CaptureStderr();
    fx.Scan();
    const std::string errors = testing::internal::GetCapturedStderr();
    // the places of the list that could not be read are said on standard error, every failed attempt counted
    if (c.scanned)
    {
        EXPECT_NE(errors.find("Brenvik Drivers: the machine's device list could not be had " +
                              std::to_string(c.failures.toArray().size()) + " times during the scan"),
                  std::string::npos)
            << errors;
    }

    const std::vector<DeviceFields> found = fx.recorder.Found();
    ASSERT_EQ(static_cast<int>(found.size()), c.found);
    if (c.found > 0)
    {
        EXPECT_EQ(found.front().hardwareId, c.firstFound);
    }
    EXPECT_EQ(fx.recorder.Count(QStringLiteral("ScanFinished")), 1);
    EXPECT_EQ(fx.recorder.Count(QStringLiteral("ScanSearchingUpdates")), c.scanned ? 1 : 0);
    // every device found with a driver is kept; the class-less device comes in through its own pass
    QStringList expected;
    for (const DeviceFields& f : found)
    {
        if (f.hardwareId != kNoClassId)
            expected << f.hardwareId;
    }
    expected << c.classless;
    expected.sort();
    EXPECT_EQ(MapKeys(fx), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceListFailures, ::testing::ValuesIn(kListFailureCases),
                         [](const ::testing::TestParamInfo<ListFailureCase>& info)
                         { return info.param.label; });

// ---- the setup class "Unknown" ----

struct UnknownClassCase
{
    const char* label;
    std::function<void(MachineFixture&)> classes;
    int image; // of the class-less record; -1: the pass did not run
};

// Rows show by their label in test lists.
void PrintTo(const UnknownClassCase& c, std::ostream* os)
{
    *os << c.label;
}

// A class "Unknown" of its own GUID (numbered), with its own image.
QJsonObject& AddUnknown(MachineFixture& m, const QString& name, int image, int guid = 0)
{
    const QString guids[] = {kUnknown, QStringLiteral("{b1b1b1b1-0000-4000-8000-000000000002}")};
    return m.AddClass(guids[guid], name, QStringLiteral("Andere Geräte"), image);
}

const UnknownClassCase kUnknownClassCases[] = {
    {"NeverMet", [](MachineFixture&) {}, -1},
    {"MetOnce", [](MachineFixture& m) { AddUnknown(m, QStringLiteral("Unknown"), 7); }, 7},
    {"MetTwiceThePassRunsTwice",
     [](MachineFixture& m)
     {
         AddUnknown(m, QStringLiteral("Unknown"), 7);
         AddUnknown(m, QStringLiteral("unknown"), 9, 1);
     },
     9},
    {"NameInCapitals", [](MachineFixture& m) { AddUnknown(m, QStringLiteral("UNKNOWN"), 7); }, 7},
    {"InvalidClass",
     [](MachineFixture& m)
     { AddUnknown(m, QStringLiteral("Unknown"), 7).insert(QStringLiteral("cmResult"), 31); },
     -1},
    {"OtherEnumerationError",
     [](MachineFixture& m)
     { AddUnknown(m, QStringLiteral("Unknown"), 7).insert(QStringLiteral("cmResult"), 5); },
     -1},
    {"WithoutInstallerKey",
     [](MachineFixture& m)
     { AddUnknown(m, QStringLiteral("Unknown"), 7).insert(QStringLiteral("installerKey"), false); },
     -1},
    {"PresentDeviceListFails",
     [](MachineFixture& m)
     { AddUnknown(m, QStringLiteral("Unknown"), 7).insert(QStringLiteral("presentDevices"), false); },
     -1},
    {"SecondOfTwoInvalid",
     [](MachineFixture& m)
     {
         AddUnknown(m, QStringLiteral("Unknown"), 7);
         AddUnknown(m, QStringLiteral("Unknown"), 9, 1).insert(QStringLiteral("cmResult"), 31);
     },
     7},
    {"OtherNameNoPass", [](MachineFixture& m) { AddUnknown(m, QStringLiteral("Unknown devices"), 7); }, -1},
};

class UnknownClass : public ::testing::TestWithParam<UnknownClassCase>
{
};

TEST_P(UnknownClass, RunsTheClasslessPassEachTimeItIsMet)
{
    const UnknownClassCase& c = GetParam();
    ScanFixture fx;
    fx.machine.AddClass(kDisplay, QStringLiteral("Display"));
    c.classes(fx.machine);
    fx.machine.AddClass(kNet, QStringLiteral("Net"));
    fx.machine.AddDevice(kNoClass, QStringLiteral("Base System Device"), {kNoClassId});
    fx.Scan();
    const CDeviceInfo* record = fx.InMap(kNoClassId);
    if (c.image < 0)
    {
        EXPECT_EQ(record, nullptr);
        return;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_classImage, c.image);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnknownClass, ::testing::ValuesIn(kUnknownClassCases),
                         [](const ::testing::TestParamInfo<UnknownClassCase>& info)
                         { return info.param.label; });

// ---- devices without a setup class ----

struct ClasslessCase
{
    const char* label;
    std::function<void(MachineFixture&, QJsonObject&)> setup;
    QString key; // empty: nothing added
    QString name = QStringLiteral("Base System Device");
    int notified = 1; // by the device loop; the pass raises nothing
};

// Rows show by their label in test lists.
void PrintTo(const ClasslessCase& c, std::ostream* os)
{
    *os << c.label;
}

QString Many(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

void Prop(QJsonObject& d, const char* name, const QJsonValue& value)
{
    MachineFixture::SetProperty(d, QLatin1String(name), value);
}

const QString kInstanceId = QStringLiteral("ROOT\\FIXTURE\\0000");

const ClasslessCase kClasslessCases[] = {
    {"TakesTheUnknownClassAndImage", [](MachineFixture&, QJsonObject&) {}, kNoClassId},
    {"UnknownNameAndSoftwareIdentifierKept",
     [](MachineFixture&, QJsonObject& d)
     {
         Prop(d, "DeviceDesc", QStringLiteral("Unknown Device"));
         Prop(d, "HardwareID", QJsonArray{QStringLiteral("SWD\\X")});
     },
     QStringLiteral("SWD\\X"), QStringLiteral("Unknown Device"), 0},
    {"LocationAfterNameWithoutTrailingBlanks",
     [](MachineFixture&, QJsonObject& d)
     {
         Prop(d, "DeviceDesc", QStringLiteral("Base System Device \t "));
         Prop(d, "LocationInformation", QStringLiteral("PCI bus 0, device 8"));
     },
     kNoClassId, QStringLiteral("Base System Device - PCI bus 0, device 8")},
    {"NoLocationKeepsTrailingBlanks",
     [](MachineFixture&, QJsonObject& d) { Prop(d, "DeviceDesc", QStringLiteral("Base System Device  ")); },
     kNoClassId, QStringLiteral("Base System Device  ")},
    {"FriendlyNameFirst",
     [](MachineFixture&, QJsonObject& d) { Prop(d, "FriendlyName", QStringLiteral("Chipset Device")); },
     kNoClassId, QStringLiteral("Chipset Device")},
    {"NoHardwareIdTakesTheInstanceId",
     [](MachineFixture&, QJsonObject& d) { Prop(d, "HardwareID", QJsonValue::Undefined); }, kInstanceId,
     QStringLiteral("Base System Device"), 0},
    {"InstanceIdUnreadableGivesQuestionMark",
     [](MachineFixture&, QJsonObject& d)
     {
         Prop(d, "HardwareID", QJsonValue::Undefined);
         d.insert(QStringLiteral("instanceIdFails"), true);
     },
     QStringLiteral("?"), QStringLiteral("Base System Device"), 0},
    {"InstanceIdOf199Characters",
     [](MachineFixture&, QJsonObject& d)
     {
         Prop(d, "HardwareID", QJsonValue::Undefined);
         d.insert(QStringLiteral("instanceId"), Many('I', 199));
     },
     Many('I', 199), QStringLiteral("Base System Device"), 0},
    {"InstanceIdOf200CharactersGivesQuestionMark",
     [](MachineFixture&, QJsonObject& d)
     {
         Prop(d, "HardwareID", QJsonValue::Undefined);
         d.insert(QStringLiteral("instanceId"), Many('I', 200));
     },
     QStringLiteral("?"), QStringLiteral("Base System Device"), 0},
    {"HardwareIdListOver1024BytesTakesTheInstanceId",
     [](MachineFixture&, QJsonObject& d) { Prop(d, "HardwareID", QJsonArray{Many('H', 600)}); }, kInstanceId,
     QStringLiteral("Base System Device"), 0},
    {"LongSingleTextNameReadWhole",
     [](MachineFixture&, QJsonObject& d) { Prop(d, "FriendlyName", Many('F', 600)); }, kNoClassId,
     Many('F', 600)},
    {"LongNameOfOtherTypeCountsAsAbsent",
     [](MachineFixture&, QJsonObject& d)
     {
         Prop(d, "FriendlyName",
              QJsonObject{{QStringLiteral("type"), QStringLiteral("REG_EXPAND_SZ")},
                          {QStringLiteral("value"), Many('F', 600)}});
     },
     kNoClassId},
    {"WithoutNameNotAdded",
     [](MachineFixture&, QJsonObject& d) { Prop(d, "DeviceDesc", QJsonValue::Undefined); }, QString(),
     QString(), 0},
    {"DeviceWithAClassNotAdded",
     [](MachineFixture&, QJsonObject& d) { d.insert(QStringLiteral("classGuid"), kDisplay); }, QString()},
    {"ListedClassWithoutNameCountsAsClassless",
     [](MachineFixture& m, QJsonObject& d)
     {
         const QString guid = QStringLiteral("{a0a0a0a0-1111-2222-3333-444455556666}");
         m.AddClass(guid, QString()).remove(QStringLiteral("name"));
         d.insert(QStringLiteral("classGuid"), guid);
     },
     kNoClassId},
};

class ClasslessDevices : public ::testing::TestWithParam<ClasslessCase>
{
};

TEST_P(ClasslessDevices, AddedWithoutFilterOrNotification)
{
    const ClasslessCase& c = GetParam();
    ScanFixture fx;
    fx.machine.AddClass(kDisplay, QStringLiteral("Display"));
    fx.machine.AddClass(kUnknown, QStringLiteral("Unknown"), QStringLiteral("Andere Geräte"), 7);
    QJsonObject& d = fx.machine.AddDevice(kNoClass, QStringLiteral("Base System Device"), {kNoClassId});
    c.setup(fx.machine, d);
    fx.Scan();

    EXPECT_EQ(fx.recorder.Count(QStringLiteral("ScanDeviceFound")), c.notified);
    if (c.key.isEmpty())
    {
        EXPECT_EQ(fx.MapSize(), 0u);
        return;
    }
    ASSERT_EQ(MapKeys(fx), QStringList({c.key}));
    const CDeviceInfo* record = fx.InMap(c.key);
    EXPECT_EQ(record->m_name, c.name);
    EXPECT_EQ(record->m_className, "Unknown");
    EXPECT_EQ(record->m_classDescription, "Other Devices");
    EXPECT_EQ(record->m_classImage, 7);
    EXPECT_TRUE(record->m_version.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ClasslessDevices, ::testing::ValuesIn(kClasslessCases),
                         [](const ::testing::TestParamInfo<ClasslessCase>& info)
                         { return info.param.label; });

TEST(ClasslessDevices, DevicesWithoutAnyIdentifierShareOneEntry)
{
    ScanFixture fx;
    fx.machine.AddClass(kUnknown, QStringLiteral("Unknown"), QString(), 7);
    for (const char* name : {"First", "Second"})
        fx.machine.AddDevice(kNoClass, QLatin1String(name)).insert(QStringLiteral("instanceIdFails"), true);
    fx.Scan();
    ASSERT_EQ(MapKeys(fx), QStringList({"?"}));
    EXPECT_EQ(fx.InMap(QStringLiteral("?"))->m_name, "Second");
}

// ---- scan times ----

struct TimeCase
{
    QDateTime time;
    const char* start;
    const char* end;
};

const TimeCase kTimeCases[] = {
    {QDateTime(QDate(2024, 3, 5), QTime(15, 7)), "March 05, 2024 03:07 PM",
     "Tuesday, March 05, 2024 03:07 PM"},
    {QDateTime(QDate(2024, 3, 5), QTime(0, 5)), "March 05, 2024 12:05 AM",
     "Tuesday, March 05, 2024 12:05 AM"},
    {QDateTime(QDate(2024, 3, 5), QTime(12, 0)), "March 05, 2024 12:00 PM",
     "Tuesday, March 05, 2024 12:00 PM"},
    {QDateTime(QDate(2023, 12, 31), QTime(11, 59, 59)), "December 31, 2023 11:59 AM",
     "Sunday, December 31, 2023 11:59 AM"},
    {QDateTime(QDate(2025, 9, 1), QTime(23, 0)), "September 01, 2025 11:00 PM",
     "Monday, September 01, 2025 11:00 PM"},
    {QDateTime(), "", ""},
};

void ExpectEnglishTimes()
{
    for (const TimeCase& c : kTimeCases)
    {
        EXPECT_EQ(FormatScanStartTime(c.time), QLatin1String(c.start));
        EXPECT_EQ(FormatScanEndTime(c.time), QLatin1String(c.end));
    }
}

TEST(ScanTimes, EnglishNamesTwelveHourClockWithLeadingZero)
{
    ExpectEnglishTimes();
}

// A locale other than C that this system has, German when it can be had.
std::string OtherLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
    {
        if (std::setlocale(LC_ALL, name))
            return name;
    }
    QProcess list;
    list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    list.waitForFinished();
    for (const QByteArray& name : list.readAllStandardOutput().split('\n'))
    {
        // C.UTF-8 and POSIX name the C locale again
        if (!name.isEmpty() && name != "C" && name != "POSIX" && !name.startsWith("C.") &&
            std::setlocale(LC_ALL, name.constData()))
            return name.toStdString();
    }
    return std::string();
}

TEST(ScanTimes, StayEnglishUnderAGermanLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const std::string other = OtherLocale();
    const QLocale qtBefore;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ExpectEnglishTimes();
    {
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 1);
        fx.Scan();
        EXPECT_EQ(fx.Store().m_scanEndTime, "Tuesday, March 05, 2024 03:07 PM");
    }
    QLocale::setDefault(qtBefore);
    std::setlocale(LC_ALL, before.c_str());
    if (other.empty())
        std::fprintf(stderr,
                     "note: no C library locale besides C here; only Qt's default locale was German\n");
}

// ---- the process-wide engine ----

TEST(EngineObject, OneInstanceForEveryThreadOverTheStoreAndTheCurrentMachine)
{
    CDataManager* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = CDataManager::GetInstance(); });
    std::thread second([&] { seen[1] = CDataManager::GetInstance(); });
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], CDataManager::GetInstance());
    EXPECT_EQ(&seen[0]->Store(), &CDataStore::GetInstance());
    EXPECT_EQ(seen[0]->m_timeout, 50000);
    // no BRENVIK_MACHINE in tests: the sample machine
    EXPECT_EQ(seen[0]->Devices().ListAllDevices()->Count(),
              platform::MachineImage::Current()->Devices()->ListAllDevices()->Count());
    EXPECT_GT(seen[0]->Devices().ListAllDevices()->Count(), 60);
}

// ---- the connection-failure message ----

TEST(ServerConnectionError, ShownOncePerCallUnlessTheFlagIsZero)
{
    RecordingMessages messages;
    ShowServerConnectionError(0);
    EXPECT_TRUE(messages.shown.empty());
    ShowServerConnectionError(1);
    ShowServerConnectionError(-7);
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const RecordingMessages::Shown& s : messages.shown)
    {
        EXPECT_EQ(s.caption, "Brenvik Drivers");
        EXPECT_EQ(s.text,
                  QStringLiteral("Verbindung zum Datenbank-Server fehlgeschlagen. Bitte versuchen Sie es "
                                 "später nochmal."));
        EXPECT_EQ(s.style, 6);
    }
}
} // namespace

// ---- a machine image that cannot be read ----

namespace
{
// Scans fx.image with an engine of its own.
void ScanTheImage(ScanFixture& fx)
{
    fx.engine = std::make_unique<CDataManager>(fx.Store(), fx.image->Devices(), fx.image->Installer());
    fx.engine->SetClock(&FixedScanTime);
    fx.Scan();
}

// The scan ended as a stopped one, and the saved scan of SaveOneIgnoredDevice stays with its mark.
void ExpectTheSavedScanKept(ScanFixture& fx, const QByteArray& binBefore)
{
    EXPECT_EQ(fx.recorder.Sequence(), QStringList({"ScanStarted", "ScanFinished"}));
    EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
    EXPECT_EQ(MapKeys(fx), QStringList({"SAVED\\1"}));
    EXPECT_EQ(fx.InMap(QStringLiteral("SAVED\\1"))->m_ignore, 1);
}
} // namespace

// An image that cannot be read is a machine whose device interface fails: the scan ends as a stopped one, and
// config.bin keeps the previous scan and its ignore marks.
TEST(DeviceScan, UnreadableImageKeepsTheSavedScanAndItsMarks)
{
    const struct
    {
        const char* name;
        std::optional<QByteArray> machineJson; // nothing: the folder has no machine.json
    } cases[] = {
        {"noSuchImage", std::nullopt},
        {"notJson", QByteArray(R"({"devices": [{"instanceId": "PCI\VEN_8086"}]})")},
        {"topLevelList", QByteArray("[]")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScanFixture fx;
        const QByteArray binBefore = SaveOneIgnoredDevice(fx);
        const QString folder = fx.files.temp.FilePath(QStringLiteral("image"));
        if (c.machineJson)
            fx.files.temp.Write(QStringLiteral("image/machine.json"), *c.machineJson);
        fx.image = platform::MachineImage::Load(folder);
        ASSERT_FALSE(fx.image->Readable());
        ASSERT_EQ(fx.image->Errors().size(), 1);
        EXPECT_TRUE(fx.image->Errors()[0].startsWith(folder + QStringLiteral("/machine.json: ")));
        ScanTheImage(fx);

        ExpectTheSavedScanKept(fx, binBefore);
    }
}

// A readable image whose members that say which devices the machine has and which drivers they have installed
// cannot all be read is a machine whose devices cannot be listed: the defaults in their place would have the
// scan keep fewer devices (here none of the saved one) and replace config.bin with them. The scan ends as a
// stopped one, and config.bin keeps the previous scan and its ignore marks.
TEST(DeviceScan, ADeviceMemberThatCannotBeReadKeepsTheSavedScanAndItsMarks)
{
    // the saved device, present with its driver: what a scan of this image keeps when it reads
    const QByteArray sound =
        R"({"classes": [{"guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "name": "Display"}],
        "devices": [{"instanceId": "PCI\\SAVED\\0", "classGuid": "{4d36e968-e325-11ce-bfc1-08002be10318}",
                     "properties": {"DeviceDesc": "Saved", "HardwareID": ["SAVED\\1"]},
                     "classDrivers": [{"version": "1.0.0.0"}]}]})";
    const struct
    {
        const char* name;
        const char* from; // the part of the sound image changed, and to what
        const char* to;
        const char* said; // after "<file>: "
    } cases[] = {
        {"devices not a list", R"("devices": [{)", R"("devices": {"oops": 1}, "x": [{)",
         "devices: expected a list"},
        {"the installed driver not an object", R"("classDrivers": [{"version": "1.0.0.0"}])",
         R"("classDrivers": ["1.0.0.0"])", "devices[0].classDrivers[0]: expected a driver object"},
        {"the hardware identifier not a text", R"(["SAVED\\1"])", R"([1])",
         "devices[0].properties.HardwareID[0]: expected a text"},
        {"the class misspelt", R"("classGuid")", R"("classGiud")", "devices[0].classGiud: unknown member"},
        {"devices misspelt", R"("devices")", R"("Devices")", "Devices: unknown member"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScanFixture fx;
        const QByteArray binBefore = SaveOneIgnoredDevice(fx);
        QByteArray json = sound;
        ASSERT_TRUE(json.contains(c.from));
        json.replace(c.from, c.to);
        const QString folder = fx.files.temp.FilePath(QStringLiteral("image"));
        fx.files.temp.Write(QStringLiteral("image/machine.json"), json);
        fx.image = platform::MachineImage::Load(folder);
        ASSERT_TRUE(fx.image->Readable());
        EXPECT_FALSE(fx.image->DevicesReadable());
        ASSERT_FALSE(fx.image->Errors().isEmpty());
        EXPECT_TRUE(fx.image->Errors()[0].startsWith(folder + QStringLiteral("/machine.json: ") +
                                                     QString::fromUtf8(c.said)))
            << fx.image->Errors()[0].toStdString();
        // a service that answers: read, the devices would be asked about and saved
        fx.service = std::make_unique<loophttp::Server>([](const loophttp::Request&)
                                                        { return loophttp::Response(200, ""); });
        fx.env.Set("BRENVIK_SERVICE", QString::fromStdString(fx.service->BaseUrl()));
        ScanTheImage(fx);

        ExpectTheSavedScanKept(fx, binBefore);
        EXPECT_FALSE(fx.engine->LastUpdateQuery().asked);
    }
}

// ---- a driver service that cannot be asked ----

namespace
{
const QString kConnectionFailureText =
    QStringLiteral("Verbindung zum Datenbank-Server fehlgeschlagen. Bitte versuchen Sie es später nochmal.");

// The ways the update query fails: where the service is said to be, and what it answers a device list with.
struct QueryFailure
{
    const char* name;
    enum class Where
    {
        Serves,           // the service runs and answers with status and body
        NothingListens,   // nothing listens where it is said to be
        MistypedVariable, // BRENVIK_SERVICE names the service without its scheme
    } where;
    int status;
    std::string body;
    bool noReply = false;                           // the connection closes before a byte of a reply
    std::optional<size_t> closeAfterBodyBytes;      // the connection closes after this much of the body
};

// What the service answers a device list with in that way.
loophttp::Response Answer(const QueryFailure& c)
{
    loophttp::Response response(c.status, c.body);
    response.noReply = c.noReply;
    response.closeAfterBodyBytes = c.closeAfterBodyBytes;
    return response;
}

// An offer of a new driver for device n, encoded.
std::string OfferFor(int n)
{
    halvane::Drivers reply;
    halvane::DeviceDriver* offer = reply.add_driver();
    offer->set_hardware_id(Id(n).toStdString());
    offer->set_driver_version("9.9.9.9");
    offer->set_driver_date("2024-02-02");
    offer->set_download_url("http://127.0.0.1:9/9_error-page.exe");
    offer->set_driver_id("9");
    return reply.SerializeAsString();
}

std::vector<QueryFailure> QueryFailures()
{
    using Where = QueryFailure::Where;
    std::string cutOffer = OfferFor(3);
    cutOffer.resize(cutOffer.size() - 5); // the only entry is cut inside its address
    return {
        {"nothingListens", Where::NothingListens, 0, "", false, std::nullopt},
        {"serviceAnswersError", Where::Serves, 200, "error", false, std::nullopt},
        {"mistypedServiceAddress", Where::MistypedVariable, 200, "error", false, std::nullopt},
        // an error status's body is never read as offers, even when it would decode as some
        {"serverError500WithOffers", Where::Serves, 500, OfferFor(3), false, std::nullopt},
        {"notFound404", Where::Serves, 404, "<html><body>Not Found</body></html>", false, std::nullopt},
        {"garbage200", Where::Serves, 200, std::string("\xff\xfe\x00garbage", 10), false, std::nullopt},
        {"firstEntryCut200", Where::Serves, 200, cutOffer, false, std::nullopt},
        {"connectionClosedWithNoReply", Where::Serves, 200, OfferFor(3), true, std::nullopt},
        // the reply's length was announced: fewer bytes are part of a reply, not a shorter one
        {"connectionClosedWithPartOfTheReply", Where::Serves, 200, OfferFor(3) + OfferFor(2), false,
         OfferFor(3).size()},
    };
}

// A clock that reads start and end times from a list, one per call: each scan its own time.
class StepClock
{
public:
    QDateTime operator()()
    {
        const QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(15, 7)).addDays(m_calls / 2);
        ++m_calls;
        return now;
    }

private:
    int m_calls = 0;
};
} // namespace

// A scan whose update query fails is not a finished scan: the last scan stays, its records with their offers
// and ignore marks, its times and config.bin byte for byte, and the failure is shown once.
TEST(DeviceScan, AFailedUpdateQueryKeepsTheLastScanItsOffersMarksAndSavedFiles)
{
    for (const QueryFailure& c : QueryFailures())
    {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 3);
        fx.answeringService = false;
        // the first scan: D01 has a newer driver, then the user ignores D02
        // read by the server's thread: the reply over the socket is no ordering the thread sanitizer sees
        std::atomic<bool> fails = false;
        loophttp::Server server(
            [&](const loophttp::Request&)
            {
                if (fails)
                    return Answer(c);
                halvane::Drivers reply;
                halvane::DeviceDriver* offer = reply.add_driver();
                offer->set_hardware_id(Id(1).toStdString());
                offer->set_driver_version("2.0.0.0");
                offer->set_driver_date("2024-01-01");
                offer->set_download_url("http://127.0.0.1:9/1_new.exe");
                offer->set_driver_id("1");
                return loophttp::Response(200, reply.SerializeAsString());
            });
        EnvGuard env;
        env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
        fx.Engine().SetClock(StepClock());
        fx.Scan();
        ASSERT_TRUE(messages.shown.empty());
        const_cast<CDeviceInfo*>(fx.InMap(Id(2)))->m_ignore = 1;
        ASSERT_TRUE(fx.Store().SaveScanResults());
        const QByteArray binBefore = fx.files.ReadConfigBin();
        const QByteArray iniBefore = fx.files.ReadConfigIni();
        const QString startBefore = fx.Store().m_scanStartTime;
        const QString endBefore = fx.Store().m_scanEndTime;
        ASSERT_EQ(fx.Store().CountOutdated(), 1);

        // the second scan cannot ask the service
        fails = true;
        if (c.where == QueryFailure::Where::MistypedVariable)
            env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()).mid(7)); // "127.0.0.1:port"
        else if (c.where == QueryFailure::Where::NothingListens)
            env.Set("BRENVIK_SERVICE", QStringLiteral("http://127.0.0.1:9")); // nothing listens on port 9
        fx.recorder.events.clear();
        fx.Scan();

        EXPECT_EQ(fx.recorder.Sequence(),
                  QStringList({"ScanStarted", "ScanDeviceFound*3", "ScanSearchingUpdates", "ScanFinished"}));
        ASSERT_EQ(messages.shown.size(), 1u);
        if (c.where == QueryFailure::Where::MistypedVariable)
        {
            EXPECT_TRUE(messages.shown[0].text.startsWith("BRENVIK_SERVICE="))
                << messages.shown[0].text.toStdString();
        }
        else
        {
            EXPECT_EQ(messages.shown[0].text, kConnectionFailureText);
        }
        EXPECT_FALSE(fx.engine->LastUpdateQuery().answered);
        EXPECT_EQ(MapKeys(fx), QStringList({Id(1), Id(2), Id(3)}));
        ASSERT_NE(fx.InMap(Id(1)), nullptr);
        EXPECT_EQ(fx.InMap(Id(1))->m_newVersion, "2.0.0.0");
        EXPECT_EQ(fx.InMap(Id(1))->m_downloadUrl, "http://127.0.0.1:9/1_new.exe");
        EXPECT_EQ(fx.InMap(Id(2))->m_ignore, 1);
        EXPECT_EQ(fx.InMap(Id(3))->m_newVersion, "");
        EXPECT_EQ(fx.Store().CountOutdated(), 1);
        EXPECT_EQ(fx.Store().CountIgnored(), 1);
        EXPECT_EQ(fx.Store().m_scanStartTime, startBefore);
        EXPECT_EQ(fx.Store().m_scanEndTime, endBefore);
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
        EXPECT_EQ(fx.files.ReadConfigIni(), iniBefore);
    }
}

// Without an earlier scan the devices just read are shown, marked as never checked: none counts as current,
// no scan time shows, and nothing is saved. A later scan that the service answers (with an empty list: no
// offers) checks them and saves.
TEST(DeviceScan, AFailedUpdateQueryWithoutAnEarlierScanKeepsTheDevicesMarkedAsNotChecked)
{
    for (const QueryFailure& c : QueryFailures())
    {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 2);
        fx.answeringService = false;
        // read by the server's thread: the reply over the socket is no ordering the thread sanitizer sees
        std::atomic<bool> fails = true;
        loophttp::Server server(
            [&](const loophttp::Request&)
            { return fails ? Answer(c) : loophttp::Response(200, ""); });
        EnvGuard env;
        if (c.where == QueryFailure::Where::MistypedVariable)
            env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()).mid(7));
        else if (c.where == QueryFailure::Where::Serves)
            env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
        // else: the test main's closed port

        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            SCOPED_TRACE(attempt);
            fx.Scan();
            EXPECT_EQ(MapKeys(fx), QStringList({Id(1), Id(2)}));
            EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::ServiceUnreached);
            EXPECT_EQ(fx.Store().CountCurrent(), 0);
            EXPECT_EQ(fx.Store().CountUnchecked(), 2);
            EXPECT_EQ(fx.Store().CountOutdated(), 0);
            // the time of a try whose query was not answered is not the last scan's
            EXPECT_EQ(fx.Store().GetScanStartTime(), "");
            EXPECT_FALSE(QFileInfo::exists(fx.Store().ConfigBinPath()));
            EXPECT_EQ(messages.shown.size(), static_cast<size_t>(attempt));
        }
        // an ignore mark set meanwhile saves the settings, never the unchecked devices as a scan
        const_cast<CDeviceInfo*>(fx.InMap(Id(1)))->m_ignore = 1;
        EXPECT_TRUE(fx.Store().SaveScanResults());
        EXPECT_FALSE(QFileInfo::exists(fx.Store().ConfigBinPath()));

        fails = false;
        env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
        fx.Scan();
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        EXPECT_EQ(fx.Store().CountCurrent(), 1);
        EXPECT_EQ(fx.Store().CountIgnored(), 1);
        EXPECT_EQ(fx.Store().GetScanStartTime(), "March 05, 2024 03:07 PM");
        EXPECT_TRUE(QFileInfo::exists(fx.Store().ConfigBinPath()));
        EXPECT_EQ(messages.shown.size(), 2u);
    }
}

// A stop given while the service is being asked ends the request at once, untold, and the scan ends as a
// stopped one: nothing is saved. Without an earlier scan the devices read stay, not checked; with one, the
// last scan stays as it was.
TEST(DeviceScan, AStopWhileTheServiceIsAskedEndsTheQueryAtOnceUntold)
{
    for (const bool earlierScan : {false, true})
    {
        SCOPED_TRACE(earlierScan ? "after a scan" : "first scan");
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 2);
        fx.answeringService = false;
        std::atomic<bool> hold{false};
        loophttp::Server server(
            [&](const loophttp::Request&)
            {
                loophttp::Response answer(200, OfferFor(1));
                if (hold)
                    answer.stall = loophttp::Stall::BeforeHeaders;
                return answer;
            });
        EnvGuard env;
        env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
        fx.Engine().SetClock(StepClock());
        if (earlierScan)
            fx.Scan();
        const QByteArray binBefore = fx.files.ReadConfigBin();
        const QByteArray iniBefore = fx.files.ReadConfigIni();
        const QString startBefore = fx.Store().m_scanStartTime;

        // the service takes the device list and keeps its answer back, far longer than the test waits
        hold = true;
        fx.engine->m_timeout = 60000;
        fx.recorder.events.clear();
        std::thread scan([&] { fx.Scan(); });
        const size_t asked = earlierScan ? 2u : 1u;
        // (at most a minute: a safety net only)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server.RequestCount() < asked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.RequestCount(), asked);
        fx.Engine().Cancel();
        scan.join();

        EXPECT_EQ(fx.recorder.Sequence(),
                  QStringList({"ScanStarted", "ScanDeviceFound*2", "ScanSearchingUpdates", "ScanFinished"}));
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text.toStdString();
        EXPECT_FALSE(fx.engine->LastUpdateQuery().answered);
        EXPECT_EQ(fx.engine->LastUpdateQuery().problem, "the request was stopped");
        EXPECT_EQ(MapKeys(fx), QStringList({Id(1), Id(2)}));
        EXPECT_EQ(fx.Store().m_scanStartTime, startBefore);
        EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
        EXPECT_EQ(fx.files.ReadConfigIni(), iniBefore);
        if (earlierScan)
        {
            // the last scan, read again, with its offer
            EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
            EXPECT_EQ(fx.Store().CountOutdated(), 1);
        }
        else
        {
            EXPECT_FALSE(QFileInfo::exists(fx.Store().ConfigBinPath()));
            EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::ScanStopped);
            EXPECT_EQ(fx.Store().CountCurrent(), 0);
            EXPECT_EQ(fx.Store().CountUnchecked(), 2);
        }
    }
}

// ---- an answer that did not reach every device ----

namespace
{
// Offers for D01 and D02, then whatever ends the reply early.
struct InPartCase
{
    const char* name;
    std::function<loophttp::Response()> answer;
};

std::vector<InPartCase> InPartCases()
{
    const std::string twoOffers = OfferFor(1) + OfferFor(2);
    return {
        {"cutAtTheCapacity",
         [twoOffers]
         {
             // a third offer so long that the reply goes on past its 65,534 bytes
             halvane::Drivers third;
             halvane::DeviceDriver* offer = third.add_driver();
             offer->set_hardware_id(Id(3).toStdString());
             offer->set_driver_version("9.9.9.9");
             offer->set_download_url(std::string(70000, 'u'));
             return loophttp::Response(200, twoOffers + third.SerializePartialAsString());
         }},
        {"damagedAfterWholeEntries", [twoOffers] { return loophttp::Response(200, twoOffers + "\xff\xff"); }},
        // no length announced: the connection's end looks like the reply's, but its last entry is cut
        {"connectionClosedInsideAnEntry",
         [twoOffers]
         {
             loophttp::Response response(200, twoOffers + OfferFor(3));
             response.omitContentLength = true;
             response.closeAfterBodyBytes = twoOffers.size() + 7;
             return response;
         }},
    };
}

const QString kAnsweredInPartText = QString::fromUtf8(
    "Die Antwort der Treiber-Datenbank war unvollständig. Nicht geprüft: 2 Treiber. Ob es für diese neuere "
    "Treiber gibt, ist nicht bekannt; sie werden als „nicht geprüft“ angezeigt, bis die Treiber-Datenbank "
    "einen Scan vollständig beantwortet. Bitte scannen Sie später erneut.");
} // namespace

// A reply cut at its capacity, damaged after whole entries, or ended inside an entry reached only the devices
// of the offers read: those count as outdated, and every other device is not checked, never current. The
// window says so once, with how many were not checked. The scan is saved with the mark beside config.bin, so
// that a restart reads the same; a failed query keeps it so, and the next whole answer checks them all and
// takes the mark away.
TEST(DeviceScan, AnAnswerInPartChecksOnlyTheDevicesItReached)
{
    for (const InPartCase& c : InPartCases())
    {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 4);
        fx.answeringService = false;
        enum class Answer
        {
            Whole,
            InPart,
            Fails,
        };
        std::atomic<Answer> answer{Answer::Whole};
        loophttp::Server server(
            [&](const loophttp::Request&)
            {
                switch (answer.load())
                {
                case Answer::Whole:
                    return loophttp::Response(200, OfferFor(4));
                case Answer::InPart:
                    return c.answer();
                case Answer::Fails:
                    break;
                }
                return loophttp::Response(500, "");
            });
        EnvGuard env;
        env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
        const QString mark = fx.Store().UncheckedMarkPath();

        // a scan answered whole: D04 outdated, the rest current
        fx.Scan();
        ASSERT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        ASSERT_EQ(fx.Store().CountCurrent(), 3);
        ASSERT_FALSE(QFileInfo::exists(mark));

        answer = Answer::InPart;
        testing::internal::CaptureStderr();
        fx.Scan();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("after 2 complete offers"), std::string::npos) << err;
        EXPECT_NE(err.find("the devices it did not reach were not checked"), std::string::npos) << err;
        const auto expectInPart = [&](CDataStore& store)
        {
            EXPECT_EQ(store.DriversChecked(), CDataStore::DriverCheck::ReplyIncomplete);
            EXPECT_EQ(store.CountOutdated(), 2);
            EXPECT_EQ(store.CountCurrent(), 0);
            EXPECT_EQ(store.CountUnchecked(), 2);
            ASSERT_NE(store.FindDevice(Id(1)), nullptr);
            EXPECT_EQ(store.FindDevice(Id(1))->m_newVersion, "9.9.9.9");
            ASSERT_NE(store.FindDevice(Id(4)), nullptr);
            EXPECT_EQ(store.FindDevice(Id(4))->m_newVersion, "");
        };
        expectInPart(fx.Store());
        EXPECT_TRUE(fx.engine->LastUpdateQuery().answered);
        EXPECT_FALSE(fx.engine->LastUpdateQuery().complete);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, kAnsweredInPartText);
        EXPECT_EQ(messages.shown[0].style, 0);
        // saved, with the mark beside it: a restart reads the same
        EXPECT_TRUE(fx.Store().ScanSaved());
        EXPECT_TRUE(QFileInfo(mark).isFile());
        expectInPart(*fx.files.Make());
        // an ignore mark saved meanwhile keeps the mark
        const_cast<CDeviceInfo*>(fx.InMap(Id(3)))->m_ignore = 1;
        ASSERT_TRUE(fx.Store().SaveScanResults());
        EXPECT_TRUE(QFileInfo(mark).isFile());
        EXPECT_EQ(fx.files.Make()->CountUnchecked(), 1);
        const_cast<CDeviceInfo*>(fx.InMap(Id(3)))->m_ignore = 0;
        ASSERT_TRUE(fx.Store().SaveScanResults());

        // a query that fails keeps the scan answered in part as it was
        answer = Answer::Fails;
        const QByteArray binBefore = fx.files.ReadConfigBin();
        fx.Scan();
        expectInPart(fx.Store());
        EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
        EXPECT_TRUE(QFileInfo(mark).isFile());
        EXPECT_EQ(messages.shown.size(), 2u); // the connection failure

        // the next whole answer checks every device, and the mark goes
        answer = Answer::Whole;
        fx.Scan();
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        EXPECT_EQ(fx.Store().CountCurrent(), 3);
        EXPECT_EQ(fx.Store().CountUnchecked(), 0);
        EXPECT_FALSE(QFileInfo::exists(mark));
        EXPECT_EQ(fx.files.Make()->DriversChecked(), CDataStore::DriverCheck::Checked);
        EXPECT_EQ(messages.shown.size(), 2u);
    }
}

// An answer cut or damaged only after it had an offer for every device reached them all: the scan is
// answered whole. The window says nothing of an incomplete answer, no driver is "nicht geprüft", and the mark
// an earlier answer in part left goes.
TEST(DeviceScan, AnAnswerCutOnlyAfterAnOfferForEveryDeviceIsWhole)
{
    const std::string everyOffer = OfferFor(1) + OfferFor(2) + OfferFor(3);
    const InPartCase cases[] = {
        {"damagedAfterEveryOffer", [everyOffer] { return loophttp::Response(200, everyOffer + "\xff\xff"); }},
        {"cutAtTheCapacityAfterEveryOffer",
         [everyOffer]
         {
             // a last offer for a device the machine does not have, so long that the reply goes on past its
             // 65,534 bytes
             halvane::Drivers more;
             halvane::DeviceDriver* offer = more.add_driver();
             offer->set_hardware_id(Id(9).toStdString());
             offer->set_driver_version("9.9.9.9");
             offer->set_download_url(std::string(70000, 'u'));
             return loophttp::Response(200, everyOffer + more.SerializePartialAsString());
         }},
    };
    for (const InPartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 3);
        fx.answeringService = false;
        std::atomic<bool> inPart{true};
        loophttp::Server server(
            [&](const loophttp::Request&)
            { return inPart ? loophttp::Response(200, OfferFor(1) + "\xff") : c.answer(); });
        EnvGuard env;
        env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
        const QString mark = fx.Store().UncheckedMarkPath();
        fx.Scan();
        ASSERT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::ReplyIncomplete);
        ASSERT_TRUE(QFileInfo(mark).isFile());
        ASSERT_EQ(messages.shown.size(), 1u);

        inPart = false;
        testing::internal::CaptureStderr();
        fx.Scan();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("every device it was asked about has its offer all the same"), std::string::npos)
            << err;
        EXPECT_TRUE(fx.engine->LastUpdateQuery().complete);
        EXPECT_EQ(messages.shown.size(), 1u); // nothing more
        const auto expectWhole = [](CDataStore& store)
        {
            EXPECT_EQ(store.DriversChecked(), CDataStore::DriverCheck::Checked);
            EXPECT_EQ(store.CountOutdated(), 3);
            EXPECT_EQ(store.CountUnchecked(), 0);
        };
        expectWhole(fx.Store());
        expectWhole(*fx.files.Make()); // as a restart reads it
        EXPECT_TRUE(fx.Store().ScanSaved());
        EXPECT_FALSE(QFileInfo::exists(mark));
    }
}

// The mark is written before the scan it belongs to: a mark that cannot be written saves no scan (the last
// one stays, with what it said), and the window says the scan was not saved.
TEST(DeviceScan, AnAnswerInPartWhoseMarkCannotBeWrittenSavesNoScan)
{
    RecordingMessages messages;
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 4);
    fx.answeringService = false;
    std::atomic<bool> inPart{false};
    loophttp::Server server(
        [&](const loophttp::Request&)
        { return loophttp::Response(200, inPart ? OfferFor(1) + "\xff" : OfferFor(4)); });
    EnvGuard env;
    env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
    fx.Scan();
    ASSERT_TRUE(fx.Store().ScanSaved());
    const QByteArray binBefore = fx.files.ReadConfigBin();
    // a folder stands where the mark goes
    ASSERT_TRUE(QDir().mkpath(fx.Store().UncheckedMarkPath() + QStringLiteral("/inside")));

    inPart = true;
    testing::internal::CaptureStderr();
    fx.Scan();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fx.Store().ScanSaved());
    EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
    EXPECT_NE(err.find("the scan could not be saved: " + fx.Store().UncheckedMarkPath().toStdString()),
              std::string::npos)
        << err;
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(messages.shown[0].text.startsWith(
        QString::fromUtf8("Das Ergebnis des Scans konnte nicht gespeichert werden: ")))
        << messages.shown[0].text.toStdString();
    EXPECT_EQ(messages.shown[1].text.left(52), kAnsweredInPartText.left(52));
    // the pages show the scan answered in part until the program ends
    EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::ReplyIncomplete);
}

// Only a file or a link at the mark's name is the program's mark, and only that is taken away when a scan is
// answered whole (a link as a link: what it points to stays). Anything else there, a folder with what it
// holds, is left as it is. A mark that stays, whatever keeps it (a folder, a file nobody may remove), is told
// in the window and on standard error: the scan is saved, but every later start reads it as answered in part.
TEST(DeviceScan, OnlyAFileOrLinkAtTheMarksNameIsRemovedAndAMarkThatStaysIsTold)
{
    enum class Place
    {
        File,
        Link,
        FolderOfTwoFiles,
        ImmutableFile, // a file even root cannot remove
    };
    const struct
    {
        const char* name;
        Place place;
        const char* reason; // in the window; nullptr: the mark is removed
        const char* words;  // on standard error
    } cases[] = {
        {"a file", Place::File, nullptr, nullptr},
        {"a link", Place::Link, nullptr, nullptr},
        {"a folder holding two files", Place::FolderOfTwoFiles, "Der Pfad ist ein Ordner, keine Datei.",
         "it is a folder, and only a file is removed"},
        {"a file nobody may remove", Place::ImmutableFile, nullptr, "Operation not permitted"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 3);
        fx.Scan();
        ASSERT_TRUE(fx.Store().ScanSaved());
        ASSERT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        const QString mark = fx.Store().UncheckedMarkPath();
        const QString elsewhere = fx.files.temp.Write(QStringLiteral("elsewhere.txt"), "not the program's");
        switch (c.place)
        {
        case Place::File:
        case Place::ImmutableFile:
            fx.files.temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.bin.unchecked"), "mark\n");
            break;
        case Place::Link:
            ASSERT_TRUE(QFile::link(elsewhere, mark));
            break;
        case Place::FolderOfTwoFiles:
            fx.files.temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.bin.unchecked/one"), "1");
            fx.files.temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.bin.unchecked/two"), "2");
            break;
        }
        if (c.place == Place::ImmutableFile)
        {
            if (::geteuid() != 0)
                continue; // only root may set the flag; for a user the folder is the mark that stays
            ASSERT_TRUE(SetImmutable(QFile::encodeName(mark), true))
                << "the file system has no immutable flag";
        }
        // the start reads the saved scan as answered in part
        EXPECT_EQ(fx.files.Make()->DriversChecked(), CDataStore::DriverCheck::ReplyIncomplete);
        const QByteArray binBefore = fx.files.ReadConfigBin();
        ASSERT_TRUE(QFile::remove(fx.files.ConfigBin())); // so that its writing shows

        testing::internal::CaptureStderr();
        fx.Scan();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.place == Place::ImmutableFile)
            SetImmutable(QFile::encodeName(mark), false);

        // the scan answered whole is saved either way
        EXPECT_TRUE(fx.Store().ScanSaved());
        EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        EXPECT_EQ(QFile(elsewhere).size(), 17) << "what a link points to stays";
        if (!c.words)
        {
            EXPECT_FALSE(QFileInfo::exists(mark) || QFileInfo(mark).isSymLink());
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(err.find("could not be removed"), std::string::npos) << err;
            EXPECT_FALSE(fx.Store().UncheckedMarkLeft().has_value());
            EXPECT_EQ(fx.files.Make()->DriversChecked(), CDataStore::DriverCheck::Checked);
            continue;
        }
        // left as it was
        if (c.place == Place::FolderOfTwoFiles)
        {
            EXPECT_EQ(QDir(mark).entryList(QDir::Files, QDir::Name), QStringList({"one", "two"}));
        }
        else
        {
            EXPECT_TRUE(QFileInfo(mark).isFile());
        }
        const std::optional<CDataStore::ReadProblem> left = fx.Store().UncheckedMarkLeft();
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->path, mark);
        EXPECT_NE(err.find("Brenvik Drivers: " + mark.toStdString() + " could not be removed: " + c.words +
                           "; until it is, every start shows the saved scan's devices without a newer driver "
                           "as not checked"),
                  std::string::npos)
            << err;
        ASSERT_EQ(messages.shown.size(), 1u) << err;
        const QString reason =
            c.reason ? QString::fromUtf8(c.reason) : platform::SystemErrorText(EPERM); // the system's words
        EXPECT_EQ(
            messages.shown[0].text,
            QString::fromUtf8("Der Scan ist gespeichert, aber die Markierung, dass eine frühere Antwort der "
                              "Treiber-Datenbank unvollständig war, konnte nicht entfernt werden: ") +
                reason +
                QString::fromUtf8("\nBis sie entfernt ist, zeigt Brenvik Drivers bei jedem Start die "
                                  "Treiber ohne neuere Version als „nicht geprüft“ an.\n\nDatei: ") +
                mark);
        // and so it is, until the mark goes
        EXPECT_EQ(fx.files.Make()->DriversChecked(), CDataStore::DriverCheck::ReplyIncomplete);
        EXPECT_EQ(fx.files.Make()->CountCurrent(), 0);
    }
}

// ---- a scan that cannot be saved ----

// A scan the service answered whose result cannot be written says so in the window, with the German reason
// every page gives for the failed call and the folder, and on standard error with the system's words. The
// pages keep showing the new scan; what was saved before stays byte for byte.
TEST(DeviceScan, AScanThatCannotBeSavedSaysWhy)
{
    const struct
    {
        const char* name;
        const char* reason;      // in the window
        const char* systemWords; // on standard error
    } cases[] = {
        {"diskFull", "Auf dem Laufwerk ist kein Platz mehr.", "File too large"},
        {"dataFolderIsAFile", "Ein Teil des Pfads ist eine Datei, kein Ordner.", "Not a directory"},
        {"readOnlyDataFolder", "Zugriff verweigert.", nullptr}, // the protected folder's words
        {"folderAtConfigBin", "Der Pfad ist ein Ordner, keine Datei.", "Is a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        RecordingMessages messages;
        ScanFixture fx;
        AddDisplayDevices(fx.machine, 3);
        fx.Scan();
        ASSERT_TRUE(fx.Store().ScanSaved());
        const QString folder = fx.files.DataFolder();
        if (name == "dataFolderIsAFile")
        {
            // the data folder cannot be made: a file stands in its place
            ASSERT_TRUE(QDir(folder).removeRecursively());
            fx.files.temp.Write(QStringLiteral("appdata/Brenvik Drivers"), "a file");
        }
        if (name == "folderAtConfigBin")
        {
            ASSERT_TRUE(QFile::remove(fx.files.ConfigBin()));
            fx.files.temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.bin/inside"), "x");
        }
        std::optional<WriteProtectedFolder> readOnly;
        if (name == "readOnlyDataFolder")
        {
            readOnly.emplace(folder);
            ASSERT_TRUE(readOnly->made);
        }
        const char* systemWords = c.systemWords ? c.systemWords : readOnly->SystemWords();
        const QByteArray binBefore = fx.files.ReadConfigBin();
        const QByteArray iniBefore = fx.files.ReadConfigIni();

        testing::internal::CaptureStderr();
        {
            std::optional<FileSizeLimit> full;
            if (name == "diskFull")
            {
                // a file-size limit makes writes fail as a full disk would: smaller than either file, larger
                // than what goes to the captured standard error
                EXPECT_GT(std::min(binBefore.size(), iniBefore.size()), 300);
                full.emplace(300);
            }
            fx.Scan();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        readOnly.reset();

        ASSERT_EQ(messages.shown.size(), 1u) << err;
        const QString text = messages.shown[0].text;
        EXPECT_TRUE(
            text.startsWith(QString::fromUtf8("Das Ergebnis des Scans konnte nicht gespeichert werden: ") +
                            QString::fromUtf8(c.reason) + QStringLiteral("\n")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Ordner: ") + folder)) << text.toStdString();
        EXPECT_EQ(messages.shown[0].style, 0);
        EXPECT_NE(err.find("Brenvik Drivers: the scan could not be saved: " + folder.toStdString()),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(systemWords), std::string::npos) << err;
        EXPECT_FALSE(fx.Store().ScanSaved());
        // the new scan is what the pages show
        EXPECT_EQ(fx.MapSize(), 3u);
        EXPECT_EQ(fx.Store().DriversChecked(), CDataStore::DriverCheck::Checked);
        EXPECT_EQ(fx.files.ReadConfigBin(), binBefore);
        EXPECT_EQ(fx.files.ReadConfigIni(), iniBefore);
    }
}

// Only the settings file written with the scan fails (a folder stands in its place): the scan itself is
// saved, and the message says what was not, the settings, not that the last scan stays.
TEST(DeviceScan, ASettingsFileThatCannotBeWrittenWithTheScanIsToldAsSuch)
{
    RecordingMessages messages;
    ScanFixture fx;
    AddDisplayDevices(fx.machine, 3);
    fx.Scan();
    ASSERT_TRUE(fx.Store().ScanSaved());
    const QByteArray binBefore = fx.files.ReadConfigBin();
    ASSERT_FALSE(binBefore.isEmpty());
    ASSERT_TRUE(QFile::remove(fx.files.ConfigBin())); // so that its writing shows
    ASSERT_TRUE(QFile::remove(fx.files.ConfigIni()));
    ASSERT_TRUE(QDir().mkpath(fx.files.ConfigIni()));

    testing::internal::CaptureStderr();
    fx.Scan();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(messages.shown.size(), 1u) << err;
    EXPECT_EQ(messages.shown[0].text,
              QString::fromUtf8("Die Einstellungen konnten nicht gespeichert werden:\n") +
                  fx.files.ConfigIni() + QString::fromUtf8("\nDer Pfad ist ein Ordner, keine Datei."));
    EXPECT_NE(err.find("Brenvik Drivers: the settings could not be saved in " +
                       fx.files.ConfigIni().toStdString() + ": Is a directory"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("the scan could not be saved"), std::string::npos) << err;
    EXPECT_FALSE(fx.Store().ScanSaved());
    EXPECT_TRUE(fx.Store().ScanFileWritten());
    EXPECT_EQ(fx.files.ReadConfigBin(), binBefore); // the same machine scanned again
    EXPECT_TRUE(QFileInfo(fx.files.ConfigIni()).isDir());
}
