/*
 * Turns errno values and file-device failures into text. SystemErrorText looks the value up in a
 * fixed table and fetches the matching string-table entry. SystemErrorWords and FileErrorWords
 * give the system's English wording for standard error. FileErrorWords uses the errno value and
 * falls back to the file's own error kind only when that value is 0.
 */
#include "platform/SystemErrors.h"

#include "platform/StringTable.h"

#include <QFileDevice>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace platform
{
namespace
{
struct ErrorText
{
    int error;
    int stringId;
};

// Values that mean the same to a user share a text.
constexpr ErrorText kErrorTexts[] = {
    {ENOENT, 1001},       {EACCES, 1002}, {EPERM, 1002},   {EROFS, 1003},   {ENOSPC, 1004},
    {EDQUOT, 1004},       {EFBIG, 1004},  {ENOTDIR, 1005}, {EISDIR, 1006},  {EEXIST, 1007},
    {ENAMETOOLONG, 1008}, {ELOOP, 1009},  {EIO, 1010},     {EMFILE, 1011},  {ENFILE, 1011},
    {ENOMEM, 1012},       {EBUSY, 1013},  {ETXTBSY, 1013}, {ENOEXEC, 1014},
};
constexpr int kUnknownErrorId = 1015;
} // namespace

// A linear search over the table; the first entry whose errno matches decides the string id.
QString SystemErrorText(int error)
{
    for (const ErrorText& entry : kErrorTexts)
    {
        if (entry.error == error)
            return LoadStringRes(entry.stringId);
    }
    // A value not in the table gets the entry for unknown errors, with each "%d" in it replaced by
    // the number: 71 yields that text carrying "71". A missing table entry leaves an empty text.
    return LoadStringRes(kUnknownErrorId).replace(QLatin1String("%d"), QString::number(error));
}

QString SystemErrorWords(int error)
{
    // the C locale's words: the window sets the user's locale, whose words may be German
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // The C locale is made once and kept for the whole process. If it cannot be made, plain
    // strerror is used, whose words follow the current locale.
    if (english == locale_t(0))
        return QString::fromLocal8Bit(std::strerror(error));
    return QString::fromLocal8Bit(strerror_l(error, english));
}

QString FileErrorWords(const QFileDevice& file, int error)
{
    // A nonzero errno always wins over the file's error kind.
    if (error != 0)
        return SystemErrorWords(error);
    switch (file.error())
    {
    case QFileDevice::NoError:
        return QStringLiteral("no error was reported");
    case QFileDevice::ReadError:
        return QStringLiteral("read error");
    case QFileDevice::WriteError:
        return QStringLiteral("write error");
    case QFileDevice::OpenError:
        return QStringLiteral("the file cannot be opened");
    case QFileDevice::ResourceError:
        return QStringLiteral("out of resources");
    case QFileDevice::AbortError:
        return QStringLiteral("the operation was aborted");
    case QFileDevice::TimeOutError:
        return QStringLiteral("timed out");
    case QFileDevice::RemoveError:
        return QStringLiteral("the file cannot be removed");
    case QFileDevice::RenameError:
        return QStringLiteral("the file cannot be renamed");
    case QFileDevice::PositionError:
        return QStringLiteral("the position cannot be set");
    case QFileDevice::ResizeError:
        return QStringLiteral("the file cannot be resized");
    case QFileDevice::PermissionsError:
        return QStringLiteral("the permissions cannot be changed");
    case QFileDevice::CopyError:
        return QStringLiteral("the file cannot be copied");
    // Both kinds share the generic text below, as does any value the switch does not list.
    case QFileDevice::FatalError:
    case QFileDevice::UnspecifiedError:
        break;
    }
    return QStringLiteral("unspecified file error");
}
} // namespace platform
