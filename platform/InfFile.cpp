#include "platform/InfFile.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr qsizetype kCheckChunk = 64 * 1024; // the piece of text checked for UTF-8 at a time

quint32 HashOf(const QString& lowerName)
{
    return static_cast<quint32>(qHash(lowerName, 0));
}

// A line with nothing but blanks and perhaps a comment: nothing to keep.
bool IsBlank(const QString& logical)
{
    for (const QChar c : logical)
    {
        if (!c.isSpace())
            return c == QLatin1Char(';');
    }
    return true;
}

// The lower-cased section name of a header line ("[name]" after blanks), or nothing for another line.
std::optional<QString> HeaderName(const QString& line)
{
    qsizetype first = 0;
    while (first < line.size() && line.at(first).isSpace())
        ++first;
    if (first >= line.size() || line.at(first) != QLatin1Char('['))
        return std::nullopt;
    qsizetype close = line.indexOf(QLatin1Char(']'), first + 1);
    if (close < 0)
        close = line.size();
    return line.mid(first + 1, close - first - 1).trimmed().toLower();
}

// Whether bytes are valid UTF-8, looked at piece by piece (no second copy of a large text).
bool IsUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    for (qsizetype at = 0; at < bytes.size(); at += kCheckChunk)
    {
        const QString piece =
            utf8(QByteArrayView(bytes).sliced(at, std::min(kCheckChunk, bytes.size() - at)));
        if (utf8.hasError())
            return false;
    }
    return true;
}

// The bytes at the end of valid UTF-8 that begin a character and stop before it is complete: the decoder
// waits for the rest and leaves them out of the text.
qsizetype CutOffEnd(const QByteArray& bytes)
{
    for (qsizetype k = 1; k <= 3 && k <= bytes.size(); ++k)
    {
        const uchar c = static_cast<uchar>(bytes.at(bytes.size() - k));
        if ((c & 0xC0) == 0x80)
            continue;
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > k ? k : 0;
    }
    return 0;
}

// One field in the making: blanks outside quotes are dropped at both ends, quoted text is kept whole.
struct FieldBuilder
{
    QString text;
    qsizetype keep = 0; // the length up to the last character that is not an unquoted blank
    bool started = false;

    void Add(QChar c, bool quoted)
    {
        if (!quoted && c.isSpace())
        {
            if (started)
                text.append(c);
            return;
        }
        started = true;
        text.append(c);
        keep = text.size();
    }
    void StartQuote()
    {
        started = true;
        keep = text.size();
    }
    QString Take()
    {
        QString result = text.left(keep);
        text.clear();
        keep = 0;
        started = false;
        return result;
    }
};

// A line cut into key and fields, before string substitution.
struct RawLine
{
    bool hasKey = false;
    QString key;
    QStringList fields;
    bool empty = true;
};

// Cuts logical line text (continuations joined, comment already part of the scan) into key and fields.
RawLine Tokenize(const QString& line)
{
    RawLine raw;
    FieldBuilder field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < line.size(); ++i)
    {
        const QChar c = line.at(i);
        if (quoted)
        {
            if (c == QLatin1Char('"'))
            {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                {
                    field.Add(c, true);
                    ++i;
                }
                else
                {
                    quoted = false;
                }
            }
            else
            {
                field.Add(c, true);
            }
            continue;
        }
        if (c == QLatin1Char('"'))
        {
            quoted = true;
            any = true;
            field.StartQuote();
        }
        else if (c == QLatin1Char(';'))
        {
            break;
        }
        else if (c == QLatin1Char('=') && !raw.hasKey && raw.fields.isEmpty())
        {
            raw.hasKey = true;
            raw.key = field.Take();
            any = true;
        }
        else if (c == QLatin1Char(','))
        {
            raw.fields << field.Take();
            any = true;
        }
        else
        {
            if (!c.isSpace())
                any = true;
            field.Add(c, false);
        }
    }
    const QString last = field.Take();
    if (any)
        raw.fields << last;
    raw.empty = !any;
    return raw;
}

// Whether a physical line ends (outside quotes and before any comment) with "\": it goes on with the next.
// On true, line loses that backslash.
bool TakeContinuation(QString& line)
{
    bool quoted = false;
    qsizetype end = line.size();
    for (qsizetype i = 0; i < line.size(); ++i)
    {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(';'))
        {
            end = i;
            break;
        }
    }
    qsizetype last = end - 1;
    while (last >= 0 && line.at(last).isSpace())
        --last;
    if (quoted || last < 0 || line.at(last) != QLatin1Char('\\'))
        return false;
    line.truncate(last);
    return true;
}

} // namespace

