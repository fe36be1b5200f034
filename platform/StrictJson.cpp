/*
 * Reads JSON strictly with a pull parser over a byte buffer that is refilled from a file or from
 * memory. Peek classifies the next value, the Read functions take scalars, EnterObject and
 * EnterArray with NextMember and NextEntry step through containers, and Skip passes over whatever
 * the caller leaves. The first error stops all reading and keeps its line and a column counted in
 * characters; a read failure or an over-large file is kept apart as a source problem.
 * ReadJsonValue builds a QJsonValue on top of this, and the free functions add bounded file
 * opening and reading with messages that name the path.
 */
#include "platform/StrictJson.h"
#include "platform/SystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace platform
{
QString JsonSyntaxError::Text() const
{
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what);
}

namespace
{
// Bytes asked of a file per read; ReadBoundedFile grows its buffer by the same step.
constexpr qsizetype kFilePiece = 64 * 1024;
// DecodeUtf8 returns this for invalid bytes; it lies above 0x10FFFF, so no decoded character can
// equal it.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

const QString kExpectedValue = QStringLiteral(
    "expected a value (an object, a list, a text in double quotes, a number, true, false or null)");

QString LargerThan(qint64 maxBytes)
{
    // Whole MiB, rounded down by the integer division: a bound of 1.5 MiB reads "larger than 1
    // MiB".
    return QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024));
}

int HexDigit(char c)
{
    // Gives the value of one hexadecimal digit in either case and -1 for any other byte; Hex4
    // stops on the -1.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// ---- the source ----

JsonReader::JsonReader(QByteArray bytes, qsizetype piece)
{
    // A positive piece makes the in-memory bytes arrive through Fill in steps of that size, as a
    // file's would; they wait in m_source, and m_taken counts what has been moved.
    if (piece > 0)
    {
        m_source = std::move(bytes);
        m_piece = piece;
        return;
    }
    // all of it at once: read in place
    m_buffer = std::move(bytes);
    m_data = m_buffer.constData();
    m_end = m_buffer.size();
    // With m_sourceDone set, Fill never reads, so reaching m_end means the end of the input.
    m_sourceDone = true;
}

// Reads from the device in kFilePiece steps; maxBytes bounds the bytes taken in total and is
// checked in Fill.
JsonReader::JsonReader(QIODevice& device, qint64 maxBytes) : m_device(&device), m_maxBytes(maxBytes) {}

JsonReader::~JsonReader() = default;

bool JsonReader::Fill(qsizetype need)
{
    // Makes at least `need` unread bytes available from m_pos, or returns false when the source
    // ends or fails first. Each round compacts the buffer, so offsets other than m_pos,
    // m_lineStart and the mark's are not valid across a call.
    while (m_end - m_pos < need)
    {
        if (m_sourceDone)
            return false;
        Compact();
        const qsizetype piece = m_device ? kFilePiece : m_piece;
        if (m_buffer.size() < m_end + piece)
            m_buffer.resize(m_end + piece);
        char* into = m_buffer.data() + m_end;
        qint64 got = 0;
        if (m_device)
        {
            // errno is cleared so that a failed read leaves that read's error, or 0 when the
            // device set none.
            errno = 0;
            got = m_device->read(into, piece);
            if (got < 0)
            {
                const int error = errno;
                // Qt's errorString() would follow the window's German translation
                const auto* file = qobject_cast<const QFileDevice*>(m_device);
                const QString why = file != nullptr ? FileErrorWords(*file, error)
                                    : error != 0    ? SystemErrorWords(error)
                                                    : QStringLiteral("read error");
                m_sourceProblem = QStringLiteral("cannot be read (%1)").arg(why);
                m_failed = true;
            }
        }
        else
        {
            got = std::min<qint64>(piece, m_source.size() - m_taken);
            std::memcpy(into, m_source.constData() + m_taken, static_cast<size_t>(got));
        }
        // resize may have moved the buffer, so m_data is taken again before any return.
        m_data = m_buffer.constData();
        // Zero bytes mean the end. A failure has already set m_failed above, and both cases end
        // the source for good.
        if (got <= 0)
        {
            m_sourceDone = true;
            return false;
        }
        m_taken += got;
        m_end += got;
        // m_taken counts the bytes actually read, so the bound holds even when the file grew after
        // OpenBoundedFile checked its size.
        if (m_device && m_taken > m_maxBytes)
        {
            // the file grew past the bound while it was read
            m_sourceProblem = LargerThan(m_maxBytes);
            m_failed = true;
            m_sourceDone = true;
            // m_failed is already set, so the end this makes records no syntax error of its own;
            // ProblemOf reports m_sourceProblem instead.
            m_end = m_pos; // nothing more is read
            return false;
        }
    }
    return true;
}

void JsonReader::Compact()
{
    // Drops the bytes before m_pos by moving the unread rest to the front. Every offset kept
    // across the move is shifted by the same amount: m_pos, m_lineStart and the mark's offset.
    const qsizetype from = m_pos;
    if (from == 0)
        return;
    // what an error may still be reported at is counted before its bytes go
    if (m_mark && m_mark->column == 0 && m_mark->offset < from)
        m_mark->column = ColumnAt(m_mark->offset);
    // The characters of the current line that are about to go are added to m_lineCharactersBefore.
    // With the line starting at offset 10 and m_pos at 50, the characters in bytes 10 to 49 are
    // counted, and the line start becomes 0 after the move.
    if (m_lineStart < from)
    {
        m_lineCharactersBefore += CountCharacters(m_lineStart, from);
        m_lineStart = from;
    }
    std::memmove(m_buffer.data(), m_buffer.constData() + from, static_cast<size_t>(m_end - from));
    m_data = m_buffer.constData();
    m_end -= from;
    m_pos = 0;
    m_lineStart -= from;
    if (m_mark)
        m_mark->offset -= from;
}

int JsonReader::CountCharacters(qsizetype from, qsizetype to) const
{
    // every byte that does not continue a UTF-8 sequence starts a character
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_data);
    const qsizetype end = std::min(to, m_end);
    int count = 0;
    // Example: "aé" is the bytes 61 C3 A9; only A9 continues a sequence, so the count is 2.
    for (qsizetype p = from; p < end; ++p)
        count += (bytes[p] & 0xC0) != 0x80;
    return count;
}

