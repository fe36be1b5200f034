/*
 * Tests an autostart layer that takes scheduled-task style command lines (/Create, /Change,
 * /Delete with /TN, /TR, /SC, /DELAY, /RL, /F) and turns them into desktop entries in an autostart
 * folder. The free tests check the building blocks: how BuildTaskEntry quotes and escapes the Exec
 * line, how variables and a logon script are carried through env, and which names IsPlainTaskName
 * accepts. The TaskCommandTest fixture points XDG_CONFIG_HOME at a temporary folder and runs
 * RunTaskCommand against it. Each command ends with exit status 0, 1 (could not read or write), 2
 * (invalid syntax) or kNoSuchTask, and the tests then compare the files left on disk.
 */
#include "platform/Autostart.h"

#include "TestFiles.h"
#include "support/DesktopEntry.h"
#include "support/EnvGuard.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFlag.h"
#include "support/PermissionsHold.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace platform;

// Each case pairs a program path with the Exec value expected in the file. Two layers of escaping
// are applied. Quoting puts a backslash before ", $, ` and backslash and doubles %. Escaping the
// entry value then doubles every backslash. For example back\slash becomes back\\slash inside the
// quotes and back\\\\slash in the file. Shell characters such as ;|&<>*?#()~ and non-ASCII text
// pass through unchanged inside the quotes.
TEST(AutostartTest, ProgramPathsAreQuotedAndEscapedByTheDesktopEntryRules)
{
    struct Case
    {
        const char* path;
        const char* exec; // as stored in the file
    };
    // clang-format off
    const Case cases[] = {
        {"/opt/drivers",          R"("/opt/drivers" /Y:10)"},
        {"/opt/My Apps/drivers",  R"("/opt/My Apps/drivers" /Y:10)"},
        {"/opt/it's/drivers",     R"("/opt/it's/drivers" /Y:10)"},
        {"/opt/a\"b/drivers",     R"("/opt/a\\"b/drivers" /Y:10)"},
        {"/opt/100%/drivers",     R"("/opt/100%%/drivers" /Y:10)"},
        {"/opt/%f %U/drivers",    R"("/opt/%%f %%U/drivers" /Y:10)"},
        {"/opt/$HOME/drivers",    R"("/opt/\\$HOME/drivers" /Y:10)"},
        {"/opt/`id`/drivers",     R"("/opt/\\`id\\`/drivers" /Y:10)"},
        {"/opt/back\\slash/",     R"("/opt/back\\\\slash/" /Y:10)"},
        {"/opt/;|&<>*?#()~",      R"("/opt/;|&<>*?#()~" /Y:10)"},
        {"/opt/Gerät €",          R"("/opt/Gerät €" /Y:10)"},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // Failures are labelled with the raw path, so a broken case can be found among the others
        // in the loop.
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        // The delay of 10 ends up as the trailing /Y:10 argument of the Exec line.
        const QByteArray entry = BuildTaskEntry(QStringLiteral("drivers"), path, 10);
        EXPECT_EQ(ExecLine(entry), QString::fromUtf8(c.exec));
        // DecodeExec reads the line the way a desktop would, undoing both layers. The round trip
        // must give back the exact path and /Y:10 as two separate arguments, which proves the
        // escapes can be reversed and are not merely present.
        EXPECT_EQ(DecodeExec(ExecLine(entry)), (QStringList{path, QStringLiteral("/Y:10")}));
    }

    // The complete entry for a plain path: the group header, then Type, Name, Exec, Terminal and
    // Hidden in this order, each line ending in a newline. Hidden=false is the line that /Change
    // later switches.
    EXPECT_EQ(BuildTaskEntry(QStringLiteral("driversOnce"), QStringLiteral("/opt/x"), 10),
              QByteArray("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=driversOnce\n"
                         "Exec=\"/opt/x\" /Y:10\n"
                         "Terminal=false\n"
                         "Hidden=false\n"));
    // With a delay of 0, no /Y argument is written at all, only the quoted program.
    EXPECT_EQ(ExecLine(BuildTaskEntry(QStringLiteral("t"), QStringLiteral("/opt/x"), 0)),
              QStringLiteral("\"/opt/x\""));
    // Value escaping turns the leading space into \s, a backslash into \\, and newline, tab and
    // carriage return into \n, \t and \r. The space before "c" stays as it is, because only a
    // leading space is escaped.
    EXPECT_EQ(EscapeEntryValue(QStringLiteral(" a\\b\n\t\r c")), QStringLiteral("\\sa\\\\b\\n\\t\\r c"));
}

// A logon start gets the variables of the start that registered it: read back as a desktop reads the entry,
// the program is started through "env" with each variable whole, whatever its value holds.
TEST(AutostartTest, VariablesReachTheProgramThroughEnvWhole)
{
    // The values hold quotes, an apostrophe, a dollar sign, backticks, a backslash, a URL and a
    // leading space. Each one must come back unchanged through both escape layers.
    const TaskEnvironment environment{
        {QStringLiteral("BRENVIK_MACHINE"), QStringLiteral("/home/u/My \"Images\"/it's $HOME `id` \\x")},
        {QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("https://127.0.0.1:8443")},
        {QStringLiteral("BRENVIK_CA_FILE"), QStringLiteral(" /ca dir/Gerät.pem")},
    };
    // With variables given, the command becomes env, then one NAME=value argument per variable in
    // the order given, then the program and its /Y argument.
    const QByteArray entry = BuildTaskEntry(QStringLiteral("drivers"),
                                            QStringLiteral("/opt/My Apps/brenvik-drivers"), 10, environment);
    EXPECT_EQ(DecodeExec(ExecLine(entry)),
              (QStringList{QStringLiteral("env"),
                           QStringLiteral("BRENVIK_MACHINE=/home/u/My \"Images\"/it's $HOME `id` \\x"),
                           QStringLiteral("BRENVIK_SERVICE=https://127.0.0.1:8443"),
                           QStringLiteral("BRENVIK_CA_FILE= /ca dir/Gerät.pem"),
                           QStringLiteral("/opt/My Apps/brenvik-drivers"), QStringLiteral("/Y:10")}));
    // nothing set: the program alone, as before
    EXPECT_EQ(
        DecodeExec(ExecLine(BuildTaskEntry(QStringLiteral("drivers"), QStringLiteral("/opt/x"), 10, {}))),
        (QStringList{QStringLiteral("/opt/x"), QStringLiteral("/Y:10")}));
}

// The variables carried are the three that choose machine, service and certificate authority, each only when
// set; the paths are made absolute against the current folder, the service address stays as it is.
TEST(AutostartTest, TheCarriedVariablesAreTheSetOnesWithAbsolutePaths)
{
    EnvGuard env;
    env.Set("BRENVIK_MACHINE", QStringLiteral("images/laptop"));
    env.Set("BRENVIK_SERVICE", QStringLiteral("http://127.0.0.1:8080"));
    env.Set("BRENVIK_CA_FILE", std::nullopt);
    env.Set("BRENVIK_LOGON_SCRIPT", std::nullopt);
    // BRENVIK_OPEN_COMMAND is set but must not be carried; only the machine, service and
    // certificate authority variables qualify here.
    env.Set("BRENVIK_OPEN_COMMAND", QStringLiteral("/bin/true"));
    // The relative machine path is joined to QDir::currentPath(), the service URL is kept as
    // written, and the unset CA file is left out entirely.
    EXPECT_EQ(CarriedEnvironment(),
              (TaskEnvironment{
                  {QStringLiteral("BRENVIK_MACHINE"), QDir::currentPath() + QStringLiteral("/images/laptop")},
                  {QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("http://127.0.0.1:8080")}}));
    env.Set("BRENVIK_MACHINE", std::nullopt);
    env.Set("BRENVIK_SERVICE", std::nullopt);
    env.Set("BRENVIK_CA_FILE", QStringLiteral("/etc/ca.pem"));
    // The carried list follows the current environment at each call: now only the CA file is set,
    // so only it is returned.
    EXPECT_EQ(CarriedEnvironment(),
              (TaskEnvironment{{QStringLiteral("BRENVIK_CA_FILE"), QStringLiteral("/etc/ca.pem")}}));
}

// A start from scripts/start.sh talks to the service of that run, which ends with it: the logon start runs
// the script again, which starts a service of its own. The entry carries the script's choices of image,
// catalog, packages and build folder, never the address of the run that registered it.
TEST(AutostartTest, AStartFromTheStartScriptRegistersTheScriptWithoutItsServiceAddress)
{
    EnvGuard env;
    // With a logon script set, the carried set changes: the service address is dropped, and the
    // catalog, packages and build folder variables join when they are set.
    env.Set("BRENVIK_LOGON_SCRIPT", QStringLiteral("/src/brenvik/scripts/start.sh"));
    env.Set("BRENVIK_MACHINE", QStringLiteral("/images/laptop"));
    env.Set("BRENVIK_SERVICE", QStringLiteral("http://127.0.0.1:41234"));
    env.Set("BRENVIK_CA_FILE", std::nullopt);
    env.Set("BRENVIK_CATALOG", QStringLiteral("own/catalog.json"));
    env.Set("BRENVIK_PACKAGES", std::nullopt);
    env.Set("BUILD_DIR", QStringLiteral("/src/brenvik/build"));
    EXPECT_EQ(LogonScript(), QStringLiteral("/src/brenvik/scripts/start.sh"));
    const TaskEnvironment carried = CarriedEnvironment();
    // The catalog's relative path is made absolute, BUILD_DIR is already absolute and stays,
    // BRENVIK_PACKAGES is unset and so is absent, and BRENVIK_SERVICE is absent even though it is
    // set.
    EXPECT_EQ(carried,
              (TaskEnvironment{{QStringLiteral("BRENVIK_MACHINE"), QStringLiteral("/images/laptop")},
                               {QStringLiteral("BRENVIK_CATALOG"),
                                QDir::currentPath() + QStringLiteral("/own/catalog.json")},
                               {QStringLiteral("BUILD_DIR"), QStringLiteral("/src/brenvik/build")}}));
    // Passing the logon script replaces the program path given with "bash <script>" after the env
    // variables, and /Y:10 is still appended at the end.
    EXPECT_EQ(DecodeExec(ExecLine(BuildTaskEntry(QStringLiteral("drivers"),
                                                 QStringLiteral("/src/brenvik/build/bin/brenvik-drivers"), 10,
                                                 carried, LogonScript()))),
              (QStringList{QStringLiteral("env"), QStringLiteral("BRENVIK_MACHINE=/images/laptop"),
                           QStringLiteral("BRENVIK_CATALOG=") + QDir::currentPath() +
                               QStringLiteral("/own/catalog.json"),
                           QStringLiteral("BUILD_DIR=/src/brenvik/build"), QStringLiteral("bash"),
                           QStringLiteral("/src/brenvik/scripts/start.sh"), QStringLiteral("/Y:10")}));

    // the program started on its own carries its service, and none of the script's variables
    env.Set("BRENVIK_LOGON_SCRIPT", std::nullopt);
    // Unsetting BRENVIK_LOGON_SCRIPT makes LogonScript return an empty string, which takes the
    // code back to the own-program case below.
    EXPECT_EQ(LogonScript(), QString());
    // Without a script, the service is carried again, and BRENVIK_CATALOG and BUILD_DIR are
    // dropped even though they are still set.
    EXPECT_EQ(
        CarriedEnvironment(),
        (TaskEnvironment{{QStringLiteral("BRENVIK_MACHINE"), QStringLiteral("/images/laptop")},
                         {QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("http://127.0.0.1:41234")}}));
}

TEST(AutostartTest, TaskNamesArePlainComponents)
{
    // 247 characters is the longest name accepted: with ".desktop" added it makes a 255-character
    // file name. Leading dots are fine as long as the name is not "." or "..".
    const QString accepted[] = {QStringLiteral("drivers"), QStringLiteral("driversOnce"),
                                QStringLiteral("a b"),     QStringLiteral(".hidden"),
                                QStringLiteral("..x"),     QString(247, u'n')};
    for (const QString& name : accepted)
        EXPECT_TRUE(IsPlainTaskName(name)) << name.toStdString();
    // Rejected are the empty name, "." and "..", any name holding "/", "\" or ":", control
    // characters such as newline, tab or NUL, U+0085, and a 248-character name.
    const QString rejected[] = {QString(),
                                QStringLiteral("."),
                                QStringLiteral(".."),
                                QStringLiteral("a/b"),
                                QStringLiteral("../x"),
                                QStringLiteral("/abs"),
                                QStringLiteral("a\\b"),
                                QStringLiteral("c:x"),
                                QStringLiteral("a\nb"),
                                QStringLiteral("a\tb"),
                                QStringLiteral("a") + QChar(u'\0'),
                                QStringLiteral("a\u0085"),
                                QString(248, u'n')};
    for (const QString& name : rejected)
        EXPECT_FALSE(IsPlainTaskName(name)) << name.toStdString();
}

// Each test gets its own temporary folder as the configuration home, so commands never touch the
// real autostart folder.
class TaskCommandTest : public ::testing::Test
{
protected:
    TaskCommandTest()
    {
        // The variable must be set before AutostartFolder is read on the next line, because the
        // folder is computed from it once and cached in m_folder.
        m_env.Set("XDG_CONFIG_HOME", m_temp.FilePath(QStringLiteral("config")));
        m_folder = AutostartFolder();
    }

    // Only the arguments and the cached folder are passed. Tests that need carried variables or a
    // logon script call RunTaskCommand directly.
    TaskCommandResult Run(const QStringList& arguments) const { return RunTaskCommand(arguments, m_folder); }
    QByteArray Entry(const QString& task) const
    {
        // Reads the entry file for a task below the temporary folder, using the same path layout
        // that HasEntry checks.
        return m_temp.Read(QStringLiteral("config/autostart/") + task + QStringLiteral(".desktop"));
    }
    bool HasEntry(const QString& task) const
    {
        return m_temp.Exists(QStringLiteral("config/autostart/") + task + QStringLiteral(".desktop"));
    }
    // Every file and folder below the temporary folder, relative to it.
    QStringList Everything() const
    {
        QStringList found;
        // Hidden and System are included so that leftover dot-files and special files such as
        // pipes are listed too. The mid() call strips the temporary path and its separator.
        QDirIterator it(m_temp.Path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(m_temp.Path().size() + 1);
        // Sorting makes the comparisons independent of the order in which the directory is walked.
        found.sort();
        return found;
    }

    TempFolder m_temp;
    // Members are constructed in declaration order, so m_env is made after m_temp and destroyed
    // before it.
    EnvGuard m_env;
    QString m_folder;
};

// A complete create command. Index 7 holds the task name, which later tests replace. /DELAY
// 0000:10 becomes /Y:10. The /TR value is single-quoted because it holds a space, and the stored
// path keeps the space but not the quotes.
const QStringList kCreate{"/CREATE", "/F",     "/SC",     "ONLOGON", "/DELAY",
                          "0000:10", "/TN",    "drivers", "/TR",     "'/opt/My Apps/drivers'",
                          "/RL",     "HIGHEST"};

TEST_F(TaskCommandTest, CreateEnableDisableDelete)
{
    // The folder is XDG_CONFIG_HOME with "autostart" appended.
    EXPECT_EQ(m_folder, m_temp.FilePath(QStringLiteral("config/autostart")));
    TaskCommandResult r = Run(kCreate);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.message,
              QStringLiteral("SUCCESS: The scheduled task \"drivers\" has successfully been created."));
    const QByteArray created = Entry(QStringLiteral("drivers"));
    // Run passes no variables, so the created entry equals a BuildTaskEntry call with no
    // environment.
    EXPECT_EQ(created, BuildTaskEntry(QStringLiteral("drivers"), QStringLiteral("/opt/My Apps/drivers"), 10));
    // The created folder has mode 0700 and the entry file has mode 0644.
    EXPECT_EQ(FileMode(m_folder), 0700);
    EXPECT_EQ(FileMode(m_folder + QStringLiteral("/drivers.desktop")), 0644);

    r = Run({"/Change", "/TN", "drivers", "/DISABLE"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.message,
              QStringLiteral("SUCCESS: The parameters of scheduled task \"drivers\" have been changed."));
    // Disabling may change only the Hidden line; the expected bytes are the created entry with
    // that single value switched.
    QByteArray disabled = created;
    disabled.replace("Hidden=false", "Hidden=true");
    EXPECT_EQ(Entry(QStringLiteral("drivers")), disabled);

    // Options match in any letter case, and enabling gives back exactly the bytes of the original
    // creation.
    EXPECT_EQ(Run({"/change", "/tn", "drivers", "/enable"}).exitCode, 0); // options in any case
    EXPECT_EQ(Entry(QStringLiteral("drivers")), created);

    r = Run({"/Delete", "/F", "/TN", "drivers"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.message, QStringLiteral("SUCCESS: The scheduled task \"drivers\" was successfully deleted."));
    EXPECT_FALSE(HasEntry(QStringLiteral("drivers")));
    // After the delete, only the empty configuration and autostart folders remain; no temporary or
    // backup file is left.
    EXPECT_EQ(Everything(), (QStringList{"config", "config/autostart"}));
}

// A task that does not exist is told apart from one that cannot be changed: its own exit status.
TEST_F(TaskCommandTest, MissingTasksFailAndStayMissing)
{
    // None of these tasks has an entry; a delete of a missing task fails in the same way as a
    // change.
    const QStringList commands[] = {{"/Change", "/TN", "drivers", "/DISABLE"},
                                    {"/Change", "/TN", "drivers", "/ENABLE"},
                                    {"/Delete", "/F", "/TN", "driversOnce"}};
    for (const QStringList& command : commands)
    {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const TaskCommandResult r = Run(command);
        // kNoSuchTask is checked as its own value, apart from exit status 1 (cannot write) and 2
        // (bad syntax).
        EXPECT_EQ(r.exitCode, kNoSuchTask);
        EXPECT_EQ(r.message, QStringLiteral("ERROR: The system cannot find the file specified."));
    }
    // A failed command on a missing task creates nothing, not even the autostart folder.
    EXPECT_EQ(Everything(), QStringList());
}

// A task that cannot be written (the autostart folder read-only, the disk full) fails with exit status 1 and
// the system's reason, and the entry stays as it was. A full disk does not stop a delete.
TEST_F(TaskCommandTest, ATaskThatCannotBeWrittenFailsWithTheReason)
{
    // The message is checked as a prefix, because the system's reason follows it. Delete has no
    // disk-full case, because a full disk does not stop a delete.
    const struct
    {
        const char* what;
        QStringList command;
        bool readOnly; // else a full disk
        const char* message;
    } cases[] = {
        {"create, read-only", kCreate, true, "ERROR: The task could not be written: "},
        {"disable, read-only",
         {"/Change", "/TN", "drivers", "/DISABLE"},
         true,
         "ERROR: The task could not be written: "},
        {"delete, read-only",
         {"/Delete", "/F", "/TN", "drivers"},
         true,
         "ERROR: The task could not be deleted: "},
        {"create, disk full", kCreate, false, "ERROR: The task could not be written: File too large."},
        {"disable, disk full",
         {"/Change", "/TN", "drivers", "/DISABLE"},
         false,
         "ERROR: The task could not be written: File too large."},
    };
    // A real entry is created first, so each case has something that must stay unchanged byte for
    // byte.
    ASSERT_EQ(Run(kCreate).exitCode, 0);
    const QByteArray entry = Entry(QStringLiteral("drivers"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TaskCommandResult r;
        if (c.readOnly)
        {
            const WriteProtectedFolder readOnly(m_folder);
            // If the folder could not be made read-only, the case would pass for the wrong reason,
            // so the test stops here.
            ASSERT_TRUE(readOnly.made) << "the file system keeps no folder from being written";
            r = Run(c.command);
        }
        else
        {
            // A 16-byte file size limit is smaller than any entry written here, so writing the
            // entry fails with "File too large".
            const FileSizeLimit full(16);
            r = Run(c.command);
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.message.startsWith(QString::fromUtf8(c.message))) << r.message.toStdString();
        // Both the entry bytes and the full folder listing are compared, so a failure may neither
        // alter the entry nor leave a temporary file beside it.
        EXPECT_EQ(Entry(QStringLiteral("drivers")), entry);
        EXPECT_EQ(Everything(),
                  (QStringList{"config", "config/autostart", "config/autostart/drivers.desktop"}));
    }
}

// A task entry that cannot be read (damaged, too large, a folder, a pipe, unreadable) is not switched: the
// command fails with exit status 1 and says why at once, and the entry stays as it was.
TEST_F(TaskCommandTest, ATaskThatCannotBeReadIsNotSwitched)
{
    const QString entry = m_folder + QStringLiteral("/drivers.desktop");
    const struct
    {
        const char* what;
        QByteArray text; // the entry's contents; empty: a folder, or a pipe, in its place
        bool unreadable;
        const char* message;
        // A pipe needs its own flag, because its empty text would otherwise select the folder
        // branch.
        bool pipe = false; // nobody ever writes into it: reading it would wait for ever
    } cases[] = {
        {"no [Desktop Entry] group", "[Other]\nExec=/opt/x\n", false,
         "ERROR: The task is damaged: it has no [Desktop Entry] group."},
        {"larger than 64 KiB", "[Desktop Entry]\n" + QByteArray(64 * 1024, '#'), false,
         "ERROR: The task cannot be read."},
        {"a folder", QByteArray(), false, "ERROR: The task cannot be read."},
        {"a pipe", QByteArray(), false, "ERROR: The task cannot be read.", true},
        {"nobody may read it", "[Desktop Entry]\nExec=/opt/x\n", true, "ERROR: The task cannot be read."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const char* change : {"/ENABLE", "/DISABLE"})
        {
            SCOPED_TRACE(change);
            // Both removals are needed because the previous round may have left a file, a pipe or
            // a folder at the same path.
            QFile::remove(entry);
            QDir(entry).removeRecursively();
            if (c.pipe)
                ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
            else if (c.text.isEmpty())
                ASSERT_TRUE(QDir().mkpath(entry));
            else
                m_temp.Write(QStringLiteral("config/autostart/drivers.desktop"), c.text);
            if (c.unreadable)
            {
                // Clearing every permission bit makes the file unreadable for its owner.
                ASSERT_TRUE(QFile::setPermissions(entry, QFileDevice::Permissions()));
            }
            TaskCommandResult r;
            {
                std::optional<PermissionsHold> permissions;
                if (c.unreadable)
                {
                    permissions.emplace();
                    // The unreadable case means something only when holds is true, so the test
                    // stops otherwise.
                    ASSERT_TRUE(permissions->holds);
                }
                r = Run({"/Change", "/TN", "drivers", change});
            }
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.message, QString::fromUtf8(c.message));
            // Read and write access for the owner is restored, so the Entry check below and the
            // next round's removal can open the file.
            QFile::setPermissions(entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // Folder and pipe cases have empty text, so there are no file contents to compare.
            if (!c.text.isEmpty())
            {
                EXPECT_EQ(Entry(QStringLiteral("drivers")), c.text);
            }
        }
    }
}

// A variable an entry cannot carry fails the creation, and no entry is written: a start without it would
// look after another machine or service.
TEST_F(TaskCommandTest, AVariableNoEntryCanCarryCreatesNothing)
{
    // a folder named "caf\xe9" (Latin-1) as the variable is read: an entry (UTF-8) would name another
    for (const QString& value :
         {QStringLiteral("/img/100%"), QStringLiteral("/img/a\nb"), QFile::decodeName("/img/caf\xe9")})
    {
        // A '%', a newline, and a Latin-1 byte that is not valid UTF-8 each make the creation fail
        // with exit status 1 and a message naming the variable.
        const TaskCommandResult r =
            RunTaskCommand(kCreate, m_folder, {{QStringLiteral("BRENVIK_MACHINE"), value}});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.message.contains(QStringLiteral("BRENVIK_MACHINE"))) << r.message.toStdString();
        EXPECT_FALSE(HasEntry(QStringLiteral("drivers")));
    }
    // a logon script an entry cannot carry, or that is no absolute path
    for (const QString& script : {QStringLiteral("scripts/start.sh"), QStringLiteral("/src/100%/start.sh"),
                                  QFile::decodeName("/src/caf\xe9/start.sh")})
    {
        // The script is checked by the same rules, and a relative path is refused as well.
        const TaskCommandResult r = RunTaskCommand(kCreate, m_folder, {}, script);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.message.contains(QStringLiteral("BRENVIK_LOGON_SCRIPT"))) << r.message.toStdString();
        EXPECT_FALSE(HasEntry(QStringLiteral("drivers")));
    }
    // A plain service URL can be carried, so the creation succeeds and the entry starts with env
    // and the variable.
    const TaskCommandResult r = RunTaskCommand(
        kCreate, m_folder, {{QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("http://h:1")}});
    EXPECT_EQ(r.exitCode, 0) << r.message.toStdString();
    EXPECT_EQ(DecodeExec(ExecLine(Entry(QStringLiteral("drivers")))),
              (QStringList{QStringLiteral("env"), QStringLiteral("BRENVIK_SERVICE=http://h:1"),
                           QStringLiteral("/opt/My Apps/drivers"), QStringLiteral("/Y:10")}));
}

TEST_F(TaskCommandTest, CreateReplacesOnlyWithForce)
{
    // /DELAY 0001:05 is minutes and seconds, 1 × 60 + 5 = 65, which gives /Y:65. This line has no
    // /F, and /TR is unquoted.
    QStringList once{"/Create", "/SC", "ONLOGON",     "/DELAY", "0001:05",     "/RL",
                     "LIMITED", "/TN", "driversOnce", "/TR",    "/opt/drivers"};
    ASSERT_EQ(Run(once).exitCode, 0);
    EXPECT_EQ(ExecLine(Entry(QStringLiteral("driversOnce"))), QStringLiteral("\"/opt/drivers\" /Y:65"));
    // Only the program is changed. Without /F the create fails with exit status 1 and the old
    // program stays in the entry.
    once[once.size() - 1] = QStringLiteral("/opt/other");
    const TaskCommandResult r = Run(once);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.message, QStringLiteral("ERROR: Cannot create a file when that file already exists."));
    EXPECT_EQ(ExecLine(Entry(QStringLiteral("driversOnce"))), QStringLiteral("\"/opt/drivers\" /Y:65"));
    // /f is inserted right after /Create, in lower case, and with it the existing entry is
    // replaced.
    once.insert(1, QStringLiteral("/f"));
    EXPECT_EQ(Run(once).exitCode, 0);
    EXPECT_EQ(ExecLine(Entry(QStringLiteral("driversOnce"))), QStringLiteral("\"/opt/other\" /Y:65"));
}

TEST_F(TaskCommandTest, BadCommandsFailWithoutWritingAnything)
{
    // Builds kCreate with the value after the given option replaced. Every option used below
    // appears in kCreate, so indexOf never returns -1.
    const auto create = [](const QString& option, const QString& value)
    {
        QStringList command = kCreate;
        const qsizetype at = command.indexOf(option);
        command[at + 1] = value;
        return command;
    };
    // every command line that cannot be used exits with 2, whatever is wrong with it
    const QStringList bad[] = {
        // clang-format off
        {},
        {"/Query"},
        {"CREATE", "/TN", "x"},
        {"/Create", "/SC", "ONLOGON", "/TN", "x", "/TR", "/opt/x", "/ENABLE"},   // not an option of /Create
        {"/Create", "/SC", "ONLOGON", "/TN", "x", "/TR", "/opt/x", "/Bogus"},
        {"/Create", "/SC", "ONLOGON", "/TN", "x", "/TR", "/opt/x", "extra"},
        {"/Change", "/TN", "drivers", "/ENABLE", "/TR", "/opt/x"},
        {"/Delete", "/F", "/TN", "x", "/RL", "HIGHEST"},
        {"/Create", "/SC", "ONLOGON", "/TR", "/opt/x"},                          // no task name
        {"/Create", "/SC", "ONLOGON", "/TN", "x"},                               // no program
        {"/Create", "/TN", "x", "/TR", "/opt/x"},                                // no schedule
        {"/Create", "/SC", "ONLOGON", "/TN", "x", "/TR", "/opt/x", "/TN", "y"},  // repeated option
        {"/Create", "/SC", "ONLOGON", "/TN", "x", "/TR", "/opt/x", "/F", "/F"},
        {"/Create", "/SC", "ONLOGON", "/TN", "x", "/TR"},                        // option without value
        create("/SC", "DAILY"),
        create("/DELAY", "10"),
        create("/DELAY", "0000:60"),
        create("/DELAY", "000a:10"),
        create("/RL", "ADMIN"),
        create("/TR", "relative/drivers"),
        create("/TR", "''"),
        create("/TR", "'/opt/line\nbreak'"),
        create("/TR", "/opt/tab\there"),
        create("/TR", "/opt/del\x7f"),
        create("/TR", QStringLiteral("/opt/nel\u0085")),
        create("/TR", "'/opt/100%/drivers'"),
        create("/TR", "/opt/%u"),
        create("/TR", QFile::decodeName("/opt/caf\xe9/drivers")), // bytes that are no UTF-8
        {"/Change", "/TN", "drivers"},
        {"/Change", "/TN", "drivers", "/ENABLE", "/DISABLE"},
        {"/Delete", "/F"},
        {"/Change", "/ENABLE"},                                                  // no task name
        {"/Change", "/TN"},
        {"/Delete", "/F", "/TN"},
        // clang-format on
    };
    // Any syntax error exits with 2 and a message that starts with the same prefix, whatever the
    // fault in the command line.
    for (const QStringList& command : bad)
    {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const TaskCommandResult r = Run(command);
        EXPECT_EQ(r.exitCode, 2) << r.message.toStdString();
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("ERROR: Invalid syntax. ")))
            << r.message.toStdString();
    }
    // No bad command writes anything, not even the autostart folder.
    EXPECT_EQ(Everything(), QStringList());
}

