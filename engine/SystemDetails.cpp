/*
 * Builds the machine description from queried objects: the firmware baseboard names, the board's
 * product, the computer system's manufacturer, model, memory and processor counts, and the
 * processor's name. QueryWmi runs the four queries in a fixed order, because SetManufacturer and
 * SetModel replace placeholder texts with values that the earlier queries stored. Each text is
 * taken without regard to case from the first object of its class and passed through the ANSI code
 * page. A missing object or property leaves its field at its earlier value, except the logical
 * processor count.
 */
#include "engine/SystemDetails.h"

#include "engine/SmbiosTables.h"
#include "platform/AnsiCodec.h"
#include "platform/MachineQueries.h"
#include "platform/StringTable.h"

#include <cmath>
#include <initializer_list>
#include <optional>

namespace
{
// String resource ids passed to platform::LoadStringRes: the first is loaded in place of a
// manufacturer or model that cannot be named, the other two are the memory unit texts.
constexpr int kUnknownId = 621;
constexpr int kGigabyteId = 622;
constexpr int kMegabyteId = 623;

using Object = QMap<QString, QString>;

// True when value equals any of the listed Latin-1 texts, case ignored; an empty list gives false.
bool EqualsAnyOf(const QString& value, std::initializer_list<const char*> texts)
{
    for (const char* text : texts)
    {
        if (value.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsAllSeries(const QString& value)
{
    return EqualsAnyOf(value, {"All Series"});
}

// A property of a queried object, found without regard to case, as the ANSI code page carries it.
std::optional<QString> Property(const Object& object, const char* name)
{
    // QMap iterates in key order, so when two keys differ only in case, the one that sorts first
    // wins.
    for (auto it = object.cbegin(); it != object.cend(); ++it)
    {
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return platform::FromAnsi(platform::ToAnsi(it.value()));
    }
    return std::nullopt;
}
} // namespace

// Without queries nothing is gathered: the texts stay empty and both processor counts stay "0".
CSystemDetails::CSystemDetails(const platform::IMachineQueries* queries, const CDataStore* owner)
    : m_owner(owner)
{
    if (queries)
        QueryWmi(*queries);
}

void CSystemDetails::QueryWmi(const platform::IMachineQueries& queries)
{
    // The firmware tables first: the placeholder rules of the computer-system query rely on the baseboard
    // texts read here and on the board product read just before it.
    ReadSmbiosIds(queries);
    QueryBaseBoard(queries);
    QueryComputerSystem(queries);
    QueryProcessor(queries);
}

void CSystemDetails::ReadSmbiosIds(const platform::IMachineQueries& queries)
{
    // Only the first call reads; the flag is set before reading, so a read that failed is not
    // tried again.
    if (m_smbiosRead)
        return;
    m_smbiosRead = true;

    CSmbiosTables tables;
    if (tables.ReadFromWmi(queries))
    {
        SmbiosBaseboardInfo board;
        // Tables that were read but have no baseboard leave both firmware texts empty, and the
        // "All Series" check below is skipped.
        if (!tables.ReadBaseboard(board))
            return;
        m_smbiosManufacturer = board.manufacturerText.value_or(QString());
        m_smbiosProduct = board.productText.value_or(QString());
    }
    else
    {
        // Without root the raw table cannot be read; the kernel's copy of the first baseboard structure's
        // manufacturer and product stands in for it.
        const std::optional<Object> board =
            queries.QueryFirstObject(QString::fromLatin1(platform::kFirmwareBaseboardClass));
        if (!board)
            return;
        m_smbiosManufacturer = Property(*board, "Manufacturer").value_or(QString());
        m_smbiosProduct = Property(*board, "Product").value_or(QString());
    }
    // Both paths treat an "All Series" product as no product, so SetModel cannot take the board
    // product on its strength.
    if (IsAllSeries(m_smbiosProduct))
        m_smbiosProduct.clear();
}

void CSystemDetails::QueryBaseBoard(const platform::IMachineQueries& queries)
{
    const std::optional<Object> board = queries.QueryFirstObject(QStringLiteral("Win32_BaseBoard"));
    if (!board)
        return;
    // The board product stays empty when it is missing or is "All Series".
    if (const std::optional<QString> product = Property(*board, "product"); product && !IsAllSeries(*product))
        m_boardProduct = *product;
}

void CSystemDetails::QueryComputerSystem(const platform::IMachineQueries& queries)
{
    const std::optional<Object> system = queries.QueryFirstObject(QStringLiteral("Win32_ComputerSystem"));
    if (!system)
        return;
    if (const std::optional<QString> manufacturer = Property(*system, "manufacturer"))
        SetManufacturer(*manufacturer);
    if (const std::optional<QString> model = Property(*system, "model"))
        SetModel(*model);
    if (const std::optional<QString> memory = Property(*system, "totalphysicalmemory"))
    {
        bool ok = false;
        const double bytes = memory->trimmed().toDouble(&ok);
        // Unparseable, infinite or negative counts leave m_memory unchanged. Example: 17179869184
        // bytes / 2^30 = 16, which gives "16.00" and the gigabyte text; 536870912 bytes gives 0.5,
        // which is under 1, so 512 MiB, "512.00" and the megabyte text.
        if (ok && std::isfinite(bytes) && bytes >= 0)
        {
            // Always with a "." whatever the locale: QString::number ignores it.
            double quotient = bytes / 1073741824.0;
            int unit = kGigabyteId;
            if (quotient < 1.0)
            {
                quotient = bytes / 1048576.0;
                unit = kMegabyteId;
            }
            m_memory = QString::number(quotient, 'f', 2) + QLatin1Char(' ') + platform::LoadStringRes(unit);
        }
    }
    // When it is absent, the count keeps its earlier value, which is "0" on a new object.
    if (const std::optional<QString> processors = Property(*system, "NumberOfProcessors"))
        m_processorCount = *processors;
    // Systems that lack the logical count leave it empty rather than "0".
    m_logicalProcessorCount = Property(*system, "NumberOfLogicalProcessors").value_or(QString());
}

void CSystemDetails::QueryProcessor(const platform::IMachineQueries& queries)
{
    const std::optional<Object> processor = queries.QueryFirstObject(QStringLiteral("Win32_Processor"));
    if (!processor)
        return;
    if (const std::optional<QString> name = Property(*processor, "Name"))
        m_processorName = *name;
}

void CSystemDetails::SetManufacturer(const QString& value)
{
    // Known placeholder texts, case ignored, give way to the firmware manufacturer, or to the
    // unknown text when that is empty; any other value is kept as given.
    if (EqualsAnyOf(value, {"System Manufacturer", "Manufacturer", "To Be Filled By O.E.M."}))
        m_manufacturer =
            !m_smbiosManufacturer.isEmpty() ? m_smbiosManufacturer : platform::LoadStringRes(kUnknownId);
    else
        m_manufacturer = value;
}

void CSystemDetails::SetModel(const QString& value)
{
    if (EqualsAnyOf(value, {"System Product Name", "System Model", "Model", "Product Name",
                            "To Be Filled By O.E.M.", "All Series"}))
    {
        // A placeholder model takes the board product only when the firmware product is also
        // non-empty. Example: a firmware product of "All Series" was cleared, so even a real board
        // product yields the unknown text.
        m_model = !m_smbiosProduct.isEmpty() && !m_boardProduct.isEmpty()
                      ? m_boardProduct
                      : platform::LoadStringRes(kUnknownId);
    }
    else
    {
        m_model = value;
    }
}
