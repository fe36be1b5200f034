// brenvik-scan: scans the machine (BRENVIK_MACHINE or the sample machine) against the driver service
// (BRENVIK_SERVICE or the built-in host), saves the result like the program does, and prints the devices as
// outdated, ignored and current.
//
// Exit status: 0 the service was asked and the scan saved, 1 the machine image could not be read or its
// devices not listed (nothing scanned, the last scan kept), 2 a wrong command line, 3 the driver service
// could not be asked (the reason on standard error; nothing listed or written, the last scan kept), 4 the
// scan, or the settings file written with it, could not be saved, or the mark of an earlier answer in part
// beside it could not be removed (which of them is said on standard error), 5 the service's answer was
// incomplete (cut or damaged): the drivers it did not reach are listed as not checked, and the scan is saved
// with them marked so.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "platform/MachineImage.h"
#include "platform/PrintableText.h"
#include "platform/TimeZone.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
struct ConsoleMessages : IAppMessages
{
    std::mutex mutex;
    QStringList said;

    int ShowAppMessage(const QString& caption, const QString& text, int) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(),
                     platform::PrintableText(text, platform::LineBreaks::Keep).toUtf8().constData());
        const std::lock_guard<std::mutex> lock(mutex);
        said << text;
        return 1;
    }
    bool Said(const QString& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return said.contains(text);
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

const char* const kUsage =
    "usage: brenvik-scan\n"
    "Scans the machine image and asks the driver service for newer drivers, saves the scan like the program\n"
    "does (config.ini and config.bin in the data folder) and lists the outdated, ignored and current "
    "drivers.\n"
    "environment: BRENVIK_MACHINE=<folder> the machine image (default: the sample machine),\n"
    "             BRENVIK_SERVICE=<scheme>://<host>:<port> the driver service, BRENVIK_CA_FILE=<pem> an "
    "extra CA\n"
    "With \"Startup Launch=TRUE\" in config.ini its save registers start at logon as the window does: for\n"
    "the window program beside it (brenvik-drivers), with this run's BRENVIK_MACHINE, BRENVIK_SERVICE and\n"
    "BRENVIK_CA_FILE.\n"
    "examples:\n"
    "  BRENVIK_SERVICE=http://127.0.0.1:8080 brenvik-scan\n"
    "  BRENVIK_MACHINE=~/laptop BRENVIK_SERVICE=https://127.0.0.1:8443 BRENVIK_CA_FILE=cert.pem "
    "brenvik-scan\n"
    "exit status: 0 scanned and saved, 1 the machine image could not be read or its devices not listed\n"
    "             (nothing scanned, the last scan kept), 2 a wrong command line, 3 the driver service could\n"
    "             not be asked (nothing listed or saved, the last scan kept), 4 the scan or the settings\n"
    "             could not be saved, or the mark of an earlier incomplete answer not removed (standard\n"
    "             error says which), 5 the service's answer was incomplete (cut or damaged): the\n"
    "             drivers it did not reach are listed under \"Not checked\", and the scan is saved with\n"
    "             them marked so\n";

// The text in exactly width characters: padded with blanks, or cut with "\u2026" marking the cut.
QString Column(const QString& text, int width)
{
    const QList<uint> characters = text.toUcs4();
    if (characters.size() <= width)
        return text + QString(width - characters.size(), QLatin1Char(' '));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), width - 1) +
           QChar(0x2026);
}

