#pragma once
// States a machine in a few lines (setup classes, devices, installed drivers, INF files) and writes it as a
// machine image into a temporary folder; records what a scan notifies.
#include "StoreFixture.h"

#include "engine/DataManager.h"
#include "platform/MachineImage.h"
#include "support/EnvGuard.h"
#include "support/TempFolder.h"
#include "tools/httpserver/LoopbackServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Setup class GUIDs of the fixtures.
namespace fixture_guids
{
inline const QString kDisplay = QStringLiteral("{4d36e968-e325-11ce-bfc1-08002be10318}");
inline const QString kNet = QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}");
inline const QString kUsb = QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}");
inline const QString kUnknown = QStringLiteral("{4d36e97e-e325-11ce-bfc1-08002be10318}");
// a GUID that names no class: devices of it have no setup class
inline const QString kNoClass = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
} // namespace fixture_guids

// An installed driver; every field has a plain default.
struct DriverSpec
{
    QString description = QStringLiteral("Fixture Device");
    QString manufacturer = QStringLiteral("Contoso");
    QString provider = QStringLiteral("Contoso Ltd.");
    QString date = QStringLiteral("2023-06-12"); // "yyyy-MM-dd", or a FILETIME as decimal or 0x text
    QString version = QStringLiteral("1.2.3.4"); // "a.b.c.d", or 64 bits as decimal or 0x text
    QString inf = QStringLiteral("C:\\Windows\\INF\\oem1.inf");
    QString section = QStringLiteral("Fixture_Install.NT");
    bool details = true;

    QJsonObject Json() const;
};

// The text of a driver package's INF: a Windows INF whose models section offers one install section for the
// identifiers, which copies the files into the drivers folder (directory identifier 12).
struct InfSpec
{
    QString provider = QStringLiteral("Contoso Ltd.");
    QString manufacturer = QStringLiteral("Contoso");
    QString description = QStringLiteral("Fixture Device");
    QString section = QStringLiteral("Fixture_Install");
    QString driverVer = QStringLiteral("06/12/2023,1.2.3.4");
    QString catalog;   // [Version] CatalogFile; none when empty
    QStringList ids;   // the identifiers of the models line
    QStringList files; // the files the install section copies
    QByteArray extra;  // appended as it is

    QByteArray Text() const;
};

class MachineFixture
{
public:
    // A setup class, in enumeration order; the returned object may be changed until Write().
    QJsonObject& AddClass(const QString& guid, const QString& name, const QString& description = QString(),
                          std::optional<int> image = std::nullopt);
    // A present device with a description (empty: none) and hardware identifiers (empty: none).
    QJsonObject& AddDevice(const QString& classGuid, const QString& description,
                           const QStringList& hardwareIds = QStringList());

    // The installed driver, found by asking for it (the first way).
    static void SetInstalledDriver(QJsonObject& device, const DriverSpec& driver);
    // The installed driver, found through the driver key and the INF's driver list (the second way): the key
    // and the device's manufacturer come from driver; the INF's list must be added with AddInf.
    static void SetDriverKey(QJsonObject& device, const DriverSpec& driver);
    static void SetProperty(QJsonObject& device, const QString& name, const QJsonValue& value);
    // The target machine paths the class installer queues for the device's installed driver.
    static void SetFileQueue(QJsonObject& device, const QStringList& targets);

    // The driver list of an INF (a file name in C:\Windows\INF); with text, the file is written too.
    void AddInf(const QString& name, const std::vector<DriverSpec>& drivers,
                const QByteArray& text = QByteArray());
    // A file of the drive tree, e.g. "C/Windows/INF/oem1.inf".
    void AddFile(const QString& relative, const QByteArray& data);
    // The same by its machine path, e.g. "C:\Windows\INF\oem1.inf".
    void AddMachineFile(const QString& machinePath, const QByteArray& data);
    QJsonObject& Failures() { return m_failures; }

    QJsonObject Json() const;
    // Writes the image into <temp>/<sub> and returns that folder.
    QString Write(const TempFolder& temp, const QString& sub = QStringLiteral("machine")) const;

private:
    std::deque<QJsonObject> m_classes;
    std::deque<QJsonObject> m_devices;
    QJsonObject m_infs;
    QJsonObject m_failures;
    std::vector<std::pair<QString, QByteArray>> m_files;
};

