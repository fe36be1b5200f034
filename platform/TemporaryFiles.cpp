#include "platform/TemporaryFiles.h"

#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
constexpr int kRandomChars = 6;
constexpr qsizetype kMaxEntryBytes = 255; // the longest name of a folder entry
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

QByteArray RandomTail()
{
    thread_local std::mt19937_64 engine{std::random_device{}() ^
                                        (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(kAlphabet)) - 2);
    QByteArray tail(kRandomChars, Qt::Uninitialized);
    for (char& c : tail)
        c = kAlphabet[pick(engine)];
    return tail;
}
} // namespace

QByteArray TemporaryPrefixFor(const QByteArray& name)
{
    // a name that is itself near the limit of a folder entry is cut, so that its temporary still fits
    return '.' + name.left(kMaxEntryBytes - kRandomChars - 2) + '.';
}

bool IsTemporaryName(const QByteArray& entry, const QByteArray& prefix)
{
    if (entry.size() != prefix.size() + kRandomChars || !entry.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < entry.size(); ++i)
    {
        if (!IsAlnum(entry[i]))
            return false;
    }
    return true;
}

int CreateTemporaryAt(int dirFd, const QByteArray& prefix, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const QByteArray candidate = prefix + RandomTail();
        const int fd =
            ::openat(dirFd, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Locked before anything is written. A cleaner that took the lock in the moment between the
        // creation and this lock has removed the name: then the file has no link left and another is made.
        struct stat st;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0)
        {
            CloseFile(fd);
            ::unlinkat(dirFd, candidate.constData(), 0);
            return -1;
        }
        if (st.st_nlink == 0)
        {
            ::close(fd);
            continue;
        }
        *name = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int RemoveStaleTemporariesAt(int dirFd, const QByteArray& prefix)
{
    // a descriptor of its own for the listing: readdir moves the position of the one it reads
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return 0;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr)
    {
        ::close(listFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        const QByteArray name(entry->d_name);
        if (!IsTemporaryName(name, prefix))
            continue;
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        // a writer that still lives holds the lock; once locked here, the name must still be this file (a
        // finished writer has renamed it away)
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            ::unlinkat(dirFd, name.constData(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

int RemoveStaleTemporariesBelow(const QString& folderPath, const QByteArray& prefix)
{
    const int rootFd = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return 0;
    int removed = RemoveStaleTemporariesAt(rootFd, prefix);
    // the folders inside, as themselves: a link is no folder here
    std::vector<QByteArray> folders;
    const int listFd = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr && listFd >= 0)
        ::close(listFd);
    while (dir != nullptr)
    {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(rootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            folders.push_back(name);
    }
    if (dir != nullptr)
        ::closedir(dir);
    for (const QByteArray& name : folders)
    {
        const int fd = ::openat(rootFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        const int here = RemoveStaleTemporariesAt(fd, prefix);
        ::close(fd);
        // a folder that held nothing but what a killed writer left: only an empty folder goes
        if (here > 0)
            ::unlinkat(rootFd, name.constData(), AT_REMOVEDIR);
        removed += here;
    }
    ::close(rootFd);
    return removed;
}

bool CommitTemporaryAt(int dirFd, int fd, const QByteArray& temporary, const QByteArray& target, bool flush)
{
    if (flush && ::fsync(fd) != 0)
    {
        DiscardTemporaryAt(dirFd, fd, temporary);
        return false;
    }
    if (::renameat(dirFd, temporary.constData(), dirFd, target.constData()) != 0)
    {
        DiscardTemporaryAt(dirFd, fd, temporary);
        return false;
    }
    // the lock goes with the descriptor, after the rename
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    if (flush)
        ::fsync(dirFd);
    return closed;
}

int CreateTemporaryFolderAt(int dirFd, const QByteArray& prefix, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const QByteArray candidate = prefix + RandomTail();
        if (::mkdirat(dirFd, candidate.constData(), 0700) != 0)
        {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        const int fd =
            ::openat(dirFd, candidate.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
        {
            const int saved = errno;
            ::unlinkat(dirFd, candidate.constData(), AT_REMOVEDIR);
            errno = saved;
            return -1;
        }
        // As with files: a cleaner that took the lock between the making and this lock has removed the
        // folder; then another is made. Without locks here no cleaner can take it for a leftover either.
        struct stat st;
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0)
        {
            ::close(fd);
            continue;
        }
        *name = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int RemoveStaleTemporaryFoldersAt(int dirFd, const QByteArray& prefix)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr)
    {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
    {
        const QByteArray name(entry->d_name);
        if (IsTemporaryName(name, prefix))
            names.push_back(name);
    }
    ::closedir(dir);

    int removed = 0;
    for (const QByteArray& name : names)
    {
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        // locked here: no maker holds it; and the name must still be this folder
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
            EmptyFolderAt(fd, RemovalRule::CarryOn) && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void DiscardTemporaryAt(int dirFd, int fd, const QByteArray& temporary)
{
    const int saved = errno;
    ::unlinkat(dirFd, temporary.constData(), 0);
    if (fd >= 0)
        ::close(fd);
    errno = saved;
}
} // namespace platform
