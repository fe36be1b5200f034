/*
 * Tests an INI reader and writer that works on a file in a temporary folder. Each test writes
 * bytes to config.ini and loads them into an IniFile. It reads values through Value, GetString and
 * GetInt, changes them with SetString and Remove, and compares the bytes Save writes with the
 * expected text. The cases fix the lookup rules, integer parsing with 32-bit wrap-around, a
 * 254-character read limit, and the choice between Windows-1252 and UTF-16LE with a byte-order
 * mark. They also cover non-text detection, file modes and failed saves. The last test checks that
 * a file read where it lies matches one kept in memory, byte for byte.
 */
#include "platform/IniFile.h"

#include "TestFiles.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using platform::IniFile;

// Googletest builds a fresh fixture for each test, so every test has its own TempFolder. Within
// one test, every helper call and every Save to config.ini targets the same file, so a later write
// replaces an earlier one.
class IniFileTest : public ::testing::Test
{
protected:
    // Writes the bytes as config.ini and loads them.
    IniFile LoadBytes(const QByteArray& bytes)
    {
        // Write returns the path of the file it created, and the IniFile is bound to that path.
        IniFile ini(m_temp.Write(QStringLiteral("config.ini"), bytes));
        // EXPECT rather than ASSERT, because a helper returning a value cannot use a fatal
        // assertion. The IniFile is returned either way, and the test's own checks then show what
        // went wrong.
        EXPECT_TRUE(ini.Load());
        return ini;
    }
    // Returns the exact bytes on disk, including any byte-order mark and every line break, so
    // tests compare what Save really produced.
    QByteArray Saved() const { return m_temp.Read(QStringLiteral("config.ini")); }

    TempFolder m_temp;
};

// One lookup row. An empty optional means the key must not be found, and GetString must then fall
// back to its default.
struct ValueCase
{
    const char* section;
    const char* key;
    std::optional<QString> value;
};

// The rows fix the lookup rules. Section and key names are compared without case and after
// trimming. One matching pair of quotes is stripped from a value. The first of two equal keys
// wins, and only the first section with a given name is searched. Lines before any header, comment
// lines, lines without '=' and a header without its closing bracket never give a key.
TEST_F(IniFileTest, ReadsValuesLikeTheProfileFunctions)
{
    // The broken header line does not start a new section, so Name is still found in Settings. Its
    // bytes are read as Windows-1252, which the Name row expects as Ä and ü.
    const IniFile ini = LoadBytes("; settings of the program=not a key\n"
                                  "orphan=outside any section\n"
                                  "[ Settings ]\n"
                                  "Path =  C:\\Drivers\\Backup  \n"
                                  "Quoted=\"  spaced  \"\n"
                                  "Single='x'\n"
                                  "Twice=\"\"inner\"\"\n"
                                  "Mismatched=\"abc'\n"
                                  "OneQuote=\"\n"
                                  "Dup=first\n"
                                  "DUP=second\n"
                                  "Empty=\n"
                                  "Equals=a=b\n"
                                  ";Commented=yes\n"
                                  "  ; Indented=comment\n"
                                  "NoEqualsHere\n"
                                  "[Broken header=1\n"
                                  "Name = \xC4 \xFC\n"
                                  "[Other]\n"
                                  "OnlyOther=1\n"
                                  "[SETTINGS]\n"
                                  "Late=hidden by the first section\n");
    // "Twice" shows that only the outer pair of quotes goes, leaving "inner" in quotes. A
    // mismatched pair, or a single quote character, stays as written. "Empty=" gives a present but
    // empty QString, not an empty optional.
    const ValueCase cases[] = {
        {"Settings", "Path", QStringLiteral("C:\\Drivers\\Backup")},
        {"settings", "PATH", QStringLiteral("C:\\Drivers\\Backup")},
        {" Settings ", " path ", QStringLiteral("C:\\Drivers\\Backup")},
        {"Settings", "Quoted", QStringLiteral("  spaced  ")},
        {"Settings", "Single", QStringLiteral("x")},
        {"Settings", "Twice", QStringLiteral("\"inner\"")},
        {"Settings", "Mismatched", QStringLiteral("\"abc'")},
        {"Settings", "OneQuote", QStringLiteral("\"")},
        {"Settings", "dup", QStringLiteral("first")},
        {"Settings", "Empty", QString()},
        {"Settings", "Equals", QStringLiteral("a=b")},
        {"Settings", "Name", QStringLiteral("Ä ü")},
        {"Settings", "Commented", std::nullopt},
        {"Settings", "; Indented", std::nullopt},
        {"Settings", "NoEqualsHere", std::nullopt},
        {"Settings", "[Broken header", std::nullopt},
        {"Settings", "OnlyOther", std::nullopt},
        {"Settings", "Late", std::nullopt},
        {"Settings", "orphan", std::nullopt},
        {"", "orphan", std::nullopt},
        {"Other", "onlyother", QStringLiteral("1")},
        {"Other", "Path", std::nullopt},
        {"Missing", "Path", std::nullopt},
    };
    // Every row is checked through both Value and GetString. A found key must give the same text
    // from both, and a missing key must make GetString return "def".
    for (const ValueCase& c : cases)
    {
        // Labels any failure inside this iteration with its section/key, since all rows share the
        // same two assertions.
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const QString section = QString::fromUtf8(c.section);
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(ini.Value(section, key), c.value);
        EXPECT_EQ(ini.GetString(section, key, QStringLiteral("def")),
                  c.value.value_or(QStringLiteral("def")));
    }
    // Sections lists each well-formed header once per occurrence, in file order and with its own
    // spelling. So the repeated SETTINGS appears next to Settings, and the broken header is not
    // listed.
    EXPECT_EQ(ini.Sections(), QStringList({"Settings", "Other", "SETTINGS"}));
}

