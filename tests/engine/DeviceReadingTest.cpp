// Reading one device: name, class, hardware identifier, size limits, the installed driver by both ways.
#include "MachineFixture.h"

#include "engine/DataStore.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
using namespace fixture_guids;

const QString kHardwareId = QStringLiteral("PCI\\VEN_1234&DEV_0001");

QString Many(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

struct ReadSetup
{
    MachineFixture& machine;
    QJsonObject& cls;
    QJsonObject& device;

    void Property(const char* name, const QJsonValue& value)
    {
        MachineFixture::SetProperty(device, QLatin1String(name), value);
    }
};

struct ReadCase
{
    const char* label;
    std::function<void(ReadSetup&)> setup;
    bool notified;
    bool inMap;
    QString name = QStringLiteral("Fixture Card");
    QString className = QStringLiteral("Display");
    QString classDescription = QStringLiteral("Grafikkarten");
    int classImage = 5;
    QString hardwareId = kHardwareId;
    QString compatibleId = QString();
};

// Rows show by their label in test lists.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.label;
}

const QString kUnplugged = QStringLiteral("Unplugged Devices");

const ReadCase kReadCases[] = {
    {.label = "PresentDeviceTakesDescriptionAndClass",
     .setup = [](ReadSetup&) {},
     .notified = true,
     .inMap = true},
    {.label = "FriendlyNameWinsOverDescription",
     .setup = [](ReadSetup& s) { s.Property("FriendlyName", QStringLiteral("My Card")); },
     .notified = true,
     .inMap = true,
     .name = QStringLiteral("My Card")},
    {.label = "PresentDeviceIgnoresLocation",
     .setup = [](ReadSetup& s) { s.Property("LocationInformation", QStringLiteral("PCI bus 1, device 0")); },
     .notified = true,
     .inMap = true},
    {.label = "UnpluggedDescriptionGetsLocation",
     .setup =
         [](ReadSetup& s)
     {
         s.device.insert(QStringLiteral("status"), 13);
         s.Property("DeviceDesc", QStringLiteral("USB Root Hub"));
         s.Property("LocationInformation", QStringLiteral("Port_#0002"));
     },
     .notified = true,
     .inMap = true,
     .name = QStringLiteral("USB Root Hub - Port_#0002"),
     .className = kUnplugged,
     .classDescription = kUnplugged},
    {.label = "UnpluggedFriendlyNameAlone",
     .setup =
         [](ReadSetup& s)
     {
         s.device.insert(QStringLiteral("status"), 13);
         s.Property("FriendlyName", QStringLiteral("My Hub"));
         s.Property("LocationInformation", QStringLiteral("Port_#0002"));
     },
     .notified = true,
     .inMap = true,
     .name = QStringLiteral("My Hub"),
     .className = kUnplugged,
     .classDescription = kUnplugged},
    {.label = "UnpluggedWithoutLocation",
     .setup = [](ReadSetup& s) { s.device.insert(QStringLiteral("status"), 13); },
     .notified = true,
     .inMap = true,
     .className = kUnplugged,
     .classDescription = kUnplugged},
    {.label = "OtherDevNodeCodeCountsAsPresent",
     .setup = [](ReadSetup& s) { s.device.insert(QStringLiteral("status"), 37); },
     .notified = true,
     .inMap = true},
    {.label = "ClassNamedUnpluggedInOtherCaseGetsLocation",
     .setup =
         [](ReadSetup& s)
     {
         s.cls.insert(QStringLiteral("name"), QStringLiteral("UNPLUGGED DEVICES (old)"));
         s.Property("LocationInformation", QStringLiteral("Slot 3"));
     },
     .notified = true,
     .inMap = true,
     .name = QStringLiteral("Fixture Card - Slot 3"),
     .className = QStringLiteral("UNPLUGGED DEVICES (old)")},
    {.label = "NameUnknownDevicePassedOver",
     .setup = [](ReadSetup& s) { s.Property("DeviceDesc", QStringLiteral("Unknown device")); },
     .notified = false,
     .inMap = false},
    {.label = "NameUpperCaseUnknownPassedOver",
     .setup = [](ReadSetup& s) { s.Property("DeviceDesc", QStringLiteral("UNKNOWN")); },
     .notified = false,
     .inMap = false},
    {.label = "NameLowerCaseUnknownPrefixPassedOver",
     .setup = [](ReadSetup& s) { s.Property("DeviceDesc", QStringLiteral("unknownX")); },
     .notified = false,
     .inMap = false},
    {.label = "FriendlyNameUnknownPassedOver",
     .setup = [](ReadSetup& s) { s.Property("FriendlyName", QStringLiteral("Unknown")); },
     .notified = false,
     .inMap = false},
    {.label = "UnpluggedUnknownWithLocationPassedOver",
     .setup =
         [](ReadSetup& s)
     {
         s.device.insert(QStringLiteral("status"), 13);
         s.Property("DeviceDesc", QStringLiteral("Unknown"));
         s.Property("LocationInformation", QStringLiteral("Port_#1"));
     },
     .notified = false,
     .inMap = false},
    {.label = "UnknownInsideNameKept",
     .setup = [](ReadSetup& s) { s.Property("DeviceDesc", QStringLiteral("An Unknown Device")); },
     .notified = true,
     .inMap = true,
     .name = QStringLiteral("An Unknown Device")},
    {.label = "HardwareIdSwdPassedOver",
     .setup = [](ReadSetup& s)
     { s.Property("HardwareID", QJsonArray{QStringLiteral("SWD\\MSRRAS\\MS_NDISWANIP")}); },
     .notified = false,
     .inMap = false},
    {.label = "HardwareIdLowerCaseSwPassedOver",
     .setup = [](ReadSetup& s)
     { s.Property("HardwareID", QJsonArray{QStringLiteral("sw\\{96E080C7-143C-11D1-B40F-00A0C9223196}")}); },
     .notified = false,
     .inMap = false},
    {.label = "SwOnlyInLaterIdentifierKept",
     .setup =
         [](ReadSetup& s) {
             s.Property("HardwareID", QJsonArray{QStringLiteral("PCI\\X"), QStringLiteral("SWD\\Y")});
         },
     .notified = true,
     .inMap = true,
     .hardwareId = QStringLiteral("PCI\\X")},
    {.label = "SwInsideFirstIdentifierKept",
     .setup = [](ReadSetup& s) { s.Property("HardwareID", QJsonArray{QStringLiteral("ROOT\\SW_DEVICE")}); },
     .notified = true,
     .inMap = true,
     .hardwareId = QStringLiteral("ROOT\\SW_DEVICE")},
    {.label = "NoHardwareIdNotNotified",
     .setup = [](ReadSetup& s) { s.Property("HardwareID", QJsonValue::Undefined); },
     .notified = false,
     .inMap = false},
    {.label = "EmptyHardwareIdListNotNotified",
     .setup = [](ReadSetup& s) { s.Property("HardwareID", QJsonArray()); },
     .notified = false,
     .inMap = false},
    {.label = "NoNameNotNotified",
     .setup = [](ReadSetup& s) { s.Property("DeviceDesc", QJsonValue::Undefined); },
     .notified = false,
     .inMap = false},
    {.label = "FriendlyNameOf499CharactersUsed",
     .setup = [](ReadSetup& s) { s.Property("FriendlyName", Many('F', 499)); },
     .notified = true,
     .inMap = true,
     .name = Many('F', 499)},
    {.label = "FriendlyNameOf500CharactersCountsAsAbsent",
     .setup = [](ReadSetup& s) { s.Property("FriendlyName", Many('F', 500)); },
     .notified = true,
     .inMap = true},
    {.label = "BothNamesOf500CharactersGiveNoName",
     .setup =
         [](ReadSetup& s)
     {
         s.Property("FriendlyName", Many('F', 500));
         s.Property("DeviceDesc", Many('D', 500));
     },
     .notified = false,
     .inMap = false},
    {.label = "UnpluggedLocationOf500CharactersCountsAsAbsent",
     .setup =
         [](ReadSetup& s)
     {
         s.device.insert(QStringLiteral("status"), 13);
         s.Property("LocationInformation", Many('L', 500));
     },
     .notified = true,
     .inMap = true,
     .className = kUnplugged,
     .classDescription = kUnplugged},
    {.label = "HardwareIdListOf1000BytesRead",
     .setup = [](ReadSetup& s) { s.Property("HardwareID", QJsonArray{Many('H', 498)}); },
     .notified = true,
     .inMap = true,
     .hardwareId = Many('H', 498)},
    {.label = "HardwareIdListOf1002BytesCountsAsAbsent",
     .setup = [](ReadSetup& s) { s.Property("HardwareID", QJsonArray{Many('H', 499)}); },
     .notified = false,
     .inMap = false},
    {.label = "FirstCompatibleIdentifierTaken",
     .setup =
         [](ReadSetup& s)
     {
         s.Property("CompatibleIDs",
                    QJsonArray{QStringLiteral("PCI\\CC_030000"), QStringLiteral("PCI\\CC_0300")});
     },
     .notified = true,
     .inMap = true,
     .compatibleId = QStringLiteral("PCI\\CC_030000")},
    {.label = "DeviceWithoutDriverNotifiedButNotKept",
     .setup = [](ReadSetup& s) { s.device.remove(QStringLiteral("classDrivers")); },
     .notified = true,
     .inMap = false},
    {.label = "ClassDescriptionOf499Characters",
     .setup = [](ReadSetup& s) { s.cls.insert(QStringLiteral("description"), Many('G', 499)); },
     .notified = true,
     .inMap = true,
     .classDescription = Many('G', 499)},
    {.label = "ClassDescriptionOf500CharactersGivesClassName",
     .setup = [](ReadSetup& s) { s.cls.insert(QStringLiteral("description"), Many('G', 500)); },
     .notified = true,
     .inMap = true,
     .classDescription = QStringLiteral("Display")},
    {.label = "EmptyClassDescriptionGivesClassName",
     .setup = [](ReadSetup& s) { s.cls.insert(QStringLiteral("description"), QString()); },
     .notified = true,
     .inMap = true,
     .classDescription = QStringLiteral("Display")},
    {.label = "ClassWithoutInstallerKeyLeavesClassFieldsEmpty",
     .setup = [](ReadSetup& s) { s.cls.insert(QStringLiteral("installerKey"), false); },
     .notified = true,
     .inMap = true,
     .className = QString(),
     .classDescription = QString(),
     .classImage = 0},
    {.label = "ClassWithoutImageGivesZero",
     .setup = [](ReadSetup& s) { s.cls.remove(QStringLiteral("image")); },
     .notified = true,
     .inMap = true,
     .classImage = 0},
    {.label = "NoClassImageListGivesZero",
     .setup = [](ReadSetup& s) { s.machine.Failures().insert(QStringLiteral("classImageList"), true); },
     .notified = true,
     .inMap = true,
     .classImage = 0},
    {.label = "ClassWithoutNameKeepsDescription",
     .setup = [](ReadSetup& s) { s.cls.remove(QStringLiteral("name")); },
     .notified = true,
     .inMap = true,
     .className = QString()},
    {.label = "DeviceOfNoClassKeepsClassFieldsEmpty",
     .setup = [](ReadSetup& s) { s.device.insert(QStringLiteral("classGuid"), kNoClass); },
     .notified = true,
     .inMap = true,
     .className = QString(),
     .classDescription = QString(),
     .classImage = 0},
};

