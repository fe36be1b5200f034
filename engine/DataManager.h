#pragma once
// The engine object: the one place through which the user interface starts every long-running driver
// operation, and the notification interface through which the operations report progress.
#include "engine/DeviceInfo.h"
#include "engine/DriverFailures.h"
#include "platform/Connectivity.h"
#include "platform/DeviceInstallation.h"
#include "platform/HttpDownload.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CDataStore;
struct StoreSettings;
struct BackupContext;
class BackupRunFolders;

// Progress notifications of the engine's operations. Every notification is raised on the thread that runs the
// operation. A device record passed to a notification is valid only during the call: the receiver reads it
// and keeps no pointer (the scan may free the record right after the call).
class ICallbackHandler
{
public:
    virtual void OnScanStarted() {}
    // never raised by the engine
    virtual void OnScanDeviceProgress(CDeviceInfo* /*device*/) {}
    virtual void OnScanDeviceFound(CDeviceInfo* /*device*/) {}
    virtual void OnScanSearchingUpdates() {}
    virtual void OnScanFinished() {}
    virtual void OnDownloadStarted(int /*count*/) {}
    virtual void OnDownloadItemStarted(CDeviceInfo* /*device*/) {}
    virtual void OnDownloadItemFinished(CDeviceInfo* /*device*/) {}
    virtual void OnDownloadFinished() {}
    virtual void OnDownloadBytes(int /*bytes*/) {}
    virtual void OnBackupStarted(int /*count*/) {}
    virtual void OnBackupItemStarted(CDeviceInfo* /*device*/) {}
    virtual void OnBackupItemFinished(CDeviceInfo* /*device*/) {}
    virtual void OnBackupFinished() {}
    // raised by the result grid after the user changed an ignore mark, never by the engine
    virtual void OnStatusChanged() {}

protected:
    ICallbackHandler() = default;
    ICallbackHandler(const ICallbackHandler&) = default;
    ICallbackHandler& operator=(const ICallbackHandler&) = default;
    // not deleted through the interface
    ~ICallbackHandler() = default;
};

// Shows the connection-failure message (string 747, style 6, the product name as caption) when show is not 0;
// returns when the user closed it.
void ShowServerConnectionError(int show);

// The installed driver's version, "%d.%d.%d.%d" of the four 16-bit parts from the highest down.
QString FormatDriverVersion(quint64 version);
// The installed driver's date (a FILETIME) as "yyyy-MM-dd" of its UTC calendar day; empty for a value the
// system cannot convert (the highest bit set).
QString FormatDriverDate(quint64 fileTime);
// Scan times with English month and day names whatever the locale: the start "March 05, 2024 03:07 PM", the
// end with the day name in front, "Tuesday, March 05, 2024 03:07 PM". Empty for an invalid time.
QString FormatScanStartTime(const QDateTime& time);
QString FormatScanEndTime(const QDateTime& time);

// One request to the driver-database web service.
struct ServiceRequest
{
    QString host;
    quint16 port = 0;
    QString agent;
    QString path;
    QByteArray body;
    qsizetype capacity = 65534; // the most reply bytes kept
    int errorFlag = 0;          // non-zero: a failure shows the connection-failure message
    QByteArray reply;           // out: the reply's first bytes, at most capacity
    qsizetype received = 0;     // out: their number
    bool cut = false;           // out: the reply went on past the capacity (bytes after those were not read)
    QString error;              // out: why the request failed (the transport's reason), empty when it did not
    long status = 0;            // out: the reply's HTTP status (an error status's body is a reply too)
    bool told = false;          // out: the failure was shown to the user
    // When given: the request ends, untold, as soon as this turns non-zero (the engine's cancel flag).
    const std::atomic<int>* stop = nullptr;
    bool stopped = false; // out: it ended so

    // The reply taken as text: up to its first zero byte.
    QByteArray ReplyText() const;
};

// The text converted to the code page, then every byte of 0x80 or above replaced by "?".
std::string ToAsciiText(const QString& text);

// How the last update query went: whether the service answered, and why not when it did not.
struct UpdateQueryOutcome
{
    bool asked = false;    // a query was made
    bool answered = false; // the service sent a driver list (possibly empty)
    QString problem;       // when asked but not answered: the reason, in English
    // When answered: whether the list was read whole. A list cut at the capacity or damaged after whole
    // entries reached only the devices of the offers read: the others were not checked.
    bool complete = true;
    int offers = 0; // the offers read whole
};

