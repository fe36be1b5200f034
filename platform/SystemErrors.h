#pragma once
// Why a system call failed, in two kinds of words: the program's German reason, from one table of the common
// errno values that every message of the program shares, so that a folder, a file or a program that cannot
// be used is explained in the same words everywhere (these texts never depend on the locale); and the
// system's own words, for standard error.
#include <QString>

class QFileDevice;

namespace platform
{
// The reason for errno value error: a sentence of the string table for the common values, "Systemfehler N."
// for any other.
QString SystemErrorText(int error);
// The system's own words for errno value error ("No such file or directory"), for standard error: English,
// whatever locale the program runs in.
QString SystemErrorWords(int error);
// English words for a failed call of file's, for standard error (Qt's own errorString() follows the German
// translation the window installs): the system's words for error, the errno value taken right after the
// call, or, when that is 0, a plain description of the file's error kind.
QString FileErrorWords(const QFileDevice& file, int error);
} // namespace platform
