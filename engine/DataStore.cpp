#include "engine/DataStore.h"

#include "engine/Browser.h"
#include "engine/DataManager.h"
#include "engine/StartupLaunch.h"
#include "platform/AnsiCodec.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/MachineImage.h"
#include "platform/MachineImageReader.h"
#include "platform/MachineQueries.h"
#include "platform/Paths.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"
#include "platform/UserRegistry.h"

#include "drivers.pb.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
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
// Nor is one of more records than a machine may have devices (a scan keeps one record per device at most):
// a record costs the map some 500 bytes, and a file of the size above could ask for tens of gigabytes.
constexpr std::int64_t kMaxSavedScanRecords = platform::imagereader::kMaxDevices;
static_assert(kMaxSavedScanRecords == 100000, "the messages and the README give the number");

// What is wrong with a saved scan that cannot be read, where the system gave no error number.
constexpr int kDamagedId = 1031;
constexpr int kTooLargeId = 1032;
constexpr int kNoRegularFileId = 1033;

// A settings file that reads but is no text: nothing of it is taken.
CDataStore::ReadProblem NoText(const QString& path)
{
    return CDataStore::ReadProblem{
        path, 0, kDamagedId,
        QStringLiteral("it is no text (it holds a NUL or another control character, or UTF-16 that is not "
                       "whole: a lone surrogate or an odd last byte)")};
}

// Why a file that did not load was not read; nothing when it is not there.
std::optional<CDataStore::ReadProblem> WhyNotRead(const QString& path, int readError)
{
    int error = 0;
    const std::optional<platform::PathKind> kind =
        platform::KindOfPath(path, platform::Links::Follow, &error);
    if (!kind)
    {
        if (error == ENOENT)
            return std::nullopt; // none yet, as at a first start
        return CDataStore::ReadProblem{path, error, 0, platform::SystemErrorWords(error)};
    }
    if (*kind == platform::PathKind::Folder)
        return CDataStore::ReadProblem{path, EISDIR, 0, QStringLiteral("it is a folder")};
    if (*kind != platform::PathKind::File)
        return CDataStore::ReadProblem{path, 0, kNoRegularFileId, QStringLiteral("it is no regular file")};
    // a regular file that would not open or read: the reason its call left, or else an input failure
    error = readError != 0 ? readError : EIO;
    return CDataStore::ReadProblem{path, error, 0, platform::SystemErrorWords(error)};
}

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

QString CDataStore::GetComputerName() const
{
    if (!m_env.machine)
        return QString();
    return m_env.machine->ComputerName().value_or(QString());
}

QString CDataStore::ConfigIniPath() const
{
    return m_dataFolder + QStringLiteral("/config.ini");
}

QString CDataStore::ConfigBinPath() const
{
    return m_dataFolder + QStringLiteral("/config.bin");
}

namespace
{
const QString kUncheckedMarkName = QStringLiteral("config.bin.unchecked");
const QByteArray kUncheckedMarkText =
    "The driver service answered this scan in part: the devices of config.bin without a newer driver were not "
    "checked.\n";

// Whether the mark is there; anything at its place, or a place that cannot be looked at, counts: a scan read
// without it would call devices current that nobody checked.
bool UncheckedMarkPresent(const QString& path)
{
    int error = 0;
    return platform::KindOfPath(path, platform::Links::NotFollowed, &error).has_value() || error != ENOENT;
}
} // namespace

QString CDataStore::UncheckedMarkPath() const
{
    return m_dataFolder + QLatin1Char('/') + kUncheckedMarkName;
}

std::optional<CDataStore::ReadProblem> CDataStore::RemoveUncheckedMark()
{
    const QString path = UncheckedMarkPath();
    const QByteArray nativePath = QFile::encodeName(path);
    int error = 0;
    const std::optional<platform::PathKind> kind =
        platform::KindOfPath(nativePath, platform::Links::NotFollowed, &error);
    std::optional<ReadProblem> left;
    if (!kind)
    {
        if (error == ENOENT)
            return std::nullopt;
        left = ReadProblem{path, error, 0, platform::SystemErrorWords(error)};
    }
    else if (*kind == platform::PathKind::File || *kind == platform::PathKind::Link)
    {
        // the program writes a file there; a link is removed as a link, never what it points to
        errno = 0;
        if (platform::RemoveFileOrLink(path) || errno == ENOENT)
            return std::nullopt;
        error = errno;
        left = ReadProblem{path, error, 0, platform::SystemErrorWords(error)};
    }
    else if (*kind == platform::PathKind::Folder)
    {
        // whatever it holds is nobody's mark: it is left as it is
        left = ReadProblem{path, EISDIR, 0, QStringLiteral("it is a folder, and only a file is removed")};
    }
    else
    {
        left = ReadProblem{path, 0, kNoRegularFileId,
                           QStringLiteral("it is no regular file, and only a file is removed")};
    }
    std::fprintf(
        stderr,
        "Brenvik Drivers: %s could not be removed: %s; until it is, every start shows the saved scan's "
        "devices without a newer driver as not checked\n",
        path.toLocal8Bit().constData(), left->detail.toLocal8Bit().constData());
    return left;
}

