#include "engine/StartupLaunch.h"

#include "engine/DataStore.h"
#include "platform/Autostart.h"
#include "platform/StringTable.h"
#include "platform/UserRegistry.h"

#include <cstdio>

namespace
{
constexpr int kApplicationTitleId = 57344;

// A program that cannot start at logon says so where its user can see it.
void ReportUnregistrable(const QString& path)
{
    std::fprintf(
        stderr,
        "Start at logon: the program path \"%s\" cannot be registered (it is empty or holds a double "
        "quote, a \"%%\", a control character or a backslash at its end).\n",
        path.toUtf8().constData());
    std::fflush(stderr);
}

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
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

QString StartupLauncher::CreateCommand(const QString& task, const QString& path)
{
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
    const QStringList arguments = platform::SplitCommandLine(CreateCommand(QStringLiteral("task"), path));
    const qsizetype at = arguments.indexOf(QStringLiteral("/TR"));
    return at >= 0 && at + 1 < arguments.size() &&
           arguments[at + 1] == QLatin1Char('\'') + path + QLatin1Char('\'') &&
           arguments.size() == 13; // nothing of the path spilled into further arguments
}

QString StartupLauncher::RunKey(const QString& suffix)
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run") + suffix;
}

void StartupLauncher::ApplyStartupLaunch(const CDataStore& store, const QString& suffix, int mode)
{
    const QString path = m_programPath();
    const bool on = IsOn(store, mode);
    if (store.IsVistaOrLater())
    {
        const QString task = store.GetProductShortName() + suffix;
        if (!on)
            Post({DisableCommand(task)});
        else if (CanRegister(path)) // a path the command cannot carry is not registered at all
            Post({CreateCommand(task, path), EnableCommand(task)});
        else
            ReportUnregistrable(path);
        return;
    }

    // Before Vista: a value named by the application's title under Run (or RunOnce), holding the path.
    const std::shared_ptr<platform::UserRegistry>& registry = store.Environment().registry;
    if (!registry)
        return;
    const QString title = platform::LoadStringRes(kApplicationTitleId);
    if (on)
        registry->WriteString(RunKey(suffix), title, path); // failures go unnoticed
    else
        registry->DeleteValue(RunKey(suffix), title);
}

void StartupLauncher::ScheduleRunOnce(const CDataStore& store)
{
    // the program starts at every logon anyway
    if (store.GetStartupLaunch().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
        return;
    if (!store.IsVistaOrLater())
    {
        ApplyStartupLaunch(store, QStringLiteral("Once"),
                           1); // the RunOnce value; the system removes it after use
        return;
    }
    const QString path = m_programPath();
    if (CanRegister(path))
        Post({CreateOnceCommand(store.GetProductShortName() + QStringLiteral("Once"), path)});
    else
        ReportUnregistrable(path);
}

void StartupLauncher::DeleteRunOnceTask(const CDataStore& store, const QString& suffix)
{
    Post({DeleteCommand(store.GetProductShortName() + suffix)});
}

bool StartupLauncher::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_running; });
}

void StartupLauncher::Post(const QStringList& commandLines)
{
    {
        std::lock_guard lock(m_mutex);
        for (const QString& commandLine : commandLines)
            m_queue.push_back(commandLine);
    }
    m_wake.notify_one();
}

void StartupLauncher::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return; // ending, and nothing left to run
        const QString commandLine = m_queue.front();
        m_queue.pop_front();
        m_running = true;
        lock.unlock();
        // No window, not examined: a command that fails goes unnoticed.
        m_runner->RunProcessAndWait(QString(), commandLine, true, kCommandTimeout);
        lock.lock();
        m_running = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}