// The rows fix GetInt: skip blanks, take an optional sign, then leading decimal digits, and stop
// at the first other character. So "80abc" gives 80, "3.9" gives 3, and "0x1F" stops at x and
// gives 0. Letters, a lone sign, or a blank after the sign give 0 rather than the default. The
// default comes back only for an empty value or an absent key.
TEST_F(IniFileTest, GetIntTakesSignAndLeadingDigits)
{
    const IniFile ini = LoadBytes("[N]\n"
                                  "Plain=80\n"
                                  "Suffix=80abc\n"
                                  "Letters=abc\n"
                                  "Negative=-5\n"
                                  "Plus=+42\n"
                                  "Blanks=   7   \n"
                                  "QuotedBlanks=\" \t12\"\n"
                                  "SignOnly=-\n"
                                  "SpaceAfterSign=- 5\n"
                                  "Empty=\n"
                                  "Hex=0x1F\n"
                                  "Fraction=3.9\n"
                                  "Max=2147483647\n"
                                  "Min=-2147483648\n"
                                  "JustOver=2147483648\n"
                                  "Wraps=4294967301\n"
                                  "Huge=99999999999999999999\n");
    // Values past the int range wrap modulo 2^32. 4294967301 − 4294967296 gives 5. 2147483648
    // becomes the lowest int. 99999999999999999999 leaves 1661992959. QuotedBlanks loses its
    // quotes first, then its leading blank and tab, giving 12.
    const std::pair<const char*, int> cases[] = {
        {"Plain", 80},
        {"Suffix", 80},
        {"Letters", 0},
        {"Negative", -5},
        {"Plus", 42},
        {"Blanks", 7},
        {"QuotedBlanks", 12},
        {"SignOnly", 0},
        {"SpaceAfterSign", 0},
        {"Empty", -77},
        {"Hex", 0},
        {"Fraction", 3},
        {"Max", 2147483647},
        {"Min", -2147483647 - 1},
        {"JustOver", -2147483647 - 1},
        {"Wraps", 5},
        {"Huge", 1661992959},
        {"Absent", -77},
    };
    for (const auto& [key, expected] : cases)
    {
        SCOPED_TRACE(key);
        // The section is asked for as "n" against the header [N], so every row also checks that
        // section lookup ignores case.
        EXPECT_EQ(ini.GetInt(QStringLiteral("n"), QString::fromUtf8(key), -77), expected);
    }
}

// CRLF lines and a last line without a break must both read cleanly: CR is dropped and blanks are
// trimmed, so "Key = v1 " gives v1.
TEST_F(IniFileTest, ReadsCrlfAndAFinalLineWithoutBreak)
{
    IniFile ini = LoadBytes("[A]\r\nKey = v1 \r\nNum=5\r\n\r\n[B]\r\nx=\"q\"\r\ny=last");
    EXPECT_EQ(ini.Value(QStringLiteral("A"), QStringLiteral("Key")), QStringLiteral("v1"));
    EXPECT_EQ(ini.GetInt(QStringLiteral("A"), QStringLiteral("Num"), 0), 5);
    EXPECT_EQ(ini.Value(QStringLiteral("B"), QStringLiteral("x")), QStringLiteral("q"));
    EXPECT_EQ(ini.Value(QStringLiteral("B"), QStringLiteral("y")), QStringLiteral("last"));

    // Changes one key so that Save rewrites the whole file from its lines.
    ini.SetString(QStringLiteral("A"), QStringLiteral("Key"), QStringLiteral("v2"));
    ASSERT_TRUE(ini.Save());
    // Save writes LF line breaks only, keeps the empty line between sections, and ends the
    // unbroken last line with a break. The changed line is written as key=value, without its old
    // blanks around '='.
    EXPECT_EQ(Saved(), QByteArray("[A]\nKey=v2\nNum=5\n\n[B]\nx=\"q\"\ny=last\n"));
}

