#include "engine/PackageNames.h"

#include "platform/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

bool IsPlainName(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    for (const QChar c : text)
    {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u':')
            return false;
    }
    return true;
}

std::optional<QString> PackageFolder(const QString& downloadFolder, const QString& driverId)
{
    if (driverId.isEmpty())
        return downloadFolder;
    if (!IsPlainName(driverId))
        return std::nullopt;
    return downloadFolder + QLatin1Char('/') + driverId;
}

std::optional<QString> PackageFileName(const QString& downloadUrl)
{
    QString name = downloadUrl;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype query = name.indexOf(QLatin1Char('?'));
    if (query >= 0)
        name = name.left(query);
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    if (underscore >= 0)
        name = name.mid(underscore + 1);
    if (!IsPlainName(name))
        return std::nullopt;
    return name;
}

std::optional<QString> FirstPackageFile(const QString& packageFolder)
{
    const QFileInfoList entries =
        QDir(packageFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::NoSort);
    std::optional<QString> first;
    for (const QFileInfo& entry : entries)
    {
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QString name = entry.fileName();
        if (platform::IsTemporaryName(QFile::encodeName(name), kPartialPackagePrefix))
            continue;
        if (!first || name.toUpper() < first->toUpper() ||
            (name.toUpper() == first->toUpper() && name < *first))
            first = name;
    }
    return first;
}
