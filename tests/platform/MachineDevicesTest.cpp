// machine.json's device installation: what each member states, and how a problem in the file is reported.
#include "platform/MachineImage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
const QUuid kDisplay = QUuid::fromString(QStringLiteral("{4d36e968-e325-11ce-bfc1-08002be10318}"));
const QUuid kNet = QUuid::fromString(QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}"));

std::shared_ptr<platform::MachineImage> LoadImage(const TempFolder& temp, const QByteArray& json)
{
    temp.Write(QStringLiteral("img/machine.json"), json);
    return platform::MachineImage::Load(temp.FilePath(QStringLiteral("img")));
}

QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

const char kFullImage[] = R"({
  "classes": [
    { "guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "name": "Display", "description": "Grafikkarten",
      "image": 23 },
    { "guid": "{4d36e972-e325-11ce-bfc1-08002be10318}", "name": "Net", "installerKey": false, "cmResult": 31,
      "presentDevices": false }
  ],
  "devices": [
    { "instanceId": "PCI\\VEN_8086&DEV_46A6\\3&11583659&0&10",
      "classGuid": "{4d36e968-e325-11ce-bfc1-08002be10318}",
      "status": 13,
      "properties": {
        "FriendlyName": "Ab",
        "HardwareID": ["A", "B"],
        "LocationInformation": { "type": "REG_EXPAND_SZ", "value": "x", "size": 10 },
        "DeviceDesc": { "value": "Long", "size": 4 },
        "Mfg": { "type": "REG_DWORD", "value": 258 }
      },
      "classDrivers": [
        { "description": "Intel(R) UHD Graphics 770", "manufacturer": "Intel Corporation", "provider": "Intel",
          "date": "2021-03-15", "version": "31.0.101.4502", "inf": "C:\\Windows\\INF\\oem12.inf",
          "section": "iRPLSD_w10_DS" },
        { "date": "132603246000000000", "version": "0x000A00004A610001", "details": false }
      ]
    },
    { "instanceIdFails": true, "installParams": false, "singleInfList": false,
      "driverKey": { "InfPath": "oem7.inf", "DriverDesc": { "type": "REG_EXPAND_SZ", "value": "d" } } },
    { "classDrivers": [], "installedDriverFlag": false }
  ],
  "infs": {
    "OEM7.INF": { "drivers": [ { "description": "Realtek PCIe GbE", "section": "RTL8168.ndi" } ] }
  },
  "failures": { "deviceList": [1] }
})";

