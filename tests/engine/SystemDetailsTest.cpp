/*
 * Checks how CSystemDetails turns machine queries into manufacturer, model, memory and processor
 * texts. Most tests build an smbios::MachineRoot from a firmware table, kernel DMI files, meminfo
 * or cpuinfo, write it into a temporary folder, and read it back through platform machine queries.
 * FakeMachine instead hands over prepared raw tables and per-class property maps directly. The
 * cases cover placeholder vendor and model texts, fallbacks to the kernel's board fields, memory
 * formatting under a German locale, and fields left empty or at their initial values when nothing
 * usable is found.
 */
#include "engine/SystemDetails.h"

#include "platform/MachineQueries.h"
#include "support/SmbiosFixture.h"
#include "support/TempFolder.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{
using Object = QMap<QString, QString>;

// Expected text when a placeholder is cleared and nothing replaces it.
const QString kUnknown = QStringLiteral("Unbekannt");

// The folder and the queries are destroyed on return, so these tests rely on the constructor
// having read every value it needs.
CSystemDetails Describe(const smbios::MachineRoot& root)
{
    TempFolder folder;
    const auto queries = platform::CreateMachineQueries(root.WriteTo(folder));
    return CSystemDetails(queries.get());
}

// A firmware table with a system structure and, when given, one baseboard structure.
smbios::Table FirmwareTable(std::optional<QByteArray> boardMaker, std::optional<QByteArray> boardProduct)
{
    // String numbers are 1-based positions in the string list, with 0 for none. With only a
    // product, strings is {product} and product is 1. With both, maker is 1 and product is 2.
    smbios::Table table;
    table.Add(smbios::SystemInfo(0x0001, "System manufacturer", "System Product Name"));
    if (boardMaker || boardProduct)
    {
        QList<QByteArray> strings;
        quint8 maker = 0, product = 0;
        if (boardMaker)
        {
            strings << *boardMaker;
            maker = static_cast<quint8>(strings.size());
        }
        if (boardProduct)
        {
            strings << *boardProduct;
            product = static_cast<quint8>(strings.size());
        }
        table.Add(smbios::Baseboard(0x0002, strings, maker, product));
    }
    table.Add(smbios::EndOfTable(0x0003));
    return table;
}

// A placeholder system vendor, matched ignoring case, is replaced by the SMBIOS baseboard maker,
// never by board_vendor, which is always "Kernel Vendor" here. Without a baseboard the result is
// kUnknown. A vendor that merely contains "Manufacturer" is kept as it stands.
TEST(SystemDetailsTest, PlaceholderManufacturer)
{
    struct Case
    {
        const char* sysVendor;
        std::optional<QByteArray> boardMaker; // nothing: no baseboard structure
        QString expected;
    };
    const Case cases[] = {
        {"To Be Filled By O.E.M.", "ASRock", "ASRock"},
        {"System manufacturer", "ASRock", "ASRock"},
        {"MANUFACTURER", "ASRock", "ASRock"},
        {"to be filled by o.e.m.", std::nullopt, kUnknown},
        {"System Manufacturer", std::nullopt, kUnknown},
        {"Dell Inc.", "ASRock", "Dell Inc."},
        {"Manufacturer Inc.", "ASRock", "Manufacturer Inc."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sysVendor);
        smbios::MachineRoot root;
        // A product is given only together with a maker, so the baseboard structure exists exactly
        // when a maker is given.
        const std::optional<QByteArray> boardProduct =
            c.boardMaker ? std::optional<QByteArray>("B450") : std::nullopt;
        root.Firmware(smbios::Anchor::Sm3, 3, 2, FirmwareTable(c.boardMaker, boardProduct));
        root.dmiId = {{"sys_vendor", c.sysVendor}, {"board_vendor", "Kernel Vendor"}};
        EXPECT_EQ(Describe(root).GetManufacturer(), c.expected);
    }
}

