#include "ui/views/MachineRestart.h"

#include "engine/DataStore.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <exception>
#include <mutex>

namespace
{
std::mutex g_restartMutex;
std::shared_ptr<IMachineRestart>& Installed()
{
    static std::shared_ptr<IMachineRestart> restart;
    return restart;
}

QString Hex(unsigned value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}
} // namespace

MachineImageReboot::MachineImageReboot(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

QString MachineImageReboot::Folder() const
{
    return m_dataFolder.isEmpty() ? CDataStore::GetInstance().GetDataFolder() : m_dataFolder;
}

bool MachineImageReboot::EnableShutdownPrivilege()
{
    // The image's state lives in the data folder: whoever may write there may restart the image.
    const QFileInfo folder(Folder());
    return folder.isDir() && folder.isWritable();
}

bool MachineImageReboot::ExitWindows(unsigned flags, unsigned reason)
{
    const QString path = Folder() + QLatin1Char('/') + StateFileName();
    qint64 restarts = 0;
    QFile previous(path);
    if (QFileInfo(path).isFile() && QFileInfo(path).size() < 65536 && previous.open(QIODevice::ReadOnly))
    {
        const QJsonObject old = QJsonDocument::fromJson(previous.readAll()).object();
        restarts = std::max<qint64>(0, old.value(QLatin1String("restarts")).toInteger());
        previous.close();
    }
    const QJsonObject state{
        {QStringLiteral("format"), 1},
        {QStringLiteral("restarts"), restarts + 1},
        {QStringLiteral("last"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("flags"), Hex(flags)},
        {QStringLiteral("reason"), Hex(reason)},
    };
    if (!platform::WriteFileAtomically(path, QJsonDocument(state).toJson(), 0600))
        return false;
    // The machine goes down: the program ends once the caller has returned to the event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

IMachineRestart& MachineRestart()
{
    std::lock_guard lock(g_restartMutex);
    std::shared_ptr<IMachineRestart>& restart = Installed();
    if (!restart)
        restart = std::make_shared<MachineImageReboot>();
    return *restart;
}

std::shared_ptr<IMachineRestart> SetMachineRestart(std::shared_ptr<IMachineRestart> restart)
{
    std::lock_guard lock(g_restartMutex);
    std::shared_ptr<IMachineRestart> previous = std::move(Installed());
    Installed() = std::move(restart);
    return previous;
}

bool RebootSystem()
{
    try
    {
        IMachineRestart& restart = MachineRestart();
        if (!restart.EnableShutdownPrivilege())
            return false;
        return restart.ExitWindows(kRebootFlags, kRebootReason);
    }
    catch (const std::exception&)
    {
        return false;
    }
    catch (...)
    {
        return false;
    }
}