TEST_F(TaskCommandTest, EveryAcceptedTaskNameCanBeWritten)
{
    // up to the longest name a folder entry allows with ".desktop"
    for (int length = 236; length <= 247; ++length)
    {
        SCOPED_TRACE(length);
        const QString name(length, u'n');
        ASSERT_TRUE(IsPlainTaskName(name));
        QStringList create = kCreate;
        // The name replaces "drivers", which is the /TN value in kCreate.
        create[create.indexOf(QStringLiteral("drivers"))] = name;
        const TaskCommandResult created = Run(create);
        EXPECT_EQ(created.exitCode, 0) << created.message.toStdString();
        EXPECT_TRUE(HasEntry(name));
        const TaskCommandResult changed = Run({"/Change", "/TN", name, "/DISABLE"});
        EXPECT_EQ(changed.exitCode, 0) << changed.message.toStdString();
        EXPECT_TRUE(Entry(name).contains("Hidden=true"));
        EXPECT_EQ(Run({"/Delete", "/F", "/TN", name}).exitCode, 0);
    }
    EXPECT_EQ(Everything(), (QStringList{"config", "config/autostart"}));
}

TEST_F(TaskCommandTest, TaskNamesThatAreNotPlainAreRejectedForEveryCommand)
{
    // something that a name leaving the folder could reach
    m_temp.Write(QStringLiteral("config/victim.desktop"), "[Desktop Entry]\nHidden=false\n");
    const QStringList before = Everything();
    const QString names[] = {
        QStringLiteral("../victim"), QStringLiteral(".."),   QStringLiteral("."),    QStringLiteral("a/b"),
        QStringLiteral("/tmp/x"),    QStringLiteral("a\\b"), QStringLiteral("a\nb"), QString()};
    for (const QString& name : names)
    {
        SCOPED_TRACE(name.toStdString());
        QStringList create = kCreate;
        // Index 7 is the value after /TN in kCreate.
        create[7] = name;
        const QStringList commands[] = {
            create, {"/Change", "/TN", name, "/DISABLE"}, {"/Delete", "/F", "/TN", name}};
        for (const QStringList& command : commands)
        {
            const TaskCommandResult r = Run(command);
            EXPECT_EQ(r.exitCode, 2);
            // A name that is not plain counts as a syntax error for create, change and delete
            // alike: exit status 2 and one fixed message.
            EXPECT_EQ(r.message, QStringLiteral("ERROR: Invalid syntax. The task name is not a plain name."));
        }
    }
    // The listing and the victim's bytes are both unchanged, so no command reached outside the
    // autostart folder.
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(m_temp.Read(QStringLiteral("config/victim.desktop")),
              QByteArray("[Desktop Entry]\nHidden=false\n"));
}

