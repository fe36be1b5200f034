// Our INF reader: how lines become keys and values, sections, [Strings], encodings, and which files open.
#include "platform/InfFile.h"
#include "support/DataBytes.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

namespace
{
using platform::InfFile;

struct LineCase
{
    const char* line;
    bool hasKey;
    QString key;
    QStringList fields;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.line;
}

class InfLines : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(InfLines, BecomeKeyAndValues)
{
    const LineCase& c = GetParam();
    // Each case line sits alone in [Section], followed by a [Strings] section, so %S1%, %S2% and
    // %WithComma% can only resolve if substitution waits until the whole text is read. Keys are
    // matched without regard to case: "S2" finds "s2", whose quoted value "two" loses its quotes.
    const QByteArray text = QByteArray("[Section]\r\n") + c.line +
                            "\r\n[Strings]\r\nS1=one\r\ns2 = \"two\"\r\nWithComma=\"a,b\"\r\n";
    const InfFile inf = InfFile::Parse(text);
    // The lower-case name still finds "[Section]", so section lookup ignores case.
    const auto& lines = inf.Lines(QStringLiteral("section"));
    // The backslash continuation case must still come out as a single line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].hasKey, c.hasKey);
    EXPECT_EQ(lines[0].key, c.key);
    EXPECT_EQ(lines[0].fields.toList(), c.fields);
}

// Worked examples: in "pre\"mid, dle\"post" a quote opens mid-field, so its comma stays and the
// field is "premid, dlepost". Only the first '=' separates key from value ("a = b"). "%%" gives
// "%". An unknown reference stays as written. Substituted "a,b" is not split again. A ';' outside
// quotes ends the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfLines,
    ::testing::Values(
        LineCase{"Key = a, b ,c", true, "Key", {"a", "b", "c"}}, LineCase{"a, b", false, "", {"a", "b"}},
        LineCase{"Key = \"x, y; z\" , w ; comment", true, "Key", {"x, y; z", "w"}},
        LineCase{"Key = \"say \"\"hi\"\"\"", true, "Key", {"say \"hi\""}},
        LineCase{"Key = \"open, to the end", true, "Key", {"open, to the end"}},
        LineCase{"Key = pre\"mid, dle\"post", true, "Key", {"premid, dlepost"}},
        LineCase{"Key =", true, "Key", {""}}, LineCase{"Key = a,,b", true, "Key", {"a", "", "b"}},
        LineCase{"  \"  spaced  \"  ", false, "", {"  spaced  "}},
        LineCase{"Key = %S1%, %S2%x, %missing%, 100%%, %WithComma%",
                 true,
                 "Key",
                 {"one", "twox", "%missing%", "100%", "a,b"}},
        LineCase{"%s1% = v", true, "one", {"v"}}, LineCase{"\"a=b\" = c", true, "a=b", {"c"}},
        LineCase{"Key = a, \\\r\n   b", true, "Key", {"a", "b"}},
        LineCase{"Key = a = b", true, "Key", {"a = b"}}, LineCase{"Key = a ;, b", true, "Key", {"a"}}));

TEST(InfFile, SectionsAndLookups)
{
    // The "orphan" line comes before any section and belongs to none. "[ Models ]" is trimmed to
    // "models". "[VERSION]" adds to the earlier [Version] rather than replacing it.
    const InfFile inf = InfFile::Parse("orphan = 1\n"
                                       "; a comment\n"
                                       "[Version] ; trailing comment\n"
                                       "Signature=\"$Windows NT$\"\n"
                                       "\n"
                                       "   ; only a comment\n"
                                       "Provider=%P%\n"
                                       "[ Models ]\n"
                                       "first\n"
                                       "[VERSION]\n"
                                       "CatalogFile=a.cat\n"
                                       "Provider=second\n"
                                       "[Strings]\n"
                                       "p = \"Contoso\"\n"
                                       "Q = %P%\n"
                                       "[Other]\n"
                                       "Key = %q%\n");
    EXPECT_TRUE(inf.HasSection("version"));
    EXPECT_TRUE(inf.HasSection("models"));
    EXPECT_FALSE(inf.HasSection("orphan"));
    // Both [Version] parts together hold four lines: Signature, Provider, CatalogFile and the
    // second Provider.
    EXPECT_EQ(inf.Lines("Version").size(), 4u); // both parts, in order
    // Value returns the first match. That is Provider=%P%, resolved through "p" in [Strings], not
    // the later "second".
    EXPECT_EQ(inf.Value("version", "PROVIDER"), "Contoso");
    EXPECT_EQ(inf.Value("Version", "catalogfile"), "a.cat");
    EXPECT_FALSE(inf.Value("Version", "Missing").has_value());
    EXPECT_FALSE(inf.FindFirstLine("Nowhere", "Key").has_value());
    EXPECT_EQ(inf.Lines("Models").at(0).fields.toList(), QStringList{"first"});
    // the values of [Strings] are taken as written
    EXPECT_EQ(inf.Value("Other", "Key"), "%P%");
    // A quoted "$Windows NT$" Signature in [Version] is enough, even though [Version] appears
    // twice.
    EXPECT_TRUE(inf.IsWindowsStyle());
}

