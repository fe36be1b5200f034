#pragma once
// The file system as the engine and the pages use it: what a path names, folders made, listed, emptied and
// removed, files opened without following a symbolic link. Names inside a folder are the file system's own
// bytes (QByteArray), so that a name that is no valid text still names exactly its entry; paths given as text
// are encoded with QFile::encodeName.
//
// Functions that fail leave the system's error number in errno, as the system's own calls do, unless they
// hand it back themselves.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform
{
// What an entry of the file system is.
enum class PathKind
{
    Folder,
    File,  // a regular file
    Link,  // a symbolic link
    Other, // a device, a pipe, a socket
};

// Whether a symbolic link is looked through.
enum class Links
{
    Follow,
    NotFollowed, // a link is taken as itself (or refused where a folder or a file is opened)
};

// What path names: with Links::Follow what a symbolic link leads to, with Links::NotFollowed a link as a
// link. Nothing when it cannot be looked at; error then tells why (ENOENT: nothing is there).
std::optional<PathKind> KindOfPath(const QByteArray& nativePath, Links links, int* error = nullptr);
std::optional<PathKind> KindOfPath(const QString& path, Links links, int* error = nullptr);

// Makes the one folder path (its parent must exist) with the permission bits mode, less the process's umask.
// 0 when it was made, else the system's error number (EEXIST: something is there already).
int MakeFolder(const QByteArray& nativePath, int mode);
int MakeFolder(const QString& path, int mode);

struct FolderEntry
{
    QByteArray name;
    PathKind kind;
};

// The entries of the folder at nativePath in the order the file system lists them, without "." and "..".
// folderLinks: whether nativePath may itself be a symbolic link to the folder (NotFollowed: ENOTDIR).
// entryLinks: Follow gives a link the kind of what it leads to (Link when it leads nowhere); NotFollowed
// gives it the kind Link. An entry that goes while it is looked at is left out. Nothing when the folder
// cannot be read (error tells why).
std::optional<std::vector<FolderEntry>> ListFolder(const QByteArray& nativePath, Links folderLinks,
                                                   Links entryLinks, int* error = nullptr);

// What a removal does with an entry that cannot be removed.
enum class RemovalRule
{
    // The others are removed all the same; an entry that is gone already counts as removed.
    CarryOn,
    // The removal stops there, leaving the rest in place; an entry that went meanwhile stops it too.
    StopAtFirstFailure,
};

// Removes everything inside the open folder folderFd (which stays open). Symbolic links are removed
// themselves, never followed; a folder that turns into a link meanwhile is not entered. True when the folder
// is empty afterwards.
bool EmptyFolderAt(int folderFd, RemovalRule rule);
// Removes the entry name of the open folder dirFd: a folder with everything in it, anything else by itself
// (a link as a link). False when something could not be removed; errno then tells why.
bool RemoveTreeAt(int dirFd, const QByteArray& name, RemovalRule rule = RemovalRule::CarryOn);
// The same in the folder at folderPath (a symbolic link there is followed: the path is the caller's choice).
// error, when given, gets the system's error number of the removal that failed.
bool RemoveEntry(const QByteArray& folderPath, const QByteArray& name, RemovalRule rule,
                 int* error = nullptr);

// Removes the file at path, or the symbolic link there as a link: never a folder (EISDIR). False with errno
// set; an entry that is not there is ENOENT.
bool RemoveFileOrLink(const QString& path);

// Removes the folder at path when it is empty: never a symbolic link at its last part (ENOTDIR), never a
// folder that holds anything (ENOTEMPTY). False with errno set.
bool RemoveEmptyFolder(const QString& path);

// ---- open files, by their descriptors ----

// Opens the file at path for reading, never through a symbolic link at its last part (ELOOP). The
// descriptor, or -1 with errno set.
int OpenFileNoFollow(const QString& path);
// Opens the folder at path, never through a symbolic link at its last part (ENOTDIR), to work inside it by
// names. The descriptor, or -1 with errno set.
int OpenFolderNoFollow(const QString& path);
// Closes a descriptor that one of these functions (or the temporary files) opened; errno is kept.
void CloseFile(int fd);
// Reads at most size bytes at the file's position (a call the system interrupts is made again). The number
// read, 0 at the end of the file, or -1 with errno set.
qint64 ReadFile(int fd, char* data, qint64 size);
// Writes all of data at the file's position. False with errno set when the system takes no more.
bool WriteAll(int fd, const char* data, qint64 size);
// The size of the open file; nothing when it cannot be told.
std::optional<qint64> FileSize(int fd);

// Why ReadRegularFile read nothing.
struct ReadProblem
{
    enum class Kind
    {
        NotOpened,     // error tells why
        NoRegularFile, // a folder, a pipe, a device
        TooLarge,      // more than maxBytes, or grown beyond them while it was read
        NotRead,       // error tells why
    };
    Kind kind = Kind::NotOpened;
    int error = 0; // the system's error number, where it gave one
};

// The contents of the regular file at nativePath when it holds at most maxBytes (read without waiting for a
// pipe, at most maxBytes + 1 bytes); nothing when it cannot be read, is no regular file or is larger
// (problem, when given, says which).
std::optional<QByteArray> ReadRegularFile(const QByteArray& nativePath, Links links, qint64 maxBytes,
                                          ReadProblem* problem = nullptr);
// The same for the entry name of the open folder dirFd (a symbolic link there is never followed).
std::optional<QByteArray> ReadRegularFileAt(int dirFd, const QByteArray& name, qint64 maxBytes,
                                            ReadProblem* problem = nullptr);
} // namespace platform