int JsonReader::ColumnAt(qsizetype offset) const
{
    // Columns start at 1, and the bytes of the line that Compact already dropped come in through
    // m_lineCharactersBefore.
    return 1 + m_lineCharactersBefore + CountCharacters(m_lineStart, offset);
}

int JsonReader::Byte(qsizetype ahead)
{
    // Returns the byte `ahead` places past m_pos as 0 to 255, filling as needed, or -1 when the
    // input ends first. Peek uses it to see a whole keyword before taking it.
    if (m_end - m_pos <= ahead && !Fill(ahead + 1))
        return -1;
    return static_cast<unsigned char>(m_data[m_pos + ahead]);
}

void JsonReader::Start()
{
    // Runs once, before the first value. A UTF-8 byte order mark is passed over and the line start
    // is moved past it, so it adds nothing to the first line's columns.
    if (m_started)
        return;
    m_started = true;
    if (Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF)
    {
        m_pos += 3;
        m_lineStart = m_pos;
    }
}

void JsonReader::SkipSpace()
{
    // Passes over space, tab, carriage return and line feed, counting lines only at line feeds, so
    // a "\r\n" ending counts as one line. It stops at the first other byte or at the end.
    while (true)
    {
        if (m_pos >= m_end && !Fill(1))
            return;
        const char c = m_data[m_pos];
        if (c == '\n')
        {
            ++m_line;
            m_lineStart = m_pos + 1;
            m_lineCharactersBefore = 0;
        }
        else if (c != ' ' && c != '\t' && c != '\r')
            return;
        ++m_pos;
    }
}

// ---- errors ----

bool JsonReader::Fail(const QString& what)
{
    // Only the first error is kept, at the current place; later calls change nothing. Every call
    // returns false, so callers can return its result directly.
    if (!m_failed)
    {
        m_failed = true;
        m_error.line = m_line;
        m_error.column = ColumnAt(m_pos);
        m_error.what = what;
    }
    return false;
}

bool JsonReader::FailAtMark(const Mark& mark, const QString& what)
{
    // Like Fail, but at the place where a value began. A column that Compact counted before the
    // value's bytes went is used; otherwise it is counted now.
    if (!m_failed)
    {
        m_failed = true;
        m_error.line = mark.line;
        m_error.column = mark.column != 0 ? mark.column : ColumnAt(mark.offset);
        m_error.what = what;
    }
    return false;
}

