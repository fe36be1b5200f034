#include "platform/ServiceEndpoint.h"

#include <QSet>
#include <QtGlobal>
#include <mutex>

namespace platform
{
std::optional<ServiceOverride> ParseServiceEndpoint(const QString& text)
{
    ServiceOverride result;
    QStringView rest(text);
    const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return std::nullopt;
    const QStringView scheme = rest.left(schemeEnd);
    if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        result.secure = true;
    else if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    rest = rest.mid(schemeEnd + 3);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);

    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const QStringView host = rest.left(colon);
    const QStringView port = rest.mid(colon + 1);

    if (host.startsWith(QLatin1Char('[')))
    {
        // an IPv6 address: hexadecimal digits, colons and dots between the brackets
        if (host.size() < 3 || !host.endsWith(QLatin1Char(']')))
            return std::nullopt;
        for (QChar c : host.mid(1, host.size() - 2))
            if (!(c.isDigit() || c == QLatin1Char(':') || c == QLatin1Char('.') ||
                  (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))))
                return std::nullopt;
    }
    else
    {
        for (QChar c : host)
            if (c.unicode() <= 0x20 || c.unicode() == 0x7F || QStringView(u"/\\@?#[]:%").contains(c))
                return std::nullopt;
    }

    if (port.isEmpty() || port.size() > 5)
        return std::nullopt;
    uint number = 0;
    for (QChar c : port)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        number = number * 10 + static_cast<uint>(c.unicode() - u'0');
    }
    if (number == 0 || number > 65535)
        return std::nullopt;

    result.host = host.toString();
    result.port = static_cast<quint16>(number);
    return result;
}

std::optional<ServiceOverride> ServiceEndpointOverride()
{
    const QString value = qEnvironmentVariable("BRENVIK_SERVICE");
    if (value.isEmpty())
        return std::nullopt;
    std::optional<ServiceOverride> parsed = ParseServiceEndpoint(value);
    if (!parsed)
    {
        static std::mutex mutex;
        static QSet<QString> warned;
        std::lock_guard lock(mutex);
        if (!warned.contains(value))
        {
            warned.insert(value);
            qWarning(
                "BRENVIK_SERVICE=\"%s\" is not <http|https>://<host>:<port>; the built-in service is used",
                qUtf8Printable(value));
        }
    }
    return parsed;
}
} // namespace platform