TEST(MachineDevices, EveryMemberStatesWhatTheSystemAnswers)
{
    TempFolder temp;
    const auto image = LoadImage(temp, kFullImage);
    ASSERT_TRUE(image->Errors().isEmpty()) << image->Errors().join('\n').toStdString();
    const std::shared_ptr<const platform::IDeviceInstallation> d = image->Devices();

    // classes
    QUuid guid;
    EXPECT_EQ(d->EnumerateClass(0, guid), platform::kCmSuccess);
    EXPECT_EQ(guid, kDisplay);
    EXPECT_EQ(d->EnumerateClass(1, guid), platform::kCmInvalidData);
    EXPECT_EQ(d->EnumerateClass(2, guid), platform::kCmNoSuchValue);
    EXPECT_EQ(d->ClassName(kDisplay), QStringLiteral("Display"));
    EXPECT_FALSE(d->ClassName(QUuid()).has_value());
    const std::optional<platform::RegistryKey> key = d->OpenClassInstallerKey(kDisplay);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->Value(QString())->data,
              platform::RegistryValue::Text(QStringLiteral("Grafikkarten")).data);
    EXPECT_FALSE(d->OpenClassInstallerKey(kNet).has_value());
    EXPECT_TRUE(d->CanListPresentDevices(kDisplay));
    EXPECT_FALSE(d->CanListPresentDevices(kNet));
    EXPECT_EQ(d->GetClassImageList()->IndexOf(kDisplay), 23);
    EXPECT_FALSE(d->GetClassImageList()->IndexOf(kNet).has_value());

    // the device list: the second attempt fails
    EXPECT_EQ(d->ListAllDevices()->Count(), 3);
    EXPECT_FALSE(d->ListAllDevices().has_value());
    ASSERT_TRUE(d->ListAllDevices().has_value());

    // properties as the system stores them
    const platform::DeviceRef first{0};
    using P = platform::DeviceProperty;
    EXPECT_EQ(d->DeviceClass(first), kDisplay);
    EXPECT_EQ(d->DevNodeStatus(first), platform::kCmNoSuchDevNode);
    EXPECT_EQ(d->InstanceId(first), QStringLiteral("PCI\\VEN_8086&DEV_46A6\\3&11583659&0&10"));
    EXPECT_EQ(d->Property(first, P::FriendlyName)->type, platform::kRegSz);
    EXPECT_EQ(d->Property(first, P::FriendlyName)->data, Bytes("41 00 62 00 00 00"));
    EXPECT_EQ(d->Property(first, P::HardwareId)->type, platform::kRegMultiSz);
    EXPECT_EQ(d->Property(first, P::HardwareId)->data, Bytes("41 00 00 00 42 00 00 00 00 00"));
    EXPECT_EQ(d->Property(first, P::LocationInformation)->type, platform::kRegExpandSz);
    EXPECT_EQ(d->Property(first, P::LocationInformation)->data, Bytes("78 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(d->Property(first, P::DeviceDesc)->data,
              Bytes("4C 00 6F 00")); // cut to its size: no terminator
    EXPECT_EQ(d->Property(first, P::Mfg)->type, platform::kRegDword);
    EXPECT_EQ(d->Property(first, P::Mfg)->data, Bytes("02 01 00 00"));
    EXPECT_FALSE(d->Property(first, P::CompatibleIds).has_value());

    // the installed driver, first way
    EXPECT_TRUE(d->CanReadInstallParams(first));
    EXPECT_TRUE(d->AcceptsInstalledDriverQuery(first)); // a class driver list was stated
    const std::vector<platform::DriverEntry> drivers = d->InstalledDriverList(first);
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0].info.manufacturer, "Intel Corporation");
    EXPECT_EQ(drivers[0].info.date, 132602400000000000ULL); // midnight UTC
    EXPECT_EQ(drivers[0].info.version, 0x001F000000650000ULL | 4502);
    EXPECT_EQ(drivers[0].detail->infFileName, "C:\\Windows\\INF\\oem12.inf");
    EXPECT_EQ(drivers[0].detail->sectionName, "iRPLSD_w10_DS");
    EXPECT_EQ(drivers[0].detail->description, "Intel(R) UHD Graphics 770");
    EXPECT_EQ(drivers[1].info.date, 132603246000000000ULL);
    EXPECT_EQ(drivers[1].info.version, 0x000A00004A610001ULL);
    EXPECT_FALSE(drivers[1].detail.has_value());

    // the second way: the driver key and the INF's list, found by file name without regard to case
    const platform::DeviceRef second{1};
    EXPECT_FALSE(d->InstanceId(second).has_value());
    EXPECT_FALSE(d->CanReadInstallParams(second));
    EXPECT_FALSE(d->AcceptsInstalledDriverQuery(second));
    EXPECT_EQ(d->OpenDriverKey(second)->Value(QStringLiteral("infpath"))->data,
              platform::RegistryValue::Text(QStringLiteral("oem7.inf")).data);
    EXPECT_EQ(d->OpenDriverKey(second)->Value(QStringLiteral("DriverDesc"))->type, platform::kRegExpandSz);
    EXPECT_FALSE(d->SingleInfDriverList(second, QStringLiteral("oem7.inf")).has_value());
    const platform::DeviceRef third{2};
    EXPECT_FALSE(d->AcceptsInstalledDriverQuery(third));
    EXPECT_FALSE(d->OpenDriverKey(third).has_value());
    const auto list = d->SingleInfDriverList(third, QStringLiteral("C:\\WINDOWS\\inf\\oem7.inf"));
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().detail->infFileName, "C:\\Windows\\INF\\OEM7.INF");
    EXPECT_EQ(list->front().detail->sectionName, "RTL8168.ndi");
    EXPECT_TRUE(d->SingleInfDriverList(third, QStringLiteral("oem99.inf"))->empty());
}

