#include "ui/common/Restart.h"

#include "engine/DataStore.h"
#include "platform/Paths.h"
#include "platform/SystemErrors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>

namespace
{
MachineImageRestart g_default;
IRestart* g_restart = &g_default;

constexpr qint64 kMaxRecordBytes = 1024 * 1024;
} // namespace

IRestart* GetRestart()
{
    return g_restart;
}

IRestart* SetRestart(IRestart* restart)
{
    IRestart* previous = g_restart;
    g_restart = restart != nullptr ? restart : &g_default;
    return previous;
}

MachineImageRestart::MachineImageRestart(QString dataFolder, bool quitApplication)
    : m_dataFolder(std::move(dataFolder)), m_quit(quitApplication)
{
}

QString MachineImageRestart::RecordPath(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/machine-restarts.json");
}

bool MachineImageRestart::Restart()
{
    // the window says that the restart failed; why goes to standard error
    const auto fail = [](const QString& why)
    {
        std::fprintf(stderr, "Brenvik Drivers: the restart cannot be recorded: %s\n",
                     why.toLocal8Bit().constData());
        std::fflush(stderr);
        return false;
    };
    const auto reason = [] { return platform::SystemErrorWords(errno); };
    const QString folder = m_dataFolder.isEmpty() ? CDataStore::GetInstance().GetDataFolder() : m_dataFolder;
    if (folder.isEmpty())
        return fail(QStringLiteral("there is no data folder"));
    if (!platform::CreateFolder(folder))
        return fail(QStringLiteral("the data folder %1 cannot be made: %2").arg(folder, reason()));
    const QString path = RecordPath(folder);
    QJsonObject root{{QStringLiteral("format"), 1}};
    QJsonArray restarts;
    QFile file(path);
    if (file.exists())
    {
        // a record that cannot be read is not replaced: the restart fails and says so. Only a regular file is
        // opened: a FIFO put in its place would block the opening until a writer came.
        if (!QFileInfo(path).isFile())
            return fail(QStringLiteral("%1 is no regular file").arg(path));
        errno = 0;
        if (!file.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("%1 cannot be read: %2").arg(path, platform::FileErrorWords(file, errno)));
        if (file.size() > kMaxRecordBytes)
            return fail(QStringLiteral("%1 is larger than 1 MiB, no record of restarts").arg(path));
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (!doc.isObject() || !doc.object().value(QStringLiteral("restarts")).isArray())
            return fail(QStringLiteral("%1 is no record of restarts").arg(path));
        // what else the record holds is written back with it
        root = doc.object();
        restarts = root.value(QStringLiteral("restarts")).toArray();
    }
    restarts.append(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    root.insert(QStringLiteral("restarts"), restarts);
    if (!platform::WriteFileAtomically(path, QJsonDocument(root).toJson(), 0600))
        return fail(QStringLiteral("%1 cannot be written: %2").arg(path, reason()));
    // The program ends as a shutdown ends it: no window is asked whether it will close (the main window's
    // close box only hides it, which would keep the program running with its window hidden).
    if (m_quit && QCoreApplication::instance() != nullptr)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return true;
}