// What stands at the current place, for a message.
QString JsonReader::Found()
{
    const int c = Byte();
    if (c < 0)
        return QStringLiteral("end of file");
    if (c >= 0x21 && c < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(static_cast<char>(c)));
    // Fill(4) brings the whole of a multi-byte character into the buffer, if the input holds it,
    // before it is decoded for the message.
    if (c >= 0x80)
    {
        // the whole character when it is valid UTF-8
        Fill(4);
        qsizetype at = m_pos;
        const char32_t code = DecodeUtf8(at);
        if (code != kNotUtf8)
            return QStringLiteral("'%1'").arg(QString::fromUcs4(&code, 1));
        return QStringLiteral("byte 0x%1 (not UTF-8)").arg(c, 2, 16, QLatin1Char('0'));
    }
    // Other bytes below 0x21 are named by code; a tab reads "control character U+0009".
    return QStringLiteral("control character U+%1").arg(c, 4, 16, QLatin1Char('0'));
}

// One UTF-8 character at `at` (advanced past it); kNotUtf8 when the bytes there are not valid UTF-8.
char32_t JsonReader::DecodeUtf8(qsizetype& at) const
{
    const unsigned char c = static_cast<unsigned char>(m_data[at]);
    int extra = 0;
    char32_t code = 0;
    char32_t min = 0;
    if (c < 0x80)
    {
        ++at;
        return c;
    }
    // The lead byte gives the number of continuation bytes and the smallest code point allowed for
    // that length, so overlong forms fail: C0 80 decodes to 0, which is below 0x80.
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
        return kNotUtf8;
    // The lead byte and all `extra` bytes after it must already be in the buffer; callers run
    // Fill(4) first where needed.
    if (m_end - at <= extra)
        return kNotUtf8;
    for (int i = 1; i <= extra; ++i)
    {
        const unsigned char next = static_cast<unsigned char>(m_data[at + i]);
        if ((next & 0xC0) != 0x80)
            return kNotUtf8;
        // Example: C3 A9 starts from 0x03, then (0x03 << 6) | 0x29 gives 0xE9, "é".
        code = (code << 6) | (next & 0x3F);
    }
    // Surrogate code points and values past 0x10FFFF are not valid in UTF-8.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return kNotUtf8;
    at += extra + 1;
    return code;
}

// Four hexadecimal digits at `at`; -1 when they are not there.
int JsonReader::Hex4(qsizetype at) const
{
    if (m_end - at < 4)
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int d = HexDigit(m_data[at + i]);
        if (d < 0)
            return -1;
        // Example: "00e9" gives 0xE9.
        value = value * 16 + d;
    }
    return value;
}

// ---- values ----

JsonReader::Kind JsonReader::Peek()
{
    // After an error this returns Invalid at once, so a loop over Peek stops there. Otherwise it
    // classifies the first byte after space without consuming anything. true, false and null count
    // only when the whole word is present, which lets ReadBool and ReadNull step over it without
    // looking again.
    if (m_failed)
        return Kind::Invalid;
    Start();
    SkipSpace();
    const int c = Byte();
    if (c < 0)
    {
        Fail(kExpectedValue + QStringLiteral(", found the end of the file"));
        return Kind::Invalid;
    }
    switch (c)
    {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
        if (Byte(1) == 'r' && Byte(2) == 'u' && Byte(3) == 'e')
            return Kind::Bool;
        break;
    case 'f':
        if (Byte(1) == 'a' && Byte(2) == 'l' && Byte(3) == 's' && Byte(4) == 'e')
            return Kind::Bool;
        break;
    case 'n':
        if (Byte(1) == 'u' && Byte(2) == 'l' && Byte(3) == 'l')
            return Kind::Null;
        break;
    default:
        // Only '-' or a digit starts a number; NumberValue checks the rest of its grammar, so "-x"
        // is a Number here and fails there.
        if (c == '-' || (c >= '0' && c <= '9'))
            return Kind::Number;
        break;
    }
    if (c == '\'')
        Fail(QStringLiteral("expected a value, found '''; texts are written in double quotes"));
    else
        Fail(kExpectedValue + QStringLiteral(", found %1").arg(Found()));
    return Kind::Invalid;
}

void JsonReader::ValueTaken()
{
    // Clears the pending flag of the innermost container, so the next NextMember or NextEntry does
    // not skip this value a second time.
    if (!m_containers.empty())
        m_containers.back().valuePending = false;
}

