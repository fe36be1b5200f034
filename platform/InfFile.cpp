#include "platform/InfFile.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
const std::vector<InfLine> kNoLines;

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

// budget: what substitution may still add to the file (a small file referring to a long string many times
// would otherwise take gigabytes); a reference past it stays as written.
QString Substitute(const QString& text, const QHash<QString, QString>& strings, qsizetype& budget)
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
        if (name.isEmpty())
            out += QLatin1Char('%');
        else if (const auto it = strings.constFind(name.toLower()); it != strings.constEnd() && it->size() <= budget)
        {
            out += *it;
            budget -= it->size();
        }
        else
            out += QStringView(text).mid(open, close - open + 1);
        i = close + 1;
    }
    return out;
}
} // namespace

QString InfFile::Decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // a NUL byte ends no text here: it counts as a blank
    QByteArray plain = bytes;
    plain.replace('\0', ' ');
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(plain);
    if (!utf8.hasError())
        return text;
    return FromAnsi(plain);
}

InfFile InfFile::Parse(const QByteArray& bytes)
{
    const QString text = Decode(bytes);
    const QStringList physical = text.split(QLatin1Char('\n'));

    InfFile inf;
    std::vector<std::vector<RawLine>> raw; // per section, before string substitution
    std::optional<size_t> current;

    QString logical;
    for (qsizetype n = 0; n < physical.size(); ++n)
    {
        QString line = physical.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (logical.isEmpty())
        {
            // a section header
            qsizetype first = 0;
            while (first < line.size() && line.at(first).isSpace())
                ++first;
            if (first < line.size() && line.at(first) == QLatin1Char('['))
            {
                qsizetype close = line.indexOf(QLatin1Char(']'), first + 1);
                if (close < 0)
                    close = line.size();
                const QString name = line.mid(first + 1, close - first - 1).trimmed();
                const QString lower = name.toLower();
                if (const auto it = inf.m_index.constFind(lower); it != inf.m_index.constEnd())
                {
                    current = *it;
                }
                else
                {
                    current = inf.m_sections.size();
                    inf.m_index.insert(lower, *current);
                    inf.m_sections.emplace_back();
                    raw.emplace_back();
                }
                continue;
            }
        }
        const bool goesOn = TakeContinuation(line);
        logical += line;
        if (goesOn && n + 1 < physical.size())
            continue;
        RawLine tokens = Tokenize(logical);
        logical.clear();
        if (current && !tokens.empty)
            raw[*current].push_back(std::move(tokens));
    }

    // [Strings] first: its values fill in "%name%" everywhere else
    QHash<QString, QString> strings;
    const auto stringsIt = inf.m_index.constFind(QStringLiteral("strings"));
    if (stringsIt != inf.m_index.constEnd())
    {
        for (const RawLine& line : raw[*stringsIt])
        {
            // a substituted value holds at most kMaxStringValue characters, as with the setup functions
            if (line.hasKey && !strings.contains(line.key.toLower()))
                strings.insert(line.key.toLower(), line.fields.value(0).left(kMaxStringValue));
        }
    }
    qsizetype budget = kMaxExpansion;
    for (size_t s = 0; s < raw.size(); ++s)
    {
        const bool isStrings = stringsIt != inf.m_index.constEnd() && *stringsIt == s;
        std::vector<InfLine>& lines = inf.m_sections[s];
        lines.reserve(raw[s].size());
        for (RawLine& line : raw[s])
        {
            InfLine out;
            out.hasKey = line.hasKey;
            out.key = isStrings ? line.key : Substitute(line.key, strings, budget);
            out.fields = std::move(line.fields);
            if (!isStrings)
            {
                for (QString& field : out.fields)
                    field = Substitute(field, strings, budget);
            }
            lines.push_back(std::move(out));
        }
    }
    return inf;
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
    return m_index.contains(name.toLower());
}

const std::vector<InfLine>& InfFile::Lines(const QString& section) const
{
    const auto it = m_index.constFind(section.toLower());
    return it == m_index.constEnd() ? kNoLines : m_sections[*it];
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