class DeviceReading : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(DeviceReading, NameClassAndIdentifier)
{
    const ReadCase& c = GetParam();
    ScanFixture fx;
    QJsonObject& cls =
        fx.machine.AddClass(kDisplay, QStringLiteral("Display"), QStringLiteral("Grafikkarten"), 5);
    QJsonObject& device = fx.machine.AddDevice(kDisplay, QStringLiteral("Fixture Card"), {kHardwareId});
    MachineFixture::SetInstalledDriver(device, DriverSpec());
    ReadSetup setup{fx.machine, cls, device};
    c.setup(setup);
    fx.Scan();

    const std::vector<DeviceFields> found = fx.recorder.Found();
    ASSERT_EQ(found.size(), c.notified ? 1u : 0u);
    EXPECT_EQ(fx.MapSize(), c.inMap ? 1u : 0u);
    if (!c.notified)
        return;
    const DeviceFields& f = found.front();
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.className, c.className);
    EXPECT_EQ(f.classDescription, c.classDescription);
    EXPECT_EQ(f.classImage, c.classImage);
    EXPECT_EQ(f.hardwareId, c.hardwareId);
    EXPECT_EQ(f.compatibleId, c.compatibleId);
    if (c.inMap)
    {
        const CDeviceInfo* kept = fx.InMap(c.hardwareId);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->m_name, c.name);
        EXPECT_EQ(kept->m_className, c.className);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceReading, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