TEST_F(TaskCommandTest, SwitchingKeepsTheRestOfAnEntry)
{
    struct Case
    {
        const char* before;
        bool hidden;
        const char* after; // nullptr: the command fails and the file stays
    };
    // clang-format off
    const Case cases[] = {
        {"[Desktop Entry]\nName=x\nHidden=false\n\n[Desktop Action a]\nHidden=false\n", true,
         "[Desktop Entry]\nName=x\nHidden=true\n\n[Desktop Action a]\nHidden=false\n"},
        {"# note\n[Desktop Entry]\nName=x\n\n[Other]\nk=v\n", true,
         "# note\n[Desktop Entry]\nName=x\nHidden=true\n\n[Other]\nk=v\n"},
        {"[Desktop Entry]\nHidden = true\nName=x\nHidden=true", false,
         "[Desktop Entry]\nHidden=false\nName=x\n"},
        {"[Desktop Entry]\nHiddenX=1\n", true, "[Desktop Entry]\nHiddenX=1\nHidden=true\n"},
        {"Name=x\n", true, nullptr},
        {"", false, nullptr},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.before);
        m_temp.Write(QStringLiteral("config/autostart/t.desktop"), c.before);
        const TaskCommandResult r =
            Run({"/Change", "/TN", "t", c.hidden ? QStringLiteral("/DISABLE") : QStringLiteral("/ENABLE")});
        // A failing case exits with 1 and leaves the file exactly as it was written.
        EXPECT_EQ(r.exitCode, c.after ? 0 : 1);
        EXPECT_EQ(Entry(QStringLiteral("t")), QByteArray(c.after ? c.after : c.before));
    }
}