TEST(MachineDevices, DriverTextsAreCutToTheSystemsFields)
{
    TempFolder temp;
    const QString line(300, QLatin1Char('x'));
    const QString path = QStringLiteral("C:\\\\") + QString(300, QLatin1Char('p')); // "C:\\ppp..." in JSON
    const QByteArray json = QStringLiteral(R"({"devices": [{"classDrivers": [{"description": "%1",
        "manufacturer": "%1", "provider": "%1", "section": "%1", "inf": "%2"}]}]})")
                                .arg(line, path)
                                .toUtf8();
    const auto image = LoadImage(temp, json);
    ASSERT_TRUE(image->Errors().isEmpty());
    // the image still runs as the system would; each cut is said at its member
    QStringList cut;
    for (const char* member : {"description", "manufacturer", "provider", "section"})
        cut << QStringLiteral(
                   "devices[0].classDrivers[0].%1: longer than 255 characters, what the system's driver "
                   "fields hold; cut")
                   .arg(QLatin1StringView(member));
    cut << QStringLiteral(
        "devices[0].classDrivers[0].inf: longer than 259 characters, what the system's driver "
        "fields hold; cut");
    QStringList warnings = image->Warnings();
    for (QString& warning : warnings)
        warning = warning.mid(warning.indexOf(QLatin1String(": ")) + 2);
    EXPECT_EQ(warnings, cut);
    const platform::DriverEntry entry = image->Devices()->InstalledDriverList({0}).at(0);
    EXPECT_EQ(entry.info.description.size(), 255);
    EXPECT_EQ(entry.info.manufacturer.size(), 255);
    EXPECT_EQ(entry.info.provider.size(), 255);
    EXPECT_EQ(entry.detail->sectionName.size(), 255);
    EXPECT_EQ(entry.detail->infFileName.size(), 259);
    EXPECT_TRUE(entry.detail->infFileName.startsWith(QStringLiteral("C:\\ppp")));
}

struct ProblemCase
{
    const char* json;
    const char* error; // the part of the message after "<file>: "
    int devices;       // devices the image still has; kLost: its devices cannot be listed
};

constexpr int kLost = -1;

