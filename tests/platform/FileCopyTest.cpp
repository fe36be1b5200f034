// Copying into a held folder: contents arrive whole, links at the target are replaced and never followed,
// folders are made only as plain names, odd sources fail without hanging.
#include "platform/FileCopy.h"
#include "TestFiles.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using platform::FolderHandle;

// The sizes are empty, one byte, and a size just over 3 MiB. The random contents are seeded with
// the size, so every run compares the same bytes.
TEST(FileCopy, ContentsArriveWhole)
{
    TempFolder temp;
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.Path());
    ASSERT_TRUE(folder.has_value());
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(3 * 1024 * 1024 + 7)})
    {
        QByteArray data(size, '\0');
        QRandomGenerator generator(static_cast<quint32>(size));
        for (char& c : data)
            c = static_cast<char>(generator.bounded(256));
        const QString source = temp.Write(QStringLiteral("src/%1.bin").arg(size), data);
        // an older, longer file at the target is replaced whole
        temp.Write(QStringLiteral("%1.bin").arg(size), QByteArray(size + 100, 'o'));
        ASSERT_TRUE(folder->CopyFileIn(source, QStringLiteral("%1.bin").arg(size)));
        EXPECT_EQ(temp.Read(QStringLiteral("%1.bin").arg(size)), data);
    }
    int error = 0;
    // The optional error argument receives the errno value; a missing source gives ENOENT.
    EXPECT_FALSE(folder->CopyFileIn(temp.FilePath("src/missing"), "x", &error));
    EXPECT_EQ(error, ENOENT);
    // The path-based CopyFileTo is checked on the one-byte file.
    EXPECT_TRUE(platform::CopyFileTo(temp.FilePath("src/1.bin"), temp.FilePath("by-path.bin")));
    EXPECT_EQ(temp.Read("by-path.bin").size(), 1);
}

TEST(FileCopy, LinkAtTheTargetIsReplacedNotFollowed)
{
    TempFolder temp;
    const QString victim = temp.Write("victim", "keep");
    const QString source = temp.Write("source", "new");
    QDir().mkpath(temp.FilePath("into"));
    // into/file links to the victim, and into/dangling links to a path that does not exist.
    ASSERT_TRUE(QFile::link(victim, temp.FilePath("into/file")));
    ASSERT_TRUE(QFile::link(temp.FilePath("nowhere"), temp.FilePath("into/dangling")));
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.FilePath("into"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->CopyFileIn(source, "file"));
    EXPECT_TRUE(folder->WriteFileIn("dangling", "written"));
    EXPECT_EQ(temp.Read("victim"), "keep");
    // Writing through the dangling link would have created "nowhere"; it must still be missing.
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath("nowhere")));
    EXPECT_FALSE(QFileInfo(temp.FilePath("into/file")).isSymLink());
    EXPECT_EQ(temp.Read("into/file"), "new");
    EXPECT_EQ(temp.Read("into/dangling"), "written");
    // The replaced target has mode 0600.
    EXPECT_EQ(FileMode(temp.FilePath("into/file")), 0600);
}

// Copying a file onto itself must leave its contents, not truncate it to nothing.
TEST(FileCopy, SourceThatIsTheTargetStays)
{
    TempFolder temp;
    const QString file = temp.Write("same", "content");
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.Path());
    ASSERT_TRUE(folder->CopyFileIn(file, "same"));
    EXPECT_EQ(temp.Read("same"), "content");
}

TEST(FileCopy, OddSourcesAndTargetsFail)
{
    TempFolder temp;
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.Path());
    const QString source = temp.Write("source", "x");
    int error = 0;
    // FilePath("") is the temporary folder itself, so the source is a folder and the error is
    // EISDIR.
    EXPECT_FALSE(folder->CopyFileIn(temp.FilePath(""), "copy", &error)); // a folder
    EXPECT_EQ(error, EISDIR);
    const QString fifo = temp.FilePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(folder->CopyFileIn(fifo, "copy")); // no writer: must not wait for one
    QDir().mkpath(temp.FilePath("a folder"));
    // The target name is an existing folder, so the copy is refused.
    EXPECT_FALSE(folder->CopyFileIn(source, "a folder"));
    // Names that are empty, "." or "..", or that hold a slash, are refused with EINVAL, for copies
    // and writes alike.
    for (const char* name : {"", ".", "..", "a/b", "../x"})
    {
        EXPECT_FALSE(folder->CopyFileIn(source, name, &error)) << name;
        EXPECT_EQ(error, EINVAL);
        EXPECT_FALSE(folder->WriteFileIn(name, "x")) << name;
    }
    // Open succeeds only for an existing folder; a regular file or a missing path gives no handle.
    EXPECT_FALSE(FolderHandle::Open(source).has_value());
    EXPECT_FALSE(FolderHandle::Open(temp.FilePath("missing")).has_value());
}

