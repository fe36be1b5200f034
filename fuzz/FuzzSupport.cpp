/*
 * Prepares a process-wide sandbox for fuzz targets. Folder makes one temporary directory on its
 * first call and points HOME and the XDG config, data and cache variables into it. Store builds a
 * single CDataStore whose files live under it, and Init makes the application object and the
 * silent message sink once. Init calls Folder before making the application object, so the
 * environment is already redirected by then.
 */
#include "fuzz/FuzzSupport.h"

#include "platform/MachineImage.h"
#include "platform/UserRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace fuzzsupport
{
const QString& Folder()
{
    static const QString folder = []
    {
        // TMPDIR when it is set, else /tmp.
        const QByteArray base = qEnvironmentVariableIsSet("TMPDIR") ? qgetenv("TMPDIR") : QByteArray("/tmp");
        QByteArray pattern = base + "/brenvik-fuzz-XXXXXX";
        // mkdtemp fills in the XXXXXX in place; every later step needs the folder, so failure
        // aborts.
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            std::abort();
        const QString path = QString::fromLocal8Bit(made);
        for (const char* sub : {"home", "config", "data", "cache"})
            QDir().mkpath(path + QLatin1Char('/') + QLatin1String(sub));
        setenv("HOME", (path + QStringLiteral("/home")).toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (path + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (path + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
        setenv("XDG_CACHE_HOME", (path + QStringLiteral("/cache")).toLocal8Bit().constData(), 1);
        return path;
    }();
    return folder;
}

QString WriteFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = Folder() + QLatin1Char('/') + name;
    // Makes the parent folders, so name may include subfolders.
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

CDataStore& Store()
{
    // Made with new and never deleted, so the store outlives static destruction.
    static CDataStore* const store = []
    {
        StoreEnvironment env;
        env.appDataFolder = Folder() + QStringLiteral("/appdata");
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        env.registry =
            std::make_shared<platform::UserRegistry>(Folder() + QStringLiteral("/config/registry.ini"));
        env.startup = std::make_shared<NullStartupLauncher>();
        return new CDataStore(std::move(env));
    }();
    return *store;
}

void Init()
{
    static const bool done = []
    {
        Folder();
        // Static because QCoreApplication keeps using argc and argv for its whole lifetime.
        static int argc = 1;
        static char name[] = "brenvik-fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        static SilentMessages messages;
        SetAppMessages(&messages);
        return true;
    }();
    (void)done;
}
} // namespace fuzzsupport
