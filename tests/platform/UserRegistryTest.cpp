/*
 * Tests a per-user store of registry-style keys and values that lives in an INI-like text file
 * under the XDG config folder. The fixture points XDG_CONFIG_HOME at a fresh temporary folder for
 * each test, so the file starts absent and its exact text can be checked. The cases cover the
 * file's location and permission bits, DWORD, string and hex value encodings, case-insensitive
 * names, key existence and deletion. They also check that each change re-reads the file, that
 * writes refuse to replace something unreadable, and that concurrent writers from threads and from
 * a forked process all keep their values.
 */
#include "platform/UserRegistry.h"

#include "support/EnvGuard.h"
#include "TestFiles.h"
#include "support/TempFolder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using platform::UserRegistry;

// The key most tests use; it appears in the file as a section header.
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\drivers");

class UserRegistryTest : public ::testing::Test
{
protected:
    // m_temp is declared before m_env, so the folder object exists when the variable is set.
    // Members are destroyed in reverse, so m_env goes before m_temp.
    UserRegistryTest() { m_env.Set("XDG_CONFIG_HOME", m_temp.FilePath(QStringLiteral("config"))); }

    // Returns the whole registry file as raw bytes, the form that the exact-text checks compare
    // against.
    QByteArray FileText() const { return m_temp.Read(QStringLiteral("config/Brenvik Drivers/registry.ini")); }

    TempFolder m_temp;
    EnvGuard m_env;
};

TEST_F(UserRegistryTest, LivesUnderXdgConfigHomeWithPrivateModes)
{
    const QString expected = m_temp.FilePath(QStringLiteral("config/Brenvik Drivers/registry.ini"));
    EXPECT_EQ(UserRegistry::DefaultPath(), expected);

    UserRegistry registry;
    EXPECT_EQ(registry.FilePath(), expected);
    // A fresh path holds no keys yet; the write below is what creates the folder and the file.
    EXPECT_FALSE(registry.KeyExists(kKey));
    ASSERT_TRUE(registry.WriteDword(kKey, QStringLiteral("RunAtStartup"), 1));
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(FileMode(expected), 0600);
    EXPECT_EQ(FileMode(m_temp.FilePath(QStringLiteral("config/Brenvik Drivers"))), 0700);
    // The key is the section header and the value is a name=dword: line with eight hex digits, so
    // 1 becomes 00000001.
    EXPECT_EQ(FileText(),
              QByteArray("[HKEY_CURRENT_USER\\Software\\drivers]\nRunAtStartup=dword:00000001\n"));
}

TEST_F(UserRegistryTest, DwordsRoundTripAndReadAsFourLittleEndianBytes)
{
    UserRegistry registry;
    // Zero, one, a mixed pattern, the lone high bit and all bits set, so both sign handling and
    // width show up.
    const quint32 values[] = {0u, 1u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu};
    for (quint32 value : values)
    {
        SCOPED_TRACE(value);
        ASSERT_TRUE(registry.WriteDword(kKey, QStringLiteral("Value"), value));
        EXPECT_EQ(registry.ReadDword(kKey, QStringLiteral("Value")), value);
        QByteArray expected;
        // Little-endian order: 0x12345678 becomes the bytes 78 56 34 12, which ReadValue must
        // return as raw data.
        for (int shift = 0; shift < 32; shift += 8)
            expected += static_cast<char>((value >> shift) & 0xFF);
        EXPECT_EQ(registry.ReadValue(kKey, QStringLiteral("Value")), expected);
        // A DWORD does not read as a string; the typed readers do not convert between types.
        EXPECT_EQ(registry.ReadString(kKey, QStringLiteral("Value")), std::nullopt);
    }
    // The last value written was 0xFFFFFFFF, and it must appear in lowercase hex.
    EXPECT_TRUE(FileText().contains("Value=dword:ffffffff\n"));
}