TEST_F(TaskCommandTest, LinkedEntriesNeverReachTheirTargets)
{
    const QByteArray original = "[Desktop Entry]\nExec=/usr/bin/other\nHidden=false\n";
    const QString target = m_temp.Write(QStringLiteral("elsewhere/other.desktop"), original);
    ASSERT_TRUE(QDir().mkpath(m_folder));
    const QString link = m_folder + QStringLiteral("/drivers.desktop");
    // The entry path is a symbolic link to a desktop file outside the autostart folder.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    // switching replaces the link by a file of its own
    EXPECT_EQ(Run({"/Change", "/TN", "drivers", "/DISABLE"}).exitCode, 0);
    // After switching, the entry is a plain file holding the switched text, and the link's target
    // keeps its original bytes.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(Entry(QStringLiteral("drivers")).contains("Hidden=true"));
    EXPECT_EQ(m_temp.Read(QStringLiteral("elsewhere/other.desktop")), original);

    // deleting removes the link, not what it points to
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // A fresh link is placed so the delete is tested on a link, not on the file left by the switch
    // above.
    EXPECT_EQ(Run({"/Delete", "/F", "/TN", "drivers"}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(m_temp.Read(QStringLiteral("elsewhere/other.desktop")), original);
}

// An absolute XDG_CONFIG_HOME is used as it is. A relative one is ignored in favour of
// HOME/.config. With neither set the folder is an empty string, and a create against it fails with
// exit status 1.
TEST(AutostartFolderTest, FollowsXdgConfigHome)
{
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", QStringLiteral("/x/config"));
    EXPECT_EQ(AutostartFolder(), QStringLiteral("/x/config/autostart"));
    env.Set("XDG_CONFIG_HOME", QStringLiteral("relative"));
    env.Set("HOME", QStringLiteral("/home/u"));
    EXPECT_EQ(AutostartFolder(), QStringLiteral("/home/u/.config/autostart"));
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    env.Set("HOME", std::nullopt);
    EXPECT_EQ(AutostartFolder(), QString());
    EXPECT_EQ(RunTaskCommand(kCreate, AutostartFolder()).exitCode, 1);
}
} // namespace