// Why a driver's package was not kept (see DriverFailure).
using DownloadFailure = DriverFailure;

class CDataManager
{
public:
    // An engine over a store, the machine's device installation and its driver installer (tests build their
    // own). Without an installer, restoring finds none.
    CDataManager(CDataStore& store, std::shared_ptr<const platform::IDeviceInstallation> devices,
                 std::shared_ptr<platform::IDriverInstaller> installer = nullptr);
    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    // The process-wide engine over CDataStore::GetInstance() and the current machine image with the
    // installations recorded in the store's data folder; created on the first call (safe from any thread),
    // never destroyed.
    static CDataManager* GetInstance();

    // Asks the running scan, download or backup to stop. Safe from any thread at any time.
    void Cancel() { m_cancel.store(1); }

    // ---- device scan ----
    // Reads every device and its installed driver into the store's device map, adds the devices without a
    // setup class, carries the ignore marks over, asks for newer drivers and saves the result. True when the
    // cancel flag stopped it (nothing was saved). A stop that comes once the scan is saved stops nothing: the
    // scan ends as a saved one, and the cancel flag stays set.
    bool ScanDevices(ICallbackHandler* handler);

    // Result codes of EnumDevice.
    static constexpr int kDeviceRead = 0;
    static constexpr int kNoMoreDevices = -1;
    static constexpr int kDeviceListUnavailable = -3;
    static constexpr int kDeviceWithoutName = -4;
    static constexpr int kDevicePassedOver = -5;
    // Result codes of EnumDeviceClass.
    static constexpr int kClassRead = 0;
    static constexpr int kNoMoreClasses = -1;
    static constexpr int kClassInvalid = -2;
    static constexpr int kClassError = -3;
    // A device list that cannot be had this many times in a row ends the device loop.
    static constexpr int kMaxListFailuresInRow = 16;

    // Reads the device at a zero-based index of the machine's full device list into device.
    int EnumDevice(int index, CDeviceInfo& device);
    // Class name, description and image index of a setup class into device; false (device unchanged) when the
    // class's installer key cannot be opened.
    bool GetClassNames(const QUuid& classGuid, CDeviceInfo& device);
    // The installed driver of a device, by the installed-driver query or else by the driver key and the INF's
    // driver list.
    bool FindInstalledDriverInfo(platform::DeviceRef device, platform::DriverEntry& driver);
    // The setup class at a zero-based index of the configuration manager's enumeration.
    int EnumDeviceClass(int index, QString& name, QString& description, int& valid, int& image);
    // Adds every device without a setup class to devices (the map the scan builds).
    void ScanClasslessDevices(int image, const DeviceMap& previous, DeviceMap& devices);
    // A device property as text, read into 1024 bytes; a longer single text is read again whole, a longer
    // list counts as absent. A list gives its first entry.
    std::optional<QString> GetDeviceRegistryString(platform::DeviceRef device,
                                                   platform::DeviceProperty property);

    // ---- driver backup (engine/DriverBackup.cpp) ----
    // Backs up the installed driver of every device of the map into the backup folder. Shows message 758
    // and returns false, without notifications, when the backup folder's parent is missing. True when every
    // device with an installed driver was backed up completely (false for an empty map and a stopped run);
    // m_backupFailures holds the number of those that were not, already when OnBackupFinished is raised.
    // After OnBackupFinished, one message lists the devices that were not backed up, each with its reason
    // (the technical one went to standard error when it failed); a run over an empty map says that there
    // was nothing to back up.
    bool BackupDrivers(DeviceMap& devices, ICallbackHandler* handler);
    // Backs up one device's installed driver, between OnBackupItemStarted and OnBackupItemFinished. True when
    // the machine has the device and its driver was saved completely, or when neither the record nor the
    // machine's device names an installed driver (nothing to save).
    // folders: the device folders of the run this backup belongs to (a device whose folder name another
    // device of the run already has gets a folder of its own; a missing backup folder is told once per run).
    // failure: why the driver was not saved (no reason when the record names no installed driver, so that
    // there was nothing to save).
    bool BackupDevice(CDeviceInfo* device, ICallbackHandler* handler, BackupRunFolders* folders = nullptr,
                      DriverFailure* failure = nullptr);
    // Finds the machine's device for the record (first by its hardware identifier, only then by its
    // compatible identifier) and backs its driver up; whether a device was found.
    bool BackupMatchingDevice(const CDeviceInfo& device, BackupContext& context);
    // Selects the installed driver, has its files queued and walks the queue with the backup callback; true
    // when the queue was walked.
    bool BackupDriverFiles(platform::DeviceRef device, BackupContext& context);
    // The installed-driver search of the scan.
    bool SelectInstalledDriver(platform::DeviceRef device, platform::DriverEntry& driver)
    {
        return FindInstalledDriverInfo(device, driver);
    }
    // A list property (hardware or compatible identifiers), read into 8192 bytes and again when a longer list
    // does not fit; nothing when it is absent or a longer value is not a list.
    std::optional<QStringList> GetDeviceRegistryList(platform::DeviceRef device,
                                                     platform::DeviceProperty property);
    // The texts of a UTF-16LE list up to its first empty entry.
    static QStringList SplitMultiSz(const QByteArray& data);
    // Whether the list holds text (without regard to case); false for no list.
    static bool ListContains(const std::optional<QStringList>& list, const QString& text);

