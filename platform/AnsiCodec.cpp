/*
 * Converts between UTF-16 text and Windows-1252 bytes through one 32-entry table for 0x80..0x9F,
 * which decoding indexes and encoding searches. The ToAnsi overload that fills a std::string does
 * all the encoding, and the other encoders wrap it. FromAnsi decodes as Latin-1 and then patches
 * the 0x80..0x9F bytes, and its other overloads forward to the pointer form.
 */
#include "platform/AnsiCodec.h"

#include <cstring>

namespace platform
{
namespace
{
// Windows-1252 bytes 0x80..0x9F; the five undefined ones map to the control characters of the same value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char ToAnsiChar(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
    {
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}
} // namespace

void ToAnsi(QStringView text, std::string& out)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    // One byte per UTF-16 unit is the most the output can need; the string is trimmed to what was
    // written at the end.
    out.resize(static_cast<size_t>(size));
    char* dst = out.data();
    qsizetype i = 0;
    // plain ASCII without NUL, the common case
    while (i < size && static_cast<char16_t>(in[i] - 1) < 0x7F)
    {
        // The loop test subtracts 1, which wraps 0 to 0xFFFF, so only units 1..0x7F reach here; a
        // NUL or anything else goes on to the loop below.
        dst[i] = static_cast<char>(in[i]);
        ++i;
    }
    size_t written = static_cast<size_t>(i);
    for (; i < size; ++i)
    {
        const char32_t c = in[i];
        if (c == 0)
            break;
        // A lone surrogate fails this test and gets '?' from ToAnsiChar.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1]))
        {
            ++i; // one code point outside the code page: one "?"
            dst[written++] = '?';
            continue;
        }
        dst[written++] = ToAnsiChar(c);
    }
    out.resize(written);
}

std::string ToAnsiString(QStringView text)
{
    std::string out;
    ToAnsi(text, out);
    return out;
}

QByteArray ToAnsi(QStringView text)
{
    std::string out;
    ToAnsi(text, out);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QString FromAnsi(const char* data, qsizetype size)
{
    const void* nul = std::memchr(data, 0, static_cast<size_t>(size));
    if (nul)
        size = static_cast<const char*>(nul) - data;
    // Latin-1 and Windows-1252 differ only in 0x80..0x9F
    QString out = QString::fromLatin1(data, size);
    for (qsizetype i = 0; i < size; ++i)
    {
        const auto b = static_cast<unsigned char>(data[i]);
        // Only 0x80..0x9F differ from Latin-1; byte 0x85, say, becomes kHighControls[5].
        if (b >= 0x80 && b < 0xA0)
            out[i] = QChar(kHighControls[b - 0x80]);
    }
    return out;
}

QString FromAnsi(const std::string& bytes)
{
    return FromAnsi(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString FromAnsi(const QByteArray& bytes)
{
    return FromAnsi(bytes.constData(), bytes.size());
}
} // namespace platform