TEST(FileCopy, ChildFoldersArePlainFoldersOnly)
{
    TempFolder temp;
    std::optional<FolderHandle> root = FolderHandle::Open(temp.Path());
    bool created = false;
    // The created flag is true when the folder is made. The second call finds the folder, returns
    // a handle anyway, and reports false.
    std::optional<FolderHandle> child = root->CreateChild("Device - 1.0", &created);
    ASSERT_TRUE(child.has_value());
    EXPECT_TRUE(created);
    EXPECT_EQ(child->Path(), temp.FilePath("Device - 1.0"));
    EXPECT_EQ(FileMode(temp.FilePath("Device - 1.0")), 0700);
    EXPECT_TRUE(root->CreateChild("Device - 1.0", &created).has_value());
    EXPECT_FALSE(created);
    EXPECT_TRUE(child->WriteFileIn("inside", "x"));
    EXPECT_EQ(temp.Read("Device - 1.0/inside"), "x");

    QDir().mkpath(temp.FilePath("elsewhere"));
    ASSERT_TRUE(QFile::link(temp.FilePath("elsewhere"), temp.FilePath("linked")));
    int error = 0;
    // A link to a folder is not accepted as a child. Depending on how it is detected, the error is
    // ELOOP or ENOTDIR.
    EXPECT_FALSE(root->CreateChild("linked", nullptr, &error).has_value());
    EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << error;
    temp.Write("plain file", "x");
    EXPECT_FALSE(root->CreateChild("plain file", nullptr, &error).has_value());
    EXPECT_EQ(error, ENOTDIR);
    for (const char* name : {"", ".", "..", "a/b"})
    {
        EXPECT_FALSE(root->CreateChild(name, nullptr, &error).has_value()) << name;
        EXPECT_EQ(error, EINVAL);
    }
    // Nothing was made inside the link's target.
    EXPECT_EQ(FolderEntries(temp.FilePath("elsewhere")), QStringList());
}
TEST(FileCopy, HardLinkAtTheTargetIsReplacedNotWrittenThrough)
{
    TempFolder temp;
    const QString outside = temp.Write("outside/kept.sys", "outside file");
    const QString source = temp.Write("source", "driver");
    QDir().mkpath(temp.FilePath("into"));
    // Both target names are hard links to the outside file, so writing into them in place would
    // change that file.
    for (const char* name : {"copied.sys", "index.dat"})
        ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                         QFile::encodeName(temp.FilePath(QStringLiteral("into/") + name)).constData()),
                  0);
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.FilePath("into"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->CopyFileIn(source, "copied.sys"));
    EXPECT_TRUE(folder->WriteFileIn("index.dat", "index"));
    EXPECT_EQ(temp.Read("outside/kept.sys"), "outside file");
    EXPECT_EQ(temp.Read("into/copied.sys"), "driver");
    EXPECT_EQ(temp.Read("into/index.dat"), "index");
    // Exactly the two targets remain in the folder, with no temporary files beside them.
    EXPECT_EQ(FolderEntries(temp.FilePath("into")), QStringList({"copied.sys", "index.dat"}));
}