    // ---- driver restore (engine/DriverRestore.cpp) ----
    // Reinstalls the driver saved in a device folder of a backup (its "index.dat" names INF and hardware
    // identifier) and reports the outcome with message 650, 651 or 652. True when the installer reported
    // success; *reboot is set when the machine must restart.
    bool RestoreDriver(const QString& folder, bool* reboot);

    // ---- web-service transport ----
    // Posts the request's body to the service, through the proxy when the settings enable it. True when the
    // request was sent and its reply read to the end or to the capacity.
    bool PostRequest(ServiceRequest& request);
    // A request to the store's service host and port with the agent "Halvane" and a reply capacity of 65534.
    ServiceRequest NewServiceRequest(const QString& path, const std::string& body, int errorFlag) const;
    bool PostRequestViaProxy(ServiceRequest& request);
    bool PostDirect(ServiceRequest& request);

    // ---- driver update query ----
    // Asks the web service which devices of the map have newer drivers and writes the offers into the
    // records. The scan and a download's re-query pass copies of the store's records (CopyForQuery).
    // True when the service answered with a driver list (possibly empty, or cut or damaged: the offers before
    // the cut are taken, said on standard error, and LastUpdateQuery says the list was not complete); false
    // when the request failed, the service answered with an HTTP status other than 200 or with "error", or
    // not one entry of its reply could be read (the records are unchanged and the failure has been shown),
    // or when the cancel flag ended the request (nothing is shown).
    bool QueryDriverUpdates(DeviceMap& devices);
    // A record for the update query on a worker: the fields the query sends and fills, copied from a record
    // of the store with texts of their own, so that the copy shares no buffer with a record another thread
    // reads, changes or frees. The caller owns the copy.
    static std::unique_ptr<CDeviceInfo> CopyForQuery(const CDeviceInfo& record);
    // Hands the offer that the query wrote into copy back to the store's record: the texts move, so the
    // record keeps no buffer of the copy, which its worker frees.
    static void TakeOffer(CDeviceInfo& record, CDeviceInfo& copy);
    // How the last update query (of a scan or a download's re-query) went; a scan forgets it when it starts.
    // Safe from any thread.
    UpdateQueryOutcome LastUpdateQuery() const;

    // ---- driver download ----
    // Downloads the offered package of every outdated device of the map into its package folder, backing the
    // installed driver up first, and reports each package's digest to the service. True when the run went
    // through every device without being stopped.
    bool DownloadDrivers(DeviceMap& devices, ICallbackHandler* handler);
    std::unique_ptr<platform::IDownloadSession> OpenDownloadSession(const QString& agent);
    // Fetches address into the open, empty file fd, raising OnDownloadBytes per chunk; false when the whole
    // file did not arrive (the caller removes what was written). With md5, the MD5 text of the bytes written
    // is computed during the transfer and set when the whole file arrived (left empty when the file does not
    // hold exactly those bytes).
    // With failure, why it did not arrive (nothing when the run was stopped).
    bool DownloadUrlToFile(platform::IDownloadSession& session, const QString& address, int fd,
                           ICallbackHandler* handler, QString* md5 = nullptr,
                           DownloadFailure* failure = nullptr);
    // False when the service rejected the package ("false"), and also when the report could not be made; with
    // failure, which of the two.
    bool ReportDownloadStatus(const QString& md5, const QString& driverId,
                              DownloadFailure* failure = nullptr);
    // Whether the machine is online (tests decide), and the download session's limits (tests shorten them).
    void SetConnectivity(std::shared_ptr<platform::IConnectivity> connectivity)
    {
        m_connectivity = std::move(connectivity);
    }
    void SetDownloadLimits(int connectTimeoutMs, int lowSpeedSeconds)
    {
        m_downloadConnectTimeoutMs = connectTimeoutMs;
        m_downloadLowSpeedSeconds = lowSpeedSeconds;
    }

