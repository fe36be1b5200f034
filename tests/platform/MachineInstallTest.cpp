// The machine image's answers for backups (file queues, failures) and its installer: which models section and
// install section an INF gives this machine, where the files go, the state in the data folder, and what the
// drive tree shows afterwards.
#include "platform/MachineImage.h"
#include "support/PermissionsHold.h"
#include "support/TempFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using platform::DeviceRef;

const char kMachine[] = R"({
  "classes": [ { "guid": "{4d36e972-e325-11ce-bfc1-08002be10318}", "name": "Net" },
               { "guid": "{4d36e97d-e325-11ce-bfc1-08002be10318}", "name": "NET" } ],
  "devices": [
    { "instanceId": "PCI\\A\\1", "classGuid": "{4d36e972-e325-11ce-bfc1-08002be10318}",
      "properties": { "HardwareID": ["PCI\\A"] },
      "classDrivers": [ { "version": "1.0.0.0", "inf": "C:\\Windows\\INF\\oem1.inf", "section": "S" } ],
      "fileQueue": ["C:\\Windows\\System32\\drivers\\a.sys", "C:\\Windows\\a.dll"] },
    { "instanceId": "PCI\\B\\1", "classGuid": "{4d36e972-e325-11ce-bfc1-08002be10318}",
      "properties": { "HardwareID": ["PCI\\B"] },
      "selectDriverFails": true, "classInstallerFails": true, "installFails": true,
      "installNeedsRestart": true }
  ]
})";

// Writes the JSON as img/machine.json in the temporary folder, then loads the image from the img
// folder. A later call with the same folder rewrites that one file, so each call describes the
// machine anew.
std::shared_ptr<platform::MachineImage> Load(const TempFolder& temp, const QByteArray& json)
{
    temp.Write("img/machine.json", json);
    return platform::MachineImage::Load(temp.FilePath("img"));
}

// Device 0 of kMachine has a class driver and a two-entry file queue. Device 1 states failures for
// selecting a driver, the class installer and the install, and asks for a restart.
TEST(MachineBackupFacts, QueuesAndFailuresAsStated)
{
    TempFolder temp;
    const auto image = Load(temp, kMachine);
    // Errors() lists the problems met while loading. Joined one per line, they become the failure
    // message, so a broken machine description shows why it broke.
    ASSERT_TRUE(image->Errors().isEmpty()) << image->Errors().join('\n').toStdString();
    const auto devices = image->Devices();
    // The class list holds two entries whose names differ only in letter case, Net and NET, and a
    // lookup of "net" finds both, so the lookup ignores case. A name no class has gives an empty
    // list, which is not the same as the missing answer that the failing image gives below.
    EXPECT_EQ(devices->ClassGuidsFromName("net")->size(), 2u);
    EXPECT_TRUE(devices->ClassGuidsFromName("Display")->empty());
    EXPECT_TRUE(devices->CanReadDeviceListDetail());
    // The system directory is checked before any queue is opened, because it is the folder under
    // which the queued driver files of device 0 lie.
    EXPECT_EQ(devices->SystemDirectory(), "C:\\Windows\\System32");

    // An empty result from OpenFileQueue means the queue could not be opened. The failing image
    // below shows that case.
    std::optional<platform::FileQueue> queue = devices->OpenFileQueue();
    ASSERT_TRUE(queue.has_value());
    EXPECT_TRUE(devices->SetSelectedDriver({0}, {}));
    // The queue takes device 0's fileQueue entries in the order the JSON lists them.
    ASSERT_TRUE(devices->QueueDeviceFiles({0}, *queue));
    EXPECT_EQ(queue->targets,
              std::vector<QString>({"C:\\Windows\\System32\\drivers\\a.sys", "C:\\Windows\\a.dll"}));
    QStringList walked;
    // The callback runs once for each target, each time with the queue-scan notification. It
    // returns 0 every time and the scan reports success, so two targets give two calls.
    EXPECT_TRUE(platform::ScanFileQueue(*queue,
                                        [&](quint32 notification, const QString& target)
                                        {
                                            EXPECT_EQ(notification, platform::kFileNotifyQueueScan);
                                            walked << target;
                                            return 0u;
                                        }));
    EXPECT_EQ(walked.size(), 2);
    // Device 1, with the failures that kMachine states for it, answers false both when its driver
    // is selected and when its files are queued.
    EXPECT_FALSE(devices->SetSelectedDriver({1}, {}));
    EXPECT_FALSE(devices->QueueDeviceFiles({1}, *queue));
    EXPECT_TRUE(image->Installer()->Available());

    // The second Load rewrites machine.json with only a failures object. Each stated failure turns
    // one answer into a failure, and none of them counts as a load problem.
    const auto failing =
        Load(temp, R"({ "failures": { "classGuidsFromName": true, "deviceListDetail": true, "fileQueue": true,
                                      "installer": true } })");
    ASSERT_TRUE(failing->Errors().isEmpty()) << failing->Errors().join('\n').toStdString();
    EXPECT_FALSE(failing->Devices()->ClassGuidsFromName("Net").has_value());
    EXPECT_FALSE(failing->Devices()->CanReadDeviceListDetail());
    EXPECT_FALSE(failing->Devices()->OpenFileQueue().has_value());
    EXPECT_FALSE(failing->Installer()->Available());

    // Here fileQueue is a text instead of a list, and installFails is a number instead of true or
    // false. That gives one problem for each member, two in all, and Load still returns an image.
    const auto wrong = Load(temp, R"({ "devices": [ { "fileQueue": "C:\\x", "installFails": 1 } ] })");
    EXPECT_EQ(wrong->Errors().size(), 2) << wrong->Errors().join('\n').toStdString();
}

// The targets "C:\Windows\System32\drivers\f<i>.sys" for i from 0 to count - 1, as a JSON list.
QByteArray QueueJson(int count)
{
    // The backslashes are doubled twice: once for the C++ literal and once for JSON escaping. The
    // JSON text therefore holds two backslashes, and the parsed target holds one. A count of 2
    // gives the targets f0.sys and f1.sys, and a count of 0 gives "[]".
    QStringList targets;
    for (int i = 0; i < count; ++i)
        targets << QStringLiteral("\"C:\\\\Windows\\\\System32\\\\drivers\\\\f%1.sys\"").arg(i);
    // The entries are joined with commas and wrapped in brackets, giving a JSON list ready to
    // follow "fileQueue": in a device or state entry.
    return "[" + targets.join(QLatin1Char(',')).toUtf8() + "]";
}

