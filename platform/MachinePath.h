#pragma once
// Machine paths ("C:\Windows\INF\oem12.inf") inside a machine image's drive tree (<image>/C/Windows/INF/...).
#include <QString>
#include <optional>

namespace platform
{
// The host path a machine path stands for: the drive letter names the folder <image>/<letter>, and every part
// after it names an entry of the folder before, found without regard to case (an exact match first). Parts
// that do not exist yet are taken as written, so a path of a file still to be made resolves too.
//
// Nothing when the path cannot belong to the image: no drive letter with ":\" (relative, UNC and device
// paths), a part "." or "..", a part holding ":", a control character or NUL, more than 32767 characters, or
// an existing part that is a symbolic link leading outside the image folder (or nowhere).
std::optional<QString> ResolveMachinePath(const QString& imageFolder, const QString& machinePath);
} // namespace platform