TEST(FileCopy, InterruptedCopyLeavesTheOldFileWhole)
{
    TempFolder temp;
    const QByteArray old(4096, 'o');
    temp.Write("into/driver.sys", old);
    temp.Write("into/index.dat", old);
    const QString source = temp.Write("source", QByteArray(8192, 'n'));
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.FilePath("into"));
    ASSERT_TRUE(folder.has_value());

    // a file-size limit stops the writes half-way, whoever runs the test
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = oldLimit;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool copied = folder->CopyFileIn(source, "driver.sys");
    const bool written = folder->WriteFileIn("index.dat", QByteArray(8192, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(copied);
    EXPECT_FALSE(written);
    EXPECT_EQ(temp.Read("into/driver.sys"), old);
    EXPECT_EQ(temp.Read("into/index.dat"), old);
    // Both old files are still whole and no temporary file is left, so the new data must be
    // written beside the target and moved into place only on success.
    EXPECT_EQ(FolderEntries(temp.FilePath("into")), QStringList({"driver.sys", "index.dat"}))
        << "no temporary file is left";
}

TEST(FileCopy, TemporariesLeftByAKilledCopyGoAtTheNextCopy)
{
    TempFolder temp;
    // Leftover names are a dot, the target name, a dot and six characters. The ones belonging to
    // driver.sys and index.dat go at the next copy or write of those files, while the one
    // belonging to other.sys stays.
    temp.Write("into/.driver.sys.Xy12Z9", "partial");
    temp.Write("into/.index.dat.Ab34Cd", "partial");
    temp.Write("into/.other.sys.Ab34Cd", "not of these files");
    const QString source = temp.Write("source", "driver");
    std::optional<FolderHandle> folder = FolderHandle::Open(temp.FilePath("into"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->CopyFileIn(source, "driver.sys"));
    EXPECT_TRUE(folder->WriteFileIn("index.dat", "index"));
    EXPECT_EQ(FolderEntries(temp.FilePath("into")),
              QStringList({".other.sys.Ab34Cd", "driver.sys", "index.dat"}));
}
// A temporary folder is filled directly (a second file of a name replaces the first) and then placed:
// under a free name, never over what appeared there, or in place of an old folder, which goes.
TEST(FileCopy, TemporaryFolderIsFilledAndPlaced)
{
    TempFolder temp;
    const QString first = temp.Write("src/first", "first");
    const QString second = temp.Write("src/second", "second, longer");
    std::optional<FolderHandle> root = FolderHandle::Open(temp.Path());
    ASSERT_TRUE(root.has_value());
    QString name;
    std::optional<FolderHandle> building = root->CreateTemporaryChild(".building.", &name);
    ASSERT_TRUE(building.has_value());
    // The name is the 10-character prefix plus six more characters, 16 in all.
    EXPECT_TRUE(name.startsWith(".building.") && name.size() == 16) << name.toStdString();
    EXPECT_TRUE(building->CopyFileIn(first, "a.sys"));
    // A second copy under the same name replaces the first inside the temporary folder.
    EXPECT_TRUE(building->CopyFileIn(second, "a.sys"));
    EXPECT_TRUE(building->WriteFileIn("index.dat", "new"));
    EXPECT_EQ(FolderEntries(temp.FilePath(name)), QStringList({"a.sys", "index.dat"}));
    EXPECT_EQ(temp.Read(name + "/a.sys"), "second, longer");

    // taken meanwhile: a file, a folder with something in it, an empty folder
    temp.Write("file", "x");
    temp.Write("full/keep", "keep");
    ASSERT_TRUE(QDir().mkpath(temp.FilePath("empty")));
    for (const char* taken : {"file", "full", "empty"})
        EXPECT_EQ(root->PlaceChild(name, taken, false), FolderHandle::Placement::Changed) << taken;
    EXPECT_EQ(temp.Read("full/keep"), "keep");

    // A free name gives Placed, and the contents arrive under it.
    EXPECT_EQ(root->PlaceChild(name, "free", false), FolderHandle::Placement::Placed);
    EXPECT_EQ(temp.Read("free/a.sys"), "second, longer");

    // in place of the old folder "full", which goes with everything in it
    std::optional<FolderHandle> again = root->CreateTemporaryChild(".building.", &name);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->WriteFileIn("index.dat", "newer"));
    // With replacement, the old "full" folder goes together with its keep file, and only the new
    // index.dat remains.
    EXPECT_EQ(root->PlaceChild(name, "full", true), FolderHandle::Placement::Placed);
    EXPECT_EQ(FolderEntries(temp.FilePath("full")), QStringList({"index.dat"}));
    // The temporary name is no longer listed, since it was moved into place.
    EXPECT_EQ(FolderEntries(temp.Path()), QStringList({"empty", "file", "free", "full", "src"}));
    // the old one went meanwhile: look again
    std::optional<FolderHandle> third = root->CreateTemporaryChild(".building.", &name);
    ASSERT_TRUE(third.has_value());
    // Replacement expects an old folder; when none exists the result is Changed, and the caller
    // removes the temporary folder itself.
    EXPECT_EQ(root->PlaceChild(name, "gone", true), FolderHandle::Placement::Changed);
    EXPECT_TRUE(root->RemoveChild(name));
    EXPECT_EQ(FolderEntries(temp.Path()), QStringList({"empty", "file", "free", "full", "src"}));
}

// Temporary folders of makers that ended go; a held one, and names of another pattern, stay. Removing a
// tree removes links inside it as links.
TEST(FileCopy, StaleTemporaryFoldersGoWithoutFollowingLinks)
{
    TempFolder temp;
    temp.Write("outside/keep", "keep");
    temp.Write(".building.Ab3x9Q/sub/file", "left behind");
    // A link inside the stale folder points at "outside", whose contents must survive the removal.
    ASSERT_TRUE(QFile::link(temp.FilePath("outside"), temp.FilePath(".building.Ab3x9Q/sub/link")));
    temp.Write(".building.Ab3x9Qx/file", "another pattern");
    temp.Write(".other.Ab3x9Q/file", "another prefix");
    std::optional<FolderHandle> root = FolderHandle::Open(temp.Path());
    ASSERT_TRUE(root.has_value());
    QString held;
    std::optional<FolderHandle> building = root->CreateTemporaryChild(".building.", &held);
    ASSERT_TRUE(building.has_value());
    // Only .building.Ab3x9Q matches: the prefix plus exactly six characters and not held by a live
    // handle. One extra character or another prefix does not match, so the count is 1.
    EXPECT_EQ(root->RemoveStaleTemporaryChildren(".building."), 1);
    const QStringList left = FolderEntries(temp.Path());
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()),
              QSet<QString>({".building.Ab3x9Qx", held, ".other.Ab3x9Q", "outside"}));
    EXPECT_EQ(temp.Read("outside/keep"), "keep");
    // Once the handle is reset, the held folder counts as stale and goes at the next sweep.
    building.reset(); // its maker ends
    EXPECT_EQ(root->RemoveStaleTemporaryChildren(".building."), 1);
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath(held)));
}
} // namespace
