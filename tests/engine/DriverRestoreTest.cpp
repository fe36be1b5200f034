// Driver restore: what "index.dat" may hold and what each odd one gives, the messages and the restart flag,
// and a restore into a machine image: the next scan shows the driver, the image itself stays as it was.
#include "MachineFixture.h"
#include "MessageRecorder.h"

#include "engine/DataStore.h"
#include "engine/DriverBackup.h"
#include "platform/StringTable.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFlag.h"
#include "support/PermissionsHold.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>

namespace
{
using namespace fixture_guids;

// Installer handed to the engine that installs nothing: it records every call it gets and answers
// as its three public fields say, so each test can steer the outcome and then check what the
// engine asked for.
struct RecordingInstaller : platform::IDriverInstaller
{
    // One recorded request, kept in the order the engine made it.
    struct Call
    {
        QString hardwareId;
        QString infPath;
        quint32 flags;
    };
    // When this is false, the tests expect a failed restore that logs "the machine's driver
    // installer cannot be reached" and never reaches UpdateDriverForPlugAndPlayDevices, so the
    // call count stays put.
    bool Available() const override { return available; }
    // Writes the restart flag only when setRestart is set and otherwise leaves it untouched. That
    // is how the tests show the engine passes on whatever the installer left in the caller's flag.
    // The pointer is written without a check, so the engine must pass one even when RestoreDriver
    // itself got nullptr.
    bool UpdateDriverForPlugAndPlayDevices(const QString& hardwareId, const QString& infPath, quint32 flags,
                                           bool* restart, QString* = nullptr) override
    {
        calls.push_back({hardwareId, infPath, flags});
        if (setRestart)
            *restart = true;
        return answer;
    }
    // The defaults give an installer that is present, accepts every request and asks for no
    // restart.
    bool available = true;
    bool answer = true;
    bool setRestart = false;
    std::vector<Call> calls;
};

// Turns text into UTF-16 bytes, low byte first, with no byte-order mark and no terminator. For
// example, "\\a:" gives 5C 00 61 00 3A 00. Each QChar is one UTF-16 unit, so a surrogate pair
// comes out as two units.
QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    return bytes;
}

// One index.dat variant and the outcome the engine must give for it.
struct IndexCase
{
    const char* what;
    std::optional<QByteArray> index; // nothing: no index.dat
    int message;                     // 650, 651, 652
    // The hardware identifier the installer must receive. When empty, the installer must not be
    // called at all.
    std::optional<QString> installedFor;
};

// Lets googletest print a failing parameter by its description rather than as raw bytes.
void PrintTo(const IndexCase& c, std::ostream* os)
{
    *os << c.what;
}

class RestoreIndex : public ::testing::TestWithParam<IndexCase>
{
};

// Every variant must end in exactly one message, and the restore counts as successful only for
// 651. The installer is asked only when the index names an INF that is present and an identifier
// that is not empty.
TEST_P(RestoreIndex, GivesItsMessageAndCallsTheInstallerOnlyWhenSound)
{
    const IndexCase& c = GetParam();
    StoreFixture files;
    auto store = files.Make();
    auto installer = std::make_shared<RecordingInstaller>();
    CDataManager engine(*store, platform::MachineImage::Defaults()->Devices(), installer);
    RecordingMessages messages;
    // The folder name follows the "<device> - <version>" pattern that backups use.
    const QString folder = files.temp.FilePath("backup/Device - 1.0.0.0");
    // The INF that every well-formed index points at. Only its presence matters here, not its
    // text.
    files.temp.Write("backup/Device - 1.0.0.0/oem12.inf", "[Version]\n");
    files.temp.Write("backup/oem12.inf", "[Version]\n"); // where "\../oem12.inf" would lead
    if (c.index)
        files.temp.Write("backup/Device - 1.0.0.0/index.dat", *c.index);

    bool reboot = false;
    // The restart flag starts false, and the installer never sets it in this test, so the flag
    // must stay false in every case.
    EXPECT_EQ(engine.RestoreDriver(folder, &reboot), c.message == 651);

    const auto shown = messages.Snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, platform::LoadStringRes(c.message));
    EXPECT_EQ(shown[0].style, 0);
    if (c.installedFor)
    {
        ASSERT_EQ(installer->calls.size(), 1u);
        EXPECT_EQ(installer->calls[0].hardwareId, *c.installedFor);
        // The INF is given to the installer as the folder joined with "/" and the bare file name,
        // not with the backslash form stored in the index.
        EXPECT_EQ(installer->calls[0].infPath, folder + "/oem12.inf");
        EXPECT_EQ(installer->calls[0].flags, 1u);
    }
    else
    {
        EXPECT_TRUE(installer->calls.empty());
    }
    EXPECT_FALSE(reboot);
}