// A member that cannot be read is said with the file and its path. It keeps its default, unless it says which
// devices the machine has or which drivers they have installed: a scan of that default would keep fewer
// devices than the machine has (and lose their ignore marks), so the machine's devices cannot be listed then,
// as for an image that cannot be read at all. The operating system is read either way.
TEST(MachineDevices, AMemberThatCannotBeReadKeepsItsDefaultUnlessItWouldCostAScanDevices)
{
    const ProblemCase cases[] = {
        // what decides which devices a scan keeps, and with which driver
        {R"({"devices": {"oops": 1}})", "devices: expected a list", kLost},
        {R"({"classes": 5, "devices": [{}]})", "classes: expected a list", kLost},
        {R"({"classes": [{"guid": "nope"}]})", "classes[0].guid: expected a GUID", kLost},
        {R"({"classes": [{"guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "name": 5}]})",
         "classes[0].name: expected a text", kLost},
        {R"({"classes": [{"guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "nmae": "Display"}]})",
         "classes[0].nmae: unknown member", kLost},
        {R"({"devices": [5, {}]})", "devices[0]: expected a device object; left out", kLost},
        {R"({"devices": [{"colour": 1}]})", "devices[0].colour: unknown member", kLost},
        {R"({"devices": [{"instanceId": 5}]})", "devices[0].instanceId: expected a text", kLost},
        {R"({"devices": [{"properties": {"Name": "x"}}]})", "devices[0].properties.Name: unknown property",
         kLost},
        {R"({"devices": [{"properties": {"HardwareID": [1]}}]})",
         "devices[0].properties.HardwareID[0]: expected a text", kLost},
        {R"({"devices": [{"properties": 5}]})", "devices[0].properties: expected an object", kLost},
        {R"({"devices": [{"classGuid": "Display"}]})", "devices[0].classGuid: expected a GUID", kLost},
        {R"({"devices": [{"classDrivers": {}}]})", "devices[0].classDrivers: expected a list of drivers",
         kLost},
        {R"({"devices": [{"classDrivers": [5, {}]}]})",
         "devices[0].classDrivers[0]: expected a driver object", kLost},
        {R"({"devices": [{"classDrivers": [{"provider": 5}]}]})",
         "devices[0].classDrivers[0].provider: expected a text", kLost},
        {R"({"devices": [{"driverKey": 5}]})", "devices[0].driverKey: expected an object", kLost},
        {R"({"devices": [{"driverKey": {"InfPath": 5}}]})",
         "devices[0].driverKey.InfPath: expected a text, a list of texts, null", kLost},
        {R"({"infs": {"..\\x.inf": {}}})", "infs...\\x.inf: expected a plain INF file name", kLost},
        {R"({"infs": {"oem1.inf": {"drivers": {}}}})", "infs.oem1.inf.drivers: expected a list of drivers",
         kLost},
        {R"({"infs": {"oem1.inf": {"drivers": [{"manufacturer": 5}]}}})",
         "infs.oem1.inf.drivers[0].manufacturer: expected a text", kLost},
        {R"({"infs": []})", "infs: expected an object of INF file names", kLost},
        {R"({"Devices": [{}], "devices": [{}]})",
         "Devices: unknown member (valid: format, description, os, classes, devices, infs, failures)", kLost},
        // what keeps its default: the scan keeps every device it would keep with the member as meant
        {R"({"classes": [{"guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "image": -1}]})",
         "classes[0].image: expected a whole number from 0 to 2147483647", 0},
        {R"({"classes": [{"guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "cmResult": "x"}]})",
         "classes[0].cmResult: expected a whole number", 0},
        {R"({"devices": [{"status": "x"}, {}]})", "devices[0].status: expected a whole number", 2},
        {R"({"devices": [{"properties": {"FriendlyName": {"type": "REG_WHAT"}}}]})",
         "devices[0].properties.FriendlyName.type: expected REG_SZ", 1},
        {R"({"devices": [{"properties": {"FriendlyName": {"value": "x", "size": -2}}}]})",
         "devices[0].properties.FriendlyName.size: expected a whole number from 0 to 1048576", 1},
        {R"({"devices": [{"classDrivers": [{"version": "1.2.3"}]}]})",
         "devices[0].classDrivers[0].version: expected a version", 1},
        {R"({"devices": [{"classDrivers": [{"version": "1.2.3.65536"}]}]})",
         "devices[0].classDrivers[0].version: expected a version", 1},
        {R"({"devices": [{"classDrivers": [{"date": "2021-13-01"}]}]})",
         "devices[0].classDrivers[0].date: expected a date", 1},
        {R"({"devices": [{"classDrivers": [{"date": "0x1G"}]}]})",
         "devices[0].classDrivers[0].date: not a 64-bit number", 1},
        {R"({"devices": [{"classDrivers": [{"details": "no"}]}]})",
         "devices[0].classDrivers[0].details: expected true or false", 1},
        {R"({"devices": [{"installParams": "no"}]})", "devices[0].installParams: expected true or false", 1},
        {R"({"devices": [{"installNeedsRestart": 1}]})",
         "devices[0].installNeedsRestart: expected true or false", 1},
        {R"({"failures": {"deviceList": "often"}})", "failures.deviceList: expected true, false or a list",
         0},
        {R"({"description": 5, "devices": [{}]})", "description: expected a text", 1},
        {R"({"os": {"majr": 6}, "devices": [{}]})",
         "os.majr: unknown member (valid: extendedQuery, basicQuery, major", 1},
        {R"({"os": {"environment": {"PATH": "x"}}})",
         "os.environment.PATH: unknown member (valid: PROCESSOR_ARCHITECTURE, PROCESSOR_ARCHITEW6432)", 0},
        {R"({"devices": [{"classDrivers": [{"date": "05/17/2023"}]}]})",
         "devices[0].classDrivers[0].date: expected a date \"yyyy-mm-dd\" or a FILETIME as a decimal or 0x "
         "text "
         "(\"05/17/2023\" is written \"2023-05-17\")",
         1},
        {R"({"devices": [{"classDrivers": [{"version": "31.0.101"}]}]})",
         "devices[0].classDrivers[0].version: expected a version", 1},
    };
    for (const ProblemCase& c : cases)
    {
        SCOPED_TRACE(c.json);
        TempFolder temp;
        const auto image = LoadImage(temp, c.json);
        ASSERT_FALSE(image->Errors().isEmpty());
        const QString file = temp.FilePath(QStringLiteral("img/machine.json"));
        EXPECT_TRUE(image->Errors().first().startsWith(file + QStringLiteral(": ") + QLatin1String(c.error)))
            << image->Errors().first().toStdString();
        EXPECT_TRUE(image->Readable());
        EXPECT_EQ(image->DevicesReadable(), c.devices != kLost);
        const std::optional<platform::DeviceList> list = image->Devices()->ListAllDevices();
        if (c.devices == kLost)
        {
            // as a machine whose image cannot be read: no device list, no backup, no restore
            EXPECT_FALSE(list.has_value());
            EXPECT_FALSE(image->Devices()->ClassGuidsFromName(QStringLiteral("Display")));
            EXPECT_FALSE(image->Installer()->Available());
        }
        else
        {
            ASSERT_TRUE(list.has_value());
            EXPECT_EQ(list->Count(), c.devices);
        }
        EXPECT_EQ(image->Os().version.majorVersion, 10u); // the rest keeps its defaults
    }
    // the operating system of an image whose devices are lost is read as it stands
    TempFolder temp;
    const auto image = LoadImage(temp, R"({"os": {"major": 6, "minor": 1}, "devices": {"oops": 1}})");
    EXPECT_FALSE(image->DevicesReadable());
    EXPECT_EQ(image->Os().version.majorVersion, 6u);
    EXPECT_EQ(image->Os().version.minorVersion, 1u);
}