std::optional<CDataStore::ReadProblem> CDataStore::UncheckedMarkLeft() const
{
    auto lock = LockDevices();
    return m_uncheckedMarkLeft;
}

QString CDataStore::UncheckedMarkLeftMessage(const ReadProblem& problem)
{
    constexpr int kMarkLeftId = 1066;
    return ReplaceTwoPlaceholders(platform::LoadStringRes(kMarkLeftId),
                                  problem.error != 0 ? platform::SystemErrorText(problem.error)
                                                     : platform::LoadStringRes(problem.reasonId),
                                  problem.path);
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
    errno = 0;
    // a large file is read where it lies: every key below in the one walk that checks it is text
    const bool loaded = ini.Load({{kBackupSection, QStringLiteral("Location")},
                                  {kBackupSection, QStringLiteral("Last Location")},
                                  {kProxySection, QStringLiteral("Proxy Enabled")},
                                  {kProxySection, QStringLiteral("Proxy Server Url")},
                                  {kProxySection, QStringLiteral("Proxy Server Port")},
                                  {kProxySection, QStringLiteral("UserName")},
                                  {kProxySection, QStringLiteral("Password")},
                                  {kGeneralSection, QStringLiteral("Download Location")},
                                  {kGeneralSection, QStringLiteral("Check Update")},
                                  {kGeneralSection, QStringLiteral("Startup Launch")},
                                  {kGeneralSection, QStringLiteral("Message Version")}});
    const int loadError = errno;
    std::optional<ReadProblem> settingsProblem;
    if (!loaded)
    {
        settingsProblem = WhyNotRead(ConfigIniPath(), loadError);
    }
    else if (!ini.HoldsText())
    {
        // what could be read of it would be chance: the defaults hold
        settingsProblem = NoText(ConfigIniPath());
        ini = platform::IniFile(ConfigIniPath());
    }
    if (settingsProblem)
        std::fprintf(
            stderr,
            "Brenvik Drivers: the settings file %s cannot be read: %s; the default settings hold and the "
            "file is left as it is\n",
            settingsProblem->path.toLocal8Bit().constData(),
            settingsProblem->detail.toLocal8Bit().constData());

    // the settings change under their lock: a worker may be reading them
    auto settingsLock = LockSettings();
    m_settingsProblem = std::move(settingsProblem);
    // A folder of the file: "~/" stands for the home folder; a relative one would lie wherever the program
    // was started, so it is told and the default holds.
    const auto folderOf = [this](const QString& key, const QString& value, const QString& fallback)
    {
        if (!value.isEmpty())
        {
            if (const std::optional<QString> folder = platform::AbsoluteUserFolder(value))
                return *folder;
            std::fprintf(
                stderr,
                "Brenvik Drivers: the folder \"%s\" (%s) in the settings file %s is relative, not a whole "
                "path; the folder %s is used instead\n",
                value.toLocal8Bit().constData(), key.toLocal8Bit().constData(),
                ConfigIniPath().toLocal8Bit().constData(), fallback.toLocal8Bit().constData());
        }
        platform::CreateFolder(fallback);
        return fallback;
    };
    m_backupFolder =
        folderOf(QStringLiteral("Location"), ini.GetString(kBackupSection, QStringLiteral("Location")),
                 m_dataFolder + QStringLiteral("/Backup"));
    m_lastBackupFolder = ini.GetString(kBackupSection, QStringLiteral("Last Location"));

    m_serviceHost = kBuiltInServiceHost;
    SetServicePort(443);

    m_proxyEnabled = ini.GetInt(kProxySection, QStringLiteral("Proxy Enabled"), 0);
    const QString proxyServer = ini.GetString(kProxySection, QStringLiteral("Proxy Server Url"));
    if (!proxyServer.isEmpty())
        m_proxyServer = proxyServer;
    // a port that is no port is told, never taken as some other number
    if (const std::optional<QString> portText = ini.Value(kProxySection, QStringLiteral("Proxy Server Port")))
    {
        if (const std::optional<int> port = ParseProxyPort(*portText))
            m_proxyPort = *port;
        else
            std::fprintf(
                stderr,
                "Brenvik Drivers: the proxy port \"%s\" in the settings file %s is not a number from 1 "
                "to 65535; the port %d is used instead\n",
                portText->left(platform::IniFile::kProfileReadLimit).toLocal8Bit().constData(),
                ConfigIniPath().toLocal8Bit().constData(), m_proxyPort);
    }
    const QString userName = ini.GetString(kProxySection, QStringLiteral("UserName"));
    if (!userName.isEmpty())
        m_proxyUserName = userName;
    const QString password = ini.GetString(kProxySection, QStringLiteral("Password"));
    if (!password.isEmpty())
        m_proxyPassword = password;

    m_downloadFolder = folderOf(QStringLiteral("Download Location"),
                                ini.GetString(kGeneralSection, QStringLiteral("Download Location")),
                                m_dataFolder + QStringLiteral("/Download"));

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
                errno = 0;
                if (!m_env.registry->DeleteValue(key, QStringLiteral("RunAtStartup")))
                {
                    // the value stays, and the next start takes it again: say so rather than in silence
                    const int error = errno;
                    std::fprintf(
                        stderr,
                        "Brenvik Drivers: the value \"RunAtStartup\" an earlier version left in %s "
                        "(%s) cannot be deleted: %s; start at logon is on, and the value turns it on "
                        "again at the next start until the settings are saved\n",
                        qPrintable(m_env.registry->FilePath()), qPrintable(key),
                        qPrintable(error != 0 ? platform::SystemErrorWords(error)
                                              : QStringLiteral("the file cannot be changed")));
                }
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

std::optional<int> CDataStore::ParseProxyPort(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : text)
    {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > 65535)
            return std::nullopt;
    }
    if (value < 1)
        return std::nullopt;
    return value;
}

