#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace platform
{
// The per-user application-data folder: $XDG_DATA_HOME, else $HOME/.local/share; created when missing.
// Empty when neither variable is set.
QString AppDataFolder();

// The per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config (not created here).
QString ConfigFolder();

// A folder as the user writes it, made absolute: "~" and a leading "~/" stand for the home folder ($HOME);
// any other folder must begin with "/". Nothing for a folder that is empty or relative (a relative folder
// would depend on where the program happened to be started), or for "~" without an absolute $HOME.
std::optional<QString> AbsoluteUserFolder(const QString& folder);

// Creates one folder level with mode 0700 when it is missing. True when the folder exists afterwards; else
// errno tells why (ENOTDIR: something else stands at its name).
bool CreateFolder(const QString& path);

// Creates a folder that belongs to this user alone (one level, mode 0700); an existing folder of this user
// with other permissions is set to 0700 like a new one (a symbolic link there is left as it is). True when
// the folder exists afterwards.
bool CreatePrivateFolder(const QString& path);

// Writes data to path through a temporary file in the same folder, flushed and renamed over the target,
// with the given permission bits (octal, e.g. 0600). On any failure the old file stays and false is returned;
// errno then holds the failing call's reason.
// Temporaries that earlier writes of the same file left behind (killed half-way) are removed first.
bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode = 0600);
// The same for contents made piece by piece: produce hands each piece to write and returns false to give up
// (the old file then stays as it was).
bool WriteFileAtomically(
    const QString& path,
    const std::function<bool(const std::function<bool(const char*, qsizetype)>& write)>& produce,
    int mode = 0600);
} // namespace platform
