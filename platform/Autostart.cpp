#include "platform/Autostart.h"

#include "platform/Paths.h"
#include "platform/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
const QLatin1String kGroupHeader("[Desktop Entry]");
const QLatin1String kEntrySuffix(".desktop");
constexpr qint64 kMaxEntryBytes = 64 * 1024;
constexpr int kEntryMode = 0644;

TaskCommandResult Fail(const QString& message)
{
    return {1, QStringLiteral("ERROR: ") + message};
}

// The task named does not exist: what a switch-off or a delete of a task never made meets, told apart from a
// task that cannot be changed.
TaskCommandResult NoSuchTask()
{
    return {kNoSuchTask, QStringLiteral("ERROR: The system cannot find the file specified.")};
}

TaskCommandResult Succeed(const QString& message)
{
    return {0, QStringLiteral("SUCCESS: ") + message};
}

// A command line that cannot be used: no or an unknown command, an option its command does not know, one
// given twice or without its value, a missing option, or a value that cannot be taken.
TaskCommandResult Syntax(const QString& detail)
{
    return {2, QStringLiteral("ERROR: Invalid syntax. ") + detail};
}

// The parsed options of one command: the values of valued options and the flags present.
struct Options
{
    QMap<QString, QString> values; // option in upper case -> value
    QStringList flags;             // options in upper case
};

// Reads "/NAME value" and "/FLAG" pieces. Unknown, repeated or value-less options fail.
std::optional<TaskCommandResult> ParseOptions(const QStringList& arguments, const QStringList& valued,
                                              const QStringList& flags, Options& out)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
    {
        const QString option = arguments[i].toUpper();
        if (valued.contains(option))
        {
            if (out.values.contains(option))
                return Syntax(QStringLiteral("The option %1 is given twice.").arg(option));
            if (i + 1 >= arguments.size())
                return Syntax(QStringLiteral("The option %1 needs a value.").arg(option));
            out.values.insert(option, arguments[++i]);
        }
        else if (flags.contains(option))
        {
            if (out.flags.contains(option))
                return Syntax(QStringLiteral("The option %1 is given twice.").arg(option));
            out.flags << option;
        }
        else
        {
            return Syntax(QStringLiteral("The option or value in position %1 is not understood.").arg(i + 1));
        }
    }
    return std::nullopt;
}

std::optional<TaskCommandResult> CheckTaskName(const Options& options, QString& name)
{
    if (!options.values.contains(QStringLiteral("/TN")))
        return Syntax(QStringLiteral("The task name (/TN) is missing."));
    name = options.values.value(QStringLiteral("/TN"));
    if (!IsPlainTaskName(name))
        return Syntax(QStringLiteral("The task name is not a plain name."));
    return std::nullopt;
}

// "mmmm:ss" in seconds; nothing when it is not that form.
std::optional<int> ParseDelay(const QString& text)
{
    if (text.size() != 7 || text[4] != u':')
        return std::nullopt;
    int minutes = 0;
    int seconds = 0;
    for (int i = 0; i < 7; ++i)
    {
        if (i == 4)
            continue;
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        const int digit = text[i].unicode() - u'0';
        if (i < 4)
            minutes = minutes * 10 + digit;
        else
            seconds = seconds * 10 + digit;
    }
    if (seconds > 59)
        return std::nullopt;
    return minutes * 60 + seconds;
}

QString EntryPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name + kEntrySuffix;
}

bool EntryExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The text of an entry, at most kMaxEntryBytes; nothing when it cannot be read, is larger, or is no regular
// file. A pipe in its place would keep the command waiting for a writer, a device for its data: the file is
// opened without waiting and looked at before anything is read.
std::optional<QByteArray> ReadEntry(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray text = file.read(kMaxEntryBytes + 1);
    if (text.size() > kMaxEntryBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return text;
}

// Creates the folder and its missing parents, each new level private to the user.
bool EnsureFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.path();
    if (parent != path && !parent.isEmpty() && !EnsureFolder(parent))
        return false;
    return CreateFolder(path);
}

