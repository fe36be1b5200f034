#include "platform/RunAsUser.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
namespace
{
// Raw system calls: they change the credentials of the calling thread only, which is right in a child between
// fork and exec (it has one thread) and keeps the C library's cross-thread machinery out of that child.
class RawCredentialCalls : public ICredentialCalls
{
public:
    int SetGroups(const gid_t* groups, std::size_t count) const override
    {
        return ::syscall(SYS_setgroups, count, groups) == 0 ? 0 : errno;
    }
    int SetGid(gid_t gid) const override { return ::syscall(SYS_setresgid, gid, gid, gid) == 0 ? 0 : errno; }
    int SetUid(uid_t uid) const override { return ::syscall(SYS_setresuid, uid, uid, uid) == 0 ? 0 : errno; }
    void GetIds(uid_t ids[3], gid_t groupIds[3]) const override
    {
        if (::syscall(SYS_getresuid, &ids[0], &ids[1], &ids[2]) != 0)
            ids[0] = ids[1] = ids[2] = static_cast<uid_t>(-1);
        if (::syscall(SYS_getresgid, &groupIds[0], &groupIds[1], &groupIds[2]) != 0)
            groupIds[0] = groupIds[1] = groupIds[2] = static_cast<gid_t>(-1);
    }
};

class RunningSystemIdentity : public ISystemIdentity
{
public:
    uid_t EffectiveUid() const override { return ::geteuid(); }
    uid_t RealUid() const override { return ::getuid(); }
    std::optional<QByteArray> Environment(const char* name) const override
    {
        const char* value = ::getenv(name);
        if (!value)
            return std::nullopt;
        return QByteArray(value);
    }
    std::optional<UserIdentity> LookupUser(uid_t uid) const override
    {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
        passwd entry{};
        passwd* found = nullptr;
        for (;;)
        {
            const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
            if (rc == ERANGE && buffer.size() < (1u << 20))
            {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (rc != 0 || !found)
                return std::nullopt;
            break;
        }
        UserIdentity user;
        user.uid = found->pw_uid;
        user.gid = found->pw_gid;
        user.name = found->pw_name;
        user.home = found->pw_dir;
        user.shell = found->pw_shell;

        int count = 32;
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            user.groups.assign(static_cast<std::size_t>(count), 0);
            int n = count;
            if (::getgrouplist(user.name.constData(), user.gid, user.groups.data(), &n) >= 0)
            {
                user.groups.resize(static_cast<std::size_t>(n));
                return user;
            }
            count = n > count ? n : count * 2;
        }
        return std::nullopt; // the group list cannot be read: the user cannot be set up completely
    }
};

// A plain decimal user id ("1000"); nothing for anything else, and for the reserved id -1.
std::optional<uid_t> ParseUid(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    quint64 value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<quint64>(c - '0');
    }
    if (value >= 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uid_t>(value);
}

// The variable that names the invoking user: PKEXEC_UID first, then SUDO_UID; empty ones count as unset.
std::optional<QByteArray> InvokingUserVariable(const ISystemIdentity& identity)
{
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"})
    {
        std::optional<QByteArray> value = identity.Environment(name);
        if (value && !value->isEmpty())
            return value;
    }
    return std::nullopt;
}
} // namespace

const ICredentialCalls& SystemCredentialCalls()
{
    static const RawCredentialCalls calls;
    return calls;
}

const ISystemIdentity& SystemIdentity()
{
    static const RunningSystemIdentity identity;
    return identity;
}

DropOutcome DropRights(const ICredentialCalls& calls, const UserIdentity& user)
{
    if (const int error = calls.SetGroups(user.groups.data(), user.groups.size()))
        return {DropStep::Groups, error};
    if (const int error = calls.SetGid(user.gid))
        return {DropStep::Group, error};
    if (const int error = calls.SetUid(user.uid))
        return {DropStep::User, error};

    uid_t ids[3];
    gid_t groupIds[3];
    calls.GetIds(ids, groupIds);
    for (int i = 0; i < 3; ++i)
    {
        if (ids[i] != user.uid || groupIds[i] != user.gid)
            return {DropStep::Verify, EPERM};
    }
    // Once the user is not root, getting root back must be impossible.
    if (user.uid != 0 && calls.SetUid(0) == 0)
        return {DropStep::Verify, EPERM};
    return {};
}

