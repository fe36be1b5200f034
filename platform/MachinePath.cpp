#include "platform/MachinePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <sys/stat.h>

namespace platform
{
namespace
{
constexpr qsizetype kMaxMachinePath = 32767;

bool IsPlainPart(const QString& part)
{
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        return false;
    for (const QChar c : part)
    {
        if (c.unicode() < 0x20 || c == QLatin1Char(':'))
            return false;
    }
    return true;
}

bool IsInside(const QString& canonical, const QString& root)
{
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'));
}

bool IsLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The entry of folder whose name is part: the exact name first, else one that differs only in letter case.
// *link tells whether the entry is a symbolic link.
std::optional<QString> FindEntry(const QString& folder, const QString& part, bool* link)
{
    // the exact name without listing the folder
    struct stat st;
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + part).constData(), &st) == 0)
    {
        *link = S_ISLNK(st.st_mode);
        return part;
    }
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.contains(part))
    {
        *link = IsLink(folder + QLatin1Char('/') + part);
        return part;
    }
    for (const QString& entry : entries)
    {
        if (entry.compare(part, Qt::CaseInsensitive) == 0)
        {
            *link = IsLink(folder + QLatin1Char('/') + entry);
            return entry;
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> ResolveMachinePath(const QString& imageFolder, const QString& machinePath)
{
    if (imageFolder.isEmpty() || machinePath.size() > kMaxMachinePath || machinePath.size() < 2)
        return std::nullopt;
    const QChar drive = machinePath.at(0);
    const bool letter = (drive >= QLatin1Char('A') && drive <= QLatin1Char('Z')) ||
                        (drive >= QLatin1Char('a') && drive <= QLatin1Char('z'));
    if (!letter || machinePath.at(1) != QLatin1Char(':'))
        return std::nullopt;
    if (machinePath.size() > 2 && machinePath.at(2) != QLatin1Char('\\') &&
        machinePath.at(2) != QLatin1Char('/'))
        return std::nullopt; // "C:name" is relative to the drive's current folder

    const QString root = QFileInfo(imageFolder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;

    QStringList parts;
    parts << QString(drive.toUpper());
    const QStringList rest =
        machinePath.mid(2).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString& part : rest)
    {
        if (!IsPlainPart(part))
            return std::nullopt;
        parts << part;
    }

    QString current = root;
    bool exists = true;
    for (const QString& part : parts)
    {
        QString name = part;
        bool link = false;
        if (exists)
        {
            if (const std::optional<QString> found = FindEntry(current, part, &link))
                name = *found;
            else
                exists = false;
        }
        current = current + QLatin1Char('/') + name;
        if (exists && link)
        {
            const QString target = QFileInfo(current).canonicalFilePath();
            if (target.isEmpty() || !IsInside(target, root))
                return std::nullopt;
        }
    }
    return current;
}
} // namespace platform