// Value returns the stored text whole, while GetString cuts to 254 characters. The cut applies
// both to a stored value and to the default it falls back to.
TEST_F(IniFileTest, ReadsAreCutTo254Characters)
{
    // Letters cycle a to z, so a cut at the wrong place changes the expected text and shows up.
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += QLatin1Char(static_cast<char>('a' + i % 26));
    const IniFile ini =
        LoadBytes("[S]\nLong=" + longText.toLatin1() + "\nQuoted=\"" + longText.toLatin1() + "\"\n");

    EXPECT_EQ(ini.Value(QStringLiteral("S"), QStringLiteral("Long")), longText);
    EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("Long")), longText.left(254));
    EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("Quoted")), longText.left(254));
    EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("Absent"), longText), longText.left(254));

    // The cut never leaves half of a surrogate pair.
    const QString emojiAtCut = longText.left(253) + QStringLiteral("\U0001F600") + longText;
    // The 253 letters fill positions 0 to 252, and the emoji's two units take positions 253 and
    // 254. A plain cut at 254 would keep only its high surrogate, so the whole pair goes and 253
    // letters remain.
    EXPECT_EQ(ini.GetString(QStringLiteral("S"), QStringLiteral("Absent"), emojiAtCut), longText.left(253));
}

// A value that is not read back as it was written is known before it is written: too long, blanks at an end,
// a pair of surrounding quotes, a line break. Each is written and read back to show it.
TEST_F(IniFileTest, KnowsTheValuesItCannotGiveBackWhole)
{
    // 254 characters is the longest value that reads back whole. One more 'p' makes the row below
    // fail the round trip.
    const QString longest(254, QLatin1Char('p'));
    // whole means the value read back after Save and Load equals the value written.
    const struct
    {
        QString value;
        bool whole;
    } cases[] = {
        {QStringLiteral("/home/anna/Treiber"), true},
        {QString(), true},
        {longest, true},
        {QStringLiteral("a b\tc \"d\" 'e"), true},
        {QStringLiteral("\"only one quote"), true},
        {QStringLiteral("'mixed\""), true},
        {QString::fromUtf8("Сохранение"), true},
        {longest + QLatin1Char('p'), false},
        {QStringLiteral(" leading blank"), false},
        {QStringLiteral("trailing blank "), false},
        {QStringLiteral("trailing tab\t"), false},
        {QStringLiteral("\"quoted\""), false},
        {QStringLiteral("'quoted'"), false},
        {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("carriage\rreturn"), false},
    };
    // Each row checks KeepsWhole's prediction, then confirms it with a real round trip through the
    // file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(IniFile::KeepsWhole(c.value), c.whole);
        // No Load before SetString: the IniFile starts without lines, so Save replaces whatever
        // file the previous row left at this path.
        IniFile ini(m_temp.FilePath(QStringLiteral("config.ini")));
        ini.SetString(QStringLiteral("S"), QStringLiteral("K"), c.value);
        ASSERT_TRUE(ini.Save());
        IniFile again(m_temp.FilePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(again.Load());
        // Compares the equality itself with the expectation, so a value that must not survive is
        // also checked to really come back changed.
        EXPECT_EQ(again.GetString(QStringLiteral("S"), QStringLiteral("K")) == c.value, c.whole);
    }
}

