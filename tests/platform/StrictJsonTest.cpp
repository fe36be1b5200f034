// The strict JSON reader: what RFC 8259 allows is read, anything else is the first error with its line,
// column and what was expected.
#include "platform/StrictJson.h"
#include "support/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using platform::JsonReader;
using platform::JsonSyntaxError;
using platform::ParseStrictJson;

namespace
{
// The ways the reader gets its bytes: all at once, and in pieces of a few bytes as from a file, so that every
// token also meets the end of a piece.
constexpr qsizetype kPieces[] = {0, 1, 2, 3, 7};

// The value read from bytes handed over in pieces of that size; nothing and the error when they are not one value.
std::optional<QJsonValue> ParseInPieces(const QByteArray& bytes, qsizetype piece, JsonSyntaxError* error)
{
    JsonReader reader(bytes, piece);
    std::optional<QJsonValue> value = platform::ReadJsonValue(reader);
    if (value)
        reader.AtEnd();
    if (reader.Failed())
    {
        *error = reader.SyntaxError();
        return std::nullopt;
    }
    return value;
}
} // namespace

TEST(StrictJson, ReadsWhatTheGrammarAllows)
{
    const struct
    {
        const char* text;
        const char* compact; // the value written back by Qt
    } cases[] = {
        {R"({"id": "PCI\\VEN_8086&DEV_4680"})", R"({"id":"PCI\\VEN_8086&DEV_4680"})"},
        {R"(["\"\\\/\b\f\n\r\t", "\u00e4\u20AC", "\ud83d\ude00"])",
         "[\"\\\"\\\\/\\b\\f\\n\\r\\t\",\"ä€\",\"😀\"]"},
        {" [0, -0.5, 1e3, 2E-2, -12, 123456789012] ", "[0,-0.5,1000,0.02,-12,123456789012]"},
        {"\xEF\xBB\xBF{\"a\": [true, false, null, {}, []]}", R"({"a":[true,false,null,{},[]]})"},
        {"\"Gerät\"", "\"Gerät\""},
    };
    for (const auto& c : cases)
    {
        for (const qsizetype piece : kPieces)
        {
            SCOPED_TRACE(std::string(c.text) + " in pieces of " + std::to_string(piece));
            JsonSyntaxError error;
            const std::optional<QJsonValue> value = ParseInPieces(QByteArray(c.text), piece, &error);
            ASSERT_TRUE(value) << error.Text().toStdString();
            QJsonArray wrapped{*value};
            QByteArray written = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
            written = written.mid(1, written.size() - 2);
            EXPECT_EQ(written.toStdString(), std::string(c.compact));
        }
    }
}

TEST(StrictJson, FirstErrorHasLineColumnAndWhatWasExpected)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"singleBackslash", "{\n  \"devices\": [\n    {\"id\": \"PCI\\VEN_8086&DEV_4680\"}\n  ]\n}",
         "line 3, column 16: invalid escape '\\V' in string (write a backslash as \\\\)"},
        {"columnCountsCharacters", "{\"Gerät\": \"ä\\q\"}",
         "line 1, column 13: invalid escape '\\q' in string (write a backslash as \\\\)"},
        {"trailingCommaInObject", "{\"a\": 1,\n}",
         "line 2, column 1: expected a member name after ',', found '}' (a comma after the last member is "
         "not "
         "allowed)"},
        {"trailingCommaInList", "[1, 2,]",
         "line 1, column 7: expected a value after ',', found ']' (a comma after the last entry is not "
         "allowed)"},
        {"missingComma", "{\"a\": 1 \"b\": 2}",
         "line 1, column 9: expected ',' or '}' after a member, found '\"'"},
        {"missingColon", "{\"a\" 1}",
         "line 1, column 6: expected ':' after the member name \"a\", found '1'"},
        {"unquotedName", "{a: 1}", "line 1, column 2: expected a member name in double quotes, found 'a'"},
        {"singleQuotes", "['x']",
         "line 1, column 2: expected a value, found '''; texts are written in double quotes"},
        {"unterminatedObject", "{\"os\": ",
         "line 1, column 8: expected a value (an object, a list, a text in double quotes, a number, true, "
         "false or "
         "null), found the end of the file"},
        {"unterminatedText", "[\n\"abc",
         "line 2, column 1: text not closed: the file ends before its closing '\"'"},
        {"rawLineBreak", "[\"a\nb\"]",
         "line 1, column 4: line break in a text (close the text with '\"' before the end of the line, or "
         "write a line break as \\n)"},
        {"rawTab", "[\"a\tb\"]",
         "line 1, column 4: control character U+0009 in a text (write it as an escape such as \\t or "
         "\\u0009)"},
        {"leadingZero", "[01]", "line 1, column 2: invalid number: no leading zeros"},
        {"bareDot", "[1.]", "line 1, column 4: invalid number: expected a digit after '.'"},
        {"plusSign", "[+1]",
         "line 1, column 2: expected a value (an object, a list, a text in double quotes, a number, true, "
         "false or "
         "null), found '+'"},
        {"hugeNumber", "[1e400]", "line 1, column 2: number out of range"},
        {"comment", "{} // note", "line 1, column 4: unexpected '/' after the end of the value"},
        {"twoValues", "{}\n{}", "line 2, column 1: unexpected '{' after the end of the value"},
        {"badUnicodeEscape", "[\"\\u12G4\"]",
         "line 1, column 3: invalid escape: \\u must be followed by four hexadecimal digits"},
        {"loneLowSurrogate", "[\"\\udc00\"]",
         "line 1, column 3: invalid escape: \\udc00 without the \\uD800 to \\uDBFF escape before it"},
        {"highSurrogateAlone", "[\"\\ud800x\"]",
         "line 1, column 3: invalid escape: \\ud800 must be followed by a \\uDC00 to \\uDFFF escape"},
        {"notUtf8", "[\"\xe4\"]", "line 1, column 3: not valid UTF-8 (byte 0xe4); the file must be UTF-8"},
        {"truePrefix", "[tru]",
         "line 1, column 2: expected a value (an object, a list, a text in double quotes, a number, true, "
         "false or "
         "null), found 't'"},
        {"empty", "",
         "line 1, column 1: expected a value (an object, a list, a text in double quotes, a number, true, "
         "false or "
         "null), found the end of the file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        JsonSyntaxError error;
        EXPECT_FALSE(ParseStrictJson(QByteArray(c.text), &error));
        EXPECT_EQ(error.Text().toStdString(), std::string(c.message));
        for (const qsizetype piece : kPieces)
        {
            SCOPED_TRACE(piece);
            JsonSyntaxError inPieces;
            EXPECT_FALSE(ParseInPieces(QByteArray(c.text), piece, &inPieces));
            EXPECT_EQ(inPieces.Text().toStdString(), std::string(c.message));
        }
    }
}

