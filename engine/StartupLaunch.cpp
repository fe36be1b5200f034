/*
 * Turns the start-at-logon setting into scheduler command lines (Vista and later) or Run/RunOnce
 * registry values (before Vista), and runs the commands in order on one worker thread. Callers
 * queue Commands through Post under m_mutex. Work pops them one at a time and runs each through
 * the process runner, and Examine writes any failure to standard error and hands a reason to Tell
 * for the window. Report writes a failure found on the caller's thread to standard error at once,
 * and queues an entry with an empty command line so its window message comes from the worker in
 * queue order. The destructor lets the worker drain the queue before joining it.
 */
#include "engine/StartupLaunch.h"

#include "engine/DataStore.h"
#include "platform/Autostart.h"
#include "platform/ShellOpen.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"
#include "platform/UserRegistry.h"

#include <cerrno>
#include <cstdio>

namespace
{
// String-table resource numbers for LoadStringRes: the title names the Run value, and the other
// numbers head the failure messages.
constexpr int kApplicationTitleId = 57344;
// the headings of the messages: what did not happen
constexpr int kNotRegisteredId = 1017;
constexpr int kNotSwitchedOffId = 1041;
constexpr int kOnceNotRemovedId = 1042;
constexpr int kPathUnregistrableId = 1043;
const QString kSchedulerProgram = QStringLiteral("schtasks");

// The line standard error gets for a program path that no task can carry.
QString UnregistrableLine(const QString& path)
{
    return QStringLiteral(
               "Brenvik Drivers: start at logon: the program path \"%1\" cannot be registered (it is "
               "empty or holds a double quote, a \"%\", a control character or a backslash at its end).")
        .arg(path);
}

// Mode 1 forces on (the RunOnce value), mode 0 follows the stored setting (so "true" counts as
// on), and any other mode means off.
bool IsOn(const CDataStore& store, int mode)
{
    if (mode == 1)
        return true;
    if (mode == 0)
        return store.GetStartupLaunch().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    return false;
}
} // namespace

StartupLauncher::StartupLauncher(std::shared_ptr<platform::IProcessRunner> runner,
                                 ProgramPathSource programPath)
    : m_runner(std::move(runner)), m_programPath(std::move(programPath))
{
    m_worker = std::thread([this] { Work(); });
}

StartupLauncher::~StartupLauncher()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so Work cannot test its predicate and then miss the wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Blocks until every queued command has run, each taking up to kCommandTimeout.
    m_worker.join();
}

QString StartupLauncher::CreateCommand(const QString& task, const QString& path)
{
    // The path goes in as '"path"': CanRegister splits exactly this form to check that the path
    // survives as one argument, e.g. /opt/b gives /TR '"/opt/b"'.
    return QStringLiteral("schtasks /CREATE /F /SC ONLOGON /DELAY 0000:10 /TN \"") + task +
           QStringLiteral("\" /TR '\"") + path + QStringLiteral("\"' /RL HIGHEST");
}

QString StartupLauncher::EnableCommand(const QString& task)
{
    return QStringLiteral("schtasks /Change /TN \"") + task + QStringLiteral("\" /ENABLE");
}

QString StartupLauncher::DisableCommand(const QString& task)
{
    return QStringLiteral("schtasks /Change /TN \"") + task + QStringLiteral("\" /DISABLE");
}

QString StartupLauncher::CreateOnceCommand(const QString& task, const QString& path)
{
    return QStringLiteral("schtasks /Create /F /SC ONLOGON /DELAY 0000:10 /RL HIGHEST /TN \"") + task +
           QStringLiteral("\" /TR '\"") + path + QStringLiteral("\"'");
}

QString StartupLauncher::DeleteCommand(const QString& task)
{
    return QStringLiteral("schtasks /Delete /F /TN \"") + task + QLatin1Char('"');
}

