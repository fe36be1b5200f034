#include "engine/DataStore.h"

#include "engine/Browser.h"
#include "engine/StartupLaunch.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/MachineImage.h"
#include "platform/MachineQueries.h"
#include "platform/Paths.h"
#include "platform/UserRegistry.h"

#include "drivers.pb.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace
{
const QString kProductFolder = QStringLiteral("Brenvik Drivers");
const QString kBackupSection = QStringLiteral("Backup Settings");
const QString kProxySection = QStringLiteral("Proxy Configuration");
const QString kGeneralSection = QStringLiteral("General Configuration");

// A saved scan larger than this is not a file the program wrote.
constexpr qint64 kMaxSavedScanBytes = 512LL * 1024 * 1024;

} // namespace

const QString CDataStore::kBuiltInServiceHost = QStringLiteral("drivers.brenvik.example");

CDataStore::CDataStore(StoreEnvironment env)
    : m_systemDetails(env.machine.get(), this), m_env(std::move(env))
{
    m_proxyEnabled = 0;
    m_proxyPort = 8080;
    m_messageVersion = QStringLiteral("0");
    m_startupLaunch = QStringLiteral("True");
    m_checkUpdate = QStringLiteral("True");
    m_isNt6OrLater = false;
    LoadSettings();
    DetectOsVersion();
    DetectArchitecture();
    if (IsVistaOrLater())
        DeleteRunOnceTask(QStringLiteral("Once"));
}

CDataStore::~CDataStore()
{
    auto lock = LockDevices();
    FreeDevices(m_devices);
}

CDataStore& CDataStore::GetInstance()
{
    // created on first use, never destroyed
    static CDataStore* const instance = new CDataStore(StoreEnvironment::FromSystem());
    return *instance;
}

QString CDataStore::ConfigIniPath() const
{
    return m_dataFolder + QStringLiteral("/config.ini");
}

QString CDataStore::ConfigBinPath() const
{
    return m_dataFolder + QStringLiteral("/config.bin");
}

void CDataStore::LoadSettings()
{
    QString appData = m_env.appDataFolder;
    if (appData.isEmpty())
        appData = QDir::currentPath(); // no application-data folder: the working folder
    else
        QDir().mkpath(appData); // as the shell creates it when it is missing
    // the data folder and the short name never change after the first load: a reload leaves them alone
    // (workers read them without a lock)
    const QString dataFolder = appData + QLatin1Char('/') + kProductFolder;
    if (m_dataFolder != dataFolder)
        m_dataFolder = dataFolder;
    if (m_productShortName != QLatin1String("drivers"))
        m_productShortName = QStringLiteral("drivers");
    platform::CreatePrivateFolder(m_dataFolder);

    platform::IniFile ini(ConfigIniPath());
    ini.Load();

    // the settings change under their lock: a worker may be reading them
    auto settingsLock = LockSettings();
    const QString location = ini.GetString(kBackupSection, QStringLiteral("Location"));
    if (location.isEmpty())
    {
        m_backupFolder = m_dataFolder + QStringLiteral("/Backup");
        platform::CreateFolder(m_backupFolder);
    }
    else
    {
        m_backupFolder = location;
    }
    m_lastBackupFolder = ini.GetString(kBackupSection, QStringLiteral("Last Location"));

    m_serviceHost = kBuiltInServiceHost;
    SetServicePort(443);

    m_proxyEnabled = ini.GetInt(kProxySection, QStringLiteral("Proxy Enabled"), 0);
    const QString proxyServer = ini.GetString(kProxySection, QStringLiteral("Proxy Server Url"));
    if (!proxyServer.isEmpty())
        m_proxyServer = proxyServer;
    const int proxyPort = ini.GetInt(kProxySection, QStringLiteral("Proxy Server Port"), 0);
    if (proxyPort > 0)
        m_proxyPort = proxyPort;
    const QString userName = ini.GetString(kProxySection, QStringLiteral("UserName"));
    if (!userName.isEmpty())
        m_proxyUserName = userName;
    const QString password = ini.GetString(kProxySection, QStringLiteral("Password"));
    if (!password.isEmpty())
        m_proxyPassword = password;

    const QString download = ini.GetString(kGeneralSection, QStringLiteral("Download Location"));
    if (download.isEmpty())
    {
        m_downloadFolder = m_dataFolder + QStringLiteral("/Download");
        platform::CreateFolder(m_downloadFolder);
    }
    else
    {
        m_downloadFolder = download;
    }

    const QString checkUpdate = ini.GetString(kGeneralSection, QStringLiteral("Check Update"));
    if (!checkUpdate.isEmpty())
        m_checkUpdate = checkUpdate;

    // A start-up value left by earlier versions makes start at logon the default, once.
    bool legacyStartup = false;
    if (m_env.registry)
    {
        const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\") + m_productShortName;
        const std::optional<QByteArray> value = m_env.registry->ReadValue(key, QStringLiteral("RunAtStartup"));
        if (value && value->size() >= 4)
        {
            const auto* b = reinterpret_cast<const uchar*>(value->constData());
            const quint32 dword = b[0] | (b[1] << 8) | (b[2] << 16) | (quint32(b[3]) << 24);
            if (dword == 1)
            {
                m_env.registry->DeleteValue(key, QStringLiteral("RunAtStartup"));
                legacyStartup = true;
            }
        }
    }
    const QString startupDefault =
        (legacyStartup || GetStartupLaunchSwitch()) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    const QString startup = ini.GetString(kGeneralSection, QStringLiteral("Startup Launch"), startupDefault);
    if (!startup.isEmpty())
        m_startupLaunch = startup;

    QString messageVersion = ini.GetString(kGeneralSection, QStringLiteral("Message Version"));
    if (messageVersion.isEmpty())
        messageVersion = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    m_messageVersion = messageVersion;
    settingsLock.unlock();

    LoadSavedScan();
}