// The most characters of a class, version or date printed (the window cuts them as well).
constexpr int kLongest = 64;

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
        // the names come from the machine image, the offer from the service: one line each, whatever they
        // hold
        std::printf("  %s %s %s", Column(platform::PrintableText(device->m_name), 48).toUtf8().constData(),
                    Column(platform::PrintableText(device->m_version), 16).toUtf8().constData(),
                    platform::PrintableText(device->m_className, platform::LineBreaks::Replace, kLongest)
                        .toUtf8()
                        .constData());
        if (!device->m_newVersion.isEmpty())
            std::printf("  -> %s (%s)",
                        platform::PrintableText(device->m_newVersion, platform::LineBreaks::Replace, kLongest)
                            .toUtf8()
                            .constData(),
                        platform::PrintableText(device->m_newDate, platform::LineBreaks::Replace, kLongest)
                            .toUtf8()
                            .constData());
        std::printf("\n");
    }
}
// Before the tool ends: the start-at-logon registrations its save asked for are carried out (and their
// failures said) first, then the messages go back to the default.
int Finish(CDataStore& store, int status)
{
    store.FinishStartupRegistrations(std::chrono::seconds(30));
    SetAppMessages(nullptr);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    // the time zone is read once here, before any other thread
    platform::ReadTimeZoneOnce();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc > 1)
    {
        std::fprintf(stderr, "brenvik-scan: %s %s\n%s", argv[1][0] == '-' ? "unknown option" : "unexpected argument",
                     argv[1], kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    ConsoleMessages messages;
    SetAppMessages(&messages);
    CDataStore& store = CDataStore::GetInstance();
    // an image that cannot be read has no system to name (the one the store assumes is no fact of it)
    if (platform::MachineImage::Current()->Readable())
        std::printf("Machine: %s\n", platform::PrintableText(store.GetOsName()).toUtf8().constData());
    Progress progress;
    CDataManager::GetInstance()->ScanDevices(&progress);
    // a machine that cannot be read is not scanned: the last scan stays as it was
    if (const auto image = platform::MachineImage::Current(); !image->Readable())
    {
        for (const QString& error : image->Errors())
            std::fprintf(stderr, "brenvik-scan: the machine could not be read: %s\n", error.toUtf8().constData());
        std::fprintf(stderr, "brenvik-scan: nothing was scanned; the last scan in %s is kept\n",
                     store.ConfigBinPath().toUtf8().constData());
        return Finish(store, 1);
    }
    // a machine whose device list could not be had is not scanned either: the scan never asked the service
    const UpdateQueryOutcome query = CDataManager::GetInstance()->LastUpdateQuery();
    if (!query.asked)
    {
        std::fprintf(stderr, "brenvik-scan: the machine's devices could not be listed\n");
        std::fprintf(stderr, "brenvik-scan: nothing was scanned; the last scan in %s is kept\n",
                     store.ConfigBinPath().toUtf8().constData());
        return Finish(store, 1);
    }
    // without the service's answer no driver is known to be current: nothing is listed, nothing written
    if (!query.answered)
    {
        // a reason that a message above already gave is not repeated
        if (messages.Said(query.problem))
            std::fprintf(stderr, "brenvik-scan: the driver service could not be asked (see above)\n");
        else
            std::fprintf(stderr, "brenvik-scan: the driver service could not be asked: %s\n",
                         query.problem.toUtf8().constData());
        std::fprintf(
            stderr,
            "brenvik-scan: no driver was checked and nothing was saved; the last scan in %s is kept\n",
            store.GetDataFolder().toUtf8().constData());
        return Finish(store, 3);
    }
    PrintGroup("Outdated drivers", store, FilterOutdated);
    PrintGroup("Ignored drivers", store, FilterIgnored);
    // an answer cut or damaged: the drivers without an offer were not checked, and none of them is current
    if (query.complete)
        PrintGroup("Current drivers", store, FilterCurrent);
    else
        PrintGroup("Not checked (the driver service's answer was incomplete)", store, FilterCurrent);
    const bool saved = store.ScanSaved();
    if (store.ScanFileWritten())
        std::printf("\nScan of %s saved in %s\n", store.GetScanStartTime().toUtf8().constData(),
                    store.ConfigBinPath().toUtf8().constData());
    else
        std::fprintf(stderr, "\nbrenvik-scan: the scan could not be saved in %s\n",
                     store.GetDataFolder().toUtf8().constData());
    if (store.ScanFileWritten() && !saved)
        std::fprintf(stderr, "brenvik-scan: the settings could not be saved in %s\n",
                     store.ConfigIniPath().toUtf8().constData());
    // a scan answered whole whose saved form every start would read as answered in part is not saved as it is
    const std::optional<CDataStore::ReadProblem> markLeft = store.UncheckedMarkLeft();
    if (store.ScanFileWritten() && markLeft)
        std::fprintf(
            stderr,
            "brenvik-scan: the mark of an answer in part %s could not be removed; until it is, every "
            "start reads the saved scan as answered in part\n",
            markLeft->path.toUtf8().constData());
    if (!saved || markLeft)
        return Finish(store, 4);
    if (!query.complete)
    {
        std::fprintf(stderr,
                     "brenvik-scan: the driver service's answer was incomplete: %d drivers were not checked "
                     "(listed under \"Not checked\"); they stay so until a scan is answered whole\n",
                     store.CountUnchecked());
        return Finish(store, 5);
    }
    return Finish(store, 0);
}
