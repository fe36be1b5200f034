/*
 * Drives StartupLauncher through CDataStore and checks what it does for the start-at-logon
 * setting: schtasks command lines handed to an IProcessRunner, or Run and RunOnce registry values
 * before Vista. RecordingRunner captures commands and can hold them behind a gate, which shows
 * they run one after another on the launcher's worker without blocking the caller. Tests must call
 * WaitUntilIdle before inspecting results. Failure cases check the report on standard error (every
 * attempt) and in the window (once per run). The RealTasksTest group runs the schtasks program
 * built with the tests, which writes desktop autostart entries under XDG_CONFIG_HOME.
 */
#include "MessageRecorder.h"
#include "StoreFixture.h"

#include "engine/StartupLaunch.h"
#include "support/EnvGuard.h"
#include "support/ImmutableFlag.h"

#include <QDirIterator>
#include <QProcess>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
using namespace std::chrono_literals;

const QString kPath = QStringLiteral("/opt/My Apps/drivers");
const QString kCreate = QStringLiteral(
    R"(schtasks /CREATE /F /SC ONLOGON /DELAY 0000:10 /TN "drivers" /TR '"/opt/My Apps/drivers"' /RL HIGHEST)");
const QString kEnable = QStringLiteral(R"(schtasks /Change /TN "drivers" /ENABLE)");
const QString kDisable = QStringLiteral(R"(schtasks /Change /TN "drivers" /DISABLE)");
const QString kCreateOnce = QStringLiteral(
    R"(schtasks /Create /F /SC ONLOGON /DELAY 0000:10 /RL HIGHEST /TN "driversOnce" /TR '"/opt/My Apps/drivers"')");
const QString kDeleteOnce = QStringLiteral(R"(schtasks /Delete /F /TN "driversOnce")");
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kRunOnceKey = kRunKey + QStringLiteral("Once");
const QString kTitle = QStringLiteral("Brenvik Drivers");

// Records the command lines instead of starting them. A closed gate holds every command until it opens.
class RecordingRunner : public platform::IProcessRunner
{
public:
    struct Call
    {
        QString application;
        QString commandLine;
        bool hidden = false;
        bool waited = false;
    };

    // Records the call as not waited and returns 0 at once. Any such call fails the waited check
    // in EveryCommandIsHiddenWithoutApplicationName.
    platform::ResultCode RunProcess(const QString& application, const QString& commandLine,
                                    bool hidden) override
    {
        Record({application, commandLine, hidden, false});
        return 0;
    }
    // Records first, then blocks while the gate is closed. WaitForCalls can therefore see a
    // command that is still running. The timeout argument is ignored, and every call returns the
    // shared outcome.
    platform::CommandOutcome RunProcessAndWait(const QString& application, const QString& commandLine,
                                               bool hidden, std::chrono::milliseconds) override
    {
        Record({application, commandLine, hidden, true});
        std::unique_lock lock(m_mutex);
        // The predicate returns at once when the gate is open. The 60 s bound keeps a test whose
        // gate never reopens from hanging forever.
        m_changed.wait_for(lock, 60s, [this] { return m_gateOpen; });
        return outcome;
    }

    // what every command gives
    platform::CommandOutcome outcome{platform::kResultOk, 0, platform::ChildExit{}};

    // Sets the flag under the lock and notifies after releasing it. This wakes both gated commands
    // and WaitForCalls, since they share one condition variable.
    void SetGate(bool open)
    {
        {
            std::lock_guard lock(m_mutex);
            m_gateOpen = open;
        }
        m_changed.notify_all();
    }
    // True once at least count calls are recorded. False if that does not happen within 60 s.
    bool WaitForCalls(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_calls.size() >= count; });
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Returns the command lines in recorded order and clears them, so each check sees only the
    // commands since the previous Take.
    QStringList Take()
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        for (const Call& call : m_calls)
            lines << call.commandLine;
        m_calls.clear();
        return lines;
    }

private:
    // Notifies after the push so a WaitForCalls waiting for this call sees it.
    void Record(Call call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    // A single condition variable serves both gate changes and new calls. Each waiter re-checks
    // its own predicate.
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    // Open by default, so commands finish immediately unless a test closes the gate.
    bool m_gateOpen = true;
};

// A store whose logon registration is the real launcher over a given runner and program path.
class LogonFixture
{
public:
    // The runner is handed to every launcher that Make builds.
    explicit LogonFixture(std::shared_ptr<platform::IProcessRunner> runner) : m_runner(std::move(runner)) {}