QString CDataStore::DeepCopy(const QString& text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

StoreSettings CDataStore::Settings() const
{
    auto lock = LockSettings();
    StoreSettings settings;
    settings.backupFolder = DeepCopy(m_backupFolder);
    settings.lastBackupFolder = DeepCopy(m_lastBackupFolder);
    settings.downloadFolder = DeepCopy(m_downloadFolder);
    settings.proxyEnabled = m_proxyEnabled;
    settings.proxyServer = DeepCopy(m_proxyServer);
    settings.proxyPort = m_proxyPort;
    settings.proxyUserName = DeepCopy(m_proxyUserName);
    settings.proxyPassword = DeepCopy(m_proxyPassword);
    settings.checkUpdate = DeepCopy(m_checkUpdate);
    settings.startupLaunch = DeepCopy(m_startupLaunch);
    settings.messageVersion = DeepCopy(m_messageVersion);
    return settings;
}

void CDataStore::OwnSettingTexts()
{
    for (QString* text :
         {&m_backupFolder, &m_lastBackupFolder, &m_serviceHost, &m_proxyServer, &m_proxyUserName,
          &m_proxyPassword, &m_downloadFolder, &m_checkUpdate, &m_startupLaunch, &m_messageVersion})
    {
        if (!text->isNull() && !text->isDetached())
            *text = DeepCopy(*text);
    }
}

void CDataStore::SettingsLock::unlock()
{
    if (!m_lock.owns_lock())
        return;
    m_store->OwnSettingTexts();
    m_lock.unlock();
}

bool CDataStore::SaveConfigIni(SaveProblem* problem, bool usersSave)
{
    bool saved = false;
    int error = 0;
    std::optional<ReadProblem> unreadable;
    {
        // The file is read, changed and written by one saver at a time, with the settings as they are then:
        // a save that a worker started before the user's change cannot overwrite the user's save.
        std::lock_guard save(m_saveMutex);
        const StoreSettings settings = Settings();
        platform::CreatePrivateFolder(m_dataFolder);
        platform::IniFile ini(ConfigIniPath());
        // a settings file that is there but cannot be read is never replaced: its other lines would be lost
        errno = 0;
        const bool loaded = ini.Load();
        const int loadError = errno;
        if (!loaded)
        {
            unreadable = WhyNotRead(ConfigIniPath(), loadError); // nothing when there is none yet
        }
        else if (!ini.HoldsText())
        {
            if (usersSave)
                ini = platform::IniFile(ConfigIniPath()); // written anew, with nothing of the old bytes
            else
                unreadable = NoText(ConfigIniPath());
        }
        const bool readable = !unreadable;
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
        errno = 0;
        saved = readable && ini.Save(0600);
        // where no call left its reason, the disk failed
        if (readable && !saved)
            error = errno != 0 ? errno : EIO;
    }
    if (saved)
    {
        // the file holds these settings now, whatever kept it from being read before
        auto lock = LockSettings();
        m_settingsProblem.reset();
    }
    else if (problem)
    {
        if (unreadable)
            *problem = {ConfigIniPath(), unreadable->error, unreadable->reasonId, unreadable->detail};
        else
            *problem = {ConfigIniPath(), error};
    }
    if (!usersSave)
        ApplyStartupLaunch(QString(), 0);
    else if (m_env.startup)
        m_env.startup->ApplyStartupLaunchForUser(*this);
    return saved;
}

std::optional<CDataStore::SaveProblem> CDataStore::SettingsFolderProblem()
{
    platform::CreatePrivateFolder(m_dataFolder);
    int error = 0;
    const std::optional<platform::PathKind> kind =
        platform::KindOfPath(m_dataFolder, platform::Links::Follow, &error);
    if (kind == platform::PathKind::Folder)
        return std::nullopt;
    if (kind)
        error = ENOTDIR; // a file (or anything else) in its place: the settings file would lie below it
    else if (error == 0)
        error = ENOENT;
    return SaveProblem{ConfigIniPath(), error};
}

bool CDataStore::SaveConfigIniOrSay()
{
    SaveProblem problem;
    const bool saved = SaveConfigIni(&problem);
    if (!saved)
        SayNotSaved(problem);
    return saved;
}

QString CDataStore::NotSavedMessage(const SaveProblem& problem)
{
    constexpr int kNotSavedId = 1016;
    return platform::LoadStringRes(kNotSavedId) + QLatin1Char('\n') + problem.path + QLatin1Char('\n') +
           (problem.error != 0 ? platform::SystemErrorText(problem.error)
                               : platform::LoadStringRes(problem.reasonId));
}

void CDataStore::SayNotSaved(const SaveProblem& problem)
{
    std::fprintf(stderr, "Brenvik Drivers: the settings could not be saved in %s: %s\n",
                 QFile::encodeName(problem.path).constData(),
                 problem.error != 0 ? std::strerror(problem.error)
                                    : problem.detail.toLocal8Bit().constData());
    std::fflush(stderr);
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

// The code-page text, sharing the data of was (the field's text before the load) when it holds that text.
QString FromAnsiLike(const QString& was, const std::string& bytes)
{
    if (static_cast<size_t>(was.size()) == bytes.size() && IsPlainAscii(bytes) &&
        was == QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size())))
        return was;
    return platform::FromAnsi(bytes);
}