StoreSettings CDataStore::Settings() const
{
    auto lock = LockSettings();
    StoreSettings settings;
    settings.backupFolder = m_backupFolder;
    settings.lastBackupFolder = m_lastBackupFolder;
    settings.downloadFolder = m_downloadFolder;
    settings.proxyEnabled = m_proxyEnabled;
    settings.proxyServer = m_proxyServer;
    settings.proxyPort = m_proxyPort;
    settings.proxyUserName = m_proxyUserName;
    settings.proxyPassword = m_proxyPassword;
    settings.checkUpdate = m_checkUpdate;
    settings.startupLaunch = m_startupLaunch;
    settings.messageVersion = m_messageVersion;
    return settings;
}

bool CDataStore::SaveConfigIni()
{
    bool saved = false;
    {
        // The file is read, changed and written by one saver at a time, with the settings as they are then:
        // a save that a worker started before the user's change cannot overwrite the user's save.
        std::lock_guard save(m_saveMutex);
        const StoreSettings settings = Settings();
        platform::CreatePrivateFolder(m_dataFolder);
        platform::IniFile ini(ConfigIniPath());
        // a settings file that is there but cannot be read is never replaced: its other lines would be lost
        const bool readable = ini.Load() || !QFileInfo::exists(ConfigIniPath());
        ini.SetString(kBackupSection, QStringLiteral("Location"), settings.backupFolder);
        ini.SetString(kBackupSection, QStringLiteral("Last Location"), settings.lastBackupFolder);
        ini.SetString(kProxySection, QStringLiteral("Proxy Enabled"), QString::number(settings.proxyEnabled));
        ini.SetString(kProxySection, QStringLiteral("Proxy Server Url"), settings.proxyServer);
        ini.SetString(kProxySection, QStringLiteral("Password"), settings.proxyPassword);
        ini.SetString(kProxySection, QStringLiteral("UserName"), settings.proxyUserName);
        ini.SetString(kProxySection, QStringLiteral("Proxy Server Port"), QString::number(settings.proxyPort));
        ini.SetString(kGeneralSection, QStringLiteral("Download Location"), settings.downloadFolder);
        ini.SetString(kGeneralSection, QStringLiteral("Check Update"), settings.checkUpdate);
        ini.SetString(kGeneralSection, QStringLiteral("Startup Launch"), settings.startupLaunch);
        ini.SetString(kGeneralSection, QStringLiteral("Message Version"), settings.messageVersion);
        // a failed write keeps the old file
        saved = readable && ini.Save(0600);
    }
    ApplyStartupLaunch(QString(), 0);
    return saved;
}

