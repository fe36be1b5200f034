#pragma once
// What the system's device installation knows: the setup classes with their names, descriptions and images,
// every device (present or not) with its properties and its installed driver, and the drive tree that machine
// paths ("C:\Windows\INF\oem12.inf") name. The engine asks these questions one at a time and keeps every rule
// about buffer sizes, value types and results to itself; this layer only answers what the machine holds.
//
// On Linux the answers come from a machine image (machine.json and the drive tree C/...; see
// docs/machine-image.md).
#include "platform/DriverInstaller.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

class QJsonObject;

namespace platform
{
class JsonReader;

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

// A device's properties: the few it has, in one small block.
class DeviceProperties
{
public:
    // The property's value; nullptr when the device does not have it.
    const RegistryValue* Find(DeviceProperty property) const;
    void Set(DeviceProperty property, RegistryValue value);
    void Erase(DeviceProperty property);

private:
    std::vector<std::pair<DeviceProperty, RegistryValue>> m_values;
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

// Notification code of a file queue's scan: one queued file.
constexpr quint32 kFileNotifyQueueScan = 4;

// A file queue: the target machine paths of the files an installation would copy, in queue order.
struct FileQueue
{
    std::vector<QString> targets;
    // the machine lists more files than it could hold: targets lacks some of them
    bool cut = false;
};

// Walks a queue (SetupScanFileQueueW with its callback): callback(kFileNotifyQueueScan, target) for every
// queued file in order, until it answers something other than 0. True when the walk went to the end.
template <typename Callback> bool ScanFileQueue(const FileQueue& queue, Callback&& callback)
{
    for (const QString& target : queue.targets)
    {
        if (callback(kFileNotifyQueueScan, target) != 0)
            return false;
    }
    return true;
}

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

    // ---- queueing a driver's files ----
    // The GUIDs of the setup classes of that name (any letter case; none is an answer too); nothing when the
    // system cannot answer.
    virtual std::optional<std::vector<QUuid>> ClassGuidsFromName(const QString& name) const = 0;
    // Whether the details of a device list (the machine it belongs to) can be read.
    virtual bool CanReadDeviceListDetail() const = 0;
    // Makes driver the device's selected driver; false when the system refuses.
    virtual bool SetSelectedDriver(DeviceRef device, const DriverEntry& driver) const = 0;
    // A new, empty file queue; nothing when none can be opened.
    virtual std::optional<FileQueue> OpenFileQueue() const = 0;
    // Asks the device's class installer to install the selected driver's files without copying them
    // (DIF_INSTALLDEVICEFILES with DI_NOVCP): the files it would copy are added to the queue. False when the
    // class installer fails.
    virtual bool QueueDeviceFiles(DeviceRef device, FileQueue& queue) const = 0;
    // The system folder as a machine path ("C:\Windows\System32").
    virtual QString SystemDirectory() const = 0;

    // ---- the drive tree ----
    // The host path that a machine path ("C:\Windows\INF\oem12.inf") stands for; nothing when the path cannot
    // belong to the machine.
    virtual std::optional<QString> HostPath(const QString& machinePath) const = 0;
    // The host folders that together hold a machine folder's entries, in the order to look through them
    // (what installations added first); none when there is no such folder.
    virtual std::vector<QString> HostFolders(const QString& machinePath) const = 0;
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
    DeviceProperties properties;
    bool installParams = true;
    bool installedDriverFlag = false;
    std::vector<DriverEntry> classDrivers;
    std::optional<RegistryKey> driverKey;
    bool singleInfList = true;
    // the target machine paths the class installer queues for the installed driver
    std::vector<QString> fileQueue;
    bool fileQueueCut = false;   // the image lists more of them than it may: fileQueue lacks the rest
    bool selectDriver = true;    // the system selects a driver of the device's list
    bool classInstaller = true;  // the class installer queues the driver's files
    bool installWorks = true;    // installing a driver on the device works
    bool installRestart = false; // installing a driver on the device needs a restart
};

// The machine's Windows as the TargetOSVersion decorations of an INF name it (NTamd64.10.0.1.0x100.19045):
// the installer picks an INF's models section by it.
struct WindowsVersion
{
    quint32 major = 10;
    quint32 minor = 0;
    quint32 build = 19045;
    quint32 productType = 1; // 1 workstation, 2 domain controller, 3 server
    quint32 suiteMask = 0x100;
};

struct MachineDeviceFacts
{
    std::vector<ClassFacts> classes;
    std::vector<DeviceFacts> devices;
    std::vector<std::pair<QString, std::vector<DriverEntry>>> infs; // INF file name -> its drivers
    bool classImageList = true;
    bool deviceListAlwaysFails = false;
    std::set<int> deviceListFailures; // attempts (from 0, counted per image) on which the list cannot be had
    bool classGuidsFromName = true;
    bool deviceListDetail = true;
    bool fileQueue = true;
    bool installer = true; // the driver installer can be reached
    // the machine's own processor architecture as INF decorations name it ("amd64", "x86", "arm64")
    QString architecture = QStringLiteral("amd64");
    // the machine's Windows version, product type and suites (Windows 10 Pro, build 19045, by default)
    WindowsVersion windows;
};

// A driver an installation put on a device: the device (its position and instance identifier), the driver
// as the device's driver list now shows it, and the files its installation copied.
struct InstalledDriver
{
    int device = -1;
    QString instanceId;
    DriverEntry driver;
    std::vector<QString> fileQueue;
    bool fileQueueCut = false; // the state listed more of them than it may: fileQueue lacks the rest
};

// The facts of an image that cannot be read: its device interface fails (no device list, no class image list,
// no class GUIDs from a name, no device list details, no file queue, no installer).
MachineDeviceFacts UnreadableDeviceFacts();

// Reads a state file's installations ("installed") as a stream (platform/MachineStateJson.cpp); problems are
// appended to errors. A file that is not one JSON object gives none and only its fault. whole, when given,
// tells whether the installations were read as written, so that writing them back loses nothing (a file queue
// longer than a list may be is cut and stays known as cut: that is all it may lose).
std::vector<InstalledDriver> ReadInstalledDrivers(JsonReader& json, QStringList& errors,
                                                  bool* whole = nullptr);
QJsonObject InstalledDriversJson(const std::vector<InstalledDriver>& installed);

// What a data folder's state file (machine-state.json) holds, read as a whole.
struct StateFileRead
{
    bool present = false; // there is a file
    bool whole = true;    // what is there was read as written: writing it anew loses nothing
    std::vector<InstalledDriver> installed;
    QStringList errors; // each naming the file; the first says why it was not read whole
    QString path;