// The entry's text with Hidden set in its [Desktop Entry] group; nothing when the file has no such group.
std::optional<QByteArray> WithHidden(const QByteArray& text, bool hidden)
{
    QList<QByteArray> lines = text.split('\n');
    const bool endsWithNewline = text.endsWith('\n');
    if (endsWithNewline)
        lines.removeLast();
    const QByteArray setting = hidden ? QByteArray("Hidden=true") : QByteArray("Hidden=false");

    qsizetype groupStart = -1;
    qsizetype groupEnd = lines.size(); // one past the group's last line
    for (qsizetype i = 0; i < lines.size(); ++i)
    {
        const QByteArray line = lines[i].trimmed();
        if (!line.startsWith('['))
            continue;
        if (groupStart < 0 && line == QByteArray(kGroupHeader.data(), kGroupHeader.size()))
        {
            groupStart = i;
        }
        else if (groupStart >= 0)
        {
            groupEnd = i;
            break;
        }
    }
    if (groupStart < 0)
        return std::nullopt;

    bool replaced = false;
    for (qsizetype i = groupStart + 1; i < groupEnd; ++i)
    {
        const qsizetype equals = lines[i].indexOf('=');
        if (equals < 0 || lines[i].left(equals).trimmed() != "Hidden")
            continue;
        if (replaced)
        {
            lines.removeAt(i); // a second Hidden key would leave the entry ambiguous
            --i;
            --groupEnd;
            continue;
        }
        lines[i] = setting;
        replaced = true;
    }
    if (!replaced)
    {
        qsizetype at = groupEnd;
        while (at > groupStart + 1 && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, setting);
    }
    QByteArray out = lines.join('\n');
    out += '\n';
    return out;
}

TaskCommandResult Create(const QStringList& arguments, const QString& folder,
                         const TaskEnvironment& environment, const QString& logonScript)
{
    Options options;
    const QStringList valued{QStringLiteral("/SC"), QStringLiteral("/DELAY"), QStringLiteral("/RL"),
                             QStringLiteral("/TN"), QStringLiteral("/TR")};
    if (auto failure = ParseOptions(arguments, valued, {QStringLiteral("/F")}, options))
        return *failure;
    QString name;
    if (auto failure = CheckTaskName(options, name))
        return *failure;
    if (options.values.value(QStringLiteral("/SC")).compare(QLatin1String("ONLOGON"), Qt::CaseInsensitive) !=
        0)
        return Syntax(QStringLiteral("Only logon tasks (/SC ONLOGON) are kept."));
    int delay = 0;
    if (options.values.contains(QStringLiteral("/DELAY")))
    {
        const std::optional<int> parsed = ParseDelay(options.values.value(QStringLiteral("/DELAY")));
        if (!parsed)
            return Syntax(QStringLiteral("The delay (/DELAY) must have the form mmmm:ss."));
        delay = *parsed;
    }
    if (options.values.contains(QStringLiteral("/RL")))
    {
        const QString level = options.values.value(QStringLiteral("/RL")).toUpper();
        if (level != QLatin1String("LIMITED") && level != QLatin1String("HIGHEST"))
            return Syntax(QStringLiteral("The run level (/RL) must be LIMITED or HIGHEST."));
    }
    if (!options.values.contains(QStringLiteral("/TR")))
        return Syntax(QStringLiteral("The program (/TR) is missing."));
    QString program = options.values.value(QStringLiteral("/TR"));
    if (program.size() >= 2 && program.startsWith(u'\'') && program.endsWith(u'\''))
        program = program.mid(1, program.size() - 2);
    if (program.isEmpty() || !program.startsWith(u'/') || HoldsControlCharacter(program))
        return Syntax(
            QStringLiteral("The program (/TR) must be one absolute path without control characters."));
    // "%%" is the right escape of an Exec line, but desktops built on GLib refuse an entry that holds it and
    // the program would never start
    if (program.contains(u'%'))
        return Syntax(
            QStringLiteral("The program (/TR) must not contain \"%\": desktops do not start such an "
                           "entry."));
    // the entry is UTF-8: a name whose bytes are none would be written as another name
    if (HoldsUndecodedBytes(program))
        return Syntax(
            QStringLiteral("The program (/TR) must be UTF-8 text: a desktop entry can name no other."));

    // a start without the variables would look after another machine or service: no entry at all
    for (const auto& [variable, value] : environment)
    {
        if (HoldsControlCharacter(value) || value.contains(u'%') || HoldsUndecodedBytes(value))
            return Fail(QStringLiteral("The variable %1 holds a control character, a \"%\" or bytes that are "
                                       "no UTF-8, which a logon task cannot carry.")
                            .arg(variable));
    }
    if (!logonScript.isEmpty() && (!logonScript.startsWith(u'/') || HoldsControlCharacter(logonScript) ||
                                   logonScript.contains(u'%') || HoldsUndecodedBytes(logonScript)))
        return Fail(QStringLiteral("The variable BRENVIK_LOGON_SCRIPT must be one absolute path without a "
                                   "control character, a \"%\" or bytes that are no UTF-8."));

    const QString path = EntryPath(folder, name);
    if (!options.flags.contains(QStringLiteral("/F")) && EntryExists(path))
        return Fail(QStringLiteral("Cannot create a file when that file already exists."));
    if (!EnsureFolder(folder) ||
        !WriteFileAtomically(path, BuildTaskEntry(name, program, delay, environment, logonScript),
                             kEntryMode))
        return Fail(QStringLiteral("The task could not be written: %1.").arg(SystemErrorWords(errno)));
    return Succeed(QStringLiteral("The scheduled task \"%1\" has successfully been created.").arg(name));
}