// No list is cut without a word: a list of the device list's failing attempts longer than a list may be.
TEST(MachineDevices, OverlongAttemptListIsReportedAndCut)
{
    TempFolder temp;
    QByteArray attempts;
    for (int i = 0; i < 4097; ++i)
        attempts += (i ? "," : "") + QByteArray::number(i);
    const auto image = LoadImage(temp, "{\"failures\": {\"deviceList\": [" + attempts + "]}}");
    ASSERT_EQ(image->Errors().size(), 1);
    EXPECT_TRUE(image->Errors().first().endsWith(
        QStringLiteral("failures.deviceList: more than 4096 attempt numbers; the rest is left out")))
        << image->Errors().first().toStdString();
}

TEST(MachineDevices, OverlongTextIsReportedAndCut)
{
    TempFolder temp;
    const QByteArray json =
        "{\"devices\": [{\"properties\": {\"FriendlyName\": \"" + QByteArray(65537, 'n') + "\"}}]}";
    const auto image = LoadImage(temp, json);
    ASSERT_EQ(image->Errors().size(), 1);
    EXPECT_TRUE(image->Errors().first().contains(
        QStringLiteral("devices[0].properties.FriendlyName: longer than 65536 characters; cut")));
    EXPECT_EQ(image->Devices()->Property({0}, platform::DeviceProperty::FriendlyName)->data.size(),
              65537 * 2);
}

