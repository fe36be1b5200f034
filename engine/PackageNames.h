#pragma once
// Where a driver's downloaded package lives: a folder named by the service's driver identifier under the
// download folder, holding a file named after the download address. Both names come from the service, so each
// must be one plain name inside the folder it belongs to.
#include <QByteArray>
#include <QString>
#include <optional>

class CDeviceInfo;
class CDataStore;

// Whether text can name one entry inside a folder: not empty, not "." or "..", no "/", "\", ":", NUL or
// control characters.
bool IsPlainName(const QString& text);

// download folder / driver identifier; the download folder itself for an empty identifier. Nothing when the
// identifier is not a plain name.
std::optional<QString> PackageFolder(const QString& downloadFolder, const QString& driverId);

// The package's file name from the download address: the text after the last "/", cut before its first "?",
// and after its first "_" when it holds one. Nothing when the result is not a plain name.
std::optional<QString> PackageFileName(const QString& downloadUrl);

// A package being downloaded is written as kPartialPackagePrefix + six letters or digits in its package
// folder and renamed to its own name once the service accepted it; such a file is never a package.
inline const QByteArray kPartialPackagePrefix(".download.");

// The package in a package folder: the first regular file (no folder, no symbolic link, no partial package)
// in the order the folder lists its names (upper-cased ordinal order, as the system's folder search gives
// them).
std::optional<QString> FirstPackageFile(const QString& packageFolder);