// A file queue longer than a list of the image may be is cut, and says so twice: a problem naming the member
// and what follows from it, and a queue that knows it lacks files, so that no backup is made of part of them.
TEST(MachineBackupFacts, AFileQueueLongerThanTheBoundIsCutAndKnownAsCut)
{
    TempFolder temp;
    // 4096 is the bound itself and 4097 is one entry past it, so the two runs show the edge: the
    // first keeps every entry, the second is cut.
    for (const int count : {4096, 4097})
    {
        SCOPED_TRACE(count);
        const auto image =
            Load(temp, R"({ "devices": [ { "classDrivers": [ { "inf": "C:\\Windows\\INF\\oem1.inf",
            "section": "S" } ], "fileQueue": )" +
                           QueueJson(count) + " } ] }");
        platform::FileQueue queue;
        ASSERT_TRUE(image->Devices()->QueueDeviceFiles({0}, queue));
        // Both counts keep exactly 4096 targets, and the last one kept is f4095.sys. The entries
        // past the bound are dropped from the end, not from anywhere else.
        EXPECT_EQ(queue.targets.size(), 4096u);
        EXPECT_EQ(queue.targets.back(), "C:\\Windows\\System32\\drivers\\f4095.sys");
        // The queue is marked as cut only when the JSON held more entries than were kept. A queue
        // exactly at the bound is whole.
        EXPECT_EQ(queue.cut, count > 4096);
        if (count == 4096)
        {
            EXPECT_TRUE(image->Errors().isEmpty()) << image->Errors().join('\n').toStdString();
            continue;
        }
        ASSERT_EQ(image->Errors().size(), 1);
        // The problem starts with the machine file's full path, then the member's path within the
        // JSON, then what follows from the cut for a backup.
        EXPECT_EQ(image->Errors()[0],
                  temp.FilePath("img/machine.json") +
                      ": devices[0].fileQueue: more than 4096 entries; the rest is left out; a "
                      "backup of the device's driver fails rather than keep part of its files");
    }
}

// A file queue that is no list, or holds an entry that is no text, is not known whole either: the entries
// read stay, and the queue is known as cut, so that no backup is made of part of the files.
TEST(MachineBackupFacts, AFileQueueThatCannotBeReadWholeIsKnownAsCut)
{
    const struct
    {
        const char* name;
        QByteArray queue;
        // targets is the number of entries read before the problem: none when fileQueue is no
        // list, and one when the second entry is the number 5.
        size_t targets;
        const char* problem;
    } cases[] = {
        {"no list", R"("C:\\Windows\\System32\\drivers\\f.sys")", 0,
         "devices[0].fileQueue: expected a list of texts; a backup of the device's driver fails rather than "
         "keep "
         "part of its files"},
        {"an entry that is no text", R"(["C:\\Windows\\System32\\drivers\\f.sys", 5])", 1,
         "devices[0].fileQueue[1]: expected a text"},
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image =
            Load(temp, R"({ "devices": [ { "classDrivers": [ { "inf": "C:\\Windows\\INF\\oem1.inf",
            "section": "S" } ], "fileQueue": )" +
                           c.queue + " } ] }");
        platform::FileQueue queue;
        // Queueing still succeeds with a damaged list. Only the cut flag tells a backup that the
        // files are not all known.
        ASSERT_TRUE(image->Devices()->QueueDeviceFiles({0}, queue));
        EXPECT_EQ(queue.targets.size(), c.targets);
        EXPECT_TRUE(queue.cut);
        ASSERT_EQ(image->Errors().size(), 1) << image->Errors().join('\n').toStdString();
        EXPECT_EQ(image->Errors()[0], temp.FilePath("img/machine.json") + ": " + c.problem);
    }
}

// A package folder with an INF for two processors, files for several destinations and a catalog; from and to
// change the INF's text.
void WritePackage(const TempFolder& temp, const QByteArray& from = QByteArray(),
                  const QByteArray& to = QByteArray())
{
    // The INF lists PCI\A under the x86 models section, with install section Inst32, and lists
    // pci\a in lower case under the amd64 10.0 section, with Inst. Inst.NT copies the Sys and Help
    // sections plus single.dll. In Sys, renamed.sys is taken from source.sys. DestinationDirs
    // sends Sys to 12, Help to 10 with the sub-folder Help\Net, and the rest to 11. The %P%, %M%
    // and %D% tokens take their texts from [Strings].
    QByteArray text("[Version]\r\n"
                    "Signature=\"$Windows NT$\"\r\n"
                    "Provider=%P%\r\n"
                    "DriverVer=03/04/2021,5.6.7.8\r\n"
                    "CatalogFile.NTamd64=net64.cat\r\n"
                    "CatalogFile=net.cat\r\n"
                    "[Manufacturer]\r\n"
                    "Other=OtherModels\r\n"
                    "%M%=Models,NTx86,NTamd64.10.0\r\n"
                    "[OtherModels]\r\n"
                    "Unrelated=U, PCI\\X\r\n"
                    "[Models.NTx86]\r\n"
                    "%D% = Inst32, PCI\\A\r\n"
                    "[Models.NTamd64.10.0]\r\n"
                    "%D% = Inst, PCI\\Z, pci\\a\r\n"
                    "[Inst.NT]\r\n"
                    "CopyFiles=Sys, Help\r\n"
                    "CopyFiles=@single.dll\r\n"
                    "[Inst32]\r\n"
                    "CopyFiles=@single.dll\r\n"
                    "[Sys]\r\n"
                    "a.sys\r\n"
                    "renamed.sys, source.sys\r\n"
                    "[Help]\r\n"
                    "a.hlp\r\n"
                    "[DestinationDirs]\r\n"
                    "DefaultDestDir = 11\r\n"
                    "Sys = 12\r\n"
                    "Help = 10, Help\\Net\r\n"
                    "[Strings]\r\n"
                    "P = \"Contoso\"\r\n"
                    "M = \"Contoso Inc.\"\r\n"
                    "D = \"Contoso Adapter\"\r\n");
    // Every occurrence of from is replaced, and only when from is not empty. The default arguments
    // therefore leave the INF as written.
    if (!from.isEmpty())
        text.replace(from, to);
    temp.Write("pkg/net.inf", text);
    // Each package file holds its own name as its bytes. An installed file's content then shows
    // which source it came from: renamed.sys, for example, reads "source.sys".
    for (const char* name : {"a.sys", "source.sys", "a.hlp", "single.dll", "net64.cat", "net.cat"})
        temp.Write(QStringLiteral("pkg/") + name, name);
}