bool StartupLauncher::CanRegister(const QString& path)
{
    // a "%" would have to be written as "%%" in the entry, and GLib-based desktops refuse such an entry
    if (path.isEmpty() || platform::HoldsControlCharacter(path) || path.contains(QLatin1Char('%')))
        return false;
    // A dummy task name is enough, since only the /TR argument is checked: after the split it must
    // be the path between single quotes.
    const QStringList arguments = platform::SplitCommandLine(CreateCommand(QStringLiteral("task"), path));
    const qsizetype at = arguments.indexOf(QStringLiteral("/TR"));
    // The count is 13: schtasks, /CREATE and /F, then the pairs /SC, /DELAY, /TN, /TR and /RL. A
    // path split into more pieces raises the count.
    return at >= 0 && at + 1 < arguments.size() &&
           arguments[at + 1] == QLatin1Char('\'') + path + QLatin1Char('\'') &&
           arguments.size() == 13; // nothing of the path spilled into further arguments
}

QString StartupLauncher::WindowProgramPath()
{
    const QString folder = platform::ProgramFolder();
    if (folder.isEmpty())
        return QString();
    // E.g. folder /usr/lib/x gives /usr/lib/x/brenvik-drivers.
    return folder + QStringLiteral("/brenvik-drivers");
}

QString StartupLauncher::RunKey(const QString& suffix)
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run") + suffix;
}

void StartupLauncher::ApplyStartupLaunch(const CDataStore& store, const QString& suffix, int mode)
{
    const QString path = m_programPath();
    const bool on = IsOn(store, mode);
    // Off only disables the task, and noTaskIsFine keeps a task that was never made from counting
    // as a failure. On posts create and enable in one call, so no other caller's command lands
    // between them.
    if (store.IsVistaOrLater())
    {
        const QString task = store.GetProductShortName() + suffix;
        if (!on)
            Post({{DisableCommand(task), kNotSwitchedOffId, true, {}}});
        else if (CanRegister(path)) // a path the command cannot carry is not registered at all
            Post({{CreateCommand(task, path), kNotRegisteredId, false, {}},
                  {EnableCommand(task), kNotRegisteredId, false, {}}});
        else
            Report(kNotRegisteredId, UnregistrableLine(path), platform::LoadStringRes(kPathUnregistrableId));
        return;
    }

    // Before Vista: a value named by the application's title under Run (or RunOnce), holding the path.
    const std::shared_ptr<platform::UserRegistry>& registry = store.Environment().registry;
    // Without a registry nothing is written, and nothing is told.
    if (!registry)
        return;
    const QString key = RunKey(suffix);
    const QString title = platform::LoadStringRes(kApplicationTitleId);
    // a value that is not there needs no deleting
    if (!on && !registry->ReadValue(key, title))
        return;
    // Cleared so that a stale errno is not blamed. When it is still zero after the failure, the
    // message says only "failed" and the reason is just the file path.
    errno = 0;
    if (on ? registry->WriteString(key, title, path) : registry->DeleteValue(key, title))
        return;
    const int error = errno;
    const QString why = error != 0 ? platform::SystemErrorWords(error) : QStringLiteral("failed");
    QString reason = registry->FilePath();
    if (error != 0)
        reason += QLatin1Char('\n') + platform::SystemErrorText(error);
    Report(on ? kNotRegisteredId : kNotSwitchedOffId,
           QStringLiteral("Brenvik Drivers: start at logon: the value \"%1\" of %2 cannot be %3 in %4: %5")
               .arg(title, key, on ? QStringLiteral("written") : QStringLiteral("deleted"),
                    registry->FilePath(), why),
           reason);
}

