#include "ui/common/PrintfText.h"

#include <vector>

QString FormatPrintf(const QString& pattern, std::initializer_list<PrintfArg> args)
{
    const std::vector<PrintfArg> values(args);
    std::size_t next = 0;
    QString out;
    out.reserve(pattern.size() + 16);
    for (qsizetype i = 0; i < pattern.size(); ++i)
    {
        const QChar c = pattern.at(i);
        if (c != u'%' || i + 1 >= pattern.size())
        {
            out.append(c);
            continue;
        }
        const QChar field = pattern.at(i + 1);
        if (field == u'%')
        {
            out.append(u'%');
            ++i;
            continue;
        }
        if ((field == u'd' || field == u's') && next < values.size())
        {
            const PrintfArg& value = values[next++];
            if (const qint64* number = std::get_if<qint64>(&value))
                out.append(QString::number(*number));
            else
                out.append(std::get<QString>(value));
            ++i;
            continue;
        }
        out.append(c);
    }
    return out;
}

QString DisplayText(const QString& text, qsizetype maxLength)
{
    QString out;
    const qsizetype length = std::min(text.size(), std::max<qsizetype>(maxLength, 0));
    out.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
    {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029)
            out.append(u' ');
        else if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            continue;
        else
            out.append(QChar(c));
    }
    // a cut between the halves of a surrogate pair leaves no half character behind
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}
