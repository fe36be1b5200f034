#pragma once
// Opening a file as if the user had opened it on the desktop: "xdg-open <path>", started without a terminal
// and not waited for. The path is one argument; nothing goes through a shell.
//
// BRENVIK_OPEN_COMMAND, when set and not empty, names the program to use instead of xdg-open (a path, or a
// name looked up like any program we start); it is started the same way, with the file's path as its only
// argument. Tests use it to see what the program opens without the desktop opening anything.
#include <QString>

namespace platform
{
void ShellOpenFile(const QString& path);
// The program that opens files and the name it is started under: BRENVIK_OPEN_COMMAND's, or xdg-open's.
// The path is empty when that program cannot be found.
struct Opener
{
    QString program;
    QString name;
};
Opener FileOpener();
} // namespace platform