TEST_F(UserRegistryTest, StringsRoundTripWhateverTheyHold)
{
    // 300 letters cycling from a to z, so a long value that gets cut short would show.
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += QLatin1Char(static_cast<char>('a' + i % 26));
    // Empty text, characters with meaning in INI files (quotes, semicolon, brackets, equals,
    // backslashes, edge blanks), line breaks, non-ASCII and astral characters, an embedded NUL and
    // an unpaired surrogate; each must come back unchanged.
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("C:\\Program Files\\Brenvik\\"),
        QStringLiteral("line1\r\nline2\n"),
        QStringLiteral("literal \\n and \\u0041 and \\"),
        QStringLiteral("  blanks at both ends  "),
        QStringLiteral("\ttab\t"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("'single'"),
        QStringLiteral("; like a comment"),
        QStringLiteral("[like a section]"),
        QStringLiteral("=a=b="),
        QStringLiteral("Gerät € ÿ"),
        QStringLiteral("中文 \U0001F600 \u0100"),
        QStringLiteral("?"),
        QString::fromUtf16(u"nul\0inside", 10),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
        longText,
    };
    UserRegistry registry;
    for (const QString& text : texts)
    {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(registry.WriteString(kKey, QStringLiteral("Name"), text));
        // A second value after Name catches any encoding that spills into the next line or value.
        ASSERT_TRUE(registry.WriteString(kKey, QStringLiteral("After"), QStringLiteral("x")));
        EXPECT_EQ(registry.ReadString(kKey, QStringLiteral("Name")), text);
        EXPECT_EQ(registry.ReadString(kKey, QStringLiteral("After")), QStringLiteral("x"));
        EXPECT_EQ(registry.ReadDword(kKey, QStringLiteral("Name")), std::nullopt);
        // Rewriting Name must replace its line rather than add one, and any line breaks in the
        // text must not split the value across lines.
        EXPECT_EQ(FileText().count('\n'), 3) << "one section line and two value lines";
    }
}

TEST_F(UserRegistryTest, StringDataIsUtf16WithTerminatingNul)
{
    UserRegistry registry;
    ASSERT_TRUE(registry.WriteString(kKey, QStringLiteral("Name"), QStringLiteral("Aä€")));
    // Raw data is UTF-16 little-endian with a trailing NUL: A is 41 00, ä is E4 00, € (U+20AC) is
    // AC 20, and 00 00 follows.
    EXPECT_EQ(registry.ReadValue(kKey, QStringLiteral("Name")), QByteArray("A\0\xE4\0\xAC\x20\0\0", 8));
    ASSERT_TRUE(registry.WriteString(kKey, QStringLiteral("Empty"), QString()));
    // An empty string still stores the two-byte terminator.
    EXPECT_EQ(registry.ReadValue(kKey, QStringLiteral("Empty")), QByteArray(2, '\0'));
}

