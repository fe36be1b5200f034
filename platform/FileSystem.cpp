#include "platform/FileSystem.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
void SetError(int* error, int value)
{
    if (error)
        *error = value;
}

void CloseKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

PathKind KindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return PathKind::Folder;
    if (S_ISREG(mode))
        return PathKind::File;
    if (S_ISLNK(mode))
        return PathKind::Link;
    return PathKind::Other;
}

std::optional<PathKind> KindOfEntry(const dirent& entry, int dirFd, Links links)
{
    switch (entry.d_type)
    {
    case DT_DIR:
        return PathKind::Folder;
    case DT_REG:
        return PathKind::File;
    case DT_LNK:
        if (links == Links::NotFollowed)
            return PathKind::Link;
        break;
    case DT_UNKNOWN:
        break;
    default:
        return PathKind::Other;
    }
    // the file system does not tell, or a link is to be looked through
    struct stat st;
    if (::fstatat(dirFd, entry.d_name, &st, links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
        return KindOfMode(st.st_mode);
    if (links == Links::Follow && (errno == ENOENT || errno == ELOOP) &&
        ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return PathKind::Link; // a link that leads nowhere
    return std::nullopt;       // gone meanwhile
}

// The names in the open folder fd, read through a descriptor of their own (readdir moves the position of
// the descriptor it reads, which the caller keeps) that needs no search permission on the folder. False
// when the folder could not be read to its end.
bool ListNamesAt(int fd, std::vector<QByteArray>* names)
{
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr)
    {
        if (listFd >= 0)
            CloseKeepingErrno(listFd);
        return false;
    }
    ::rewinddir(dir); // the copy shares the position of fd
    for (;;)
    {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (!IsDotOrDotDot(entry->d_name))
            names->emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

void SetProblem(ReadProblem* problem, ReadProblem::Kind kind, int error = 0)
{
    if (problem)
        *problem = {kind, error};
}

std::optional<QByteArray> ReadOpenRegularFile(int fd, qint64 maxBytes, ReadProblem* problem)
{
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode) || st.st_size > maxBytes)
    {
        if (!known)
            SetProblem(problem, ReadProblem::Kind::NotRead, errno);
        else
            SetProblem(problem,
                       S_ISREG(st.st_mode) ? ReadProblem::Kind::TooLarge : ReadProblem::Kind::NoRegularFile);
        CloseKeepingErrno(fd);
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(maxBytes) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size())
    {
        const qint64 n = ReadFile(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
        {
            if (n < 0)
            {
                SetProblem(problem, ReadProblem::Kind::NotRead, errno);
                got = -1;
            }
            break;
        }
        got += static_cast<qsizetype>(n);
    }
    CloseKeepingErrno(fd);
    if (got < 0)
        return std::nullopt;
    if (got > maxBytes)
    {
        SetProblem(problem, ReadProblem::Kind::TooLarge); // it grew while it was read
        return std::nullopt;
    }
    bytes.truncate(got);
    return bytes;
}
} // namespace

std::optional<PathKind> KindOfPath(const QByteArray& nativePath, Links links, int* error)
{
    struct stat st;
    const int result =
        links == Links::Follow ? ::stat(nativePath.constData(), &st) : ::lstat(nativePath.constData(), &st);
    if (result != 0)
    {
        SetError(error, errno);
        return std::nullopt;
    }
    return KindOfMode(st.st_mode);
}

std::optional<PathKind> KindOfPath(const QString& path, Links links, int* error)
{
    return KindOfPath(QFile::encodeName(path), links, error);
}

int MakeFolder(const QByteArray& nativePath, int mode)
{
    return ::mkdir(nativePath.constData(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int MakeFolder(const QString& path, int mode)
{
    return MakeFolder(QFile::encodeName(path), mode);
}

std::optional<std::vector<FolderEntry>> ListFolder(const QByteArray& nativePath, Links folderLinks,
                                                   Links entryLinks, int* error)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                      (folderLinks == Links::Follow ? 0 : O_NOFOLLOW));
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr)
    {
        SetError(error, errno);
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir))
    {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        if (const std::optional<PathKind> kind = KindOfEntry(*entry, fd, entryLinks))
            entries.push_back({QByteArray(entry->d_name), *kind});
    }
    ::closedir(dir);
    return entries;
}

bool EmptyFolderAt(int folderFd, RemovalRule rule)
{
    // the names first, then the removals: removing entries while the folder is read may pass others over
    std::vector<QByteArray> names;
    bool ok = ListNamesAt(folderFd, &names);
    for (const QByteArray& name : names)
    {
        if (!ok && rule == RemovalRule::StopAtFirstFailure)
            break;
        ok = RemoveTreeAt(folderFd, name, rule) && ok;
    }
    return ok;
}

bool RemoveTreeAt(int dirFd, const QByteArray& name, RemovalRule rule)
{
    if (name.isEmpty() || name.contains('/') || name.contains('\0') || IsDotOrDotDot(name.constData()))
    {
        errno = EINVAL;
        return false;
    }
    // an entry that is gone already
    const auto gone = [rule] { return rule == RemovalRule::CarryOn && errno == ENOENT; };
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return gone();
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0 || gone(); // a link, never what it points at
    // O_NOFOLLOW: a folder swapped for a link since is not entered
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool emptied = EmptyFolderAt(fd, rule);
    CloseKeepingErrno(fd);
    return emptied && (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || gone());
}

bool RemoveEntry(const QByteArray& folderPath, const QByteArray& name, RemovalRule rule, int* error)
{
    const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error, errno);
        return false;
    }
    const bool removed = RemoveTreeAt(fd, name, rule);
    if (!removed)
        SetError(error, errno);
    CloseKeepingErrno(fd);
    return removed;
}

bool RemoveFileOrLink(const QString& path)
{
    // unlink looks at the last part itself and removes no folder
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool RemoveEmptyFolder(const QString& path)
{
    // rmdir looks at the last part itself: a link there is no folder, and only an empty folder goes
    return ::rmdir(QFile::encodeName(path).constData()) == 0;
}

int OpenFileNoFollow(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

int OpenFolderNoFollow(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void CloseFile(int fd)
{
    if (fd >= 0)
        CloseKeepingErrno(fd);
}

qint64 ReadFile(int fd, char* data, qint64 size)
{
    for (;;)
    {
        const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO; // the system took nothing and said no more
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

std::optional<qint64> FileSize(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return static_cast<qint64>(st.st_size);
}

std::optional<QByteArray> ReadRegularFile(const QByteArray& nativePath, Links links, qint64 maxBytes,
                                          ReadProblem* problem)
{
    const int fd = ::open(nativePath.constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
    {
        SetProblem(problem, ReadProblem::Kind::NotOpened, errno);
        return std::nullopt;
    }
    return ReadOpenRegularFile(fd, maxBytes, problem);
}

std::optional<QByteArray> ReadRegularFileAt(int dirFd, const QByteArray& name, qint64 maxBytes,
                                            ReadProblem* problem)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        SetProblem(problem, ReadProblem::Kind::NotOpened, errno);
        return std::nullopt;
    }
    return ReadOpenRegularFile(fd, maxBytes, problem);
}
} // namespace platform