QString InfFile::Decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    // a NUL byte ends no text here: it counts as a blank
    QByteArray plain = bytes;
    plain.replace('\0', ' ');
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(plain);
    if (!utf8.hasError())
        return text;
    return FromAnsi(plain);
}

// ---- reading the text ----

qsizetype InfFile::LineEnd(qsizetype from) const
{
    if (m_wide)
    {
        const qsizetype at = m_utf16.indexOf(QLatin1Char('\n'), from);
        return at < 0 ? m_utf16.size() : at;
    }
    const char* data = m_utf8.constData() + m_begin;
    const qsizetype size = m_size;
    const void* at = std::memchr(data + from, '\n', static_cast<size_t>(size - from));
    return at == nullptr ? size : static_cast<const char*>(at) - data;
}

QString InfFile::Text(qsizetype from, qsizetype to) const
{
    // as a part of the whole text: a byte-order mark inside it is a character, and a sequence that is no
    // UTF-8 is one replacement character
    QString line;
    if (m_wide)
        line = m_utf16.mid(from, to - from);
    else
        line = QStringDecoder(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)(
            QByteArrayView(m_utf8.constData() + m_begin + from, to - from));
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QString InfFile::LogicalLine(quint32 offset) const
{
    // a logical line begins with a line that is no header; what follows a "\" at its end belongs to it
    QString logical;
    const qsizetype size = TextSize();
    qsizetype at = offset;
    for (;;)
    {
        const qsizetype end = LineEnd(at);
        QString line = Text(at, end);
        const bool goesOn = TakeContinuation(line);
        logical += line;
        if (!goesOn || end >= size)
            return logical;
        at = end + 1;
    }
}

// Goes through the text as the setup functions do: headers switch the section, logical lines with content
// are handed to line (section, start of the line); lines before the first header belong to no section.
namespace
{
template <typename Header, typename Line, typename LineEnd, typename Text>
void ScanText(qsizetype size, Header&& header, Line&& line, LineEnd&& lineEnd, Text&& text)
{
    std::optional<size_t> current;
    QString logical;
    qsizetype start = 0;
    for (qsizetype at = 0;;)
    {
        const qsizetype end = lineEnd(at);
        const bool hasNext = end < size;
        QString physical = text(at, end);
        bool isHeader = false;
        if (logical.isEmpty())
        {
            if (const std::optional<QString> name = HeaderName(physical))
            {
                current = header(*name, at);
                isHeader = true;
            }
            else
            {
                start = at;
            }
        }
        if (!isHeader)
        {
            const bool goesOn = TakeContinuation(physical);
            logical += physical;
            if (!goesOn || !hasNext)
            {
                if (current && !IsBlank(logical))
                    line(*current, start);
                logical.resize(0);
            }
        }
        if (!hasNext)
            break;
        at = end + 1;
    }
}
} // namespace

std::optional<size_t> InfFile::FindSection(const QString& lowerName, quint32 hash) const
{
    if (m_slots.empty())
        return std::nullopt;
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        const quint32 entry = m_slots[slot];
        if (entry == 0)
            return std::nullopt;
        const size_t section = entry - 1;
        if (m_sectionHash[section] == hash && SectionName(section) == lowerName)
            return section;
    }
}

QString InfFile::SectionName(size_t section) const
{
    const qsizetype at = m_sectionHeader[section];
    return HeaderName(Text(at, LineEnd(at))).value_or(QString());
}

