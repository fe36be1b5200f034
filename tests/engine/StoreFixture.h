#pragma once
// Builds a settings-and-device store on a temporary application-data folder, a stated operating system, a
// registry file of its own and a recorder of start-at-logon calls.
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/UserRegistry.h"
#include "support/TempFolder.h"

#include <memory>
#include <vector>

struct RecordingStartupLauncher : IStartupLauncher
{
    struct Call
    {
        QString what; // "apply", "schedule" or "delete"
        QString suffix;
        int mode = 0;
    };
    std::vector<Call> calls;
    void ApplyStartupLaunch(const CDataStore&, const QString& suffix, int mode) override
    {
        calls.push_back({QStringLiteral("apply"), suffix, mode});
    }
    void ScheduleRunOnce(const CDataStore&) override
    {
        calls.push_back({QStringLiteral("schedule"), QString(), 0});
    }
    void DeleteRunOnceTask(const CDataStore&, const QString& suffix) override
    {
        calls.push_back({QStringLiteral("delete"), suffix, 0});
    }
};

class StoreFixture
{
public:
    StoreFixture();

    std::unique_ptr<CDataStore> Make() const;

    QString AppData() const { return temp.FilePath(QStringLiteral("appdata")); }
    QString DataFolder() const { return AppData() + QStringLiteral("/Brenvik Drivers"); }
    QString ConfigIni() const { return DataFolder() + QStringLiteral("/config.ini"); }
    QString ConfigBin() const { return DataFolder() + QStringLiteral("/config.bin"); }
    void WriteConfigIni(const QByteArray& text) const;
    void WriteConfigBin(const QByteArray& bytes) const;
    QByteArray ReadConfigIni() const;
    QByteArray ReadConfigBin() const;

    TempFolder temp;
    platform::OsFacts os = platform::OsFacts::Windows10Pro64();
    std::shared_ptr<platform::UserRegistry> registry;
    std::shared_ptr<RecordingStartupLauncher> startup = std::make_shared<RecordingStartupLauncher>();
};

// The bytes of a saved scan (config.bin) with one device record, keyed "ID".
inline QByteArray SavedScanOfOneDevice()
{
    return QByteArray("\x0a\x04\x0a\x02"
                      "ID",
                      6);
}

// A record with the given key and new version; the rest empty.
CDeviceInfo* MakeDevice(const QString& hardwareId, const QString& newVersion = QString(), int ignore = 0);