namespace
{
// One record's fields, written into a message that is reused for every record: its strings keep their
// buffers from record to record.
void FillProperties(const CDeviceInfo& device, halvane::DeviceProperties& props)
{
    props.Clear();
    platform::ToAnsi(device.m_hardwareId, *props.mutable_hardware_id());
    platform::ToAnsi(device.m_className, *props.mutable_classguid());
    platform::ToAnsi(device.m_name, *props.mutable_str_name());
    platform::ToAnsi(device.m_classDescription, *props.mutable_class_description());
    platform::ToAnsi(device.m_date, *props.mutable_driver_date());
    platform::ToAnsi(device.m_version, *props.mutable_driver_version());
    platform::ToAnsi(device.m_infFile, *props.mutable_inf_file());
    platform::ToAnsi(device.m_infSection, *props.mutable_inf_section());
    props.set_device_imageid(device.m_classImage);
    *props.mutable_device_name() = props.str_name();
    *props.mutable_device_class() = props.classguid();
    platform::ToAnsi(device.m_driverSize, *props.mutable_driver_size());
    platform::ToAnsi(device.m_compatibleId, *props.add_compatids()->mutable_compatid());
    platform::ToAnsi(device.m_newDate, *props.mutable_driver_newdate());
    platform::ToAnsi(device.m_newVersion, *props.mutable_driver_newversion());
    platform::ToAnsi(device.m_downloadUrl, *props.mutable_download_url());
    platform::ToAnsi(device.m_manufacturer, *props.mutable_manufacturer());
    props.set_device_ignore(device.m_ignore);
    platform::ToAnsi(device.m_driverId, *props.mutable_driver_id());
}

// Code-page texts that repeat from record to record (class, date, version, maker...) are converted once per
// load and shared by every record that holds them.
class SharedTexts
{
public:
    const QString& Get(const std::string& bytes)
    {
        const auto it = m_texts.find(bytes);
        if (it != m_texts.end())
            return it->second;
        return m_texts.emplace(bytes, platform::FromAnsi(bytes)).first->second;
    }

private:
    std::unordered_map<std::string, QString> m_texts;
};

bool IsPlainAscii(const std::string& bytes)
{
    for (const char c : bytes)
    {
        if (static_cast<unsigned char>(c) - 1u >= 0x7Fu) // NUL or 0x80 and above
            return false;
    }
    return true;
}

// field = the code-page text, keeping field's own data when it already holds that text.
void AssignAnsi(QString& field, const std::string& bytes)
{
    if (static_cast<size_t>(field.size()) == bytes.size() && IsPlainAscii(bytes) &&
        field == QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size())))
        return;
    field = platform::FromAnsi(bytes);
}

// A record's fields from the file; a field the file lacks is empty (or 0).
void ReadProperties(const halvane::DeviceProperties& props, CDeviceInfo& device, SharedTexts& shared)
{
    const auto unique = [](bool has, const std::string& bytes, QString& field)
    {
        if (has)
            AssignAnsi(field, bytes);
        else
            field.clear();
    };
    const auto common = [&shared](bool has, const std::string& bytes, QString& field)
    {
        if (has)
            field = shared.Get(bytes);
        else
            field.clear();
    };
    unique(props.has_hardware_id(), props.hardware_id(), device.m_hardwareId);
    common(props.has_classguid(), props.classguid(), device.m_className);
    unique(props.has_str_name(), props.str_name(), device.m_name);
    common(props.has_class_description(), props.class_description(), device.m_classDescription);
    common(props.has_driver_date(), props.driver_date(), device.m_date);
    common(props.has_driver_version(), props.driver_version(), device.m_version);
    unique(props.has_inf_file(), props.inf_file(), device.m_infFile);
    common(props.has_inf_section(), props.inf_section(), device.m_infSection);
    device.m_classImage = props.has_device_imageid() ? props.device_imageid() : 0;
    common(props.has_driver_size(), props.driver_size(), device.m_driverSize);
    if (props.compatids_size() > 0)
        common(true, props.compatids(props.compatids_size() - 1).compatid(), device.m_compatibleId); // the last
    else
        device.m_compatibleId.clear();
    common(props.has_driver_newdate(), props.driver_newdate(), device.m_newDate);
    common(props.has_driver_newversion(), props.driver_newversion(), device.m_newVersion);
    unique(props.has_download_url(), props.download_url(), device.m_downloadUrl);
    common(props.has_manufacturer(), props.manufacturer(), device.m_manufacturer);
    device.m_ignore = props.has_device_ignore() ? props.device_ignore() : 0;
    unique(props.has_driver_id(), props.driver_id(), device.m_driverId);
    // fields the file does not carry
    device.m_provider.clear();
}