DesktopUserChoice ChooseDesktopUser(const ISystemIdentity& identity)
{
    DesktopUserChoice choice;
    if (identity.EffectiveUid() != 0)
        return choice;
    const std::optional<QByteArray> variable = InvokingUserVariable(identity);
    if (!variable)
        return choice;
    const std::optional<uid_t> uid = ParseUid(*variable);
    if (!uid)
    {
        choice.kind = DesktopUserChoice::Refuse;
        return choice;
    }
    if (*uid == 0)
        return choice;
    std::optional<UserIdentity> user = identity.LookupUser(*uid);
    if (!user || user->uid != *uid)
    {
        choice.kind = DesktopUserChoice::Refuse;
        return choice;
    }
    choice.kind = DesktopUserChoice::AsUser;
    choice.user = std::move(*user);
    return choice;
}

uid_t DesktopUid(const ISystemIdentity& identity)
{
    if (const std::optional<QByteArray> variable = InvokingUserVariable(identity))
    {
        if (const std::optional<uid_t> uid = ParseUid(*variable))
            return *uid;
    }
    return identity.RealUid();
}

QStringList EnvironmentForUser(const UserIdentity& user, const ISystemIdentity& current)
{
    const auto text = [](const QByteArray& bytes) { return QFile::decodeName(bytes); };
    QStringList env;
    const std::optional<QByteArray> path = current.Environment("PATH");
    env << QStringLiteral("PATH=") +
               (path && !path->isEmpty() ? text(*path) : QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    env << QStringLiteral("HOME=") + text(user.home);
    env << QStringLiteral("USER=") + text(user.name);
    env << QStringLiteral("LOGNAME=") + text(user.name);
    if (!user.shell.isEmpty())
        env << QStringLiteral("SHELL=") + text(user.shell);
    const QString runtime = QStringLiteral("/run/user/") + QString::number(user.uid);
    env << QStringLiteral("XDG_RUNTIME_DIR=") + runtime;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "LANG",
                             "LANGUAGE", "LC_ALL"})
    {
        if (const std::optional<QByteArray> value = current.Environment(name))
            env << QString::fromLatin1(name) + QLatin1Char('=') + text(*value);
        else if (qstrcmp(name, "DBUS_SESSION_BUS_ADDRESS") == 0)
            env << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtime + QStringLiteral("/bus");
    }
    return env;
}

ProcessReading ReadProcessIds(const QString& procRoot, pid_t pid)
{
    ProcessReading reading;
    if (pid <= 0)
        return reading;
    QFile file(procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/status"));
    if (!file.open(QIODevice::ReadOnly))
        return reading;
    const QByteArray status = file.read(64 * 1024);
    reading.state = ProcessReadState::Malformed;
    bool haveUid = false;
    for (const QByteArray& line : status.split('\n'))
    {
        if (line.startsWith("PPid:"))
        {
            bool ok = false;
            const int parent = line.mid(5).trimmed().toInt(&ok);
            reading.ids.parent = ok && parent > 0 ? parent : 0;
        }
        else if (line.startsWith("Uid:"))
        {
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            if (fields.size() < 2)
                continue;
            bool okReal = false;
            bool okEffective = false;
            const qulonglong real = fields[0].toULongLong(&okReal);
            const qulonglong effective = fields[1].toULongLong(&okEffective);
            if (!okReal || !okEffective || real > 0xFFFFFFFFull || effective > 0xFFFFFFFFull)
                continue;
            reading.ids.realUid = static_cast<uid_t>(real);
            reading.ids.effectiveUid = static_cast<uid_t>(effective);
            haveUid = true;
        }
    }
    if (haveUid)
        reading.state = ProcessReadState::Read;
    return reading;
}

pid_t FindAncestorOfUser(const QString& procRoot, pid_t start, uid_t uid)
{
    pid_t current = start;
    for (int generation = 0; generation < 64; ++generation)
    {
        const ProcessReading reading = ReadProcessIds(procRoot, current);
        if (reading.state == ProcessReadState::Missing || reading.ids.parent <= 0)
            return 0;
        const pid_t parent = reading.ids.parent;
        const ProcessReading parentReading = ReadProcessIds(procRoot, parent);
        if (parentReading.state == ProcessReadState::Read && parentReading.ids.realUid == uid)
            return parent;
        current = parent;
    }
    return 0;
}
} // namespace platform
