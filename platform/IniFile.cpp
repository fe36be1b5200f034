#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace platform
{
namespace
{
const QByteArray kUtf16Bom("\xFF\xFE", 2);

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

QStringView Trim(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// One pair of matching surrounding quotes goes.
QStringView Unquote(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct ParsedLine
{
    enum Kind
    {
        Other, // blank, comment, junk
        Section,
        Key
    } kind = Other;
    QStringView name;  // section or key name, trimmed
    QStringView value; // key value, trimmed and unquoted
};

ParsedLine Parse(const QString& line)
{
    ParsedLine parsed;
    const QStringView text = Trim(line);
    if (text.isEmpty() || text.front() == u';')
        return parsed;
    if (text.front() == u'[')
    {
        const qsizetype close = text.indexOf(u']');
        if (close > 0)
        {
            parsed.kind = ParsedLine::Section;
            parsed.name = Trim(text.sliced(1, close - 1));
        }
        return parsed;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return parsed;
    parsed.kind = ParsedLine::Key;
    parsed.name = Trim(text.first(equals));
    parsed.value = Unquote(Trim(text.sliced(equals + 1)));
    return parsed;
}

// Text that goes into a line: a C string stops at NUL, and a line break would split the line, so CR and LF
// become blanks.
QString LineSafe(const QString& text)
{
    QString out = text;
    const qsizetype nul = out.indexOf(QChar(u'\0'));
    if (nul >= 0)
        out.truncate(nul);
    for (QChar& c : out)
    {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return out;
}

// The first section with this name: its header line and the line where the next section starts (or the end);
// header is -1 when there is none.
struct SectionRange
{
    qsizetype header = -1;
    qsizetype end = -1;
};

SectionRange FindSection(const QStringList& lines, QStringView section)
{
    SectionRange range;
    for (qsizetype i = 0; i < lines.size(); ++i)
    {
        const ParsedLine parsed = Parse(lines[i]);
        if (parsed.kind != ParsedLine::Section)
            continue;
        if (range.header >= 0)
        {
            range.end = i;
            return range;
        }
        if (SameName(parsed.name, section))
            range.header = i;
    }
    if (range.header >= 0)
        range.end = lines.size();
    return range;
}

qsizetype FindKey(const QStringList& lines, QStringView section, QStringView key)
{
    const SectionRange range = FindSection(lines, Trim(section));
    for (qsizetype i = range.header + 1; range.header >= 0 && i < range.end; ++i)
    {
        const ParsedLine parsed = Parse(lines[i]);
        if (parsed.kind == ParsedLine::Key && SameName(parsed.name, Trim(key)))
            return i;
    }
    return -1;
}
} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::Load()
{
    m_lines.clear();
    m_unicode = false;
    // only a regular file is read: opening a FIFO put in its place would block until a writer came
    if (!QFileInfo(m_path).isFile())
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;

    // a file that begins with the UTF-16LE byte-order mark is Unicode text, as the Windows profile
    // functions take it
    m_unicode = data.startsWith(kUtf16Bom);
    if (m_unicode)
    {
        const qsizetype units = (data.size() - kUtf16Bom.size()) / 2; // an odd last byte is no character
        QString text(units, Qt::Uninitialized);
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData() + kUtf16Bom.size());
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        qsizetype at = 0;
        while (at < text.size())
        {
            qsizetype end = text.indexOf(u'\n', at);
            const qsizetype next = end < 0 ? text.size() : end + 1;
            if (end < 0)
                end = text.size();
            qsizetype length = end - at;
            if (length > 0 && text[at + length - 1] == u'\r')
                --length;
            m_lines.append(text.mid(at, length));
            at = next;
        }
        return true;
    }

    qsizetype start = 0;
    while (start < data.size())
    {
        qsizetype end = data.indexOf('\n', start);
        const qsizetype next = end < 0 ? data.size() : end + 1;
        if (end < 0)
            end = data.size();
        qsizetype length = end - start;
        if (length > 0 && data[start + length - 1] == '\r')
            --length;
        m_lines.append(FromAnsi(data.constData() + start, length));
        start = next;
    }
    return true;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const
{
    const qsizetype line = FindKey(m_lines, section, key);
    if (line < 0)
        return std::nullopt;
    return Parse(m_lines[line]).value.toString();
}

QString IniFile::GetString(const QString& section, const QString& key, const QString& def) const
{
    QString text = Value(section, key).value_or(def);
    if (text.size() > kProfileReadLimit)
    {
        text.truncate(kProfileReadLimit);
        if (text.back().isHighSurrogate())
            text.chop(1); // never leave half a character
    }
    return text;
}

int IniFile::GetInt(const QString& section, const QString& key, int def) const
{
    // an absent key and a key with an empty value both give the default
    const std::optional<QString> value = Value(section, key);
    if (!value || value->isEmpty())
        return def;
    const QString& text = *value;
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Digits beyond the range of 32 bits wrap around, as they do for the Windows reader.
    quint32 number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        number = number * 10u + static_cast<quint32>(text[i].unicode() - u'0');
    if (negative)
        number = 0u - number;
    return static_cast<int>(number);
}

void IniFile::SetString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = Trim(LineSafe(section)).toString();
    const QString keyName = Trim(LineSafe(key)).toString();
    const QString line = keyName + QLatin1Char('=') + LineSafe(value);

    const qsizetype existing = FindKey(m_lines, sectionName, keyName);
    if (existing >= 0)
    {
        m_lines[existing] = line;
        return;
    }
    const SectionRange range = FindSection(m_lines, sectionName);
    if (range.header < 0)
    {
        m_lines.append(QLatin1Char('[') + sectionName + QLatin1Char(']'));
        m_lines.append(line);
        return;
    }
    // After the section's last key line (comments and blank lines that follow it belong to what comes next).
    qsizetype insertAt = range.header + 1;
    for (qsizetype i = range.header + 1; i < range.end; ++i)
    {
        if (Parse(m_lines[i]).kind == ParsedLine::Key)
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, line);
}

bool IniFile::Remove(const QString& section, const QString& key)
{
    const qsizetype line = FindKey(m_lines, section, key);
    if (line < 0)
        return false;
    m_lines.removeAt(line);
    return true;
}

QStringList IniFile::Sections() const
{
    QStringList names;
    for (const QString& line : m_lines)
    {
        const ParsedLine parsed = Parse(line);
        if (parsed.kind == ParsedLine::Section)
            names.append(parsed.name.toString());
    }
    return names;
}

bool IniFile::WritesUnicode() const
{
    if (m_unicode)
        return true;
    for (const QString& line : m_lines)
    {
        if (FromAnsi(ToAnsi(line)) != line)
            return true; // the code page would lose a character
    }
    return false;
}

bool IniFile::Save(int mode) const
{
    QByteArray data;
    if (WritesUnicode())
    {
        data = kUtf16Bom;
        for (const QString& line : m_lines)
        {
            for (const QChar c : line + QLatin1Char('\n'))
            {
                data += static_cast<char>(c.unicode() & 0xFF);
                data += static_cast<char>(c.unicode() >> 8);
            }
        }
    }
    else
    {
        for (const QString& line : m_lines)
        {
            data += ToAnsi(line);
            data += '\n';
        }
    }
    return WriteFileAtomically(m_path, data, mode);
}
} // namespace platform
