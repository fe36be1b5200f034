/*
 * Builds the text of a device row: StatusText picks one of four resource formats by whether a
 * current and a new version exist. FormatPrintf fills the format with the device's fields in a
 * single pass. When asked, Displayable first makes each field safe to draw on one line.
 */
#include "ui/grid/ResultGridText.h"

#include "engine/DeviceInfo.h"
#include "platform/StringTable.h"

namespace ResultGridText
{
namespace
{
constexpr int kStatusUpdate = 797;       // "%s - Aktuelles: %s -> Neues: %s"
constexpr int kStatusNewOnly = 734;      // "%s – Nicht installiert -> Neue Version: %s"
constexpr int kStatusInstalled = 796;    // "%s – Aktuelles: %s"
constexpr int kStatusNotInstalled = 732; // "%s – Nicht installiert"

// Opens and closes the isolate that Displayable puts around each text.
const QChar kFirstStrongIsolate(0x2068);
const QChar kPopDirectionalIsolate(0x2069);
} // namespace

QString FormatPrintf(const QString& format, const QStringList& arguments)
{
    QString out;
    out.reserve(format.size() + 16 * arguments.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i)
    {
        const QChar c = format.at(i);
        // A '%' at the very end has no kind after it and is copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= format.size())
        {
            out += c;
            continue;
        }
        const QChar kind = format.at(i + 1);
        if (kind == QLatin1Char('%'))
        {
            out += QLatin1Char('%');
            ++i;
        }
        else if ((kind == QLatin1Char('s') || kind == QLatin1Char('d')) && next < arguments.size())
        {
            out += arguments.at(next++);
            ++i;
        }
        else
        {
            // An unknown kind such as "%x" keeps its '%'; the next character is then copied on the
            // next pass.
            out += c;
        }
    }
    return out;
}

QString Displayable(const QString& text)
{
    if (text.isEmpty())
        return text;
    qsizetype length = std::min(text.size(), kDisplayLength);
    // A 500-character text whose character at index 399 is a high surrogate keeps only 399
    // characters.
    if (length < text.size() && text.at(length - 1).isHighSurrogate())
        --length; // never half a character
    QString out;
    out.reserve(length + 2);
    out += kFirstStrongIsolate;
    for (const QChar c : QStringView(text).left(length))
    {
        const char16_t u = c.unicode();
        // A tab (0x09), for example, becomes U+2409.
        if (u < 0x20)
            out += QChar(char16_t(0x2400 + u));
        else if (u == 0x7f)
            out += QChar(char16_t(0x2421));
        else if (u >= 0x80 && u < 0xa0)
            out += QChar(char16_t(0xfffd));
        else
            out += c;
    }
    out += kPopDirectionalIsolate;
    return out;
}

QString StatusText(const CDeviceInfo& device, bool showNewVersion, bool displayable)
{
    const auto text = [displayable](int id, const QStringList& arguments)
    {
        QStringList shown;
        for (const QString& argument : arguments)
            shown << (displayable ? Displayable(argument) : argument);
        return FormatPrintf(platform::LoadStringRes(id), shown);
    };
    // The new version counts only when the caller asks for it; otherwise the row shows just what
    // is installed.
    if (!device.m_newVersion.isEmpty() && showNewVersion)
    {
        if (!device.m_version.isEmpty())
            return text(kStatusUpdate, {device.m_manufacturer, device.m_date, device.m_newDate});
        return text(kStatusNewOnly, {device.m_newDate, device.m_newVersion});
    }
    if (!device.m_version.isEmpty())
        return text(kStatusInstalled, {device.m_manufacturer, device.m_date});
    return text(kStatusNotInstalled, {device.m_manufacturer});
}
} // namespace ResultGridText