TEST(MachineDevices, MissingFileLeavesAMachineWhoseDevicesCannotBeListedWithItsDriveTree)
{
    TempFolder temp;
    temp.Write(QStringLiteral("img/C/Windows/INF/oem1.inf"), "x");
    const auto image = platform::MachineImage::Load(temp.FilePath(QStringLiteral("img")));
    ASSERT_EQ(image->Errors().size(), 1);
    EXPECT_FALSE(image->Devices()->ListAllDevices()); // not an empty machine: a scan keeps the saved one
    QUuid guid;
    EXPECT_EQ(image->Devices()->EnumerateClass(0, guid), platform::kCmNoSuchValue);
    EXPECT_TRUE(image->Devices()->HostPath(QStringLiteral("C:\\WINDOWS\\inf\\OEM1.INF")).has_value());
}
} // namespace

// A file that cannot be read as a whole gives a machine whose device interface fails, never an empty machine.
TEST(MachineDevices, UnreadableImagesFailTheirDeviceInterface)
{
    // 70 values declaring 1 MiB each: more than an image may declare in total
    QByteArray large = R"({"devices": [)";
    for (int i = 0; i < 70; ++i)
        large += QByteArray(i ? "," : "") + R"({"properties": {"FriendlyName": {"type": "REG_BINARY", "size": 1048576}}})";
    large += "]}";
    const struct
    {
        const char* name;
        std::optional<QByteArray> json;
        const char* error;
    } cases[] = {
        {"missing", std::nullopt, "cannot be read ("},
        {"singleBackslash", QByteArray("{\"devices\": [\n  {\"instanceId\": \"PCI\\VEN_8086&DEV_4680\"}\n]}"),
         "not valid JSON: line 2, column 22: invalid escape '\\V' in string (write a backslash as \\\\)"},
        {"topLevelList", QByteArray("[]"), "the top level must be an object"},
        {"declaredSizes", large,
         "devices[64].properties.FriendlyName.size: the registry values' sizes add up to more than 64 MiB; the "
         "image cannot be read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const QString folder = temp.FilePath(QStringLiteral("img"));
        if (c.json)
            temp.Write(QStringLiteral("img/machine.json"), *c.json);
        const auto image = platform::MachineImage::Load(folder);
        ASSERT_EQ(image->Errors().size(), 1) << image->Errors().join('\n').toStdString();
        EXPECT_TRUE(image->Errors()[0].startsWith(folder + QStringLiteral("/machine.json: ") + QString::fromUtf8(c.error)))
            << image->Errors()[0].toStdString();
        EXPECT_FALSE(image->Readable());
        EXPECT_FALSE(image->Devices()->ListAllDevices());
        EXPECT_FALSE(image->Devices()->GetClassImageList());
        EXPECT_FALSE(image->Devices()->ClassGuidsFromName(QStringLiteral("Display")));
        EXPECT_FALSE(image->Installer()->Available());
        EXPECT_EQ(image->Os().version.majorVersion, 10u);
    }
}

// Mistakes that read but would make a device vanish or take a default without a word: each is said once, on one
// line with its JSON path, and the image is read on.
TEST(MachineDevices, MistakesThatReadAreSaidWithTheirPath)
{
    // a device whose installed driver the scan finds the second way: its driver key and the drivers of its INF
    const QByteArray image = R"({"devices": [{"instanceId": "USB\\VID_0BDA&PID_8153\\1",
        "properties": {"DeviceDesc": "Realtek USB GbE", "HardwareID": ["USB\\VID_0BDA&PID_8153"], "Mfg": "Realtek"},
        "driverKey": {"InfPath": "oem31.inf", "ProviderName": "Realtek", "InfSection": "RTUX.ndi",
                      "DriverDesc": "Realtek USB GbE"}}],
      "infs": {"oem31.inf": {"drivers": [{"description": "Realtek USB GbE", "manufacturer": "Realtek",
        "provider": "Realtek", "section": "RTUX.ndi", "date": "2022-11-18", "version": "10.56.1118.2022"}]}}})";
    const struct
    {
        const char* name;
        const char* from; // the part of the image changed, and to what
        const char* to;
        const char* message; // after "<file>: "; empty: none
    } cases[] = {
        {"asMeant", "", "", ""},
        {"infPathNotListed", R"("InfPath": "oem31.inf")", R"("InfPath": "oem9.inf")",
         "devices[0].driverKey.InfPath: \"oem9.inf\" is not listed in \"infs\"; the device's installed driver is not "
         "found and the scan leaves it out"},
        {"mfgOfNoDriver", R"("Mfg": "Realtek")", R"("Mfg": "Realtek Semiconductor")",
         "devices[0].properties.Mfg: \"Realtek Semiconductor\" is the manufacturer of no driver of infs.oem31.inf; the "
         "device's installed driver is not found and the scan leaves it out"},
        {"infsNameTwiceInOtherCase", R"("10.56.1118.2022"}]}})", R"("10.56.1118.2022"}]}, "OEM31.INF": {"drivers": []}})",
         "infs.OEM31.INF: the same INF file as infs.oem31.inf (INF file names ignore letter case); only the first "
         "one's drivers are used"},
        {"trailingBlankInDriverDesc", R"("DriverDesc": "Realtek USB GbE")", R"("DriverDesc": "Realtek USB GbE ")",
         "devices[0].driverKey.DriverDesc: \"Realtek USB GbE \" differs from the driver's \"Realtek USB GbE\" of "
         "infs.oem31.inf in blanks at its start or end; the device's installed driver is not found and the scan "
         "leaves it out"},
        {"hardwareIdAsText", R"("HardwareID": ["USB\\VID_0BDA&PID_8153"])", R"("HardwareID": "USB\\VID_0BDA&PID_8153")",
         "devices[0].properties.HardwareID: a text where Windows keeps a list of texts (write [\"...\"]); read as a "
         "list of this one identifier"},
        {"otherFormat", R"({"devices")", R"({"format": 2, "devices")",
         "format: layout 2 is not the one this program reads (1); the file is read as layout 1"},
        {"formatAsText", R"({"devices")", R"({"format": "1", "devices")",
         "format: expected the number 1, the layout this program reads; the file is read as layout 1"},
        {"unreadableVersion", R"("version": "10.56.1118.2022")", R"("version": "10.56.1118")",
         "infs.oem31.inf.drivers[0].version: expected a version \"a.b.c.d\" (each 0 to 65535) or a 64-bit number as a "
         "decimal or 0x text; the version is taken as 0.0.0.0"},
        {"unreadableDate", R"("date": "2022-11-18")", R"("date": "2022-11-31")",
         "infs.oem31.inf.drivers[0].date: expected a date \"yyyy-mm-dd\" or a FILETIME as a decimal or 0x text; the "
         "date is taken as 1601-01-01"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QByteArray json = image;
        if (*c.from)
        {
            ASSERT_TRUE(json.contains(c.from));
            json.replace(c.from, c.to);
        }
        TempFolder temp;
        const auto loaded = LoadImage(temp, json);
        const QStringList said = loaded->Errors() + loaded->Warnings();
        if (*c.message)
        {
            EXPECT_EQ(said, QStringList(temp.FilePath(QStringLiteral("img/machine.json")) + QStringLiteral(": ") +
                                        QString::fromUtf8(c.message)));
        }
        else
        {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        }
        // the image is read on
        EXPECT_TRUE(loaded->Readable());
        EXPECT_EQ(loaded->Devices()->ListAllDevices()->Count(), 1);
    }
}