// ---- the installed driver ----

struct DriverCase
{
    const char* label;
    std::function<void(MachineFixture&, QJsonObject&)> setup;
    bool found;
    QString version = QStringLiteral("1.2.3.4");
    QString infFile = QStringLiteral("C:\\Windows\\INF\\oem1.inf");
    QString infSection = QStringLiteral("Fixture_Install.NT");
};

// Rows show by their label in test lists.
void PrintTo(const DriverCase& c, std::ostream* os)
{
    *os << c.label;
}

// A driver found the second way: the key matches the entry, oem7.inf holds a first entry that differs.
DriverSpec SecondWayDriver()
{
    DriverSpec driver;
    driver.version = QStringLiteral("5.6.7.8");
    driver.inf = QStringLiteral("C:\\Windows\\INF\\oem7.inf");
    return driver;
}

// The device's key and manufacturer from key, oem7.inf's list from list.
void SecondWay(MachineFixture& m, QJsonObject& d, const DriverSpec& key, const std::vector<DriverSpec>& list)
{
    MachineFixture::SetDriverKey(d, key);
    QString name = key.inf.mid(key.inf.lastIndexOf(QLatin1Char('\\')) + 1);
    m.AddInf(name, list);
}

void SecondWay(MachineFixture& m, QJsonObject& d)
{
    SecondWay(m, d, SecondWayDriver(), {SecondWayDriver()});
}