TEST(MachineInstaller, InstallsWhereTheInfSendsTheFilesIntoTheState)
{
    TempFolder temp;
    auto image = Load(temp, kMachine);
    // The image already holds oem1.inf and OEM7.INF. The new INF becomes oem8.inf: one past the
    // highest number found, with letter case ignored.
    temp.Write("img/C/Windows/INF/oem1.inf", "installed before");
    temp.Write("img/C/Windows/INF/OEM7.INF", "another");
    const QString data = temp.FilePath("data");
    QDir().mkpath(data);
    // A data folder with no machine-state.json yet attaches with no problems.
    ASSERT_TRUE(image->AttachState(data).isEmpty());
    WritePackage(temp);

    bool restart = false;
    // The hardware identifier is given as "PCI\a". It matches device 0's "PCI\A" and the INF's
    // "pci\a" alike, so matching ignores letter case. On this 64-bit machine the amd64 10.0 models
    // section is the one taken.
    ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices("PCI\\a", temp.FilePath("pkg/net.inf"),
                                                                      platform::kInstallFlagForce, &restart));
    // Device 0 states no need for a restart, so the flag stays false.
    EXPECT_FALSE(restart);

    const auto devices = image->Devices();
    EXPECT_TRUE(devices->AcceptsInstalledDriverQuery({0}));
    const std::vector<platform::DriverEntry> drivers = devices->InstalledDriverList({0});
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].info.description, "Contoso Adapter");
    EXPECT_EQ(drivers[0].info.manufacturer, "Contoso Inc.");
    EXPECT_EQ(drivers[0].info.provider, "Contoso");
    EXPECT_EQ(drivers[0].info.version, 0x0005000600070008ULL);
    ASSERT_TRUE(drivers[0].detail.has_value());
    EXPECT_EQ(drivers[0].detail->infFileName, "C:\\Windows\\INF\\oem8.inf");
    // The record names "Inst", as the models line does, although the INF holds only [Inst.NT]. The
    // install section is found through its .NT form, and a case below fails once [Inst.NT] is
    // renamed.
    EXPECT_EQ(drivers[0].detail->sectionName, "Inst");

    platform::FileQueue queue;
    ASSERT_TRUE(devices->QueueDeviceFiles({0}, queue));
    // The order follows the INF: the Sys entries go to System32\drivers (12), Help's a.hlp goes to
    // Windows\Help\Net (10 plus its sub-folder), and then the @single.dll line sends single.dll to
    // System32 (DefaultDestDir 11).
    EXPECT_EQ(queue.targets,
              std::vector<QString>({"C:\\Windows\\System32\\drivers\\a.sys",
                                    "C:\\Windows\\System32\\drivers\\renamed.sys",
                                    "C:\\Windows\\Help\\Net\\a.hlp", "C:\\Windows\\System32\\single.dll"}));
    // each file is found through the drive tree, from the state
    EXPECT_EQ(QFileInfo(*devices->HostPath("C:\\WINDOWS\\system32\\drivers\\RENAMED.SYS")).path(),
              data + "/machine-state/C/Windows/System32/drivers");
    QFile renamed(*devices->HostPath("C:\\Windows\\System32\\drivers\\renamed.sys"));
    ASSERT_TRUE(renamed.open(QIODevice::ReadOnly));
    EXPECT_EQ(renamed.readAll(), "source.sys");
    // The catalog is installed under the same number as the INF, oem8.cat, in the CatRoot folder
    // named by that identifier.
    EXPECT_TRUE(QFileInfo::exists(
        data + "/machine-state/C/Windows/System32/CatRoot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}/oem8.cat"));
    // the image's own files are still found, after the state's
    EXPECT_EQ(*devices->HostPath("C:\\Windows\\INF\\oem1.inf"), temp.FilePath("img/C/Windows/INF/oem1.inf"));
    // HostFolders lists the state's folder first and the image's folder second. A path in both is
    // therefore found in the state first, as HostPath does above.
    const std::vector<QString> folders = devices->HostFolders("C:\\Windows\\INF");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], data + "/machine-state/C/Windows/INF");
    EXPECT_EQ(folders[1], temp.FilePath("img/C/Windows/INF"));
    // the package, as it came, in the driver store: the catalog for this processor
    const std::vector<QString> store =
        devices->HostFolders("C:\\Windows\\System32\\DriverStore\\FileRepository");
    ASSERT_EQ(store.size(), 1u);
    const QStringList staged = QDir(store[0]).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(staged.size(), 1);
    EXPECT_TRUE(staged[0].startsWith("net.inf_amd64_"));
    // Only net64.cat is staged, not net.cat, because CatalogFile.NTamd64 wins over the plain
    // CatalogFile on this machine. The list is sorted by name.
    EXPECT_EQ(QDir(store[0] + "/" + staged[0]).entryList(QDir::Files, QDir::Name),
              QStringList({"a.hlp", "a.sys", "net.inf", "net64.cat", "single.dll", "source.sys"}));
    // nothing in the image changed
    EXPECT_EQ(QDir(temp.FilePath("img")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"C", "machine.json"}));
    EXPECT_EQ(QDir(temp.FilePath("img/C/Windows")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"INF"}));

    // the same package again: the same INF name, no third one
    ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices("PCI\\A", temp.FilePath("pkg/net.inf"),
                                                                      1, &restart));
    EXPECT_EQ(QDir(data + "/machine-state/C/Windows/INF").entryList(QDir::Files), QStringList({"oem8.inf"}));

    // the state, read back by another image of the same machine
    QFile state(data + "/machine-state.json");
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
    // The second install went to the same device, so the state still holds one installed entry,
    // not two.
    EXPECT_EQ(root["installed"].toArray().size(), 1);
    // A second image loaded from the same img folder and attached to the same data folder sees
    // oem8.inf. The state file alone carries the installation.
    const auto again = platform::MachineImage::Load(temp.FilePath("img"));
    EXPECT_TRUE(again->AttachState(data).isEmpty());
    EXPECT_EQ(again->Devices()->InstalledDriverList({0}).at(0).detail->infFileName,
              "C:\\Windows\\INF\\oem8.inf");
}

TEST(MachineInstaller, ThirtyTwoBitMachineTakesItsOwnModels)
{
    TempFolder temp;
    QJsonObject machine = QJsonDocument::fromJson(kMachine).object();
    // The os object gives only the processor, x86. The x86 models section and its Inst32 install
    // section are then the ones taken.
    machine["os"] = QJsonObject{{"environment", QJsonObject{{"PROCESSOR_ARCHITECTURE", "x86"}}}};
    auto image = Load(temp, QJsonDocument(machine).toJson());
    // Attaching a data folder that does not exist yet gives no problems. The folder is made
    // afterwards, before the install writes into it.
    ASSERT_TRUE(image->AttachState(temp.FilePath("data")).isEmpty());
    QDir().mkpath(temp.FilePath("data"));
    WritePackage(temp);
    bool restart = false;
    ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices("PCI\\A", temp.FilePath("pkg/net.inf"),
                                                                      1, &restart));
    EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).detail->sectionName, "Inst32");
    platform::FileQueue queue;
    ASSERT_TRUE(image->Devices()->QueueDeviceFiles({0}, queue));
    // Inst32 copies only @single.dll, so the queue holds that one target under System32.
    EXPECT_EQ(queue.targets, std::vector<QString>({"C:\\Windows\\System32\\single.dll"}));
}