    // Each call builds a new launcher and replaces launcher. The program path is read through the
    // lambda at the time of each registration, so changing path after Make affects later commands.
    // The lambda captures this, so the fixture must outlive the store.
    std::unique_ptr<CDataStore> Make()
    {
        launcher = std::make_shared<StartupLauncher>(m_runner, [this] { return path; });
        StoreEnvironment env;
        env.appDataFolder = fx.AppData();
        env.os = std::make_shared<platform::OsFactsQueries>(fx.os);
        env.registry = fx.registry;
        env.startup = launcher;
        return std::make_unique<CDataStore>(std::move(env));
    }
    // Version 5.1 with no product info selects the Run-key registration checked in
    // BeforeVistaTheRunKeysHoldTheProgramPath.
    void UseWindowsXp()
    {
        fx.os.version.majorVersion = 5;
        fx.os.version.minorVersion = 1;
        fx.os.productInfo.reset();
    }
    // Reads the value named by the title under key, or nullopt when it is absent.
    std::optional<QString> RunValue(const QString& key) const { return fx.registry->ReadString(key, kTitle); }

    StoreFixture fx;
    QString path = kPath;
    std::shared_ptr<StartupLauncher> launcher;

private:
    std::shared_ptr<platform::IProcessRunner> m_runner;
};

class StartupLaunchTest : public ::testing::Test
{
protected:
    // Waits until the launcher's worker has run every queued command, then takes them all. A wait
    // that times out fails the test, but still returns what was recorded.
    QStringList Commands()
    {
        EXPECT_TRUE(m.launcher->WaitUntilIdle());
        return runner->Take();
    }

    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    LogonFixture m{runner};
};

// The setting counts as on only when it equals "true" ignoring case: no trimming ("TRUE " is off),
// and "1" or "yes" are off. Mode 1 forces on, mode 2 or -1 forces off, and mode 0 follows the
// setting. On issues create then enable, and off issues only disable.
TEST_F(StartupLaunchTest, CommandLinesFollowModeAndSetting)
{
    auto store = m.Make();
    EXPECT_EQ(Commands(), QStringList{kDeleteOnce}); // every start removes the one-time task

    struct Case
    {
        const char* setting;
        int mode;
        bool on;
    };
    // clang-format off
    const Case cases[] = {
        {"TRUE", 0, true}, {"true", 0, true}, {"True", 0, true},
        {"FALSE", 0, false}, {"", 0, false}, {"yes", 0, false}, {"1", 0, false}, {"TRUE ", 0, false},
        {"FALSE", 1, true}, {"", 1, true},
        {"TRUE", 2, false}, {"TRUE", -1, false},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.setting) + " mode " + std::to_string(c.mode));
        // The setting is written directly, so ApplyStartupLaunch reads it without any load step.
        store->m_startupLaunch = QString::fromLatin1(c.setting);
        store->ApplyStartupLaunch(QString(), c.mode);
        EXPECT_EQ(Commands(), c.on ? QStringList({kCreate, kEnable}) : QStringList{kDisable});
    }

    // every save applies the setting
    store->m_startupLaunch = QStringLiteral("true");
    store->SaveConfigIni();
    EXPECT_EQ(Commands(), QStringList({kCreate, kEnable}));

    // Take cleared everything expected, so any call still recorded is an extra command.
    for (const RecordingRunner::Call& call : runner->Calls())
        ADD_FAILURE() << "left over: " << call.commandLine.toStdString();
}

