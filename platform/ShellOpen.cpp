#include "platform/ShellOpen.h"

#include "platform/Process.h"

namespace platform
{
void ShellOpenFile(const QString& path)
{
    SpawnRequest request;
    request.program = FindProgram(QStringLiteral("xdg-open"));
    if (request.program.isEmpty())
        return; // the desktop cannot open files here; the package stays where it is
    request.arguments = QStringList{QStringLiteral("xdg-open"), path};
    request.hidden = true;
    Spawn(request);
}
} // namespace platform
