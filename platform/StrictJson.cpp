#include "platform/StrictJson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace platform
{
QString JsonSyntaxError::Text() const
{
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what);
}

namespace
{
class Parser
{
public:
    Parser(const char* begin, const char* end) : m_at(begin), m_end(end), m_lineStart(begin) {}

    std::optional<QJsonValue> Document()
    {
        SkipSpace();
        std::optional<QJsonValue> value = Value(0);
        if (!value)
            return std::nullopt;
        SkipSpace();
        if (m_at != m_end)
            return Fail(QStringLiteral("unexpected %1 after the end of the value").arg(Found()));
        return value;
    }

    JsonSyntaxError error;

private:
    std::nullopt_t Fail(const QString& what) { return FailAt(m_at, what); }

    std::nullopt_t FailAt(const char* at, const QString& what)
    {
        if (error.what.isEmpty())
        {
            error.line = m_line;
            int column = 1;
            for (const char* p = m_lineStart; p < at && p < m_end; ++p)
                column += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
            error.column = column;
            error.what = what;
        }
        return std::nullopt;
    }

    // What stands at the current place, for a message.
    QString Found() const
    {
        if (m_at >= m_end)
            return QStringLiteral("end of file");
        const unsigned char c = static_cast<unsigned char>(*m_at);
        if (c >= 0x21 && c < 0x7F)
            return QStringLiteral("'%1'").arg(QLatin1Char(static_cast<char>(c)));
        if (c >= 0x80)
        {
            // the whole character when it is valid UTF-8
            const char* p = m_at;
            const char32_t code = DecodeUtf8(p);
            if (code != 0xFFFFFFFF)
                return QStringLiteral("'%1'").arg(QString::fromUcs4(&code, 1));
            return QStringLiteral("byte 0x%1 (not UTF-8)").arg(c, 2, 16, QLatin1Char('0'));
        }
        return QStringLiteral("control character U+%1").arg(c, 4, 16, QLatin1Char('0'));
    }

    // One UTF-8 character at p (advanced past it); 0xFFFFFFFF when the bytes are not valid UTF-8.
    char32_t DecodeUtf8(const char*& p) const
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        int extra = 0;
        char32_t code = 0;
        char32_t min = 0;
        if (c < 0x80)
        {
            ++p;
            return c;
        }
        if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            code = c & 0x1F;
            min = 0x80;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            code = c & 0x0F;
            min = 0x800;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            code = c & 0x07;
            min = 0x10000;
        }
        else
            return 0xFFFFFFFF;
        if (m_end - p <= extra)
            return 0xFFFFFFFF;
        for (int i = 1; i <= extra; ++i)
        {
            const unsigned char next = static_cast<unsigned char>(p[i]);
            if ((next & 0xC0) != 0x80)
                return 0xFFFFFFFF;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0xFFFFFFFF;
        p += extra + 1;
        return code;
    }

    void SkipSpace()
    {
        while (m_at < m_end)
        {
            const char c = *m_at;
            if (c == '\n')
            {
                ++m_line;
                m_lineStart = m_at + 1;
            }
            else if (c != ' ' && c != '\t' && c != '\r')
                return;
            ++m_at;
        }
    }

    bool Literal(const char* word)
    {
        const char* p = m_at;
        for (const char* w = word; *w; ++w, ++p)
        {
            if (p >= m_end || *p != *w)
                return false;
        }
        m_at = p;
        return true;
    }

    std::optional<QJsonValue> Value(int depth)
    {
        if (m_at >= m_end)
            return Fail(
                QStringLiteral("expected a value (an object, a list, a text in double quotes, a number, "
                               "true, false or null), found the end of the file"));
        switch (*m_at)
        {
        case '{':
            return Object(depth + 1);
        case '[':
            return Array(depth + 1);
        case '"':
        {
            std::optional<QString> text = String();
            if (!text)
                return std::nullopt;
            return QJsonValue(*text);
        }
        case 't':
            if (Literal("true"))
                return QJsonValue(true);
            break;
        case 'f':
            if (Literal("false"))
                return QJsonValue(false);
            break;
        case 'n':
            if (Literal("null"))
                return QJsonValue(QJsonValue::Null);
            break;
        default:
            if (*m_at == '-' || (*m_at >= '0' && *m_at <= '9'))
                return Number();
            break;
        }
        if (*m_at == '\'')
            return Fail(QStringLiteral("expected a value, found '''; texts are written in double quotes"));
        return Fail(
            QStringLiteral("expected a value (an object, a list, a text in double quotes, a number, true, "
                           "false or null), found %1")
                .arg(Found()));
    }

