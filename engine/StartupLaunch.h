#pragma once
// Start at logon. From Windows Vista on the program registers logon tasks with the task scheduler command
// "schtasks" (our own program, built beside this one, keeps them as XDG autostart entries); before Vista it
// writes its path under the current user's Run or RunOnce key of the registry file.
//
// What starts at logon is always the window program, "brenvik-drivers" in the folder of the running program,
// whichever program saved the settings: the console tool beside it registers the window, never itself (it
// would only scan and end at every logon). "schtasks" runs with this program's environment, so the entry it
// writes carries the machine image, service and certificate authority this start looks after (see
// platform/Autostart.h).
//
// Order: the scheduler commands run one after another, in the order they were asked for, on one worker thread
// of the launcher. The caller only queues them and never waits; the worker waits for each command to end (at
// most 10 seconds) before it starts the next. So a "disable" asked for before a "create" can never land after
// it and leave the task off while the setting says on.
//
// Failures: a command that cannot be started (no "schtasks") or that fails is written to standard error with
// its command line and reason, and shown in the program's message box (in German), since start at logon then
// does not do what the setting says. What the user just asked for (the settings page's save, the one-time
// start of a restore's restart) is shown each time it fails, once for the commands of one request; the saves
// the program makes itself (at start, after a scan) show only the first failure of a run, as they fail the
// same way again and again. A disable or delete command whose task does not exist (the scheduler's own exit
// status for it) is no failure: it is the usual case of a task that was never made; nor is one that finds no
// "schtasks" at all, since no task can exist without the scheduler: standard error alone hears of those. A
// program path that no task can carry, and a Run value of the registry that cannot be written or deleted
// (before Vista), are told the same way.
#include "engine/EngineHooks.h"
#include "platform/Process.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class StartupLauncher : public IStartupLauncher
{
public:
    using ProgramPathSource = std::function<QString()>;

    // runner starts the command lines; programPath reads the path of the program to register.
    explicit StartupLauncher(std::shared_ptr<platform::IProcessRunner> runner,
                             ProgramPathSource programPath = &WindowProgramPath);
    // Runs what is still queued, then ends the worker.
    ~StartupLauncher() override;
    StartupLauncher(const StartupLauncher&) = delete;
    StartupLauncher& operator=(const StartupLauncher&) = delete;

    void ApplyStartupLaunch(const CDataStore& store, const QString& suffix, int mode) override;
    void ApplyStartupLaunchForUser(const CDataStore& store) override;
    void ScheduleRunOnce(const CDataStore& store) override;
    void DeleteRunOnceTask(const CDataStore& store, const QString& suffix) override;

    // Waits until every queued command has run. True when the queue is empty in time.
    bool WaitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(60)) override;

    // The command lines, character for character; task and path are inserted as they are.
    static QString CreateCommand(const QString& task, const QString& path);
    static QString EnableCommand(const QString& task);
    static QString DisableCommand(const QString& task);
    static QString CreateOnceCommand(const QString& task, const QString& path);
    static QString DeleteCommand(const QString& task);

    // Whether a program path can be registered as a task: it holds no control character, no "%" (desktops
    // refuse the entry that would carry it) and no U+FFFD (where the name's bytes are no UTF-8, the entry
    // would name another program), and the create command carries it unchanged (a double quote, or a
    // backslash at its end, would change it on the way). A path that cannot be registered is named on
    // standard error and nothing is registered.
    static bool CanRegister(const QString& path);

    // The window program: "brenvik-drivers" in the running program's folder (empty when that is unknown).
    static QString WindowProgramPath();

    // The registry key of the start values before Vista, followed by the suffix ("Once": the RunOnce key).
    static QString RunKey(const QString& suffix);

    static constexpr std::chrono::milliseconds kCommandTimeout{10000};

private:
    struct Command
    {
        QString commandLine; // empty: nothing to run, only reason to show
        int headingId;       // the message's heading when it fails
        bool noTaskIsFine;   // switches off or removes a task: one that does not exist is what it expects
        QString reason;      // a failure met before: shown in the window by the worker
        bool usersRequest = false; // what the user just asked for: told each time, not once a run
        quint64 request = 0;       // the commands posted together share it (set by Post)
    };
    void Apply(const CDataStore& store, const QString& suffix, int mode, bool usersRequest);
    void Post(std::vector<Command> commands);
    void Work();
    void Examine(const Command& command, const platform::CommandOutcome& outcome);
    // Shows heading and reason in the window: for the user's request once per request, for the program's own
    // once a run (worker thread only).
    void Tell(const Command& command, const QString& reason);
    // A failure met on the caller's thread: standard error at once, the window through the worker.
    void Report(int headingId, const QString& line, const QString& reason, bool usersRequest);

    std::shared_ptr<platform::IProcessRunner> m_runner;
    ProgramPathSource m_programPath;

    std::mutex m_mutex;
    std::condition_variable m_wake; // work arrived, or the launcher ends
    std::condition_variable m_idle; // the queue ran empty
    std::deque<Command> m_queue;
    quint64 m_requests = 0; // requests posted so far
    bool m_told = false;    // a failure was shown in the window (worker thread only)
    quint64 m_toldRequest = 0; // the request whose failure was shown last (worker thread only)
    bool m_running = false; // a command is running now
    bool m_stopping = false;
    std::thread m_worker;
};