TaskCommandResult Change(const QStringList& arguments, const QString& folder)
{
    Options options;
    if (auto failure = ParseOptions(arguments, {QStringLiteral("/TN")},
                                    {QStringLiteral("/ENABLE"), QStringLiteral("/DISABLE")}, options))
        return *failure;
    QString name;
    if (auto failure = CheckTaskName(options, name))
        return *failure;
    if (options.flags.size() != 1)
        return Syntax(QStringLiteral("Give exactly one of /ENABLE and /DISABLE."));
    const bool hidden = options.flags.front() == QLatin1String("/DISABLE");

    const QString path = EntryPath(folder, name);
    if (!EntryExists(path))
        return NoSuchTask();
    const std::optional<QByteArray> text = ReadEntry(path);
    if (!text)
        return Fail(QStringLiteral("The task cannot be read."));
    const std::optional<QByteArray> changed = WithHidden(*text, hidden);
    if (!changed)
        return Fail(QStringLiteral("The task is damaged: it has no [Desktop Entry] group."));
    if (!WriteFileAtomically(path, *changed, kEntryMode))
        return Fail(QStringLiteral("The task could not be written: %1.").arg(SystemErrorWords(errno)));
    return Succeed(QStringLiteral("The parameters of scheduled task \"%1\" have been changed.").arg(name));
}

TaskCommandResult Delete(const QStringList& arguments, const QString& folder)
{
    Options options;
    if (auto failure = ParseOptions(arguments, {QStringLiteral("/TN")}, {QStringLiteral("/F")}, options))
        return *failure;
    QString name;
    if (auto failure = CheckTaskName(options, name))
        return *failure;
    const QString path = EntryPath(folder, name);
    // unlink removes a symbolic link itself, never what it points to
    if (::unlink(QFile::encodeName(path).constData()) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR) // no entry, or no autostart folder for one
            return NoSuchTask();
        return Fail(QStringLiteral("The task could not be deleted: %1.").arg(SystemErrorWords(errno)));
    }
    return Succeed(QStringLiteral("The scheduled task \"%1\" was successfully deleted.").arg(name));
}
} // namespace

QString AutostartFolder()
{
    const QString config = ConfigFolder();
    if (config.isEmpty())
        return QString();
    return config + QStringLiteral("/autostart");
}