// A record's fields from the file; a field the file lacks is empty (or 0). previous is the record held
// under the same key before the load, if any: texts it already holds are shared, not converted again. key,
// when given, is the record's hardware identifier, converted already.
void ReadProperties(const halvane::DeviceProperties& props, CDeviceInfo& device, SharedTexts& shared,
                    const CDeviceInfo* previous, const QString* key = nullptr)
{
    static const CDeviceInfo kNone;
    const CDeviceInfo& was = previous ? *previous : kNone;
    const auto unique = [](bool has, const std::string& bytes, const QString& before, QString& field)
    {
        if (has)
            field = FromAnsiLike(before, bytes);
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
    if (key && props.has_hardware_id())
        device.m_hardwareId = *key;
    else
        unique(props.has_hardware_id(), props.hardware_id(), was.m_hardwareId, device.m_hardwareId);
    common(props.has_classguid(), props.classguid(), device.m_className);
    unique(props.has_str_name(), props.str_name(), was.m_name, device.m_name);
    common(props.has_class_description(), props.class_description(), device.m_classDescription);
    common(props.has_driver_date(), props.driver_date(), device.m_date);
    common(props.has_driver_version(), props.driver_version(), device.m_version);
    unique(props.has_inf_file(), props.inf_file(), was.m_infFile, device.m_infFile);
    common(props.has_inf_section(), props.inf_section(), device.m_infSection);
    device.m_classImage = props.has_device_imageid() ? props.device_imageid() : 0;
    common(props.has_driver_size(), props.driver_size(), device.m_driverSize);
    if (props.compatids_size() > 0)
        common(true, props.compatids(props.compatids_size() - 1).compatid(), device.m_compatibleId); // the last
    else
        device.m_compatibleId.clear();
    common(props.has_driver_newdate(), props.driver_newdate(), device.m_newDate);
    common(props.has_driver_newversion(), props.driver_newversion(), device.m_newVersion);
    unique(props.has_download_url(), props.download_url(), was.m_downloadUrl, device.m_downloadUrl);
    common(props.has_manufacturer(), props.manufacturer(), device.m_manufacturer);
    device.m_ignore = props.has_device_ignore() ? props.device_ignore() : 0;
    unique(props.has_driver_id(), props.driver_id(), was.m_driverId, device.m_driverId);
    // fields the file does not carry
    device.m_provider.clear();
}

// Every text of a record; with the two numbers, every field:
constexpr QString CDeviceInfo::*kRecordTexts[] = {
    &CDeviceInfo::m_className,    &CDeviceInfo::m_classDescription,
    &CDeviceInfo::m_name,         &CDeviceInfo::m_hardwareId,
    &CDeviceInfo::m_compatibleId, &CDeviceInfo::m_manufacturer,
    &CDeviceInfo::m_infFile,      &CDeviceInfo::m_infSection,
    &CDeviceInfo::m_provider,     &CDeviceInfo::m_version,
    &CDeviceInfo::m_date,         &CDeviceInfo::m_driverSize,
    &CDeviceInfo::m_driverId,     &CDeviceInfo::m_newDate,
    &CDeviceInfo::m_newVersion,   &CDeviceInfo::m_downloadUrl};
static_assert(sizeof(CDeviceInfo) == std::size(kRecordTexts) * sizeof(QString) + 2 * sizeof(int),
              "a field is missing above");

// to = from's fields (from is left with what to held).
void TakeFields(CDeviceInfo& to, CDeviceInfo& from)
{
    for (QString CDeviceInfo::*text : kRecordTexts)
        (to.*text).swap(from.*text);
    std::swap(to.m_classImage, from.m_classImage);
    std::swap(to.m_ignore, from.m_ignore);
}

// A field of a record of the map that the saved scan being read changes, kept aside until the whole file has
// been read.
struct FieldChange
{
    static constexpr int kClassImage = -1;
    static constexpr int kIgnore = -2;

    CDeviceInfo* record;
    QString text;
    int field; // an index of kRecordTexts, or one of the numbers above
    int number;

    void Apply() const
    {
        if (field == kClassImage)
            record->m_classImage = number;
        else if (field == kIgnore)
            record->m_ignore = number;
        else
            record->*kRecordTexts[field] = text;
    }
};

// Keeps aside every field in which read differs from record (read's texts are taken).
void NoteChanges(CDeviceInfo& record, CDeviceInfo& read, std::deque<FieldChange>& changes)
{
    for (size_t field = 0; field < std::size(kRecordTexts); ++field)
    {
        QString& text = read.*kRecordTexts[field];
        if (text != record.*kRecordTexts[field])
            changes.push_back({&record, std::move(text), static_cast<int>(field), 0});
    }
    if (read.m_classImage != record.m_classImage)
        changes.push_back({&record, QString(), FieldChange::kClassImage, read.m_classImage});
    if (read.m_ignore != record.m_ignore)
        changes.push_back({&record, QString(), FieldChange::kIgnore, read.m_ignore});
}

// Walks the saved scan's top-level fields as they come from in. Each record (field 1) is read into props,
// which is reused, and handed to onRecord (false: stop); every other field is collected in rest as it stands,
// to be read as a message of its own. False when the bytes are not one complete message with complete
// records, or onRecord stopped the walk.
template <typename OnRecord>
bool WalkSavedScan(google::protobuf::io::CodedInputStream& in, halvane::DeviceProperties& props,
                   std::string& rest, OnRecord&& onRecord)
{
    using google::protobuf::internal::WireFormatLite;
    const std::uint32_t recordTag = WireFormatLite::MakeTag(halvane::SystemInfo::kDriverpropsFieldNumber,
                                                            WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    rest.clear();
    google::protobuf::io::StringOutputStream restStream(&rest);
    google::protobuf::io::CodedOutputStream restOut(&restStream);
    for (;;)
    {
        const std::uint32_t tag = in.ReadTag();
        if (tag == 0)
            return in.ConsumedEntireMessage(); // the end, not a tag of field 0, which no message has
        if (tag == recordTag)
        {
            std::uint32_t length = 0;
            if (!in.ReadVarint32(&length) || length > static_cast<std::uint32_t>(INT_MAX))
                return false;
            const auto limit = in.PushLimit(static_cast<int>(length));
            props.Clear();
            // a record ends exactly at its length: not before (cut off), not with a group's end
            if (!props.MergePartialFromCodedStream(&in) || in.BytesUntilLimit() != 0 ||
                !in.ConsumedEntireMessage())
                return false;
            in.PopLimit(limit);
            if (!props.IsInitialized() || !onRecord(props))
                return false;
            continue;
        }
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_END_GROUP ||
            !WireFormatLite::SkipField(&in, tag, &restOut))
            return false;
    }
}
} // namespace