// Pads the UTF-16 text with zero bytes up to exactly size bytes, and size must not be smaller than
// the text. Example: "\\oem12.inf:ID" has 13 characters, which is 26 bytes, so padding to 65536
// appends 65510 NULs. Because the text ends at the first NUL, the identifier is still "ID".
QByteArray Padded(const QString& text, qsizetype size)
{
    QByteArray bytes = Utf16(text);
    bytes.append(size - bytes.size(), '\0');
    return bytes;
}

// Reading the cases together: the text before the first colon must be one backslash followed by a
// plain file name present in the folder, or the result is 650. The text after that colon, up to
// the first NUL, is the identifier. The index may be at most 64 KiB, so 65536 bytes are read and
// 65537 give 652. An index that is missing, empty, has no colon or has an empty identifier also
// gives 652.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreIndex,
    ::testing::Values(
        IndexCase{"plain", Utf16("\\oem12.inf:PCI\\VEN_10EC&DEV_8168"), 651,
                  QString("PCI\\VEN_10EC&DEV_8168")},
        IndexCase{"identifier keeps later colons", Utf16("\\oem12.inf:USB\\VID_1&PID_2:X"), 651,
                  QString("USB\\VID_1&PID_2:X")},
        IndexCase{"odd length: last byte is a character", Utf16("\\oem12.inf:AB") + "C", 651, QString("ABC")},
        IndexCase{"text ends at the first NUL", Utf16("\\oem12.inf:ID") + QByteArray(4, '\0') + Utf16("more"),
                  651, QString("ID")},
        IndexCase{"64 KiB is still read", Padded("\\oem12.inf:ID", 64 * 1024), 651, QString("ID")},
        IndexCase{"larger than 64 KiB", Padded("\\oem12.inf:ID", 64 * 1024 + 1), 652, std::nullopt},
        IndexCase{"huge", Padded("\\oem12.inf:ID", 8 * 1024 * 1024), 652, std::nullopt},
        IndexCase{"missing", std::nullopt, 652, std::nullopt},
        IndexCase{"empty", QByteArray(), 652, std::nullopt},
        IndexCase{"no colon", Utf16("\\oem12.inf"), 652, std::nullopt},
        IndexCase{"empty identifier", Utf16("\\oem12.inf:"), 652, std::nullopt},
        IndexCase{"INF part leaves the folder", Utf16("\\..\\..\\evil.inf:ID"), 650, std::nullopt},
        IndexCase{"INF part with a slash", Utf16("\\../oem12.inf:ID"), 650, std::nullopt},
        IndexCase{"INF part in a sub-folder", Utf16("\\sub\\oem12.inf:ID"), 650, std::nullopt},
        IndexCase{"INF part without backslash", Utf16("oem12.inf:ID"), 650, std::nullopt},
        IndexCase{"absolute INF path", Utf16("C:\\Windows\\INF\\oem12.inf:ID"), 650, std::nullopt},
        IndexCase{"INF part is a dot", Utf16("\\.:ID"), 650, std::nullopt},
        IndexCase{"INF part is empty", Utf16("\\:ID"), 650, std::nullopt},
        IndexCase{"INF part with a control character", Utf16("\\oem12.inf\t:ID"), 650, std::nullopt},
        IndexCase{"INF missing", Utf16("\\oem13.inf:ID"), 650, std::nullopt}));

// An index.dat that exists but cannot be read as a file is treated like a missing one: the result
// is 652 and the installer is never asked.
TEST(Restore, IndexThatIsAFolderOrUnreadableIsAFailedRestore)
{
    StoreFixture files;
    auto store = files.Make();
    auto installer = std::make_shared<RecordingInstaller>();
    CDataManager engine(*store, platform::MachineImage::Defaults()->Devices(), installer);
    RecordingMessages messages;
    // mkpath makes index.dat itself a directory inside b1.
    ASSERT_TRUE(QDir().mkpath(files.temp.FilePath("b1/index.dat")));
    const QString unreadable = files.temp.Write("b2/index.dat", Utf16("\\oem12.inf:ID"));
    files.temp.Write("b2/oem12.inf", "x");
    // An empty permission set leaves the file with mode 000.
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    bool reboot = false;
    EXPECT_FALSE(engine.RestoreDriver(files.temp.FilePath("b1"), &reboot));
    // Capturing starts only now, so only the second restore's error output is checked.
    testing::internal::CaptureStderr();
    {
        const PermissionsHold permissions; // root too reads no file of mode 000
        ASSERT_TRUE(permissions.holds);
        EXPECT_FALSE(engine.RestoreDriver(files.temp.FilePath("b2"), &reboot));
    }
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The error names the full path of the index and the system's reason.
    EXPECT_TRUE(errors.contains(unreadable + " cannot be opened: Permission denied")) << errors.toStdString();
    // Messages from both restores are collected, so the count covers b1 and b2 together.
    ASSERT_EQ(messages.Snapshot().size(), 2u);
    for (const auto& shown : messages.Snapshot())
        EXPECT_EQ(shown.text, platform::LoadStringRes(652));
    EXPECT_TRUE(installer->calls.empty());
}