// An error far along a line is placed by characters, also when the line's start and the value's start were read
// many pieces before.
TEST(StrictJson, PositionsHoldWhenTheLineWasReadInManyPieces)
{
    const QByteArray umlauts = QString(50, QChar(0xE4)).toUtf8();
    const struct
    {
        QByteArray text;
        const char* message;
    } cases[] = {
        {"[\"" + umlauts + "\", 01]", "line 1, column 56: invalid number: no leading zeros"},
        {"[1, \"" + umlauts, "line 1, column 5: text not closed: the file ends before its closing '\"'"},
        {"{\"a\":\n  \"" + umlauts + "\\x\"}", "line 2, column 54: invalid escape '\\x' in string (write a "
                                                                  "backslash as \\\\)"},
    };
    for (const auto& c : cases)
    {
        for (const qsizetype piece : kPieces)
        {
            SCOPED_TRACE(c.message + std::string(" in pieces of ") + std::to_string(piece));
            JsonSyntaxError error;
            EXPECT_FALSE(ParseInPieces(c.text, piece, &error));
            EXPECT_EQ(error.Text().toStdString(), std::string(c.message));
        }
    }
}

// A reader that takes only some members leaves the rest to the reader, which passes over them whole.
TEST(StrictJson, StreamReaderPassesOverWhatIsNotRead)
{
    const QByteArray text = R"({"skip": {"deep": [1, {"x": "y"}]}, "take": ["a", "b", "c"], "after": true})";
    for (const qsizetype piece : kPieces)
    {
        SCOPED_TRACE(piece);
        JsonReader reader(text, piece);
        QStringList seen;
        QString first;
        bool after = false;
        QString error;
        ASSERT_TRUE(platform::ReadJsonObjectMembers(
            reader,
            [&](const QString& name)
            {
                seen << name;
                if (name == QLatin1String("take") && reader.EnterArray() && reader.NextEntry())
                {
                    reader.ReadString(first);
                    reader.SkipRest(); // "b" and "c"
                }
                else if (name == QLatin1String("after"))
                    reader.ReadBool(after);
            },
            &error))
            << error.toStdString();
        EXPECT_EQ(seen, QStringList({"skip", "take", "after"}));
        EXPECT_EQ(first, QStringLiteral("a"));
        EXPECT_TRUE(after);
    }
    JsonReader broken(QByteArray(R"({"skip": [1, 2,], "after": true})"), 2);
    QString error;
    EXPECT_FALSE(platform::ReadJsonObjectMembers(broken, [](const QString&) {}, &error));
    EXPECT_TRUE(error.startsWith("not valid JSON: line 1, column 16: expected a value after ','")) << error.toStdString();
}

TEST(StrictJson, DeepNestingIsRefusedNotRecursedInto)
{
    JsonSyntaxError error;
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(ParseStrictJson(deep, &error));
    EXPECT_EQ(error.what, QStringLiteral("nested deeper than 512 levels"));
    const QByteArray allowed =
        QByteArray(platform::kMaxJsonDepth, '[') + QByteArray(platform::kMaxJsonDepth, ']');
    EXPECT_TRUE(ParseStrictJson(allowed));
}

TEST(StrictJson, FilesAreNamedWithTheirProblem)
{
    TempFolder folder;
    QString error;
    EXPECT_FALSE(platform::ReadJsonObjectFile(folder.FilePath("none.json"), 1024, &error));
    EXPECT_TRUE(error.startsWith(folder.FilePath("none.json") + ": cannot be read (")) << error.toStdString();
    EXPECT_FALSE(platform::ReadJsonObjectFile(folder.Write("list.json", "[]"), 1024, &error));
    EXPECT_EQ(error, folder.FilePath("list.json") + ": the top level must be an object");
    EXPECT_FALSE(platform::ReadJsonObjectFile(folder.Write("big.json", QByteArray(2 * 1024 * 1024, ' ')),
                                              1024 * 1024, &error));
    EXPECT_EQ(error, folder.FilePath("big.json") + ": larger than 1 MiB");
    EXPECT_FALSE(
        platform::ReadJsonObjectFile(folder.Write("bad.json", "{\n \"a\": \"C:\\Windows\"}"), 1024, &error));
    EXPECT_EQ(error, folder.FilePath("bad.json") + ": not valid JSON: line 2, column 10: invalid escape "
                                                   "'\\W' in string (write a backslash as \\\\)");
    const std::optional<QJsonObject> good =
        platform::ReadJsonObjectFile(folder.Write("good.json", "{\"a\": 1}"), 1024, &error);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->value("a").toInt(), 1);
}