bool HoldsControlCharacter(const QString& text)
{
    for (QChar c : text)
    {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

bool HoldsUndecodedBytes(const QString& text)
{
    return text.contains(QChar(QChar::ReplacementCharacter));
}

bool IsPlainTaskName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        HoldsControlCharacter(name))
        return false;
    for (QChar c : name)
    {
        if (c == u'/' || c == u'\\' || c == u':')
            return false;
    }
    // the file name, with its suffix, must fit one folder entry
    return QFile::encodeName(name).size() + kEntrySuffix.size() <= 255;
}

QString QuoteExecArgument(const QString& argument)
{
    QString out;
    out.reserve(argument.size() + 2);
    out += u'"';
    for (QChar c : argument)
    {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        else if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

QString EscapeEntryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i)
    {
        const QChar c = value[i];
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u' ' && i == 0)
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

QString LogonScript()
{
    QString script = qEnvironmentVariable("BRENVIK_LOGON_SCRIPT");
    if (!script.isEmpty() && !script.startsWith(u'/'))
        script = QDir::currentPath() + QLatin1Char('/') + script;
    return script;
}

TaskEnvironment CarriedEnvironment()
{
    TaskEnvironment carried;
    const bool byScript = !LogonScript().isEmpty();
    const struct
    {
        const char* name;
        bool path;     // a file or folder: made absolute
        bool byScript; // carried when a logon script starts the program; else when it is started itself
        bool itself;
    } variables[] = {
        {"BRENVIK_MACHINE", true, true, true},
        // the script's service lives as long as its run: the logon start's script starts one of its own
        {"BRENVIK_SERVICE", false, false, true},
        {"BRENVIK_CA_FILE", true, true, true},
        {"BRENVIK_CATALOG", true, true, false},
        {"BRENVIK_PACKAGES", true, true, false},
        {"BUILD_DIR", true, true, false},
    };
    for (const auto& variable : variables)
    {
        if (!(byScript ? variable.byScript : variable.itself) || !qEnvironmentVariableIsSet(variable.name))
            continue;
        QString value = qEnvironmentVariable(variable.name);
        // the logon start runs in another folder: a relative path is made whole against this one
        if (variable.path && !value.isEmpty() && !value.startsWith(u'/'))
            value = QDir::currentPath() + QLatin1Char('/') + value;
        carried.append({QString::fromLatin1(variable.name), value});
    }
    return carried;
}

QByteArray BuildTaskEntry(const QString& taskName, const QString& programPath, int delaySeconds,
                          const TaskEnvironment& environment, const QString& logonScript)
{
    QString exec;
    if (!environment.isEmpty())
    {
        // the Desktop Entry rules know no variables of their own: "env" sets them for the program
        exec = QStringLiteral("env ");
        for (const auto& [name, value] : environment)
            exec += QuoteExecArgument(name + QLatin1Char('=') + value) + QLatin1Char(' ');
    }
    // the script starts the program itself, with the switches it is given
    if (logonScript.isEmpty())
        exec += QuoteExecArgument(programPath);
    else
        exec += QStringLiteral("bash ") + QuoteExecArgument(logonScript);
    if (delaySeconds > 0)
        exec += QStringLiteral(" /Y:") + QString::number(delaySeconds);
    QString text;
    text += kGroupHeader + QLatin1Char('\n');
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + EscapeEntryValue(taskName) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + EscapeEntryValue(exec) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Hidden=false\n");
    return text.toUtf8();
}

TaskCommandResult RunTaskCommand(const QStringList& arguments, const QString& autostartFolder,
                                 const TaskEnvironment& environment, const QString& logonScript)
{
    if (autostartFolder.isEmpty())
        return Fail(QStringLiteral("There is no configuration folder (XDG_CONFIG_HOME or HOME)."));
    if (arguments.isEmpty())
        return Syntax(QStringLiteral("Give /Create, /Change or /Delete."));
    const QString verb = arguments.front().toUpper();
    if (verb == QLatin1String("/CREATE"))
        return Create(arguments, autostartFolder, environment, logonScript);
    if (verb == QLatin1String("/CHANGE"))
        return Change(arguments, autostartFolder);
    if (verb == QLatin1String("/DELETE"))
        return Delete(arguments, autostartFolder);
    return Syntax(QStringLiteral("Give /Create, /Change or /Delete."));
}
} // namespace platform