bool JsonReader::ReadString(QString& text)
{
    // Each Read function works the same way: a value of another kind is skipped whole and false is
    // returned without an error, so the caller can go on. False with Failed() set means the
    // document is broken.
    const Kind kind = Peek();
    if (kind != Kind::String)
    {
        if (kind != Kind::Invalid)
            Skip();
        return false;
    }
    ValueTaken();
    return StringValue(&text, false);
}

bool JsonReader::ReadNumber(double& number)
{
    const Kind kind = Peek();
    if (kind != Kind::Number)
    {
        if (kind != Kind::Invalid)
            Skip();
        return false;
    }
    ValueTaken();
    return NumberValue(number);
}

bool JsonReader::ReadBool(bool& value)
{
    const Kind kind = Peek();
    if (kind != Kind::Bool)
    {
        if (kind != Kind::Invalid)
            Skip();
        return false;
    }
    ValueTaken();
    // Peek has checked the whole word, so its first letter decides.
    value = m_data[m_pos] == 't';
    m_pos += value ? 4 : 5; // Peek saw the whole word
    return true;
}

bool JsonReader::ReadNull()
{
    const Kind kind = Peek();
    if (kind != Kind::Null)
    {
        if (kind != Kind::Invalid)
            Skip();
        return false;
    }
    ValueTaken();
    m_pos += 4;
    return true;
}

