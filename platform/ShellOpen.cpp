#include "platform/ShellOpen.h"

#include "platform/Process.h"

namespace platform
{
Opener FileOpener()
{
    const QString chosen = qEnvironmentVariable("BRENVIK_OPEN_COMMAND");
    const QString name = chosen.isEmpty() ? QStringLiteral("xdg-open") : chosen;
    return Opener{FindProgram(name), name};
}

void ShellOpenFile(const QString& path)
{
    const Opener opener = FileOpener();
    SpawnRequest request;
    request.program = opener.program;
    if (request.program.isEmpty())
        return; // the desktop cannot open files here; the package stays where it is
    request.arguments = QStringList{opener.name, path};
    request.hidden = true;
    Spawn(request);
}
} // namespace platform
