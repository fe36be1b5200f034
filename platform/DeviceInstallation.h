#pragma once
// What the system's device installation knows: the setup classes with their names, descriptions and images,
// every device (present or not) with its properties and its installed driver, and the drive tree that machine
// paths ("C:\Windows\INF\oem12.inf") name. The engine asks these questions one at a time and keeps every rule
// about buffer sizes, value types and results to itself; this layer only answers what the machine holds.
//
// On Linux the answers come from a machine image (machine.json and the drive tree C/...; see
// docs/machine-image.md).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QJsonObject;

namespace platform
{
// Registry value types.
constexpr quint32 kRegNone = 0;
constexpr quint32 kRegSz = 1;
constexpr quint32 kRegExpandSz = 2;
constexpr quint32 kRegBinary = 3;
constexpr quint32 kRegDword = 4;
constexpr quint32 kRegMultiSz = 7;

// Result codes of the configuration manager.
constexpr quint32 kCmSuccess = 0;
constexpr quint32 kCmNoSuchDevNode = 13; // the device is not present
constexpr quint32 kCmInvalidData = 31;   // the class is not valid
constexpr quint32 kCmNoSuchValue = 37;   // no class at this index: the enumeration is complete

// A registry value as the system stores it: texts are UTF-16 little-endian with their terminators, a list of
// texts ends with an extra terminator. The data's size is what the system reports as the value's size.
struct RegistryValue
{
    quint32 type = kRegSz;
    QByteArray data;

    static RegistryValue Text(const QString& text, quint32 type = kRegSz);
    static RegistryValue TextList(const QStringList& texts, quint32 type = kRegMultiSz);
};

// An open registry key: its values by name (found without regard to case; the empty name is the default
// value).
class RegistryKey
{
public:
    void Set(const QString& name, RegistryValue value);
    std::optional<RegistryValue> Value(const QString& name) const;

private:
    std::vector<std::pair<QString, RegistryValue>> m_values;
};

// Device properties the engine reads.
enum class DeviceProperty
{
    FriendlyName,
    DeviceDesc,
    LocationInformation,
    HardwareId,
    CompatibleIds,
    Mfg,
};

// One entry of a driver list: what the system knows of a driver at once, and its details (INF file, install
// section), which a separate request reads and which may fail.
struct DriverInfo
{
    QString description;  // at most 255 characters
    QString manufacturer; // at most 255 characters
    QString provider;     // at most 255 characters
    quint64 date = 0;     // FILETIME: 100-nanosecond steps since 1601-01-01 00:00 UTC
    quint64 version = 0;  // four 16-bit numbers, the first in the highest bits
};

struct DriverDetail
{
    QString infFileName; // full machine path, at most 259 characters
    QString sectionName; // at most 255 characters
    QString description; // at most 255 characters
};

struct DriverEntry
{
    DriverInfo info;
    std::optional<DriverDetail> detail; // nothing: the details cannot be read
};

// The image index of every setup class that has one.
class ClassImageList
{
public:
    void Add(const QUuid& guid, int image);
    std::optional<int> IndexOf(const QUuid& guid) const;

private:
    std::vector<std::pair<QUuid, int>> m_images;
};

// One device of the machine; valid for the machine it came from.
struct DeviceRef
{
    int index = -1;
};

// The machine's devices of all classes, present or not, as one list taken at one moment; the order stays the
// same between lists.
class DeviceList
{
public:
    explicit DeviceList(int count) : m_count(count) {}
    // The device at a zero-based position; nothing past the last one.
    std::optional<DeviceRef> Enum(int index) const;
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

class IDeviceInstallation
{
public:
    virtual ~IDeviceInstallation() = default;

    // ---- setup classes ----
    // The class image list; nothing when it cannot be had.
    virtual std::optional<ClassImageList> GetClassImageList() const = 0;
    // The class at a zero-based position of the configuration manager's enumeration: a result code
    // (kCmSuccess, kCmInvalidData, kCmNoSuchValue past the last class, or another code) and, with kCmSuccess,
    // its GUID.
    virtual quint32 EnumerateClass(int index, QUuid& guid) const = 0;
    // The class name a GUID stands for; nothing when the GUID names no class.
    virtual std::optional<QString> ClassName(const QUuid& guid) const = 0;
    // The class's installer key (its default value is the class description); nothing when it cannot be
    // opened.
    virtual std::optional<RegistryKey> OpenClassInstallerKey(const QUuid& guid) const = 0;
    // Whether a list of the class's present devices can be had (it may be empty).
    virtual bool CanListPresentDevices(const QUuid& guid) const = 0;