void SetKeyValue(QJsonObject& d, const char* name, const QJsonValue& value)
{
    QJsonObject key = d.value(QStringLiteral("driverKey")).toObject();
    if (value.isUndefined())
        key.remove(QLatin1String(name));
    else
        key.insert(QLatin1String(name), value);
    d.insert(QStringLiteral("driverKey"), key);
}

// The key names an INF whose file name has n characters.
void InfNameOfLength(MachineFixture& m, QJsonObject& d, int n)
{
    DriverSpec driver = SecondWayDriver();
    driver.inf = QStringLiteral("C:\\Windows\\INF\\") + Many('a', n - 4) + QStringLiteral(".inf");
    SecondWay(m, d, driver, {driver});
}

// Key and list agree on a text of n characters in one field.
template <QString DriverSpec::*field> void FieldOfLength(MachineFixture& m, QJsonObject& d, int n)
{
    DriverSpec driver = SecondWayDriver();
    driver.*field = Many('x', n);
    SecondWay(m, d, driver, {driver});
}

template <QString DriverSpec::*field>
void KeyDiffers(MachineFixture& m, QJsonObject& d, const QString& keyValue)
{
    DriverSpec key = SecondWayDriver();
    key.*field = keyValue;
    SecondWay(m, d, key, {SecondWayDriver()});
}

const QString kOem7 = QStringLiteral("C:\\Windows\\INF\\oem7.inf");

