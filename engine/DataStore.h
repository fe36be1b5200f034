#pragma once
// The settings-and-device store: data folder, settings with their defaults, the operating-system description,
// the web-service endpoint, the times of the last scan, the device map and the machine description.
#include "engine/DeviceInfo.h"
#include "engine/EngineHooks.h"
#include "engine/SystemDetails.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class IBrowserPlatform;

namespace platform
{
class IOsQueries;
class IMachineQueries;
class UserRegistry;
} // namespace platform

// Where the store's facts come from. GetInstance() uses the running system; tests build their own.
struct StoreEnvironment
{
    QString appDataFolder; // the per-user application-data folder
    std::shared_ptr<const platform::IOsQueries> os;
    std::shared_ptr<const platform::IMachineQueries> machine;
    std::shared_ptr<platform::UserRegistry> registry;
    std::shared_ptr<IStartupLauncher> startup;
    // Opening addresses in the browser; without one, addresses are not opened.
    std::shared_ptr<IBrowserPlatform> browser;

    // The running system: $XDG_DATA_HOME, the current machine image, the registry file, logon tasks through
    // our "schtasks" program, the desktop's browser.
    static StoreEnvironment FromSystem();
};

// The settings the workers read while the user interface may change them: the folders, the proxy and the
// switches the settings file keeps. A copy, taken under the store's settings lock; its texts share no buffer
// with the store's.
struct StoreSettings
{
    QString backupFolder;
    QString lastBackupFolder;
    QString downloadFolder;
    int proxyEnabled = 0;
    QString proxyServer;
    int proxyPort = 8080;
    QString proxyUserName;
    QString proxyPassword;
    QString checkUpdate;
    QString startupLaunch;
    QString messageVersion;
};

class CDataStore
{
public:
    explicit CDataStore(StoreEnvironment env);
    // The process-wide store is never destroyed; a store of its own (tests, tools) frees its records.
    ~CDataStore();
    CDataStore(const CDataStore&) = delete;
    CDataStore& operator=(const CDataStore&) = delete;

    // The process-wide store, created on first use and never destroyed.
    static CDataStore& GetInstance();

    // Why a save failed: the file that was not written and the system's error number that says why (never
    // 0; platform::SystemErrorText gives the reason in the words of every page).
    struct SaveProblem
    {
        QString path;
        int error = 0;
        // where the system gave no error number (error 0): the string that says what is wrong with the file
        // in the way (one that is no regular file, or no text), and the same in English for standard error
        int reasonId = 0;
        QString detail = QString();
        // only the settings file failed: the scan's file, where one was to be written, was
        bool settingsOnly = false;
    };