// The text at the opening quote. With reuse, text's memory is used again (a member name); else text gets
// memory of its own size (a value to keep).
bool JsonReader::StringValue(QString* text, bool reuse)
{
    // Column 0 means the column is not yet counted. m_mark lets Compact count it before the
    // opening quote leaves the buffer.
    Mark open{m_pos, m_line, 0};
    m_mark = &open;
    // Unmark clears m_mark on every return, because m_mark points at this local.
    const struct Unmark
    {
        Mark*& mark;
        ~Unmark() { mark = nullptr; }
    } unmark{m_mark};
    ++m_pos; // the opening quote
    // resize(0) keeps the string's capacity for the next name.
    if (text && reuse)
        text->resize(0);
    int pieces = 0;
    qsizetype run = m_pos; // plain bytes not yet copied
    bool ascii = true;
    const auto flush = [&]
    {
        if (text && m_pos > run)
        {
            const char* from = m_data + run;
            const qsizetype size = m_pos - run;
            if (!reuse && pieces == 0)
                *text = ascii ? QString::fromLatin1(from, size) : QString::fromUtf8(from, size);
            else if (ascii)
                text->append(QLatin1StringView(from, size));
            else
                text->append(QString::fromUtf8(from, size));
            ++pieces;
        }
        run = m_pos;
        ascii = true;
    };
    const auto notClosedError = [&]
    {
        return FailAtMark(open,
                          QStringLiteral("text not closed: the file ends before its closing '\"'"));
    };
    if (text && !reuse)
        *text = QString();
    while (true)
    {
        // flush must come before Fill, because Fill compacts the buffer and would leave run
        // pointing at moved bytes.
        if (m_pos >= m_end)
        {
            flush();
            if (!Fill(1))
                return notClosedError();
            run = m_pos;
        }
        const unsigned char c = static_cast<unsigned char>(m_data[m_pos]);
        if (c == '"')
        {
            flush();
            ++m_pos;
            // Appending leaves spare capacity, so a kept text built from more than one piece is
            // trimmed.
            if (text && !reuse && pieces > 1)
                text->squeeze();
            return true;
        }
        if (c < 0x20)
        {
            if (c == '\n')
                return Fail(QStringLiteral("line break in a text (close the text with '\"' before the end of the "
                                           "line, or write a line break as \\n)"));
            return Fail(QStringLiteral("control character U+%1 in a text (write it as an escape such as "
                                       "\\t or \\u%2)")
                            .arg(c, 4, 16, QLatin1Char('0'))
                            .arg(c, 4, 16, QLatin1Char('0')));
        }
        if (c >= 0x80)
        {
            // A multi-byte character is brought wholly into the buffer before it is checked; the
            // flush before Fill keeps run valid, as at the end of the buffer.
            if (m_end - m_pos < 4 && !m_sourceDone)
            {
                flush();
                Fill(4);
                run = m_pos;
            }
            qsizetype p = m_pos;
            if (DecodeUtf8(p) == kNotUtf8)
                return Fail(QStringLiteral("not valid UTF-8 (byte 0x%1); the file must be UTF-8")
                                .arg(c, 2, 16, QLatin1Char('0')));
            ascii = false;
            m_pos = p;
            continue;
        }
        if (c != '\\')
        {
            ++m_pos;
            continue;
        }
        // An escape is appended as a piece of its own, so the plain run before it is copied first.
        flush();
        Fill(12); // the longest escape: a surrogate pair
        const qsizetype escape = m_pos;
        // A backslash as the last byte of the input leaves the text unclosed.
        if (m_end - m_pos < 2)
            return notClosedError();
        const char e = m_data[m_pos + 1];
        m_pos += 2;
        QChar single;
        switch (e)
        {
        case '"':
            single = QLatin1Char('"');
            break;
        case '\\':
            single = QLatin1Char('\\');
            break;
        case '/':
            single = QLatin1Char('/');
            break;
        case 'b':
            single = QChar(0x08);
            break;
        case 'f':
            single = QChar(0x0C);
            break;
        case 'n':
            single = QLatin1Char('\n');
            break;
        case 'r':
            single = QLatin1Char('\r');
            break;
        case 't':
            single = QLatin1Char('\t');
            break;
        case 'u':
        {
            const int unit = Hex4(m_pos);
            if (unit < 0)
            {
                // Errors in an escape are reported at its backslash.
                m_pos = escape;
                return Fail(QStringLiteral("invalid escape: \\u must be followed by four hexadecimal digits"));
            }
            m_pos += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF)
            {
                // The six bytes of the second escape were brought in by Fill(12).
                const int low =
                    m_end - m_pos >= 6 && m_data[m_pos] == '\\' && m_data[m_pos + 1] == 'u' ? Hex4(m_pos + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                {
                    m_pos = escape;
                    return Fail(QStringLiteral("invalid escape: \\u%1 must be followed by a \\uDC00 to \\uDFFF "
                                               "escape")
                                    .arg(unit, 4, 16, QLatin1Char('0')));
                }
                m_pos += 6;
                if (text)
                {
                    const QChar pair[2] = {QChar(static_cast<char16_t>(unit)), QChar(static_cast<char16_t>(low))};
                    text->append(pair, 2);
                    ++pieces;
                }
                run = m_pos;
                continue;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF)
            {
                m_pos = escape;
                return Fail(QStringLiteral("invalid escape: \\u%1 without the \\uD800 to \\uDBFF escape before it")
                                .arg(unit, 4, 16, QLatin1Char('0')));
            }
            single = QChar(static_cast<char16_t>(unit));
            break;
        }
        default:
        {
            // Found describes the byte after the backslash, which is then shown with the
            // backslash: an x becomes "'\x'", and a byte that Found does not quote gives "'\'
            // followed by" and its description.
            m_pos = escape + 1;
            QString shown = Found();
            if (shown.startsWith(QLatin1Char('\'')))
                shown = QStringLiteral("'\\") + shown.mid(1);
            else
                shown = QStringLiteral("'\\' followed by ") + shown;
            m_pos = escape;
            return Fail(QStringLiteral("invalid escape %1 in string (write a backslash as \\\\)").arg(shown));
        }
        }
        if (text)
        {
            text->append(single);
            ++pieces;
        }
        run = m_pos;
    }
}

bool JsonReader::NumberValue(double& number)
{
    // The number's bytes are copied into digits as they are read, because any Byte call may refill
    // and move the buffer. Errors about the whole number point at its start; a missing digit
    // points at the place it was expected.
    Mark start{m_pos, m_line, 0};
    m_mark = &start;
    const struct Unmark
    {
        Mark*& mark;
        ~Unmark() { mark = nullptr; }
    } unmark{m_mark};
    QByteArray digits;
    const auto take = [&]
    {
        digits.append(m_data[m_pos]);
        ++m_pos;
    };
    const auto isDigit = [&] { const int c = Byte(); return c >= '0' && c <= '9'; };
    const auto takeDigits = [&]
    {
        qsizetype count = 0;
        for (; isDigit(); ++count)
            take();
        return count;
    };
    if (Byte() == '-')
        take();
    // "0" and "0.5" pass and "01" fails. A lone "-" has no digit and fails in the branch below.
    if (Byte() == '0')
    {
        take();
        if (isDigit())
            return FailAtMark(start, QStringLiteral("invalid number: no leading zeros"));
    }
    else if (takeDigits() == 0)
        return Fail(QStringLiteral("invalid number: expected a digit"));
    if (Byte() == '.')
    {
        take();
        if (takeDigits() == 0)
            return Fail(QStringLiteral("invalid number: expected a digit after '.'"));
    }
    if (Byte() == 'e' || Byte() == 'E')
    {
        take();
        if (Byte() == '+' || Byte() == '-')
            take();
        if (takeDigits() == 0)
            return Fail(QStringLiteral("invalid number: expected a digit in the exponent"));
    }
    // A number beyond the range of double, such as 1e400, is rejected here.
    bool ok = false;
    number = digits.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return FailAtMark(start, QStringLiteral("number out of range"));
    return true;
}