const DriverCase kDriverCases[] = {
    {.label = "FirstWayTakesEntryZero",
     .setup =
         [](MachineFixture&, QJsonObject& d)
     {
         DriverSpec first;
         first.version = QStringLiteral("2.0.0.0");
         DriverSpec second;
         second.version = QStringLiteral("3.0.0.0");
         d.insert(QStringLiteral("classDrivers"), QJsonArray{first.Json(), second.Json()});
     },
     .found = true,
     .version = QStringLiteral("2.0.0.0")},
    {.label = "FirstWayEmptyListFindsNothing",
     .setup = [](MachineFixture&, QJsonObject& d) { d.insert(QStringLiteral("classDrivers"), QJsonArray()); },
     .found = false},
    {.label = "UnreadableInstallParamsFindNothing",
     .setup =
         [](MachineFixture&, QJsonObject& d)
     {
         MachineFixture::SetInstalledDriver(d, DriverSpec());
         d.insert(QStringLiteral("installParams"), false);
     },
     .found = false},
    {.label = "FirstWayUnreadableDetailsLeaveInfEmpty",
     .setup =
         [](MachineFixture&, QJsonObject& d)
     {
         DriverSpec driver;
         driver.details = false;
         MachineFixture::SetInstalledDriver(d, driver);
     },
     .found = true,
     .infFile = QString(),
     .infSection = QString()},
    {.label = "RefusedFlagFallsBackToSecondWay",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         MachineFixture::SetInstalledDriver(d, DriverSpec());
         d.insert(QStringLiteral("installedDriverFlag"), false);
         SecondWay(m, d);
     },
     .found = true,
     .version = QStringLiteral("5.6.7.8"),
     .infFile = kOem7},
    {.label = "SecondWayTakesMatchAfterMismatch",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         DriverSpec other = SecondWayDriver();
         other.section = QStringLiteral("Other_Install.NT");
         other.version = QStringLiteral("9.9.9.9");
         SecondWay(m, d, SecondWayDriver(), {other, SecondWayDriver()});
     },
     .found = true,
     .version = QStringLiteral("5.6.7.8"),
     .infFile = kOem7},
    {.label = "SecondWayWithoutDriverKeyFindsNothing",
     .setup = [](MachineFixture&, QJsonObject&) {},
     .found = false},
    {.label = "SecondWayMissingDriverDesc",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         SecondWay(m, d);
         SetKeyValue(d, "DriverDesc", QJsonValue::Undefined);
     },
     .found = false},
    {.label = "SecondWayExpandSzValueRefused",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         SecondWay(m, d);
         SetKeyValue(d, "ProviderName",
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("REG_EXPAND_SZ")},
                                 {QStringLiteral("value"), QStringLiteral("Contoso Ltd.")}});
     },
     .found = false},
    {.label = "SecondWayManufacturerInOtherCase",
     .setup = [](MachineFixture& m, QJsonObject& d)
     { KeyDiffers<&DriverSpec::manufacturer>(m, d, QStringLiteral("contoso")); },
     .found = false},
    {.label = "SecondWayProviderDiffers",
     .setup = [](MachineFixture& m, QJsonObject& d)
     { KeyDiffers<&DriverSpec::provider>(m, d, QStringLiteral("Contoso Ltd")); },
     .found = false},
    {.label = "SecondWaySectionDiffers",
     .setup = [](MachineFixture& m, QJsonObject& d)
     { KeyDiffers<&DriverSpec::section>(m, d, QStringLiteral("fixture_install.nt")); },
     .found = false},
    {.label = "SecondWayDescriptionDiffers",
     .setup = [](MachineFixture& m, QJsonObject& d)
     { KeyDiffers<&DriverSpec::description>(m, d, QStringLiteral("Fixture Device ")); },
     .found = false},
    {.label = "SecondWayWithoutManufacturerProperty",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         SecondWay(m, d);
         MachineFixture::SetProperty(d, QStringLiteral("Mfg"), QJsonValue::Undefined);
     },
     .found = false},
    {.label = "SecondWayInfPathOf259Characters",
     .setup = [](MachineFixture& m, QJsonObject& d) { InfNameOfLength(m, d, 259); },
     .found = true,
     .version = QStringLiteral("5.6.7.8"),
     .infFile = (QStringLiteral("C:\\Windows\\INF\\") + Many('a', 255) + QStringLiteral(".inf")).left(259)},
    {.label = "SecondWayInfPathOf260Characters",
     .setup = [](MachineFixture& m, QJsonObject& d) { InfNameOfLength(m, d, 260); },
     .found = false},
    {.label = "SecondWayProviderOf255Characters",
     .setup = [](MachineFixture& m, QJsonObject& d) { FieldOfLength<&DriverSpec::provider>(m, d, 255); },
     .found = true,
     .version = QStringLiteral("5.6.7.8"),
     .infFile = kOem7},
    {.label = "SecondWayProviderOf256Characters",
     .setup = [](MachineFixture& m, QJsonObject& d) { FieldOfLength<&DriverSpec::provider>(m, d, 256); },
     .found = false},
    {.label = "SecondWayManufacturerOf255Characters",
     .setup = [](MachineFixture& m, QJsonObject& d) { FieldOfLength<&DriverSpec::manufacturer>(m, d, 255); },
     .found = true,
     .version = QStringLiteral("5.6.7.8"),
     .infFile = kOem7},
    {.label = "SecondWayManufacturerOf256Characters",
     .setup = [](MachineFixture& m, QJsonObject& d) { FieldOfLength<&DriverSpec::manufacturer>(m, d, 256); },
     .found = false},
    {.label = "SecondWayListCannotBeBuilt",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         SecondWay(m, d);
         d.insert(QStringLiteral("singleInfList"), false);
     },
     .found = false},
    {.label = "SecondWayMatchWithUnreadableDetails",
     .setup =
         [](MachineFixture& m, QJsonObject& d)
     {
         DriverSpec entry = SecondWayDriver();
         entry.details = false;
         SecondWay(m, d, SecondWayDriver(), {entry});
     },
     .found = false},
    {.label = "SecondWayInfUnknownToTheMachine",
     .setup = [](MachineFixture&, QJsonObject& d) { MachineFixture::SetDriverKey(d, SecondWayDriver()); },
     .found = false},
};

