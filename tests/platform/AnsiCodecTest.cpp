/*
 * Table tests for the platform ANSI codec: ToAnsi and FromAnsi are checked against fixed byte
 * tables, then every non-NUL byte is decoded and encoded back. The cases show the mapping
 * expected: characters the code page has become their byte, anything else becomes '?', a surrogate
 * pair counts as one character, and an embedded NUL ends the conversion in both directions.
 */
#include "platform/AnsiCodec.h"

#include <QList>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{
QString Utf16(std::u16string_view text)
{
    // Builds the QString straight from the UTF-16 units, so lone surrogates and NULs reach the
    // codec as written.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

QByteArray Bytes(std::string_view bytes)
{
    // The explicit size keeps an embedded NUL inside the array instead of ending it there.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

struct ToAnsiCase
{
    const char* what;
    std::u16string_view text;
    std::string_view bytes;
};

TEST(AnsiCodecTest, ToAnsiTable)
{
    using namespace std::literals;
    const ToAnsiCase cases[] = {
        {"empty", u""sv, ""sv},
        {"ASCII", u"Driver 1.2 (x64)!"sv, "Driver 1.2 (x64)!"sv},
        {"umlaut", u"Gerät"sv, "\x47\x65\x72\xE4\x74"sv},
        {"Latin-1 range ends", u"\u00A0\u00FF"sv, "\xA0\xFF"sv},
        {"euro", u"€"sv, "\x80"sv},
        {"code page specials", u"\u0160\u2122\u0178\u201E"sv, "\x8A\x99\x9F\x84"sv},
        {"undefined bytes as controls", u"\u0081\u008D\u008F\u0090\u009D"sv, "\x81\x8D\x8F\x90\x9D"sv},
        {"C1 control the code page lacks", u"\u0080\u009F"sv, "??"sv},
        {"beyond Latin-1", u"\u0100"sv, "?"sv},
        {"Chinese", u"a\u4E2Db"sv, "a?b"sv},
        {"surrogate pair is one character", u"a\U0001F600b"sv, "a?b"sv},
        {"lone high surrogate",
         u"a\xD83D"
         u"b"sv,
         "a?b"sv},
        {"lone low surrogate at end", u"a\xDE00"sv, "a?"sv},
        {"embedded NUL stops", u"ab\0cd"sv, "ab"sv},
    };
    for (const ToAnsiCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Hex dumps are compared so a mismatch prints readable byte values.
        EXPECT_EQ(platform::ToAnsi(Utf16(c.text)).toHex(' '), Bytes(c.bytes).toHex(' '));
    }
}

struct FromAnsiCase
{
    const char* what;
    std::string_view bytes;
    std::u16string_view text;
};

TEST(AnsiCodecTest, FromAnsiTable)
{
    using namespace std::literals;
    const FromAnsiCase cases[] = {
        {"empty", ""sv, u""sv},
        {"ASCII", "Driver 1.2"sv, u"Driver 1.2"sv},
        {"umlaut", "\x47\x65\x72\xE4\x74"sv, u"Gerät"sv},
        {"euro", "\x80"sv, u"€"sv},
        {"code page specials", "\x8A\x99\x9F\x84"sv, u"\u0160\u2122\u0178\u201E"sv},
        {"undefined bytes", "\x81\x8D\x8F\x90\x9D"sv, u"\u0081\u008D\u008F\u0090\u009D"sv},
        {"high Latin-1", "\xA0\xFF"sv, u"\u00A0\u00FF"sv},
        {"embedded NUL stops", "ab\0cd"sv, u"ab"sv},
    };
    for (const FromAnsiCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::FromAnsi(Bytes(c.bytes)), Utf16(c.text));
        // The pointer-and-length overload must give the same text as the QByteArray one, the NUL
        // case included.
        EXPECT_EQ(platform::FromAnsi(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())), Utf16(c.text));
    }
}

TEST(AnsiCodecTest, EveryNonNulByteSurvivesARoundTripAndDecodesToItsOwnCharacter)
{
    QByteArray all;
    // Starts at 1 because a NUL byte would end decoding.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = platform::FromAnsi(all);
    // 255 characters means each byte decoded to exactly one UTF-16 unit.
    ASSERT_EQ(text.size(), 255);
    EXPECT_EQ(platform::ToAnsi(text), all);

    QList<QChar> seen(text.begin(), text.end());
    // After sorting, two equal neighbours would mean two bytes share a character, so no duplicate
    // shows decoding is one-to-one.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end())
        << "two bytes decode to one character";
}
} // namespace
