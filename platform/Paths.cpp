#include "platform/Paths.h"

#include "platform/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
// An XDG base folder: the variable when it holds an absolute path (relative ones are ignored, as the XDG
// rules ask), else $HOME/<fallback>; empty when neither is usable.
QString BaseFolder(const char* variable, const char* fallback)
{
    const QString xdg = qEnvironmentVariable(variable);
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString();
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallback));
}

bool WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The shared road of both WriteFileAtomically forms: writeBody fills the temporary (already given its
// permission bits), which is then flushed and renamed over the target, or removed when anything failed.
bool WriteThroughTemporary(const QString& path, int mode, const std::function<bool(int fd)>& writeBody)
{
    if (path.isEmpty())
        return false;
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    if (name.isEmpty())
        return false;
    const int dirFd =
        ::open(QFile::encodeName(target.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // what earlier saves that were killed left behind goes first
    const QByteArray prefix = TemporaryPrefixFor(name);
    RemoveStaleTemporariesAt(dirFd, prefix);

    // made with O_EXCL: a file or symbolic link already at the temporary name is never used
    QByteArray temporary;
    const int fd = CreateTemporaryAt(dirFd, prefix, &temporary);
    bool ok = false;
    if (fd >= 0)
    {
        ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && writeBody(fd);
        if (!ok)
            DiscardTemporaryAt(dirFd, fd, temporary);
        else
            ok = CommitTemporaryAt(dirFd, fd, temporary, name, true);
    }
    // errno keeps the failing call's reason for the caller
    const int error = errno;
    ::close(dirFd);
    errno = error;
    return ok;
}
} // namespace

QString AppDataFolder()
{
    const QString folder = BaseFolder("XDG_DATA_HOME", ".local/share");
    if (folder.isEmpty())
        return QString();
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    return folder;
}

QString ConfigFolder()
{
    return BaseFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<QString> AbsoluteUserFolder(const QString& folder)
{
    if (folder.startsWith(u'/'))
        return folder;
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
    {
        const QString home = qEnvironmentVariable("HOME");
        if (!home.startsWith(u'/'))
            return std::nullopt;
        // "~/x" under the home "/" is "/x", not "//x"
        const QString rest = folder.mid(1);
        return home.endsWith(u'/') && !rest.isEmpty() ? home.chopped(1) + rest : home + rest;
    }
    return std::nullopt;
}

bool CreateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
    {
        // mkdir's mode passes through the umask; the folder is meant for this user alone.
        ::chmod(native.constData(), 0700);
        return true;
    }
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    errno = ENOTDIR; // something else stands at the folder's name
    return false;
}

bool CreatePrivateFolder(const QString& path)
{
    if (CreateFolder(path))
    {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return true; // a symbolic link to a folder: the folder is the link's owner's business
        // others lose their access; a folder its owner made read-only stays so, and its writes fail and say so
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
        return true;
    }
    return false;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, int mode)
{
    return WriteThroughTemporary(path, mode,
                                 [&](int fd) { return WriteAll(fd, data.constData(), data.size()); });
}

bool WriteFileAtomically(
    const QString& path,
    const std::function<bool(const std::function<bool(const char*, qsizetype)>& write)>& produce, int mode)
{
    // pieces are gathered into blocks so that many short lines do not cost a system call each
    const auto writeInBlocks = [&](int fd)
    {
        QByteArray block;
        constexpr qsizetype kBlock = 256 * 1024;
        return produce(
                   [&](const char* data, qsizetype size)
                   {
                       if (block.size() + size > kBlock)
                       {
                           if (!WriteAll(fd, block.constData(), block.size()))
                               return false;
                           block.clear();
                           if (size > kBlock)
                               return WriteAll(fd, data, size);
                       }
                       block.append(data, size);
                       return true;
                   }) &&
               WriteAll(fd, block.constData(), block.size());
    };
    return WriteThroughTemporary(path, mode, writeInBlocks);
}
} // namespace platform