    std::optional<QJsonValue> Number()
    {
        const char* start = m_at;
        const char* p = m_at;
        const auto digits = [&]
        {
            const char* from = p;
            while (p < m_end && *p >= '0' && *p <= '9')
                ++p;
            return p - from;
        };
        if (*p == '-')
            ++p;
        if (p < m_end && *p == '0')
        {
            ++p;
            if (p < m_end && *p >= '0' && *p <= '9')
                return FailAt(start, QStringLiteral("invalid number: no leading zeros"));
        }
        else if (digits() == 0)
            return FailAt(p, QStringLiteral("invalid number: expected a digit"));
        if (p < m_end && *p == '.')
        {
            ++p;
            if (digits() == 0)
                return FailAt(p, QStringLiteral("invalid number: expected a digit after '.'"));
        }
        if (p < m_end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (p < m_end && (*p == '+' || *p == '-'))
                ++p;
            if (digits() == 0)
                return FailAt(p, QStringLiteral("invalid number: expected a digit in the exponent"));
        }
        bool ok = false;
        const double value = QByteArray::fromRawData(start, p - start).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return FailAt(start, QStringLiteral("number out of range"));
        m_at = p;
        return QJsonValue(value);
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hexadecimal digits after "\u" at p; -1 when they are not there.
    int Hex4(const char* p) const
    {
        if (m_end - p < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int d = HexDigit(p[i]);
            if (d < 0)
                return -1;
            value = value * 16 + d;
        }
        return value;
    }

    std::optional<QString> String()
    {
        const char* open = m_at;
        ++m_at; // the opening quote
        QString text;
        const char* run = m_at; // plain bytes not yet copied
        const auto flush = [&]
        {
            if (m_at > run)
                text += QString::fromUtf8(run, m_at - run);
        };
        while (true)
        {
            if (m_at >= m_end)
                return FailAt(open, QStringLiteral("text not closed: the file ends before its closing '\"'"));
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"')
            {
                flush();
                ++m_at;
                return text;
            }
            if (c < 0x20)
            {
                if (c == '\n')
                    return Fail(
                        QStringLiteral("line break in a text (close the text with '\"' before the end of the "
                                       "line, or write a line break as \\n)"));
                return Fail(QStringLiteral("control character U+%1 in a text (write it as an escape such as "
                                           "\\t or \\u%2)")
                                .arg(c, 4, 16, QLatin1Char('0'))
                                .arg(c, 4, 16, QLatin1Char('0')));
            }
            if (c >= 0x80)
            {
                const char* p = m_at;
                if (DecodeUtf8(p) == 0xFFFFFFFF)
                    return Fail(QStringLiteral("not valid UTF-8 (byte 0x%1); the file must be UTF-8")
                                    .arg(c, 2, 16, QLatin1Char('0')));
                m_at = p;
                continue;
            }
            if (c != '\\')
            {
                ++m_at;
                continue;
            }
            flush();
            const char* escape = m_at;
            if (m_end - m_at < 2)
                return FailAt(open, QStringLiteral("text not closed: the file ends before its closing '\"'"));
            const char e = m_at[1];
            m_at += 2;
            switch (e)
            {
            case '"':
                text += QLatin1Char('"');
                break;
            case '\\':
                text += QLatin1Char('\\');
                break;
            case '/':
                text += QLatin1Char('/');
                break;
            case 'b':
                text += QChar(0x08);
                break;
            case 'f':
                text += QChar(0x0C);
                break;
            case 'n':
                text += QLatin1Char('\n');
                break;
            case 'r':
                text += QLatin1Char('\r');
                break;
            case 't':
                text += QLatin1Char('\t');
                break;
            case 'u':
            {
                const int unit = Hex4(m_at);
                if (unit < 0)
                    return FailAt(escape, QStringLiteral("invalid escape: \\u must be followed by four "
                                                         "hexadecimal digits"));
                m_at += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF)
                {
                    const int low =
                        m_end - m_at >= 6 && m_at[0] == '\\' && m_at[1] == 'u' ? Hex4(m_at + 2) : -1;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return FailAt(escape, QStringLiteral("invalid escape: \\u%1 must be followed by a "
                                                             "\\uDC00 to \\uDFFF escape")
                                                  .arg(unit, 4, 16, QLatin1Char('0')));
                    m_at += 6;
                    text += QChar(static_cast<char16_t>(unit));
                    text += QChar(static_cast<char16_t>(low));
                }
                else if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return FailAt(escape, QStringLiteral("invalid escape: \\u%1 without the \\uD800 to "
                                                         "\\uDBFF escape before it")
                                              .arg(unit, 4, 16, QLatin1Char('0')));
                else
                    text += QChar(static_cast<char16_t>(unit));
                break;
            }
            default:
            {
                m_at = escape + 1;
                QString shown = Found();
                if (shown.startsWith(QLatin1Char('\'')))
                    shown = QStringLiteral("'\\") + shown.mid(1);
                else
                    shown = QStringLiteral("'\\' followed by ") + shown;
                m_at = escape;
                return Fail(
                    QStringLiteral("invalid escape %1 in string (write a backslash as \\\\)").arg(shown));
            }
            }
            run = m_at;
        }
    }

