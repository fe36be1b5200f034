// A version block as the version section of an executable holds it.
#include "fuzz/FuzzSupport.h"

#include "engine/FileVersionInfo.h"
#include "engine/VersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CFileVersionInfo info;
    // Each input reaches both the parsed object and, below, versionres::Query over the same raw
    // bytes.
    info.CreateFromData(block);
    info.GetProductVersionString();
    for (int i = 0; i < info.TranslationCount(); ++i)
        info.Translation(i);
    // The root, the translation list and one string-table value: queries of growing depth into the
    // block.
    versionres::Query(block, u"\\");
    versionres::Query(block, u"\\VarFileInfo\\Translation");
    versionres::Query(block, u"\\StringFileInfo\\04070000\\ProductVersion");
    return 0;
}
