// An executable file whose version section is looked for (the ELF headers, section table and names).
#include "fuzz/FuzzSupport.h"

#include "engine/FileVersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QString path = fuzzsupport::WriteFile(QStringLiteral("elf/program"), data, size);
    CFileVersionInfo info;
    info.Create(path);
    info.GetProductVersionString();
    return 0;
}