// ---- objects and lists ----

bool JsonReader::EnterObject()
{
    return EnterContainer(Kind::Object);
}

bool JsonReader::EnterArray()
{
    return EnterContainer(Kind::Array);
}

// Steps into the object or list that comes next; a value of another kind is skipped (then false).
bool JsonReader::EnterContainer(Kind wanted)
{
    const Kind kind = Peek();
    if (kind != wanted)
    {
        if (kind != Kind::Invalid)
            Skip();
        return false;
    }
    // The depth is checked before anything is taken. kMaxJsonDepth bounds both the container stack
    // and the recursion of ReadJsonValue.
    if (m_containers.size() + 1 > static_cast<size_t>(kMaxJsonDepth))
        return Fail(QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth));
    ValueTaken();
    ++m_pos;
    // first is set so that the closing bracket may follow at once, as in {} or []; no value is
    // pending until a member or entry is reached.
    m_containers.push_back(Container{wanted == Kind::Object, true, false});
    return true;
}

// Steps past the ',' before the next member or entry, or past the closing bracket (then false). The
// container's pending value is skipped first.
bool JsonReader::AdvanceInContainer(char closing, const char* trailingComma, const char* badSeparator)
{
    // A value the caller left unread is skipped here. The reference to the back container is taken
    // only afterwards, because Skip pushes onto m_containers and may reallocate it.
    if (m_containers.back().valuePending && !Skip())
        return false;
    Container& container = m_containers.back();
    SkipSpace();
    const int c = Byte();
    // In the first round no comma is expected; when the next byte is not the closing bracket,
    // nothing is consumed and the first member or entry follows.
    if (container.first)
    {
        container.first = false;
        if (c == closing)
        {
            ++m_pos;
            m_containers.pop_back();
            return false;
        }
    }
    else if (c == ',')
    {
        ++m_pos;
        SkipSpace();
        if (Byte() == closing)
            return Fail(QString::fromLatin1(trailingComma));
    }
    else if (c == closing)
    {
        ++m_pos;
        m_containers.pop_back();
        return false;
    }
    else
        return Fail(QString::fromLatin1(badSeparator).arg(Found()));
    return true;
}

bool JsonReader::NextMember(QString& name)
{
    // Returns false without an error when the reader has failed or the innermost container is not
    // an object, so a loop over it ends.
    if (m_failed || m_containers.empty() || !m_containers.back().object)
        return false;
    if (!AdvanceInContainer(
            '}',
            "expected a member name after ',', found '}' (a comma after the last member is not "
            "allowed)",
            "expected ',' or '}' after a member, found %1"))
        return false;
    if (Byte() != '"')
        return Fail(QStringLiteral("expected a member name in double quotes, found %1").arg(Found()));
    // The name goes into the caller's string and reuses its memory.
    if (!StringValue(&name, true))
        return false;
    SkipSpace();
    if (Byte() != ':')
        return Fail(QStringLiteral("expected ':' after the member name \"%1\", found %2").arg(name, Found()));
    ++m_pos;
    // If the caller does not read the value, the next call skips it.
    m_containers.back().valuePending = true;
    return true;
}

bool JsonReader::NextEntry()
{
    if (m_failed || m_containers.empty() || m_containers.back().object)
        return false;
    if (!AdvanceInContainer(
            ']', "expected a value after ',', found ']' (a comma after the last entry is not allowed)",
            "expected ',' or ']' after a list entry, found %1"))
        return false;
    m_containers.back().valuePending = true;
    return true;
}