// Three calls are made in turn on one engine, and the shown messages pile up in that order. 651
// follows an accepted install and 652 a refused one, and the restart flag is whatever the
// installer wrote.
TEST(Restore, InstallerAnswersDecideMessageAndFlag)
{
    StoreFixture files;
    auto store = files.Make();
    files.temp.Write("b/oem12.inf", "x");
    files.temp.Write("b/index.dat", Utf16("\\oem12.inf:ID"));
    const QString folder = files.temp.FilePath("b");
    auto installer = std::make_shared<RecordingInstaller>();
    CDataManager engine(*store, platform::MachineImage::Defaults()->Devices(), installer);
    RecordingMessages messages;

    // installed, and the machine must restart
    installer->setRestart = true;
    // The flag is cleared before the call, so only the installer can have set it to true.
    bool reboot = false;
    EXPECT_TRUE(engine.RestoreDriver(folder, &reboot));
    EXPECT_TRUE(reboot);
    // refused: the flag is as the installer left it
    installer->answer = false;
    // setRestart is still true here, so the refused install writes true as well, and the engine
    // does not clear the flag on failure.
    reboot = false;
    EXPECT_FALSE(engine.RestoreDriver(folder, &reboot));
    EXPECT_TRUE(reboot);
    // no flag to set is fine
    installer->answer = true;
    // setRestart is still true even though RestoreDriver gets no flag, so the engine has to give
    // the installer a flag of its own.
    EXPECT_TRUE(engine.RestoreDriver(folder, nullptr));
    const auto shown = messages.Snapshot();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, platform::LoadStringRes(651));
    EXPECT_EQ(shown[1].text, platform::LoadStringRes(652));
    EXPECT_EQ(shown[2].text, platform::LoadStringRes(651));

    // no installer to be had: a failed restore like any other, the flag stays
    installer->available = false;
    // The flag is reset, and the two calls below must leave it false because neither reaches an
    // installer.
    reboot = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.RestoreDriver(folder, &reboot));
    EXPECT_FALSE(reboot);
    // Built without an installer argument, this engine takes the same failure path as one whose
    // installer reports itself unavailable. Both write the same line, which is why two are counted
    // below.
    CDataManager without(*store, platform::MachineImage::Defaults()->Devices());
    EXPECT_FALSE(without.RestoreDriver(folder, &reboot));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(errors.count("the machine's driver installer cannot be reached"), 2) << errors.toStdString();
    // Messages from the three earlier calls are still in the recorder, so the two new ones land at
    // indices 3 and 4.
    ASSERT_EQ(messages.Snapshot().size(), 5u);
    EXPECT_EQ(messages.Snapshot()[3].text, platform::LoadStringRes(652));
    EXPECT_EQ(messages.Snapshot()[4].text, platform::LoadStringRes(652));
    // Still three calls, which shows the unavailable installer was never called.
    EXPECT_EQ(installer->calls.size(), 3u);
}

// Every restore that fails before the installer is asked names on standard error the file it could not use
// and why, beside the backup's folder.
TEST(Restore, EachFailureNamesItsFileAndCauseOnStandardError)
{
    // Each case builds folder "b" its own way. The first three fail while reading index.dat and
    // give 652, and the last two fail while finding the INF and give 650.
    const struct
    {
        const char* what;
        std::function<void(TempFolder&)> make; // the backup "b"
        int message;
        const char* said; // after "<folder>/"
    } cases[] = {
        {"no index.dat", [](TempFolder& t) { t.Write("b/oem12.inf", "x"); }, 652,
         "index.dat cannot be opened: No such file or directory"},
        {"index.dat is a folder", [](TempFolder& t) { QDir().mkpath(t.FilePath("b/index.dat")); }, 652,
         "index.dat is no regular file"},
        {"index.dat too large", [](TempFolder& t) { t.Write("b/index.dat", QByteArray(64 * 1024 + 2, 'x')); },
         652, "index.dat is larger than 64 KiB"},
        {"the INF is missing", [](TempFolder& t) { t.Write("b/index.dat", Utf16("\\oem13.inf:ID")); }, 650,
         "oem13.inf cannot be found: No such file or directory"},
        {"the INF is a dangling link",
         [](TempFolder& t)
         {
             // The index is written first. Write makes "b", so the following mkpath has nothing
             // left to do.
             t.Write("b/index.dat", Utf16("\\oem12.inf:ID"));
             QDir().mkpath(t.FilePath("b"));
             // The link target gone.inf is never created. The link exists, but following it finds
             // nothing, and the engine reports this just as it reports an INF that is not there at
             // all.
             QFile::link(t.FilePath("gone.inf"), t.FilePath("b/oem12.inf"));
         },
         650, "oem12.inf cannot be found: No such file or directory"},
    };
    // Each case gets a new fixture, engine and recorder, so no files or messages carry over from
    // one case to the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreFixture files;
        auto store = files.Make();
        auto installer = std::make_shared<RecordingInstaller>();
        CDataManager engine(*store, platform::MachineImage::Defaults()->Devices(), installer);
        RecordingMessages messages;
        c.make(files.temp);
        const QString folder = files.temp.FilePath("b");
        bool reboot = false;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine.RestoreDriver(folder, &reboot));
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        // The line names the backup folder, then the full path of the file that failed, then the
        // cause. The folder appears twice, once as the backup and once inside the file's path.
        EXPECT_TRUE(errors.startsWith("Brenvik Drivers: the driver in " + folder +
                                      " was not restored: " + folder + "/" + QString::fromUtf8(c.said)))
            << errors.toStdString();
        // Exactly one newline, so each failure writes a single line to standard error.
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        ASSERT_EQ(messages.Snapshot().size(), 1u);
        EXPECT_EQ(messages.Snapshot()[0].text, platform::LoadStringRes(c.message));
        EXPECT_TRUE(installer->calls.empty());
    }
}

