#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace platform
{
namespace
{
const QByteArray kUtf16Bom("\xFF\xFE", 2);

// Whether a character (a byte of the code page, or a UTF-16 unit) may stand in a text file: anything but NUL
// and the control characters other than tab, the line breaks and form feed.
bool IsTextUnit(char16_t unit)
{
    if (unit == u'\t' || unit == u'\n' || unit == u'\v' || unit == u'\f' || unit == u'\r')
        return true;
    return unit >= 0x20 && unit != 0x7F;
}

// The two checks below look at 256 bytes at once, in lanes of 16: a settings file is read at the speed of the
// disk, however long it is.
using ByteLanes = unsigned char __attribute__((vector_size(16)));
using UnitLanes = std::uint16_t __attribute__((vector_size(16)));

template <typename Lanes> bool NoLaneSet(const Lanes& flags)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &flags, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Below the blank, or DEL: what may be no text (the quick test, true for line breaks too).
template <typename Lanes> auto MayBeNoTextLanes(const Lanes& units)
{
    return (units < 0x20) | (units == 0x7F);
}

// The rule of IsTextUnit for every lane: below the blank and not tab to carriage return, or DEL.
template <typename Lanes> auto NotTextLanes(const Lanes& units)
{
    return ((units < 0x20) & ((units - 9) > 4)) | (units == 0x7F);
}

// Whether the units of the whole 64-byte pieces at data are text; *checked: the bytes those pieces cover.
template <typename Lanes> bool PiecesAreText(const char* data, qsizetype size, qsizetype* checked)
{
    constexpr int kLanes = 16;
    constexpr qsizetype kPiece = kLanes * sizeof(Lanes);
    qsizetype i = 0;
    for (; i + kPiece <= size; i += kPiece)
    {
        Lanes v[kLanes];
        std::memcpy(v, data + i, sizeof v);
        auto maybe = MayBeNoTextLanes(v[0]);
        for (int k = 1; k < kLanes; ++k)
            maybe |= MayBeNoTextLanes(v[k]);
        if (NoLaneSet(maybe))
            continue;
        auto bad = NotTextLanes(v[0]);
        for (int k = 1; k < kLanes; ++k)
            bad |= NotTextLanes(v[k]);
        if (!NoLaneSet(bad))
            return false;
    }
    *checked = i;
    return true;
}

bool BytesAreText(const char* data, qsizetype size)
{
    qsizetype i = 0;
    if (!PiecesAreText<ByteLanes>(data, size, &i))
        return false;
    for (; i < size; ++i)
    {
        if (!IsTextUnit(static_cast<unsigned char>(data[i])))
            return false;
    }
    return true;
}

// Whether UTF-16LE units are text, given piece by piece: text units only, each high surrogate followed by a
// low one and each low one preceded by a high one, and whole units (an odd last byte is no character). Runs
// of plain units (no control character, DEL or surrogate) are passed over 256 bytes at once.
class UnitTextCheck
{
public:
    // False once the units given so far are no text.
    bool Add(const char* data, qsizetype size)
    {
        const auto* bytes = reinterpret_cast<const uchar*>(data);
        qsizetype i = 0;
        while (m_text && i < size)
        {
            if (!m_oddByte && !m_highWaiting)
                i += PlainUnitBytes(data + i, size - i);
            // the next piece unit by unit
            const qsizetype end = std::min(size, i + kPieceBytes);
            for (; m_text && i < end; ++i)
            {
                if (!m_oddByte)
                {
                    m_low = bytes[i];
                    m_oddByte = true;
                    continue;
                }
                m_oddByte = false;
                const auto unit = static_cast<char16_t>(m_low | (bytes[i] << 8));
                if (QChar::isLowSurrogate(unit))
                    m_text = m_highWaiting;
                else
                    m_text = !m_highWaiting && IsTextUnit(unit);
                m_highWaiting = QChar::isHighSurrogate(unit);
            }
        }
        return m_text;
    }
    // Whether all the units given are text, the last one complete.
    bool Text() const { return m_text && !m_oddByte && !m_highWaiting; }

private:
    static constexpr qsizetype kPieceBytes = 16 * sizeof(UnitLanes);

    // The bytes of the whole pieces at data that hold plain units only.
    static qsizetype PlainUnitBytes(const char* data, qsizetype size)
    {
        if constexpr (std::endian::native != std::endian::little)
            return 0;
        qsizetype i = 0;
        for (; i + kPieceBytes <= size; i += kPieceBytes)
        {
            UnitLanes v[16];
            std::memcpy(v, data + i, sizeof v);
            auto maybe = MayBeNoTextLanes(v[0]) | ((v[0] & 0xF800) == 0xD800);
            for (int k = 1; k < 16; ++k)
                maybe |= MayBeNoTextLanes(v[k]) | ((v[k] & 0xF800) == 0xD800);
            if (!NoLaneSet(maybe))
                break;
        }
        return i;
    }

    bool m_text = true;
    bool m_oddByte = false;     // the first byte of a unit was given, m_low holds it
    bool m_highWaiting = false; // the last unit was a high surrogate
    uchar m_low = 0;
};

bool UnitsAreText(const char* data, qsizetype size)
{
    UnitTextCheck check;
    check.Add(data, size);
    return check.Text();
}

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

bool IsBlankUnit(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\v' || unit == u'\f';
}

// One line of a file that is not kept: its first units as they stand in the file (at most
// IniFile::kLineHead), the last non-blank unit when the line is longer, and where its bytes are in the file
// (without the line break and a CR before it).
struct StreamedLine
{
    qsizetype index = 0;
    QByteArray head; // raw bytes: one per unit, or two (UTF-16LE)
    bool cut = false;
    char16_t lastUnit = 0; // the last non-blank unit beyond the head, 0 for none
    qint64 offset = 0;
    qint64 length = 0;
    // code-page text: the bytes before the first NUL, where the line's text ends; -1 for none
    qint64 nul = -1;
    bool cr = false;    // a CR before the line break was left out of length
    bool broken = true; // a line break follows (not so for a last line without one)

    // Whether the line is written back as the bytes it stands in, its line break included.
    bool Verbatim(bool unicode) const { return !cr && broken && (unicode || nul < 0); }

    // The text a read sees: the head, and the last non-blank character when the line was cut.
    QString Text(bool unicode) const
    {
        QString text;
        if (unicode)
        {
            text.resize(head.size() / 2);
            const auto* b = reinterpret_cast<const uchar*>(head.constData());
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = QChar(static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
        }
        else
        {
            text = FromAnsi(head.constData(), head.size());
        }
        if (cut && lastUnit != 0 && (nul < 0 || nul > IniFile::kLineHead))
            text += unicode ? QChar(lastUnit) : FromAnsi(QByteArray(1, static_cast<char>(lastUnit)));
        return text;
    }
};

// Walks the lines of the file from the first byte after the byte-order mark. onLine returns false to stop.
// False when the file cannot be read to its end (or as far as onLine wanted). holdsText, when given, becomes
// false as soon as the walk meets a unit that is no text (its bytes are looked at once, as they are read).
bool WalkLines(const QString& path, bool unicode, const std::function<bool(const StreamedLine&)>& onLine,
               bool* holdsText = nullptr)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const int unit = unicode ? 2 : 1;
    qint64 at = unicode ? 2 : 0; // the file offset of the next byte read
    if (unicode && !file.seek(2))
        return false;
    const qsizetype headLimit = IniFile::kLineHead * unit;
    StreamedLine line;
    line.head.reserve(headLimit);
    line.offset = at;
    char16_t lastUnitOfLine = 0; // the unit before the line break (a CR there is not part of the line)
    qint64 units = 0;            // units of the current line so far
    QByteArray block(256 * 1024, Qt::Uninitialized);
    QByteArray carry;       // an odd byte of UTF-16 waiting for its pair
    qint64 consumed = at;   // the end of the whole units walked so far
    UnitTextCheck unitText; // UTF-16 across blocks: a surrogate pair may span two
    const auto finish = [&](qint64 end, bool broken) -> bool
    {
        line.length = end - line.offset;
        line.broken = broken;
        line.cr = lastUnitOfLine == u'\r' && units > 0;
        if (line.cr)
        {
            line.length -= unit;
            if (!line.cut)
                line.head.chop(unit);
        }
        const bool go = onLine(line);
        ++line.index;
        line.head.resize(0); // keeps its buffer for the next line
        line.nul = -1;
        line.cut = false;
        line.lastUnit = 0;
        lastUnitOfLine = 0;
        units = 0;
        return go;
    };
    for (;;)
    {
        const qint64 got = file.read(block.data() + carry.size(), block.size() - carry.size());
        if (got < 0)
            return false;
        if (!carry.isEmpty())
            block[0] = carry[0];
        const qint64 available = got + carry.size();
        const qint64 blockStart = at - carry.size();
        carry.clear();
        if (got == 0)
        {
            // an odd last byte of UTF-16 is no character, and a high surrogate at the end stands alone
            if (holdsText != nullptr && unicode && (available > 0 || !unitText.Text()))
                *holdsText = false;
            break;
        }
        const qint64 whole = available - available % unit;
        if (whole < available)
            carry = QByteArray(1, block[whole]);
        at += got;
        consumed = blockStart + whole;
        // a block of text holds no NUL, so its lines need no search for one
        bool textBlock = false;
        if (holdsText != nullptr && *holdsText)
        {
            textBlock =
                unicode ? unitText.Add(block.constData(), whole) : BytesAreText(block.constData(), whole);
            *holdsText = textBlock;
        }
        qint64 i = 0;
        while (i < whole)
        {
            // the next line break in this block
            qint64 end = whole;
            if (!unicode)
            {
                const void* nl = std::memchr(block.constData() + i, '\n', static_cast<size_t>(whole - i));
                if (nl != nullptr)
                    end = static_cast<const char*>(nl) - block.constData();
            }
            else
            {
                for (qint64 k = i; k < whole; k += 2)
                {
                    if (block[k] == '\n' && block[k + 1] == '\0')
                    {
                        end = k;
                        break;
                    }
                }
            }
            const auto unitAt = [&](qint64 k) -> char16_t
            {
                return unicode ? static_cast<char16_t>(static_cast<uchar>(block[k]) |
                                                       (static_cast<uchar>(block[k + 1]) << 8))
                               : static_cast<char16_t>(static_cast<uchar>(block[k]));
            };
            if (end > i)
            {
                // a code-page line's text ends at a NUL (as a C string does): what follows is not looked at
                qint64 textEnd = end;
                if (!unicode && line.nul >= 0)
                {
                    textEnd = i;
                }
                else if (!unicode && !textBlock)
                {
                    if (const void* nul =
                            std::memchr(block.constData() + i, '\0', static_cast<size_t>(end - i)))
                    {
                        textEnd = static_cast<const char*>(nul) - block.constData();
                        line.nul = units + (textEnd - i);
                    }
                }
                const qsizetype room = headLimit - line.head.size();
                const qsizetype take = static_cast<qsizetype>(std::min<qint64>(room, end - i));
                line.head.append(block.constData() + i, take);
                if (i + take < end)
                {
                    line.cut = true;
                    // the last non-blank unit of this piece beyond the head
                    for (qint64 k = textEnd - unit; k >= i + take; k -= unit)
                    {
                        if (!IsBlankUnit(unitAt(k)))
                        {
                            line.lastUnit = unitAt(k);
                            break;
                        }
                    }
                }
                lastUnitOfLine = unitAt(end - unit);
                units += (end - i) / unit;
            }
            if (end == whole)
                break;
            if (!finish(blockStart + end, true))
                return true;
            i = end + unit;
            line.offset = blockStart + i;
        }
    }
    if (units > 0 && !finish(consumed, false))
        return true;
    return file.error() == QFileDevice::NoError;
}

// The parse of a line a read sees; only lines that can matter are decoded: headers, and keys whose first
// character can be the one looked for.
bool MayBe(const StreamedLine& line, bool unicode, QChar keyFirst)
{
    const int unit = unicode ? 2 : 1;
    for (qsizetype k = 0; k + unit <= line.head.size(); k += unit)
    {
        const char16_t c = unicode ? static_cast<char16_t>(static_cast<uchar>(line.head[k]) |
                                                           (static_cast<uchar>(line.head[k + 1]) << 8))
                                   : static_cast<char16_t>(static_cast<uchar>(line.head[k]));
        if (IsBlankUnit(c))
            continue;
        return c == u'[' || c >= 0x80 || keyFirst.isNull() ||
               QChar(c).toCaseFolded() == keyFirst.toCaseFolded();
    }
    return false;
}
} // namespace

IniFile::IniFile(QString path, qint64 keepLimit) : m_path(std::move(path)), m_keepLimit(keepLimit) {}

bool IniFile::Load(const QList<std::pair<QString, QString>>& prefetch)
{
    m_lines.clear();
    m_unicode = false;
    m_holdsText = true;
    m_streamed = false;
    m_edits.clear();
    m_prefetched.clear();
    // only a regular file is read: opening a FIFO put in its place would block until a writer came
    if (!QFileInfo(m_path).isFile())
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > m_keepLimit)
    {
        // read where it lies, line by line, at each read
        const QByteArray start = file.read(kUtf16Bom.size());
        if (file.error() != QFileDevice::NoError)
            return false;
        m_unicode = start == kUtf16Bom;
        if (!prefetch.isEmpty())
        {
            // the keys wanted and whether it is text at all, in one walk
            m_streamed = PrefetchInWalk(prefetch, &m_holdsText);
            return m_streamed;
        }
        m_holdsText = m_unicode || BytesAreText(start.constData(), start.size());
        // whether it is text at all, piece by piece (a surrogate pair may span two pieces)
        constexpr qint64 kPiece = 256 * 1024;
        UnitTextCheck units;
        while (m_holdsText && !file.atEnd())
        {
            const QByteArray piece = file.read(kPiece);
            if (file.error() != QFileDevice::NoError)
                return false;
            if (piece.isEmpty())
                break;
            m_holdsText = m_unicode ? units.Add(piece.constData(), piece.size())
                                    : BytesAreText(piece.constData(), piece.size());
        }
        if (m_unicode)
            m_holdsText = m_holdsText && units.Text();
        m_streamed = true;
        return true;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;

    // a file that begins with the UTF-16LE byte-order mark is Unicode text, as the Windows profile
    // functions take it
    m_unicode = data.startsWith(kUtf16Bom);
    m_holdsText = m_unicode
                      ? UnitsAreText(data.constData() + kUtf16Bom.size(), data.size() - kUtf16Bom.size())
                      : BytesAreText(data.constData(), data.size());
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

std::optional<QString> IniFile::StreamedValue(const QString& section, const QString& key) const
{
    const QString sectionName = Trim(section).toString();
    const QString keyName = Trim(key).toString();
    // the last write of the key, when there is one
    for (auto it = m_edits.rbegin(); it != m_edits.rend(); ++it)
    {
        if (SameName(it->section, sectionName) && SameName(it->key, keyName))
        {
            if (it->removed)
                return std::nullopt;
            return Parse(it->key + QLatin1Char('=') + it->value).value.toString();
        }
    }
    for (const auto& [wanted, value] : m_prefetched)
    {
        if (SameName(wanted.first, sectionName) && SameName(wanted.second, keyName))
            return value;
    }
    std::optional<QString> found;
    bool inSection = false;
    const QChar keyFirst = keyName.isEmpty() ? QChar() : keyName.front();
    WalkLines(m_path, m_unicode,
              [&](const StreamedLine& line)
              {
                  if (!MayBe(line, m_unicode, keyFirst))
                      return true;
                  const QString text = line.Text(m_unicode); // the parse points into it
                  const ParsedLine parsed = Parse(text);
                  if (parsed.kind == ParsedLine::Section)
                  {
                      if (inSection)
                          return false; // the first section of the name ends here
                      inSection = SameName(parsed.name, sectionName);
                      return true;
                  }
                  if (inSection && parsed.kind == ParsedLine::Key && SameName(parsed.name, keyName))
                  {
                      found = parsed.value.toString();
                      return false;
                  }
                  return true;
              });
    return found;
}

void IniFile::Prefetch(const QList<std::pair<QString, QString>>& keys)
{
    if (m_streamed)
        PrefetchInWalk(keys, nullptr);
}

bool IniFile::PrefetchInWalk(const QList<std::pair<QString, QString>>& keys, bool* holdsText)
{
    // one walk for all of them: the first section of each name, and in it the first line of each key
    QList<std::pair<QString, QString>> wanted;
    for (const auto& [section, key] : keys)
        wanted.append({Trim(section).toString(), Trim(key).toString()});
    std::vector<std::optional<QString>> values(static_cast<size_t>(wanted.size()));
    QStringList seenSections; // the wanted sections met so far
    QString current;          // the wanted section whose first range the walk is in, if any
    bool inWanted = false;
    const bool walked = WalkLines(
        m_path, m_unicode,
        [&](const StreamedLine& line)
        {
            if (!MayBe(line, m_unicode, QChar()))
                return true;
            const QString text = line.Text(m_unicode); // the parse points into it
            const ParsedLine parsed = Parse(text);
            if (parsed.kind == ParsedLine::Section)
            {
                const QString name = parsed.name.toString();
                const bool isWanted = std::any_of(wanted.cbegin(), wanted.cend(),
                                                  [&](const auto& w) { return SameName(w.first, name); });
                const bool seen = std::any_of(seenSections.cbegin(), seenSections.cend(),
                                              [&](const QString& s) { return SameName(s, name); });
                inWanted = isWanted && !seen;
                if (inWanted)
                {
                    current = name;
                    seenSections.append(name);
                }
                return true;
            }
            if (inWanted && parsed.kind == ParsedLine::Key)
            {
                for (qsizetype i = 0; i < wanted.size(); ++i)
                {
                    if (!values[static_cast<size_t>(i)] && SameName(wanted[i].first, current) &&
                        SameName(wanted[i].second, parsed.name))
                        values[static_cast<size_t>(i)] = parsed.value.toString();
                }
            }
            return true;
        },
        holdsText);
    if (!walked)
        return false; // each read walks the file itself
    for (qsizetype i = 0; i < wanted.size(); ++i)
        m_prefetched.emplace_back(wanted[i], values[static_cast<size_t>(i)]);
    return true;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const
{
    if (m_streamed)
        return StreamedValue(section, key);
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

bool IniFile::KeepsWhole(const QString& value)
{
    // written as SetString writes it, read as a line's value is read
    const QString written = LineSafe(value);
    const QStringView read = Unquote(Trim(written));
    return read.size() <= kProfileReadLimit && read == value;
}

void IniFile::SetString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = Trim(LineSafe(section)).toString();
    const QString keyName = Trim(LineSafe(key)).toString();
    if (m_streamed)
    {
        m_edits.push_back({sectionName, keyName, LineSafe(value), false});
        return;
    }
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
    if (m_streamed)
    {
        if (!Value(section, key))
            return false;
        m_edits.push_back(
            {Trim(LineSafe(section)).toString(), Trim(LineSafe(key)).toString(), QString(), true});
        return true;
    }
    const qsizetype line = FindKey(m_lines, section, key);
    if (line < 0)
        return false;
    m_lines.removeAt(line);
    return true;
}

QStringList IniFile::Sections() const
{
    QStringList names;
    if (m_streamed)
    {
        WalkLines(m_path, m_unicode,
                  [&](const StreamedLine& line)
                  {
                      if (MayBe(line, m_unicode, QChar(u'[')))
                      {
                          const QString text = line.Text(m_unicode); // the parse points into it
                          const ParsedLine parsed = Parse(text);
                          if (parsed.kind == ParsedLine::Section)
                              names.append(parsed.name.toString());
                      }
                      return true;
                  });
        // sections that writes add at the end
        for (const Edit& edit : m_edits)
        {
            if (!edit.removed &&
                !std::any_of(names.cbegin(), names.cend(),
                             [&](const QString& name) { return SameName(name, edit.section); }))
                names.append(edit.section);
        }
        return names;
    }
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
    for (const Edit& edit : m_edits)
    {
        const QString line = edit.section + QLatin1Char('\n') + edit.key + QLatin1Char('=') + edit.value;
        if (FromAnsi(ToAnsi(line)) != line)
            return true;
    }
    for (const QString& line : m_lines)
    {
        if (FromAnsi(ToAnsi(line)) != line)
            return true; // the code page would lose a character
    }
    return false;
}

bool IniFile::Save(int mode) const
{
    if (m_streamed)
        return SaveStreamed(mode);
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

namespace platform
{
bool IniFile::SaveStreamed(int mode) const
{
    // First walk: where the sections and keys that the writes name are.
    struct Place
    {
        qsizetype header = -1;
        qsizetype lastKey = -1;
        std::vector<std::pair<QString, qsizetype>> keys; // the writes' keys found in the section
    };
    std::vector<std::pair<QString, Place>> places; // by section name
    const auto placeOf = [&](const QString& section) -> Place*
    {
        for (auto& [name, place] : places)
        {
            if (SameName(name, section))
                return &place;
        }
        return nullptr;
    };
    for (const Edit& edit : m_edits)
    {
        if (placeOf(edit.section) == nullptr)
            places.push_back({edit.section, Place{}});
    }
    Place* current = nullptr; // the section whose first range the walk is in
    const bool walked = WalkLines(
        m_path, m_unicode,
        [&](const StreamedLine& line)
        {
            // outside the sections the writes name, only headers matter
            if (!MayBe(line, m_unicode, current != nullptr ? QChar() : QChar(u'[')))
                return true;
            const QString text = line.Text(m_unicode); // the parse points into it
            const ParsedLine parsed = Parse(text);
            if (parsed.kind == ParsedLine::Section)
            {
                current = placeOf(parsed.name.toString());
                if (current != nullptr && current->header >= 0)
                    current = nullptr; // a later section of the same name
                else if (current != nullptr)
                    current->header = line.index;
            }
            else if (parsed.kind == ParsedLine::Key && current != nullptr)
            {
                current->lastKey = line.index;
                const QString name = parsed.name.toString();
                const bool wanted = std::any_of(m_edits.cbegin(), m_edits.cend(),
                                                [&](const Edit& e) { return SameName(e.key, name); });
                const bool known = std::any_of(current->keys.cbegin(), current->keys.cend(),
                                               [&](const auto& k) { return SameName(k.first, name); });
                if (wanted && !known)
                    current->keys.emplace_back(name, line.index);
            }
            return true;
        });
    if (!walked)
        return false;

    // The writes in turn, as they would change the lines: a key found is replaced (or removed) in place, a
    // new key goes after its section's last key line, a new section to the end.
    using Lines = std::vector<std::pair<QString, QString>>; // key, line
    std::map<qsizetype, std::optional<QString>> replaced;   // nothing: removed
    std::map<qsizetype, Lines> inserted;                    // after the line of that index
    std::vector<std::pair<QString, Lines>> appended;        // new sections
    const auto setIn = [](Lines& lines, const Edit& edit, const QString& line)
    {
        for (auto it = lines.begin(); it != lines.end(); ++it)
        {
            if (SameName(it->first, edit.key))
            {
                if (edit.removed)
                    lines.erase(it);
                else
                    it->second = line;
                return;
            }
        }
        if (!edit.removed)
            lines.emplace_back(edit.key, line);
    };
    for (const Edit& edit : m_edits)
    {
        const QString line = edit.key + QLatin1Char('=') + edit.value;
        const Place* place = placeOf(edit.section);
        if (place->header >= 0)
        {
            const auto found = std::find_if(place->keys.cbegin(), place->keys.cend(),
                                            [&](const auto& k) { return SameName(k.first, edit.key); });
            if (found != place->keys.cend() && !(replaced.count(found->second) && !replaced[found->second]))
            {
                replaced[found->second] = edit.removed ? std::nullopt : std::optional<QString>(line);
                continue;
            }
            setIn(inserted[place->lastKey >= 0 ? place->lastKey : place->header], edit, line);
            continue;
        }
        auto section = std::find_if(appended.begin(), appended.end(),
                                    [&](const auto& a) { return SameName(a.first, edit.section); });
        if (section == appended.end())
        {
            if (edit.removed)
                continue;
            appended.emplace_back(edit.section, Lines{});
            section = appended.end() - 1;
        }
        setIn(section->second, edit, line);
    }

    // Second walk: the file again, line by line, with the writes in place.
    const bool unicode = WritesUnicode();
    return WriteFileAtomically(
        m_path,
        [&](const std::function<bool(const char*, qsizetype)>& write)
        {
            const auto writeLine = [&](const QString& text)
            {
                if (!unicode)
                {
                    const QByteArray bytes = ToAnsi(text) + '\n';
                    return write(bytes.constData(), bytes.size());
                }
                QByteArray bytes;
                bytes.reserve((text.size() + 1) * 2);
                for (const QChar c : text + QLatin1Char('\n'))
                {
                    bytes += static_cast<char>(c.unicode() & 0xFF);
                    bytes += static_cast<char>(c.unicode() >> 8);
                }
                return write(bytes.constData(), bytes.size());
            };
            if (unicode && !write(kUtf16Bom.constData(), kUtf16Bom.size()))
                return false;
            QFile source(m_path);
            if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return false;
            // bytes of the file copied as they stand (converted to UTF-16 when the file becomes Unicode)
            const auto copy = [&](qint64 offset, qint64 length)
            {
                bool ok = source.seek(offset);
                for (qint64 left = length; ok && left > 0;)
                {
                    const QByteArray piece = source.read(std::min<qint64>(left, 256 * 1024));
                    ok = !piece.isEmpty();
                    left -= piece.size();
                    if (ok && unicode && !m_unicode)
                    {
                        const QString text =
                            FromAnsi(piece); // holds no NUL: a line with one is never copied whole
                        QByteArray bytes;
                        bytes.reserve(text.size() * 2);
                        for (const QChar c : text)
                        {
                            bytes += static_cast<char>(c.unicode() & 0xFF);
                            bytes += static_cast<char>(c.unicode() >> 8);
                        }
                        ok = write(bytes.constData(), bytes.size());
                    }
                    else if (ok)
                    {
                        ok = write(piece.constData(), piece.size());
                    }
                }
                return ok;
            };
            // lines that go as they stand are gathered into one run of bytes
            qint64 runStart = 0;
            qint64 runEnd = 0;
            const auto flush = [&]
            {
                const bool ok = runEnd == runStart || copy(runStart, runEnd - runStart);
                runStart = runEnd = 0;
                return ok;
            };
            const qint64 breakBytes = m_unicode ? 2 : 1;
            bool ok = true;
            const bool copied =
                WalkLines(m_path, m_unicode,
                          [&](const StreamedLine& line)
                          {
                              const auto change = replaced.find(line.index);
                              if (change == replaced.end() && line.Verbatim(m_unicode))
                              {
                                  if (line.offset != runEnd || runEnd == runStart)
                                  {
                                      ok = flush();
                                      runStart = line.offset;
                                  }
                                  runEnd = line.offset + line.length + breakBytes;
                              }
                              else if (change != replaced.end())
                              {
                                  ok = flush() && (!change->second || writeLine(*change->second));
                              }
                              else
                              {
                                  // the line's own bytes (of a code-page line, those before a NUL) and a line
                                  // break
                                  const qint64 length =
                                      line.nul >= 0 ? std::min(line.nul, line.length) : line.length;
                                  ok = flush() && copy(line.offset, length) &&
                                       (unicode ? write("\n\0", 2) : write("\n", 1));
                              }
                              if (const auto more = inserted.find(line.index); ok && more != inserted.end())
                              {
                                  ok = flush();
                                  for (const auto& added : more->second)
                                      ok = ok && writeLine(added.second);
                              }
                              return ok;
                          });
            if (!copied || !ok || !flush())
                return false;
            for (const auto& [name, lines] : appended)
            {
                if (!writeLine(QLatin1Char('[') + name + QLatin1Char(']')))
                    return false;
                for (const auto& added : lines)
                {
                    if (!writeLine(added.second))
                        return false;
                }
            }
            return true;
        },
        mode);
}
} // namespace platform