// A placeholder product_name becomes the kernel's board_name ("Y"), not the SMBIOS product ("X").
// This happens only when the SMBIOS baseboard has a product string that is itself no placeholder,
// and when board_name exists and is no placeholder; otherwise the result is kUnknown. A real
// product_name is kept whatever the board fields hold.
TEST(SystemDetailsTest, PlaceholderModel)
{
    struct Case
    {
        const char* name;
        const char* productName;
        std::optional<QByteArray> smbiosProduct; // nothing: string number 0
        std::optional<QByteArray> boardName;     // nothing: no board_name file
        QString expected;
    };
    const Case cases[] = {
        {"System Product Name", "System Product Name", "X", "Y", "Y"},
        {"System Model", "System Model", "X", "Y", "Y"},
        {"Model", "MODEL", "X", "Y", "Y"},
        {"Product Name", "product name", "X", "Y", "Y"},
        {"To Be Filled By O.E.M.", "To Be Filled By O.E.M.", "X", "Y", "Y"},
        {"All Series", "All Series", "X", "Y", "Y"},
        {"no SMBIOS product", "System Product Name", std::nullopt, "Y", kUnknown},
        {"no board_name", "System Product Name", "X", std::nullopt, kUnknown},
        {"board_name All Series is not stored", "System Product Name", "X", "all series", kUnknown},
        {"SMBIOS product All Series is cleared", "System Product Name", "ALL SERIES", "Y", kUnknown},
        {"a real model stays", "Z390 AORUS", "X", "Y", "Z390 AORUS"},
        {"a real model stays without boards", "Z390 AORUS", std::nullopt, std::nullopt, "Z390 AORUS"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        smbios::MachineRoot root;
        // The maker is always given, so the baseboard structure always exists and only its product
        // string varies.
        root.Firmware(smbios::Anchor::Sm, 2, 8, FirmwareTable("ASRock", c.smbiosProduct));
        root.dmiId = {{"product_name", c.productName}};
        if (c.boardName)
            root.dmiId.insert(QStringLiteral("board_name"), *c.boardName);
        EXPECT_EQ(Describe(root).GetModel(), c.expected);
    }
}

TEST(SystemDetailsTest, WithoutTheRawTableTheKernelsBoardFieldsStandIn)
{
    // No DMI table (it is readable by root only): board_vendor and board_name take the place of the table's
    // baseboard texts.
    smbios::MachineRoot root;
    root.dmiId = {{"sys_vendor", "System manufacturer"},
                  {"product_name", "System Product Name"},
                  {"board_vendor", "ASUSTeK COMPUTER INC."},
                  {"board_name", "PRIME B450M-A"}};
    const CSystemDetails details = Describe(root);
    EXPECT_EQ(details.GetManufacturer(), QStringLiteral("ASUSTeK COMPUTER INC."));
    EXPECT_EQ(details.GetModel(), QStringLiteral("PRIME B450M-A"));

    // A readable table without a baseboard is an answer of its own: no stand-in.
    root.Firmware(smbios::Anchor::Sm3, 3, 0, FirmwareTable(std::nullopt, std::nullopt));
    const CSystemDetails withTable = Describe(root);
    EXPECT_EQ(withTable.GetManufacturer(), kUnknown);
    EXPECT_EQ(withTable.GetModel(), kUnknown);
}

// With no files at all, nothing is replaced. Querying leaves the logical processor count empty,
// while a details object that was never queried reports "0" for both counts.
TEST(SystemDetailsTest, EmptyMachineKeepsInitialValues)
{
    TempFolder folder;
    const auto queries = platform::CreateMachineQueries(folder.Path());
    const CSystemDetails details(queries.get());
    EXPECT_EQ(details.GetManufacturer(), QString()); // not "Unbekannt": there was nothing to replace
    EXPECT_EQ(details.GetModel(), QString());
    EXPECT_EQ(details.GetMemory(), QString());
    EXPECT_EQ(details.GetProcessorCount(), QStringLiteral("0"));
    EXPECT_EQ(details.GetLogicalProcessorCount(), QString());
    EXPECT_EQ(details.GetProcessorName(), QString());
    EXPECT_EQ(details.GetOsName(), QString());

    const CSystemDetails notQueried;
    EXPECT_EQ(notQueried.GetProcessorCount(), QStringLiteral("0"));
    EXPECT_EQ(notQueried.GetLogicalProcessorCount(), QStringLiteral("0"));
}

// Input is in kB. Values from 1048576 kB (1 GiB) upward are shown in GB, smaller ones in MB,
// always with two decimals. For example, 24682192 / 1048576 = 23.538… gives "23.54 GB", and 786432
// / 1024 = 768 gives "768.00 MB".
TEST(SystemDetailsTest, Memory)
{
    struct Case
    {
        quint64 kb;
        const char* expected;
    };
    const Case cases[] = {
        {8388608, "8.00 GB"},   {1048576, "1.00 GB"},
        {786432, "768.00 MB"},  {1048575, "1024.00 MB"}, // just below 1 GiB: the MB branch, rounded up
        {24682192, "23.54 GB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kb);
        smbios::MachineRoot root;
        root.meminfo = smbios::MemInfo(c.kb);
        EXPECT_EQ(Describe(root).GetMemory(), QLatin1String(c.expected));
    }
}

TEST(SystemDetailsTest, MemoryKeepsThePointUnderAGermanLocale)
{
    // setlocale's returned text may be overwritten by the next setlocale call, so it is copied
    // before the locale changes.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const QLocale previousQt;
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing on this host; Qt's default is set regardless
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    smbios::MachineRoot root;
    root.meminfo = smbios::MemInfo(786432);
    const QString memory = Describe(root).GetMemory();

    // Both locales are restored before the expectation, so later tests run with the previous
    // settings whatever the outcome.
    QLocale::setDefault(previousQt);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(memory, QStringLiteral("768.00 MB"));
}

TEST(SystemDetailsTest, Processors)
{
    smbios::MachineRoot root;
    // The logical count of 8 expected below is the product of the first two arguments, 2 × 4.
    root.cpuinfo = smbios::CpuInfo(2, 4, "Intel(R) Xeon(R) CPU E5-2620 v4 @ 2.10GHz");
    const CSystemDetails details = Describe(root);
    EXPECT_EQ(details.GetProcessorCount(), QStringLiteral("2"));
    EXPECT_EQ(details.GetLogicalProcessorCount(), QStringLiteral("8"));
    EXPECT_EQ(details.GetProcessorName(), QStringLiteral("Intel(R) Xeon(R) CPU E5-2620 v4 @ 2.10GHz"));
}

// A class that is missing yields nullopt, which is distinct from an object with no properties.
class FakeMachine : public platform::IMachineQueries
{
public:
    std::optional<platform::RawSmbiosTables> raw;
    QMap<QString, Object> objects;

    std::optional<platform::RawSmbiosTables> ReadRawSmbiosTables() const override { return raw; }
    std::optional<Object> QueryFirstObject(const QString& className) const override
    {
        if (!objects.contains(className))
            return std::nullopt;
        return objects.value(className);
    }
};

// Property names match ignoring case ("PRODUCT", "numberofprocessors"). Texts pass through a code
// page that holds ü and € but not Ω, a CJK character or an emoji, and each unrepresentable
// character, surrogate pair included, becomes a single '?'. The placeholder "System Model" is
// replaced by the Win32_BaseBoard product, and 536870912 bytes (512 MiB) gives "512.00 MB".
TEST(SystemDetailsTest, PropertyNamesIgnoreCaseAndTextsPassTheAnsiCodePage)
{
    FakeMachine machine;
    machine.raw = platform::RawSmbiosTables{3, 2, FirmwareTable("ASRock", "X").bytes};
    machine.objects.insert(QStringLiteral("Win32_BaseBoard"), {{"PRODUCT", "Board \u03A9"}});
    machine.objects.insert(QStringLiteral("Win32_ComputerSystem"), {{"MANUFACTURER", "M\u00FCller \u20AC"},
                                                                    {"Model", "System Model"},
                                                                    {"TotalPhysicalMemory", "536870912"},
                                                                    {"numberofprocessors", "4"}});
    machine.objects.insert(QStringLiteral("Win32_Processor"), {{"name", "CPU \u4E2D\U0001F600"}});
    const CSystemDetails details(&machine);
    EXPECT_EQ(details.GetManufacturer(), QString::fromUtf8("Müller €"));
    EXPECT_EQ(details.GetModel(), QStringLiteral("Board ?"));
    EXPECT_EQ(details.GetMemory(), QStringLiteral("512.00 MB"));
    EXPECT_EQ(details.GetProcessorCount(), QStringLiteral("4"));
    // Systems without the logical count show it empty, not "0".
    EXPECT_EQ(details.GetLogicalProcessorCount(), QString());
    EXPECT_EQ(details.GetProcessorName(), QStringLiteral("CPU ??"));
}

// Empty, non-numeric, negative and infinite memory values all leave the memory text empty instead
// of formatting a number.
TEST(SystemDetailsTest, UnusableMemoryLeavesTheFieldEmpty)
{
    for (const char* value : {"", "many", "-1", "inf"})
    {
        SCOPED_TRACE(value);
        FakeMachine machine;
        machine.objects.insert(QStringLiteral("Win32_ComputerSystem"), {{"TotalPhysicalMemory", value}});
        EXPECT_EQ(CSystemDetails(&machine).GetMemory(), QString());
    }
}
} // namespace