// ---- into the machine image ----

const QString kNetId = QStringLiteral("PCI\\VEN_10EC&DEV_8168");

// Every file below a folder with a digest of its content.
std::map<QString, QByteArray> Digests(const QString& folder)
{
    // Keys are paths relative to folder. Only files are listed, hidden and system ones included,
    // so a folder that is added empty changes nothing in the map.
    std::map<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        QFile file(it.filePath());
        // The MD5 sum only serves to compare content. A file that cannot be opened gets a fixed
        // marker, so it still shows up in the comparison.
        tree[QDir(folder).relativeFilePath(it.filePath())] =
            file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                           : QByteArray("unreadable");
    }
    return tree;
}

// A machine whose network adapter has driver 2.0.0.0 of oem20.inf installed; a second present device lists
// the adapter's identifier among its compatible ones, a third (unplugged) too.
struct ImageMachine
{
    // The installed driver is set up on all three devices. The adapter alone gets a file queue, a
    // restart request and the matching INF and system file in the machine's files.
    ImageMachine()
    {
        fx.machine.AddClass(kNet, QStringLiteral("Net"), QStringLiteral("Netzwerkadapter"), 18);
        // The pointer to the adapter's record stays in use, so later cases can change the device
        // after it was added.
        adapter = &fx.machine.AddDevice(kNet, QStringLiteral("Network Controller"), {kNetId});
        DriverSpec current;
        current.version = QStringLiteral("2.0.0.0");
        current.inf = QStringLiteral("C:\\Windows\\INF\\oem20.inf");
        MachineFixture::SetInstalledDriver(*adapter, current);
        MachineFixture::SetFileQueue(*adapter, {QStringLiteral("C:\\Windows\\System32\\drivers\\rt2.sys")});
        // This request is why the restore in the first image test sets the reboot flag.
        adapter->insert(QStringLiteral("installNeedsRestart"), true);
        InfSpec currentInf;
        currentInf.ids = QStringList{kNetId};
        currentInf.driverVer = QStringLiteral("05/05/2024,2.0.0.0");
        fx.machine.AddMachineFile(QStringLiteral("C:\\Windows\\INF\\oem20.inf"), currentInf.Text());
        fx.machine.AddMachineFile(QStringLiteral("C:\\Windows\\System32\\drivers\\rt2.sys"), "rt2");

        QJsonObject& twin =
            fx.machine.AddDevice(kNet, QStringLiteral("Second Port"), {QStringLiteral("PCI\\TWIN")});
        MachineFixture::SetProperty(twin, QStringLiteral("CompatibleIDs"), QJsonArray{kNetId});
        MachineFixture::SetInstalledDriver(twin, current);
        QJsonObject& unplugged =
            fx.machine.AddDevice(kNet, QStringLiteral("Old Port"), {QStringLiteral("PCI\\UNPLUGGED")});
        // The tests below expect a device with this status to count as not present, so a restore
        // leaves it alone.
        unplugged.insert(QStringLiteral("status"), 13);
        MachineFixture::SetProperty(unplugged, QStringLiteral("CompatibleIDs"), QJsonArray{kNetId});
        MachineFixture::SetInstalledDriver(unplugged, current);
    }

    // A backed-up package of driver 1.0.0.0 (rt640.inf copying the files, and its catalog rt1.cat).
    QString WritePackage(const QStringList& files = {QStringLiteral("rt1.sys")},
                         const QStringList& ids = {kNetId, QStringLiteral("PCI\\UNPLUGGED"),
                                                   QStringLiteral("PCI\\VEN_10EC")})
    {
        // The identifiers include kNetId and PCI\UNPLUGGED but not PCI\TWIN. Some failure cases
        // depend on that, since they name those identifiers in index.dat.
        InfSpec old;
        old.ids = ids;
        old.description = QStringLiteral("Realtek PCIe GbE (old)");
        old.manufacturer = QStringLiteral("Realtek");
        old.provider = QStringLiteral("Realtek Semiconductor");
        old.driverVer = QStringLiteral("01/02/2020,1.0.0.0");
        old.catalog = QStringLiteral("rt1.cat");
        old.files = files;
        fx.files.temp.Write(kPackage + "/rt640.inf", old.Text());
        fx.files.temp.Write(kPackage + "/rt1.sys", "rt1 driver");
        fx.files.temp.Write(kPackage + "/rt1.cat", "rt1 catalog");
        // The index names rt640.inf and kNetId. Some cases write over it afterwards with another
        // identifier.
        fx.files.temp.Write(kPackage + "/index.dat", IndexDatBytes("rt640.inf", kNetId));
        return fx.files.temp.FilePath(kPackage);
    }