bool CDataStore::SaveScanResults(SaveProblem* problem)
{
    m_scanSaved.store(false);
    m_scanFileWritten.store(false);
    {
        auto lock = LockDevices();
        m_uncheckedMarkLeft.reset();
    }
    SaveProblem settingsProblem;
    const bool settingsSaved = SaveConfigIni(&settingsProblem);
    settingsProblem.settingsOnly = true; // until the scan's file fails too
    if (!settingsSaved && problem)
        *problem = settingsProblem;
    // devices nobody checked saved as a scan would all read as current at the next start; a scan answered in
    // part is saved, with the mark that its devices without an offer were not checked
    const bool answeredInPart = DriversChecked() == DriverCheck::ReplyIncomplete;
    if (DriversUnchecked() && !answeredInPart)
        return settingsSaved;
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
        {
            // the only way to fail here: the encoded scan does not fit in memory
            if (problem)
                *problem = {ConfigBinPath(), ENOMEM};
            return false;
        }
    }
    // The mark goes before the scan it belongs to, and away only after a scan answered whole took its place:
    // whatever happens between, no saved scan is read as checked where it was not.
    const bool markedBefore = UncheckedMarkPresent(UncheckedMarkPath());
    if (answeredInPart)
    {
        errno = 0;
        if (!platform::WriteFileAtomically(UncheckedMarkPath(), kUncheckedMarkText, 0600))
        {
            if (problem)
                *problem = {UncheckedMarkPath(), errno != 0 ? errno : EIO};
            return false;
        }
    }
    // written to a temporary file and renamed, so the last complete scan survives a failed write
    errno = 0;
    const bool scanSaved = platform::WriteFileAtomically(
        ConfigBinPath(), QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), 0600);
    const int scanError = errno != 0 ? errno : EIO;
    if (!scanSaved && problem)
        *problem = {ConfigBinPath(), scanError};
    // the last saved scan stays as it was, and so does its mark, or its lack of one
    if (scanSaved && !answeredInPart)
    {
        // a scan answered whole is saved: a mark that stays makes every start read it as answered in part
        std::optional<ReadProblem> left = RemoveUncheckedMark();
        auto lock = LockDevices();
        m_uncheckedMarkLeft = std::move(left);
    }
    else if (!scanSaved && answeredInPart && !markedBefore)
    {
        RemoveUncheckedMark(); // the mark just written, of a scan that was not saved
    }
    m_scanFileWritten.store(scanSaved);
    m_scanSaved.store(settingsSaved && scanSaved);
    return settingsSaved && scanSaved;
}

