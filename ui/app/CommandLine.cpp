#include "ui/app/CommandLine.h"

#include <limits>

namespace
{
// "%d" of the text: optional blanks, an optional sign, then digits; saturates instead of overflowing. False
// when no digit follows.
bool ReadDecimal(const QString& text, long long& value)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
    {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype firstDigit = i;
    long long magnitude = 0;
    constexpr long long kLimit = std::numeric_limits<int>::max();
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
    {
        magnitude = std::min(kLimit + 1, magnitude * 10 + (text[i].unicode() - '0'));
        ++i;
    }
    if (i == firstDigit)
        return false;
    value = negative ? -magnitude : magnitude;
    return true;
}
} // namespace

StartSwitches ParseCommandLineSwitches(const QString& commandLine)
{
    StartSwitches switches;
    long long wait = 0;
    if (!commandLine.isEmpty())
    {
        const QStringList pieces = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& piece : pieces)
        {
            const QString upper = piece.toUpper();
            const qsizetype at = upper.indexOf(QLatin1String("/Y:"));
            if (at >= 0)
            {
                long long value = 0;
                if (ReadDecimal(upper.mid(at + 3), value))
                    wait = value;
            }
            else if (upper.contains(QLatin1String("/RS")))
                switches.startupLaunch = true;
            else if (upper.contains(QLatin1String("/SS")))
                switches.scanFirst = true;
        }
    }
    switches.waitSeconds = wait <= 0 ? 0 : std::min(wait, kMaxStartWaitSeconds);
    return switches;
}

QString CommandLineOf(const QStringList& arguments)
{
    return arguments.join(QLatin1Char(' '));
}