    // Maps a path on the machine to its copy in the data folder's state: the drive letter becomes
    // a folder and the backslashes become slashes. Example: "C:\\Windows\\INF\\oem21.inf" becomes
    // "<data>/machine-state/C/Windows/INF/oem21.inf". It expects a path of the form "X:\\...".
    QString State(const QString& machinePath)
    {
        return fx.files.DataFolder() + "/machine-state/" + machinePath.left(1) + "/" +
               machinePath.mid(3).replace('\\', '/');
    }

    // This path is relative to the fixture's temporary folder. It is turned into an absolute one
    // through FilePath.
    const QString kPackage = QStringLiteral("backup/Network Controller - 1.0.0.0");
    ScanFixture fx;
    QJsonObject* adapter = nullptr;
    RecordingMessages messages;
};

class RestoreIntoImage : public ::testing::Test, public ImageMachine
{
};

TEST_F(RestoreIntoImage, NextScanShowsTheRestoredDriverAndTheImageStaysAsItWas)
{
    const QString package = WritePackage();
    // The engine is made before the digest is taken, so anything its construction does stays out
    // of the comparison, and only the restore's effect is measured.
    fx.Engine();
    const auto imageBefore = Digests(fx.image->Folder());

    bool reboot = false;
    ASSERT_TRUE(fx.Engine().RestoreDriver(package, &reboot));
    EXPECT_TRUE(reboot); // the adapter says so
    ASSERT_EQ(messages.Snapshot().size(), 1u);
    EXPECT_EQ(messages.Snapshot()[0].text, platform::LoadStringRes(651));

    fx.Scan();
    // The adapter matches through its hardware identifier and the second port through its
    // compatible one. Both must show every field from the restored INF.
    for (const QString& id : {kNetId, QStringLiteral("PCI\\TWIN")})
    {
        const CDeviceInfo* device = fx.InMap(id);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->m_version, "1.0.0.0");
        EXPECT_EQ(device->m_date, "2020-01-02");
        EXPECT_EQ(device->m_infFile, "C:\\Windows\\INF\\oem21.inf"); // the next free name
        EXPECT_EQ(device->m_infSection, "Fixture_Install");
        EXPECT_EQ(device->m_provider, "Realtek Semiconductor");
        EXPECT_EQ(device->m_manufacturer, "Realtek");
    }
    EXPECT_EQ(fx.InMap("PCI\\UNPLUGGED")->m_version, "2.0.0.0"); // not present: left alone
    // Every byte of the image folder stays as it was. The restore went only into the data folder's
    // state.
    EXPECT_EQ(Digests(fx.image->Folder()), imageBefore);

    // the driver's files are where the INF sends them, in the data folder's state
    EXPECT_TRUE(QFileInfo::exists(State("C:\\Windows\\INF\\oem21.inf")));
    EXPECT_TRUE(QFileInfo::exists(State("C:\\Windows\\System32\\drivers\\rt1.sys")));
    // The catalog is stored under the INF's new name with ".cat", not under its package name
    // rt1.cat.
    EXPECT_TRUE(QFileInfo::exists(
        State("C:\\Windows\\System32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\oem21.cat")));

    // the same machine loaded again for the same data folder still has it; without it, it does not
    const auto again = platform::MachineImage::Load(fx.image->Folder());
    // An empty problem list means the state was attached without complaint.
    EXPECT_TRUE(again->AttachState(fx.files.DataFolder()).isEmpty());
    EXPECT_EQ(again->Devices()->InstalledDriverList({0}).at(0).info.version, 0x0001000000000000ULL);
    EXPECT_EQ(platform::MachineImage::Load(fx.image->Folder())
                  ->Devices()
                  ->InstalledDriverList({0})
                  .at(0)
                  .info.version,
              0x0002000000000000ULL);

    // a backup of the restored driver takes its files from there, the catalog from the driver store
    CDeviceInfo* adapterRecord = fx.Store().FindDevice(kNetId);
    ASSERT_TRUE(fx.Engine().BackupDevice(adapterRecord, &fx.recorder));
    const QString saved = fx.Store().GetBackupFolder() + "/Network Controller - 1.0.0.0";
    // The names are sorted. The INF is taken under its installed name oem21.inf, while the catalog
    // keeps rt1.cat.
    EXPECT_EQ(QDir(saved).entryList(QDir::Files, QDir::Name),
              QStringList({"index.dat", "oem21.inf", "rt1.cat", "rt1.sys"}));
}