    void LoadSettings();
    // A proxy port as written: decimal digits only (leading zeros allowed) of a number from 1 to 65535;
    // nothing for anything else (letters, a sign, blanks, 0, empty, too large).
    static std::optional<int> ParseProxyPort(const QString& text);
    // Writes the settings file. False when it was not written (the old file stays as it was; problem, when
    // given, says why). A settings file that cannot be read is never replaced, its other lines would be lost;
    // one that is no text (zeros that a crash left, a binary file) holds nothing to lose, and is replaced by
    // a save the user asked for (usersSave) while the saves the program makes itself leave it as it is. Every
    // save applies the start-at-logon setting; a failure of that is told in the window each time for the
    // user's save, and once a run for the program's own saves.
    bool SaveConfigIni(SaveProblem* problem = nullptr, bool usersSave = false);
    // The same for a save the user did not ask for (at start-up, when a backup run notes its folder): a file
    // that was not written is said on standard error. The settings hold for this run all the same; the
    // settings page tells the user when a save of theirs fails.
    bool SaveConfigIniOrSay();
    // Why no settings file can be written at all: the data folder that holds it is not there and cannot be
    // made (a file in its place or above it, a folder above that cannot be written). The problem names the
    // settings file with the system's reason; nothing when the data folder is there.
    std::optional<SaveProblem> SettingsFolderProblem();
    // Writes "the settings could not be saved in <file>: <reason>" to standard error.
    static void SayNotSaved(const SaveProblem& problem);
    // The window's message for a settings file that was not written: the heading, the file, the reason.
    static QString NotSavedMessage(const SaveProblem& problem);
    // Saves the settings file, then the saved scan. True when both were written; ScanSaved() tells the same
    // afterwards (the scan saves its result itself), and ScanFileWritten() whether the saved scan was,
    // whatever became of the settings file. While the devices are unchecked only the settings file is
    // written: they are no scan, and the last saved one stays. A scan answered in part is saved with the
    // mark beside it (written before the saved scan, so that the saved scan is never read without it); a
    // scan answered whole takes the mark away once it is saved (UncheckedMarkLeft tells when it could not).
    bool SaveScanResults(SaveProblem* problem = nullptr);
    bool ScanSaved() const { return m_scanSaved.load(); }
    bool ScanFileWritten() const { return m_scanFileWritten.load(); }
    // Why the saved scan of the data folder was not read at the last load: its path, and the system's error
    // number or, where the system reported none, what is wrong with it in the string table's words (a
    // damaged file, one too large, no regular file). Nothing when it was read, or when there is none (a
    // first start). Each such load also says it on standard error.
    struct ReadProblem
    {
        QString path;
        int error = 0;    // the system's error number, or 0
        int reasonId = 0; // when error is 0: the string that says what is wrong
        QString detail;   // the same in English, for standard error
    };
    std::optional<ReadProblem> SavedScanProblem() const;
    // The mark of an answer in part that the last SaveScanResults should have taken away and could not: its
    // path and why (only a file or a link is removed; anything else at its name is left). While it stays,
    // every start reads the saved scan as answered in part. Nothing when the last save left no such mark.
    std::optional<ReadProblem> UncheckedMarkLeft() const;
    // The window's message for such a mark: the German reason and the file.
    static QString UncheckedMarkLeftMessage(const ReadProblem& problem);
    // Why the settings file of the data folder was not read at the last load (the defaults hold instead; the
    // file is never replaced while it cannot be read, and one that is no text only by the user's save).
    // Nothing when it was read, or when there is none. Each such load also says it on standard error.
    std::optional<ReadProblem> SettingsProblem() const;
    // Whether the driver service checked the map's devices. A scan whose query failed and that had no checked
    // scan to keep, or a scan stopped with no saved scan to read again, leaves devices nobody checked:
    // whether any of them is outdated is not known, so none counts as current. A scan whose query was
    // answered only in part (the reply cut or damaged) has the offers it read, and its other devices are not
    // checked: the saved scan keeps that mark beside it (UncheckedMarkPath) until a scan is answered whole.
    // A scan whose query was answered whole, or a saved scan without the mark read again, makes them
    // checked. Safe from any thread.
    enum class DriverCheck
    {
        Checked,
        ServiceUnreached, // the query failed
        ScanStopped,      // the scan was stopped before the service answered
        ReplyIncomplete,  // the answer was cut or damaged: the devices without an offer were not checked
    };
    DriverCheck DriversChecked() const { return m_driverCheck.load(); }
    void SetDriversChecked(DriverCheck check) { m_driverCheck.store(check); }
    bool DriversUnchecked() const { return DriversChecked() != DriverCheck::Checked; }

    // Device map
    void AddDevice(CDeviceInfo* device);
    CDeviceInfo* FindDevice(const QString& hardwareId) const;
    static CDeviceInfo* FindDeviceInMap(const DeviceMap& map, const QString& hardwareId);
    int CountIgnored() const;
    // The devices neither outdated nor ignored: current when checked (0 while unchecked), else unchecked.
    int CountCurrent() const;
    int CountUnchecked() const;
    // A list of the store's records for a worker (a download, an install, a backup): the records that match
    // filter (DeviceFilter; FilterAlways for every record), keyed by texts of their own, so that the list,
    // dropped on the worker, shares no buffer with the store's map. The records stay the store's.
    DeviceMap SelectDevices(int filter) const;
    // The outdated records into map, keyed as SelectDevices keys them.
    void CollectOutdated(DeviceMap& map) const;
    int CountOutdated() const;
    static void FreeDevices(DeviceMap& map);

