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

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    m_dataFolder = appData + QLatin1Char('/') + kProductFolder;
    m_productShortName = QStringLiteral("drivers");
    platform::CreatePrivateFolder(m_dataFolder);

    platform::IniFile ini(ConfigIniPath());
    ini.Load();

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

    LoadSavedScan();
}

bool CDataStore::SaveConfigIni()
{
    platform::CreatePrivateFolder(m_dataFolder);
    platform::IniFile ini(ConfigIniPath());
    // a settings file that is there but cannot be read is never replaced: its other lines would be lost
    const bool readable = ini.Load() || !QFileInfo::exists(ConfigIniPath());
    ini.SetString(kBackupSection, QStringLiteral("Location"), GetBackupFolder());
    ini.SetString(kBackupSection, QStringLiteral("Last Location"), GetLastBackupFolder());
    ini.SetString(kProxySection, QStringLiteral("Proxy Enabled"), QString::number(m_proxyEnabled));
    ini.SetString(kProxySection, QStringLiteral("Proxy Server Url"), m_proxyServer);
    ini.SetString(kProxySection, QStringLiteral("Password"), m_proxyPassword);
    ini.SetString(kProxySection, QStringLiteral("UserName"), m_proxyUserName);
    ini.SetString(kProxySection, QStringLiteral("Proxy Server Port"), QString::number(m_proxyPort));
    ini.SetString(kGeneralSection, QStringLiteral("Download Location"), GetDownloadFolder());
    ini.SetString(kGeneralSection, QStringLiteral("Check Update"), GetCheckUpdate());
    ini.SetString(kGeneralSection, QStringLiteral("Startup Launch"), m_startupLaunch);
    ini.SetString(kGeneralSection, QStringLiteral("Message Version"), GetMessageVersion());
    // a failed write keeps the old file
    const bool saved = readable && ini.Save(0600);
    ApplyStartupLaunch(QString(), 0);
    return saved;
}

bool CDataStore::SaveScanResults()
{
    m_scanSaved.store(false);
    const bool settingsSaved = SaveConfigIni();
    platform::CreatePrivateFolder(m_dataFolder);

    google::protobuf::Arena arena;
    halvane::SystemInfo& info = *google::protobuf::Arena::CreateMessage<halvane::SystemInfo>(&arena);
    halvane::OperatingSystem* os = info.mutable_sysdetail();
    os->set_name("Windows");
    os->set_version(platform::ToAnsiString(m_osVersionCode));
    os->set_arch(platform::ToAnsiString(m_architecture));
    info.set_starttime(platform::ToAnsiString(m_scanStartTime));
    info.set_endtime(platform::ToAnsiString(m_scanEndTime));
    auto lock = LockDevices();
    m_maxDeviceCount = static_cast<int>(m_devices.size());
    info.set_device_count(m_maxDeviceCount);
    for (const auto& [key, device] : m_devices)
    {
        halvane::DeviceProperties* props = info.add_driverprops();
        props->set_hardware_id(platform::ToAnsiString(device->m_hardwareId));
        props->set_classguid(platform::ToAnsiString(device->m_className));
        props->set_str_name(platform::ToAnsiString(device->m_name));
        props->set_class_description(platform::ToAnsiString(device->m_classDescription));
        props->set_driver_date(platform::ToAnsiString(device->m_date));
        props->set_driver_version(platform::ToAnsiString(device->m_version));
        props->set_inf_file(platform::ToAnsiString(device->m_infFile));
        props->set_inf_section(platform::ToAnsiString(device->m_infSection));
        props->set_device_imageid(device->m_classImage);
        props->set_device_name(platform::ToAnsiString(device->m_name));
        props->set_device_class(platform::ToAnsiString(device->m_className));
        props->set_driver_size(platform::ToAnsiString(device->m_driverSize));
        props->add_compatids()->set_compatid(platform::ToAnsiString(device->m_compatibleId));
        props->set_driver_newdate(platform::ToAnsiString(device->m_newDate));
        props->set_driver_newversion(platform::ToAnsiString(device->m_newVersion));
        props->set_download_url(platform::ToAnsiString(device->m_downloadUrl));
        props->set_manufacturer(platform::ToAnsiString(device->m_manufacturer));
        props->set_device_ignore(device->m_ignore);
        props->set_driver_id(platform::ToAnsiString(device->m_driverId));
    }
    lock.unlock();
    std::string bytes;
    if (!info.SerializePartialToString(&bytes))
        return false;
    // written to a temporary file and renamed, so the last complete scan survives a failed write
    const bool scanSaved =
        platform::WriteFileAtomically(ConfigBinPath(), QByteArray::fromStdString(bytes), 0600);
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
    google::protobuf::Arena arena;
    halvane::SystemInfo& info = *google::protobuf::Arena::CreateMessage<halvane::SystemInfo>(&arena);
    if (!info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size())))
        return;

    auto lock = LockDevices();
    FreeDevices(m_devices);
    for (const halvane::DeviceProperties& props : info.driverprops())
    {
        auto* device = new CDeviceInfo();
        if (props.has_hardware_id())
            device->m_hardwareId = platform::FromAnsi(props.hardware_id());
        if (props.has_classguid())
            device->m_className = platform::FromAnsi(props.classguid());
        if (props.has_str_name())
            device->m_name = platform::FromAnsi(props.str_name());
        if (props.has_class_description())
            device->m_classDescription = platform::FromAnsi(props.class_description());
        if (props.has_driver_date())
            device->m_date = platform::FromAnsi(props.driver_date());
        if (props.has_driver_version())
            device->m_version = platform::FromAnsi(props.driver_version());
        if (props.has_inf_file())
            device->m_infFile = platform::FromAnsi(props.inf_file());
        if (props.has_inf_section())
            device->m_infSection = platform::FromAnsi(props.inf_section());
        if (props.has_device_imageid())
            device->m_classImage = props.device_imageid();
        if (props.has_driver_size())
            device->m_driverSize = platform::FromAnsi(props.driver_size());
        for (const halvane::CompatibleID& compat : props.compatids())
            device->m_compatibleId = platform::FromAnsi(compat.compatid());
        if (props.has_driver_newdate())
            device->m_newDate = platform::FromAnsi(props.driver_newdate());
        if (props.has_driver_newversion())
            device->m_newVersion = platform::FromAnsi(props.driver_newversion());
        if (props.has_download_url())
            device->m_downloadUrl = platform::FromAnsi(props.download_url());
        if (props.has_manufacturer())
            device->m_manufacturer = platform::FromAnsi(props.manufacturer());
        if (props.has_device_ignore())
            device->m_ignore = props.device_ignore();
        if (props.has_driver_id())
            device->m_driverId = platform::FromAnsi(props.driver_id());
        AddDevice(device);
    }
    m_scanStartTime = platform::FromAnsi(info.starttime());
    m_scanEndTime = platform::FromAnsi(info.endtime());
    m_maxDeviceCount = info.device_count();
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