// The "os" of a machine image: its Windows version, product type, suites and processor.
QJsonObject Windows(int major, int minor, int build, int productType = 1, int suiteMask = 0x100,
                    const char* processor = "AMD64")
{
    // kernelBuild repeats build unless a case overrides it. The defaults are product type 1 and
    // suite mask 0x100, which is decimal 256.
    return {{"major", major},
            {"minor", minor},
            {"build", build},
            {"kernelBuild", build},
            {"productType", productType},
            {"suiteMask", suiteMask},
            {"environment", QJsonObject{{"PROCESSOR_ARCHITECTURE", processor}}}};
}

TEST(MachineInstaller, PicksTheModelsSectionAsWindowsDoes)
{
    const QJsonObject windows10 = Windows(10, 0, 19045);
    QJsonObject windows10Kernel22631 = windows10;
    // The reported build stays 19045 while the kernel reports 22631. The "the build the kernel
    // reports" case shows that the kernel's number decides.
    windows10Kernel22631["kernelBuild"] = 22631;
    struct Case
    {
        const char* what;
        QJsonObject os;
        QString decorations;  // of the [Manufacturer] line, after the models section's name
        QStringList sections; // the decorations whose models section the INF has ("" the plain one)
        QString expected;     // the decoration installed from ("" the plain section); null: no driver
        const char* why = ""; // with no driver: a part of the reason given
    };
    // clang-format off
    const QJsonObject windows10x86 = Windows(10, 0, 19045, 1, 0x100, "x86");
    const QJsonObject windows10arm64 = Windows(10, 0, 22631, 1, 0x100, "ARM64");
    // A decoration reads NT, the processor, then major, minor, product type, suite mask and build,
    // each separated by a dot, and a part may be empty: "NTamd64.10.0...22000" names only version
    // 10.0 and build 22000. On windows10 (10.0.19045) build 22000 is not yet reached, so that
    // section is not taken. Among the sections that fit, the highest version wins, then one naming
    // the processor over one naming none.
    const std::vector<Case> cases = {
        {"the only section is for a later build", windows10, "NTamd64.10.0...22000", {"NTamd64.10.0...22000"},
         QString()},
        {"a later build leaves nothing on 64-bit: a decoration without processor does not count",
         windows10, "NTamd64.10.0...22000, NT", {"NTamd64.10.0...22000", "NT"}, QString(),
         "a Windows for amd64 takes only a decoration naming its processor (NTamd64), never one without a "
         "processor or the plain section [Models]"},
        {"a later build leaves the section for any processor on x86", windows10x86, "NTx86.10.0...22000, NT",
         {"NTx86.10.0...22000", "NT"}, "NT"},
        {"the highest version not newer than the machine's", windows10, "NTamd64.6.1, NTamd64.10.0",
         {"NTamd64.6.1", "NTamd64.10.0"}, "NTamd64.10.0"},
        {"whatever the order they are listed in", windows10, "NTamd64.10.0, NTamd64.6.1",
         {"NTamd64.6.1", "NTamd64.10.0"}, "NTamd64.10.0"},
        {"an older Windows takes its own", Windows(6, 1, 7601), "NTamd64.6.1, NTamd64.10.0",
         {"NTamd64.6.1", "NTamd64.10.0"}, "NTamd64.6.1"},
        {"a build the machine has reached", Windows(10, 0, 22631), "NTamd64.10.0, NTamd64.10.0...22000",
         {"NTamd64.10.0", "NTamd64.10.0...22000"}, "NTamd64.10.0...22000"},
        {"a build the machine has not reached", windows10, "NTamd64.10.0, NTamd64.10.0...22000",
         {"NTamd64.10.0", "NTamd64.10.0...22000"}, "NTamd64.10.0"},
        {"the build the kernel reports", windows10Kernel22631, "NTamd64.10.0, NTamd64.10.0...22000",
         {"NTamd64.10.0", "NTamd64.10.0...22000"}, "NTamd64.10.0...22000"},
        {"a build counts only within its own version", windows10, "NTamd64.6.1, NTamd64.6.3...99999",
         {"NTamd64.6.1", "NTamd64.6.3...99999"}, "NTamd64.6.3...99999"},
        {"Windows 10 before build 14310 reads no decoration with a build", Windows(10, 0, 10586),
         "NTamd64.10.0, NTamd64.10.0...10240", {"NTamd64.10.0", "NTamd64.10.0...10240"}, "NTamd64.10.0"},
        {"nor one whose build part is empty", Windows(10, 0, 10586), "NTamd64.6.1, NTamd64.10.0.1.0x100.",
         {"NTamd64.6.1", "NTamd64.10.0.1.0x100."}, "NTamd64.6.1"},
        {"Windows 7 reads no decoration with a build", Windows(6, 1, 7601), "NTamd64.6.0, NTamd64.6.1...7600",
         {"NTamd64.6.0", "NTamd64.6.1...7600"}, "NTamd64.6.0"},
        {"an older Windows whose only section has a build finds none", Windows(10, 0, 10586),
         "NTamd64.10.0...10240", {"NTamd64.10.0...10240"}, QString(),
         "a Windows before 10.0.14310 reads no decoration with a build number (NTamd64.10.0...10240)"},
        {"build 14310 reads it", Windows(10, 0, 14310), "NTamd64.10.0, NTamd64.10.0...14000",
         {"NTamd64.10.0", "NTamd64.10.0...14000"}, "NTamd64.10.0...14000"},
        {"a 64-bit Windows never takes a version for any processor", windows10, "NTamd64.6.1, NT.10.0",
         {"NTamd64.6.1", "NT.10.0"}, "NTamd64.6.1"},
        {"a 64-bit Windows takes neither NT nor NT.10.0", windows10, "NT, NT.10.0", {"NT", "NT.10.0"},
         QString(), "[Manufacturer] Contoso: no models section is for this machine: a Windows for amd64"},
        {"the same version: this processor before any", windows10x86, "NT.10.0, NTx86.10.0",
         {"NT.10.0", "NTx86.10.0"}, "NTx86.10.0"},
        {"no version: this processor before any", windows10x86, "NT, NTx86", {"NT", "NTx86"}, "NTx86"},
        {"another processor's is never taken; a 64-bit Windows takes no plain section", windows10,
         "NTx86.10.0, NTarm64", {"NTx86.10.0", "NTarm64", ""}, QString(), "never one without a processor or the plain section"},
        {"another processor's is never taken; x86 takes the plain section", windows10x86,
         "NTamd64.10.0, NTarm64", {"NTamd64.10.0", "NTarm64", ""}, ""},
        {"arm64 takes its own, not the plain section", windows10arm64, "NTamd64, NTarm64.10.0",
         {"", "NTamd64", "NTarm64.10.0"}, "NTarm64.10.0"},
        {"arm64 without a section of its own", windows10arm64, "NT.10.0, NTamd64", {"", "NT.10.0", "NTamd64"},
         QString(), "a Windows for arm64 takes only a decoration naming its processor (NTarm64)"},
        {"a 32-bit Windows 7 takes the later version for any processor", Windows(6, 1, 7601, 1, 0x100, "x86"),
         "NTx86.6.0, NT.6.1", {"NTx86.6.0", "NT.6.1"}, "NT.6.1"},
        {"a 32-bit Windows Vista takes its own", Windows(6, 0, 6002, 1, 0x100, "x86"), "NTx86.6.0, NT.6.1",
         {"NTx86.6.0", "NT.6.1"}, "NTx86.6.0"},
        {"a server's product type on a workstation", windows10, "NTamd64.10.0.3, NTamd64.6.1",
         {"NTamd64.10.0.3", "NTamd64.6.1"}, "NTamd64.6.1"},
        {"a server's product type on a server", Windows(10, 0, 20348, 3, 0x110), "NTamd64.10.0, NTamd64.10.0.3",
         {"NTamd64.10.0", "NTamd64.10.0.3"}, "NTamd64.10.0.3"},
        {"a suite the machine lacks", windows10, "NTamd64.10.0..0x80, NTamd64", {"NTamd64.10.0..0x80", "NTamd64"},
         "NTamd64"},
        {"a suite the machine has, in decimal", windows10, "NTamd64.10.0, NTamd64.10.0..256",
         {"NTamd64.10.0", "NTamd64.10.0..256"}, "NTamd64.10.0..256"},
        {"a version before suites", Windows(5, 1, 2600, 1, 0x80, "x86"), "NT, NT.5, NT.5.5, NT....0x80",
         {"NT", "NT.5", "NT.5.5", "NT....0x80"}, "NT.5"},
        {"the section picked is missing", windows10, "NTamd64.6.1, NTamd64.10.0", {"NTamd64.6.1"}, QString(),
         "its models section [Models.NTamd64.10.0] is not in the file"},
        {"a decoration Windows cannot read is passed over", windows10,
         "NTamd64.ten, NTamd64.10.0.1.0x100.19045.1, NTamd64",
         {"NTamd64.ten", "NTamd64.10.0.1.0x100.19045.1", "NTamd64"}, "NTamd64"},
        {"all six parts", windows10, "NTamd64, NTamd64.10.0.1.0x100.19041",
         {"NTamd64", "NTamd64.10.0.1.0x100.19041"}, "NTamd64.10.0.1.0x100.19041"},
        {"an empty entry and letter case", windows10, "ntAMD64.6.1,", {"NTamd64.6.1"}, "ntAMD64.6.1"},
        {"no decoration: a 64-bit Windows takes nothing", windows10, "", {""}, QString(),
         "a Windows for amd64 takes only a decoration naming its processor (NTamd64)"},
        {"no decoration: x86 takes the plain section", windows10x86, "", {""}, ""},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        // Each case starts from kMachine with only its os replaced, so device 0 with PCI\A is
        // always the target.
        QJsonObject machine = QJsonDocument::fromJson(kMachine).object();
        machine["os"] = c.os;
        auto image = Load(temp, QJsonDocument(machine).toJson());
        ASSERT_TRUE(image->Errors().isEmpty()) << image->Errors().join('\n').toStdString();
        QDir().mkpath(temp.FilePath("data"));
        ASSERT_TRUE(image->AttachState(temp.FilePath("data")).isEmpty());
        // The Manufacturer line names the plain section Models, then the case's decorations after
        // a comma. With no decorations, only the plain section is listed.
        QString inf = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\nContoso=Models";
        if (!c.decorations.isEmpty())
            inf += ", " + c.decorations;
        inf += "\r\n[Inst]\r\nFeatureScore=FE\r\n";
        for (const QString& decoration : c.sections)
        {
            // each models section describes the driver by its own name
            const QString section = decoration.isEmpty() ? QString("Models") : "Models." + decoration;
            // The models line's description is the section's own name. The installed driver's
            // description therefore tells which section was taken.
            inf += "[" + section + "]\r\n" + section + " = Inst, PCI\\A\r\n";
        }
        temp.Write("pkg/net.inf", inf.toUtf8());
        bool restart = false;
        QString failure;
        const bool installed = image->Installer()->UpdateDriverForPlugAndPlayDevices(
            "PCI\\A", temp.FilePath("pkg/net.inf"), 1, &restart, &failure);
        // A null expected value means no section fits. The failure must name the hardware
        // identifier and hold the case's part of the reason.
        if (c.expected.isNull())
        {
            EXPECT_FALSE(installed);
            EXPECT_TRUE(failure.contains("offers no driver for PCI\\A")) << failure.toStdString();
            EXPECT_TRUE(failure.contains(QString::fromUtf8(c.why))) << failure.toStdString();
            continue;
        }
        EXPECT_TRUE(installed) << failure.toStdString();
        if (!installed)
            continue;
        // The comparison ignores letter case because a decoration may be written as ntAMD64.6.1 in
        // the Manufacturer line while its section is written as [Models.NTamd64.6.1].
        const QString description = c.expected.isEmpty() ? QString("Models") : "Models." + c.expected;
        EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).info.description.toLower().toStdString(),
                  description.toLower().toStdString());
    }
}

