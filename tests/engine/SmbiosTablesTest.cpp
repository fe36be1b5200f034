/*
 * Exercises CSmbiosTables on hand-built SMBIOS byte tables: FindStructure walks the structures,
 * GetString reads a numbered string from a string set, and ReadBaseboard decodes the first type-2
 * structure. Each table is built by the fixture helpers Structure, Baseboard and EndOfTable and
 * loaded through TablesOf. Offsets and sizes are computed from the built arrays rather than
 * written out, so the expectations follow the fixture's byte layout. The cases pin down where a
 * walk stops: truncated headers, formatted areas or string sets, zero padding, and formatted
 * lengths below the header size.
 */
#include "engine/SmbiosTables.h"

#include "support/SmbiosFixture.h"

#include <gtest/gtest.h>

namespace
{
using smbios::Structure;

// Every test loads its bytes through here with the same two leading SetTable arguments, so only
// the table bytes differ between cases.
CSmbiosTables TablesOf(const QByteArray& bytes)
{
    CSmbiosTables tables;
    tables.SetTable(3, 2, bytes);
    return tables;
}

// A 6-byte formatted area with one string: 6 + "ab\0" + "\0" = 10 bytes.
const QByteArray kSystem = Structure(1, 0x0001, QByteArray(2, '\x01'), {"ab"});
// Without strings: 4 + "\0\0" = 6 bytes.
const QByteArray kOem = Structure(0x80, 0x0002, QByteArray());
// A complete type-2 structure with two strings; its length is always taken from size(), never
// assumed.
const QByteArray kBoard = smbios::Baseboard(0x0003, {"ASRock", "Z390 Phantom Gaming 4"});

// A match returns the structure's offset, and size receives its total byte count minus one. For
// the string-less kOem, that is 6 bytes − 1 = 5, the formatted length 4 plus 1.
TEST(SmbiosTablesTest, FindStructure)
{
    // start is the offset of a structure to search after (nullopt searches from the first). Mode 0
    // looks for type, and mode 1 takes the next structure of any type, so type 99 is never matched
    // there. A nullopt offset means no match, and size is then unchecked.
    struct Case
    {
        const char* name;
        QByteArray table;
        std::optional<int> start;
        int mode;
        int type;
        std::optional<int> offset;
        int size;
    };
    const int systemSize = static_cast<int>(kSystem.size());
    const int boardSize = static_cast<int>(kBoard.size());
    // Offset of kBoard in kSystem + kOem + kBoard: 10 + 6 = 16.
    const int boardAt = systemSize + static_cast<int>(kOem.size());
    // The cut-short, zero-padding and length-3 cases all expect nullopt even when a valid
    // baseboard follows, so the walk stops at the first structure it cannot step over rather than
    // skipping it. Complete structures before such a point are still found.
    const Case cases[] = {
        {"first structure can match without a start", kBoard + kSystem, std::nullopt, 0, 2, 0, boardSize - 1},
        {"the start itself never matches", kBoard + kSystem + kBoard, 0, 0, 2, boardSize + systemSize,
         boardSize - 1},
        {"type found further on", kSystem + kOem + kBoard, std::nullopt, 0, 2, boardAt, boardSize - 1},
        {"mode 1 gives the next structure", kSystem + kOem + kBoard, systemSize, 1, 99, boardAt,
         boardSize - 1},
        {"mode 1 without a start gives the first", kSystem + kOem, std::nullopt, 1, 99, 0, systemSize - 1},
        {"string-less structure: formatted length + 1", kSystem + kOem, std::nullopt, 0, 0x80, systemSize, 5},
        {"no type 2", kSystem + kOem + smbios::EndOfTable(9), std::nullopt, 0, 2, std::nullopt, 0},
        {"start at the last structure", kSystem + kOem, systemSize, 1, 0, std::nullopt, 0},
        {"start beyond the table", kSystem, 100, 1, 0, std::nullopt, 0},
        {"negative start", kSystem, -1, 1, 0, std::nullopt, 0},
        {"empty table", QByteArray(), std::nullopt, 1, 0, std::nullopt, 0},
        {"header cut short", kSystem + kBoard.left(3), std::nullopt, 0, 2, std::nullopt, 0},
        {"formatted area cut short", kSystem + kBoard.left(10), std::nullopt, 0, 2, std::nullopt, 0},
        {"length byte beyond the table", kSystem + Structure(2, 7, QByteArray(11, '\0'), {}, 200),
         std::nullopt, 0, 2, std::nullopt, 0},
        {"string set runs past the end", kSystem + kBoard.left(kBoard.size() - 1), std::nullopt, 0, 2,
         std::nullopt, 0},
        {"string set past the end hides nothing before it", kBoard + kSystem.left(kSystem.size() - 1),
         std::nullopt, 0, 2, 0, boardSize - 1},
        {"zero padding ends the search", kSystem + QByteArray(8, '\0') + kBoard, std::nullopt, 0, 2,
         std::nullopt, 0},
        {"formatted length 3 ends the search", Structure(1, 1, QByteArray(), {}, 3) + kBoard, std::nullopt, 0,
         2, std::nullopt, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CSmbiosTables tables = TablesOf(c.table);
        // Preset to a value no match can give, so a call that leaves size unset is visible. It is
        // checked only when a match is expected.
        int size = -7;
        EXPECT_EQ(tables.FindStructure(c.start, c.mode, c.type, size), c.offset);
        if (c.offset)
        {
            EXPECT_EQ(size, c.size);
        }
    }
}

// GetString takes the offset of a string set and a 1-based string number. Number 0, a number past
// the set's last string, or an offset outside the table all give a null QString.
TEST(SmbiosTablesTest, GetString)
{
    // "\x01\x01" stands for a formatted area; the set starts at 2.
    const CSmbiosTables tables = TablesOf(QByteArray("\x01\x01"
                                                     "First\0B\xE4r\0\0",
                                                     14));
    EXPECT_EQ(tables.GetString(2, 1), QStringLiteral("First"));
    // The lone byte 0xE4 must come back as "ä", so each byte is taken as one Latin-1 character and
    // not decoded as UTF-8.
    EXPECT_EQ(tables.GetString(2, 2), QString::fromUtf8("Bär"));
    EXPECT_EQ(tables.GetString(2, 0), QString());
    EXPECT_EQ(tables.GetString(2, 3), QString()); // past the last string of the set
    EXPECT_EQ(tables.GetString(2, 255), QString());
    // Offset 14 is the table size, one past the last byte.
    EXPECT_EQ(tables.GetString(14, 1), QString());
    EXPECT_EQ(tables.GetString(-1, 1), QString());

    // A string that is not terminated before the table ends is not read beyond it.
    const CSmbiosTables cut = TablesOf(QByteArray("One\0Two", 7));
    EXPECT_EQ(cut.GetString(0, 1), QStringLiteral("One"));
    // "Two" has no terminating zero before the table ends, so it is not returned at all, and
    // neither is any string after it.
    EXPECT_EQ(cut.GetString(0, 2), QString());
    EXPECT_EQ(cut.GetString(0, 3), QString());
}

// The 15-byte body gives length 4 + 15 = 19. Multi-byte fields are little-endian: 34 12 is chassis
// 0x1234, and the contained handles 01 00 and FF 7F are 0x0001 and 0x7FFF. Location-in-chassis
// string number 6 names "Slot 1". The second baseboard in the table is ignored.
TEST(SmbiosTablesTest, ReadBaseboardDecodesTheFirstBaseboard)
{
    // handle 0x0210, strings 1..6, features 0x09, chassis handle 0x1234, board type 0x0A, two contained
    // handles
    const QByteArray body("\x01\x02\x03\x04\x05\x09\x06\x34\x12\x0A\x02\x01\x00\xFF\x7F", 15);
    const QByteArray board =
        Structure(2, 0x0210, body, {"Maker", "Product", "1.0", "SN123", "Asset", "Slot 1"});
    const CSmbiosTables tables = TablesOf(kSystem + board + smbios::Baseboard(0x0300, {"Other", "Second"}));

    SmbiosBaseboardInfo info;
    // Stale handles must not survive the read, so the record is reset before decoding.
    info.containedObjectHandles = {9, 9, 9}; // the record is cleared first
    ASSERT_TRUE(tables.ReadBaseboard(info));
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(info.length, 19);
    EXPECT_EQ(info.handle, 0x0210);
    EXPECT_EQ(info.featureFlags, 0x09);
    EXPECT_EQ(info.locationInChassis, 6);
    EXPECT_EQ(info.chassisHandle, 0x1234);
    EXPECT_EQ(info.boardType, 0x0A);
    EXPECT_EQ(info.containedObjectCount, 2);
    EXPECT_EQ(info.containedObjectHandles, (std::vector<quint16>{0x0001, 0x7FFF}));
    EXPECT_EQ(info.manufacturerText, QStringLiteral("Maker"));
    EXPECT_EQ(info.productText, QStringLiteral("Product"));
    EXPECT_EQ(info.versionText, QStringLiteral("1.0"));
    EXPECT_EQ(info.serialNumberText, QStringLiteral("SN123"));
    EXPECT_EQ(info.assetTagText, QStringLiteral("Asset"));
    EXPECT_EQ(info.locationInChassisText, QStringLiteral("Slot 1"));
}

// Fields lying beyond the structure's formatted length read as 0 or empty, and handle bytes are
// taken only in whole pairs inside the formatted area. The asset-tag string number is either
// beyond the length or 0 in every case, so that text never has a value.
TEST(SmbiosTablesTest, ReadBaseboardStaysInsideShortStructures)
{
    struct Case
    {
        const char* name;
        QByteArray body; // formatted bytes after the header
        quint16 chassis;
        quint8 boardType;
        std::vector<quint16> handles;
    };
    const Case cases[] = {
        // An SMBIOS 2.0 baseboard: four strings and nothing else; the rest reads 0.
        {"8-byte structure", QByteArray("\x01\x02\x00\x00", 4), 0, 0, {}},
        // The chassis handle needs both of its bytes inside the formatted area.
        {"handle cut in half", QByteArray("\x01\x02\x00\x00\x00\x09\x00\x34", 8), 0, 0, {}},
        // The count promises 255 handles; only the two that fit are taken.
        {"count 255, room for two",
         QByteArray("\x01\x02\x00\x00\x00\x09\x00\x34\x12\x0A\xFF\x11\x00\x22\x00", 15),
         0x1234,
         0x0A,
         {0x0011, 0x0022}},
        // Half a handle is no handle.
        {"count 255, room for one and a half",
         QByteArray("\x01\x02\x00\x00\x00\x09\x00\x34\x12\x0A\xFF\x11\x00\x22", 14),
         0x1234,
         0x0A,
         {0x0011}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The baseboard is the last structure, so a read past it runs past the table.
        const CSmbiosTables tables = TablesOf(kSystem + Structure(2, 0x0042, c.body, {"Maker", "Board"}));
        SmbiosBaseboardInfo info;
        ASSERT_TRUE(tables.ReadBaseboard(info));
        // The reported length is the 4-byte header plus the formatted body.
        EXPECT_EQ(info.length, 4 + c.body.size());
        EXPECT_EQ(info.handle, 0x0042);
        EXPECT_EQ(info.chassisHandle, c.chassis);
        EXPECT_EQ(info.boardType, c.boardType);
        EXPECT_EQ(info.containedObjectHandles, c.handles);
        EXPECT_EQ(info.manufacturerText, QStringLiteral("Maker"));
        EXPECT_EQ(info.productText, QStringLiteral("Board"));
        EXPECT_FALSE(info.assetTagText.has_value());
    }
}

// String number 0 gives no value. A number past the last string gives an empty but present string,
// so the two cases can be told apart.
TEST(SmbiosTablesTest, ReadBaseboardStringNumbers)
{
    // Manufacturer string 0 (none), product string 3 of two.
    const CSmbiosTables tables = TablesOf(smbios::Baseboard(0x0002, {"A", "B"}, 0, 3));
    SmbiosBaseboardInfo info;
    ASSERT_TRUE(tables.ReadBaseboard(info));
    EXPECT_FALSE(info.manufacturerText.has_value());
    EXPECT_EQ(info.productText, QString());
    EXPECT_TRUE(info.productText.has_value());
}

// No type-2 structure, an empty table, and a baseboard whose string set is cut two bytes short all
// make ReadBaseboard return false.
TEST(SmbiosTablesTest, ReadBaseboardWithoutBaseboard)
{
    SmbiosBaseboardInfo info;
    EXPECT_FALSE(TablesOf(kSystem + kOem + smbios::EndOfTable(4)).ReadBaseboard(info));
    EXPECT_FALSE(TablesOf(QByteArray()).ReadBaseboard(info));
    // A baseboard whose strings run off the table is not found.
    EXPECT_FALSE(TablesOf(kSystem + kBoard.left(kBoard.size() - 2)).ReadBaseboard(info));
}
} // namespace