bool JsonReader::Skip()
{
    // Passes over one whole value without recursion. Containers are entered onto the same stack,
    // and the inner loop steps through them until the stack is back at the depth it had at the
    // start. For [1,{"a":2}] it enters the list, takes 1, enters the object, takes 2, and returns
    // once both have closed.
    const size_t base = m_containers.size();
    while (true)
    {
        switch (Peek())
        {
        case Kind::Invalid:
            return false;
        case Kind::Object:
            if (!EnterObject())
                return false;
            break;
        case Kind::Array:
            if (!EnterArray())
                return false;
            break;
        case Kind::String:
            ValueTaken();
            if (!StringValue(nullptr, false))
                return false;
            break;
        case Kind::Number:
        {
            double number = 0;
            ValueTaken();
            if (!NumberValue(number))
                return false;
            break;
        }
        case Kind::Bool:
        {
            bool value = false;
            ReadBool(value);
            break;
        }
        case Kind::Null:
            ReadNull();
            break;
        }
        // on to the next value to pass over, or the end of this one
        while (true)
        {
            if (m_containers.size() <= base)
                return true;
            // Member names are read into m_scratch and dropped.
            const bool more = m_containers.back().object ? NextMember(m_scratch) : NextEntry();
            if (m_failed)
                return false;
            if (more)
                break;
        }
    }
}

bool JsonReader::SkipRest()
{
    // Passes over the remaining members or entries of the innermost container and its closing
    // bracket, and ends when the stack drops below the depth it had at the call.
    if (m_failed || m_containers.empty())
        return false;
    const size_t depth = m_containers.size();
    while (!m_failed && m_containers.size() == depth)
    {
        if (m_containers.back().object ? NextMember(m_scratch) : NextEntry())
            Skip();
    }
    return !m_failed;
}

bool JsonReader::AtEnd()
{
    // Only space may follow the top value; a reader that has failed gives false here too.
    if (m_failed)
        return false;
    SkipSpace();
    if (Byte() >= 0)
        return Fail(QStringLiteral("unexpected %1 after the end of the value").arg(Found()));
    return !m_failed;
}

// ---- whole documents ----

std::optional<QJsonValue> ReadJsonValue(JsonReader& reader)
{
    // Builds the value recursively, one C++ call per container level, so the depth bound in
    // EnterContainer also bounds the recursion. Any failure gives nullopt, and the error stays in
    // the reader.
    switch (reader.Peek())
    {
    case JsonReader::Kind::Object:
    {
        reader.EnterObject();
        QJsonObject object;
        QString name;
        while (reader.NextMember(name))
        {
            const QString key = name;
            std::optional<QJsonValue> value = ReadJsonValue(reader);
            if (!value)
                return std::nullopt;
            // QJsonObject::insert replaces an existing key, so when names repeat, the last one
            // wins.
            object.insert(key, *value);
        }
        if (reader.Failed())
            return std::nullopt;
        return object;
    }
    case JsonReader::Kind::Array:
    {
        reader.EnterArray();
        QJsonArray array;
        while (reader.NextEntry())
        {
            std::optional<QJsonValue> value = ReadJsonValue(reader);
            if (!value)
                return std::nullopt;
            array.append(*value);
        }
        if (reader.Failed())
            return std::nullopt;
        return array;
    }
    case JsonReader::Kind::String:
    {
        QString text;
        if (!reader.ReadString(text))
            return std::nullopt;
        return QJsonValue(text);
    }
    case JsonReader::Kind::Number:
    {
        double number = 0;
        if (!reader.ReadNumber(number))
            return std::nullopt;
        return QJsonValue(number);
    }
    case JsonReader::Kind::Bool:
    {
        bool value = false;
        // Peek has already confirmed the word, so the result is not checked.
        reader.ReadBool(value);
        return QJsonValue(value);
    }
    case JsonReader::Kind::Null:
        reader.ReadNull();
        return QJsonValue(QJsonValue::Null);
    case JsonReader::Kind::Invalid:
        break;
    }
    return std::nullopt;
}

namespace
{
QString ProblemOf(const JsonReader& reader)
{
    // A read failure or a file past its bound comes first, because the parse stopped on account of
    // it.
    if (!reader.SourceProblem().isEmpty())
        return reader.SourceProblem();
    return QStringLiteral("not valid JSON: ") + reader.SyntaxError().Text();
}
} // namespace

std::optional<QJsonValue> ParseStrictJson(const QByteArray& bytes, JsonSyntaxError* error)
{
    JsonReader reader(bytes);
    std::optional<QJsonValue> value = ReadJsonValue(reader);
    // Trailing bytes are checked only when a value was read, so the first error stays the one
    // reported.
    if (value)
        reader.AtEnd();
    if (reader.Failed())
    {
        if (error)
            *error = reader.SyntaxError();
        return std::nullopt;
    }
    return value;
}

