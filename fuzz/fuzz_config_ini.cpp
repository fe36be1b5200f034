// config.ini, the settings file: read as the store does, then changed and written back.
#include "fuzz/FuzzSupport.h"

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    CDataStore& store = fuzzsupport::Store();
    const QString path =
        fuzzsupport::WriteFile(QStringLiteral("appdata/Brenvik Drivers/config.ini"), data, size);
    store.LoadSettings();
    platform::IniFile ini(path);
    ini.Load();
    for (const QString& section : ini.Sections())
        ini.GetString(section, QStringLiteral("Download Location"));
    ini.GetInt(QStringLiteral("Proxy"), QStringLiteral("Proxy Server Port"), 0);
    ini.SetString(QStringLiteral("General"), QStringLiteral("Check Update"), QStringLiteral("1"));
    ini.Save(0600);
    return 0;
}