TEST(MachineInstaller, RefusesWhatCannotBeInstalled)
{
    struct Case
    {
        const char* what;
        QString hardwareId;
        QByteArray from; // INF text replaced
        QByteArray to;
        // When attach is false, no data folder is attached, so the install has nowhere to record
        // its state.
        bool attach;
    };
    // Each case changes one thing: a hardware identifier, an INF line, or whether a data folder is
    // attached. "installing on the device fails" adds PCI\B to the INF so that device 1, with its
    // installFails, is reached. PCI\Z is offered by the INF but belongs to no device, and PCI\Q
    // appears nowhere.
    const std::vector<Case> cases = {
        {"no data folder to record it", "PCI\\A", "", "", false},
        {"installing on the device fails", "PCI\\B", "pci\\a", "pci\\a, PCI\\B", true},
        {"identifier the INF does not offer", "PCI\\Q", "", "", true},
        {"identifier no device has", "PCI\\Z", "", "", true},
        {"unknown directory identifier", "PCI\\A", "Help = 10, Help\\Net", "Help = 77777", true},
        {"sub-folder leaving the folder", "PCI\\A", "Help = 10, Help\\Net", "Help = 10, ..\\..", true},
        {"copy section missing", "PCI\\A", "CopyFiles=Sys, Help", "CopyFiles=Sys, NoSuch", true},
        {"file name with a path", "PCI\\A", "[Help]\r\na.hlp", "[Help]\r\n..\\a.hlp", true},
        {"file missing from the package", "PCI\\A", "[Help]\r\na.hlp", "[Help]\r\nmissing.hlp", true},
        {"install section missing", "PCI\\A", "[Inst.NT]", "[Other.NT]", true},
        {"no Windows INF", "PCI\\A", "Signature=", "Signatur=", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        auto image = Load(temp, kMachine);
        QDir().mkpath(temp.FilePath("data"));
        if (c.attach)
            image->AttachState(temp.FilePath("data"));
        WritePackage(temp, c.from, c.to);
        bool restart = false;
        EXPECT_FALSE(image->Installer()->UpdateDriverForPlugAndPlayDevices(
            c.hardwareId, temp.FilePath("pkg/net.inf"), 1, &restart));
        // Even device 1, which states that it needs a restart, leaves the flag false when its
        // install fails.
        EXPECT_FALSE(restart);
        EXPECT_FALSE(QFileInfo::exists(temp.FilePath("data/machine-state.json")));
        EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).info.version, 0x0001000000000000ULL);
    }
}

