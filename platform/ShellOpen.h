#pragma once
// Opening a file as if the user had opened it on the desktop: "xdg-open <path>", started without a terminal
// and not waited for. The path is one argument; nothing goes through a shell.
#include <QString>

namespace platform
{
void ShellOpenFile(const QString& path);
}