void InfFile::Insert(size_t section)
{
    // kept at most half full
    if ((m_sectionHash.size()) * 2 > m_slots.size())
    {
        std::vector<quint32> table(std::max<size_t>(16, m_slots.size() * 2), 0);
        const size_t mask = table.size() - 1;
        for (size_t s = 0; s < m_sectionHash.size(); ++s)
        {
            if (s == section)
                continue;
            size_t slot = m_sectionHash[s] & mask;
            while (table[slot] != 0)
                slot = (slot + 1) & mask;
            table[slot] = static_cast<quint32>(s + 1);
        }
        m_slots = std::move(table);
    }
    const size_t mask = m_slots.size() - 1;
    size_t slot = m_sectionHash[section] & mask;
    while (m_slots[slot] != 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = static_cast<quint32>(section + 1);
}

InfFile InfFile::Parse(const QByteArray& bytes)
{
    InfFile inf;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    {
        inf.m_wide = true;
        inf.m_utf16 = Decode(bytes);
    }
    else if (bytes.startsWith("\xEF\xBB\xBF"))
    {
        // what is no UTF-8 there becomes the replacement character, line by line as for the whole text
        // (a second mark right after it is left out as well)
        inf.m_utf8 = bytes;
        inf.m_begin = bytes.startsWith("\xEF\xBB\xBF\xEF\xBB\xBF") ? 6 : 3;
        inf.m_size = bytes.size() - inf.m_begin;
    }
    else
    {
        QByteArray plain = bytes; // shared: copied only when a NUL is replaced
        if (plain.contains('\0'))
            plain.replace('\0', ' ');
        if (IsUtf8(plain))
        {
            inf.m_utf8 = plain;
            inf.m_size = plain.size() - CutOffEnd(plain);
        }
        else
        {
            // Windows-1252 has a character for every byte: its UTF-8 reads back to the same text
            for (qsizetype at = 0; at < plain.size(); at += kCheckChunk)
                inf.m_utf8 +=
                    FromAnsi(plain.constData() + at, std::min(kCheckChunk, plain.size() - at)).toUtf8();
            inf.m_size = inf.m_utf8.size();
        }
    }

    const qsizetype size = inf.TextSize();
    const auto lineEnd = [&inf](qsizetype from) { return inf.LineEnd(from); };
    const auto text = [&inf](qsizetype from, qsizetype to) { return inf.Text(from, to); };

    // first the sections and how many lines each has, then where the lines begin
    std::vector<quint32> counts;
    ScanText(
        size,
        [&](const QString& name, qsizetype at) -> size_t
        {
            const quint32 hash = HashOf(name);
            if (const std::optional<size_t> known = inf.FindSection(name, hash))
                return *known;
            const size_t section = inf.m_sectionHash.size();
            inf.m_sectionHash.push_back(hash);
            inf.m_sectionHeader.push_back(static_cast<quint32>(at));
            counts.push_back(0);
            inf.Insert(section);
            return section;
        },
        [&](size_t section, qsizetype) { ++counts[section]; }, lineEnd, text);
    const size_t sections = counts.size();
    inf.m_sectionFirst.resize(sections + 1);
    size_t total = 0;
    for (size_t s = 0; s < sections; ++s)
    {
        inf.m_sectionFirst[s] = static_cast<quint32>(total);
        total += counts[s];
    }
    inf.m_sectionFirst[sections] = static_cast<quint32>(total);
    inf.m_lineStarts.resize(total);
    for (size_t s = 0; s < sections; ++s)
        counts[s] = inf.m_sectionFirst[s]; // the next entry of each section
    ScanText(
        size, [&](const QString& name, qsizetype) { return *inf.FindSection(name, HashOf(name)); },
        [&](size_t section, qsizetype at) { inf.m_lineStarts[counts[section]++] = static_cast<quint32>(at); },
        lineEnd, text);
    counts = {};

    // [Strings] first: its values fill in "%name%" everywhere else (the first line of a key counts)
    inf.m_strings = inf.FindSection(QStringLiteral("strings"), HashOf(QStringLiteral("strings")));
    inf.m_sectionBudget.assign(sections, static_cast<quint32>(kMaxExpansion));
    if (!inf.m_strings)
        return inf;
    const size_t first = inf.m_sectionFirst[*inf.m_strings];
    const size_t end = inf.m_sectionFirst[*inf.m_strings + 1];
    for (size_t i = first; i < end; ++i)
    {
        const RawLine line = Tokenize(inf.LogicalLine(inf.m_lineStarts[i]));
        if (line.hasKey)
            inf.m_stringKeys.emplace_back(HashOf(line.key.toLower()), static_cast<quint32>(i - first));
    }
    std::sort(inf.m_stringKeys.begin(), inf.m_stringKeys.end());

    // what substitution may still add when each section's lines begin: sections in the order they first
    // appear, lines in file order
    qsizetype budget = kMaxExpansion;
    for (size_t s = 0; s < sections; ++s)
    {
        inf.m_sectionBudget[s] = static_cast<quint32>(budget);
        if (s == *inf.m_strings)
            continue;
        for (size_t i = 0; i < inf.m_sectionFirst[s + 1] - inf.m_sectionFirst[s]; ++i)
            inf.ReadLine(s, i, budget);
    }
    return inf;
}

std::optional<QString> InfFile::StringValue(const QString& lowerName) const
{
    if (!m_strings)
        return std::nullopt;
    const quint32 hash = HashOf(lowerName);
    const size_t first = m_sectionFirst[*m_strings];
    auto it =
        std::lower_bound(m_stringKeys.begin(), m_stringKeys.end(), std::pair<quint32, quint32>(hash, 0));
    for (; it != m_stringKeys.end() && it->first == hash; ++it)
    {
        const RawLine line = Tokenize(LogicalLine(m_lineStarts[first + it->second]));
        if (line.key.toLower() == lowerName)
            return line.fields.value(0).left(kMaxStringValue);
    }
    return std::nullopt;
}

// budget: what substitution may still add to the file (a small file referring to a long string many times
// would otherwise take gigabytes); a reference past it stays as written.
QString InfFile::Substitute(const QString& text, qsizetype& budget) const
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size())
    {
        const qsizetype open = text.indexOf(QLatin1Char('%'), i);
        if (open < 0)
        {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0)
        {
            out += QStringView(text).mid(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        i = close + 1;
        if (name.isEmpty())
        {
            out += QLatin1Char('%');
            continue;
        }
        const std::optional<QString> value = StringValue(name.toLower());
        if (value && value->size() <= budget)
        {
            out += *value;
            budget -= value->size();
        }
        else
        {
            out += QStringView(text).mid(open, close - open + 1);
        }
    }
    return out;
}

InfLine InfFile::ReadLine(size_t section, size_t index, qsizetype& budget) const
{
    const QString logical = LogicalLine(m_lineStarts[m_sectionFirst[section] + index]);
    RawLine raw = Tokenize(logical);
    InfLine line;
    line.hasKey = raw.hasKey;
    line.fields = std::move(raw.fields);
    if (m_strings && *m_strings == section)
    {
        line.key = std::move(raw.key); // the values of [Strings] are taken as written
        return line;
    }
    if (!logical.contains(QLatin1Char('%')))
    {
        line.key = std::move(raw.key);
        return line;
    }
    line.key = Substitute(raw.key, budget);
    for (QString& field : line.fields)
        field = Substitute(field, budget);
    return line;
}

// ---- the lines of a section ----

InfLines::Iterator::Iterator(const InfLines* lines, size_t index) : m_lines(lines), m_index(index)
{
    if (m_index < m_lines->m_count)
    {
        m_budget = m_lines->m_inf->m_sectionBudget[m_lines->m_section];
        Read();
    }
}

void InfLines::Iterator::Read()
{
    m_line = m_lines->m_inf->ReadLine(m_lines->m_section, m_index, m_budget);
}

InfLines::Iterator& InfLines::Iterator::operator++()
{
    ++m_index;
    if (m_index < m_lines->m_count)
        Read();
    else
        m_line = InfLine();
    return *this;
}

InfLine InfLines::operator[](size_t index) const
{
    // substitution before this line decides what it may still add: read from the section's start
    Iterator it = begin();
    for (size_t i = 0; i < index; ++i)
        ++it;
    return *it;
}

InfLine InfLines::at(size_t index) const
{
    if (index >= m_count)
        throw std::out_of_range("InfLines::at");
    return (*this)[index];
}

std::optional<InfFile> InfFile::Open(const QString& hostPath, Status* status)
{
    Status dummy = Status::Ok;
    Status& result = status ? *status : dummy;
    // O_NONBLOCK: a FIFO put in place of the file must not hang the reader
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        result = errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        result = Status::Unreadable;
        return std::nullopt;
    }
    if (st.st_size > kMaxSize)
    {
        ::close(fd);
        result = Status::TooLarge;
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    bool ok = true;
    while (got < bytes.size())
    {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ok = false;
            break;
        }
        if (n == 0)
            break; // the file became shorter
        got += n;
    }
    ::close(fd);
    if (!ok)
    {
        result = Status::Unreadable;
        return std::nullopt;
    }
    bytes.truncate(got);
    InfFile inf = Parse(bytes);
    if (!inf.IsWindowsStyle())
    {
        result = Status::WrongStyle;
        return std::nullopt;
    }
    result = Status::Ok;
    return inf;
}