TEST_F(UserRegistryTest, ReadsHexValues)
{
    // The file is written by hand to reach parsing paths that the writers never produce.
    m_temp.Write(QStringLiteral("config/Brenvik Drivers/registry.ini"),
                 "[HKEY_CURRENT_USER\\Software\\drivers]\n"
                 "Blob=hex:01,02,ff\n"
                 "Four=HEX: 78 ,56,34,12\n"
                 "Empty=hex:\n"
                 "BadDigit=hex:1g\n"
                 "TooWide=hex:100\n"
                 "BadDword=dword:xyz\n"
                 "LongDword=dword:123456789\n"
                 "Untyped=plain text\n");
    const UserRegistry registry;
    EXPECT_EQ(registry.ReadValue(kKey, QStringLiteral("Blob")), QByteArray("\x01\x02\xFF"));
    EXPECT_EQ(registry.ReadDword(kKey, QStringLiteral("Blob")), std::nullopt);
    EXPECT_EQ(registry.ReadString(kKey, QStringLiteral("Blob")), std::nullopt);
    // The hex prefix matches in any case and blanks around a byte are accepted; exactly four bytes
    // also read as a little-endian DWORD.
    EXPECT_EQ(registry.ReadValue(kKey, QStringLiteral("Four")), QByteArray("\x78\x56\x34\x12"));
    EXPECT_EQ(registry.ReadDword(kKey, QStringLiteral("Four")), 0x12345678u);
    // An empty hex list gives empty data, not a missing value.
    EXPECT_EQ(registry.ReadValue(kKey, QStringLiteral("Empty")), QByteArray());
    // A bad digit, a three-digit byte, a DWORD that is not hex or has nine digits, a line with no
    // type prefix, and a name absent from the file must all read as absent.
    for (const char* name : {"BadDigit", "TooWide", "BadDword", "LongDword", "Untyped", "Absent"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(registry.ReadValue(kKey, QString::fromLatin1(name)), std::nullopt);
        EXPECT_EQ(registry.ReadDword(kKey, QString::fromLatin1(name)), std::nullopt);
    }
}

TEST_F(UserRegistryTest, NamesIgnoreCase)
{
    UserRegistry registry;
    ASSERT_TRUE(registry.WriteDword(kKey, QStringLiteral("RunAtStartup"), 1));
    // The second write uses a differently cased key and name, yet it must land on the same value.
    ASSERT_TRUE(registry.WriteDword(QStringLiteral("hkey_current_user\\SOFTWARE\\Drivers"),
                                    QStringLiteral("RUNATSTARTUP"), 2));
    EXPECT_EQ(registry.ReadDword(QStringLiteral("Hkey_Current_User\\software\\DRIVERS"),
                                 QStringLiteral("runatstartup")),
              2u);
    // The section keeps its first spelling, while the value line takes the spelling of the latest
    // write.
    EXPECT_EQ(FileText(),
              QByteArray("[HKEY_CURRENT_USER\\Software\\drivers]\nRUNATSTARTUP=dword:00000002\n"));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("hkey_current_user\\software\\drivers")));
}