// A registration that cannot be made, switched off or removed is told: on standard error each time with its
// command line, in the window once per run in German, under a heading that says what did not happen. A
// disable or delete whose task does not exist (the scheduler's exit status 3) is the usual case of a task
// that was never made and is not told; any other failure of theirs is.
TEST_F(StartupLaunchTest, ARegistrationThatFailsIsTold)
{
    using platform::ChildExit;
    using platform::CommandOutcome;
    const char* const notRegistered = "Der Start bei der Anmeldung konnte nicht eingerichtet werden:";
    const char* const notSwitchedOff = "Der Start bei der Anmeldung konnte nicht abgeschaltet werden:";
    const char* const onceNotRemoved =
        "Der einmalige Start bei der nächsten Anmeldung konnte nicht entfernt werden:";
    enum class Operation
    {
        On,         // create and enable
        Off,        // disable
        Once,       // create the one-time task
        DeleteOnce, // delete it
    };
    // notStarted has no child exit, because the program could not be launched. noTask is exit
    // status 3, which a disable or delete treats as "never made".
    const CommandOutcome notStarted{platform::ResultFromErrno(ENOENT), ENOENT, std::nullopt};
    const CommandOutcome failed{platform::kResultOk, 0, ChildExit{false, 1}};
    const CommandOutcome noTask{platform::kResultOk, 0, ChildExit{false, 3}};
    const struct
    {
        const char* what;
        Operation operation;
        CommandOutcome outcome;
        const char* heading; // nullptr: no message
        const char* reason;
        const char* detail; // nullptr: nothing on standard error
    } cases[] = {
        {"registered", Operation::On, {platform::kResultOk, 0, ChildExit{}}, nullptr, nullptr, nullptr},
        {"no schtasks", Operation::On, notStarted, notRegistered,
         "Das Programm schtasks ist nicht installiert.", "cannot be started"},
        {"no schtasks to disable", Operation::Off, notStarted, notSwitchedOff,
         "Das Programm schtasks ist nicht installiert.", "cannot be started"},
        {"schtasks fails", Operation::On, failed, notRegistered, "Das Programm schtasks meldet den Fehler 1.",
         "ended with exit status 1"},
        {"the task to enable is gone", Operation::On, noTask, notRegistered,
         "Das Programm schtasks meldet den Fehler 3.", "ended with exit status 3"},
        {"killed",
         Operation::On,
         {platform::kResultOk, 0, ChildExit{true, 9}},
         notRegistered,
         "Das Programm schtasks meldet den Fehler 137.",
         "was ended by signal 9"},
        {"no task to disable", Operation::Off, noTask, nullptr, nullptr, nullptr},
        {"the task cannot be disabled", Operation::Off, failed, notSwitchedOff,
         "Das Programm schtasks meldet den Fehler 1.", "ended with exit status 1"},
        {"the one-time task cannot be made", Operation::Once, failed, notRegistered,
         "Das Programm schtasks meldet den Fehler 1.", "ended with exit status 1"},
        {"no one-time task to delete", Operation::DeleteOnce, noTask, nullptr, nullptr, nullptr},
        {"the one-time task cannot be deleted", Operation::DeleteOnce, failed, onceNotRemoved,
         "Das Programm schtasks meldet den Fehler 1.", "ended with exit status 1"},
        {"still running",
         Operation::On,
         {platform::kResultOk, 0, std::nullopt},
         nullptr,
         nullptr,
         "did not end within 10 seconds"},
    };
    // Killed by signal 9 is reported as error 137, that is 128 + 9. A child that has not ended
    // goes to standard error only, and the window is told nothing.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh runner, fixture and store for each case, because the window is told only once
        // per run and an earlier case would otherwise hide this one.
        auto failing = std::make_shared<RecordingRunner>();
        LogonFixture logon{failing};
        auto store = logon.Make();
        // The delete issued at start-up runs with the default outcome before the failing one is
        // set, so it is not reported.
        ASSERT_TRUE(logon.launcher->WaitUntilIdle());
        failing->outcome = c.outcome;
        // With the setting off, mode 1 forces on, mode 2 forces off, and ScheduleRunOnce creates
        // the one-time task.
        store->m_startupLaunch = QStringLiteral("FALSE");
        RecordingMessages messages;
        testing::internal::CaptureStderr();
        // twice, as every save does: the window is told once
        for (int i = 0; i < 2; ++i)
        {
            if (c.operation == Operation::On || c.operation == Operation::Off)
                store->ApplyStartupLaunch(QString(), c.operation == Operation::On ? 1 : 2);
            else if (c.operation == Operation::Once)
                store->ScheduleRunOnce();
            else
                store->DeleteRunOnceTask(QStringLiteral("Once"));
        }
        ASSERT_TRUE(logon.launcher->WaitUntilIdle());
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        const auto shown = messages.Snapshot();
        if (c.heading)
        {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text,
                      QString::fromUtf8(c.heading) + QLatin1Char('\n') + QString::fromUtf8(c.reason));
            EXPECT_EQ(shown[0].style, 0);
        }
        else
        {
            EXPECT_TRUE(shown.empty()) << shown[0].text.toStdString();
        }
        if (c.detail)
        {
            const QString command = c.operation == Operation::On     ? kCreate
                                    : c.operation == Operation::Off  ? kDisable
                                    : c.operation == Operation::Once ? kCreateOnce
                                                                     : kDeleteOnce;
            // Two attempts, so each detail line appears exactly twice, once per attempt.
            EXPECT_EQ(errors.count(QStringLiteral("start at logon: the command ") + command +
                                   QLatin1Char(' ') + QString::fromUtf8(c.detail)),
                      2)
                << errors.toStdString();
        }
        else
        {
            EXPECT_FALSE(errors.contains(QStringLiteral("start at logon"))) << errors.toStdString();
        }
    }
}

// Mode 1 then mode 2 gives create, enable and disable, plus the one-time delete from start-up: 4
// calls. Each one is a hidden command line with no application name.
TEST_F(StartupLaunchTest, EveryCommandIsHiddenWithoutApplicationName)
{
    auto store = m.Make();
    store->ApplyStartupLaunch(QString(), 1);
    store->ApplyStartupLaunch(QString(), 2);
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    const std::vector<RecordingRunner::Call> calls = runner->Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (const RecordingRunner::Call& call : calls)
    {
        EXPECT_EQ(call.application, QString());
        EXPECT_TRUE(call.hidden);
        EXPECT_TRUE(call.waited); // waited for on the launcher's worker, never by the caller
    }
}