class InstalledDriver : public ::testing::TestWithParam<DriverCase>
{
};

TEST_P(InstalledDriver, FoundOrNot)
{
    const DriverCase& c = GetParam();
    ScanFixture fx;
    fx.machine.AddClass(kDisplay, QStringLiteral("Display"), QStringLiteral("Grafikkarten"), 5);
    QJsonObject& device = fx.machine.AddDevice(kDisplay, QStringLiteral("Fixture Card"), {kHardwareId});
    c.setup(fx.machine, device);
    fx.Scan();

    const std::vector<DeviceFields> found = fx.recorder.Found();
    ASSERT_EQ(found.size(), 1u); // notified either way
    const CDeviceInfo* kept = fx.InMap(kHardwareId);
    if (!c.found)
    {
        EXPECT_EQ(kept, nullptr);
        EXPECT_TRUE(found[0].version.isEmpty());
        EXPECT_TRUE(found[0].infFile.isEmpty());
        EXPECT_TRUE(found[0].manufacturer.isEmpty());
        return;
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_version, c.version);
    EXPECT_EQ(kept->m_date, "2023-06-12");
    EXPECT_EQ(kept->m_infFile, c.infFile);
    EXPECT_EQ(kept->m_infSection, c.infSection);
    EXPECT_FALSE(kept->m_provider.isEmpty());
    EXPECT_FALSE(kept->m_manufacturer.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, InstalledDriver, ::testing::ValuesIn(kDriverCases),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return info.param.label; });

TEST(InstalledDriver, VersionAndDateFromSixtyFourBitsThroughTheScan)
{
    ScanFixture fx;
    fx.machine.AddClass(kDisplay, QStringLiteral("Display"), QStringLiteral("Grafikkarten"), 5);
    QJsonObject& device = fx.machine.AddDevice(kDisplay, QStringLiteral("Fixture Card"), {kHardwareId});
    DriverSpec driver;
    driver.version = QStringLiteral("0x000A00004A610001");
    driver.date = QStringLiteral("132603246000000000"); // 2021-03-15 23:30 UTC
    driver.manufacturer = QStringLiteral("Fabrikam");
    driver.provider = QStringLiteral("Fabrikam Inc.");
    MachineFixture::SetInstalledDriver(device, driver);
    fx.Scan();
    const CDeviceInfo* kept = fx.InMap(kHardwareId);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_version, "10.0.19041.1");
    EXPECT_EQ(kept->m_date, "2021-03-15");
    EXPECT_EQ(kept->m_manufacturer, "Fabrikam");
    EXPECT_EQ(kept->m_provider, "Fabrikam Inc.");
}

struct VersionCase
{
    quint64 version;
    const char* text;
};

TEST(DriverFormatting, VersionFromFourSixteenBitParts)
{
    const VersionCase cases[] = {
        {0x000A00004A610001ULL, "10.0.19041.1"},
        {0xFFFF000000000000ULL, "65535.0.0.0"},
        {0xFFFFFFFFFFFFFFFFULL, "65535.65535.65535.65535"},
        {0, "0.0.0.0"},
        {0x0001000200030004ULL, "1.2.3.4"},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(FormatDriverVersion(c.version), QLatin1String(c.text)) << c.text;
}

TEST(DriverFormatting, DateIsTheUtcCalendarDay)
{
    const VersionCase cases[] = {
        {132603246000000000ULL, "2021-03-15"}, // 23:30 UTC: no time-zone shift to the next day
        {132602400000000000ULL, "2021-03-15"}, // 00:00 UTC
        {0, "1601-01-01"},
        {0x7FFFFFFFFFFFFFFFULL, "30828-09-14"}, // the last day the system converts: five year digits
        {0x8000000000000000ULL, ""},            // not a time the system converts
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(FormatDriverDate(c.version), QLatin1String(c.text)) << c.text;
}
} // namespace