TEST(InfFile, Encodings)
{
    const QString expected = QStringLiteral("Mäuse €");
    // This builds UTF-16 little-endian by hand: the FF FE byte order mark, then each character's
    // low byte before its high byte.
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : QStringLiteral("[V]\r\nK=Mäuse €\r\n"))
        utf16.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    EXPECT_EQ(InfFile::Parse(utf16).Value("V", "K"), expected);
    // The same text as UTF-8, with a byte order mark here and without one on the next line.
    EXPECT_EQ(InfFile::Parse("\xEF\xBB\xBF[V]\nK=M\xC3\xA4use \xE2\x82\xAC\n").Value("V", "K"), expected);
    EXPECT_EQ(InfFile::Parse("[V]\nK=M\xC3\xA4use \xE2\x82\xAC\n").Value("V", "K"), expected);
    // not UTF-8: the ANSI code page
    EXPECT_EQ(InfFile::Parse("[V]\nK=M\xE4use \x80\n").Value("V", "K"), expected);
}

TEST(InfFile, OpensOnlyWindowsInfFiles)
{
    TempFolder temp;
    struct Case
    {
        const char* what;
        QByteArray text;
        InfFile::Status status;
    };
    // Only [Version] with one of the three accepted signatures opens. Section name, key and
    // signature match in any case, and quotes are optional. The 10-byte "binary" text starts with
    // a NUL and is rejected even though it contains "[Version".
    const std::vector<Case> cases = {
        {"Windows NT", "[Version]\nSignature=\"$Windows NT$\"\n", InfFile::Status::Ok},
        {"Chicago", "[version]\nsignature=$CHICAGO$\n", InfFile::Status::Ok},
        {"Windows 95", "[Version]\nSignature=\"$Windows 95$\"\n", InfFile::Status::Ok},
        {"other signature", "[Version]\nSignature=\"$Other$\"\n", InfFile::Status::WrongStyle},
        {"no signature", "[Version]\nProvider=x\n", InfFile::Status::WrongStyle},
        {"no [Version]", "[Strings]\nSignature=\"$Windows NT$\"\n", InfFile::Status::WrongStyle},
        {"empty", "", InfFile::Status::WrongStyle},
        {"binary", QByteArray("\0\x01\x02[Version", 10), InfFile::Status::WrongStyle},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The status is preset to a value the case does not expect, so each check proves that Open
        // wrote it.
        InfFile::Status status = InfFile::Status::Unreadable;
        const auto inf = InfFile::Open(temp.Write("x.inf", c.text), &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(inf.has_value(), c.status == InfFile::Status::Ok);
    }

    // Preset to Ok, so Missing can only come from Open.
    InfFile::Status status = InfFile::Status::Ok;
    EXPECT_FALSE(InfFile::Open(temp.FilePath("missing.inf"), &status));
    EXPECT_EQ(status, InfFile::Status::Missing);
    // A directory exists but is not a readable file, so the result is Unreadable rather than
    // Missing.
    EXPECT_FALSE(InfFile::Open(temp.Path(), &status));
    EXPECT_EQ(status, InfFile::Status::Unreadable);
    const QString fifo = temp.FilePath("fifo.inf");
    // Opening a named pipe for reading would block until a writer appears. Open must therefore
    // reject it before reading.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(InfFile::Open(fifo, &status)); // does not wait for a writer
    EXPECT_EQ(status, InfFile::Status::Unreadable);
    QFile large(temp.Write("large.inf", "[Version]\nSignature=$Chicago$\n"));
    // resize extends the file without writing data. TooLarge must therefore come from the file's
    // size, not from reading its contents.
    ASSERT_TRUE(large.resize(InfFile::kMaxSize + 1)); // sparse
    EXPECT_FALSE(InfFile::Open(large.fileName(), &status));
    EXPECT_EQ(status, InfFile::Status::TooLarge);
}
} // namespace