    // ---- devices ----
    // Every device of every class, present or not; nothing when the list cannot be had.
    virtual std::optional<DeviceList> ListAllDevices() const = 0;
    virtual QUuid DeviceClass(DeviceRef device) const = 0;
    // The configuration manager's answer for the device's node: kCmSuccess, kCmNoSuchDevNode when the device
    // is not present, or another code.
    virtual quint32 DevNodeStatus(DeviceRef device) const = 0;
    // A property value; nothing when the device does not have it.
    virtual std::optional<RegistryValue> Property(DeviceRef device, DeviceProperty property) const = 0;
    // The device instance identifier; nothing when it cannot be read.
    virtual std::optional<QString> InstanceId(DeviceRef device) const = 0;

    // ---- the installed driver ----
    // Whether the device's install parameters can be read.
    virtual bool CanReadInstallParams(DeviceRef device) const = 0;
    // Whether the system accepts being asked for the installed driver alone.
    virtual bool AcceptsInstalledDriverQuery(DeviceRef device) const = 0;
    // The class driver list built while asking for the installed driver alone (entry 0 is the installed one);
    // empty when it cannot be built.
    virtual std::vector<DriverEntry> InstalledDriverList(DeviceRef device) const = 0;
    // The device's driver key ("InfPath", "ProviderName", "InfSection", "DriverDesc"); nothing when it cannot
    // be opened.
    virtual std::optional<RegistryKey> OpenDriverKey(DeviceRef device) const = 0;
    // The class driver list of one INF file (a file name in the INF folder, or a full machine path); nothing
    // when it cannot be built.
    virtual std::optional<std::vector<DriverEntry>> SingleInfDriverList(DeviceRef device,
                                                                        const QString& infPath) const = 0;

    // ---- the drive tree ----
    // The host path that a machine path ("C:\Windows\INF\oem12.inf") stands for; nothing when the path cannot
    // belong to the machine.
    virtual std::optional<QString> HostPath(const QString& machinePath) const = 0;
};

// ---- the machine image's answers ----

struct ClassFacts
{
    QUuid guid;
    std::optional<QString> name;
    std::optional<int> image;
    std::optional<RegistryKey> installerKey;
    quint32 cmResult = kCmSuccess;
    bool presentDevices = true;
};

struct DeviceFacts
{
    QString instanceId;
    bool instanceIdWorks = true;
    QUuid classGuid;
    quint32 status = kCmSuccess;
    std::map<DeviceProperty, RegistryValue> properties;
    bool installParams = true;
    bool installedDriverFlag = false;
    std::vector<DriverEntry> classDrivers;
    std::optional<RegistryKey> driverKey;
    bool singleInfList = true;
};

struct MachineDeviceFacts
{
    std::vector<ClassFacts> classes;
    std::vector<DeviceFacts> devices;
    std::vector<std::pair<QString, std::vector<DriverEntry>>> infs; // INF file name -> its drivers
    bool classImageList = true;
    bool deviceListAlwaysFails = false;
    std::set<int> deviceListFailures; // attempts (from 0, counted per image) on which the list cannot be had
};

// Reads "classes", "devices", "infs" and "failures" of a machine.json; problems are appended to errors, and
// whatever is wrong keeps its default.
MachineDeviceFacts ParseDeviceFacts(const QJsonObject& root, QStringList& errors);

// Answers from a machine image's facts and its drive tree under folder (no drive tree when empty).
class MachineImageDevices : public IDeviceInstallation
{
public:
    MachineImageDevices(QString folder, MachineDeviceFacts facts);

    std::optional<ClassImageList> GetClassImageList() const override;
    quint32 EnumerateClass(int index, QUuid& guid) const override;
    std::optional<QString> ClassName(const QUuid& guid) const override;
    std::optional<RegistryKey> OpenClassInstallerKey(const QUuid& guid) const override;
    bool CanListPresentDevices(const QUuid& guid) const override;
    std::optional<DeviceList> ListAllDevices() const override;
    QUuid DeviceClass(DeviceRef device) const override;
    quint32 DevNodeStatus(DeviceRef device) const override;
    std::optional<RegistryValue> Property(DeviceRef device, DeviceProperty property) const override;
    std::optional<QString> InstanceId(DeviceRef device) const override;
    bool CanReadInstallParams(DeviceRef device) const override;
    bool AcceptsInstalledDriverQuery(DeviceRef device) const override;
    std::vector<DriverEntry> InstalledDriverList(DeviceRef device) const override;
    std::optional<RegistryKey> OpenDriverKey(DeviceRef device) const override;
    std::optional<std::vector<DriverEntry>> SingleInfDriverList(DeviceRef device,
                                                                const QString& infPath) const override;
    std::optional<QString> HostPath(const QString& machinePath) const override;

    const MachineDeviceFacts& Facts() const { return m_facts; }

private:
    const ClassFacts* FindClass(const QUuid& guid) const;
    const DeviceFacts* FindDevice(DeviceRef device) const;

    QString m_folder;
    MachineDeviceFacts m_facts;
    mutable std::atomic<int> m_listAttempts{0};
};
} // namespace platform