// The one-time task is created only when the setting is not on. DeleteRunOnceTask("Once") deletes
// the task named "drivers" plus that suffix.
TEST_F(StartupLaunchTest, RunOnceOnlyWhenNotStartingAtEveryLogon)
{
    auto store = m.Make();
    Commands();
    struct Case
    {
        const char* setting;
        QStringList expected;
    };
    const Case cases[] = {{"FALSE", {kCreateOnce}}, {"", {kCreateOnce}}, {"TRUE", {}}, {"true", {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        store->m_startupLaunch = QString::fromLatin1(c.setting);
        store->ScheduleRunOnce();
        EXPECT_EQ(Commands(), c.expected);
    }
    store->DeleteRunOnceTask(QStringLiteral("Once"));
    EXPECT_EQ(Commands(), QStringList{kDeleteOnce});
}

// An empty path, or one with a double quote, percent sign, control character or trailing
// backslash, registers nothing. Other paths, including shell characters, go into the command
// unchanged inside '"…"'.
TEST_F(StartupLaunchTest, ProgramPathIsInsertedUnchangedOrNotRegisteredAtAll)
{
    auto store = m.Make();
    Commands();
    RecordingMessages messages;
    struct Case
    {
        QString path;
        bool registered;
    };
    const Case cases[] = {
        {QStringLiteral("/opt/it's $HOME `id`/drivers"), true},
        {QStringLiteral("/opt/back\\slash/drivers"), true},
        {QStringLiteral("/opt/it's 100%/drivers"), false}, // desktops refuse the "%%" the entry would need
        {QStringLiteral("/opt/%u"), false},
        {QStringLiteral("/opt/a\"b/drivers"), false}, // the quote would end the quoted path
        {QStringLiteral("/opt/drivers\\"), false},    // the backslash would escape the closing quote
        {QStringLiteral("/opt/line\nbreak"), false},
        {QStringLiteral("/opt/tab\there"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.toStdString());
        // Read by the launcher's path lambda on the next registration.
        m.path = c.path;
        store->m_startupLaunch = QStringLiteral("FALSE");
        testing::internal::CaptureStderr();
        store->ApplyStartupLaunch(QString(), 1);
        store->ScheduleRunOnce();
        const std::string err = testing::internal::GetCapturedStderr();
        // a path that is not registered is named on standard error, once per attempt
        const std::string line = "Brenvik Drivers: start at logon: the program path \"" +
                                 c.path.toStdString() + "\" cannot be registered";
        size_t said = 0;
        for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
            ++said;
        // Two attempts per path, ApplyStartupLaunch and ScheduleRunOnce, so a rejected path is
        // named twice.
        EXPECT_EQ(said, c.registered ? 0u : 2u) << err;
        if (c.registered)
        {
            const QString quoted = QStringLiteral("'\"") + c.path + QStringLiteral("\"'");
            EXPECT_EQ(
                Commands(),
                QStringList({StartupLauncher::CreateCommand(QStringLiteral("drivers"), c.path), kEnable,
                             StartupLauncher::CreateOnceCommand(QStringLiteral("driversOnce"), c.path)}));
            EXPECT_TRUE(StartupLauncher::CreateCommand(QStringLiteral("drivers"), c.path).contains(quoted));
        }
        else
        {
            EXPECT_EQ(Commands(), QStringList());
        }
        // switching off needs no path
        store->ApplyStartupLaunch(QString(), 0);
        EXPECT_EQ(Commands(), QStringList{kDisable});
    }
    // the window hears of the first path that could not be registered, once in the run
    const auto shown = messages.Snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].text,
        QStringLiteral("Der Start bei der Anmeldung konnte nicht eingerichtet werden:\nDer Pfad des "
                       "Programms kann nicht eingetragen werden: Er ist leer, enthält ein "
                       "Anführungszeichen, ein Prozentzeichen oder ein Steuerzeichen, oder er endet mit "
                       "einem umgekehrten Schrägstrich."));
}

// Before Vista no schtasks command is ever run, not even the start-up delete.
TEST_F(StartupLaunchTest, BeforeVistaTheRunKeysHoldTheProgramPath)
{
    m.UseWindowsXp();
    auto store = m.Make();
    EXPECT_EQ(Commands(), QStringList()); // no one-time task to delete

    store->m_startupLaunch = QStringLiteral("True");
    store->SaveConfigIni();
    EXPECT_EQ(m.RunValue(kRunKey), kPath); // a string value, without quotes
    // The raw value holds the path as UTF-16 with a terminating zero: (length + 1) × 2 bytes.
    EXPECT_EQ(m.fx.registry->ReadValue(kRunKey, kTitle)->size(), (kPath.size() + 1) * 2);

    store->m_startupLaunch = QStringLiteral("FALSE");
    store->SaveConfigIni();
    EXPECT_EQ(m.RunValue(kRunKey), std::nullopt);
    // Mode 0 with the setting off deletes the already missing value without any report.
    store->ApplyStartupLaunch(QString(), 0); // deleting a missing value goes unnoticed
    EXPECT_EQ(m.RunValue(kRunKey), std::nullopt);

    // With the setting off, the one-time start goes into RunOnce, and Run stays empty.
    store->ScheduleRunOnce();
    EXPECT_EQ(m.RunValue(kRunOnceKey), kPath);
    EXPECT_EQ(m.RunValue(kRunKey), std::nullopt);

    m.fx.registry->DeleteValue(kRunOnceKey, kTitle);
    store->m_startupLaunch = QStringLiteral("TRUE");
    // With the setting on, no RunOnce value is written.
    store->ScheduleRunOnce();
    EXPECT_EQ(m.RunValue(kRunOnceKey), std::nullopt);
    EXPECT_EQ(Commands(), QStringList());
}

// Before Vista, a Run value that cannot be written or deleted (the registry file's folder is read-only) is
// told like a task that cannot be made or switched off, with the registry file and the reason.
TEST(StartupLaunchBeforeVista, ARunValueThatCannotBeChangedIsTold)
{
    // on writes a Run value and off deletes one. Both fail because the registry file's folder is
    // read-only.
    for (const bool on : {true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        LogonFixture logon{std::make_shared<RecordingRunner>()};
        logon.UseWindowsXp();
        auto store = logon.Make();
        const QString file = logon.fx.registry->FilePath();
        if (!on)
        {
            // Gives the off case a value to fail to delete.
            ASSERT_TRUE(logon.fx.registry->WriteString(kRunKey, kTitle, kPath));
        }
        store->m_startupLaunch = on ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        RecordingMessages messages;
        QString errors;
        {
            const WriteProtectedFolder readOnly(QFileInfo(file).path());
            ASSERT_TRUE(readOnly.made) << "the file system keeps no folder from being written";
            testing::internal::CaptureStderr();
            store->ApplyStartupLaunch(QString(), 0);
            // Standard error is taken before waiting for the worker. The registry report must
            // therefore already have been written when ApplyStartupLaunch returned.
            errors = QString::fromStdString(testing::internal::GetCapturedStderr());
            ASSERT_TRUE(logon.launcher->WaitUntilIdle());
        }
        // A failed write leaves no value, and a failed delete leaves the old one.
        EXPECT_EQ(logon.RunValue(kRunKey), on ? std::nullopt : std::optional<QString>(kPath));
        const auto shown = messages.Snapshot();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, (on ? QStringLiteral("Der Start bei der Anmeldung konnte nicht eingerichtet "
                                                      "werden:\n")
                                     : QStringLiteral("Der Start bei der Anmeldung konnte nicht abgeschaltet "
                                                      "werden:\n")) +
                                     file + QStringLiteral("\nZugriff verweigert."));
        EXPECT_TRUE(errors.startsWith(QStringLiteral("Brenvik Drivers: start at logon: the value \"Brenvik "
                                                     "Drivers\" of ") +
                                      kRunKey + (on ? " cannot be written in " : " cannot be deleted in ") +
                                      file))
            << errors.toStdString();

        // a value that is not there needs no deleting, and is no failure
        if (!on)
        {
            // With the value gone, the delete has nothing to do, so the read-only folder produces
            // no report.
            ASSERT_TRUE(logon.fx.registry->DeleteValue(kRunKey, kTitle));
            const WriteProtectedFolder readOnly(QFileInfo(file).path());
            testing::internal::CaptureStderr();
            store->ApplyStartupLaunch(QString(), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
    }
}

TEST_F(StartupLaunchTest, CommandsRunOneAfterAnotherWithoutHoldingTheCaller)
{
    auto store = m.Make();
    Commands();
    // Closed, so the first command blocks inside RunProcessAndWait.
    runner->SetGate(false); // every command "runs" until the gate opens

    store->ApplyStartupLaunch(QString(), 1); // returns although the create command has not ended
    // Waits until the create command is actually running before queuing the others.
    ASSERT_TRUE(runner->WaitForCalls(1));
    store->ApplyStartupLaunch(QString(), 2);
    store->ScheduleRunOnce();
    store->DeleteRunOnceTask(QStringLiteral("Once"));
    // the create command is still running, so nothing else has started
    EXPECT_EQ(runner->Calls().size(), 1u);
    // A zero wait returns false at once while a command is still blocked.
    EXPECT_FALSE(m.launcher->WaitUntilIdle(0ms));

    runner->SetGate(true);
    // Queued requests run in the order they were made once the gate opens.
    EXPECT_EQ(Commands(), QStringList({kCreate, kEnable, kDisable, kCreateOnce, kDeleteOnce}));
}

// ---- with our schtasks program ----

QString Tool()
{
    // The schtasks program built alongside the tests, which keeps tasks as autostart entries.
    return QStringLiteral(BRENVIK_BINARY_DIR "/bin/schtasks");
}

// Every file and folder below root, relative to it.
QStringList Everything(const QString& root)
{
    // Hidden and system entries are included. Each path is made relative to root, and the list is
    // sorted so comparisons do not depend on directory order.
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(root.size() + 1);
    found.sort();
    return found;
}

// Points XDG_CONFIG_HOME into a temporary home so the program's autostart entries land there, and
// uses the real process runner.
class RealTasksTest : public ::testing::Test
{
protected:
    RealTasksTest()
    {
        m_env.Set("XDG_CONFIG_HOME", m_home.FilePath(QStringLiteral("config")));
        // a start that chooses no machine or service registers the program alone
        for (const char* name : {"BRENVIK_MACHINE", "BRENVIK_SERVICE", "BRENVIK_CA_FILE"})
            m_env.Set(name, std::nullopt);
    }

    // Raw bytes of the autostart entry for task.
    QByteArray Entry(const QString& task) const
    {
        return m_home.Read(QStringLiteral("config/autostart/") + task + QStringLiteral(".desktop"));
    }
    bool HasEntry(const QString& task) const
    {
        return m_home.Exists(QStringLiteral("config/autostart/") + task + QStringLiteral(".desktop"));
    }

    TempFolder m_home;
    EnvGuard m_env;
    LogonFixture m{std::make_shared<platform::SystemProcessRunner>()};
};

// In the Exec line, $ and ` in the path are preceded by a doubled backslash. Disabling changes
// only Hidden=false to Hidden=true.
TEST_F(RealTasksTest, SettingsBecomeAutostartEntries)
{
    ASSERT_TRUE(QFileInfo(Tool()).isExecutable());
    m.path = QStringLiteral("/opt/My Apps/it's $HOME `id`/drivers");
    const QByteArray exec = R"(Exec="/opt/My Apps/it's \\$HOME \\`id\\`/drivers" /Y:10)";
    const QByteArray enabled =
        "[Desktop Entry]\nType=Application\nName=drivers\n" + exec + "\nTerminal=false\nHidden=false\n";
    QByteArray disabled = enabled;
    disabled.replace("Hidden=false", "Hidden=true");

    // Without an autostart folder, the start-up delete and this disable fail without a report, and
    // no file or folder is created.
    auto store = m.Make(); // deleting the missing one-time task fails unseen
    store->m_startupLaunch = QStringLiteral("FALSE");
    store->SaveConfigIni(); // disabling a task that never existed fails unseen
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_EQ(Everything(m_home.Path()), QStringList());

    store->m_startupLaunch = QStringLiteral("TRUE");
    store->SaveConfigIni();
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_EQ(Entry(QStringLiteral("drivers")), enabled);

    store->m_startupLaunch = QStringLiteral("FALSE");
    store->SaveConfigIni();
    store->ScheduleRunOnce();
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_EQ(Entry(QStringLiteral("drivers")), disabled);
    QByteArray once = enabled;
    // The one-time entry differs from the enabled one only in its Name.
    once.replace("Name=drivers", "Name=driversOnce");
    EXPECT_EQ(Entry(QStringLiteral("driversOnce")), once);
    EXPECT_EQ(Everything(m_home.Path()),
              (QStringList{"config", "config/autostart", "config/autostart/drivers.desktop",
                           "config/autostart/driversOnce.desktop"}));

    // the next start removes the one-time task
    store.reset();
    store = m.Make();
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_FALSE(HasEntry(QStringLiteral("driversOnce")));
    EXPECT_EQ(Entry(QStringLiteral("drivers")), disabled);
}

// With our schtasks, a task that cannot be written (a file stands where the autostart folder belongs) is
// told.
TEST_F(RealTasksTest, ATaskThatCannotBeWrittenIsTold)
{
    // A plain file where the autostart folder belongs makes the program exit with status 1.
    m_home.Write(QStringLiteral("config/autostart"), "not a folder");
    auto store = m.Make();
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    RecordingMessages messages;
    testing::internal::CaptureStderr();
    store->m_startupLaunch = QStringLiteral("TRUE");
    store->SaveConfigIni();
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    const auto shown = messages.Snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Der Start bei der Anmeldung konnte nicht eingerichtet werden:\n"
                                            "Das Programm schtasks meldet den Fehler 1."));
    EXPECT_TRUE(errors.contains(QStringLiteral("ended with exit status 1"))) << errors.toStdString();
}

// With our schtasks and an autostart folder that cannot be written: switching off an existing task, and
// deleting an existing one-time task, are told; switching off a task that was never made is not.
TEST_F(RealTasksTest, ASwitchOffOrDeleteThatCannotBeWrittenIsTold)
{
    const struct
    {
        const char* what;
        const char* task; // made before the folder becomes read-only; nullptr: none
        bool deleteOnce;  // else: switch start at logon off
        const char* heading;
    } cases[] = {
        {"switch off", "drivers", false, "Der Start bei der Anmeldung konnte nicht abgeschaltet werden:"},
        {"delete the one-time task", "driversOnce", true,
         "Der einmalige Start bei der nächsten Anmeldung konnte nicht entfernt werden:"},
        {"switch off a task never made", nullptr, false, nullptr},
        {"delete a one-time task never made", nullptr, true, nullptr},
    };
    // Each case gets its own home, environment and store, so the once-per-run window message is
    // not spent by an earlier case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder home;
        EnvGuard env;
        env.Set("XDG_CONFIG_HOME", home.FilePath(QStringLiteral("config")));
        LogonFixture logon{std::make_shared<platform::SystemProcessRunner>()};
        auto store = logon.Make();
        ASSERT_TRUE(logon.launcher->WaitUntilIdle());
        const QString folder = home.FilePath(QStringLiteral("config/autostart"));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The content of the pre-made entry does not matter, only that the file exists.
        if (c.task)
            home.Write(QStringLiteral("config/autostart/%1.desktop").arg(c.task),
                       "[Desktop Entry]\nType=Application\nName=x\nExec=/opt/x\nHidden=false\n");
        const QStringList before = Everything(home.Path());
        RecordingMessages messages;
        QString errors;
        {
            const WriteProtectedFolder readOnly(folder);
            ASSERT_TRUE(readOnly.made) << "the file system keeps no folder from being written";
            testing::internal::CaptureStderr();
            store->m_startupLaunch = QStringLiteral("FALSE");
            if (c.deleteOnce)
                store->DeleteRunOnceTask(QStringLiteral("Once"));
            else
                store->ApplyStartupLaunch(QString(), 0);
            ASSERT_TRUE(logon.launcher->WaitUntilIdle());
            errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        }
        // The read-only folder keeps every entry as it was, whether or not a failure is told.
        EXPECT_EQ(Everything(home.Path()), before);
        const auto shown = messages.Snapshot();
        if (!c.heading)
        {
            EXPECT_TRUE(shown.empty());
            EXPECT_FALSE(errors.contains(QStringLiteral("start at logon"))) << errors.toStdString();
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QString::fromUtf8(c.heading) +
                                     QStringLiteral("\nDas Programm schtasks meldet den Fehler 1."));
        EXPECT_TRUE(errors.contains(QStringLiteral("ended with exit status 1"))) << errors.toStdString();
    }
}