namespace
{
// Reads the saved scan from fd on: every record goes to onRecord (false: stop reading). The rest of the
// message (everything but the records) when the file is one complete message and no record stopped the
// reading. A file of more records than kMaxSavedScanRecords stops at the first record past them, before
// anything is made of it (tooMany becomes true).
template <typename OnRecord>
std::optional<halvane::SystemInfo> ReadSavedScan(int fd, int& readError, bool& tooMany, OnRecord&& onRecord)
{
    // read in blocks as the walk goes: the file's bytes are never all in memory beside the records
    google::protobuf::io::FileInputStream raw(fd, 256 * 1024);
    halvane::DeviceProperties props;
    std::string restBytes;
    std::int64_t records = 0;
    const auto bounded = [&](const halvane::DeviceProperties& record)
    {
        if (++records > kMaxSavedScanRecords)
        {
            tooMany = true;
            return false;
        }
        return onRecord(record);
    };
    {
        google::protobuf::io::CodedInputStream in(&raw);
        in.SetTotalBytesLimit(static_cast<int>(kMaxSavedScanBytes)); // nor while it is being read
        if (!WalkSavedScan(in, props, restBytes, bounded))
            return std::nullopt;
    }
    readError = raw.GetErrno();
    halvane::SystemInfo rest;
    if (readError != 0 || !rest.ParseFromString(restBytes))
        return std::nullopt;
    return rest;
}

// The two ways to read the saved scan from fd into devices (the store's map, under its lock): the rest of the
// message when the file was read whole and its records took their places in the map; nothing, and the map as
// it was, otherwise.
//
// inOrder becomes false when the file's keys do not come in the map's order, each once, which this way needs.
std::optional<halvane::SystemInfo> ReadChangesOfSavedScan(DeviceMap& devices, int fd, std::int64_t& records,
                                                          bool& inOrder, bool& tooMany, int& readError)
{
    // The program writes its records in the map's order, each key once. So the file and the map are walked
    // side by side, and what is kept aside until the file has been read whole is only what it changes: the
    // fields in which its records differ from the map's, the records of keys the map lacks, and where the
    // map's records of keys the file lacks are. Read again, a file costs next to nothing beside the map.
    std::deque<FieldChange> changes;
    DeviceMap added;
    std::vector<DeviceMap::iterator> gone;
    SharedTexts shared;
    CDeviceInfo read; // a record of the map's key, as the file has it
    auto old = devices.begin();
    QString lastKey;
    records = 0;
    const auto take = [&](const halvane::DeviceProperties& record)
    {
        QString key;
        if (record.has_hardware_id())
            key = FromAnsiLike(old != devices.end() ? old->first : QString(), record.hardware_id());
        if (records > 0 && !(lastKey < key))
        {
            inOrder = false;
            return false;
        }
        ++records;
        while (old != devices.end() && old->first < key)
            gone.push_back(old++);
        if (old != devices.end() && old->first == key)
        {
            ReadProperties(record, read, shared, old->second, &key);
            NoteChanges(*old->second, read, changes);
            ++old;
        }
        else
        {
            auto device = std::make_unique<CDeviceInfo>();
            ReadProperties(record, *device, shared, nullptr, &key);
            added.emplace_hint(added.end(), key, device.release()); // the map owns it now
        }
        lastKey = std::move(key);
        return true;
    };
    std::optional<halvane::SystemInfo> rest = ReadSavedScan(fd, readError, tooMany, take);
    if (!rest)
    {
        CDataStore::FreeDevices(added);
        return std::nullopt;
    }
    while (old != devices.end())
        gone.push_back(old++);
    for (const FieldChange& change : changes)
        change.Apply();
    changes.clear();
    for (const DeviceMap::iterator& record : gone)
    {
        delete record->second;
        devices.erase(record);
    }
    if (devices.empty())
        devices.swap(added);
    else
        devices.merge(added); // keys the map lacks
    return rest;
}

std::optional<halvane::SystemInfo> ReadWholeSavedScan(DeviceMap& devices, int fd, std::int64_t& records,
                                                      bool& tooMany, int& readError)
{
    // The records are read into a map of new ones, outside the store's, which take its place when the file is
    // whole.
    DeviceMap loaded;
    SharedTexts shared;
    auto old = devices.cbegin(); // walks along: the file and the map are mostly in the same order
    records = 0;
    const auto take = [&](const halvane::DeviceProperties& record)
    {
        const CDeviceInfo* previous = nullptr;
        if (record.has_hardware_id() && !devices.empty())
        {
            const QString key =
                FromAnsiLike(old != devices.cend() ? old->first : QString(), record.hardware_id());
            if (old != devices.cend() && key < old->first)
                old = devices.lower_bound(key); // out of order: look it up
            while (old != devices.cend() && old->first < key)
                ++old;
            if (old != devices.cend() && old->first == key)
                previous = old->second;
        }
        auto device = std::make_unique<CDeviceInfo>();
        ReadProperties(record, *device, shared, previous);
        ++records;
        const QString& key = device->m_hardwareId;
        // a key met twice keeps the later record
        if (loaded.empty() || loaded.rbegin()->first < key)
        {
            loaded.emplace_hint(loaded.end(), key, device.get());
        }
        else
        {
            CDeviceInfo*& slot = loaded[key];
            delete slot;
            slot = device.get();
        }
        device.release(); // the map owns it now
        return true;
    };
    std::optional<halvane::SystemInfo> rest = ReadSavedScan(fd, readError, tooMany, take);
    if (!rest)
    {
        CDataStore::FreeDevices(loaded);
        return std::nullopt;
    }

    DeviceMap previous;
    previous.swap(devices);
    auto was = previous.begin(); // both maps are in key order
    for (auto& [key, device] : loaded)
    {
        while (was != previous.end() && was->first < key)
            ++was;
        if (was != previous.end() && was->first == key && was->second != nullptr)
        {
            TakeFields(*was->second, *device);
            delete device;
            device = was->second;
            was->second = nullptr;
        }
    }
    devices.swap(loaded);
    CDataStore::FreeDevices(previous);
    return rest;
}

} // namespace