// Whether the file is text at all: zeros a crash left, or a binary file, are not, however it is read (kept in
// memory or read where it lies, with keys read in the same walk or not) and wherever the byte stands; tabs,
// line breaks, form feeds and every character of the code page are.
TEST_F(IniFileTest, KnowsAFileThatIsNoText)
{
    // a line of units "x" (bytes, or UTF-16 after its mark) with bytes put in at a byte offset
    const auto oneAt = [](qsizetype at, const QByteArray& bytes, qsizetype units, bool unicode = false)
    {
        // For Unicode, the file is the mark followed by units, so offsets count from the first
        // byte of the file and offset 2 is the first unit. replace overwrites exactly bytes.size()
        // bytes, so the length never changes, and an empty bytes leaves the file as it was.
        QByteArray file = unicode ? QByteArray("\xff\xfe", 2) + QByteArray("x\0", 2).repeated(units)
                                  : QByteArray(units, 'x');
        return file.replace(at, bytes.size(), bytes);
    };
    constexpr qsizetype kBlock = 256 * 1024; // what a walk reads at once
    const struct
    {
        const char* what;
        QByteArray bytes;
        // text is what HoldsText must report after any of the four kinds of load below.
        bool text;
    } cases[] = {
        {"settings", "[General Configuration]\r\nCheck Update=\tTRUE\f\v\n", true},
        {"code page letters", "[A]\nUserName=J\xfcrgen \x80\x81\xff\n", true},
        {"empty", QByteArray(), true},
        {"zeros", QByteArray(4096, '\0'), false},
        {"one NUL at the end", QByteArray("[A]\nB=c\n\0", 9), false},
        {"a control character", "[A]\nB=\x01\n", false},
        {"DEL", "[A]\nB=\x7f\n", false},
        {"Unicode", QByteArray("\xff\xfe[\0A\0]\0\r\0\n\0", 12), true},
        {"Unicode with a NUL", QByteArray("\xff\xfe[\0\0\0", 6), false},
        {"Unicode with a surrogate pair", QByteArray("\xff\xfe[\0\x3d\xd8\x00\xde]\0", 10), true},
        {"Unicode with a lone high surrogate", QByteArray("\xff\xfe[\0\x3d\xd8]\0", 8), false},
        {"Unicode ending in a high surrogate", QByteArray("\xff\xfe[\0\x3d\xd8", 6), false},
        {"Unicode with a lone low surrogate", QByteArray("\xff\xfe[\0\x00\xde]\0", 8), false},
        {"Unicode of an odd length", QByteArray("\xff\xfe[\0]", 5), false},
        // a file read where it lies is checked in pieces of 64 KiB: a pair across two pieces is whole
        {"a surrogate pair across two pieces",
         QByteArray("\xff\xfe", 2) + QByteArray(64 * 1024 - 2, 'x') + QByteArray("\x3d\xd8\x00\xde", 4),
         true},
        {"a lone surrogate at the end of a long file",
         QByteArray("\xff\xfe", 2) + QByteArray(200 * 1024, 'x') + QByteArray("\x3d\xd8", 2), false},
        {"an odd last byte of a long file", QByteArray("\xff\xfe", 2) + QByteArray(200 * 1024 + 1, 'x'),
         false},
        {"a NUL far into a large file",
         QByteArray(200 * 1024, 'x') + QByteArray(1, '\0') + QByteArray(10, 'x'), false},
        {"a control character in the last bytes", oneAt(kBlock + 39, "\x1b", kBlock + 40), false},
        {"a control character as a later read's first byte", oneAt(kBlock, "\x1b", 2 * kBlock), false},
        {"a control character as a read's last byte", oneAt(kBlock - 1, "\x1f", 2 * kBlock), false},
        {"every allowed control character, far in", oneAt(kBlock + 7, "\t\n\v\f\r", 2 * kBlock), true},
        {"Unicode with a control unit as a later read's first",
         oneAt(kBlock + 2, QByteArray("\x08\0", 2), kBlock, true), false},
        {"Unicode with a DEL in its last unit", oneAt(2 * kBlock, QByteArray("\x7f\0", 2), kBlock, true),
         false},
        {"Unicode line breaks and tabs", oneAt(2, QByteArray("\n\0\t\0", 4), kBlock, true), true},
        {"Unicode with an odd last byte", oneAt(0, QByteArray(), kBlock, true) + QByteArray(1, '\0'), false},
        // a walk's first block ends two bytes after the mark's: a pair there spans two blocks and is whole
        {"a surrogate pair across a walk's blocks",
         oneAt(kBlock, QByteArray("\x3d\xd8\x00\xde", 4), kBlock, true), true},
        {"a lone high surrogate as a walk's block's last unit",
         oneAt(kBlock, QByteArray("\x3d\xd8", 2), kBlock, true), false},
        {"a surrogate pair across the quick test's 256 bytes",
         oneAt(256, QByteArray("\x3d\xd8\x00\xde", 4), kBlock, true), true},
        {"a lone low surrogate far in", oneAt(kBlock + 1000, QByteArray("\x00\xde", 2), 2 * kBlock, true),
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QString path = m_temp.Write(QStringLiteral("config.ini"), c.bytes);
        // Every file is loaded kept in memory and read where it lies (a limit of −1), each with
        // and without keys passed to Load, so all four paths must agree on HoldsText.
        for (const qint64 keepLimit : {IniFile::kKeepLimit, qint64(-1)})
        {
            for (const bool withKeys : {false, true})
            {
                IniFile ini(path, keepLimit);
                // Load succeeds for every row, even one that is not text: reading the file and
                // judging its content are separate results.
                EXPECT_TRUE(withKeys ? ini.Load({{QStringLiteral("A"), QStringLiteral("B")}}) : ini.Load());
                EXPECT_EQ(ini.HoldsText(), c.text) << "keep limit " << keepLimit << ", keys " << withKeys;
            }
        }
    }
}

TEST_F(IniFileTest, MissingFileLoadsEmpty)
{
    // The path names no file, so Load must fail.
    IniFile ini(m_temp.FilePath(QStringLiteral("absent.ini")));
    EXPECT_FALSE(ini.Load());
    // A failed load leaves no lines, and lookups then fall back to their defaults.
    EXPECT_TRUE(ini.Lines().isEmpty());
    EXPECT_EQ(ini.GetInt(QStringLiteral("S"), QStringLiteral("k"), 9), 9);
}

TEST_F(IniFileTest, FifoInPlaceOfTheFileLoadsNothingInsteadOfBlocking)
{
    // opening a FIFO for reading waits for a writer: the load would never return
    const QString path = m_temp.FilePath(QStringLiteral("config.ini"));
    // The FIFO takes the name config.ini, so Load meets it where a regular file would be. Load
    // must return false with no lines instead of hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    IniFile ini(path);
    EXPECT_FALSE(ini.Load());
    EXPECT_TRUE(ini.Lines().isEmpty());
}

// SetString finds section and key without case and rewrites the first matching key line in place,
// taking the caller's key spelling. A new key goes after the section's last key line, before
// trailing blank and comment lines. In a section without keys, it goes right after the header.
// Only the first [Settings] is changed. New sections are added at the end, in the order first
// written.
TEST_F(IniFileTest, WritesKeepOtherLinesAndGoToTheRightPlace)
{
    IniFile ini = LoadBytes("; Brenvik settings\n"
                            "[Settings]\n"
                            "Path=C:\\old\n"
                            "; keep me\n"
                            "Mode=1\n"
                            "   \n"
                            "\n"
                            "[Other]\n"
                            "Foreign line without equals\n"
                            "Key=other\n"
                            "[Commented]\n"
                            "; only a comment\n"
                            "\n"
                            "[Settings]\n"
                            "Hidden=second section\n");
    ini.SetString(QStringLiteral("SETTINGS"), QStringLiteral("path"), QStringLiteral("D:\\new"));
    ini.SetString(QStringLiteral("settings"), QStringLiteral("Added"), QStringLiteral("1"));
    ini.SetString(QStringLiteral("Settings"), QStringLiteral("Mode"), QStringLiteral("2"));
    ini.SetString(QStringLiteral("Settings"), QStringLiteral("Mode"), QStringLiteral("3"));
    // Hidden exists only in the second [Settings], which lookups never search, so it is added to
    // the first section as a new key.
    ini.SetString(QStringLiteral("Settings"), QStringLiteral("Hidden"), QStringLiteral("first"));
    ini.SetString(QStringLiteral("Other"), QStringLiteral("KEY"), QStringLiteral("two"));
    ini.SetString(QStringLiteral("Commented"), QStringLiteral("k"), QStringLiteral("v"));
    ini.SetString(QStringLiteral("New"), QStringLiteral("First"), QStringLiteral("a"));
    ini.SetString(QStringLiteral("Newer"), QStringLiteral("Second"), QStringLiteral("b"));
    // "new" matches the [New] section created two writes earlier, so Third lands there and not in
    // a third new section.
    ini.SetString(QStringLiteral("new"), QStringLiteral("Third"), QStringLiteral("c"));
    EXPECT_TRUE(ini.Remove(QStringLiteral("other"), QStringLiteral("key")));
    // The second removal finds nothing and returns false. A comment line is never a key, so
    // removing its text also fails.
    EXPECT_FALSE(ini.Remove(QStringLiteral("other"), QStringLiteral("key")));
    EXPECT_FALSE(ini.Remove(QStringLiteral("Settings"), QStringLiteral("; keep me")));
    ASSERT_TRUE(ini.Save());

    // Every byte here is ASCII, so reading the file as Latin-1 compares it exactly.
    EXPECT_EQ(QString::fromLatin1(Saved()), QStringLiteral("; Brenvik settings\n"
                                                           "[Settings]\n"
                                                           "path=D:\\new\n"
                                                           "; keep me\n"
                                                           "Mode=3\n"
                                                           "Added=1\n"
                                                           "Hidden=first\n"
                                                           "   \n"
                                                           "\n"
                                                           "[Other]\n"
                                                           "Foreign line without equals\n"
                                                           "[Commented]\n"
                                                           "k=v\n"
                                                           "; only a comment\n"
                                                           "\n"
                                                           "[Settings]\n"
                                                           "Hidden=second section\n"
                                                           "[New]\n"
                                                           "First=a\n"
                                                           "Third=c\n"
                                                           "[Newer]\n"
                                                           "Second=b\n"));
}

// Section order follows first writes. The key keeps the spelling of its last write: X=4 replaces
// x=1 in place, and z, written through "b", still goes into [B].
TEST_F(IniFileTest, NewFileHoldsSectionsInTheOrderFirstWritten)
{
    IniFile ini(m_temp.FilePath(QStringLiteral("config.ini")));
    EXPECT_FALSE(ini.Load());
    ini.SetString(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("1"));
    ini.SetString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
    ini.SetString(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("3"));
    ini.SetString(QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("4"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Saved(), QByteArray("[B]\nX=4\nz=3\n[A]\ny=2\n"));

    IniFile reread(ini.Path());
    ASSERT_TRUE(reread.Load());
    // Loading the saved file gives exactly the lines held in memory, so nothing was lost in
    // writing.
    EXPECT_EQ(reread.Lines(), ini.Lines());
}

TEST_F(IniFileTest, TextOnDiskIsWindows1252)
{
    IniFile ini(m_temp.FilePath(QStringLiteral("config.ini")));
    // Every character here has a Windows-1252 byte, so the file stays in the code page.
    ini.SetString(QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("Gerät ä €"));
    ASSERT_TRUE(ini.Save());
    EXPECT_FALSE(ini.WritesUnicode());
    // ä is written as E4 and € as 80.
    EXPECT_EQ(Saved(), QByteArray("[S]\nName=Ger\xE4t \xE4 \x80\n"));

    IniFile reread(ini.Path());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Value(QStringLiteral("s"), QStringLiteral("NAME")), QStringLiteral("Gerät ä €"));
}

// The file's bytes as UTF-16LE with the byte-order mark.
QByteArray Utf16File(const QString& text)
{
    // Each QChar is one UTF-16 unit, written low byte first, so a character outside the BMP is
    // already two surrogate units here.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text)
    {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

TEST_F(IniFileTest, ValueOutsideTheCodePageMakesTheWholeFileUnicode)
{
    // an existing Windows-1252 file with a comment and another section
    LoadBytes("; mine\r\n[Other]\r\nk=Ger\xE4t\r\n");
    IniFile ini(m_temp.FilePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(ini.Load());
    const QString cyrillic = QStringLiteral("/home/\u0410\u043d\u043d\u0430/Download \u4e2d \U0001F600");
    // These characters have no Windows-1252 byte, so the whole file, including the older Gerät
    // line, must switch to UTF-16.
    ini.SetString(QStringLiteral("General Configuration"), QStringLiteral("Download Location"), cyrillic);
    EXPECT_TRUE(ini.WritesUnicode());
    ASSERT_TRUE(ini.Save());
    // The expected file drops the CRLF breaks for LF, keeps the comment and [Other], re-encodes
    // Gerät as UTF-16, and adds the new section at the end.
    EXPECT_EQ(
        Saved(),
        Utf16File(QStringLiteral("; mine\n[Other]\nk=Gerät\n[General Configuration]\nDownload Location=") +
                  cyrillic + QStringLiteral("\n")));

    IniFile reread(ini.Path());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Value(QStringLiteral("general configuration"), QStringLiteral("download location")),
              cyrillic);
    EXPECT_EQ(reread.Value(QStringLiteral("Other"), QStringLiteral("k")), QStringLiteral("Gerät"));
    // once Unicode, it stays Unicode even when every value would fit the code page again
    reread.SetString(QStringLiteral("General Configuration"), QStringLiteral("Download Location"),
                     QStringLiteral("/plain"));
    // WritesUnicode still holds after the only non-code-page value is replaced by plain ASCII.
    EXPECT_TRUE(reread.WritesUnicode());
    ASSERT_TRUE(reread.Save());
    EXPECT_TRUE(Saved().startsWith(QByteArray("\xFF\xFE", 2)));
}

TEST_F(IniFileTest, ReadsUnicodeFilesWithTheByteOrderMark)
{
    // CRLF lines, a final line without a break and an odd byte at the end
    const IniFile ini =
        LoadBytes(Utf16File(QStringLiteral("[S]\r\nName=\u0416\u0443\u043a\r\n[T]\r\nk = \"v\"")) + "x");
    EXPECT_TRUE(ini.WritesUnicode());
    EXPECT_EQ(ini.Sections(), QStringList({"S", "T"}));
    EXPECT_EQ(ini.Value(QStringLiteral("s"), QStringLiteral("name")), QStringLiteral("\u0416\u0443\u043a"));
    EXPECT_EQ(ini.Value(QStringLiteral("T"), QStringLiteral("K")), QStringLiteral("v"));
    // the byte-order mark alone is an empty file; other files are Windows-1252 as before
    EXPECT_TRUE(LoadBytes(QByteArray("\xFF\xFE", 2)).Lines().isEmpty());
    // FF FE inside a value, not at the start of the file, is two code-page characters and does not
    // make the file Unicode.
    EXPECT_FALSE(LoadBytes("[S]\nk=\xFF\xFE\n").WritesUnicode());
    // FF alone at the start is not a mark and decodes as ÿ in the first line.
    EXPECT_EQ(LoadBytes("\xFF[S]\nk=1\n").Lines().front(), QStringLiteral("\u00FF[S]"));
}

TEST_F(IniFileTest, LineBreaksInWrittenTextDoNotAddLines)
{
    IniFile ini(m_temp.FilePath(QStringLiteral("config.ini")));
    // Each CR and each LF in a written section, key or value becomes one space, so "\r\n" gives
    // two spaces and no [Evil] line can appear.
    ini.SetString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("one\ntwo\r\n[Evil]\r\nx=1"));
    ini.SetString(QStringLiteral("S"), QStringLiteral("a\nb"), QStringLiteral("v"));
    ini.SetString(QStringLiteral("T\r\nU"), QStringLiteral("k"), QStringLiteral("w"));
    // The key k is unchanged, so this write finds the earlier line and replaces it, leaving the
    // value x=2.
    ini.SetString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("one\ntwo\r\n[Evil]\r\nx=2"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Saved(), QByteArray("[S]\nk=one two  [Evil]  x=2\na b=v\n[T  U]\nk=w\n"));

    IniFile reread(ini.Path());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Sections(), QStringList({"S", "T  U"}));
    EXPECT_EQ(reread.Value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("one two  [Evil]  x=2"));
}

TEST_F(IniFileTest, SaveLeavesMode0600)
{
    const QString path = m_temp.Write(QStringLiteral("config.ini"), "[S]\nk=1\n");
    // The file starts as 0644 so the test can show that Save sets the mode rather than keeping it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    ini.SetString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(FileMode(path), 0600);
    // Only config.ini remains in the folder, so no other file is left there after the save.
    EXPECT_EQ(FolderEntries(m_temp.Path()), QStringList({"config.ini"}));
}

// Each row makes saving impossible: a missing parent folder, a parent that is a regular file, a
// target that is a folder, or a read-only folder. Save must return false and leave everything as
// it found it.
TEST_F(IniFileTest, FailedSaveKeepsTheOldFile)
{
    m_temp.Write(QStringLiteral("file"), "not a folder");
    m_temp.Write(QStringLiteral("readonly/config.ini"), "[S]\nk=old\n");
    QDir().mkpath(m_temp.FilePath(QStringLiteral("target-is-folder/config.ini")));
    const QString readOnly = m_temp.FilePath(QStringLiteral("readonly"));
    // 0500 keeps read and search but removes write, so nothing can be created or renamed in the
    // folder.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0500), 0);
    // Root writes into read-only folders anyway; that row then has nothing to show.
    const bool readOnlyHolds = ::access(QFile::encodeName(readOnly).constData(), W_OK) != 0;

    const char* cases[] = {"missing/config.ini", "file/config.ini", "target-is-folder/config.ini",
                           "readonly/config.ini"};
    for (const char* relative : cases)
    {
        SCOPED_TRACE(relative);
        if (QLatin1String(relative).startsWith(QLatin1String("readonly")) && !readOnlyHolds)
            continue;
        const QString path = m_temp.FilePath(QString::fromLatin1(relative));
        IniFile ini(path);
        // The result is ignored, since several rows have no readable file to load.
        ini.Load();
        ini.SetString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
        EXPECT_FALSE(ini.Save());
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0700);

    // A failed save must not create a missing parent folder.
    EXPECT_FALSE(m_temp.Exists(QStringLiteral("missing")));
    EXPECT_EQ(m_temp.Read(QStringLiteral("file")), QByteArray("not a folder"));
    EXPECT_TRUE(QFileInfo(m_temp.FilePath(QStringLiteral("target-is-folder/config.ini"))).isDir());
    // The folder standing in for the target keeps only its own entry and holds no partly written
    // file.
    EXPECT_EQ(FolderEntries(m_temp.FilePath(QStringLiteral("target-is-folder"))),
              QStringList({"config.ini"}));
    EXPECT_EQ(m_temp.Read(QStringLiteral("readonly/config.ini")), QByteArray("[S]\nk=old\n"));
    EXPECT_EQ(FolderEntries(readOnly), QStringList({"config.ini"}));
}
} // namespace

