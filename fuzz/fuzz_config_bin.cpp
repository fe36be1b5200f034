// config.bin, the saved scan: read back as the store does at start and after a stopped scan.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    CDataStore& store = fuzzsupport::Store();
    fuzzsupport::WriteFile(QStringLiteral("appdata/Brenvik Drivers/config.bin"), data, size);
    store.LoadSettings();
    store.CountCurrent();
    return 0;
}
