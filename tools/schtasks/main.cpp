// schtasks: the task scheduler command of this system. It keeps logon tasks as XDG autostart entries in
// $XDG_CONFIG_HOME/autostart. Exit code 0 on success, 1 on failure with the reason on standard error.
#include "platform/Autostart.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const platform::TaskCommandResult result =
        platform::RunTaskCommand(arguments, platform::AutostartFolder());
    std::FILE* out = result.exitCode == 0 ? stdout : stderr;
    std::fprintf(out, "%s\n", result.message.toUtf8().constData());
    return result.exitCode;
}
