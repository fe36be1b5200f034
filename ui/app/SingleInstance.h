#pragma once
// One running program per user session: a lock file and a local socket, both named after the instance name,
// in the user's runtime folder ($XDG_RUNTIME_DIR). The first start holds the lock and listens; a later start
// finds the lock held, sends its message (empty, or a file name of at most 255 characters) to the first one
// and ends. A lock left by a process that is gone (or by another program) is taken over.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;
class QLocalServer;

class CSingleInstance : public QObject
{
    Q_OBJECT
public:
    // The gate in folder (empty: the user's runtime folder).
    explicit CSingleInstance(QString name, QString folder = QString(), QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True: this is the first instance (go on). False: another instance runs and was told (with message).
    bool EnterSingleInstance(const QString& message = QString());

    // Called on the user-interface thread for every later start, with its message.
    std::function<void(const QString& message)> onInstanceSignal;

    QString LockPath() const;
    QString SocketPath() const;
    // Whether this instance listens for later starts (false when the socket name could not be had).
    bool IsListening() const;
    // The user's runtime folder, or a private folder below the temporary folder when there is none.
    static QString RuntimeFolder();

private:
    bool SignalRunningInstance(const QString& message);
    void Listen();

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
