#include "platform/FileCopy.h"

#include "platform/TemporaryFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform
{
namespace
{
constexpr size_t kChunk = 1 << 30;      // the most one kernel copy call is asked for
constexpr size_t kBufferSize = 1 << 20; // the buffer of the plain read-and-write copy

void SetError(int* error, int value)
{
    if (error)
        *error = value;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies everything from in (at its start) to out (empty, at its start).
bool CopyContents(int in, int out)
{
    // in the kernel, file system to file system (may share blocks)
    bool any = false;
    for (;;)
    {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n > 0)
        {
            any = true;
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (!any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                     errno == EPERM || errno == ETXTBSY))
            break;
        return false;
    }
    // through the page cache, without copying into this process
    for (bool sent = false;;)
    {
        const ssize_t n = ::sendfile(out, in, nullptr, kChunk);
        if (n > 0)
        {
            sent = true;
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (sent || (errno != EINVAL && errno != ENOSYS))
            return false;
        break;
    }
    // plain reads and writes
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;)
    {
        const ssize_t n = ::read(in, buffer.get(), kBufferSize);
        if (n == 0)
            return true;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(out, buffer.get(), static_cast<size_t>(n)))
            return false;
    }
}

// Opens a regular file for reading; -1 (errno set) for anything else. O_NONBLOCK: a FIFO never hangs us.
int OpenSource(const QString& path, struct stat* st)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0)
    {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (!S_ISREG(st->st_mode))
    {
        ::close(fd);
        errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // back to ordinary blocking reads
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether name in the folder dirFd may be replaced: missing, a regular file or a symbolic link (the link
// itself is replaced). *same tells that it is the file source describes.
bool CanReplaceAt(int dirFd, const QByteArray& name, const struct stat* source, bool* same)
{
    *same = false;
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode))
        return true;
    if (S_ISDIR(st.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(st.st_mode))
    {
        errno = EINVAL;
        return false;
    }
    *same = source && st.st_dev == source->st_dev && st.st_ino == source->st_ino;
    return true;
}

// Writes name in the folder dirFd anew: a temporary file in the folder (mode 0600) gets the contents from
// write, then takes the name. The old file (or a link, or a hard link shared with a file elsewhere) is
// replaced whole, never written into, so an interrupted write leaves the old file as it was.
template <typename Write> bool ReplaceAt(int dirFd, const QByteArray& name, Write&& write)
{
    const QByteArray prefix = TemporaryPrefixFor(name);
    RemoveStaleTemporariesAt(dirFd, prefix);
    QByteArray temporary;
    const int fd = CreateTemporaryAt(dirFd, prefix, &temporary);
    if (fd < 0)
        return false;
    if (::fchmod(fd, 0600) != 0 || !write(fd))
    {
        DiscardTemporaryAt(dirFd, fd, temporary);
        return false;
    }
    return CommitTemporaryAt(dirFd, fd, temporary, name, false);
}
} // namespace

bool IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<FolderHandle> FolderHandle::Open(const QString& path, int* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error, errno);
        return std::nullopt;
    }
    return FolderHandle(fd, path);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<FolderHandle> FolderHandle::CreateChild(const QString& name, bool* created, int* error) const
{
    if (created)
        *created = false;
    if (!IsPlainFileName(name))
    {
        SetError(error, EINVAL);
        return std::nullopt;
    }
    const QByteArray native = QFile::encodeName(name);
    if (::mkdirat(m_fd, native.constData(), 0700) == 0)
    {
        if (created)
            *created = true;
    }
    else if (errno != EEXIST)
    {
        SetError(error, errno);
        return std::nullopt;
    }
    const int fd = ::openat(m_fd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        SetError(error, errno);
        return std::nullopt;
    }
    return FolderHandle(fd, m_path + QLatin1Char('/') + name);
}

bool FolderHandle::CopyFileIn(const QString& sourcePath, const QString& name, int* error) const
{
    if (!IsPlainFileName(name))
    {
        SetError(error, EINVAL);
        return false;
    }
    struct stat st;
    const int in = OpenSource(sourcePath, &st);
    if (in < 0)
    {
        SetError(error, errno);
        return false;
    }
    const QByteArray native = QFile::encodeName(name);
    bool same = false;
    bool ok = CanReplaceAt(m_fd, native, &st, &same);
    if (ok && !same)
        ok = ReplaceAt(m_fd, native, [in](int out) { return CopyContents(in, out); });
    const int saved = errno;
    ::close(in);
    if (!ok)
        SetError(error, saved);
    return ok;
}

bool FolderHandle::WriteFileIn(const QString& name, const QByteArray& data, int* error) const
{
    if (!IsPlainFileName(name))
    {
        SetError(error, EINVAL);
        return false;
    }
    const QByteArray native = QFile::encodeName(name);
    bool same = false;
    const bool ok = CanReplaceAt(m_fd, native, nullptr, &same) &&
                    ReplaceAt(m_fd, native,
                              [&data](int out)
                              { return WriteAll(out, data.constData(), static_cast<size_t>(data.size())); });
    if (!ok)
        SetError(error, errno);
    return ok;
}

bool CopyFileTo(const QString& source, const QString& target, int* error)
{
    const QFileInfo info(target);
    std::optional<FolderHandle> folder = FolderHandle::Open(info.path(), error);
    if (!folder)
        return false;
    return folder->CopyFileIn(source, info.fileName(), error);
}
} // namespace platform
