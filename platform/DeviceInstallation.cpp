/*
 * Models a machine's device setup from an image folder instead of a live system. Value types cover
 * registry values, registry keys and device properties, and MachineImageDevices answers
 * device-setup queries from a MachineDeviceFacts record under a shared lock on m_mutex.
 * AttachState reads the installed drivers recorded in a data folder's state file. Holding the
 * install mutex and an exclusive lock, it rolls the facts back to the image and applies each
 * installation on top. Machine paths resolve first in the state folder's overlay tree, then in the
 * image folder.
 */
#include "platform/DeviceInstallation.h"

#include "platform/MachinePath.h"
#include "platform/StrictJson.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace platform
{
// ---- value types ----

namespace
{
// Writes text as UTF-16 little-endian with its terminator at out; returns the byte after it.
char* PutUtf16(char* out, const QString& text)
{
    // Each UTF-16 code unit goes low byte first, so 'A' (0x0041) gives 41 00, and the terminator
    // adds 00 00. The caller must provide 2 × (size + 1) bytes.
    for (const QChar c : text)
    {
        *out++ = static_cast<char>(c.unicode() & 0xFF);
        *out++ = static_cast<char>(c.unicode() >> 8);
    }
    *out++ = '\0';
    *out++ = '\0';
    return out;
}
} // namespace

RegistryValue RegistryValue::Text(const QString& text, quint32 type)
{
    RegistryValue value;
    value.type = type;
    // sized once: the facts keep no spare room
    value.data = QByteArray(2 * (text.size() + 1), Qt::Uninitialized);
    // PutUtf16 fills exactly the bytes allocated, so none stay uninitialised; "ab" takes 6.
    PutUtf16(value.data.data(), text);
    return value;
}

RegistryValue RegistryValue::TextList(const QStringList& texts, quint32 type)
{
    RegistryValue value;
    value.type = type;
    // The list ends with one extra empty terminator, which is why size starts at 2. Each text then
    // adds its own terminated length, so {"a","bc"} gives 2 + 4 + 6 = 12 bytes.
    qsizetype size = 2;
    for (const QString& text : texts)
        size += 2 * (text.size() + 1);
    value.data = QByteArray(size, Qt::Uninitialized);
    char* out = value.data.data();
    for (const QString& text : texts)
        out = PutUtf16(out, text);
    *out++ = '\0';
    *out = '\0';
    return value;
}

void RegistryKey::Set(const QString& name, RegistryValue value)
{
    for (auto& entry : m_values)
    {
        // Names match without regard to case, so setting "infpath" replaces the value of "InfPath"
        // and keeps the first spelling.
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
        {
            entry.second = std::move(value);
            return;
        }
    }
    m_values.emplace_back(name, std::move(value));
}

std::optional<RegistryValue> RegistryKey::Value(const QString& name) const
{
    for (const auto& entry : m_values)
    {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

const RegistryValue* DeviceProperties::Find(DeviceProperty property) const
{
    for (const auto& [name, value] : m_values)
    {
        if (name == property)
            return &value;
    }
    return nullptr;
}

void DeviceProperties::Set(DeviceProperty property, RegistryValue value)
{
    for (auto& [name, existing] : m_values)
    {
        if (name == property)
        {
            existing = std::move(value);
            return;
        }
    }
    m_values.emplace_back(property, std::move(value));
}

void DeviceProperties::Erase(DeviceProperty property)
{
    std::erase_if(m_values, [&](const auto& entry) { return entry.first == property; });
}

void ClassImageList::Add(const QUuid& guid, int image)
{
    // A GUID added twice keeps its first image index.
    if (!IndexOf(guid))
        m_images.emplace_back(guid, image);
}

std::optional<int> ClassImageList::IndexOf(const QUuid& guid) const
{
    for (const auto& entry : m_images)
    {
        if (entry.first == guid)
            return entry.second;
    }
    return std::nullopt;
}

std::optional<DeviceRef> DeviceList::Enum(int index) const
{
    // A list knows only its size. Any index within it gives a reference, and the device's facts
    // are looked up later by that index.
    if (index < 0 || index >= m_count)
        return std::nullopt;
    return DeviceRef{index};
}

// ---- answers ----

MachineDeviceFacts UnreadableDeviceFacts()
{
    // Every capability is switched off and every device list fails, so the queries that check
    // these switches answer with failures.
    MachineDeviceFacts facts;
    facts.classImageList = false;
    facts.deviceListAlwaysFails = true;
    facts.classGuidsFromName = false;
    facts.deviceListDetail = false;
    facts.fileQueue = false;
    facts.installer = false;
    return facts;
}

namespace
{
using SharedLock = std::shared_lock<std::shared_mutex>;

const QString kStateFile = QStringLiteral("machine-state.json");
const QString kStateTree = QStringLiteral("machine-state");

bool Exists(const QString& path)
{
    struct stat st;
    // lstat is used, so a dangling symbolic link still counts as present in the overlay.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

MachineImageDevices::MachineImageDevices(QString folder, MachineDeviceFacts facts)
    : m_folder(std::move(folder)), m_facts(std::move(facts))
{
}

MachineDeviceFacts MachineImageDevices::Facts() const
{
    SharedLock lock(m_mutex);
    return m_facts;
}

// FindClass and FindDevice take no lock. Callers hold m_mutex while they use the returned pointer.
const ClassFacts* MachineImageDevices::FindClass(const QUuid& guid) const
{
    for (const ClassFacts& c : m_facts.classes)
    {
        if (c.guid == guid)
            return &c;
    }
    return nullptr;
}

const DeviceFacts* MachineImageDevices::FindDevice(DeviceRef device) const
{
    // An index outside the device list gives null, which each caller turns into its own "no such
    // device" answer.
    if (device.index < 0 || device.index >= static_cast<int>(m_facts.devices.size()))
        return nullptr;
    return &m_facts.devices[static_cast<size_t>(device.index)];
}

std::optional<ClassImageList> MachineImageDevices::GetClassImageList() const
{
    SharedLock lock(m_mutex);
    if (!m_facts.classImageList)
        return std::nullopt;
    ClassImageList list;
    for (const ClassFacts& c : m_facts.classes)
    {
        if (c.image)
            list.Add(c.guid, *c.image);
    }
    return list;
}

quint32 MachineImageDevices::EnumerateClass(int index, QUuid& guid) const
{
    SharedLock lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_facts.classes.size()))
        return kCmNoSuchValue;
    const ClassFacts& c = m_facts.classes[static_cast<size_t>(index)];
    guid = c.guid;
    // The class's own CM result comes back with its GUID, so a class can be listed and still
    // report a failure code.
    return c.cmResult;
}

std::optional<QString> MachineImageDevices::ClassName(const QUuid& guid) const
{
    SharedLock lock(m_mutex);
    const ClassFacts* c = FindClass(guid);
    return c ? c->name : std::nullopt;
}

std::optional<RegistryKey> MachineImageDevices::OpenClassInstallerKey(const QUuid& guid) const
{
    SharedLock lock(m_mutex);
    const ClassFacts* c = FindClass(guid);
    return c ? c->installerKey : std::nullopt;
}

bool MachineImageDevices::CanListPresentDevices(const QUuid& guid) const
{
    SharedLock lock(m_mutex);
    const ClassFacts* c = FindClass(guid);
    return c ? c->presentDevices : true; // a GUID that names no class still gives an (empty) list
}

std::optional<DeviceList> MachineImageDevices::ListAllDevices() const
{
    SharedLock lock(m_mutex);
    // fetch_add numbers each call from 0, even under the shared lock, and deviceListFailures picks
    // the attempts that fail. For example, {1} makes the second call fail while the first and
    // third succeed.
    const int attempt = m_listAttempts.fetch_add(1);
    if (m_facts.deviceListAlwaysFails || m_facts.deviceListFailures.count(attempt) != 0)
        return std::nullopt;
    return DeviceList(static_cast<int>(m_facts.devices.size()));
}

QUuid MachineImageDevices::DeviceClass(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d ? d->classGuid : QUuid();
}

quint32 MachineImageDevices::DevNodeStatus(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d ? d->status : kCmNoSuchDevNode;
}

std::optional<RegistryValue> MachineImageDevices::Property(DeviceRef device, DeviceProperty property) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    if (!d)
        return std::nullopt;
    const RegistryValue* value = d->properties.Find(property);
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<QString> MachineImageDevices::InstanceId(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    if (!d || !d->instanceIdWorks)
        return std::nullopt;
    return d->instanceId;
}

bool MachineImageDevices::CanReadInstallParams(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d && d->installParams;
}

bool MachineImageDevices::AcceptsInstalledDriverQuery(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d && d->installedDriverFlag;
}

std::vector<DriverEntry> MachineImageDevices::InstalledDriverList(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d ? d->classDrivers : std::vector<DriverEntry>();
}

std::optional<RegistryKey> MachineImageDevices::OpenDriverKey(DeviceRef device) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d ? d->driverKey : std::nullopt;
}

std::optional<std::vector<DriverEntry>> MachineImageDevices::SingleInfDriverList(DeviceRef device,
                                                                                 const QString& infPath) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    if (!d || !d->singleInfList)
        return std::nullopt;
    // Only the file name after the last '\' or '/' is matched, so C:\drv\net.inf matches net.inf.
    // With neither separator, lastIndexOf gives -1 and mid(0) keeps the whole path.
    const qsizetype cut =
        std::max(infPath.lastIndexOf(QLatin1Char('\\')), infPath.lastIndexOf(QLatin1Char('/')));
    const QString name = infPath.mid(cut + 1);
    for (const auto& [inf, drivers] : m_facts.infs)
    {
        if (inf.compare(name, Qt::CaseInsensitive) == 0)
            return drivers;
    }
    return std::vector<DriverEntry>(); // an INF the machine does not know offers no driver
}

std::optional<std::vector<QUuid>> MachineImageDevices::ClassGuidsFromName(const QString& name) const
{
    SharedLock lock(m_mutex);
    if (!m_facts.classGuidsFromName)
        return std::nullopt;
    std::vector<QUuid> guids;
    for (const ClassFacts& c : m_facts.classes)
    {
        if (c.name && c.name->compare(name, Qt::CaseInsensitive) == 0 &&
            std::find(guids.begin(), guids.end(), c.guid) == guids.end())
            guids.push_back(c.guid);
    }
    return guids;
}

bool MachineImageDevices::CanReadDeviceListDetail() const
{
    SharedLock lock(m_mutex);
    return m_facts.deviceListDetail;
}

bool MachineImageDevices::SetSelectedDriver(DeviceRef device, const DriverEntry&) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    return d && d->selectDriver;
}

