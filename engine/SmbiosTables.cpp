#include "engine/SmbiosTables.h"

#include "platform/AnsiCodec.h"
#include "platform/MachineQueries.h"

#include <limits>

namespace
{
constexpr int kHeaderSize = 4; // type, length, handle
constexpr int kBaseboardType = 2;
constexpr int kContainedHandlesAt = 15;
} // namespace

bool CSmbiosTables::ReadFromWmi(const platform::IMachineQueries& queries)
{
    std::optional<platform::RawSmbiosTables> raw = queries.ReadRawSmbiosTables();
    if (!raw)
        return false;
    SetTable(raw->majorVersion, raw->minorVersion, std::move(raw->table));
    return true;
}

void CSmbiosTables::SetTable(quint8 major, quint8 minor, QByteArray table)
{
    m_majorVersion = major;
    m_minorVersion = minor;
    // Offsets are handed out as int; a table beyond that range is not a table.
    if (table.size() > std::numeric_limits<int>::max())
        table.clear();
    m_table = std::move(table);
}

std::optional<int> CSmbiosTables::FindStructure(std::optional<int> start, int mode, int type, int& size) const
{
    const qsizetype length = m_table.size();
    const auto* bytes = reinterpret_cast<const quint8*>(m_table.constData());
    qsizetype pos = start.value_or(0);
    bool isStart = start.has_value();
    while (pos >= 0 && pos + kHeaderSize <= length)
    {
        const int formatted = bytes[pos + 1];
        // A formatted area shorter than the header is a broken table (or zero padding): the search ends here.
        if (formatted < kHeaderSize || pos + formatted > length)
            return std::nullopt;
        // The string set ends with two NUL bytes (a structure without strings has just those two).
        qsizetype end = pos + formatted;
        while (end + 1 < length && !(bytes[end] == 0 && bytes[end + 1] == 0))
            ++end;
        if (end + 1 >= length)
            return std::nullopt; // the string set runs past the end of the table
        const qsizetype next = end + 2;
        if (!isStart && (mode == 1 || (mode == 0 && bytes[pos] == type)))
        {
            size = static_cast<int>(next - pos - 1);
            return static_cast<int>(pos);
        }
        isStart = false;
        pos = next;
    }
    return std::nullopt;
}

QString CSmbiosTables::GetString(int setStart, int n) const
{
    if (n <= 0 || setStart < 0)
        return QString();
    const qsizetype length = m_table.size();
    const char* bytes = m_table.constData();
    qsizetype pos = setStart;
    for (int i = 1; pos < length; ++i)
    {
        if (bytes[pos] == 0)
            return QString(); // the empty string ends the set
        qsizetype end = pos;
        while (end < length && bytes[end] != 0)
            ++end;
        if (end >= length)
            return QString(); // not terminated inside the table
        if (i == n)
            return platform::FromAnsi(bytes + pos, end - pos);
        pos = end + 1;
    }
    return QString();
}

bool CSmbiosTables::ReadBaseboard(SmbiosBaseboardInfo& info) const
{
    int size = 0;
    const std::optional<int> found = FindStructure(std::nullopt, 0, kBaseboardType, size);
    if (!found)
        return false;
    info = SmbiosBaseboardInfo();

    // FindStructure has checked that the formatted area and the string set lie inside the table.
    const auto* s = reinterpret_cast<const quint8*>(m_table.constData()) + *found;
    const int formatted = s[1];
    const auto byteAt = [&](int offset) -> quint8 { return offset < formatted ? s[offset] : 0; };
    const auto wordAt = [&](int offset) -> quint16
    { return offset + 1 < formatted ? static_cast<quint16>(s[offset] | (s[offset + 1] << 8)) : 0; };

    info.type = byteAt(0);
    info.length = byteAt(1);
    info.handle = wordAt(2);
    info.manufacturer = byteAt(4);
    info.product = byteAt(5);
    info.version = byteAt(6);
    info.serialNumber = byteAt(7);
    info.assetTag = byteAt(8);
    info.featureFlags = byteAt(9);
    info.locationInChassis = byteAt(10);
    info.chassisHandle = wordAt(11);
    info.boardType = byteAt(13);
    info.containedObjectCount = byteAt(14);
    // The count byte may promise more handles than the structure holds; only those inside it are taken.
    for (int i = 0; i < info.containedObjectCount; ++i)
    {
        const int offset = kContainedHandlesAt + 2 * i;
        if (offset + 1 >= formatted)
            break;
        info.containedObjectHandles.push_back(wordAt(offset));
    }

    const int strings = *found + formatted;
    const auto text = [&](quint8 number) -> std::optional<QString>
    {
        if (number == 0)
            return std::nullopt;
        return GetString(strings, number);
    };
    info.manufacturerText = text(info.manufacturer);
    info.productText = text(info.product);
    info.versionText = text(info.version);
    info.serialNumberText = text(info.serialNumber);
    info.assetTagText = text(info.assetTag);
    info.locationInChassisText = text(info.locationInChassis);
    return true;
}