void StartupLauncher::ScheduleRunOnce(const CDataStore& store)
{
    // the program starts at every logon anyway
    if (store.GetStartupLaunch().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return;
    // Before Vista, mode 1 writes the RunOnce value even though the setting is off.
    if (!store.IsVistaOrLater())
    {
        ApplyStartupLaunch(store, QStringLiteral("Once"),
                           1); // the RunOnce value; the system removes it after use
        return;
    }
    const QString path = m_programPath();
    // Only a create, with /F replacing an earlier "Once" task; no enable command follows it.
    if (CanRegister(path))
        Post({{CreateOnceCommand(store.GetProductShortName() + QStringLiteral("Once"), path),
               kNotRegisteredId,
               false,
               {}}});
    else
        Report(kNotRegisteredId, UnregistrableLine(path), platform::LoadStringRes(kPathUnregistrableId));
}

void StartupLauncher::DeleteRunOnceTask(const CDataStore& store, const QString& suffix)
{
    // noTaskIsFine: a task that is already gone exits with kNoSuchTask, and that is not told.
    Post({{DeleteCommand(store.GetProductShortName() + suffix), kOnceNotRemovedId, true, {}}});
}

void StartupLauncher::Report(int headingId, const QString& line, const QString& reason)
{
    // Written on the caller's thread at once; the window message waits in the queue behind the
    // commands already posted.
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
    Post({{QString(), headingId, false, reason}});
}

bool StartupLauncher::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // m_running is checked too: an empty queue while the last command still runs is not idle.
    return m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_running; });
}

void StartupLauncher::Post(const std::vector<Command>& commands)
{
    {
        std::lock_guard lock(m_mutex);
        for (const Command& command : commands)
            m_queue.push_back(command);
    }
    m_wake.notify_one();
}

void StartupLauncher::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        // With m_stopping set but commands left, the loop goes on, which is why the destructor
        // drains the queue.
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return; // ending, and nothing left to run
        const Command command = m_queue.front();
        m_queue.pop_front();
        m_running = true;
        // Unlocked while the command runs (up to 10 seconds), so Post and WaitUntilIdle are not
        // held up.
        lock.unlock();
        // no window; the worker waits for its end and looks at how it ended
        if (command.commandLine.isEmpty())
            Tell(command.headingId, command.reason);
        else
            Examine(command,
                    m_runner->RunProcessAndWait(QString(), command.commandLine, true, kCommandTimeout));
        lock.lock();
        m_running = false;
        // Waiters are woken only once the queue is empty after a command has finished.
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

void StartupLauncher::Examine(const Command& command, const platform::CommandOutcome& outcome)
{
    QString detail;
    QString reason;
    if (outcome.result < 0)
    {
        // A failed start without an error number still gets words, through EINVAL; ENOENT is told
        // as the scheduler not being installed.
        const int error = outcome.startError != 0 ? outcome.startError : EINVAL;
        detail = QStringLiteral("cannot be started: %1").arg(platform::SystemErrorWords(error));
        reason = error == ENOENT ? platform::ProgramNotInstalledText(kSchedulerProgram)
                                 : platform::SystemErrorText(error);
    }
    else if (!outcome.exit)
    {
        // it may still finish: only standard error hears of it
        detail = QStringLiteral("did not end within %1 seconds").arg(kCommandTimeout.count() / 1000);
    }
    else if (!outcome.exit->Succeeded() && !(command.noTaskIsFine && !outcome.exit->signalled &&
                                             outcome.exit->code == platform::kNoSuchTask))
    {
        // the scheduler runs without a terminal: its own words are not kept
        const int status = outcome.exit->signalled ? 128 + outcome.exit->code : outcome.exit->code;
        detail = outcome.exit->signalled ? QStringLiteral("was ended by signal %1").arg(outcome.exit->code)
                                         : QStringLiteral("ended with exit status %1").arg(status);
        reason = platform::ProgramFailedText(kSchedulerProgram, status);
    }
    // An empty detail means success, or a missing task where that is fine: nothing is written.
    if (detail.isEmpty())
        return;
    std::fprintf(stderr, "Brenvik Drivers: start at logon: the command %s %s\n",
                 command.commandLine.toUtf8().constData(), detail.toUtf8().constData());
    std::fflush(stderr);
    // A timeout leaves reason empty, so only standard error hears of it.
    if (!reason.isEmpty())
        Tell(command.headingId, reason);
}

void StartupLauncher::Tell(int headingId, const QString& reason)
{
    // Only the first failure reaches the window for the launcher's whole life. m_told is touched
    // only on the worker thread, so it needs no lock.
    if (m_told)
        return;
    m_told = true;
    ShowAppMessage(platform::LoadStringRes(headingId) + QLatin1Char('\n') + reason, 0);
}
