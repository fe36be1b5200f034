/*
 * Keeps registry-style values in an INI file. Each value sits under a section (the key) and a
 * name, stored as text with a type prefix: "dword:" with hex digits, "sz:" with an escaped text,
 * or "hex:" with comma-separated bytes. Every read loads the file afresh and decodes the stored
 * text into a StoredValue, whose bytes have the layout the Windows registry would return. Every
 * write goes through Change, which takes a mutex in this process and a flock on a ".lock" file
 * beside the registry. It then reloads the file, sets or removes the one value and saves the file
 * with mode 0600, so concurrent writers do not lose each other's changes.
 */
#include "platform/UserRegistry.h"

#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform
{
namespace
{
// Decode matches these prefixes without regard to case; the writers store them in this lower-case
// form.
const QLatin1String kDwordPrefix("dword:");
const QLatin1String kStringPrefix("sz:");
const QLatin1String kBinaryPrefix("hex:");

// One decoded value. bytes is always filled in the registry's layout for the type. dword holds a
// number only for a Dword or a four-byte Binary, and text only for a String.
struct StoredValue
{
    enum Type
    {
        Dword,
        String,
        Binary
    } type = Binary;
    quint32 dword = 0;
    QString text;
    QByteArray bytes;
};

bool IsHexDigits(QStringView text)
{
    for (QChar c : text)
    {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    // An empty text is not hex digits, so "dword:" with nothing after it is refused.
    return !text.isEmpty();
}

// The file is Windows-1252 text and its values are trimmed when read, so everything that would not come back
// unchanged is escaped: backslash, CR, LF, other control characters, characters outside the code page and
// blanks at the end.
QString Escape(const QString& text)
{
    qsizetype trailingBlanks = text.size();
    while (trailingBlanks > 0 && text[trailingBlanks - 1] == u' ')
        --trailingBlanks;

    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || i >= trailingBlanks ||
                 FromAnsi(ToAnsi(QStringView(&c, 1))) != QString(c))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        // Anything that is not a backslash, and a backslash at the very end, is copied as it
        // stands.
        if (c != u'\\' || i + 1 == text.size())
        {
            out += c;
            continue;
        }
        const QChar next = text[i + 1];
        if (next == u'\\')
            out += u'\\';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'n')
            out += u'\n';
        else if (next == u'u' && i + 6 <= text.size() && IsHexDigits(text.sliced(i + 2, 4)))
        {
            out += QChar(static_cast<char16_t>(text.sliced(i + 2, 4).toUInt(nullptr, 16)));
            i += 4;
        }
        else
        {
            // An unknown escape keeps its backslash, and the character after it is handled on the
            // next pass, so "\x" stays "\x".
            out += c; // not an escape of ours: kept as written
            continue;
        }
        ++i;
    }
    return out;
}

std::optional<StoredValue> Decode(const QString& stored)
{
    StoredValue value;
    if (stored.startsWith(kDwordPrefix, Qt::CaseInsensitive))
    {
        // After "dword:" the digits are trimmed and must be one to eight hex digits. bytes gets
        // the value little-endian, so "dword:12c" gives 300 and the bytes 2C 01 00 00.
        const QStringView digits = QStringView(stored).sliced(kDwordPrefix.size()).trimmed();
        if (!IsHexDigits(digits) || digits.size() > 8)
            return std::nullopt;
        value.type = StoredValue::Dword;
        value.dword = digits.toUInt(nullptr, 16);
        for (int shift = 0; shift < 32; shift += 8)
            value.bytes += static_cast<char>((value.dword >> shift) & 0xFF);
        return value;
    }
    if (stored.startsWith(kStringPrefix, Qt::CaseInsensitive))
    {
        value.type = StoredValue::String;
        // The text after "sz:" is only unescaped here, not trimmed.
        value.text = Unescape(QStringView(stored).sliced(kStringPrefix.size()));
        // The data as the registry holds it: UTF-16LE with the terminating NUL.
        for (QChar c : value.text)
        {
            // Each UTF-16 unit is stored low byte first, and two zero bytes end the data: "Ab"
            // gives 41 00 62 00 00 00.
            value.bytes += static_cast<char>(c.unicode() & 0xFF);
            value.bytes += static_cast<char>(c.unicode() >> 8);
        }
        value.bytes.append(2, '\0');
        return value;
    }
    if (stored.startsWith(kBinaryPrefix, Qt::CaseInsensitive))
    {
        value.type = StoredValue::Binary;
        const QStringView list = QStringView(stored).sliced(kBinaryPrefix.size()).trimmed();
        // "hex:" with nothing after it is a valid, empty binary value.
        if (list.isEmpty())
            return value;
        for (QStringView item : list.split(u','))
        {
            item = item.trimmed();
            // Each item must be one or two hex digits after trimming. An empty item, as from
            // "01,,02" or a trailing comma, makes the whole value unreadable.
            if (!IsHexDigits(item) || item.size() > 2)
                return std::nullopt;
            value.bytes += static_cast<char>(item.toUInt(nullptr, 16));
        }
        if (value.bytes.size() == 4)
        {
            // Exactly four bytes also read as a little-endian number, so "hex:01,02,03,04" gives
            // 0x04030201. The top byte is widened to quint32 before its shift, because a byte of
            // 0x80 or more shifted by 24 as an int would overflow.
            value.dword = static_cast<quint8>(value.bytes[0]) | static_cast<quint8>(value.bytes[1]) << 8 |
                          static_cast<quint8>(value.bytes[2]) << 16 |
                          static_cast<quint32>(static_cast<quint8>(value.bytes[3])) << 24;
        }
        return value;
    }
    // A stored text with none of the three prefixes is not a value.
    return std::nullopt;
}

