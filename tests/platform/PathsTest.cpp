#include "platform/Paths.h"

#include "support/EnvGuard.h"
#include "TestFiles.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sets the umask for one test.
class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

struct FolderCase
{
    const char* what;
    std::optional<QString> xdg;
    std::optional<QString> home;
    QString expected;
};

TEST(PathsTest, AppDataFolderPrefersXdgAndCreatesTheFolder)
{
    TempFolder temp;
    TempFolder workingFolder; // where a relative XDG_DATA_HOME would land
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingFolder.Path()));
    const QString xdg = temp.Path() + QStringLiteral("/xdg data");
    const QString home = temp.Path() + QStringLiteral("/home");
    const FolderCase cases[] = {
        {"XDG_DATA_HOME set", xdg, home, xdg},
        {"XDG_DATA_HOME with trailing slash", xdg + QStringLiteral("/"), home, xdg},
        {"XDG_DATA_HOME unset", std::nullopt, home, home + QStringLiteral("/.local/share")},
        {"XDG_DATA_HOME empty", QString(), home, home + QStringLiteral("/.local/share")},
        {"XDG_DATA_HOME relative", QStringLiteral("relative/data"), home,
         home + QStringLiteral("/.local/share")},
        {"XDG_DATA_HOME only", xdg, std::nullopt, xdg},
        {"neither", std::nullopt, std::nullopt, QString()},
        {"both empty", QString(), QString(), QString()},
    };
    for (const FolderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EnvGuard env;
        env.Set("XDG_DATA_HOME", c.xdg);
        env.Set("HOME", c.home);
        const QString folder = platform::AppDataFolder();
        EXPECT_EQ(folder, c.expected);
        if (!c.expected.isEmpty())
        {
            EXPECT_TRUE(QFileInfo(c.expected).isDir());
        }
    }
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(FolderEntries(workingFolder.Path()), QStringList());
}

TEST(PathsTest, ConfigFolderPrefersXdgAndCreatesNothing)
{
    TempFolder temp;
    const QString xdg = temp.Path() + QStringLiteral("/xdg config");
    const QString home = temp.Path() + QStringLiteral("/home");
    const FolderCase cases[] = {
        {"XDG_CONFIG_HOME set", xdg, home, xdg},
        {"XDG_CONFIG_HOME unset", std::nullopt, home, home + QStringLiteral("/.config")},
        {"XDG_CONFIG_HOME empty", QString(), home, home + QStringLiteral("/.config")},
        {"neither", std::nullopt, std::nullopt, QString()},
    };
    for (const FolderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EnvGuard env;
        env.Set("XDG_CONFIG_HOME", c.xdg);
        env.Set("HOME", c.home);
        EXPECT_EQ(platform::ConfigFolder(), c.expected);
    }
    EXPECT_EQ(FolderEntries(temp.Path()), QStringList());
}

TEST(PathsTest, CreateFolderMakesOneLevelWithMode0700)
{
    TempFolder temp;
    const UmaskGuard umask(0277); // the mode must not depend on the umask
    const QString folder = temp.FilePath(QStringLiteral("data"));
    EXPECT_TRUE(platform::CreateFolder(folder));
    EXPECT_EQ(FileMode(folder), 0700);
    EXPECT_TRUE(platform::CreateFolder(folder)) << "an existing folder is fine";

    EXPECT_FALSE(platform::CreateFolder(temp.FilePath(QStringLiteral("missing/child"))));
    EXPECT_FALSE(temp.Exists(QStringLiteral("missing")));
    temp.Write(QStringLiteral("file"), "x");
    EXPECT_FALSE(platform::CreateFolder(temp.FilePath(QStringLiteral("file"))));
    EXPECT_FALSE(platform::CreateFolder(QString()));
}

TEST(PathsTest, WriteFileAtomicallySetsTheModeAndReplacesTheOldFile)
{
    TempFolder temp;
    const UmaskGuard umask(0077);
    const int modes[] = {0600, 0644, 0640, 0400};
    for (int mode : modes)
    {
        SCOPED_TRACE(mode);
        const QByteArray data = "content " + QByteArray::number(mode, 8);
        ASSERT_TRUE(platform::WriteFileAtomically(temp.FilePath(QStringLiteral("out.txt")), data, mode));
        EXPECT_EQ(temp.Read(QStringLiteral("out.txt")), data);
        EXPECT_EQ(FileMode(temp.FilePath(QStringLiteral("out.txt"))), mode);
    }
    EXPECT_EQ(FolderEntries(temp.Path()), QStringList({"out.txt"})) << "no temporary file is left";

    ASSERT_TRUE(platform::WriteFileAtomically(temp.FilePath(QStringLiteral("empty")), QByteArray()));
    EXPECT_EQ(QFileInfo(temp.FilePath(QStringLiteral("empty"))).size(), 0);
}