std::optional<FileQueue> MachineImageDevices::OpenFileQueue() const
{
    SharedLock lock(m_mutex);
    if (!m_facts.fileQueue)
        return std::nullopt;
    return FileQueue();
}

bool MachineImageDevices::QueueDeviceFiles(DeviceRef device, FileQueue& queue) const
{
    SharedLock lock(m_mutex);
    const DeviceFacts* d = FindDevice(device);
    if (!d || !d->classInstaller)
        return false;
    queue.targets.insert(queue.targets.end(), d->fileQueue.begin(), d->fileQueue.end());
    // The cut flag only sticks: once one device's queue was cut, the shared queue stays cut.
    queue.cut = queue.cut || d->fileQueueCut;
    return true;
}

QString MachineImageDevices::SystemDirectory() const
{
    return QStringLiteral("C:\\Windows\\System32");
}

QString MachineImageDevices::StateFolder() const
{
    SharedLock lock(m_mutex);
    return m_stateFolder;
}

QString MachineImageDevices::OverlayFolder() const
{
    SharedLock lock(m_mutex);
    // This stays empty until AttachState sets a state folder, and until then nothing is overlaid.
    return m_stateFolder.isEmpty() ? QString() : m_stateFolder + QLatin1Char('/') + kStateTree;
}

