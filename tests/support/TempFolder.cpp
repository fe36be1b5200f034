#include "support/TempFolder.h"

#include <QDir>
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