TEST(PathsTest, WriteFileAtomicallyReplacesASymbolicLinkNotItsTarget)
{
    TempFolder temp;
    const QString target = temp.Write(QStringLiteral("elsewhere.txt"), "untouched");
    const QString link = temp.FilePath(QStringLiteral("config.ini"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(platform::WriteFileAtomically(link, "new"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(temp.Read(QStringLiteral("config.ini")), QByteArray("new"));
    EXPECT_EQ(temp.Read(QStringLiteral("elsewhere.txt")), QByteArray("untouched"));
}

TEST(PathsTest, WriteFileAtomicallyFailsWithoutAWritableFolder)
{
    TempFolder temp;
    temp.Write(QStringLiteral("file"), "a regular file");
    temp.Write(QStringLiteral("folder/old.txt/inside"), "x"); // old.txt is a folder here
    EXPECT_FALSE(platform::WriteFileAtomically(temp.FilePath(QStringLiteral("file/out.txt")), "data"));
    EXPECT_FALSE(platform::WriteFileAtomically(temp.FilePath(QStringLiteral("missing/out.txt")), "data"));
    EXPECT_FALSE(platform::WriteFileAtomically(temp.FilePath(QStringLiteral("folder/old.txt")), "data"));
    EXPECT_FALSE(platform::WriteFileAtomically(QString(), "data"));

    EXPECT_EQ(temp.Read(QStringLiteral("file")), QByteArray("a regular file"));
    EXPECT_FALSE(temp.Exists(QStringLiteral("missing")));
    EXPECT_EQ(FolderEntries(temp.FilePath(QStringLiteral("folder"))), QStringList({"old.txt"}));
    EXPECT_EQ(temp.Read(QStringLiteral("folder/old.txt/inside")), QByteArray("x"));
}

TEST(PathsTest, FailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne)
{
    TempFolder temp;
    const QString path = temp.Write(QStringLiteral("config.ini"), "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    // A file-size limit makes the write itself fail, whoever runs the test.
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = oldLimit;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = platform::WriteFileAtomically(path, QByteArray(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(temp.Read(QStringLiteral("config.ini")), QByteArray("old contents"));
    EXPECT_EQ(FileMode(path), 0640);
    EXPECT_EQ(FolderEntries(temp.Path()), QStringList({"config.ini"}));
}
TEST(PathsTest, WriteFileAtomicallyRemovesStaleTemporariesOfItsOwnNameOnly)
{
    TempFolder temp;
    temp.Write(QStringLiteral("config.ini"), "old");
    // what killed saves of this file left behind
    for (const char* stale : {".config.ini.Ab12Cd", ".config.ini.000000", ".config.ini.zzzzzz"})
        temp.Write(QString::fromLatin1(stale), "partial");
    // not ours, or not of this file, or not left behind
    const QStringList kept{QStringLiteral(".config.ini.Ab12C"),  QStringLiteral(".config.ini.Ab12Cde"),
                           QStringLiteral(".config.ini.Ab-2Cd"), QStringLiteral("config.ini.Ab12Cd"),
                           QStringLiteral(".config.bin.Ab12Cd"), QStringLiteral(".registry.ini.Ab12Cd"),
                           QStringLiteral(".config.ini.Live01")};
    for (const QString& name : kept)
        temp.Write(name, "keep");
    // a save that is still running holds its temporary locked
    const int live =
        ::open(QFile::encodeName(temp.FilePath(QStringLiteral(".config.ini.Live01"))).constData(),
               O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // a link and a folder of the pattern are left alone (and what the link points at too)
    const QString outside = temp.Write(QStringLiteral("sub/outside.txt"), "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(temp.FilePath(QStringLiteral(".config.ini.Link01"))).constData()),
              0);
    temp.Write(QStringLiteral(".config.ini.Fold01/inside"), "x");
    // the same pattern in another folder is not this save's business
    temp.Write(QStringLiteral("sub/.config.ini.Ab12Cd"), "other folder");

    ASSERT_TRUE(platform::WriteFileAtomically(temp.FilePath(QStringLiteral("config.ini")), "new"));
    ::close(live);

    QStringList expected = kept;
    expected << QStringLiteral("config.ini") << QStringLiteral(".config.ini.Link01")
             << QStringLiteral(".config.ini.Fold01") << QStringLiteral("sub");
    expected.sort();
    EXPECT_EQ(FolderEntries(temp.Path()), expected);
    EXPECT_EQ(temp.Read(QStringLiteral("config.ini")), QByteArray("new"));
    EXPECT_EQ(temp.Read(QStringLiteral("sub/outside.txt")), QByteArray("outside"));
    EXPECT_TRUE(temp.Exists(QStringLiteral("sub/.config.ini.Ab12Cd")));
}
} // namespace

namespace
{
TEST(PathsTest, CreatePrivateFolderTightensAnOwnFolderButNotALinksTarget)
{
    TempFolder temp;
    const QString folder = temp.FilePath(QStringLiteral("private"));
    ASSERT_TRUE(platform::CreatePrivateFolder(folder));
    EXPECT_EQ(FileMode(folder), 0700);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_TRUE(platform::CreatePrivateFolder(folder));
    EXPECT_EQ(FileMode(folder), 0700);
    // the owner's own rights are the owner's choice: a folder made read-only is never made writable again
    for (const mode_t mode : {0500, 0555, 02575})
    {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        ASSERT_TRUE(platform::CreatePrivateFolder(folder));
        EXPECT_EQ(FileMode(folder), 0500) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);

    const QString shared = temp.FilePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    const QString link = temp.FilePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(shared).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(platform::CreatePrivateFolder(link));
    EXPECT_EQ(FileMode(shared), 0755);
    EXPECT_FALSE(platform::CreatePrivateFolder(temp.FilePath(QStringLiteral("missing/child"))));
}
} // namespace
