#pragma once
// Temporary files of our own replacing writes. A file is never changed in place: it is written under a
// temporary name in its folder and renamed over the old name, so a kill leaves either the old or the new
// file, and a hard link or symbolic link at the name is replaced, never written through.
//
// A temporary is named prefix + six letters or digits (for a file "name": ".name.Ab3x9Q"). Its writer holds
// an exclusive lock (flock) on it while it lives; a temporary of that pattern that can be locked was left
// behind by a writer that ended (killed, crashed), and the next write into the folder removes it.
#include <QByteArray>
#include <QString>

namespace platform
{
// The prefix of the temporaries of a file: "." + name + "."; of a name longer than 247 bytes only its first
// 247 bytes are taken, so that every name a folder can hold has temporaries that fit too.
QByteArray TemporaryPrefixFor(const QByteArray& name);

// Whether entry is prefix followed by exactly six letters or digits.
bool IsTemporaryName(const QByteArray& entry, const QByteArray& prefix);

// Makes a new temporary prefix + six characters in the folder dirFd (O_EXCL, mode 0600), locked for this
// writer. The open descriptor (-1 with errno set on failure); its name goes to *name.
int CreateTemporaryAt(int dirFd, const QByteArray& prefix, QByteArray* name);

// Removes the temporaries of prefix in the folder dirFd that no living writer holds (regular files only;
// nothing else is touched). The number removed.
int RemoveStaleTemporariesAt(int dirFd, const QByteArray& prefix);

// Removes the temporaries of prefix that no living writer holds in the folder at folderPath and in each
// folder directly inside it (a symbolic link there is passed over, never followed); a folder inside that held
// nothing but such temporaries goes with them. Nothing else is touched. The number of temporaries removed.
int RemoveStaleTemporariesBelow(const QString& folderPath, const QByteArray& prefix);

// Renames the temporary over target in dirFd and closes fd. On failure the temporary is removed and errno
// tells why. flush: the data is flushed to the disk before the rename, and the folder after it.
bool CommitTemporaryAt(int dirFd, int fd, const QByteArray& temporary, const QByteArray& target, bool flush);

// Closes fd and removes the temporary (errno is kept).
void DiscardTemporaryAt(int dirFd, int fd, const QByteArray& temporary);

// Temporary folders follow the same pattern: made empty (mode 0700) under prefix + six characters and held
// locked by their maker while they are filled. The open folder (-1 with errno set); its name goes to *name.
// Where the file system has no locks for folders, the folder is made all the same (and never taken for a
// leftover).
int CreateTemporaryFolderAt(int dirFd, const QByteArray& prefix, QByteArray* name);

// Removes the temporary folders of prefix in dirFd, with everything in them, that no living maker holds.
// The number removed.
int RemoveStaleTemporaryFoldersAt(int dirFd, const QByteArray& prefix);
} // namespace platform