    // why the file was not read whole: the first problem, naming the file
    QString Why() const { return errors.value(0, path); }
};
StateFileRead ReadStateFile(const QString& dataFolder);

// Answers from a machine image's facts and its drive tree under folder (no drive tree when empty). Installing
// a driver changes the answers; what installations changed is kept in a data folder's state (see
// AttachState), never in the image. Safe to ask from several threads while a driver is installed.
class MachineImageDevices : public IDeviceInstallation, public IDriverInstaller
{
public:
    MachineImageDevices(QString folder, MachineDeviceFacts facts);

    // The state of a data folder: <dataFolder>/machine-state.json lists the drivers installations put on
    // devices, <dataFolder>/machine-state/ holds the files they copied (a drive tree like the image's, looked
    // at before the image's). Its installations are applied at once (in place of an earlier data folder's);
    // later ones are recorded there. Returns the problems of the state file (none when there is no file). A
    // state file that cannot be read as written (unreadable, not a regular file, larger than 64 MiB, not
    // JSON, an entry or a member that cannot be read) is never written over: what it applies is
    // applied, and every installation fails, saying why, until a state is attached that can be read.
    QStringList AttachState(const QString& dataFolder);
    QString StateFolder() const;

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
    std::optional<std::vector<QUuid>> ClassGuidsFromName(const QString& name) const override;
    bool CanReadDeviceListDetail() const override;
    bool SetSelectedDriver(DeviceRef device, const DriverEntry& driver) const override;
    std::optional<FileQueue> OpenFileQueue() const override;
    bool QueueDeviceFiles(DeviceRef device, FileQueue& queue) const override;
    QString SystemDirectory() const override;
    std::optional<QString> HostPath(const QString& machinePath) const override;
    std::vector<QString> HostFolders(const QString& machinePath) const override;

    // the installer (platform/DriverInstaller.cpp)
    bool Available() const override;
    bool UpdateDriverForPlugAndPlayDevices(const QString& hardwareId, const QString& infPath, quint32 flags,
                                           bool* restart, QString* failure = nullptr) override;

    // A copy of the facts as they stand (installations applied).
    MachineDeviceFacts Facts() const;

private:
    const ClassFacts* FindClass(const QUuid& guid) const;
    const DeviceFacts* FindDevice(DeviceRef device) const;
    // Puts an installation's driver on its device; the device's facts as the image states them are kept in
    // m_imageDevices the first time. Called with m_mutex held for writing.
    void Apply(const InstalledDriver& installed);
    // Makes installed the recorded installations and applies them to the image's own facts. Called with
    // m_mutex held for writing.
    void ApplyAll(std::vector<InstalledDriver> installed);
    QString OverlayFolder() const;

    const QString m_folder;
    mutable std::shared_mutex m_mutex; // guards what follows
    MachineDeviceFacts m_facts;        // with the installations applied
    // the image's own facts of the devices installations changed, by position: the facts are kept once
    std::map<size_t, DeviceFacts> m_imageDevices;
    QString m_stateFolder;
    // why the state file of m_stateFolder cannot be written over (its first problem); empty when it can
    QString m_stateUnreadable;
    std::vector<InstalledDriver> m_installed;
    std::mutex m_installMutex; // one installation at a time
    mutable std::atomic<int> m_listAttempts{0};
};
} // namespace platform