TEST(MachineInstaller, NothingIsWrittenThroughLinksInTheState)
{
    // a symbolic link at the state's drive tree would lead every file of the install outside the data folder
    {
        TempFolder temp;
        auto image = Load(temp, kMachine);
        QDir().mkpath(temp.FilePath("data"));
        QDir().mkpath(temp.FilePath("outside"));
        // The state's drive tree, data/machine-state, is a symbolic link to a folder outside the
        // data folder.
        ASSERT_TRUE(QFile::link(temp.FilePath("outside"), temp.FilePath("data/machine-state")));
        image->AttachState(temp.FilePath("data"));
        WritePackage(temp);
        bool restart = false;
        EXPECT_FALSE(image->Installer()->UpdateDriverForPlugAndPlayDevices(
            "PCI\\A", temp.FilePath("pkg/net.inf"), 1, &restart));
        // The install fails and the outside folder stays empty, so no file of the package went
        // through the link.
        EXPECT_TRUE(QDir(temp.FilePath("outside")).isEmpty()) << "nothing was written outside";
        EXPECT_FALSE(QFileInfo::exists(temp.FilePath("data/machine-state.json")));
        EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).info.version, 0x0001000000000000ULL);
    }
    // a file of the state that is a hard link to a file elsewhere is replaced, the other file stays
    {
        TempFolder temp;
        auto image = Load(temp, kMachine);
        QDir().mkpath(temp.FilePath("data"));
        image->AttachState(temp.FilePath("data"));
        WritePackage(temp);
        bool restart = false;
        ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices(
            "PCI\\A", temp.FilePath("pkg/net.inf"), 1, &restart));
        const QString installed = temp.FilePath("data/machine-state/C/Windows/System32/drivers/renamed.sys");
        // Write returns the path it wrote. That path becomes the other name of a hard link made in
        // place of an installed file.
        const QString outside = temp.Write("outside/system.file", "not the driver's");
        ASSERT_TRUE(QFile::remove(installed));
        // ::link makes a second name for the same file and returns 0 on success. renamed.sys in
        // the state and outside/system.file are then one file.
        ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(installed).constData()),
                  0);
        const QString stateFile = temp.FilePath("data/machine-state.json");
        // the state as it was, so that it reads: one that does not is never written over at all
        const QByteArray recorded = temp.Read("data/machine-state.json");
        const QString outsideState = temp.Write("outside/state.json", recorded);
        // The state file is also replaced by a hard link, to a copy that holds the same text. The
        // state still reads, and the install below goes ahead.
        ASSERT_TRUE(QFile::remove(stateFile));
        ASSERT_EQ(
            ::link(QFile::encodeName(outsideState).constData(), QFile::encodeName(stateFile).constData()), 0);

        ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices(
            "PCI\\A", temp.FilePath("pkg/net.inf"), 1, &restart));
        // Both outside files keep their bytes. Installing again replaced the linked names with new
        // files instead of writing through the links.
        EXPECT_EQ(temp.Read("outside/system.file"), "not the driver's");
        EXPECT_EQ(temp.Read("outside/state.json"), recorded);
        EXPECT_EQ(temp.Read("data/machine-state/C/Windows/System32/drivers/renamed.sys"), "source.sys");
    }
}

TEST(MachineInstaller, RestartAsTheDeviceSays)
{
    TempFolder temp;
    QJsonObject machine = QJsonDocument::fromJson(kMachine).object();
    QJsonArray devices = machine["devices"].toArray();
    QJsonObject second = devices[1].toObject();
    // With installFails removed, the install on device 1 succeeds while installNeedsRestart stays
    // true.
    second.remove("installFails");
    devices[1] = second;
    machine["devices"] = devices;
    auto image = Load(temp, QJsonDocument(machine).toJson());
    QDir().mkpath(temp.FilePath("data"));
    image->AttachState(temp.FilePath("data"));
    // The INF is made to offer PCI\B as well, so the package fits device 1.
    WritePackage(temp, "pci\\a", "pci\\a, PCI\\B");
    bool restart = false;
    ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices("PCI\\B", temp.FilePath("pkg/net.inf"),
                                                                      1, &restart));
    EXPECT_TRUE(restart);
}