// A disk that fills up while the driver's files go into the machine's state: a failed restore, with the file
// and the system's reason on standard error; the devices keep their driver.
TEST_F(RestoreIntoImage, AFullDiskFailsTheRestoreAndSaysWhy)
{
    const QString package = WritePackage();
    // Makes the driver file 300000 bytes, well past the 100000-byte limit set below, so that
    // copying it is cut short.
    fx.files.temp.Write(kPackage + "/rt1.sys", QByteArray(300000, 'r'));
    fx.Engine();
    bool reboot = false;
    testing::internal::CaptureStderr();
    // The limit is held in an optional so that reset() can lift it right after the one
    // RestoreDriver call. Nothing written later, such as the scan's files, is then cut short.
    std::optional<FileSizeLimit> limit(std::in_place, 100000);
    const bool restored = fx.Engine().RestoreDriver(package, &reboot);
    limit.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(restored);
    ASSERT_EQ(messages.Snapshot().size(), 1u);
    EXPECT_EQ(messages.Snapshot()[0].text, platform::LoadStringRes(652));
    // "File too large" is the system's reason for the write that went past the limit.
    EXPECT_NE(
        err.find("/rt1.sys cannot be copied to C:\\Windows\\System32\\drivers\\rt1.sys in the machine's "
                 "state: File too large"),
        std::string::npos)
        << err;
    fx.Scan();
    EXPECT_EQ(fx.InMap(kNetId)->m_version, "2.0.0.0");
}

// The machine's state records every driver restored before. A state file that cannot be read (here damaged by
// hand after a first restore) is left as it is: a restore fails as a restore whose installation failed (652),
// naming the file and why on standard error, and the first restore stays recorded. So it is while the window
// that made the first restore still runs, and in a later run.
TEST_F(RestoreIntoImage, AMachineStateThatCannotBeReadFailsTheRestoreAndStaysAsItIs)
{
    const QString package = WritePackage();
    bool reboot = false;
    ASSERT_TRUE(fx.Engine().RestoreDriver(package, &reboot));
    // The state file sits beside the machine-state folder in the data folder.
    const QString state = fx.files.DataFolder() + "/machine-state.json";
    // Reads the state file anew on each call and returns a fixed marker when it cannot be opened,
    // so the comparisons below can still be made.
    const auto contents = [&]
    {
        QFile file(state);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    };
    ASSERT_TRUE(contents().contains("oem21.inf")); // the first restore, recorded
    {
        QFile file(state);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Adding a newline and a trailing comma makes the JSON invalid.
        ASSERT_EQ(file.write("\n,"), 2);
    }
    const QByteArray damaged = contents();
    // The expected text is built from file-system encoded paths so it matches the bytes written to
    // standard error. It stops at "line " because the line number that follows is not checked.
    const std::string expectedReason = "Brenvik Drivers: the driver in " +
                                       QFile::encodeName(package).toStdString() +
                                       " was not restored: the machine's state cannot be read, and it is not "
                                       "written over: " +
                                       QFile::encodeName(state).toStdString() + ": not valid JSON: line ";

    // the window that made the first restore, still running
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fx.Engine().RestoreDriver(package, &reboot));
    const std::string running = testing::internal::GetCapturedStderr();
    ASSERT_EQ(messages.Snapshot().size(), 2u);
    EXPECT_EQ(messages.Snapshot()[1].text, platform::LoadStringRes(652));
    EXPECT_NE(running.find(expectedReason), std::string::npos) << running;
    // The damaged file is still identical byte for byte, so the failed restore did not write it
    // again.
    EXPECT_EQ(contents(), damaged);

    // the next start: the same image with the data folder's state
    const auto image = platform::MachineImage::Load(fx.image->Folder());
    // The broken state is reported as exactly one problem rather than by throwing.
    const QStringList problems = image->AttachState(fx.files.DataFolder());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(state + ": not valid JSON: line ")) << problems[0].toStdString();
    // A new engine built on the reloaded image, its devices and its installer, just as a later
    // start would make one.
    CDataManager engine(fx.Store(), image->Devices(), image->Installer());
    testing::internal::CaptureStderr();
    const bool restored = engine.RestoreDriver(package, &reboot);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(restored);
    const auto shown = messages.Snapshot();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].text, platform::LoadStringRes(652));
    EXPECT_NE(err.find(expectedReason), std::string::npos) << err;
    EXPECT_EQ(contents(), damaged);
}