bool OpenBoundedFile(QFile& file, qint64 maxBytes, QString* error)
{
    // Opens the file and checks it against the bound; every failure message starts with the file
    // name.
    const auto fail = [&](const QString& what)
    {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + what;
        return false;
    };
    const QFileInfo info(file.fileName());
    // a FIFO in its place would block the opening until a writer came
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("cannot be read (not a regular file)"));
    // errno is cleared so that FileErrorWords sees only the error from this open.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(FileErrorWords(file, errno)));
    // The size is only a first check; the readers check the bound again as they read.
    if (file.size() > maxBytes)
        return fail(LargerThan(maxBytes));
    return true;
}

std::optional<QByteArray> ReadBoundedFile(const QString& path, qint64 maxBytes, QString* error)
{
    QFile file(path);
    if (!OpenBoundedFile(file, maxBytes, error))
        return std::nullopt;
    const auto fail = [&](const QString& what) -> std::optional<QByteArray>
    {
        if (error)
            *error = path + QStringLiteral(": ") + what;
        return std::nullopt;
    };
    // the buffer is as large as the file, not as the bound: a small file never asks for the bound's memory
    QByteArray bytes(static_cast<qsizetype>(file.size()), Qt::Uninitialized);
    qint64 filled = 0;
    while (true)
    {
        if (filled == bytes.size())
        {
            // the file grew since its size was taken: read on in steps, up to one byte past the bound
            if (filled > maxBytes)
                return fail(LargerThan(maxBytes));
            // Example with a bound of 1 MiB: a file of exactly 1 MiB fills the buffer, which grows
            // to the bound plus one byte; the next read gives 0 and the bytes are kept. Had the
            // file grown, that one extra byte makes filled exceed the bound, and the next round
            // fails. An empty file grows to min(64 KiB, bound + 1) and ends at the first read.
            bytes.resize(static_cast<qsizetype>(std::min(filled + kFilePiece, maxBytes + 1)));
        }
        errno = 0;
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            return fail(QStringLiteral("cannot be read (%1)").arg(FileErrorWords(file, errno)));
        if (got == 0)
            break;
        filled += got;
    }
    // After a grow step the buffer may be larger than what was read.
    bytes.truncate(static_cast<qsizetype>(filled));
    if (filled > maxBytes)
        return fail(LargerThan(maxBytes));
    return bytes;
}

bool ReadJsonObjectMembers(JsonReader& reader, const std::function<void(const QString& name)>& member,
                           QString* error)
{
    // Hands the member names of a top-level object to `member` without building the document. The
    // callback may read each value through the reader, and the next NextMember skips any value it
    // leaves. A broken document, trailing bytes or a top level of another kind give false with a
    // message in error.
    const JsonReader::Kind kind = reader.Peek();
    if (kind == JsonReader::Kind::Object)
    {
        reader.EnterObject();
        QString name;
        while (reader.NextMember(name))
            member(name);
        // AtEnd is also false when reading a member failed; ProblemOf gives that message below.
        if (reader.AtEnd())
            return true;
    }
    else if (kind != JsonReader::Kind::Invalid && reader.Skip() && reader.AtEnd())
    {
        // the grammar first: a broken list is "not valid JSON", a whole one the wrong kind of document
        if (error)
            *error = QStringLiteral("the top level must be an object");
        return false;
    }
    if (error)
        *error = ProblemOf(reader);
    return false;
}

std::optional<QJsonObject> ReadJsonObjectFile(const QString& path, qint64 maxBytes, QString* error)
{
    // Parses the file as it is read, in kFilePiece steps, rather than reading it whole into memory
    // first.
    QFile file(path);
    if (!OpenBoundedFile(file, maxBytes, error))
        return std::nullopt;
    JsonReader reader(file, maxBytes);
    std::optional<QJsonValue> value = ReadJsonValue(reader);
    if (value)
        reader.AtEnd();
    QString problem;
    if (reader.Failed())
        problem = ProblemOf(reader);
    else if (!value->isObject())
        problem = QStringLiteral("the top level must be an object");
    // The path is put before the problem here, as OpenBoundedFile does for its own messages.
    if (!problem.isEmpty())
    {
        if (error)
            *error = path + QStringLiteral(": ") + problem;
        return std::nullopt;
    }
    return value->toObject();
}
} // namespace platform