// A file queue of the state that was cut when it was read stays known as cut when an installation on another
// device writes the state again (with the part that was read), and when that state is read once more.
TEST(MachineState, ACutFileQueueStaysKnownAsCutWhenTheStateIsWrittenAgain)
{
    TempFolder temp;
    // The two devices have no class drivers. Anything installed on them comes from the state or
    // from this test's install.
    auto image = Load(temp, R"({ "devices": [
        { "instanceId": "PCI\\Q\\1", "properties": { "HardwareID": ["PCI\\Q"] } },
        { "instanceId": "PCI\\A\\1", "properties": { "HardwareID": ["PCI\\A"] } } ] })");
    // The state records, for device 0, a file queue of 4100 entries, four past the bound.
    temp.Write("data/machine-state.json", R"({ "format": 1, "installed": [
        { "device": 0, "instanceId": "PCI\\Q\\1", "driver": { "inf": "C:\\Windows\\INF\\oem3.inf", "section": "Q" },
          "fileQueue": )" + QueueJson(4100) + " } ] }");
    const QStringList errors = image->AttachState(temp.FilePath("data"));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    // The problem names the entry's path in the state file, installed[0].fileQueue, with the same
    // consequence as for a machine file.
    EXPECT_TRUE(
        errors[0].endsWith("installed[0].fileQueue: more than 4096 entries; the rest is left out; a backup "
                           "of the device's driver fails rather than keep part of its files"))
        << errors[0].toStdString();
    platform::FileQueue queue;
    ASSERT_TRUE(image->Devices()->QueueDeviceFiles({0}, queue));
    EXPECT_TRUE(queue.cut);

    // The install goes to device 1 (PCI\A), so writing the state again carries device 0's cut
    // queue along with it.
    WritePackage(temp);
    bool restart = false;
    ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices("PCI\\A", temp.FilePath("pkg/net.inf"),
                                                                      1, &restart));
    const auto again = platform::MachineImage::Load(temp.FilePath("img"));
    EXPECT_TRUE(again->AttachState(temp.FilePath("data")).isEmpty());
    for (const int device : {0, 1})
    {
        SCOPED_TRACE(device);
        platform::FileQueue read;
        ASSERT_TRUE(again->Devices()->QueueDeviceFiles({device}, read));
        // Read back by another image, device 0 is still cut at 4096 targets, while device 1 has
        // the package's four targets and is whole.
        EXPECT_EQ(read.cut, device == 0);
        EXPECT_EQ(read.targets.size(), device == 0 ? 4096u : 4u);
    }
}

// What stands at a path, for comparing before and after: a regular file's bytes (by digest), or what else it
// is.
QByteArray WhatIsAt(const QString& path)
{
    const QFileInfo info(path);
    // A symbolic link counts as nothing, whatever it points to, just like a path where nothing
    // stands.
    if (info.isSymLink() || !info.exists())
        return "nothing";
    if (info.isDir())
        return "folder: " + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toUtf8();
    if (!info.isFile())
        return "no regular file";
    QFile file(path);
    const PermissionsHold reads; // root reads a file of any mode; so does this, whatever the case made
    (void)reads;
    // The mode is set to owner read and write before reading, so a file that a case made
    // unreadable can still be digested. This changes the mode at the path.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    // An MD5 digest in hex stands for the bytes. Two results compare equal only if the bytes
    // match.
    return "file: " + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// A state file that cannot be read as written (the program's own file, damaged, out of reach, or with what it
// cannot hold) is never written over: writing it anew would keep only what was read and lose every earlier
// installation that was not. Every installation fails while it stands, before anything goes into the state,
// naming the file and why; the file stays as it was. What could be read is applied all the same. The file is
// read again at every installation: one spoilt after it was attached (by hand, while the window runs) is left
// as it is in the same way.
TEST(MachineState, AStateThatCannotBeReadIsLeftAsItIsAndInstallsNothing)
{
    const QByteArray sound = R"({ "format": 1, "installed": [
        { "device": 0, "instanceId": "PCI\\A\\1",
          "driver": { "description": "Earlier", "version": "9.0.0.0", "inf": "C:\\Windows\\INF\\oem9.inf",
                      "section": "S" },
          "fileQueue": [] } ] })";
    enum class Spoil
    {
        Text,       // the file's text replaced
        Unreadable, // nobody may read it (root neither)
        TooLarge,   // blanks after the text, up to one byte more than the bound
        Folder,     // a folder in its place
        Pipe,       // a pipe in its place
    };
    // reason is the text after the state file's path in the problem and in the failure. applied is
    // the packed version that device 0 must end up with.
    const struct
    {
        const char* what;
        Spoil spoil;
        QByteArray text;    // the state file's text (Spoil::Text)
        const char* reason; // after "<data>/machine-state.json: "
        quint64 applied;    // the version device 0 has afterwards
    } cases[] = {
        {"not JSON: a comma after the end", Spoil::Text, sound + "\n,", "not valid JSON: line 6, column 1",
         0x0001000000000000ULL},
        {"nobody may read it", Spoil::Unreadable, sound, "cannot be read (", 0x0001000000000000ULL},
        {"larger than 64 MiB", Spoil::TooLarge, sound, "larger than 64 MiB", 0x0001000000000000ULL},
        {"a folder in its place", Spoil::Folder, sound, "cannot be read (not a regular file)",
         0x0001000000000000ULL},
        {"a pipe in its place", Spoil::Pipe, sound, "cannot be read (not a regular file)",
         0x0001000000000000ULL},
        {"an entry that cannot be read", Spoil::Text,
         QByteArray(sound).replace(
             R"("fileQueue": [] })",
             R"("fileQueue": [] }, { "device": "x", "instanceId": "PCI\\B\\1", "driver": {} })"),
         "installed[1].device: expected a whole number from 0 to 100000", 0x0009000000000000ULL},
        {"a member the program does not know", Spoil::Text,
         QByteArray(sound).replace(R"("format": 1,)", R"("format": 1, "note": "kept by hand",)"),
         "note: unknown member (valid: format, installed)", 0x0009000000000000ULL},
        {"a driver text longer than the system's field", Spoil::Text,
         QByteArray(sound).replace("Earlier", QByteArray(300, 'E')),
         "installed[0].driver.description: longer than 255 characters", 0x0009000000000000ULL},
    };
    // Each case runs twice: an even run spoils the file before it is attached, and an odd run
    // attaches the sound file first and spoils it afterwards.
    for (size_t run = 0; run < 2 * std::size(cases); ++run)
    {
        const auto& c = cases[run / 2];
        const bool afterAttach = run % 2 == 1;
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(afterAttach ? "spoilt after it was attached" : "spoilt before it was attached");
        TempFolder temp;
        auto image = Load(temp, kMachine);
        WritePackage(temp);
        const QString data = temp.FilePath("data");
        const QString state = data + "/machine-state.json";
        if (afterAttach)
        {
            // The sound state is attached first, then the file is removed, so that each spoil
            // below starts from an empty place.
            temp.Write("data/machine-state.json", sound);
            ASSERT_TRUE(image->AttachState(data).isEmpty());
            QFile::remove(state);
        }
        switch (c.spoil)
        {
        case Spoil::Text:
        case Spoil::Unreadable:
            temp.Write("data/machine-state.json", c.text);
            break;
        case Spoil::TooLarge:
            // 64 MiB is 67108864 bytes. Blanks fill the file up to one byte past that, so it is
            // larger than the bound by exactly one.
            temp.Write("data/machine-state.json",
                       c.text + QByteArray(64 * 1024 * 1024 + 1 - c.text.size(), ' '));
            break;
        case Spoil::Folder:
            // Writing a file inside the name turns machine-state.json into a folder.
            temp.Write("data/machine-state.json/inside", "x");
            break;
        case Spoil::Pipe:
            // mkfifo makes no parent folders, and in the runs that spoil before attaching, nothing
            // has made the data folder yet.
            QDir().mkpath(data);
            ASSERT_EQ(::mkfifo(QFile::encodeName(state).constData(), 0600), 0);
            break;
        }
        const QByteArray before = WhatIsAt(state);
        QStringList errors;
        bool installed = true;
        QString failure;
        {
            // Permissions are removed before the hold begins. The block's end closes the hold
            // before the checks below read the file again.
            std::optional<PermissionsHold> permissions;
            if (c.spoil == Spoil::Unreadable)
            {
                ASSERT_TRUE(QFile::setPermissions(state, QFileDevice::Permissions()));
                permissions.emplace();
                ASSERT_TRUE(permissions->holds);
            }
            if (!afterAttach)
                errors = image->AttachState(data);
            bool restart = false;
            installed = image->Installer()->UpdateDriverForPlugAndPlayDevices(
                "PCI\\A", temp.FilePath("pkg/net.inf"), platform::kInstallFlagForce, &restart, &failure);
        }
        if (!afterAttach)
        {
            ASSERT_FALSE(errors.isEmpty());
            // The first problem from attaching names the state file and starts with the case's
            // reason.
            EXPECT_TRUE(errors[0].startsWith(state + ": " + c.reason)) << errors[0].toStdString();
        }
        EXPECT_FALSE(installed);
        EXPECT_TRUE(failure.startsWith(
            "the machine's state cannot be read, and it is not written over: " + state + ": " + c.reason))
            << failure.toStdString();
        EXPECT_EQ(WhatIsAt(state), before);
        // No drive tree was made in the data folder, so the failure came before anything was
        // written into the state.
        EXPECT_FALSE(QFileInfo::exists(data + "/machine-state")) << "nothing went into the state";
        // attached whole, the state applied its installation
        EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).info.version,
                  afterAttach ? 0x0009000000000000ULL : c.applied);

        // a state that can be read takes its place: installations are recorded again
        QFile::setPermissions(state, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(state).removeRecursively();
        QFile::remove(state);
        temp.Write("data/machine-state.json", sound);
        ASSERT_TRUE(image->AttachState(data).isEmpty());
        bool restart = false;
        // With a readable state attached again, the same install that was refused now succeeds.
        EXPECT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices(
            "PCI\\A", temp.FilePath("pkg/net.inf"), platform::kInstallFlagForce, &restart));
    }
}