TEST_F(RestoreIntoImage, BackupThenRestoreKeepsTheInstalledInf)
{
    // Scanning first puts the adapter's record into the store so it can be backed up.
    fx.Scan();
    CDeviceInfo* adapterRecord = fx.Store().FindDevice(kNetId);
    ASSERT_NE(adapterRecord, nullptr);
    ASSERT_TRUE(fx.Engine().BackupDevice(adapterRecord, &fx.recorder));
    bool reboot = false;
    // The backup is stored under "<device> - <version>", here with the installed 2.0.0.0.
    ASSERT_TRUE(
        fx.Engine().RestoreDriver(fx.Store().GetBackupFolder() + "/Network Controller - 2.0.0.0", &reboot));
    // the INF's text is the installed oem20.inf's: no second copy
    EXPECT_FALSE(QFileInfo::exists(State("C:\\Windows\\INF\\oem21.inf")));
    fx.Scan();
    // The device still shows the INF name it already had.
    EXPECT_EQ(fx.InMap(kNetId)->m_infFile, "C:\\Windows\\INF\\oem20.inf");
    EXPECT_EQ(fx.InMap(kNetId)->m_version, "2.0.0.0");
}

// Writes the package with its INF's text changed from one text to another; the package folder.
std::function<QString(ImageMachine&)> WithInfChanged(const QByteArray& from, const QByteArray& to)
{
    // from and to are captured by value, so the function can be kept after its arguments are gone.
    // replace changes every occurrence of from, and when from is not in the INF the package is
    // written unchanged.
    return [from, to](ImageMachine& t)
    {
        const QString package = t.WritePackage();
        QByteArray inf = t.fx.files.temp.Read(t.kPackage + "/rt640.inf");
        inf.replace(from, to);
        t.fx.files.temp.Write(t.kPackage + "/rt640.inf", inf);
        return package;
    };
}

