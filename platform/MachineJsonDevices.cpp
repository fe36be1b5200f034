// machine.json's "devices": each device's identity, class, status, properties, driver facts and file queue.
#include "platform/MachineImageReader.h"

namespace platform::imagereader
{
namespace
{
constexpr std::array kDeviceMembers{
    "instanceId",    "instanceIdFails",     "classGuid",           "status",       "properties",
    "installParams", "installedDriverFlag", "classDrivers",        "driverKey",    "singleInfList",
    "fileQueue",     "selectDriverFails",   "classInstallerFails", "installFails", "installNeedsRestart"};
constexpr std::array kPropertyNames{"FriendlyName", "DeviceDesc",    "LocationInformation",
                                    "HardwareID",   "CompatibleIDs", "Mfg"};
constexpr std::array kProperties{DeviceProperty::FriendlyName,        DeviceProperty::DeviceDesc,
                                 DeviceProperty::LocationInformation, DeviceProperty::HardwareId,
                                 DeviceProperty::CompatibleIds,       DeviceProperty::Mfg};

// The members that decide whether a scan keeps the device, under which key, and with which driver: the
// device's identity, class and properties, and its installed driver either way.
bool IsScanned(int member)
{
    switch (member)
    {
    case 0: // instanceId
    case 1: // instanceIdFails
    case 2: // classGuid
    case 4: // properties
    case 7: // classDrivers
    case 8: // driverKey
        return true;
    default: // status, install parameters, the flag and the INF list (their defaults give a driver), and what
             // only backups and restores ask
        return false;
    }
}
} // namespace

std::optional<DeviceFacts> Reader::Device()
{
    if (m_json.Peek() != Kind::Object)
    {
        Wrong(QStringLiteral("expected a device object; left out"));
        return std::nullopt;
    }
    DeviceFacts facts;
    std::optional<bool> installedDriverFlag;
    bool ignored = false;
    bool classDrivers = false;
    Members(kDeviceMembers,
            [&](int member)
            {
                // what only says how the device answers other requests than the scan's, or what cannot cost
                // the scan the device (its presence: an unplugged device is listed all the same; a driver the
                // system would not give is given), keeps its default
                const Costly costly(*this, m_costly && IsScanned(member));
                switch (member)
                {
                case 0:
                    facts.instanceId = Text().value_or(QString());
                    break;
                case 1:
                {
                    bool fails = !facts.instanceIdWorks;
                    Bool(fails);
                    facts.instanceIdWorks = !fails;
                    break;
                }
                case 2:
                    if (m_json.Peek() == Kind::Null)
                        m_json.ReadNull();
                    else
                        facts.classGuid = Guid().value_or(QUuid());
                    break;
                case 3:
                    facts.status = static_cast<quint32>(Unsigned(0xFFFFFFFFu).value_or(kCmSuccess));
                    break;
                case 4:
                    Properties(facts);
                    break;
                case 5:
                    Bool(facts.installParams);
                    break;
                case 6:
                    if (m_json.Peek() == Kind::Bool)
                        installedDriverFlag.emplace();
                    Bool(installedDriverFlag ? *installedDriverFlag : ignored);
                    break;
                case 7:
                    classDrivers = true;
                    facts.classDrivers = DriverList(QString());
                    break;
                case 8:
                    facts.driverKey = Key();
                    break;
                case 9:
                    Bool(facts.singleInfList);
                    break;
                case 10:
                    if (std::optional<QStringList> targets = TextList(&facts.fileQueueCut, kFileQueueCut))
                        facts.fileQueue.assign(targets->begin(), targets->end());
                    break;
                case 11:
                    Fails(facts.selectDriver);
                    break;
                case 12:
                    Fails(facts.classInstaller);
                    break;
                case 13:
                    Fails(facts.installWorks);
                    break;
                case 14:
                    Bool(facts.installRestart);
                    break;
                }
            });
    // asked for the installed driver alone, the system answers when it has a class driver list
    facts.installedDriverFlag = installedDriverFlag.value_or(classDrivers);
    return facts;
}

void Reader::Properties(DeviceFacts& facts)
{
    if (m_json.Peek() != Kind::Object)
    {
        Wrong(QStringLiteral("expected an object"));
        return;
    }
    if (!m_json.EnterObject())
        return;
    while (m_json.NextMember(m_name))
    {
        const int index = IndexOf(kPropertyNames, m_name);
        if (index < 0)
        {
            const Step step(m_path, QString(m_name));
            Error(QStringLiteral("unknown property (FriendlyName, DeviceDesc, LocationInformation, "
                                 "HardwareID, CompatibleIDs, Mfg)"));
            continue;
        }
        const Step step(m_path, kPropertyNames[static_cast<size_t>(index)]);
        const DeviceProperty property = kProperties[static_cast<size_t>(index)];
        if ((property == DeviceProperty::HardwareId || property == DeviceProperty::CompatibleIds) &&
            m_json.Peek() == Kind::String)
            Warning(QStringLiteral("a text where Windows keeps a list of texts (write [\"...\"]); read as "
                                   "a list of this one identifier"));
        if (std::optional<RegistryValue> value = Value())
        {
            // what many devices name alike is kept once
            if (property == DeviceProperty::Mfg || property == DeviceProperty::CompatibleIds)
                value->data = Shared(value->data);
            facts.properties.Set(property, std::move(*value));
        }
        else
            facts.properties.Erase(property);
    }
}
} // namespace platform::imagereader