// The new INF's name is the next free "oem<n>.inf" of the INF folders: a folder whose names cannot be had
// fails the installation, rather than give the new INF the name of one installed before and write over it.
TEST(MachineInstaller, AnInfFolderThatCannotBeListedFailsRatherThanWriteOverAnInstalledInf)
{
    TempFolder temp;
    auto image = Load(temp, kMachine);
    const QString data = temp.FilePath("data");
    QDir().mkpath(data);
    ASSERT_TRUE(image->AttachState(data).isEmpty());
    WritePackage(temp);
    bool restart = false;
    ASSERT_TRUE(image->Installer()->UpdateDriverForPlugAndPlayDevices("PCI\\A", temp.FilePath("pkg/net.inf"),
                                                                      1, &restart));
    const QString infs = data + "/machine-state/C/Windows/INF";
    // With no oem INF in the image or the state, the first name given is oem0.inf.
    ASSERT_EQ(QDir(infs).entryList(QDir::Files), QStringList({"oem0.inf"}));
    const QByteArray first = temp.Read("data/machine-state/C/Windows/INF/oem0.inf");
    const QByteArray stateBefore = temp.Read("data/machine-state.json");

    // another driver's package, while the state's INF folder can be written but not listed
    WritePackage(temp, "DriverVer=03/04/2021,5.6.7.8", "DriverVer=03/04/2022,6.0.0.0");
    // Write and execute stay, but read is removed, so the folder can be entered and written to but
    // not listed.
    ASSERT_TRUE(QFile::setPermissions(infs, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    bool installed = true;
    QString failure;
    {
        const PermissionsHold permissions;
        ASSERT_TRUE(permissions.holds);
        installed = image->Installer()->UpdateDriverForPlugAndPlayDevices(
            "PCI\\A", temp.FilePath("pkg/net.inf"), 1, &restart, &failure);
    }
    // Read is given back before the checks below, which list and read the folder.
    QFile::setPermissions(infs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(installed);
    EXPECT_TRUE(failure.startsWith("the INF folder " + infs + " cannot be listed")) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(": Permission denied")) << failure.toStdString();
    EXPECT_EQ(QDir(infs).entryList(QDir::Files), QStringList({"oem0.inf"}));
    EXPECT_EQ(temp.Read("data/machine-state/C/Windows/INF/oem0.inf"), first);
    EXPECT_EQ(temp.Read("data/machine-state.json"), stateBefore);
    // The earlier install stays in place: one INF, the same bytes, the same state file, and device
    // 0 still at 5.6.7.8.
    EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).info.version, 0x0005000600070008ULL);
}

TEST(MachineState, ProblemsAreReportedAndStaleEntriesLeftOut)
{
    TempFolder temp;
    auto image = Load(temp, kMachine);
    // A state file that is not JSON gives one problem when attached.
    temp.Write("data/machine-state.json", "{ not json");
    EXPECT_EQ(image->AttachState(temp.FilePath("data")).size(), 1);
    // a device that moved is found by its instance identifier; one that is gone is left out
    temp.Write("data/machine-state.json", R"({ "format": 1, "installed": [
        { "device": 0, "instanceId": "PCI\\B\\1", "driver": { "version": "9.0.0.0", "inf": "C:\\Windows\\INF\\oem9.inf" } },
        { "device": 1, "instanceId": "PCI\\GONE\\1", "driver": { "version": "8.0.0.0" } },
        { "device": "x", "instanceId": "PCI\\A\\1", "driver": {} } ] })");
    const QStringList errors = image->AttachState(temp.FilePath("data"));
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_EQ(image->Devices()->InstalledDriverList({1}).at(0).info.version, 0x0009000000000000ULL);
    // Device 0 keeps kMachine's 1.0.0.0. The third entry's instance identifier alone does not
    // apply it.
    EXPECT_EQ(image->Devices()->InstalledDriverList({0}).at(0).info.version, 0x0001000000000000ULL);
    // another data folder: the image's own drivers again
    EXPECT_TRUE(image->AttachState(temp.FilePath("other")).isEmpty());
    EXPECT_TRUE(image->Devices()->InstalledDriverList({1}).empty());
}
} // namespace