// A hostile file cannot make "%name%" substitution take unbounded memory: a value is cut to 4,096
// characters, and what substitution adds to the whole file is bounded.
TEST(InfFile, StringSubstitutionIsBounded)
{
    QByteArray text = "[Version]\nSignature=\"$Windows NT$\"\n[Strings]\nlong=\"" + QByteArray(5000, 'a') +
                      "\"\nshort=\"ok\"\n[Once]\nvalue=%long%,%short%\n[Many]\n";
    // 100 lines of 30 references: 15 million characters without the bounds
    const QByteArray line = "x=" + QByteArray("%long%").repeated(30) + "\n";
    // Each line repeats the whole 30-reference line, so any per-line limit alone would not bound
    // the total.
    for (int i = 0; i < 100; ++i)
        text += line;
    text += "[Last]\nvalue=%short%,%long%\n";
    const InfFile inf = InfFile::Parse(text);

    const std::optional<platform::InfLine> once = inf.FindFirstLine("Once", "value");
    ASSERT_TRUE(once);
    ASSERT_EQ(once->fields.size(), 2);
    // The 5000-character value is cut to kMaxStringValue before it is substituted.
    EXPECT_EQ(once->fields[0], QString(InfFile::kMaxStringValue, 'a'));
    EXPECT_EQ(once->fields[1], "ok");

    qsizetype total = 0;
    for (const platform::InfLine& l : inf.Lines("Many"))
        for (const QString& field : l.fields)
            total += field.size();
    // Fields may hold at most the expansion budget plus the raw text of the 100 lines themselves.
    EXPECT_LE(total, InfFile::kMaxExpansion + qsizetype(100) * line.size());
    EXPECT_EQ(inf.Lines("Many").size(), 100u);
    // past the bound, a short reference that still fits is replaced, a long one stays as written
    const std::optional<platform::InfLine> last = inf.FindFirstLine("Last", "value");
    ASSERT_TRUE(last);
    // [Last] comes after the budget is spent.
    EXPECT_EQ(last->fields.value(0), "ok");
    EXPECT_EQ(last->fields.value(1), "%long%");
}

// What the reader holds grows with the file a few times, not a hundred, whatever the shape of its lines: an
// INF of 8 MiB opens in a child process whose data may grow by no more than four times the file (and 8 MiB
// for the allocator's own rounding), and every line and value is there. One shape has many short lines; the
// other one line of millions of values.
TEST(InfFile, LargeFileOpensWithinFourTimesItsSize)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizer shadow memory would be counted against the data limit and make the check
    // meaningless.
    GTEST_SKIP() << "the sanitizers' own mappings count as data";
#else
    struct Shape
    {
        const char* what;
        QByteArray piece; // repeated up to 8 MiB: one line, or a value of the last line
        qint64 valuesPerPiece;
        // Empty for the many-lines shape. Otherwise it ends the single CopyFiles line with one
        // extra value.
        const char* lastLineEnd;
        QString firstValue; // of the last line
        QString lastValue;
    };
    const Shape shapes[] = {
        {"short lines", "f.sys=1,%Dir%\r\n", 2, "", "1", "drivers"},
        {"one line of many values", "a,", 1, "a\r\n", "a", "a"},
    };
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE(shape.what);
        TempFolder temp;
        QByteArray text =
            "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Strings]\r\nDir=\"drivers\"\r\n[Files]\r\n";
        // The shape is told apart only by whether lastLineEnd is empty.
        const bool oneLine = shape.lastLineEnd[0] != '\0';
        if (oneLine)
            text += "CopyFiles=";
        // Example: the header is 72 bytes, so short lines of 15 bytes give (8388608 − 72) / 15 =
        // 559235 pieces. The one-line shape adds "CopyFiles=" (82 bytes) and gives (8388608 − 82)
        // / 2 = 4194263 pieces of "a,".
        const qsizetype pieces = (8 * 1024 * 1024 - text.size()) / shape.piece.size();
        text += shape.piece.repeated(pieces) + shape.lastLineEnd;
        const qint64 lines = oneLine ? 1 : pieces;
        // For short lines this is 2 values ("1" and "drivers") per line. For one line it is
        // 4194263 pieces plus the closing "a", so 4194264.
        const qint64 values = pieces * shape.valuesPerPiece + (oneLine ? 1 : 0);
        const QString path = temp.Write("large.inf", text);
        const qint64 size = text.size();
        text.clear();
        // clear alone keeps the buffer's capacity; squeeze also releases the roughly 8 MiB.
        text.squeeze();

        // The child's data may grow by four times the file plus 8 MiB, about 40 MiB for these
        // files.
        const int exit = ExitOfWorkWithDataLimit(
            4 * size + 8 * 1024 * 1024,
            [&]
            {
                const std::optional<InfFile> inf = InfFile::Open(path);
                // A lower-case section name again. Every line must survive, so the count must
                // match exactly.
                if (!inf || static_cast<qint64>(inf->Lines("files").size()) != lines)
                    return false;
                qint64 found = 0;
                for (const platform::InfLine& line : inf->Lines("Files"))
                    for (const QString& value : line.fields)
                        found += value.isEmpty() ? 0 : 1;
                // The last line: index 0 for the one-line shape, 559234 for short lines.
                const platform::InfLine last = inf->Lines("Files")[size_t(lines - 1)];
                // values / lines gives the field count per line: 2 for short lines, or all 4194264
                // on the single line. The first and last fields show that neither end was cut off
                // and that %Dir% was replaced.
                return found == values && last.fields.size() == values / lines &&
                       last.fields.first() == shape.firstValue &&
                       last.fields.at(last.fields.size() - 1) == shape.lastValue;
            });
        EXPECT_EQ(exit, 0)
            << "2: no limit could be set, 3: lines or values missing, 4: out of memory, -1: ended by a signal";
    }
#endif
}
