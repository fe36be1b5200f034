// Checks the table reader against dmidecode, which reads the same tables from a dump file.
#include "engine/SmbiosTables.h"

#include "platform/MachineImage.h"
#include "platform/MachineQueries.h"
#include "support/SmbiosFixture.h"
#include "support/TempFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{
// Every test checks this fixed path first and skips when nothing executable is there, so hosts
// without dmidecode still pass.
const QString kDmidecode = QStringLiteral("/usr/sbin/dmidecode");

// dmidecode's standard output, run without a shell.
QString RunDmidecode(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(kDmidecode);
    process.setArguments(arguments);
    process.start();
    // Waits at most 120000 ms (two minutes). A timeout or a crash records a non-fatal failure and
    // returns empty text, so the caller's comparisons fail instead of the test stopping here.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
    {
        ADD_FAILURE() << "dmidecode did not finish: " << arguments.join(QLatin1Char(' ')).toStdString();
        return QString();
    }
    // A nonzero exit is reported together with dmidecode's standard error, but its output is still
    // returned and compared.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Latin-1 turns each output byte into one character, which is what AsDmidecodePrints expects
    // on the reader's side.
    return QString::fromLatin1(process.readAllStandardOutput());
}

// The first line dmidecode prints for a string keyword (one line per structure of the type), with its words
// for string number 0 and for a number past the strings mapped to the empty text.
QString FirstStringLine(const QStringList& source, const char* keyword)
{
    const QString out = RunDmidecode(source + QStringList{QStringLiteral("-s"), QLatin1String(keyword)});
    // Keeps the text before the first newline. For example, "ASRock\nSecond Maker\n" gives
    // "ASRock", so with two baseboards only the first structure is compared. Empty output gives
    // empty text.
    const QString first = out.section(QLatin1Char('\n'), 0, 0);
    if (first == QLatin1String("Not Specified") || first == QLatin1String("<BAD INDEX>"))
        return QString();
    return first;
}

// dmidecode shows bytes outside printable ASCII as '.'.
QString AsDmidecodePrints(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
    {
        // Example: an 'ä' (228) or a tab (9) becomes '.', while a space (32) and '~' (126) stay.
        if (c.unicode() < 32 || c.unicode() > 126)
            c = QLatin1Char('.');
    }
    return out;
}

void CompareWithDmidecode(const CSmbiosTables& tables, const QStringList& source)
{
    SmbiosBaseboardInfo board;
    // ASSERT_TRUE in this void helper returns only from the helper, so the calling test's loop
    // goes on with its next case.
    ASSERT_TRUE(tables.ReadBaseboard(board));
    // value_or turns a missing string into empty text, which is the same text FirstStringLine
    // gives for "Not Specified" and "<BAD INDEX>".
    EXPECT_EQ(AsDmidecodePrints(board.manufacturerText.value_or(QString())),
              FirstStringLine(source, "baseboard-manufacturer"));
    EXPECT_EQ(AsDmidecodePrints(board.productText.value_or(QString())),
              FirstStringLine(source, "baseboard-product-name"));

    // The version line that the regex reads is matched in this same "-t 2" output, before the
    // baseboard entries.
    const QString full = RunDmidecode(source + QStringList{QStringLiteral("-t"), QStringLiteral("2")});
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral("^SMBIOS (\\d+)\\.(\\d+)"), QRegularExpression::MultilineOption)
            .match(full);
    ASSERT_TRUE(version.hasMatch()) << full.toStdString();
    EXPECT_EQ(version.captured(1).toInt(), tables.MajorVersion());
    EXPECT_EQ(version.captured(2).toInt(), tables.MinorVersion());
    // MultilineOption lets ^ match at each line start. The first type-2 handle line is taken, and
    // "Handle 0x0010, DMI type 2," gives 0x0010, which is 16.
    const QRegularExpressionMatch handle =
        QRegularExpression(QStringLiteral("^Handle 0x([0-9A-Fa-f]{4}), DMI type 2,"),
                           QRegularExpression::MultilineOption)
            .match(full);
    ASSERT_TRUE(handle.hasMatch()) << full.toStdString();
    EXPECT_EQ(handle.captured(1).toUInt(nullptr, 16), board.handle);
}

struct DumpCase
{
    const char* name;
    smbios::Anchor anchor;
    quint8 major;
    quint8 minor;
    smbios::Table table;
};

