// brenvik-scan: scans the machine (BRENVIK_MACHINE or the sample machine) against the driver service
// (BRENVIK_SERVICE or the built-in host), saves the result like the program does, and prints the devices as
// outdated, ignored and current.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"

#include <QCoreApplication>

#include <cstdio>

namespace
{
struct ConsoleMessages : IAppMessages
{
    int ShowAppMessage(const QString& caption, const QString& text, int) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        return 1;
    }
};

struct Progress : ICallbackHandler
{
    int found = 0;
    void OnScanStarted() override { std::printf("Scanning...\n"); }
    void OnScanDeviceFound(CDeviceInfo*) override { ++found; }
    void OnScanSearchingUpdates() override
    {
        std::printf("%d devices read; asking the driver service for newer drivers...\n", found);
    }
};

void PrintGroup(const char* title, const CDataStore& store, int mask)
{
    auto lock = store.LockDevices();
    int count = 0;
    for (const auto& [key, device] : store.m_devices)
        count += device->MatchesFilter(mask) ? 1 : 0;
    std::printf("\n%s (%d)\n", title, count);
    for (const auto& [key, device] : store.m_devices)
    {
        if (!device->MatchesFilter(mask))
            continue;
        std::printf("  %-48s %-16s %s", device->m_name.left(48).toUtf8().constData(),
                    device->m_version.toUtf8().constData(), device->m_className.toUtf8().constData());
        if (!device->m_newVersion.isEmpty())
            std::printf("  -> %s (%s)", device->m_newVersion.toUtf8().constData(), device->m_newDate.toUtf8().constData());
        std::printf("\n");
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ConsoleMessages messages;
    SetAppMessages(&messages);
    CDataStore& store = CDataStore::GetInstance();
    std::printf("Machine: %s\n", store.GetOsName().toUtf8().constData());
    Progress progress;
    CDataManager::GetInstance()->ScanDevices(&progress);
    // a machine that cannot be read is not scanned: the last scan stays as it was
    if (const auto image = platform::MachineImage::Current(); !image->Readable())
    {
        for (const QString& error : image->Errors())
            std::fprintf(stderr, "brenvik-scan: the machine could not be read: %s\n", error.toUtf8().constData());
        std::fprintf(stderr, "brenvik-scan: nothing was scanned; the last scan in %s is kept\n",
                     store.ConfigBinPath().toUtf8().constData());
        SetAppMessages(nullptr);
        return 1;
    }
    PrintGroup("Outdated drivers", store, FilterOutdated);
    PrintGroup("Ignored drivers", store, FilterIgnored);
    PrintGroup("Current drivers", store, FilterCurrent);
    std::printf("\nScan of %s saved in %s\n", store.GetScanStartTime().toUtf8().constData(),
                store.ConfigBinPath().toUtf8().constData());
    SetAppMessages(nullptr);
    return 0;
}