    // The device map is shared between the user-interface thread and the workers: every change of its structure
    // and every walk over it happens under this lock. Records themselves are read without it.
    std::unique_lock<std::recursive_mutex> LockDevices() const { return std::unique_lock(m_devicesMutex); }
    // Takes every record out of the store's map (the caller owns them now) and leaves it empty.
    DeviceMap TakeDevices();
    // Puts a new set of records in place of the map's (which must be empty or taken before). A count that a
    // scan published goes: the map counts again.
    void ReplaceDevices(DeviceMap devices);
    // A scan builds its map beside the store's, which stays empty until the scan is through: the scan
    // publishes how many devices its map holds so far. StoredDeviceCount is that number while a scan
    // publishes one, the size of the store's map otherwise.
    void PublishScannedCount(int count);
    int StoredDeviceCount() const;

    // Operating system
    void DetectOsVersion();
    void DetectArchitecture();
    bool IsVistaOrLater() const;
    void SetServicePort(int port);

    // Start at logon
    void ApplyStartupLaunch(const QString& suffix, int mode);
    void ScheduleRunOnce();
    void DeleteRunOnceTask(const QString& suffix);
    // Before the process ends: waits (at most timeout) until the start-at-logon registrations that saves asked
    // for have been carried out, so that an exit right after a save does not drop them. Says on standard error
    // when they did not end in time.
    void FinishStartupRegistrations(std::chrono::milliseconds timeout);

    // Browser (engine/Browser.cpp). Always true.
    bool OpenUrlInBrowser(QString url);

    // The settings (the fields from m_backupFolder to m_messageVersion below, and the service's host and
    // port) are shared with the workers: whoever changes them while workers may run (the settings page, the
    // restore page, a reload) does so under this lock, and a worker takes its copy under it when it starts
    // (Settings()). No other lock of the store is taken while it is held.
    //
    // The store's setting texts share their buffers with nobody, so that they are only ever touched under the
    // lock: a text shared with a copy that is dropped on another thread, outside the lock, would have its
    // reference count changed there while the page replaces it here. So every copy handed out is a deep
    // one, and when a lock taken on a store that may be changed is let go, a text written in (still sharing
    // the writer's buffer) gets a buffer of its own.
    class SettingsLock
    {
    public:
        explicit SettingsLock(CDataStore& store) : m_store(&store), m_lock(store.m_settingsMutex) {}
        ~SettingsLock() { unlock(); }
        SettingsLock(const SettingsLock&) = delete;
        SettingsLock& operator=(const SettingsLock&) = delete;
        void unlock();

    private:
        CDataStore* m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
    };
    SettingsLock LockSettings() { return SettingsLock(*this); }
    std::unique_lock<std::recursive_mutex> LockSettings() const { return std::unique_lock(m_settingsMutex); }
    StoreSettings Settings() const;
    // A copy of text with a buffer of its own.
    static QString DeepCopy(const QString& text);