    std::optional<QJsonValue> Object(int depth)
    {
        if (depth > kMaxJsonDepth)
            return Fail(QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth));
        ++m_at; // '{'
        QJsonObject object;
        SkipSpace();
        if (m_at < m_end && *m_at == '}')
        {
            ++m_at;
            return object;
        }
        while (true)
        {
            if (m_at >= m_end || *m_at != '"')
                return Fail(QStringLiteral("expected a member name in double quotes, found %1").arg(Found()));
            std::optional<QString> name = String();
            if (!name)
                return std::nullopt;
            SkipSpace();
            if (m_at >= m_end || *m_at != ':')
                return Fail(QStringLiteral("expected ':' after the member name \"%1\", found %2")
                                .arg(*name, Found()));
            ++m_at;
            SkipSpace();
            std::optional<QJsonValue> value = Value(depth);
            if (!value)
                return std::nullopt;
            object.insert(*name, *value);
            SkipSpace();
            if (m_at < m_end && *m_at == ',')
            {
                ++m_at;
                SkipSpace();
                if (m_at < m_end && *m_at == '}')
                    return Fail(
                        QStringLiteral("expected a member name after ',', found '}' (a comma after the "
                                       "last member is not allowed)"));
                continue;
            }
            if (m_at < m_end && *m_at == '}')
            {
                ++m_at;
                return object;
            }
            return Fail(QStringLiteral("expected ',' or '}' after a member, found %1").arg(Found()));
        }
    }

    std::optional<QJsonValue> Array(int depth)
    {
        if (depth > kMaxJsonDepth)
            return Fail(QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth));
        ++m_at; // '['
        QJsonArray array;
        SkipSpace();
        if (m_at < m_end && *m_at == ']')
        {
            ++m_at;
            return array;
        }
        while (true)
        {
            std::optional<QJsonValue> value = Value(depth);
            if (!value)
                return std::nullopt;
            array.append(*value);
            SkipSpace();
            if (m_at < m_end && *m_at == ',')
            {
                ++m_at;
                SkipSpace();
                if (m_at < m_end && *m_at == ']')
                    return Fail(
                        QStringLiteral("expected a value after ',', found ']' (a comma after the last "
                                       "entry is not allowed)"));
                continue;
            }
            if (m_at < m_end && *m_at == ']')
            {
                ++m_at;
                return array;
            }
            return Fail(QStringLiteral("expected ',' or ']' after a list entry, found %1").arg(Found()));
        }
    }

    const char* m_at;
    const char* m_end;
    const char* m_lineStart;
    int m_line = 1;
};
} // namespace

std::optional<QJsonValue> ParseStrictJson(const QByteArray& bytes, JsonSyntaxError* error)
{
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        begin += 3;
    Parser parser(begin, end);
    std::optional<QJsonValue> value = parser.Document();
    if (!value && error)
        *error = parser.error;
    return value;
}

std::optional<QByteArray> ReadBoundedFile(const QString& path, qint64 maxBytes, QString* error)
{
    const auto fail = [&](const QString& what) -> std::optional<QByteArray>
    {
        if (error)
            *error = path + QStringLiteral(": ") + what;
        return std::nullopt;
    };
    const QFileInfo info(path);
    // a FIFO in its place would block the opening until a writer came
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("cannot be read (not a regular file)"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    const qint64 size = file.size();
    if (size > maxBytes)
        return fail(QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
    // the buffer is as large as the file, not as the bound: a small file never asks for the bound's memory
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 filled = 0;
    while (true)
    {
        if (filled == bytes.size())
        {
            // the file grew since its size was taken: read on in steps, up to one byte past the bound
            if (filled > maxBytes)
                return fail(QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
            bytes.resize(static_cast<qsizetype>(std::min(filled + 65536, maxBytes + 1)));
        }
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(static_cast<qsizetype>(filled));
    if (filled > maxBytes)
        return fail(QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024)));
    return bytes;
}

std::optional<QJsonObject> ReadJsonObjectFile(const QString& path, qint64 maxBytes, QString* error)
{
    const auto fail = [&](const QString& what) -> std::optional<QJsonObject>
    {
        if (error)
            *error = path + QStringLiteral(": ") + what;
        return std::nullopt;
    };
    const std::optional<QByteArray> bytes = ReadBoundedFile(path, maxBytes, error);
    if (!bytes)
        return std::nullopt;
    JsonSyntaxError syntax;
    const std::optional<QJsonValue> value = ParseStrictJson(*bytes, &syntax);
    if (!value)
        return fail(QStringLiteral("not valid JSON: ") + syntax.Text());
    if (!value->isObject())
        return fail(QStringLiteral("the top level must be an object"));
    return value->toObject();
}
} // namespace platform