// Paths with a quote, a line break that would start a new section, or a percent sign are refused
// before the program runs, so not even the config folder is created.
TEST_F(RealTasksTest, PathsTheCommandCannotCarryRegisterNothing)
{
    auto store = m.Make();
    for (const QString& path :
         {QStringLiteral("/opt/a\"b/drivers"), QStringLiteral("/opt/line\n[Other]\nExec=x"),
          QStringLiteral("/opt/100%/drivers")})
    {
        m.path = path;
        store->ApplyStartupLaunch(QString(), 1);
        store->m_startupLaunch = QStringLiteral("FALSE");
        store->ScheduleRunOnce();
    }
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_EQ(Everything(m_home.Path()), QStringList());
}

TEST_F(RealTasksTest, TheLastSettingWins)
{
    auto store = m.Make();
    // Thirty alternating settings end with i = 29, which is odd and therefore "FALSE". Queued
    // commands run in order, so the entry ends hidden.
    for (int i = 0; i < 30; ++i)
    {
        store->m_startupLaunch = i % 2 ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
        store->ApplyStartupLaunch(QString(), 0);
    }
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_TRUE(Entry(QStringLiteral("drivers")).endsWith("Hidden=true\n"));
    store->m_startupLaunch = QStringLiteral("TRUE");
    store->ApplyStartupLaunch(QString(), 0);
    ASSERT_TRUE(m.launcher->WaitUntilIdle());
    EXPECT_TRUE(Entry(QStringLiteral("drivers")).endsWith("Hidden=false\n"));
}

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// exitCode stays -1 when the program does not finish within 60 s, or does not start. Its output is
// decoded as UTF-8.
ToolRun RunTool(const QStringList& arguments)
{
    QProcess process;
    process.start(Tool(), arguments);
    ToolRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Deleting a task that no longer exists exits with status 3, which the launcher takes as "no task"
// for a disable or delete.
TEST_F(RealTasksTest, SchtasksProgramKeepsTasks)
{
    ToolRun run = RunTool({"/CREATE", "/F", "/SC", "ONLOGON", "/DELAY", "0000:10", "/TN", "drivers", "/TR",
                           "'/opt/My Apps/drivers'", "/RL", "HIGHEST"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              QStringLiteral("SUCCESS: The scheduled task \"drivers\" has successfully been created.\n"));
    EXPECT_EQ(run.err, QString());
    EXPECT_EQ(Entry(QStringLiteral("drivers")), QByteArray("[Desktop Entry]\nType=Application\nName=drivers\n"
                                                           "Exec=\"/opt/My Apps/drivers\" /Y:10\n"
                                                           "Terminal=false\nHidden=false\n"));

    EXPECT_EQ(RunTool({"/Change", "/TN", "drivers", "/DISABLE"}).exitCode, 0);
    EXPECT_TRUE(Entry(QStringLiteral("drivers")).endsWith("Hidden=true\n"));
    EXPECT_EQ(RunTool({"/Change", "/TN", "drivers", "/ENABLE"}).exitCode, 0);
    EXPECT_TRUE(Entry(QStringLiteral("drivers")).endsWith("Hidden=false\n"));
    EXPECT_EQ(RunTool({"/Delete", "/F", "/TN", "drivers"}).exitCode, 0);
    EXPECT_FALSE(HasEntry(QStringLiteral("drivers")));

    run = RunTool({"/Delete", "/F", "/TN", "drivers"});
    EXPECT_EQ(run.exitCode, 3); // no such task
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err, QStringLiteral("ERROR: The system cannot find the file specified.\n"));
}

// Surrounding single quotes of /TR are stripped, inner double quotes and $ are escaped, and a
// program with percent signs, control characters or a relative path is refused with exit status 2
// and no entry.
TEST_F(RealTasksTest, SchtasksProgramEscapesOddPathsAndRejectsBadInput)
{
    struct Case
    {
        QString program;  // the /TR argument as the program receives it
        const char* exec; // nullptr: rejected
    };
    const Case cases[] = {
        {QStringLiteral("'/opt/two  blanks/drivers'"), R"("/opt/two  blanks/drivers" /Y:10)"},
        {QStringLiteral("'/opt/it's/drivers'"), R"("/opt/it's/drivers" /Y:10)"},
        {QStringLiteral("/opt/say \"hi\"/drivers"), R"("/opt/say \\"hi\\"/drivers" /Y:10)"},
        {QStringLiteral("'/opt/100%/%u'"), nullptr}, // desktops refuse the "%%" the entry would need
        {QStringLiteral("/opt/$(reboot)"), R"x("/opt/\\$(reboot)" /Y:10)x"},
        {QStringLiteral("'/opt/line\nExec=/bin/evil'"), nullptr},
        {QStringLiteral("/opt/cr\r"), nullptr},
        {QStringLiteral("relative/drivers"), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.program.toStdString());
        const ToolRun run = RunTool({"/Create", "/F", "/SC", "ONLOGON", "/DELAY", "0000:10", "/RL", "HIGHEST",
                                     "/TN", "driversOnce", "/TR", c.program});
        if (c.exec)
        {
            EXPECT_EQ(run.exitCode, 0);
            const QList<QByteArray> lines = Entry(QStringLiteral("driversOnce")).split('\n');
            ASSERT_GE(lines.size(), 4);
            EXPECT_EQ(lines[3], QByteArray("Exec=") + c.exec);
        }
        else
        {
            // a program it cannot take: a command line it cannot use
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("ERROR: Invalid syntax. ")));
            EXPECT_FALSE(HasEntry(QStringLiteral("driversOnce")));
        }
        // Removes any entry the case wrote, so the next case checks only its own.
        QFile::remove(m_home.FilePath(QStringLiteral("config/autostart/driversOnce.desktop")));
    }

    // Task names containing a slash, dot names and the empty name are refused, so a name cannot
    // point outside the autostart folder.
    for (const char* name : {"a/b", "..", "../drivers", "../../escape", ".", ""})
    {
        SCOPED_TRACE(name);
        const ToolRun run = RunTool({"/Create", "/F", "/SC", "ONLOGON", "/TN", name, "/TR", "/opt/drivers"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(
            run.err.startsWith(QStringLiteral("ERROR: Invalid syntax. The task name is not a plain name.\n")))
            << run.err.toStdString();
    }
    EXPECT_EQ(RunTool({"/Create", "/F"}).exitCode, 2);
    EXPECT_EQ(RunTool({}).exitCode, 2); // no command at all: the usage
    // The folder made by the accepted cases remains, but every entry has been removed and no
    // refused call added one.
    EXPECT_EQ(Everything(m_home.Path()), (QStringList{"config", "config/autostart"}));
}
} // namespace