std::optional<QString> MachineImageDevices::HostPath(const QString& machinePath) const
{
    const QString overlay = OverlayFolder();
    if (!overlay.isEmpty())
    {
        // what installations added stands in front of the image's own files
        const std::optional<QString> added = ResolveMachinePath(overlay, machinePath);
        if (added && Exists(*added))
            return added;
    }
    // A path the overlay does not hold, or cannot resolve, falls back to the image. The result is
    // nullopt only when the image cannot resolve it either.
    return ResolveMachinePath(m_folder, machinePath);
}

std::vector<QString> MachineImageDevices::HostFolders(const QString& machinePath) const
{
    std::vector<QString> folders;
    const QString overlay = OverlayFolder();
    // The overlay comes first, then the image, so callers see added folders before the image's
    // own; an empty overlay is skipped.
    for (const QString& root : {overlay, m_folder})
    {
        if (root.isEmpty())
            continue;
        const std::optional<QString> folder = ResolveMachinePath(root, machinePath);
        if (folder && IsFolder(*folder))
            folders.push_back(*folder);
    }
    return folders;
}

void MachineImageDevices::Apply(const InstalledDriver& installed)
{
    // AttachState holds m_mutex exclusively while this runs through ApplyAll, so m_facts is
    // changed in place.
    MachineDeviceFacts& facts = m_facts;
    // the recorded device, or the device that now has its instance identifier
    DeviceFacts* device = nullptr;
    // The recorded index is used only while the device there still has the same instance
    // identifier; otherwise every device is searched.
    if (installed.device >= 0 && installed.device < static_cast<int>(facts.devices.size()) &&
        facts.devices[static_cast<size_t>(installed.device)].instanceId == installed.instanceId)
        device = &facts.devices[static_cast<size_t>(installed.device)];
    for (size_t i = 0; device == nullptr && i < facts.devices.size(); ++i)
    {
        if (facts.devices[i].instanceId == installed.instanceId)
            device = &facts.devices[i];
    }
    if (device == nullptr)
        return; // the device is no longer part of the machine
    // the image's own facts of the device are kept once, for a state that no longer has this installation
    m_imageDevices.try_emplace(static_cast<size_t>(device - facts.devices.data()), *device);
    device->installedDriverFlag = true;
    device->classDrivers = {installed.driver};
    device->fileQueue = installed.fileQueue;
    device->fileQueueCut = installed.fileQueueCut;
    RegistryKey key;
    if (installed.driver.detail)
    {
        const QString& inf = installed.driver.detail->infFileName;
        key.Set(QStringLiteral("InfPath"),
                RegistryValue::Text(inf.mid(inf.lastIndexOf(QLatin1Char('\\')) + 1)));
        key.Set(QStringLiteral("InfSection"), RegistryValue::Text(installed.driver.detail->sectionName));
    }
    key.Set(QStringLiteral("ProviderName"), RegistryValue::Text(installed.driver.info.provider));
    key.Set(QStringLiteral("DriverDesc"), RegistryValue::Text(installed.driver.info.description));
    device->driverKey = key;
}

