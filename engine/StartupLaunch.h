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
// its command line and reason, and the first such failure of a run is shown in the program's message box (in
// German), since start at logon then does not do what the setting says; later saves fail the same way and are
// not shown again. A disable or delete command whose task does not exist (the scheduler's own exit status for
// it) is no failure: it is the usual case of a task that was never made. A program path that no task can
// carry, and a Run value of the registry that cannot be written or deleted (before Vista), are told the same
// way.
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

    // Whether a program path can be registered as a task: it holds no control character and no "%" (desktops
    // refuse the entry that would carry it), and the create command carries it unchanged (a double quote, or
    // a backslash at its end, would change it on the way). A path that cannot be registered is named on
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
        bool noTaskIsFine;   // a task that does not exist is what this command expects to meet
        QString reason;      // a failure met before: shown in the window (once a run) by the worker
    };
    void Post(const std::vector<Command>& commands);
    void Work();
    void Examine(const Command& command, const platform::CommandOutcome& outcome);
    // Shows heading and reason in the window when nothing was shown in this run yet (worker thread only).
    void Tell(int headingId, const QString& reason);
    // A failure met on the caller's thread: standard error at once, the window through the worker.
    void Report(int headingId, const QString& line, const QString& reason);

    std::shared_ptr<platform::IProcessRunner> m_runner;
    ProgramPathSource m_programPath;

    std::mutex m_mutex;
    std::condition_variable m_wake; // work arrived, or the launcher ends
    std::condition_variable m_idle; // the queue ran empty
    std::deque<Command> m_queue;
    bool m_told = false;    // a failure was shown in the window (worker thread only)
    bool m_running = false; // a command is running now
    bool m_stopping = false;
    std::thread m_worker;
};