// Walks the saved scan's top-level fields. Each record (field 1) is read into props, which is reused, and
// handed to onRecord when there is one; the bytes of every other field are collected in rest as they stand, to
// be read as a message of their own. False when the bytes are not one complete message with complete records.
bool WalkSavedScan(const QByteArray& bytes, halvane::DeviceProperties& props, std::string& rest,
                   const std::function<void(const halvane::DeviceProperties&)>& onRecord)
{
    using google::protobuf::internal::WireFormatLite;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const int size = static_cast<int>(bytes.size());
    google::protobuf::io::CodedInputStream in(data, size);
    const std::uint32_t recordTag = WireFormatLite::MakeTag(halvane::SystemInfo::kDriverpropsFieldNumber,
                                                            WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    rest.clear();
    for (;;)
    {
        const int start = in.CurrentPosition();
        const std::uint32_t tag = in.ReadTag();
        if (tag == 0)
            return start == size; // the end, or a tag of field 0, which no message has
        if (tag == recordTag)
        {
            std::uint32_t length = 0;
            if (!in.ReadVarint32(&length))
                return false;
            const int at = in.CurrentPosition();
            if (length > static_cast<std::uint32_t>(size - at) ||
                !props.ParsePartialFromArray(data + at, static_cast<int>(length)) || !props.IsInitialized() ||
                !in.Skip(static_cast<int>(length)))
                return false;
            if (onRecord)
                onRecord(props);
            continue;
        }
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_END_GROUP ||
            !WireFormatLite::SkipField(&in, tag))
            return false;
        rest.append(reinterpret_cast<const char*>(data + start), static_cast<size_t>(in.CurrentPosition() - start));
    }
}
} // namespace

