#pragma once
// A copy of the raw SMBIOS structure table, and the search for structures and strings in it.
// Every read is bounds-checked against the table.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace platform
{
class IMachineQueries;
}

// The decoded Baseboard Information structure (type 2). Only the manufacturer and product texts are used.
struct SmbiosBaseboardInfo
{
    quint8 type = 0;
    quint8 length = 0;
    quint16 handle = 0;
    quint8 manufacturer = 0; // string numbers
    quint8 product = 0;
    quint8 version = 0;
    quint8 serialNumber = 0;
    quint8 assetTag = 0;
    quint8 featureFlags = 0;
    quint8 locationInChassis = 0;
    quint16 chassisHandle = 0;
    quint8 boardType = 0;
    quint8 containedObjectCount = 0;
    std::vector<quint16> containedObjectHandles; // only those that lie inside the structure
    std::optional<QString> manufacturerText;
    std::optional<QString> productText;
    std::optional<QString> versionText;
    std::optional<QString> serialNumberText;
    std::optional<QString> assetTagText;
    std::optional<QString> locationInChassisText;
};

class CSmbiosTables
{
public:
    CSmbiosTables() = default;

    // Reads the table through the machine queries. False when it cannot be read.
    bool ReadFromWmi(const platform::IMachineQueries& queries);
    // Takes a table directly (tests, tools).
    void SetTable(quint8 major, quint8 minor, QByteArray table);

    // Searches from the structure at offset start (or from the table's first structure when start is empty),
    // in mode 0 for the wanted type, in mode 1 for any structure; the start structure itself never matches.
    // Returns the offset of the match and sets size to its total length minus 1.
    std::optional<int> FindStructure(std::optional<int> start, int mode, int type, int& size) const;
    // The n-th NUL-terminated string (from 1) of the string set at offset setStart; empty for 0 or beyond.
    QString GetString(int setStart, int n) const;
    // The first type-2 structure, decoded. False when there is none.
    bool ReadBaseboard(SmbiosBaseboardInfo& info) const;

    quint8 MajorVersion() const { return m_majorVersion; }
    quint8 MinorVersion() const { return m_minorVersion; }
    const QByteArray& Table() const { return m_table; }

private:
    quint8 m_majorVersion = 0;
    quint8 m_minorVersion = 0;
    QByteArray m_table;
};