bool InfFile::HasSection(const QString& name) const
{
    const QString lower = name.toLower();
    return FindSection(lower, HashOf(lower)).has_value();
}

InfLines InfFile::Lines(const QString& section) const
{
    InfLines lines;
    lines.m_inf = this;
    const QString lower = section.toLower();
    if (const std::optional<size_t> found = FindSection(lower, HashOf(lower)))
    {
        lines.m_section = *found;
        lines.m_first = m_sectionFirst[*found];
        lines.m_count = m_sectionFirst[*found + 1] - m_sectionFirst[*found];
    }
    return lines;
}

std::optional<InfLine> InfFile::FindFirstLine(const QString& section, const QString& key) const
{
    for (const InfLine& line : Lines(section))
    {
        if (line.hasKey && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return line;
    }
    return std::nullopt;
}

std::optional<QString> InfFile::Value(const QString& section, const QString& key) const
{
    const std::optional<InfLine> line = FindFirstLine(section, key);
    if (!line || line->fields.isEmpty())
        return std::nullopt;
    return line->fields.first();
}

bool InfFile::IsWindowsStyle() const
{
    const std::optional<QString> signature = Value(QStringLiteral("Version"), QStringLiteral("Signature"));
    if (!signature)
        return false;
    for (const char* known : {"$Windows NT$", "$Chicago$", "$Windows 95$"})
    {
        if (signature->compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace platform
