// INF files in every encoding (UTF-16LE/BE or UTF-8 with a byte-order mark, UTF-8 or Windows-1252 without),
// as the backup and the installer read them.
#include "fuzz/FuzzSupport.h"

#include "engine/DriverBackup.h"
#include "platform/InfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const platform::InfFile inf = platform::InfFile::Parse(bytes);
    inf.IsWindowsStyle();
    inf.Value(QStringLiteral("Version"), QStringLiteral("CatalogFile"));
    inf.Value(QStringLiteral("Version"), QStringLiteral("DriverVer"));
    for (const platform::InfLine& line : inf.Lines(QStringLiteral("Manufacturer")))
    {
        for (const QString& field : line.fields)
            inf.Lines(field);
    }
    // the backup's way in: a file that must open as a Windows INF
    const QString path = fuzzsupport::WriteFile(QStringLiteral("inf/driver.inf"), data, size);
    QString catalog;
    ReadInfCatalogFile(path, catalog);
    return 0;
}