    // ---- downloaded packages ----
    // 0 no package in the device's package folder (or no such device in the store's map), 1 an ".exe" or ".msi"
    // package, 2 any other file.
    int FindDownloadedPackage(const QString& hardwareId);
    // The same in a given download folder (a download run's own).
    int FindDownloadedPackage(const QString& hardwareId, const QString& downloadFolder);
    // Opens the package of every device of the map through the desktop, without waiting. Always true.
    bool InstallDownloadedDrivers(DeviceMap& devices, ICallbackHandler* handler);
    // How a package is opened (tests record instead).
    using ShellOpen = std::function<void(const QString& path)>;
    void SetShellOpen(ShellOpen open) { m_shellOpen = std::move(open); }

    // ---- client version check ----
    // Asks the service whether a newer version of the program exists: the announcement to show, or empty.
    // Failures show nothing; an answer with an HTTP error status never announces a version (said on
    // standard error).
    QString CheckClientVersion();
    // The program file whose version is sent (tests point it elsewhere); empty: the running program.
    void SetModulePath(QString path) { m_modulePath = std::move(path); }

    // The local time the scan stamps its start and end with (tests fix it).
    using Clock = std::function<QDateTime()>;
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    CDataStore& Store() { return m_store; }
    const platform::IDeviceInstallation& Devices() const { return *m_devices; }

    // 0, or 1 when the running or last scan, download or backup was asked to stop. The main frame's
    // start-scan handling also sets it directly.
    std::atomic<int> m_cancel{0};
    // Connect, send and receive time-out of every web-service request, in milliseconds.
    int m_timeout = 50000;
    // The number of devices whose driver the last backup run could not save (see BackupDrivers).
    std::atomic<int> m_backupFailures{0};

private:
    bool Post(ServiceRequest& request, bool viaProxy, const StoreSettings& settings);
    int ClassImageIndex(const QUuid& guid) const;
    // A device property read into a buffer of bufferBytes, as text up to its first terminator; nothing when
    // it is absent or larger.
    std::optional<QString> ReadDeviceText(platform::DeviceRef device, platform::DeviceProperty property,
                                          int bufferBytes) const;
    // devices: the devices read so far; null when the store's map holds them already.
    void StopScan(ICallbackHandler* handler, DeviceMap& previous, DeviceMap* devices,
                  const QString& previousStartTime);
    void KeepLastScan(ICallbackHandler* handler, DeviceMap& previous, const QString& previousStartTime);

    // Creates the backup folder; false when its parent is missing, after message 758 (once per run when a
    // run is given).
    bool CreateBackupFolder(const QString& folder, BackupRunFolders* run = nullptr);

    CDataStore& m_store;
    std::shared_ptr<const platform::IDeviceInstallation> m_devices;
    std::shared_ptr<platform::IDriverInstaller> m_installer;
    // The class image list, taken anew at the start of every scan; nothing when the system has none.
    std::optional<platform::ClassImageList> m_classImageList;
    Clock m_clock;
    QString m_modulePath;
    ShellOpen m_shellOpen;
    std::shared_ptr<platform::IConnectivity> m_connectivity;
    int m_downloadConnectTimeoutMs = 50000;
    int m_downloadLowSpeedSeconds = 50;
    mutable std::mutex m_lastQueryMutex;
    UpdateQueryOutcome m_lastQuery;
    void SetLastUpdateQuery(UpdateQueryOutcome outcome);
};

// The MD5 digest of a file as 32 lower-case hexadecimal digits into md5; 0 on success, else the error code of
// the failing step (after showing what failed). md5 is unchanged on failure.
int ComputeFileMd5(const QString& path, QString& md5);

// text with its first two "%s" replaced by first and second, in that order; nothing else in text is read as
// a format (a text from outside may hold any "%" sequence).
QString ReplaceTwoPlaceholders(const QString& text, const QString& first, const QString& second);