// A copy of a device record's fields, taken when a notification arrives.
struct DeviceFields
{
    QString className;
    QString classDescription;
    int classImage = 0;
    int ignore = 0;
    QString name;
    QString hardwareId;
    QString compatibleId;
    QString manufacturer;
    QString infFile;
    QString infSection;
    QString provider;
    QString version;
    QString date;

    static DeviceFields Of(const CDeviceInfo& device);
};

struct Notification
{
    QString what; // the operation's name without "On"
    std::optional<DeviceFields> device;
    int number = 0;
};

class CallbackRecorder : public ICallbackHandler
{
public:
    std::vector<Notification> events;
    // Runs inside every notification, after it was recorded (events.back() is the one in hand).
    std::function<void(const Notification&)> onEvent;

    // The names of the notifications in order, "ScanDeviceFound" repeated runs shown once as
    // "ScanDeviceFound*n".
    QStringList Sequence() const;
    std::vector<DeviceFields> Found() const;
    int Count(const QString& what) const;

    void OnScanStarted() override { Add(QStringLiteral("ScanStarted")); }
    void OnScanDeviceProgress(CDeviceInfo* d) override { Add(QStringLiteral("ScanDeviceProgress"), d); }
    void OnScanDeviceFound(CDeviceInfo* d) override { Add(QStringLiteral("ScanDeviceFound"), d); }
    void OnScanSearchingUpdates() override { Add(QStringLiteral("ScanSearchingUpdates")); }
    void OnScanFinished() override { Add(QStringLiteral("ScanFinished")); }
    void OnDownloadStarted(int n) override { Add(QStringLiteral("DownloadStarted"), nullptr, n); }
    void OnDownloadItemStarted(CDeviceInfo* d) override { Add(QStringLiteral("DownloadItemStarted"), d); }
    void OnDownloadItemFinished(CDeviceInfo* d) override { Add(QStringLiteral("DownloadItemFinished"), d); }
    void OnDownloadFinished() override { Add(QStringLiteral("DownloadFinished")); }
    void OnDownloadBytes(int n) override { Add(QStringLiteral("DownloadBytes"), nullptr, n); }
    void OnBackupStarted(int n) override { Add(QStringLiteral("BackupStarted"), nullptr, n); }
    void OnBackupItemStarted(CDeviceInfo* d) override { Add(QStringLiteral("BackupItemStarted"), d); }
    void OnBackupItemFinished(CDeviceInfo* d) override { Add(QStringLiteral("BackupItemFinished"), d); }
    void OnBackupFinished() override { Add(QStringLiteral("BackupFinished")); }
    void OnStatusChanged() override { Add(QStringLiteral("StatusChanged")); }

private:
    void Add(const QString& what, const CDeviceInfo* device = nullptr, int number = 0);
};

// A fixed local time for the scan's start and end stamps.
QDateTime FixedScanTime();

// A store on a temporary data folder, a machine stated by the test, an engine over both and a recorder.
class ScanFixture
{
public:
    // The store, built on first use (a test may write config.ini or config.bin before).
    CDataStore& Store();
    // Writes and loads the machine image (its problems fail the test), applies the installations recorded in
    // the store's data folder and builds the engine with the image's installer, with the scan times fixed;
    // built once. Unless the test named a driver service of its own (BRENVIK_SERVICE) or switched
    // answeringService off before, the scan asks one on the loopback that answers every device list with no
    // offers.
    CDataManager& Engine();
    // True when a stop ended the scan.
    bool Scan() { return Engine().ScanDevices(&recorder); }
    // The store's record for a hardware identifier, or null.
    const CDeviceInfo* InMap(const QString& hardwareId);
    size_t MapSize();

    StoreFixture files;
    MachineFixture machine;
    CallbackRecorder recorder;
    std::unique_ptr<CDataStore> store;
    std::shared_ptr<platform::MachineImage> image;
    std::unique_ptr<CDataManager> engine;
    bool answeringService = true;
    // the machine is meant to have problems: the test looks at image->Errors() itself
    bool imageProblemsExpected = false;
    std::unique_ptr<loophttp::Server> service;
    EnvGuard env;
};