std::vector<DumpCase> DumpCases()
{
    using smbios::Anchor;
    std::vector<DumpCase> cases;
    {
        smbios::Table t;
        t.Add(smbios::SystemInfo(0x0001, "To Be Filled By O.E.M.", "To Be Filled By O.E.M."));
        t.Add(smbios::Baseboard(0x0002, {"ASRock", "Z390 Phantom Gaming 4"}));
        t.Add(smbios::EndOfTable(0x0003));
        // The system structure comes before the baseboard, so both readers must pass over a
        // structure of another type.
        cases.push_back({"2.8, one baseboard", Anchor::Sm, 2, 8, t});
    }
    {
        smbios::Table t;
        t.Add(smbios::Baseboard(0x0010, {"Gigabyte Technology Co., Ltd.", "B450 AORUS M"}));
        t.Add(smbios::SystemInfo(0x0011, "Gigabyte", "B450"));
        t.Add(smbios::Baseboard(0x0012, {"Second Maker", "Second Board"}));
        t.Add(smbios::EndOfTable(0x0013));
        // Both sides must report the baseboard with handle 0x0010, not the one at 0x0012.
        cases.push_back({"3.2, two baseboards, the first one first", Anchor::Sm3, 3, 2, t});
    }
    {
        smbios::Table t;
        // A structure of type 0x80 with its own string comes first, so the reader must step over
        // both its formatted bytes and its string set to reach the baseboard.
        t.Add(smbios::Structure(0x80, 0x0020, QByteArray(6, '\x01'), {"OEM"}));
        // As the case name says, the manufacturer string number is 0, so both sides must give
        // empty text. "Board  " keeps its two trailing blanks on both sides.
        t.Add(smbios::Baseboard(0x0021, {"Board  ", "unused"}, 0, 1));
        t.Add(smbios::EndOfTable(0x0022));
        cases.push_back({"2.4, manufacturer string 0, trailing blanks", Anchor::Sm, 2, 4, t});
    }
    {
        smbios::Table t;
        t.Add(smbios::SystemInfo(0x0030, "LENOVO", "20HRCTO1WW"));
        // The product refers past the single string; dmidecode prints "<BAD INDEX>", which
        // FirstStringLine maps to empty text.
        t.Add(smbios::Baseboard(0x0031, {"LENOVO"}, 1, 3));
        t.Add(smbios::EndOfTable(0x0032));
        cases.push_back({"3.0, product number past the strings", Anchor::Sm3, 3, 0, t});
    }
    {
        smbios::Table t;
        // Raw formatted bytes make a type-2 structure only 8 bytes long, as the case name says.
        // Both sides must still find its two strings.
        t.Add(smbios::Structure(2, 0x0040, QByteArray("\x01\x02\x00\x00", 4), {"Old Maker", "Old Board"}));
        t.Add(smbios::EndOfTable(0x0041));
        cases.push_back({"3.1, a short 8-byte baseboard", Anchor::Sm3, 3, 1, t});
    }
    return cases;
}

TEST(DmidecodeAcceptanceTest, BaseboardTextsMatchDmidecode)
{
    if (!QFileInfo(kDmidecode).isExecutable())
        GTEST_SKIP() << "dmidecode is not installed";
    for (const DumpCase& c : DumpCases())
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString dump =
            folder.Write(QStringLiteral("dump.bin"), smbios::DumpFile(c.anchor, c.major, c.minor, c.table));
        // Our side reads the same table and entry point from a machine root.
        smbios::MachineRoot root;
        // The same table and version are written as a machine root, so the reader goes through
        // ReadFromWmi. dmidecode reads the dump file instead.
        root.Firmware(c.anchor, c.major, c.minor, c.table);
        TempFolder rootFolder;
        const auto queries = platform::CreateMachineQueries(root.WriteTo(rootFolder));
        CSmbiosTables tables;
        ASSERT_TRUE(tables.ReadFromWmi(*queries));
        // --from-dump makes dmidecode read the file instead of the host's firmware.
        CompareWithDmidecode(tables, {QStringLiteral("--from-dump"), dump});
    }
}

TEST(DmidecodeAcceptanceTest, TheSampleMachinesTableMatchesDmidecode)
{
    if (!QFileInfo(kDmidecode).isExecutable())
        GTEST_SKIP() << "dmidecode is not installed";
    const auto image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
    const auto queries = platform::CreateMachineQueries(image->MachineRoot());
    ASSERT_NE(queries, nullptr);
    CSmbiosTables tables;
    ASSERT_TRUE(tables.ReadFromWmi(*queries));
    // dmidecode reads the same table from a dump file: the entry point first, the table at offset 32
    const std::optional<platform::RawSmbiosTables> raw = queries->ReadRawSmbiosTables();
    ASSERT_TRUE(raw.has_value());
    smbios::Table table;
    table.bytes = raw->table;
    TempFolder folder;
    const QString dump =
        folder.Write(QStringLiteral("dump.bin"),
                     smbios::DumpFile(smbios::Anchor::Sm3, raw->majorVersion, raw->minorVersion, table));
    CompareWithDmidecode(tables, {QStringLiteral("--from-dump"), dump});
}

// The reader against this host's own table, where it can be read (root): the machine root "/" is read only
// when asked for by name; the program never takes it for a machine image's.
TEST(DmidecodeAcceptanceTest, ThisMachinesTableMatchesDmidecode)
{
    if (!QFileInfo(kDmidecode).isExecutable())
        GTEST_SKIP() << "dmidecode is not installed";
    const auto queries = platform::CreateMachineQueries(QStringLiteral("/"));
    CSmbiosTables tables;
    // Reading the host's table needs privileges. Without them the test skips instead of failing.
    if (!tables.ReadFromWmi(*queries))
        GTEST_SKIP() << "this machine's SMBIOS table cannot be read";
    SmbiosBaseboardInfo board;
    if (!tables.ReadBaseboard(board))
        GTEST_SKIP() << "this machine's SMBIOS table has no baseboard";
    // With no arguments, dmidecode reads the host's own tables, the same ones the reader got from
    // "/".
    CompareWithDmidecode(tables, {});
}
} // namespace
