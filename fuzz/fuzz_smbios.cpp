// The raw SMBIOS structure table: the first two bytes are the version, the rest the table.
#include "fuzz/FuzzSupport.h"

#include "engine/SmbiosTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    if (size < 2)
        return 0;
    CSmbiosTables tables;
    tables.SetTable(data[0], data[1],
                    QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2)));
    SmbiosBaseboardInfo board;
    tables.ReadBaseboard(board);
    std::optional<int> at;
    for (int n = 0; n < 4096; ++n)
    {
        int length = 0;
        at = tables.FindStructure(at, 1, 0, length);
        if (!at)
            break;
        tables.GetString(*at + 1, 1);
    }
    return 0;
}
