#include "support/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

TempFolder::TempFolder() : m_dir(QDir::tempPath() + QStringLiteral("/brenvik-XXXXXX")) {}

QString TempFolder::FilePath(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString TempFolder::Write(const QString& relative, const QByteArray& data) const
{
    const QString path = FilePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(data);
    return path;
}

QByteArray TempFolder::Read(const QString& relative) const
{
    QFile file(FilePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TempFolder::Exists(const QString& relative) const
{
    return QFileInfo::exists(FilePath(relative));
}

bool CopyFolder(const QString& source, const QString& target)
{
    if (!QDir().mkpath(target))
        return false;
    const QDir from(source);
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        const QString copy = target + QLatin1Char('/') + from.relativeFilePath(path);
        // the iterator names a folder before what it holds
        const bool copied = it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? QDir().mkpath(copy)
                                                                                   : QFile::copy(path, copy);
        if (!copied)
            return false;
    }
    return true;
}