StateFileRead ReadStateFile(const QString& dataFolder)
{
    StateFileRead read;
    const QString path = dataFolder + QLatin1Char('/') + kStateFile;
    read.path = path;
    // With no data folder or no file, present stays false and errors stays empty: an empty start
    // rather than a failure.
    if (dataFolder.isEmpty() || !QFile::exists(path))
        return read;
    read.present = true;
    constexpr qint64 kMaxStateFile = 64 * 1024 * 1024;
    QFile file(path);
    QString error;
    // The same 64 MiB bound goes to the open and to the reader.
    if (OpenBoundedFile(file, kMaxStateFile, &error))
    {
        JsonReader json(file, kMaxStateFile);
        read.installed = ReadInstalledDrivers(json, read.errors, &read.whole);
    }
    else
    {
        read.errors << error;
        read.whole = false;
    }
    for (QString& message : read.errors)
    {
        // Each message names the file once; a message that already starts with the path is left as
        // it is.
        if (!message.startsWith(path))
            message = path + QStringLiteral(": ") + message;
    }
    return read;
}

QStringList MachineImageDevices::AttachState(const QString& dataFolder)
{
    StateFileRead read = ReadStateFile(dataFolder);

    // The file is read before any lock is taken, so queries are not held up by file input. The
    // install mutex is then taken before m_mutex, and code taking both must keep this order.
    std::lock_guard installing(m_installMutex);
    std::unique_lock lock(m_mutex);
    m_stateFolder = dataFolder;
    // a state that was not read as written is never written over: what could not be read would be lost
    m_stateUnreadable = read.whole ? QString() : read.Why();
    ApplyAll(std::move(read.installed));
    return read.errors;
}

void MachineImageDevices::ApplyAll(std::vector<InstalledDriver> installed)
{
    m_installed = std::move(installed);
    // back to the image as it is, then these installations
    for (auto& [index, device] : m_imageDevices)
        m_facts.devices[index] = std::move(device);
    m_imageDevices.clear();
    for (const InstalledDriver& entry : m_installed)
        Apply(entry);
}
} // namespace platform
