/*
 * Tests how CDataStore loads, checks and saves its settings file and start-at-logon state, with
 * each case in a fresh StoreFixture that builds a store over a temporary data folder with its own
 * registry, startup-task and OS-facts objects. The store reads config.ini (and config.bin) when it
 * is made, so each case places the file it wants before calling Make(), then inspects getters,
 * fields, the file on disk or what was written to standard error. Saves go through SaveConfigIni,
 * or SaveConfigIniOrSay for saves that report failures themselves, and FileFaults or a
 * write-protected folder forces the failures. Only the process-wide instance test shares state
 * across tests, and it depends on the test main having set XDG_DATA_HOME.
 */
#include "StoreFixture.h"

#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "support/FileFaults.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>

namespace
{
// Formats today's date in the same yyyy-MM-dd form the store uses for its default Message Version,
// so the expectations can be compared as plain text.
QString Today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns only the permission bits of a path, for example 0700 for a directory whose st_mode is
// 040700; -1 when stat fails, which never equals an expected mode, so a missing path fails the
// comparison instead of passing by accident.
int ModeOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Masking with 0777 drops the file-type bits and the setuid, setgid and sticky bits, so only
    // the rwx triplets are compared.
    return st.st_mode & 0777;
}
} // namespace

// A store made over an empty data folder gets every default, creates the Backup and Download
// folders under the data folder and makes the data folder private, yet writes no config.ini; only
// the first explicit save produces the file, with exactly eleven keys in three sections in a fixed
// order.
TEST(Settings, FreshStartUsesDefaultsAndFirstSaveWritesElevenKeysInOrder)
{
    StoreFixture fx;
    auto store = fx.Make();
    EXPECT_EQ(store->GetDataFolder(), fx.DataFolder());
    EXPECT_EQ(store->GetBackupFolder(), fx.DataFolder() + "/Backup");
    EXPECT_EQ(store->GetDownloadFolder(), fx.DataFolder() + "/Download");
    EXPECT_TRUE(QFileInfo(store->GetBackupFolder()).isDir());
    EXPECT_TRUE(QFileInfo(store->GetDownloadFolder()).isDir());
    // Making the store restricts the data folder to its owner, whatever the process umask would
    // have given it.
    EXPECT_EQ(ModeOf(fx.DataFolder()), 0700);
    EXPECT_EQ(store->m_proxyEnabled, 0);
    EXPECT_EQ(store->m_proxyPort, 8080);
    // The defaults differ in case ("True" against "FALSE"), and the getters return the exact
    // stored text, so these comparisons are case-sensitive on purpose.
    EXPECT_EQ(store->GetCheckUpdate(), "True");
    EXPECT_EQ(store->GetStartupLaunch(), "FALSE");
    EXPECT_EQ(store->GetMessageVersion(), Today());
    EXPECT_EQ(store->GetProductShortName(), "drivers");
    EXPECT_EQ(store->GetServerHost(), CDataStore::kBuiltInServiceHost);
    EXPECT_EQ(store->GetServerPort(), 443);
    EXPECT_FALSE(QFileInfo::exists(fx.ConfigIni())); // loading never writes

    store->SaveConfigIni();
    // The data folder path is plain ASCII here, so the file is expected as single-byte text with
    // LF line ends and no byte order mark; the Cyrillic test further down expects the other
    // encoding.
    const QByteArray expected = "[Backup Settings]\n"
                                "Location=" + fx.DataFolder().toUtf8() + "/Backup\n"
                                "Last Location=\n"
                                "[Proxy Configuration]\n"
                                "Proxy Enabled=0\n"
                                "Proxy Server Url=\n"
                                "Password=\n"
                                "UserName=\n"
                                "Proxy Server Port=8080\n"
                                "[General Configuration]\n"
                                "Download Location=" + fx.DataFolder().toUtf8() + "/Download\n"
                                "Check Update=True\n"
                                "Startup Launch=FALSE\n"
                                "Message Version=" + Today().toUtf8() + "\n";
    EXPECT_EQ(fx.ReadConfigIni(), expected);
    // The settings file holds the proxy password, so it is written readable and writable by its
    // owner alone.
    EXPECT_EQ(ModeOf(fx.ConfigIni()), 0600);
}

// Making a store removes the one-time startup task ("delete" with suffix "Once"), and every save
// then applies the regular task with an empty suffix, so the startup object records one call per
// step in that order.
TEST(Settings, ConstructionDeletesOneTimeTaskAndEverySaveAppliesStartAtLogon)
{
    StoreFixture fx;
    auto store = fx.Make();
    ASSERT_EQ(fx.startup->calls.size(), 1u);
    EXPECT_EQ(fx.startup->calls[0].what, "delete");
    EXPECT_EQ(fx.startup->calls[0].suffix, "Once");
    store->SaveConfigIni();
    ASSERT_EQ(fx.startup->calls.size(), 2u);
    EXPECT_EQ(fx.startup->calls[1].what, "apply");
    EXPECT_EQ(fx.startup->calls[1].suffix, "");
    // Mode 0 is what a save of the default settings passes on to the startup object.
    EXPECT_EQ(fx.startup->calls[1].mode, 0);

    // before Vista there is no one-time task to delete
    StoreFixture xp;
    // With the OS version set to 5.1, construction makes no startup call at all, not even the
    // delete of the one-time task.
    xp.os.version.majorVersion = 5;
    xp.os.version.minorVersion = 1;
    xp.Make();
    EXPECT_TRUE(xp.startup->calls.empty());
}