std::optional<StoredValue> Lookup(const QString& filePath, const QString& key, const QString& name)
{
    // The outcome of Load is not checked; what Value then reports decides whether a value is
    // found.
    IniFile file(filePath);
    file.Load();
    const std::optional<QString> stored = file.Value(key, name);
    if (!stored)
        return std::nullopt;
    return Decode(*stored);
}

// Creates the folder and any missing parents, each level with mode 0700.
bool EnsureFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.path();
    // The recursion stops at a path that is its own parent or has none, and each missing parent is
    // made before its child.
    if (parent != path && !parent.isEmpty() && !EnsureFolder(parent))
        return false;
    return CreateFolder(path);
}

// Holds the registry file for one read-modify-write: a lock in this process, and an exclusive lock (flock) on
// "<file>.lock" beside it for other processes (a second instance, our tools). Waits at most 10 seconds.
class ChangeLock
{
public:
    // m_guard is initialized before the file lock is tried, so the process mutex is taken first.
    // It is released only after the destructor has closed the descriptor, which makes threads of
    // this process queue on the mutex instead of polling the flock.
    explicit ChangeLock(const QString& filePath) : m_guard(ProcessMutex())
    {
        const QByteArray lockPath = QFile::encodeName(filePath + QStringLiteral(".lock"));
        m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        // The lock is tried without blocking every 10 ms, at most 1000 times, which gives the 10
        // seconds. Any error other than EWOULDBLOCK or EINTR ends the attempt at once, as a failed
        // open does, and Locked() stays false.
        for (int waited = 0; waited < kWaitSteps; ++waited)
        {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            {
                m_locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
    }
    ~ChangeLock()
    {
        // The ".lock" file itself stays in place; closing only releases its lock.
        if (m_fd >= 0)
            ::close(m_fd); // releases the file lock
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

    bool Locked() const { return m_locked; }

private:
    static constexpr int kWaitStepMs = 10;
    static constexpr int kWaitSteps = 1000;

    static std::mutex& ProcessMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::lock_guard<std::mutex> m_guard;
    int m_fd = -1;
    bool m_locked = false;
};

// Re-reads the file, sets (or, without a stored text, deletes) one value and writes the file back, holding
// the file for the whole change so that no other writer's change is lost.
bool Change(const QString& filePath, const QString& key, const QString& name,
            const std::optional<QString>& stored)
{
    // An empty path, which DefaultPath gives when there is no config folder, refuses every write.
    if (filePath.isEmpty())
        return false;
    const QString folder = QFileInfo(filePath).path();
    if (!stored && !QFileInfo(folder).isDir())
        return false; // nothing to delete
    // The folder must exist before locking, because the ".lock" file is created in it.
    if (!EnsureFolder(folder))
        return false;
    const ChangeLock lock(filePath);
    if (!lock.Locked())
        return false;
    IniFile file(filePath);
    // A file that does not exist yet starts empty.
    if (!file.Load() && QFileInfo::exists(filePath))
        return false; // present but unreadable: never overwrite it with a file that lacks its contents
    if (stored)
        file.SetString(key, name, *stored);
    else if (!file.Remove(key, name))
        return false;
    // The whole file is written back while the lock is still held; the lock goes only when it
    // leaves scope after Save.
    return file.Save(0600);
}
} // namespace

UserRegistry::UserRegistry(QString filePath) : m_filePath(std::move(filePath)) {}

QString UserRegistry::DefaultPath()
{
    const QString config = ConfigFolder();
    if (config.isEmpty())
        return QString();
    // The result is empty when there is no config folder, and then every write through this path
    // fails in Change.
    return config + QStringLiteral("/Brenvik Drivers/registry.ini");
}

bool UserRegistry::KeyExists(const QString& key) const
{
    IniFile file(m_filePath);
    file.Load();
    // A key exists when it is a section of its own or the parent of one.
    const QString parentOf = key + QLatin1Char('\\');
    // Sections are compared without case, and a parent needs the backslash. For key "A\B", the
    // sections "a\b" and "A\B\C" count, but "A\BC" does not.
    for (const QString& section : file.Sections())
    {
        if (section.compare(key, Qt::CaseInsensitive) == 0 ||
            section.startsWith(parentOf, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QByteArray> UserRegistry::ReadValue(const QString& key, const QString& name) const
{
    const std::optional<StoredValue> value = Lookup(m_filePath, key, name);
    if (!value)
        return std::nullopt;
    // The registry-layout bytes are returned for any of the three types.
    return value->bytes;
}

std::optional<quint32> UserRegistry::ReadDword(const QString& key, const QString& name) const
{
    const std::optional<StoredValue> value = Lookup(m_filePath, key, name);
    if (!value)
        return std::nullopt;
    // A String is never read as a number, even when its text looks like one.
    if (value->type == StoredValue::Dword || (value->type == StoredValue::Binary && value->bytes.size() == 4))
        return value->dword;
    return std::nullopt;
}

std::optional<QString> UserRegistry::ReadString(const QString& key, const QString& name) const
{
    const std::optional<StoredValue> value = Lookup(m_filePath, key, name);
    if (!value || value->type != StoredValue::String)
        return std::nullopt;
    return value->text;
}

bool UserRegistry::WriteDword(const QString& key, const QString& name, quint32 value)
{
    // The number is written as eight zero-padded lower-case hex digits: 300 becomes
    // "dword:0000012c".
    return Change(m_filePath, key, name,
                  QString(kDwordPrefix) + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')));
}

bool UserRegistry::WriteString(const QString& key, const QString& name, const QString& value)
{
    return Change(m_filePath, key, name, QString(kStringPrefix) + Escape(value));
}

bool UserRegistry::DeleteValue(const QString& key, const QString& name)
{
    return Change(m_filePath, key, name, std::nullopt);
}
} // namespace platform