void CDataStore::LoadSavedScan()
{
    m_maxDeviceCount = 0;
    const QString path = ConfigBinPath();
    // Why the file was not read, said on standard error; none when there is no file, as at a first start.
    const auto notRead = [this, &path](int error, int reasonId, const QString& detail)
    {
        std::fprintf(stderr, "Brenvik Drivers: the saved scan %s cannot be read: %s; it is left as it is\n",
                     path.toLocal8Bit().constData(), detail.toLocal8Bit().constData());
        auto lock = LockDevices();
        m_savedScanProblem = ReadProblem{path, error, reasonId, detail};
    };
    {
        auto lock = LockDevices();
        m_savedScanProblem.reset();
    }
    // only a regular file is read: opening a FIFO put in its place would block until a writer came
    int error = 0;
    const std::optional<platform::PathKind> kind =
        platform::KindOfPath(path, platform::Links::Follow, &error);
    if (!kind)
    {
        if (error != ENOENT)
            notRead(error, 0, platform::SystemErrorWords(error));
        return;
    }
    if (*kind == platform::PathKind::Folder)
        return notRead(EISDIR, 0, QStringLiteral("it is a folder"));
    if (*kind != platform::PathKind::File)
        return notRead(0, kNoRegularFileId, QStringLiteral("it is no regular file"));
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    {
        error = errno != 0 ? errno : EIO;
        return notRead(error, 0, platform::SystemErrorWords(error));
    }
    const qint64 fileSize = file.size();
    // every scan the program saves names the system it ran on: an empty file is one cut short
    if (fileSize == 0)
        return notRead(0, kDamagedId, QStringLiteral("it is empty (0 bytes): a saved scan cut short"));
    if (fileSize > kMaxSavedScanBytes)
        return notRead(0, kTooLargeId,
                       QStringLiteral("it holds %1 bytes, more than the %2 MiB a saved scan may have")
                           .arg(fileSize)
                           .arg(kMaxSavedScanBytes >> 20));

    // Only a complete file takes the place of the map's records, so a damaged file changes nothing; each
    // record is read into one reused message, and no message is built for the file. A record already in the
    // map under a key of the file keeps its place and takes the file's fields; records whose keys the file
    // lacks are freed.
    auto lock = LockDevices();
    std::int64_t records = 0;
    bool inOrder = true;
    bool tooMany = false;
    int readError = 0;
    std::optional<halvane::SystemInfo> rest =
        ReadChangesOfSavedScan(m_devices, file.handle(), records, inOrder, tooMany, readError);
    // a file whose keys do not come in the map's order, each once, is not one the program wrote: read whole
    if (!rest && !inOrder && !tooMany && readError == 0 && file.seek(0))
        rest = ReadWholeSavedScan(m_devices, file.handle(), records, tooMany, readError);
    if (!rest)
    {
        lock.unlock();
        if (readError != 0)
            return notRead(readError, 0, platform::SystemErrorWords(readError));
        if (tooMany)
            return notRead(
                0, kDamagedId,
                QStringLiteral("it holds more than %1 records, more than a machine may have devices: "
                               "damaged or not a saved scan")
                    .arg(kMaxSavedScanRecords));
        return notRead(0, kDamagedId,
                       QStringLiteral("its %1 bytes are no saved scan: damaged or cut short").arg(fileSize));
    }
    m_scanStartTime = platform::FromAnsi(rest->starttime());
    m_scanEndTime = platform::FromAnsi(rest->endtime());
    // The program writes the number of its records. A count that no file of this size could stand for (every
    // record takes at least two bytes), or a negative one, is not taken as the number of devices to expect:
    // the records read are.
    const std::int64_t count = rest->device_count();
    m_maxDeviceCount =
        count >= 0 && count <= fileSize / 2 ? static_cast<int>(count) : static_cast<int>(records);
    // the saved scan's records carry the answer of its query; the mark beside it says the answer came in part
    m_driverCheck.store(UncheckedMarkPresent(UncheckedMarkPath()) ? DriverCheck::ReplyIncomplete
                                                                   : DriverCheck::Checked);
}