// Table-driven: each case writes its own config.ini bytes into a fresh fixture, makes a store and
// runs its check on it, and SCOPED_TRACE labels any failure with the case's name.
TEST(Settings, ReadsValuesAsTheProfileFunctionsDo)
{
    struct Case
    {
        const char* name;
        QByteArray ini;
        std::function<void(const CDataStore&)> check;
    };
    // Three hundred characters, longer than the read cut-off, so the overlong case can show where
    // the value is cut.
    const QString long300 = QString(300, QLatin1Char('x'));
    // Other rules shown below: a 301-character Location reads back as its first 254 characters; a
    // key found twice in its section gives the first value, and the same key under another section
    // is ignored; a byte outside ASCII is read as Windows-1252; and a file of control bytes and
    // broken brackets yields no values at all.
    const Case cases[] = {
        {"oddCaseQuotesAndBlanks",
         "[proxy configuration]\r\n  proxy enabled = 1 \r\nPROXY SERVER URL=\"proxy.lan\"\r\nproxy server "
         "port=3128\r\n"
         "username= bob \r\npassword='s3cret'\r\n[GENERAL CONFIGURATION]\r\ncheck update=false\r\n",
         [](const CDataStore& s)
         {
             // Section and key names match whatever their case, spaces around names and values are
             // trimmed, one pair of surrounding double or single quotes is removed, and CRLF line
             // ends read like LF.
             EXPECT_EQ(s.m_proxyEnabled, 1);
             EXPECT_EQ(s.GetProxyServer(), "proxy.lan");
             EXPECT_EQ(s.m_proxyPort, 3128);
             EXPECT_EQ(s.GetProxyUserName(), "bob");
             EXPECT_EQ(s.GetProxyPassword(), "s3cret");
             EXPECT_EQ(s.GetCheckUpdate(), "false");
         }},
        {"junkPortsKeepDefault", "[Proxy Configuration]\nProxy Server Port=abc\nProxy Enabled=yes\n",
         [](const CDataStore& s)
         {
             // "yes" is not a number, so Proxy Enabled keeps its default of 0 just as the port
             // keeps 8080.
             EXPECT_EQ(s.m_proxyPort, 8080);
             EXPECT_EQ(s.m_proxyEnabled, 0);
         }},
        {"zeroPort", "[Proxy Configuration]\nProxy Server Port=0\n",
         [](const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"negativePort", "[Proxy Configuration]\nProxy Server Port=-5\n",
         [](const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"portWithTrailingJunk", "[Proxy Configuration]\nProxy Server Port=80abc\n",
         [](const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }}, // no port: told, never part of it
        {"emptyValuesKeepDefaults",
         "[Backup Settings]\nLocation=\nLast Location=\n[General Configuration]\nStartup Launch=\nCheck "
         "Update=\n"
         "Message Version=\n",
         [](const CDataStore& s)
         {
             // An empty Location counts as no value: the default backup folder under the data
             // folder is used and created on disk.
             EXPECT_TRUE(s.GetBackupFolder().endsWith("/Brenvik Drivers/Backup"));
             EXPECT_TRUE(QFileInfo(s.GetBackupFolder()).isDir());
             // Compare the garbage-file case below, where no Startup Launch key is found at all
             // and the value is "FALSE".
             EXPECT_EQ(s.GetStartupLaunch(), "True"); // present but empty: the constructor's value stays
             EXPECT_EQ(s.GetCheckUpdate(), "True");
             EXPECT_EQ(s.GetMessageVersion(), Today());
         }},
        {"givenFoldersTakenAsReadNotCreated",
         "[Backup Settings]\nLocation=/nowhere/backup\nLast Location=/nowhere/last\n"
         "[General Configuration]\nDownload Location=/nowhere/download\nMessage Version=2024-01-02\n"
         "Check Update=0\nStartup Launch=true\n",
         [](const CDataStore& s)
         {
             // Folders given in the file are used as written: the store neither checks that they
             // exist nor creates them.
             EXPECT_EQ(s.GetBackupFolder(), "/nowhere/backup");
             EXPECT_EQ(s.GetLastBackupFolder(), "/nowhere/last");
             EXPECT_EQ(s.GetDownloadFolder(), "/nowhere/download");
             EXPECT_FALSE(QFileInfo::exists("/nowhere"));
             EXPECT_EQ(s.GetMessageVersion(), "2024-01-02");
             // Check Update and Startup Launch keep their text exactly as read ("0", "true");
             // nothing turns them into a canonical TRUE or FALSE.
             EXPECT_EQ(s.GetCheckUpdate(), "0");
             EXPECT_EQ(s.GetStartupLaunch(), "true");
         }},
        {"overlongValueCutTo254", "[Backup Settings]\nLocation=/" + long300.toLatin1() + "\n",
         [](const CDataStore& s)
         { EXPECT_EQ(s.GetBackupFolder(), QLatin1Char('/') + QString(253, QLatin1Char('x'))); }},
        {"firstMatchWinsAndForeignSectionsIgnored",
         "[Other]\nProxy Server Url=wrong\n[Proxy Configuration]\nProxy Server Url=first\nProxy Server "
         "Url=second\n",
         [](const CDataStore& s) { EXPECT_EQ(s.GetProxyServer(), "first"); }},
        {"windows1252Text", "[Proxy Configuration]\nUserName=J\xfcrgen\n",
         [](const CDataStore& s) { EXPECT_EQ(s.GetProxyUserName(), QString::fromUtf8("Jürgen")); }},
        {"garbageFile", QByteArray("\x00\xff\x01[\n=\n[[]]\n", 12),
         [](const CDataStore& s)
         {
             // Nothing in these bytes parses as a section or a key, so every value stays at its
             // default, including "FALSE" for the absent Startup Launch.
             EXPECT_EQ(s.m_proxyPort, 8080);
             EXPECT_EQ(s.GetStartupLaunch(), "FALSE");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        // The file must be written before Make(), because the store reads it in its constructor.
        fx.WriteConfigIni(c.ini);
        auto store = fx.Make();
        c.check(*store);
    }
}

// A save keeps comments, foreign sections and unknown keys where they are and rewrites the store's
// own keys in place under the existing section header, even when that header is written in lower
// case.
TEST(Settings, SaveKeepsForeignLinesAndReplacesKeysInPlace)
{
    StoreFixture fx;
    fx.WriteConfigIni("; kept comment\n[Mine]\nfoo=bar\n[backup settings]\nlocation=/old\nExtra=1\n");
    auto store = fx.Make();
    EXPECT_EQ(store->GetBackupFolder(), "/old");
    // The field is set directly, so the save has to write the new value over the line the old one
    // was read from.
    store->m_backupFolder = QStringLiteral("/new");
    store->SaveConfigIni();
    // The file is decoded the same way the store writes it, so the text comparisons do not depend
    // on the encoding.
    const QString text = platform::FromAnsi(fx.ReadConfigIni());
    // The key name is written back as "Location" while the lower-case section header is kept as it
    // was.
    EXPECT_TRUE(text.startsWith("; kept comment\n[Mine]\nfoo=bar\n[backup settings]\nLocation=/new\n")) << text.toStdString();
    EXPECT_EQ(text.count("Location=/new"), 1);
    EXPECT_TRUE(text.contains("Extra=1\n"));
    // A case-insensitive count of 1 shows that the existing lower-case header was reused and no
    // second Backup Settings section was added.
    EXPECT_EQ(text.count("[Backup Settings]", Qt::CaseInsensitive), 1);
}

TEST(Settings, LargeSettingsFileIsReadAndWrittenBackWithEveryLine)
{
    // a file too large to keep in memory: its values are read, and a save replaces the keys and keeps the
    // rest
    StoreFixture fx;
    QByteArray filler;
    // Adds foreign lines until the file is larger than IniFile::kKeepLimit, so the store has to
    // read and rewrite it without holding it all.
    for (int i = 0; filler.size() <= platform::IniFile::kKeepLimit; ++i)
        filler += "key" + QByteArray::number(i) + "=value of a foreign line\n";
    // Far longer than IniFile::kProfileReadLimit, so the read value is cut to exactly that many
    // characters.
    const QByteArray longValue(300000, 'p');
    fx.WriteConfigIni("[Foreign]\n" + filler + "[Proxy Configuration]\nProxy Server Port=3128\nPassword=" +
                      longValue + "\n[General Configuration]\nCheck Update=False\n; the end\n");
    auto store = fx.Make();
    EXPECT_EQ(store->GetCheckUpdate(), "False");
    EXPECT_EQ(store->m_proxyPort, 3128);
    EXPECT_EQ(store->GetProxyPassword(), QString(platform::IniFile::kProfileReadLimit, QLatin1Char('p')));
    store->m_proxyPort = 8081;
    store->m_proxyPassword = QStringLiteral("secret");
    ASSERT_TRUE(store->SaveConfigIni());
    const QByteArray saved = fx.ReadConfigIni();
    // Everything before the proxy section comes back byte for byte, and the two changed proxy keys
    // are replaced on their own lines in their original order.
    EXPECT_TRUE(saved.startsWith("[Foreign]\n" + filler +
                                 "[Proxy Configuration]\nProxy Server Port=8081\nPassword=secret\n"));
    EXPECT_TRUE(saved.contains("\nCheck Update=False\n"));
    // Backup Settings is missing from the file, so the save appends that section after the last
    // line, which here is the trailing comment.
    EXPECT_TRUE(saved.contains("; the end\n[Backup Settings]\nLocation="));
    // A second store reading the saved file sees the new port and password, which confirms the
    // rewritten file parses.
    auto again = fx.Make();
    EXPECT_EQ(again->m_proxyPort, 8081);
    EXPECT_EQ(again->GetProxyPassword(), "secret");
}

// Decides Startup Launch from a legacy RunAtStartup DWORD, the command-line switch and the
// settings file; legacyLeft says whether the registry value must still be there after the store is
// made.
TEST(Settings, StartAtLogonDefault)
{
    struct Case
    {
        const char* name;
        std::optional<quint32> legacy;
        bool switchOn;
        QByteArray ini;
        const char* expected;
        bool legacyLeft;
    };
    // Only a legacy value of exactly 1 turns start at logon on, and it is deleted once used; 0 and
    // 2 are left untouched and ignored. A Startup Launch key in the file wins over the legacy
    // value, and that legacy value is still deleted.
    const Case cases[] = {
        {"nothing", std::nullopt, false, "", "FALSE", false},
        {"legacyOne", 1u, false, "", "TRUE", false},
        {"legacyZeroLeftAlone", 0u, false, "", "FALSE", true},
        {"legacyTwoLeftAlone", 2u, false, "", "FALSE", true},
        {"switch", std::nullopt, true, "", "TRUE", false},
        {"fileWins", 1u, false, "[General Configuration]\nStartup Launch=FALSE\n", "FALSE", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\drivers");
        // The registry value is written only for cases that have one, so "nothing" and "switch"
        // start with no RunAtStartup value at all.
        if (c.legacy)
            fx.registry->WriteDword(key, QStringLiteral("RunAtStartup"), *c.legacy);
        fx.WriteConfigIni(c.ini);
        // The switch is set only around Make() and cleared right after, so it does not stay on for
        // the later cases and tests.
        SetStartupLaunchSwitch(c.switchOn);
        auto store = fx.Make();
        SetStartupLaunchSwitch(false);
        EXPECT_EQ(store->GetStartupLaunch(), QString::fromLatin1(c.expected));
        EXPECT_EQ(fx.registry->ReadDword(key, QStringLiteral("RunAtStartup")).has_value(), c.legacyLeft);
    }
}

// The legacy value turns start at logon on for the store that deleted it, and the next save writes
// TRUE to the file, so a later store still gets TRUE with the registry value gone.
TEST(Settings, LegacyValueTakesEffectOnceAndIsWrittenByTheNextSave)
{
    StoreFixture fx;
    fx.registry->WriteDword(QStringLiteral("HKEY_CURRENT_USER\\Software\\drivers"), QStringLiteral("RunAtStartup"), 1);
    {
        auto store = fx.Make();
        EXPECT_EQ(store->GetStartupLaunch(), "TRUE");
        store->SaveConfigIni();
    }
    auto again = fx.Make();
    EXPECT_EQ(again->GetStartupLaunch(), "TRUE");
    EXPECT_TRUE(fx.ReadConfigIni().contains("Startup Launch=TRUE\n"));
}

// The earlier version's value that cannot be deleted (the registry file's folder write-protected) still turns
// start at logon on, and standard error says that it stays and will do so again.
TEST(Settings, ALegacyValueThatCannotBeDeletedIsSaid)
{
    StoreFixture fx;
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\drivers");
    ASSERT_TRUE(fx.registry->WriteDword(key, QStringLiteral("RunAtStartup"), 1));
    // Write-protecting the folder that holds the registry file makes the deletion of the legacy
    // value fail; the optional lets the protection end before the assertions.
    std::optional<WriteProtectedFolder> protectedFolder(std::in_place,
                                                        QFileInfo(fx.registry->FilePath()).path());
    ASSERT_TRUE(protectedFolder->made);
    // SystemWords is the system's text for the failure, which the store's message has to contain
    // word for word.
    const QString words = QString::fromLatin1(protectedFolder->SystemWords());
    testing::internal::CaptureStderr();
    auto store = fx.Make();
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    // Protection ends right after construction, so the fixture can clean up the folder whatever
    // the assertions find.
    protectedFolder.reset();
    EXPECT_EQ(store->GetStartupLaunch(), "TRUE");
    // The undeletable value is still there with its value 1, so it will turn start at logon on
    // again at the next start.
    EXPECT_EQ(fx.registry->ReadDword(key, QStringLiteral("RunAtStartup")), 1u);
    EXPECT_TRUE(errors.contains("Brenvik Drivers: the value \"RunAtStartup\" an earlier version left in " +
                                fx.registry->FilePath() + " (" + key + ") cannot be deleted: " + words +
                                "; start at logon is on, and the value turns it on again at the next start "
                                "until the settings are saved\n"))
        << errors.toStdString();
}

TEST(Settings, FifosInPlaceOfTheSettingsAndTheSavedScanAreNotWaitedFor)
{
    // config.ini and config.bin are read when the store is made: a FIFO at either name would block the
    // program's start until something wrote into it
    StoreFixture fx;
    // mkfifo needs the parent folder to exist, and making the store must not be what creates it
    // here.
    ASSERT_TRUE(QDir().mkpath(fx.DataFolder()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fx.ConfigIni()).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fx.ConfigBin()).constData(), 0600), 0);
    auto store = fx.Make();
    EXPECT_EQ(store->GetDownloadFolder(), fx.DataFolder() + QStringLiteral("/Download"));
    EXPECT_TRUE(store->m_devices.empty());
    // The FIFO at config.bin is skipped, so no devices are loaded and the maximum count stays 0.
    EXPECT_EQ(store->GetMaxDeviceCount(), 0);
    // a settings file that is there but cannot be read is not replaced by a save
    store->SaveConfigIni();
    // After the save the path still exists but is still not a regular file: the FIFO was neither
    // written through nor replaced.
    EXPECT_FALSE(QFileInfo(fx.ConfigIni()).isFile());
    EXPECT_TRUE(QFileInfo::exists(fx.ConfigIni()));
}

// With no application data folder in the environment, the store puts its data folder under the
// current working directory.
TEST(Settings, NoApplicationDataFolderUsesTheWorkingFolder)
{
    StoreFixture fx;
    const QString cwd = QDir::currentPath();
    // The working directory is changed only for the construction and restored right after, so the
    // other tests keep their own.
    ASSERT_TRUE(QDir::setCurrent(fx.temp.Path()));
    StoreEnvironment env;
    // Only the OS facts are given; registry, startup and the data folder are left at what
    // StoreEnvironment starts with.
    env.os = std::make_shared<platform::OsFactsQueries>(fx.os);
    CDataStore store(std::move(env));
    QDir::setCurrent(cwd);
    EXPECT_EQ(store.GetDataFolder(), fx.temp.Path() + "/Brenvik Drivers");
}

TEST(Settings, MachineDescriptionNamesTheStoresOperatingSystem)
{
    StoreFixture fx;
    auto store = fx.Make();
    // The name comes from the fixture's OS facts, and the system details object must report the
    // same text as the store.
    EXPECT_EQ(store->GetOsName(), "Microsoft Windows 10 Pro 64 bit");
    EXPECT_EQ(store->GetSystemDetails()->GetOsName(), store->GetOsName());
}

TEST(Settings, ProcessWideStoreUsesTheSampleMachineAndTheUsersDataFolder)
{
    // the test main has pointed XDG_DATA_HOME at a temporary folder
    CDataStore& store = CDataStore::GetInstance();
    // GetInstance returns the same object on each call, so both references share one address.
    EXPECT_EQ(&store, &CDataStore::GetInstance());
    EXPECT_EQ(store.GetDataFolder(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Brenvik Drivers");
    EXPECT_EQ(store.GetOsVersionCode(), "10.0.0");
    EXPECT_EQ(store.GetArchitecture(), "amd64");
}

// Each loose mode is set on an existing data folder: making the store must narrow it to 0700, and
// after the test loosens it again a save must narrow it once more.
TEST(Settings, ExistingDataFolderWithLoosePermissionsIsMadePrivate)
{
    for (const int loose : {0777, 0755, 0711})
    {
        SCOPED_TRACE(loose);
        StoreFixture fx;
        ASSERT_TRUE(QDir().mkpath(fx.DataFolder()));
        ASSERT_EQ(::chmod(QFile::encodeName(fx.DataFolder()).constData(), static_cast<mode_t>(loose)), 0);
        auto store = fx.Make();
        EXPECT_EQ(ModeOf(fx.DataFolder()), 0700);
        ASSERT_EQ(::chmod(QFile::encodeName(fx.DataFolder()).constData(), static_cast<mode_t>(loose)), 0);
        store->SaveConfigIni();
        EXPECT_EQ(ModeOf(fx.DataFolder()), 0700) << "and again when the settings are saved";
    }
}

TEST(Settings, DownloadFolderInACyrillicHomeSurvivesSaveAndLoad)
{
    StoreFixture fx;
    // The path holds Cyrillic letters, so it cannot be written as single-byte text.
    const QString appData =
        fx.temp.FilePath(QStringLiteral("\u0410\u043d\u043d\u0430/.local/share")); // a home folder "Анна"
    // Each call builds a new store over the same explicit data folder, registry and startup
    // objects, so the second store reads what the first one saved.
    const auto make = [&]
    {
        StoreEnvironment env;
        env.appDataFolder = appData;
        env.os = std::make_shared<platform::OsFactsQueries>(fx.os);
        env.registry = fx.registry;
        env.startup = fx.startup;
        return std::make_unique<CDataStore>(std::move(env));
    };
    const QString dataFolder = appData + QStringLiteral("/Brenvik Drivers");
    {
        auto store = make();
        EXPECT_EQ(store->GetDownloadFolder(), dataFolder + QStringLiteral("/Download"));
        ASSERT_TRUE(store->SaveConfigIni());
    }
    QFile file(dataFolder + QStringLiteral("/config.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved file starts with the UTF-16 little-endian byte order mark, while the ASCII paths
    // of the first test give a file with no such mark.
    EXPECT_TRUE(file.readAll().startsWith(QByteArray("\xFF\xFE", 2))) << "written in Unicode";
    auto again = make();
    EXPECT_EQ(again->GetDownloadFolder(), dataFolder + QStringLiteral("/Download"));
    EXPECT_EQ(again->GetBackupFolder(), dataFolder + QStringLiteral("/Backup"));
    // The reloaded download folder is the same path the first store created, so it exists as a
    // directory.
    EXPECT_TRUE(QFileInfo(again->GetDownloadFolder()).isDir());
}

// The settings texts the store hands to other threads share no buffer with the store's own, and a text
// written into the store under its lock (as the pages do, from their own strings) gets a buffer of its own
// when the lock is let go: a copy dropped on one thread never changes the reference count of a text another
// thread replaces.
TEST(Settings, TextsHandedOutOrWrittenInShareNoBufferWithTheStore)
{
    // Each row ties a settings field, reached through a member pointer, to its copy in
    // StoreSettings and to its getter, so one loop checks every text the same way.
    struct Text
    {
        const char* name;
        QString CDataStore::*field;
        // The service host row sets this to nullptr and skips the Settings() comparison.
        QString StoreSettings::*copy; // in Settings(), where it is there
        QString (CDataStore::*getter)() const;
    };
    const Text texts[] = {
        {"backup folder", &CDataStore::m_backupFolder, &StoreSettings::backupFolder,
         &CDataStore::GetBackupFolder},
        {"last backup folder", &CDataStore::m_lastBackupFolder, &StoreSettings::lastBackupFolder,
         &CDataStore::GetLastBackupFolder},
        {"download folder", &CDataStore::m_downloadFolder, &StoreSettings::downloadFolder,
         &CDataStore::GetDownloadFolder},
        {"proxy server", &CDataStore::m_proxyServer, &StoreSettings::proxyServer,
         &CDataStore::GetProxyServer},
        {"proxy user", &CDataStore::m_proxyUserName, &StoreSettings::proxyUserName,
         &CDataStore::GetProxyUserName},
        {"proxy password", &CDataStore::m_proxyPassword, &StoreSettings::proxyPassword,
         &CDataStore::GetProxyPassword},
        {"check update", &CDataStore::m_checkUpdate, &StoreSettings::checkUpdate,
         &CDataStore::GetCheckUpdate},
        {"startup launch", &CDataStore::m_startupLaunch, &StoreSettings::startupLaunch,
         &CDataStore::GetStartupLaunch},
        {"message version", &CDataStore::m_messageVersion, &StoreSettings::messageVersion,
         &CDataStore::GetMessageVersion},
        {"service host", &CDataStore::m_serviceHost, nullptr, &CDataStore::GetServerHost},
    };
    StoreFixture fx;
    auto store = fx.Make();
    for (const Text& t : texts)
    {
        SCOPED_TRACE(t.name);
        // A separate string built per field, standing for the one a page keeps, whose buffer the
        // store must not keep sharing.
        const QString page = QStringLiteral("/home/user/") + QString::fromLatin1(t.name);
        {
            // The lock lives only until the end of this block, and the assignment happens while it
            // is held.
            auto lock = store->LockSettings();
            (*store).*t.field = page;
        }
        const QString& own = (*store).*t.field;
        EXPECT_EQ(own, page);
        // Different data pointers mean the stored text has its own buffer rather than the page's.
        EXPECT_NE(own.constData(), page.constData());
        // A detached string is the only holder of its buffer, so no other copy's release can
        // change its reference count.
        EXPECT_TRUE(own.isDetached());
        const QString got = ((*store).*t.getter)();
        EXPECT_EQ(got, page);
        // The getter's result is a separate buffer as well, not a shared reference to the store's
        // field.
        EXPECT_NE(got.constData(), own.constData());
        if (t.copy != nullptr)
        {
            // Settings() returns a copy of all settings, and each of its texts has to be separate
            // from the store's field too.
            const StoreSettings settings = store->Settings();
            EXPECT_EQ(settings.*t.copy, page);
            EXPECT_NE((settings.*t.copy).constData(), own.constData());
        }
    }
}

// A save nobody asked for (at start-up, when a backup run notes its folder) that cannot write the settings
// file says so on standard error, with the file and the system's reason; the old file stays as it was. A
// save that works says nothing.
TEST(Settings, AnUnaskedSaveThatFailsIsSaidOnStandardError)
{
    // The ways a save is made to fail; Nothing is the control case that must save and print
    // nothing.
    enum class Spoil
    {
        Nothing,
        ReadOnlyFolder,
        FullDisk,
        UnreadableFile,
        FolderIsAFile,
    };
    const struct
    {
        const char* what;
        Spoil spoil;
        const char* reason; // nullptr: saved
    } cases[] = {
        {"saved", Spoil::Nothing, nullptr},
        {"the data folder is read-only", Spoil::ReadOnlyFolder, ""},
        {"the disk is full", Spoil::FullDisk, "File too large"},
        {"the settings file cannot be read", Spoil::UnreadableFile, "Permission denied"},
        {"the data folder is a file", Spoil::FolderIsAFile, "Not a directory"},
    };
    // Each case first saves a good file as a baseline, then changes the proxy server so the later
    // save would change the file, spoils one thing and calls SaveConfigIniOrSay with standard
    // error captured.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoreFixture fx;
        auto store = fx.Make();
        ASSERT_TRUE(store->SaveConfigIni());
        const QByteArray before = fx.ReadConfigIni();
        store->m_proxyServer = QStringLiteral("changed.example");
        if (c.spoil == Spoil::FolderIsAFile)
        {
            // The data folder is removed and a plain file is written at its path, so writing
            // inside it fails with "Not a directory".
            ASSERT_TRUE(QDir(fx.DataFolder()).removeRecursively());
            fx.temp.Write(QStringLiteral("appdata/Brenvik Drivers"), "x");
        }
        if (c.spoil == Spoil::UnreadableFile)
        {
            // Clearing every permission bit makes config.ini unreadable, so the save cannot read
            // the existing file before rewriting it.
            ASSERT_TRUE(QFile::setPermissions(fx.ConfigIni(), QFileDevice::Permissions()));
        }
        // Held in an optional so reset() can end the faults before the assertions and before the
        // file is read back.
        std::optional<FileFaults> faults(std::in_place);
        if (c.spoil == Spoil::ReadOnlyFolder)
            faults->readOnly.emplace(fx.DataFolder());
        // a disk that takes less than the settings file, and still the line standard error gets
        if (c.spoil == Spoil::FullDisk)
            faults->full.emplace(before.size());
        // This makes permission checks apply to the process even where it could otherwise read any
        // file.
        if (c.spoil == Spoil::UnreadableFile)
            faults->permissions.emplace();
        // Holds() confirms the faults are in force, so a failure below cannot come from a fault
        // that was never set up.
        ASSERT_TRUE(faults->Holds());
        testing::internal::CaptureStderr();
        const bool saved = store->SaveConfigIniOrSay();
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        faults.reset();
        // SaveConfigIniOrSay returns true exactly when the case expects no reason.
        EXPECT_EQ(saved, c.reason == nullptr);
        if (!c.reason)
        {
            EXPECT_EQ(errors, QString());
            continue;
        }
        EXPECT_TRUE(errors.startsWith("Brenvik Drivers: the settings could not be saved in " +
                                      fx.ConfigIni() + ": " + QString::fromUtf8(c.reason)))
            << errors.toStdString();
        EXPECT_TRUE(errors.endsWith('\n'));
        // The whole report is one line: prefix, path, and the system's reason.
        EXPECT_EQ(errors.count('\n'), 1);
        // With the data folder turned into a file there is no old settings file to compare with.
        if (c.spoil != Spoil::FolderIsAFile)
        {
            // The owner's permissions are restored first so ReadConfigIni can read the file and
            // show it is unchanged.
            QFile::setPermissions(fx.ConfigIni(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(fx.ReadConfigIni(), before);
        }
    }
}

// A settings file that is there but cannot be read at start is said, in the window's German and on standard
// error; the defaults hold, and the file is not replaced by the defaults the start-up save would write. One
// that is no text (zeros, binary bytes) is told alike, and left until the user saves the settings, which
// replaces it; any other stays refused, with the reason of its kind. None at all is a first start, and a file
// that reads is no problem.
TEST(Settings, AFileThatCannotBeReadAtStartIsSaidAndLeftAsItIs)
{
    const QByteArray settings("[Proxy Configuration]\nProxy Server Url=proxy.example\nPassword=secret\n");
    const struct
    {
        const char* name;
        // Sets up whatever lies at the config.ini path before the store is made; reason is the
        // German text the window shows and detail the English text on standard error.
        std::function<void(const StoreFixture&)> place;
        const char* reason; // nullptr: no problem
        const char* detail;
    } cases[] = {
        {"none", [](const StoreFixture&) {}, nullptr, nullptr},
        {"readable", [&](const StoreFixture& fx) { fx.WriteConfigIni(settings); }, nullptr, nullptr},
        {"no read permission",
         [&](const StoreFixture& fx)
         {
             fx.WriteConfigIni(settings);
             ASSERT_TRUE(QFile::setPermissions(fx.ConfigIni(), QFileDevice::Permissions()));
         },
         "Zugriff verweigert.", "Permission denied"},
        {"a folder", [](const StoreFixture& fx) { ASSERT_TRUE(QDir().mkpath(fx.ConfigIni())); },
         "Der Pfad ist ein Ordner, keine Datei.", "it is a folder"},
        {"a pipe",
         [](const StoreFixture& fx)
         {
             ASSERT_TRUE(QDir().mkpath(fx.DataFolder()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(fx.ConfigIni()).constData(), 0600), 0);
         },
         "Die Datei ist keine gewöhnliche Datei.", "it is no regular file"},
        // a file of zeros, as a crash leaves one, and bytes that are no text: the user's folders and proxy
        // are gone from it, and the defaults must not pass for them
        {"zeros", [](const StoreFixture& fx) { fx.WriteConfigIni(QByteArray(300, '\0')); },
         "Die Datei ist beschädigt.",
         "it is no text (it holds a NUL or another control character, or UTF-16 that is not whole: a lone "
         "surrogate or an odd last byte)"},
        {"binary",
         [&](const StoreFixture& fx)
         {
             fx.WriteConfigIni(settings + QByteArray("\x7f"
                                                     "ELF\x02\x01\x01",
                                                     7));
         },
         "Die Datei ist beschädigt.",
         "it is no text (it holds a NUL or another control character, or UTF-16 that is not whole: a lone "
         "surrogate or an odd last byte)"},
        {"Unicode with a NUL",
         [](const StoreFixture& fx) { fx.WriteConfigIni(QByteArray("\xff\xfe[\0x\0]\0\n\0\0\0", 12)); },
         "Die Datei ist beschädigt.",
         "it is no text (it holds a NUL or another control character, or UTF-16 that is not whole: a lone "
         "surrogate or an odd last byte)"},
        // UTF-16 that is not whole: a high surrogate without its low one, and an odd last byte
        {"Unicode with a lone surrogate",
         [](const StoreFixture& fx)
         { fx.WriteConfigIni(QByteArray("\xff\xfe[\0x\0]\0\n\0k\0=\0\x00\xd8\n\0", 18)); },
         "Die Datei ist beschädigt.",
         "it is no text (it holds a NUL or another control character, or UTF-16 that is not whole: a lone "
         "surrogate or an odd last byte)"},
        {"Unicode of an odd length",
         [](const StoreFixture& fx) { fx.WriteConfigIni(QByteArray("\xff\xfe[\0x\0]\0\n\0k", 11)); },
         "Die Datei ist beschädigt.",
         "it is no text (it holds a NUL or another control character, or UTF-16 that is not whole: a lone "
         "surrogate or an odd last byte)"},
    };
    // Each case places its file, makes the store with permission faults in force, runs the
    // start-up save, and then checks the reported problem, the two messages, the page's save and
    // the recovery once a readable file is back.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        c.place(fx);
        std::optional<FileFaults> faults(std::in_place);
        // Without this fault a process running as root could still read the file whose permissions
        // were cleared.
        faults->permissions.emplace(); // root reads every file otherwise
        ASSERT_TRUE(faults->Holds());
        testing::internal::CaptureStderr();
        auto store = fx.Make();
        // The save runs while the faults are still in force, as the start-up save would.
        store->SaveConfigIniOrSay(); // as the window's start does
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        faults.reset();
        const std::optional<CDataStore::ReadProblem> problem = store->SettingsProblem();
        if (!c.reason)
        {
            // With no file, or a readable one, there is no problem and nothing on standard error,
            // and the start-up save leaves a regular file.
            EXPECT_FALSE(problem.has_value());
            EXPECT_EQ(errors, QString());
            EXPECT_TRUE(QFileInfo(fx.ConfigIni()).isFile());
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->path, fx.ConfigIni());
        // a file that is no text holds nothing to keep: the user's save replaces it
        const bool noText = QString::fromUtf8(c.detail).startsWith(QStringLiteral("it is no text"));
        // The window's message joins the German heading, the reason, one of two explanations
        // chosen by noText, and the file's path.
        EXPECT_EQ(
            SettingsProblemMessage(*problem),
            QString::fromUtf8("Die Einstellungen können nicht gelesen werden: ") +
                QString::fromUtf8(c.reason) +
                (noText
                     ? QString::fromUtf8("\nBrenvik Drivers verwendet die Standardeinstellungen. Die Datei "
                                         "bleibt unverändert, bis Sie auf der Seite „Einstellungen“ "
                                         "speichern; dann wird sie durch die gespeicherten Einstellungen "
                                         "ersetzt.\n\nDatei: ")
                     : QString::fromUtf8("\nBrenvik Drivers verwendet die Standardeinstellungen. Die Datei "
                                         "wird nicht überschrieben; geänderte Einstellungen können erst "
                                         "gespeichert werden, wenn die Datei wieder gelesen werden kann.\n\n"
                                         "Datei: ")) +
                fx.ConfigIni());
        EXPECT_TRUE(errors.startsWith("Brenvik Drivers: the settings file " + fx.ConfigIni() +
                                      " cannot be read: " + QString::fromUtf8(c.detail) +
                                      "; the default settings hold"))
            << errors.toStdString();
        // the start-up's save was refused with the same reason, never "Permission denied" for what is none
        if (noText || QString::fromUtf8(c.detail) == QStringLiteral("it is no regular file"))
        {
            EXPECT_TRUE(errors.contains("Brenvik Drivers: the settings could not be saved in " +
                                        fx.ConfigIni() + ": " + QString::fromUtf8(c.detail) + "\n"))
                << errors.toStdString();
        }
        // Nothing was read from the problem file, so the proxy server keeps its empty default.
        EXPECT_EQ(store->GetProxyServer(), QString()); // the defaults

        // the settings page's save: a file that is no text is replaced by the settings; any other is still
        // refused, with the German reason of its kind
        store->m_proxyServer = QStringLiteral("typed.example");
        CDataStore::SaveProblem saveProblem;
        // The faults are set up again for the save the settings page makes.
        faults.emplace();
        faults->permissions.emplace();
        ASSERT_TRUE(faults->Holds());
        // This save succeeds only when the file is no text; every other kind stays refused.
        EXPECT_EQ(store->SaveConfigIni(&saveProblem, true), noText);
        faults.reset();
        // Restores the owner's permissions for the unreadable case, so the file can be read back
        // and removed afterwards.
        QFile::setPermissions(fx.ConfigIni(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (noText)
        {
            EXPECT_TRUE(fx.ReadConfigIni().contains("Proxy Server Url=typed.example\n"));
            // The replaced file holds the typed value and none of the zero bytes of the old one,
            // and the problem is cleared.
            EXPECT_FALSE(fx.ReadConfigIni().contains('\0'));
            EXPECT_FALSE(store->SettingsProblem().has_value());
            continue;
        }
        // The German not-saved message joins its heading, the path and the same reason of its kind
        // on separate lines.
        EXPECT_EQ(CDataStore::NotSavedMessage(saveProblem),
                  QString::fromUtf8("Die Einstellungen konnten nicht gespeichert werden:\n") +
                      fx.ConfigIni() + QLatin1Char('\n') + QString::fromUtf8(c.reason));
        // Only a regular file can be read back, and it must still hold the original settings.
        if (QFileInfo(fx.ConfigIni()).isFile())
        {
            EXPECT_EQ(fx.ReadConfigIni(), settings);
        }

        // once the file reads, the problem is gone
        QDir(fx.ConfigIni()).removeRecursively();
        QFile::remove(fx.ConfigIni());
        fx.WriteConfigIni(settings);
        // LoadSettings reads the file again and clears the problem once it reads.
        store->LoadSettings();
        EXPECT_FALSE(store->SettingsProblem().has_value());
        EXPECT_EQ(store->GetProxyServer(), QStringLiteral("proxy.example"));
    }
}

// Folders and a proxy port the settings file gives that the program cannot use are told on standard error,
// naming the value, and the default holds: a relative folder would lie wherever the program happened to be
// started, and a port that is no port is never taken as some other number. "~/" is the home folder.
TEST(Settings, RelativeFoldersAndPortsThatAreNoPortsAreToldAndTheDefaultsHold)
{
    // "~/" and "~" at the start of a folder are read relative to this HOME value.
    const QString home = qEnvironmentVariable("HOME");
    const struct
    {
        const char* name;
        QByteArray ini;
        const char* told; // what standard error says of it; nullptr: nothing
        // Checks the store's value for the case; told is the start of the standard error line, or
        // nullptr when nothing may be printed.
        std::function<void(const StoreFixture&, const CDataStore&)> check;
    } cases[] = {
        {"relative download folder", "[General Configuration]\nDownload Location=Downloads\n",
         "the folder \"Downloads\" (Download Location) in the settings file",
         [](const StoreFixture& fx, const CDataStore& s)
         {
             EXPECT_EQ(s.GetDownloadFolder(), fx.DataFolder() + QStringLiteral("/Download"));
             EXPECT_TRUE(QFileInfo(s.GetDownloadFolder()).isDir());
         }},
        {"relative backup folder", "[Backup Settings]\nLocation=./b\n",
         "the folder \"./b\" (Location) in the settings file",
         [](const StoreFixture& fx, const CDataStore& s)
         { EXPECT_EQ(s.GetBackupFolder(), fx.DataFolder() + QStringLiteral("/Backup")); }},
        {"a tilde that is no home", "[General Configuration]\nDownload Location=~other/x\n",
         "the folder \"~other/x\" (Download Location)",
         [](const StoreFixture& fx, const CDataStore& s)
         { EXPECT_EQ(s.GetDownloadFolder(), fx.DataFolder() + QStringLiteral("/Download")); }},
        {"home folder",
         "[General Configuration]\nDownload Location=~/Downloads\n[Backup Settings]\nLocation=~\n", nullptr,
         [&](const StoreFixture&, const CDataStore& s)
         {
             // "~/Downloads" becomes HOME plus "/Downloads", and a bare "~" becomes HOME itself,
             // with nothing printed.
             EXPECT_EQ(s.GetDownloadFolder(), home + QStringLiteral("/Downloads"));
             EXPECT_EQ(s.GetBackupFolder(), home);
         }},
        {"letters", "[Proxy Configuration]\nProxy Server Port=abc\n",
         "the proxy port \"abc\" in the settings file",
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"zero", "[Proxy Configuration]\nProxy Server Port=0\n", "the proxy port \"0\"",
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"empty", "[Proxy Configuration]\nProxy Server Port=\n", "the proxy port \"\"",
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"too large", "[Proxy Configuration]\nProxy Server Port=65536\n", "the proxy port \"65536\"",
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"digits then letters", "[Proxy Configuration]\nProxy Server Port=80abc\n",
         "the proxy port \"80abc\"",
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 8080); }},
        {"a port", "[Proxy Configuration]\nProxy Server Port=03128\n", nullptr,
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 3128); }},
        {"the highest port", "[Proxy Configuration]\nProxy Server Port=65535\n", nullptr,
         [](const StoreFixture&, const CDataStore& s) { EXPECT_EQ(s.m_proxyPort, 65535); }},
    };
    // Each case writes its file, makes the store with standard error captured, and runs its check
    // before looking at the message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        fx.WriteConfigIni(c.ini);
        testing::internal::CaptureStderr();
        auto store = fx.Make();
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        c.check(fx, *store);
        if (!c.told)
        {
            EXPECT_EQ(errors, QString());
            continue;
        }
        // A refused value is reported with the program's name, what was refused, the settings
        // file's path and the words saying the default is used instead.
        EXPECT_TRUE(errors.startsWith(QStringLiteral("Brenvik Drivers: ") + QString::fromUtf8(c.told)))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(fx.ConfigIni())) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("is used instead\n"))) << errors.toStdString();
    }
}