    // Getters; those of the settings take the settings lock
    QString GetCheckUpdate() const { return Locked(m_checkUpdate); }
    QString GetBackupFolder() const { return Locked(m_backupFolder); }
    QString GetLastBackupFolder() const { return Locked(m_lastBackupFolder); }
    QString GetServerHost() const { return Locked(m_serviceHost); }
    int GetServerPort() const;
    QString GetProxyServer() const { return Locked(m_proxyServer); }
    QString GetProxyUserName() const { return Locked(m_proxyUserName); }
    QString GetProxyPassword() const { return Locked(m_proxyPassword); }
    QString GetDownloadFolder() const { return Locked(m_downloadFolder); }
    QString GetMessageVersion() const { return Locked(m_messageVersion); }
    QString GetOsVersionCode() const { return m_osVersionCode; }
    QString GetArchitecture() const { return m_architecture; }
    QString GetOsName() const { return m_osName; }
    QString GetStartupLaunch() const { return Locked(m_startupLaunch); }
    QString GetProductShortName() const { return m_productShortName; }
    const CSystemDetails* GetSystemDetails() const { return &m_systemDetails; }
    // The machine's DNS host name, read anew at each call; empty when the machine does not tell it.
    QString GetComputerName() const;
    QString GetScanStartTime() const { return m_scanStartTime; }
    // Raises the remembered highest device count to the stored count (StoredDeviceCount) and returns it.
    int GetMaxDeviceCount();

    QString GetDataFolder() const { return m_dataFolder; }
    QString ConfigIniPath() const;
    QString ConfigBinPath() const;
    // The mark beside the saved scan that its devices without an offer were not checked: "config.bin.unchecked"
    // in the data folder, a line of text. While anything is there, the saved scan is read as answered in part.
    QString UncheckedMarkPath() const;
    const StoreEnvironment& Environment() const { return m_env; }

    // The built-in host of the driver-database web service.
    static const QString kBuiltInServiceHost;

    QString m_dataFolder;
    QString m_productShortName;
    QString m_osVersionCode;
    QString m_architecture;
    QString m_osName;
    QString m_scanStartTime;
    QString m_scanEndTime;
    QString m_backupFolder;
    QString m_lastBackupFolder;
    QString m_serviceHost;
    int m_servicePort = 0;
    int m_maxDeviceCount = 0;
    int m_proxyEnabled = 0;
    QString m_proxyServer;
    int m_proxyPort = 8080;
    QString m_proxyUserName;
    QString m_proxyPassword;
    QString m_downloadFolder;
    QString m_checkUpdate;
    QString m_startupLaunch;
    QString m_messageVersion;
    DeviceMap m_devices;
    CSystemDetails m_systemDetails;
    bool m_isNt6OrLater = false;

private:
    void LoadSavedScan();
    // Removes the mark beside the saved scan: a file or a link, never anything else that stands at its name.
    // A mark that stays is said on standard error; what keeps it is returned.
    std::optional<ReadProblem> RemoveUncheckedMark();
    void CollectDevices(DeviceMap& map, int filter) const;
    QString Locked(const QString& setting) const
    {
        auto lock = LockSettings();
        return DeepCopy(setting);
    }
    // Gives every setting text that shares its buffer one of its own (under the settings lock).
    void OwnSettingTexts();

    mutable std::recursive_mutex m_devicesMutex;
    // the running scan's device count; -1 while no scan publishes one (guarded by m_devicesMutex)
    int m_scannedCount = -1;
    mutable std::recursive_mutex m_settingsMutex;
    // one writer of the settings file at a time, each with the settings as they are when it writes
    std::mutex m_saveMutex;
    std::atomic<bool> m_scanSaved{false};
    std::atomic<bool> m_scanFileWritten{false};
    std::atomic<DriverCheck> m_driverCheck{DriverCheck::Checked};
    // how the last load of the saved scan went (guarded by m_devicesMutex)
    std::optional<ReadProblem> m_savedScanProblem;
    // the mark the last save could not take away (guarded by m_devicesMutex)
    std::optional<ReadProblem> m_uncheckedMarkLeft;
    // how the last load of the settings file went (guarded by m_settingsMutex)
    std::optional<ReadProblem> m_settingsProblem;

    StoreEnvironment m_env;
};

// The window's message for a saved scan that could not be read: the German reason and the file.
QString SavedScanProblemMessage(const CDataStore::ReadProblem& problem);
// The window's message for a settings file that could not be read: the German reason and the file.
QString SettingsProblemMessage(const CDataStore::ReadProblem& problem);
