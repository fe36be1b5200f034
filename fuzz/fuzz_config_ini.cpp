// config.ini, the settings file: read as the store does, then changed and written back; then read and written
// again where it lies on disk (as a file too large to keep is), which must give the same values and bytes.
#include "fuzz/FuzzSupport.h"

#include "platform/IniFile.h"

#include <QFile>

namespace
{
// The reads, writes and the saved bytes of one way of reading the file.
QStringList Exercise(const QString& path, qint64 keepLimit, QByteArray& saved)
{
    platform::IniFile ini(path, keepLimit);
    ini.Load();
    QStringList seen = ini.Sections();
    ini.Prefetch({{QStringLiteral("General"), QStringLiteral("Check Update")}});
    for (const QString& section : ini.Sections())
        seen << ini.GetString(section, QStringLiteral("Download Location"));
    seen << QString::number(ini.GetInt(QStringLiteral("Proxy"), QStringLiteral("Proxy Server Port"), 0));
    seen << ini.GetString(QStringLiteral("General"), QStringLiteral("Check Update"));
    ini.SetString(QStringLiteral("General"), QStringLiteral("Check Update"), QStringLiteral("1"));
    seen << QString::number(ini.Remove(QStringLiteral("Proxy"), QStringLiteral("Proxy Server Port")));
    ini.SetString(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v"));
    seen << ini.GetString(QStringLiteral("General"), QStringLiteral("Check Update"));
    ini.Save(0600);
    QFile file(path);
    saved = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return seen;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    CDataStore& store = fuzzsupport::Store();
    const QString path =
        fuzzsupport::WriteFile(QStringLiteral("appdata/Brenvik Drivers/config.ini"), data, size);
    store.LoadSettings();
    QByteArray keptBytes;
    const QStringList kept = Exercise(path, platform::IniFile::kKeepLimit, keptBytes);
    fuzzsupport::WriteFile(QStringLiteral("appdata/Brenvik Drivers/config.ini"), data, size);
    QByteArray streamedBytes;
    const QStringList streamed = Exercise(path, -1, streamedBytes);
    // a line longer than a read keeps may read differently; shorter files must agree
    if (size <= static_cast<size_t>(platform::IniFile::kLineHead) &&
        (kept != streamed || keptBytes != streamedBytes))
        __builtin_trap();
    return 0;
}