std::optional<CDataStore::ReadProblem> CDataStore::SavedScanProblem() const
{
    auto lock = LockDevices();
    return m_savedScanProblem;
}

std::optional<CDataStore::ReadProblem> CDataStore::SettingsProblem() const
{
    auto lock = LockSettings();
    return m_settingsProblem;
}

namespace
{
// A message of the string table with the reason a file could not be read (the system's words for a failed
// call, else the table's reason) and the file.
QString ReadProblemMessage(int messageId, const CDataStore::ReadProblem& problem)
{
    const QString reason = problem.error != 0 ? platform::SystemErrorText(problem.error)
                                              : platform::LoadStringRes(problem.reasonId);
    return ReplaceTwoPlaceholders(platform::LoadStringRes(messageId), reason, problem.path);
}
} // namespace

QString SettingsProblemMessage(const CDataStore::ReadProblem& problem)
{
    constexpr int kSettingsNotReadId = 1047;
    // a file that is no text is left until the user saves the settings, which replaces it
    constexpr int kSettingsNoTextId = 1061;
    return ReadProblemMessage(problem.error == 0 && problem.reasonId == kDamagedId ? kSettingsNoTextId
                                                                                   : kSettingsNotReadId,
                              problem);
}

QString SavedScanProblemMessage(const CDataStore::ReadProblem& problem)
{
    constexpr int kSavedScanNotReadId = 1030;
    return ReadProblemMessage(kSavedScanNotReadId, problem);
}

int CDataStore::GetMaxDeviceCount()
{
    auto lock = LockDevices();
    const int size = StoredDeviceCount();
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

namespace
{
int CountNotOffered(const DeviceMap& devices)
{
    int count = 0;
    for (const auto& entry : devices)
        count += entry.second->IsCurrent() ? 1 : 0;
    return count;
}
} // namespace

int CDataStore::CountCurrent() const
{
    auto lock = LockDevices();
    return DriversUnchecked() ? 0 : CountNotOffered(m_devices);
}

int CDataStore::CountUnchecked() const
{
    auto lock = LockDevices();
    return DriversUnchecked() ? CountNotOffered(m_devices) : 0;
}

DeviceMap CDataStore::SelectDevices(int filter) const
{
    DeviceMap selected;
    CollectDevices(selected, filter);
    return selected;
}

void CDataStore::CollectOutdated(DeviceMap& map) const
{
    CollectDevices(map, FilterOutdated);
}

void CDataStore::CollectDevices(DeviceMap& map, int filter) const
{
    auto lock = LockDevices();
    for (const auto& [key, device] : m_devices)
    {
        if (device->MatchesFilter(filter))
            map[DeepCopy(key)] = device;
    }
}

int CDataStore::CountOutdated() const
{
    auto lock = LockDevices();
    int count = 0;
    for (const auto& entry : m_devices)
        count += entry.second->MatchesFilter(FilterOutdated) ? 1 : 0;
    return count;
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
    m_scannedCount = -1;
}

void CDataStore::PublishScannedCount(int count)
{
    auto lock = LockDevices();
    m_scannedCount = count;
}

int CDataStore::StoredDeviceCount() const
{
    auto lock = LockDevices();
    return m_scannedCount >= 0 ? m_scannedCount : static_cast<int>(m_devices.size());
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

void CDataStore::FinishStartupRegistrations(std::chrono::milliseconds timeout)
{
    if (m_env.startup && !m_env.startup->WaitUntilIdle(timeout))
        std::fprintf(stderr,
                     "Brenvik Drivers: start at logon: the registrations did not end within %lld seconds; the "
                     "program ends without them\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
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