bool CDataStore::SaveScanResults()
{
    m_scanSaved.store(false);
    const bool settingsSaved = SaveConfigIni();
    platform::CreatePrivateFolder(m_dataFolder);

    // The records are written one by one as the message's first field, then the rest of the message: the
    // same bytes as the whole message encoded at once, without building it.
    std::string bytes;
    {
        auto lock = LockDevices();
        // one allocation of about the final size instead of a dozen doublings
        bytes.reserve(m_devices.size() * 384 + 256);
        google::protobuf::io::StringOutputStream raw(&bytes);
        google::protobuf::io::CodedOutputStream out(&raw);
        halvane::DeviceProperties props;
        m_maxDeviceCount = static_cast<int>(m_devices.size());
        for (const auto& [key, device] : m_devices)
        {
            FillProperties(*device, props);
            out.WriteTag(google::protobuf::internal::WireFormatLite::MakeTag(
                halvane::SystemInfo::kDriverpropsFieldNumber,
                google::protobuf::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
            out.WriteVarint32(static_cast<std::uint32_t>(props.ByteSizeLong()));
            props.SerializeWithCachedSizes(&out);
        }
        lock.unlock();

        halvane::SystemInfo rest;
        halvane::OperatingSystem* os = rest.mutable_sysdetail();
        os->set_name("Windows");
        os->set_version(platform::ToAnsiString(m_osVersionCode));
        os->set_arch(platform::ToAnsiString(m_architecture));
        rest.set_starttime(platform::ToAnsiString(m_scanStartTime));
        rest.set_endtime(platform::ToAnsiString(m_scanEndTime));
        rest.set_device_count(m_maxDeviceCount);
        if (!rest.SerializePartialToCodedStream(&out) || out.HadError())
            return false;
    }
    // written to a temporary file and renamed, so the last complete scan survives a failed write
    const bool scanSaved = platform::WriteFileAtomically(
        ConfigBinPath(), QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), 0600);
    m_scanSaved.store(settingsSaved && scanSaved);
    return settingsSaved && scanSaved;
}

void CDataStore::LoadSavedScan()
{
    m_maxDeviceCount = 0;
    // only a regular file is read: opening a FIFO put in its place would block until a writer came
    if (!QFileInfo(ConfigBinPath()).isFile())
        return;
    QFile file(ConfigBinPath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSavedScanBytes)
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    // The file must be one complete message, else nothing changes: a first walk checks it, a second one
    // takes the records. Each record is read into one reused message, so no message is built for the file.
    halvane::DeviceProperties props;
    std::string restBytes;
    halvane::SystemInfo rest; // everything but the records
    if (!WalkSavedScan(bytes, props, restBytes, nullptr) || !rest.ParseFromString(restBytes))
        return;

    // The map is rebuilt in the file's order. A record already in the map under a key of the file is
    // refilled in place; records whose keys the file lacks are freed.
    auto lock = LockDevices();
    DeviceMap previous;
    previous.swap(m_devices);
    SharedTexts shared;
    auto old = previous.begin(); // walks along: the file and the map are in the same order
    WalkSavedScan(bytes, props, restBytes,
                  [&](const halvane::DeviceProperties& record)
                  {
                      const QString key =
                          record.has_hardware_id() ? platform::FromAnsi(record.hardware_id()) : QString();
                      if (old != previous.end() && !(old->first < key) && old->first != key)
                          old = previous.lower_bound(key); // out of order: look it up
                      while (old != previous.end() && old->first < key)
                          ++old;
                      CDeviceInfo* device = nullptr;
                      if (old != previous.end() && old->first == key && old->second != nullptr)
                      {
                          device = old->second;
                          old->second = nullptr;
                          device->m_hardwareId = key;
                      }
                      else
                      {
                          device = new CDeviceInfo();
                      }
                      ReadProperties(record, *device, shared);
                      // the file is in map order, so a record normally goes to the end; a key met twice keeps
                      // the later one
                      if (m_devices.empty() || m_devices.rbegin()->first < device->m_hardwareId)
                          m_devices.emplace_hint(m_devices.end(), device->m_hardwareId, device);
                      else
                          AddDevice(device);
                  });
    FreeDevices(previous);
    m_scanStartTime = platform::FromAnsi(rest.starttime());
    m_scanEndTime = platform::FromAnsi(rest.endtime());
    m_maxDeviceCount = rest.device_count();
}

int CDataStore::GetMaxDeviceCount()
{
    auto lock = LockDevices();
    const int size = static_cast<int>(m_devices.size());
    if (size > m_maxDeviceCount)
        m_maxDeviceCount = size;
    return m_maxDeviceCount;
}

// ---- device map ----

void CDataStore::AddDevice(CDeviceInfo* device)
{
    auto lock = LockDevices();
    CDeviceInfo*& slot = m_devices[device->m_hardwareId];
    if (slot != device)
    {
        delete slot; // the map owns what it held under this key
        slot = device;
    }
}

CDeviceInfo* CDataStore::FindDevice(const QString& hardwareId) const
{
    auto lock = LockDevices();
    return FindDeviceInMap(m_devices, hardwareId);
}

CDeviceInfo* CDataStore::FindDeviceInMap(const DeviceMap& map, const QString& hardwareId)
{
    const auto it = map.find(hardwareId);
    return it == map.end() ? nullptr : it->second;
}

int CDataStore::CountIgnored() const
{
    auto lock = LockDevices();
    int count = 0;
    for (const auto& entry : m_devices)
        count += entry.second->m_ignore == 1 ? 1 : 0;
    return count;
}

int CDataStore::CountCurrent() const
{
    auto lock = LockDevices();
    int count = 0;
    for (const auto& entry : m_devices)
        count += entry.second->IsCurrent() ? 1 : 0;
    return count;
}

void CDataStore::CollectOutdated(DeviceMap& map) const
{
    auto lock = LockDevices();
    for (const auto& [key, device] : m_devices)
    {
        if (device->MatchesFilter(FilterOutdated))
            map[key] = device;
    }
}

int CDataStore::CountOutdated() const
{
    DeviceMap outdated;
    CollectOutdated(outdated);
    return static_cast<int>(outdated.size());
}

void CDataStore::FreeDevices(DeviceMap& map)
{
    for (auto& entry : map)
        delete entry.second;
    map.clear();
}

DeviceMap CDataStore::TakeDevices()
{
    auto lock = LockDevices();
    DeviceMap taken;
    taken.swap(m_devices);
    return taken;
}

void CDataStore::ReplaceDevices(DeviceMap devices)
{
    auto lock = LockDevices();
    FreeDevices(m_devices);
    m_devices = std::move(devices);
}

// ---- start at logon ----

void CDataStore::ApplyStartupLaunch(const QString& suffix, int mode)
{
    if (m_env.startup)
        m_env.startup->ApplyStartupLaunch(*this, suffix, mode);
}

void CDataStore::ScheduleRunOnce()
{
    if (m_env.startup)
        m_env.startup->ScheduleRunOnce(*this);
}

void CDataStore::DeleteRunOnceTask(const QString& suffix)
{
    if (m_env.startup)
        m_env.startup->DeleteRunOnceTask(*this, suffix);
}

// ---- where the facts come from ----

StoreEnvironment StoreEnvironment::FromSystem()
{
    StoreEnvironment env;
    env.appDataFolder = platform::AppDataFolder();
    const std::shared_ptr<platform::MachineImage> image = platform::MachineImage::Current();
    env.os = std::shared_ptr<const platform::IOsQueries>(image, &image->OsQueries());
    env.machine = platform::CreateMachineQueries(image->MachineRoot());
    env.registry = std::make_shared<platform::UserRegistry>();
    env.startup = std::make_shared<StartupLauncher>(std::make_shared<platform::SystemProcessRunner>());
    env.browser = std::make_shared<SystemBrowserPlatform>(env.os);
    return env;
}
