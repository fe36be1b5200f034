#pragma once
// Shared by the tests of the driver status page, the scan progress page and the progress dialog: a store on a
// temporary folder filled with a six-record fixture, and a frame that records what the pages ask of it.
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "support/TempFolder.h"
#include "ui/common/FrameCommands.h"

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace statustest
{
inline std::unique_ptr<CDataStore> MakeStore(const TempFolder& temp)
{
    StoreEnvironment env;
    env.appDataFolder = temp.FilePath(QStringLiteral("appdata"));
    env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
    return std::make_unique<CDataStore>(std::move(env));
}

inline CDeviceInfo* Add(CDataStore& store, const QString& key, const QString& className, const QString& name,
                        const QString& newVersion, int ignore)
{
    auto* device = new CDeviceInfo;
    device->m_hardwareId = key;
    device->m_className = className;
    device->m_classDescription = className;
    device->m_name = name;
    device->m_newVersion = newVersion;
    device->m_ignore = ignore;
    store.AddDevice(device);
    return device;
}

// The six records of fixture F: outdated ACPI\F (an ignore mark of 2 is no ignore) and PCI\VEN_A,
// ignored PCI\VEN_B, current PCI\VEN_C, USB\D and USB\E.
inline void FillFixtureF(CDataStore& store)
{
    Add(store, QStringLiteral("ACPI\\F"), QStringLiteral("Unknown"), QStringLiteral("Chipset"),
        QStringLiteral("9.9"), 2);
    Add(store, QStringLiteral("PCI\\VEN_A"), QStringLiteral("Net"), QStringLiteral("Ethernet"),
        QStringLiteral("2.0"), 0);
    Add(store, QStringLiteral("PCI\\VEN_B"), QStringLiteral("Display"), QStringLiteral("GPU"),
        QStringLiteral("4.0"), 1);
    Add(store, QStringLiteral("PCI\\VEN_C"), QStringLiteral("Net"), QStringLiteral("WLAN"), QString(), 0);
    Add(store, QStringLiteral("USB\\D"), kUnpluggedDevices, QStringLiteral("WLAN"), QString(), 0);
    Add(store, QStringLiteral("USB\\E"), kUnpluggedDevices, QStringLiteral("Stick"), QString(), 0);
}

// A frame that records the pages' requests; installed for the life of the object.
class RecordingFrame : public IFrameCommands
{
public:
    RecordingFrame() { m_previous = SetFrameCommands(this); }
    ~RecordingFrame() override { SetFrameCommands(m_previous); }

    void PostStartScan() override { calls.push_back(QStringLiteral("PostStartScan")); }
    void PostStopScan() override { calls.push_back(QStringLiteral("PostStopScan")); }
    void ChangeView(int view) override { calls.push_back(QStringLiteral("ChangeView %1").arg(view)); }
    void SwitchView(int view, int value) override
    {
        calls.push_back(QStringLiteral("SwitchView %1 %2").arg(view).arg(value));
    }
    int ResultsInitialTab() const override { return 0; }
    void DownloadDrivers(DeviceMap devices) override
    {
        calls.push_back(QStringLiteral("DownloadDrivers"));
        downloads.push_back(std::move(devices));
    }
    void InstallDrivers(DeviceMap) override { calls.push_back(QStringLiteral("InstallDrivers")); }
    void BackupDrivers(DeviceMap) override { calls.push_back(QStringLiteral("BackupDrivers")); }
    bool IsScanning() const override { return false; }
    bool IsBusy() const override { return false; }

    QStringList calls;
    std::vector<DeviceMap> downloads;

private:
    IFrameCommands* m_previous = nullptr;
};
} // namespace statustest
