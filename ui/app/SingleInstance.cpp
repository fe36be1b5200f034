#include "ui/app/SingleInstance.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SystemErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace
{
constexpr int kMaxMessageChars = 255;
constexpr int kConnectTries = 20; // the first instance may be between taking the lock and listening
constexpr int kConnectPauseMs = 100;

// Why no lock can be made in folder: what stands in the way, in the system's words where it has them.
QString WhyNoLock(const QString& folder, QLockFile::LockError error)
{
    int problem = 0;
    const std::optional<platform::PathKind> kind =
        platform::KindOfPath(folder, platform::Links::Follow, &problem);
    if (!kind)
        return platform::SystemErrorWords(problem);
    if (*kind != platform::PathKind::Folder)
        return platform::SystemErrorWords(ENOTDIR);
    if (error == QLockFile::PermissionError)
        return platform::SystemErrorWords(EACCES);
    return QStringLiteral("the lock file cannot be written in the folder");
}

// Why the server cannot listen, in English (Qt's errorString() follows the window's German translation);
// error: errno right after the failed listen.
QString WhyNotListening(const QLocalServer& server, int error)
{
    switch (server.serverError())
    {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("the name is in use by something that is not a socket that can be replaced");
    case QAbstractSocket::SocketAccessError:
        return platform::SystemErrorWords(EACCES);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("the name is no valid socket name");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("out of resources");
    default:
        // Qt knows no kind for it: the system's words for the call that failed
        return error != 0 ? platform::SystemErrorWords(error)
                          : QStringLiteral("socket error %1").arg(static_cast<int>(server.serverError()));
    }
}
} // namespace

CSingleInstance::CSingleInstance(QString name, QString folder, QObject* parent)
    : QObject(parent), m_name(std::move(name)),
      m_folder(folder.isEmpty() ? RuntimeFolder() : std::move(folder))
{
}

CSingleInstance::~CSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString CSingleInstance::RuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime);
    // no runtime folder: one of our own, private to the user
    const QString folder =
        QDir::tempPath() + QStringLiteral("/brenvik-runtime-") + QString::number(platform::CurrentUserId());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString CSingleInstance::LockPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString CSingleInstance::SocketPath() const
{
    return m_folder + QLatin1Char('/') + m_name;
}

bool CSingleInstance::IsListening() const
{
    return m_server && m_server->isListening();
}

bool CSingleInstance::EnterSingleInstance(const QString& message)
{
    m_lock = std::make_unique<QLockFile>(LockPath());
    m_lock->setStaleLockTime(0); // stale only when its process is gone, never by age
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (m_lock->tryLock(0))
        {
            Listen();
            return true;
        }
        if (m_lock->error() != QLockFile::LockFailedError)
        {
            // the lock cannot be made at all (no such folder, no right to write): go on alone
            std::fprintf(
                stderr,
                "Brenvik Drivers: the instance lock %s cannot be made: %s; starting anyway, and a later "
                "start will not find this one and start another\n",
                qPrintable(LockPath()), qPrintable(WhyNoLock(m_folder, m_lock->error())));
            Listen();
            return true;
        }
        qint64 pid = 0;
        QString host;
        QString application;
        if (m_lock->getLockInfo(&pid, &host, &application))
            break; // a live holder
        // a lock file that names no process (damaged, or not ours): taken over
        m_lock->removeStaleLockFile();
    }
    SignalRunningInstance(message);
    return false;
}

void CSingleInstance::Listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // we hold the lock, so a socket left at the name is a dead instance's
    QLocalServer::removeServer(SocketPath());
    errno = 0;
    if (!m_server->listen(SocketPath()))
    {
        const int error = errno;
        // the name is taken by something that is not a socket we may replace: later starts still find the
        // lock and end; they only cannot bring this window to the front
        std::fprintf(stderr, "Brenvik Drivers: cannot listen at %s: %s\n", qPrintable(SocketPath()),
                     qPrintable(WhyNotListening(*m_server, error)));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this,
            [this]
            {
                while (QLocalSocket* socket = m_server->nextPendingConnection())
                {
                    auto handle = [this, socket]
                    {
                        if (!socket->canReadLine() && socket->state() == QLocalSocket::ConnectedState)
                            return;
                        const QByteArray line = socket->readLine(4 * (kMaxMessageChars + 1)).trimmed();
                        socket->disconnect(this);
                        socket->disconnectFromServer();
                        if (onInstanceSignal)
                            onInstanceSignal(QString::fromUtf8(line));
                    };
                    connect(socket, &QLocalSocket::readyRead, this, handle);
                    connect(socket, &QLocalSocket::disconnected, this, handle);
                    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                    if (socket->canReadLine())
                        handle();
                }
            });
}

bool CSingleInstance::SignalRunningInstance(const QString& message)
{
    // a file name longer than the first instance takes is not passed on; the window only comes forward
    const QString payload = message.size() > kMaxMessageChars ? QString() : message;
    for (int attempt = 0; attempt < kConnectTries; ++attempt)
    {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(1000))
        {
            QByteArray bytes = payload.toUtf8();
            bytes.replace('\n', ' ');
            socket.write(bytes + '\n');
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(kConnectPauseMs);
    }
    return false;
}
