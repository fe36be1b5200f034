// A driver of machine.json ("classDrivers", "infs") or of the machine state: texts, date, version, details.
#include "platform/MachineImageReader.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace platform::imagereader
{
namespace
{
// The fixed text fields of a driver list entry and its details hold this many characters.
constexpr qsizetype kLineLength = 255;
constexpr qsizetype kPathLength = 259;
constexpr std::array kDriverMembers{"description", "manufacturer", "provider", "date",
                                    "version",     "inf",          "section",  "details"};

bool IsDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A date written "yyyy-MM-dd", four and two and two digits; invalid in any other form.
QDate IsoDate(const QString& text)
{
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return QDate();
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f)
    {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i)
        {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return QDate();
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    return QDate(fields[0], fields[1], fields[2]);
}

// One part of a version "a.b.c.d" as a number, read as QString::toUInt reads it (blanks around it and a '+'
// allowed); nothing when it is not one.
std::optional<uint> VersionPart(QStringView part)
{
    // the usual form, a few plain digits, without the general parser
    if (!part.isEmpty() && part.size() <= 5)
    {
        uint value = 0;
        bool digits = true;
        for (const QChar c : part)
        {
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            value = value * 10 + static_cast<uint>(c.unicode() - u'0');
        }
        if (digits)
            return value;
    }
    bool ok = false;
    const uint value = part.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<Reader::Stamp> Reader::ReadStamp()
{
    Stamp stamp;
    const Kind kind = m_json.Peek();
    if (kind == Kind::String)
    {
        stamp.isText = true;
        if (!m_json.ReadString(stamp.text))
            return std::nullopt;
    }
    else if (kind == Kind::Number)
    {
        stamp.isNumber = true;
        if (!m_json.ReadNumber(stamp.number))
            return std::nullopt;
    }
    else if (!m_json.Skip())
        return std::nullopt;
    return stamp;
}

// A 64-bit number written as a decimal or "0x" hexadecimal text, or as a JSON number up to 2^53. Its
// messages end with what is taken instead.
std::optional<quint64> Reader::Number64(const Stamp& stamp, bool& handled, const QString& instead)
{
    handled = true;
    if (stamp.isNumber)
    {
        const double d = stamp.number;
        if (d < 0 || d > kMaxExactDouble || d != std::floor(d))
        {
            Error(QStringLiteral("expected a whole number from 0 to %1")
                      .arg(static_cast<quint64>(kMaxExactDouble)) +
                  instead);
            return std::nullopt;
        }
        return static_cast<quint64>(d);
    }
    if (!stamp.isText)
    {
        handled = false;
        return std::nullopt;
    }
    bool ok = false;
    quint64 value = 0;
    if (stamp.text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = stamp.text.mid(2).toULongLong(&ok, 16);
    else if (IsDecimal(stamp.text))
        value = stamp.text.toULongLong(&ok, 10);
    else
    {
        // a date ("05/17/2023") or a version ("1.2.3.4") in some form: their own messages tell
        handled = false;
        return std::nullopt;
    }
    if (!ok)
    {
        Error(QStringLiteral("not a 64-bit number") + instead);
        return std::nullopt;
    }
    return value;
}

std::optional<quint64> Reader::DriverDate()
{
    const std::optional<Stamp> stamp = ReadStamp();
    if (!stamp)
        return std::nullopt;
    // the device then shows the driver's date as 1601-01-01
    const QString instead = QStringLiteral("; the date is taken as 1601-01-01");
    bool handled = false;
    if (std::optional<quint64> value = Number64(*stamp, handled, instead); handled)
        return value;
    const QDate date = stamp->isText ? IsoDate(stamp->text) : QDate();
    if (!date.isValid() || date.year() < 1601)
    {
        QString message =
            QStringLiteral("expected a date \"yyyy-mm-dd\" or a FILETIME as a decimal or 0x text");
        // the form INF files use (DriverVer): month/day/year
        static const QRegularExpression infForm(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
        if (const QRegularExpressionMatch m = infForm.match(stamp->text); stamp->isText && m.hasMatch())
            message += QStringLiteral(" (\"%1\" is written \"%2-%3-%4\")")
                           .arg(stamp->text, m.captured(3))
                           .arg(m.captured(1).toInt(), 2, 10, QLatin1Char('0'))
                           .arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'));
        Error(message + instead);
        return std::nullopt;
    }
    constexpr quint64 kTicksPerDay = 864000000000ULL;
    return static_cast<quint64>(QDate(1601, 1, 1).daysTo(date)) * kTicksPerDay;
}

std::optional<quint64> Reader::DriverVersion()
{
    const std::optional<Stamp> stamp = ReadStamp();
    if (!stamp)
        return std::nullopt;
    // the device then shows the driver's version as 0.0.0.0
    const QString instead = QStringLiteral("; the version is taken as 0.0.0.0");
    bool handled = false;
    if (std::optional<quint64> value = Number64(*stamp, handled, instead); handled)
        return value;
    const QList<QStringView> parts = QStringView(stamp->text).split(QLatin1Char('.'));
    quint64 version = 0;
    bool good = stamp->isText && parts.size() == 4;
    for (int i = 0; good && i < 4; ++i)
    {
        const std::optional<uint> part = VersionPart(parts.at(i));
        good = part && *part <= 0xFFFF;
        version = (version << 16) | part.value_or(0);
    }
    if (!good)
    {
        Error(QStringLiteral("expected a version \"a.b.c.d\" (each 0 to 65535) or a 64-bit number as a "
                             "decimal or 0x text") +
              instead);
        return std::nullopt;
    }
    return version;
}

std::optional<DriverEntry> Reader::Driver(const QString& defaultInf)
{
    if (m_json.Peek() != Kind::Object)
    {
        Wrong(QStringLiteral("expected a driver object"));
        return std::nullopt;
    }
    DriverEntry entry;
    DriverDetail detail;
    detail.infFileName = defaultInf;
    bool details = true;
    const auto text = [&](qsizetype limit, QString& out)
    {
        std::optional<QString> t = Text();
        if (!t)
            return;
        if (t->size() > limit)
        {
            // the system's fixed fields hold no more
            Warning(QStringLiteral("longer than %1 characters, what the system's driver fields hold; cut")
                        .arg(limit));
            t->truncate(limit);
        }
        out = *t;
    };
    // what many drivers name alike is kept once
    const auto sharedText = [&](QString& out)
    {
        text(kLineLength, out);
        out = Shared(out);
    };
    Members(kDriverMembers,
            [&](int member)
            {
                // a date or a version that cannot be read is taken as the earliest (the device keeps its
                // driver), details that cannot be read as readable; what names the driver costs
                const Costly costly(*this, m_costly && member != 3 && member != 4 && member != 7);
                switch (member)
                {
                case 0:
                    text(kLineLength, entry.info.description);
                    break;
                case 1:
                    sharedText(entry.info.manufacturer);
                    break;
                case 2:
                    sharedText(entry.info.provider);
                    break;
                case 3:
                    entry.info.date = DriverDate().value_or(0);
                    break;
                case 4:
                    entry.info.version = DriverVersion().value_or(0);
                    break;
                case 5:
                    text(kPathLength, detail.infFileName);
                    break;
                case 6:
                    sharedText(detail.sectionName);
                    break;
                case 7:
                    Bool(details);
                    break;
                }
            });
    detail.description = entry.info.description;
    if (details)
        entry.detail = std::move(detail);
    return entry;
}

std::vector<DriverEntry> Reader::DriverList(const QString& defaultInf)
{
    std::vector<DriverEntry> drivers;
    if (m_json.Peek() != Kind::Array)
    {
        Wrong(QStringLiteral("expected a list of drivers"));
        return drivers;
    }
    Entries(kMaxDrivers, QStringLiteral("more than %1 drivers; the rest is left out").arg(kMaxDrivers),
            [&]
            {
                if (std::optional<DriverEntry> entry = Driver(defaultInf))
                    drivers.push_back(std::move(*entry));
            });
    return drivers;
}
} // namespace platform::imagereader