TEST_F(UserRegistryTest, KeyExistsForKeysAndTheirParents)
{
    UserRegistry registry;
    ASSERT_TRUE(registry.WriteDword(kKey, QStringLiteral("RunAtStartup"), 1));
    EXPECT_TRUE(registry.KeyExists(kKey));
    // A parent path counts as existing when a stored key lies beneath it; a prefix that stops
    // partway through a component does not count.
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\Software")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("HKEY_CURRENT_USER\\Soft")));
    EXPECT_FALSE(registry.KeyExists(kKey + QStringLiteral("\\Sub")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\drivers")));
}

TEST_F(UserRegistryTest, DeleteRemovesOneValueOnly)
{
    UserRegistry registry;
    ASSERT_TRUE(registry.WriteDword(kKey, QStringLiteral("RunAtStartup"), 1));
    ASSERT_TRUE(registry.WriteString(kKey, QStringLiteral("Other"), QStringLiteral("stays")));
    // Deletion matches the value name regardless of case.
    EXPECT_TRUE(registry.DeleteValue(kKey, QStringLiteral("runatstartup")));
    EXPECT_EQ(registry.ReadDword(kKey, QStringLiteral("RunAtStartup")), std::nullopt);
    // Deleting a value that is already gone, or one under a key that never existed, reports false.
    EXPECT_FALSE(registry.DeleteValue(kKey, QStringLiteral("RunAtStartup")));
    EXPECT_FALSE(registry.DeleteValue(QStringLiteral("HKEY_CURRENT_USER\\Nowhere"), QStringLiteral("Other")));
    EXPECT_EQ(registry.ReadString(kKey, QStringLiteral("Other")), QStringLiteral("stays"));
    // Removing one value leaves the key, its other value and the file mode as they were.
    EXPECT_TRUE(registry.KeyExists(kKey));
    EXPECT_EQ(FileMode(registry.FilePath()), 0600);
}

TEST_F(UserRegistryTest, EveryChangeStartsFromTheFileOnDisk)
{
    // Two objects share the same file; each change must re-read the file so that neither drops the
    // other's values or a hand edit.
    UserRegistry first;
    UserRegistry second;
    ASSERT_TRUE(first.WriteDword(kKey, QStringLiteral("A"), 1));
    ASSERT_TRUE(second.WriteDword(kKey, QStringLiteral("B"), 2));
    QByteArray text = FileText();
    text.replace("[HKEY", "; edited by hand\n[HKEY");
    m_temp.Write(QStringLiteral("config/Brenvik Drivers/registry.ini"), text);
    // This write comes from the object that has seen neither B nor the hand-added comment line.
    ASSERT_TRUE(first.WriteDword(QStringLiteral("HKEY_CURRENT_USER\\Other"), QStringLiteral("C"), 3));

    EXPECT_EQ(FileText(), QByteArray("; edited by hand\n"
                                     "[HKEY_CURRENT_USER\\Software\\drivers]\n"
                                     "A=dword:00000001\n"
                                     "B=dword:00000002\n"
                                     "[HKEY_CURRENT_USER\\Other]\n"
                                     "C=dword:00000003\n"));
    // second never wrote C, so this read shows that reads also come from the file.
    EXPECT_EQ(second.ReadDword(QStringLiteral("HKEY_CURRENT_USER\\Other"), QStringLiteral("C")), 3u);
}

TEST_F(UserRegistryTest, UnreadableFileIsNeverOverwritten)
{
    // A folder where the file should be: present, but not readable as a file.
    ASSERT_TRUE(QDir().mkpath(m_temp.FilePath(QStringLiteral("config/Brenvik Drivers/registry.ini"))));
    UserRegistry registry;
    // Both the write and the delete must fail and leave the folder in place rather than replace it
    // with a new file.
    EXPECT_FALSE(registry.WriteDword(kKey, QStringLiteral("A"), 1));
    EXPECT_FALSE(registry.DeleteValue(kKey, QStringLiteral("A")));
    EXPECT_EQ(registry.ReadDword(kKey, QStringLiteral("A")), std::nullopt);
    EXPECT_TRUE(QFileInfo(registry.FilePath()).isDir());
}
// Writes count values named prefix0, prefix1 ... through a registry of its own; the number that failed.
int WriteValues(const QString& prefix, int count)
{
    // A new object for each call, so concurrent callers share only the file and no in-memory
    // state.
    UserRegistry registry;
    int failed = 0;
    for (int i = 0; i < count; ++i)
        failed += registry.WriteDword(kKey, prefix + QString::number(i), static_cast<quint32>(i)) ? 0 : 1;
    return failed;
}

// Counts how many of prefix0 to prefix(count-1) hold a DWORD equal to their own index, using a
// fresh object that reads the file.
int CountValues(const QString& prefix, int count)
{
    UserRegistry registry;
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += registry.ReadDword(kKey, prefix + QString::number(i)) == static_cast<quint32>(i) ? 1 : 0;
    return found;
}

TEST_F(UserRegistryTest, ChangesFromTwoThreadsAreAllKept)
{
    int failedA = 0;
    int failedB = 0;
    // Both threads rewrite the same file at once; a lost update would leave one prefix with fewer
    // than 100 values.
    std::thread a([&] { failedA = WriteValues(QStringLiteral("A"), 100); });
    std::thread b([&] { failedB = WriteValues(QStringLiteral("B"), 100); });
    a.join();
    b.join();
    EXPECT_EQ(failedA + failedB, 0);
    EXPECT_EQ(CountValues(QStringLiteral("A"), 100), 100);
    EXPECT_EQ(CountValues(QStringLiteral("B"), 100), 100);
}

TEST_F(UserRegistryTest, ChangesFromASecondProcessAreAllKept)
{
    ASSERT_TRUE(UserRegistry().WriteDword(kKey, QStringLiteral("Start"), 1)); // the folder exists
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(WriteValues(QStringLiteral("Child"), 100) == 0 ? 0 : 1);
    const int failed = WriteValues(QStringLiteral("Parent"), 100);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means every write in the child succeeded.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(CountValues(QStringLiteral("Child"), 100), 100);
    EXPECT_EQ(CountValues(QStringLiteral("Parent"), 100), 100);
}
} // namespace