TEST(RestoreIntoImageFailures, ChangeNothing)
{
    // Each case prepares a new machine and its package, expects a failed restore with this message
    // and part of this reason, and then checks that nothing was written and both present devices
    // keep 2.0.0.0.
    struct Case
    {
        const char* what;
        std::function<QString(ImageMachine&)> prepare; // the package folder
        int message;                                   // 0: none
        const char* reason;                            // a part of what standard error says
        bool readOnlyDataFolder = false;               // the machine's state cannot be written there
    };
    const std::vector<Case> cases = {
        {"a file of the driver is missing",
         [](ImageMachine& t) {
             // missing.sys is named in the INF's file list, but WritePackage writes only rt1.sys,
             // rt1.cat, the INF and the index.
             return t.WritePackage({"rt1.sys", "missing.sys"});
         },
         652, " - 1.0.0.0/missing.sys is not in the package (No such file or directory)"},
        {"a file name of the INF leaves the folder",
         [](ImageMachine& t) {
             return t.WritePackage({"rt1.sys", "..\\..\\rt1.sys"});
         },
         652, "cannot be had: \"..\\..\\rt1.sys\" of Fixture_Install is no plain file name"},
        {"a copy section is missing",
         WithInfChanged("CopyFiles=Fixture_Files", "CopyFiles=Fixture_Files, Gone_Files"), 652,
         "the copy section [Gone_Files] of Fixture_Install is missing"},
        {"a destination folder is unknown", WithInfChanged("DefaultDestDir = 12", "DefaultDestDir = 4711"),
         652, "the destination of Fixture_Files is the directory identifier 4711, which names no folder"},
        {"no device has the identifier",
         [](ImageMachine& t)
         {
             const QString package = t.WritePackage();
             // PCI\VEN_10EC is among the INF's identifiers, but none of the machine's devices has
             // it in either list.
             t.fx.files.temp.Write(t.kPackage + "/index.dat", IndexDatBytes("rt640.inf", "PCI\\VEN_10EC"));
             return package;
         },
         652, "no present device has PCI\\VEN_10EC among its hardware or compatible identifiers"},
        {"no present device has the identifier",
         [](ImageMachine& t)
         {
             const QString package = t.WritePackage();
             // Only the unplugged device has this identifier, so no present device matches.
             t.fx.files.temp.Write(t.kPackage + "/index.dat", IndexDatBytes("rt640.inf", "PCI\\UNPLUGGED"));
             return package;
         },
         652, "no present device has PCI\\UNPLUGGED"},
        {"the INF offers nothing for the identifier",
         [](ImageMachine& t)
         {
             const QString package = t.WritePackage();
             // The second port is present, but the INF lists no model for its identifier.
             t.fx.files.temp.Write(t.kPackage + "/index.dat", IndexDatBytes("rt640.inf", "PCI\\TWIN"));
             return package;
         },
         652, "rt640.inf offers no driver for PCI\\TWIN"},
        {"the INF's only models section is for a later Windows build",
         [](ImageMachine& t)
         {
             const QString package = t.WritePackage();
             QByteArray inf = t.fx.files.temp.Read(t.kPackage + "/rt640.inf");
             // Both the section header and the manufacturer line's decoration are changed.
             // Otherwise the INF would refer to a section it does not have.
             inf.replace("Models.NTamd64]", "Models.NTamd64.10.0...22000]")
                 .replace("Models,NTamd64", "Models,NTamd64.10.0...22000");
             t.fx.files.temp.Write(t.kPackage + "/rt640.inf", inf);
             return package;
         },
         652, "models for amd64 Windows 10.0 build 19045"},
        {"the INF has only the plain models section, which a 64-bit Windows does not take",
         [](ImageMachine& t)
         {
             const QString package = t.WritePackage();
             QByteArray inf = t.fx.files.temp.Read(t.kPackage + "/rt640.inf");
             // The section becomes the plain [Models], and the decoration names a Windows version
             // but no processor. The expected reason says neither is taken on amd64.
             inf.replace("[Models.NTamd64]", "[Models]").replace("Models,NTamd64", "Models,NT.10.0");
             t.fx.files.temp.Write(t.kPackage + "/rt640.inf", inf);
             return package;
         },
         652,
         "no models section is for this machine: a Windows for amd64 takes only a decoration naming its "
         "processor (NTamd64), never one without a processor or the plain section [Models]"},
        {"the INF lists only the device's second hardware identifier",
         [](ImageMachine& t)
         {
             // The adapter now has two hardware identifiers, and the INF lists only the second
             // one. index.dat still names kNetId, so the restore must not take the device's other
             // identifier as a match.
             MachineFixture::SetProperty(
                 *t.adapter, QStringLiteral("HardwareID"),
                 QJsonArray{kNetId, QStringLiteral("PCI\\VEN_10EC&DEV_8168&SUBSYS_86771043")});
             return t.WritePackage({QStringLiteral("rt1.sys")},
                                   {QStringLiteral("PCI\\VEN_10EC&DEV_8168&SUBSYS_86771043")});
         },
         652, "it lists PCI\\VEN_10EC&DEV_8168&SUBSYS_86771043, another identifier of that device"},
        {"the INF is no Windows INF",
         [](ImageMachine& t)
         {
             const QString package = t.WritePackage();
             // A file that holds only a section header is rejected as an INF.
             t.fx.files.temp.Write(t.kPackage + "/rt640.inf", "[Manufacturer]\n");
             return package;
         },
         652, "rt640.inf cannot be read as an INF file"},
        {"installing on the device fails",
         [](ImageMachine& t)
         {
             t.adapter->insert("installFails", true);
             return t.WritePackage();
         },
         652, "installing a driver on the device"},
        {"no installer",
         [](ImageMachine& t)
         {
             // Marks the machine's installer as unreachable, so the failure comes from the image's
             // installer and not from the engine.
             t.fx.machine.Failures().insert("installer", true);
             return t.WritePackage();
         },
         652, "the machine's driver installer cannot be reached"},
        {"the machine state is a link out of the data folder",
         [](ImageMachine& t)
         {
             const QString outside = t.fx.files.temp.FilePath("outside");
             QDir().mkpath(outside);
             QDir().mkpath(t.fx.files.DataFolder());
             // The state folder name is a symbolic link to a folder outside the data folder. The
             // checks below expect that folder to stay empty.
             QFile::link(outside, t.fx.files.DataFolder() + "/machine-state");
             return t.WritePackage();
         },
         652, "cannot be written: "},
        {"the data folder is read-only", [](ImageMachine& t) { return t.WritePackage(); }, 652,
         "/Brenvik Drivers cannot be written: ", true},
    };
    // Every case builds its own ImageMachine, so changes made in one case's setup never reach
    // another.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ImageMachine t;
        const QString package = c.prepare(t);
        bool reboot = false;
        // The engine is made while the data folder can still be written. Only the restore meets
        // the protection set up next.
        t.fx.Engine();
        std::optional<WriteProtectedFolder> readOnly;
        if (c.readOnlyDataFolder)
        {
            readOnly.emplace(t.fx.files.DataFolder());
            ASSERT_TRUE(readOnly->made) << "the file system keeps no folder from being written";
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(t.fx.Engine().RestoreDriver(package, &reboot));
        const std::string err = testing::internal::GetCapturedStderr();
        // The protection is lifted right after the call, so the checks and the scan below can
        // write again.
        readOnly.reset();
        // the user's message stays as it is; why it failed goes to standard error, naming the backup
        EXPECT_NE(err.find("Brenvik Drivers: the driver in " + QFile::encodeName(package).toStdString() +
                           " was not restored: "),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_FALSE(reboot);
        const auto shown = t.messages.Snapshot();
        // Message 0 would mean no message at all. Every listed case expects exactly one, 652.
        ASSERT_EQ(shown.size(), c.message == 0 ? 0u : 1u);
        if (c.message != 0)
        {
            EXPECT_EQ(shown[0].text, platform::LoadStringRes(c.message));
        }
        // Not even an empty state file may be left behind by a failed restore.
        EXPECT_FALSE(QFileInfo::exists(t.fx.files.DataFolder() + "/machine-state.json"));
        EXPECT_TRUE(QDir(t.fx.files.temp.FilePath("outside")).isEmpty()) << "nothing was written outside";
        t.fx.Scan();
        // The adapter and the second port both keep their earlier driver.
        EXPECT_EQ(t.fx.InMap(kNetId)->m_version, "2.0.0.0");
        EXPECT_EQ(t.fx.InMap("PCI\\TWIN")->m_version, "2.0.0.0");
    }
}
} // namespace
