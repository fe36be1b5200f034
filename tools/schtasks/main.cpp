// schtasks: the task scheduler command of this system. It keeps logon tasks as XDG autostart entries in
// $XDG_CONFIG_HOME/autostart.
//
// Exit status: 0 success, 1 a command that could not be carried out (the reason on standard error), 2 a
// command line it cannot use (the usage follows the reason), 3 the task to change or delete does not exist.
#include "platform/Autostart.h"

#include <QFile>

#include <cstdio>

namespace
{
// Usage text printed to standard output for a help request, and to standard error after the reason
// whenever the command line cannot be used (exit status 2).
const char* const kUsage =
    "usage: schtasks /Create /TN NAME /TR COMMAND /SC ONLOGON [/DELAY mmmm:ss] [/RL LIMITED|HIGHEST] [/F]\n"
    "       schtasks /Change /TN NAME /ENABLE|/DISABLE\n"
    "       schtasks /Delete /TN NAME [/F]\n"
    "Keeps each logon task as $XDG_CONFIG_HOME/autostart/NAME.desktop (disabled: Hidden=true).\n"
    "A task created starts its program with BRENVIK_MACHINE, BRENVIK_SERVICE and BRENVIK_CA_FILE as set\n"
    "for schtasks (through env; a relative path made absolute against the current folder). With\n"
    "BRENVIK_LOGON_SCRIPT set (scripts/start.sh sets it to itself), the task runs bash with that script in\n"
    "place of the program, with BRENVIK_CATALOG, BRENVIK_PACKAGES and BUILD_DIR but no BRENVIK_SERVICE.\n"
    "examples, as a shell takes them (the program's own command lines give the same arguments: it writes\n"
    "/TR '\"<program>\"', split by the Windows rules):\n"
    "  schtasks /CREATE /F /SC ONLOGON /DELAY 0000:10 /TN drivers /TR \"'/opt/brenvik/brenvik-drivers'\" "
    "/RL HIGHEST\n"
    "  schtasks /Change /TN drivers /DISABLE\n"
    "  schtasks /Delete /F /TN drivers\n"
    "exit status: 0 success; 1 the command could not be carried out: the task exists (without /F), cannot\n"
    "  be read or written (a folder, pipe or device in its place), or one of those variables holds a\n"
    "  control character, a \"%\" or bytes that are no UTF-8 (reason on standard error); 2 a command line\n"
    "  it cannot use: no or an\n"
    "  unknown command, an unknown or repeated option, an option without its value, no /TN (or /TR, /SC\n"
    "  for /Create), a value it cannot take, /Change without exactly one of /ENABLE and /DISABLE (reason\n"
    "  and usage on standard error); 3 the task of /Change or /Delete does not exist\n";
} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    // Each argument is decoded with Qt's file-name decoding of the local 8-bit encoding before any
    // check, so all later comparisons work on QString.
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    // A help request anywhere in the line wins over everything else, so "schtasks /Delete /TN x
    // /?" only prints the usage and returns 0 without touching any task.
    for (const QString& argument : arguments)
    {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("/?"))
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Only the first argument is checked for a leading dash: commands start with "/", so for
    // example "-x" first ends with status 2 and the usage, while later arguments are left to
    // RunTaskCommand.
    if (!arguments.isEmpty() && arguments.front().startsWith(QLatin1Char('-')))
    {
        std::fprintf(stderr, "schtasks: unknown option %s\n%s", arguments.front().toLocal8Bit().constData(), kUsage);
        return 2;
    }
    // All parsing and the work itself happen in RunTaskCommand; this main only reports its exit
    // code and message.
    const platform::TaskCommandResult result = platform::RunTaskCommand(
        arguments, platform::AutostartFolder(), platform::CarriedEnvironment(), platform::LogonScript());
    // Only success goes to standard output; statuses 1, 2 and 3 all put the message on standard
    // error.
    std::FILE* out = result.exitCode == 0 ? stdout : stderr;
    std::fprintf(out, "%s\n", result.message.toUtf8().constData());
    // Only status 2 adds the usage after the reason.
    if (result.exitCode == 2)
        std::fputs(kUsage, stderr);
    return result.exitCode;
}