namespace
{
// A write or removal of the equivalence cases below.
struct Change
{
    const char* section;
    const char* key;
    std::optional<QString> value; // nothing: remove
};

QByteArray Utf16(const QString& text)
{
    // Writes the mark, then each unit low byte first, giving a UTF-16LE file.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text)
    {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}
} // namespace

TEST_F(IniFileTest, FileReadWhereItLiesReadsAndWritesAsAFileKeptInMemory)
{
    // every file, read and changed both ways: the reads, the sections and the saved bytes agree
    struct Case
    {
        const char* name;
        QByteArray file;
        std::vector<Change> changes;
    };
    // Mixes CRLF and LF lines, a quoted value with blanks around it, a comment after keys, the
    // same section under another case, and a Windows-1252 byte.
    const QByteArray settings(
        "; comment\r\n[Proxy Configuration]\r\nProxy Enabled=1\r\n  proxy server url = \"p:1\" \r\n"
        "\r\n; after the keys\r\n[General Configuration]\nCheck Update='true'\n"
        "[proxy configuration]\nProxy Enabled=2\n[Other]\nx=\xe4\n");
    // Lines far longer than 254 characters: a quoted value of 20000 characters and a value of 9000
    // blanks, then a last line without a break.
    const QByteArray longLine = "[General Configuration]\nDownload Location= \"" + QByteArray(20000, 'x') +
                                "\"   \nCheck Update=" + QByteArray(9000, ' ') + "\n[Tail]\nk=v";
    const Case cases[] = {
        {"settings file",
         settings,
         {{"Proxy Configuration", "Proxy Server Url", QStringLiteral("http://new")},
          {"PROXY CONFIGURATION", "UserName", QStringLiteral("me")},
          {"Backup Settings", "Location", QStringLiteral("/b")},
          {"Backup Settings", "Last Location", QStringLiteral("/c")},
          {"General Configuration", "Check Update", QStringLiteral("False")},
          {"Other", "x", std::nullopt},
          {"Proxy Configuration", "Proxy Enabled", QStringLiteral("0")}}},
        {"empty file", QByteArray(), {{"A", "k", QStringLiteral("v")}, {"A", "k", QStringLiteral("w")}}},
        {"no final line break",
         "[A]\nk=1",
         {{"A", "j", QStringLiteral("2")}, {"B", "k", QStringLiteral("3")}}},
        {"section without keys", "[A]\n; only a comment\n[B]\n", {{"A", "k", QStringLiteral("1")}}},
        {"long lines",
         longLine,
         {{"Tail", "k", QStringLiteral("w")}, {"General Configuration", "New", QStringLiteral("n")}}},
        {"value outside the code page", settings, {{"Other", "name", QString::fromUtf8("设备")}}},
        {"unicode file",
         Utf16(QString::fromUtf8("[A]\r\nk=Gerät 设备\r\n[B]\r\nz=1\r\n")),
         {{"A", "j", QStringLiteral("x")}, {"B", "z", std::nullopt}, {"C", "k", QStringLiteral("y")}}},
        {"NUL in code-page lines",
         QByteArray("[A]\nk=1\0tail\n\0\0[B]\n[C]\nz=2\n", 27),
         {{"A", "k", QStringLiteral("3")}, {"C", "y", QStringLiteral("4")}}},
        {"odd last byte of a unicode file",
         Utf16(QStringLiteral("[A]\nk=1\n")) + "\x41",
         {{"A", "k", QStringLiteral("2")}}},
    };
    // Some pairs exist only in some files, so each file's reads compare both found values and
    // fallbacks to defaults.
    const std::vector<std::pair<const char*, const char*>> reads = {
        {"Proxy Configuration", "Proxy Enabled"},
        {"Proxy Configuration", "Proxy Server Url"},
        {"proxy configuration", "username"},
        {"General Configuration", "Check Update"},
        {"General Configuration", "Download Location"},
        {"Other", "x"},
        {"A", "k"},
        {"A", "j"},
        {"B", "z"},
        {"Tail", "k"},
        {"Backup Settings", "Location"},
        {"Missing", "k"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> saved;
        std::vector<QStringList> seen;
        // kept; read where it lies with half of the keys read in one walk beforehand, or in the load's walk
        for (const auto& [keepLimit, inLoad] : {std::pair(IniFile::kKeepLimit, false),
                                                std::pair(qint64(-1), false), std::pair(qint64(-1), true)})
        {
            SCOPED_TRACE(inLoad ? "keys read by the load" : "keys read by Prefetch");
            const QString path = m_temp.Write(QStringLiteral("config.ini"), c.file);
            IniFile ini(path, keepLimit);
            // the other half each on its own
            QList<std::pair<QString, QString>> prefetched;
            // Every pair at an even index is fetched ahead of time, and the rest are read on
            // demand, so both routes are used.
            for (size_t i = 0; i < reads.size(); i += 2)
                prefetched.append(std::pair<QString, QString>(reads[i].first, reads[i].second));
            ASSERT_TRUE(inLoad ? ini.Load(prefetched) : ini.Load());
            // Kept is true exactly when a non-negative keep limit was given.
            EXPECT_EQ(ini.Kept(), keepLimit >= 0);
            if (!inLoad)
                ini.Prefetch(prefetched);
            QStringList values;
            const auto readAll = [&]
            {
                for (const auto& [section, key] : reads)
                {
                    // left(300) keeps the 20000-character value short in the compared list;
                    // GetString is already cut at 254 characters.
                    values << ini.Value(section, key).value_or(QStringLiteral("<none>")).left(300)
                           << ini.GetString(section, key, QStringLiteral("def"))
                           << QString::number(ini.GetInt(section, key, -7));
                }
                values << ini.Sections();
            };
            readAll();
            for (const Change& change : c.changes)
            {
                if (change.value)
                    ini.SetString(change.section, change.key, *change.value);
                else
                    values << QString::number(ini.Remove(change.section, change.key));
            }
            // Reading again after the changes checks that reads see the writes in every way.
            readAll();
            values << QString::number(ini.WritesUnicode());
            // The mode is given explicitly, so all three ways save with the same permissions.
            ASSERT_TRUE(ini.Save(0600));
            saved.push_back(Saved());
            seen.push_back(values);
        }
        // Way 0, kept in memory, is the reference. Hex output makes a differing byte easy to spot
        // in a failure message.
        for (const size_t way : {1, 2})
        {
            EXPECT_EQ(seen[way], seen[0]) << way;
            EXPECT_EQ(saved[way].toHex(' '), saved[0].toHex(' ')) << way;
        }
    }
}
