#pragma once
// Starting a child as the desktop user when the program runs as root. Under sudo or pkexec the user who asked
// for the rights is named by SUDO_UID or PKEXEC_UID; what the program starts for that user (the browser) runs
// with that user's identity, never as root. Dropping rights is all or nothing: when any step fails, nothing
// is started.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform
{
// The identity a child is started with.
struct UserIdentity
{
    uid_t uid = 0;
    gid_t gid = 0;             // primary group
    std::vector<gid_t> groups; // supplementary groups, the primary one included
    QByteArray name;
    QByteArray home;
    QByteArray shell;
};

// The system calls that change a process's credentials. Between fork and exec only these run, so the real
// ones are raw system calls that act on the calling thread alone; fakes must not allocate.
class ICredentialCalls
{
public:
    virtual ~ICredentialCalls() = default;
    // Each returns 0 on success or an errno value.
    virtual int SetGroups(const gid_t* groups, std::size_t count) const = 0;
    virtual int SetGid(gid_t gid) const = 0;                        // real, effective and saved group
    virtual int SetUid(uid_t uid) const = 0;                        // real, effective and saved user
    virtual void GetIds(uid_t ids[3], gid_t groupIds[3]) const = 0; // real, effective, saved
};

// The running system's calls.
const ICredentialCalls& SystemCredentialCalls();

enum class DropStep
{
    None, // every step succeeded
    Groups,
    Group,
    User,
    Verify // an id did not change, or root could be regained
};

struct DropOutcome
{
    DropStep failed = DropStep::None;
    int error = 0; // errno of the failed step (EPERM for a failed check)
    bool ok() const { return failed == DropStep::None; }
};

// Changes the calling process to the user: supplementary groups, then group, then user, then checks that
// real, effective and saved ids all changed and that root cannot be regained. Stops at the first failure.
// Safe between fork and exec when the calls are.
DropOutcome DropRights(const ICredentialCalls& calls, const UserIdentity& user);

// What the program learns about who runs it.
class ISystemIdentity
{
public:
    virtual ~ISystemIdentity() = default;
    virtual uid_t EffectiveUid() const = 0;
    virtual uid_t RealUid() const = 0;
    virtual std::optional<QByteArray> Environment(const char* name) const = 0;
    // The account of a user id with its groups; nothing when there is no such account.
    virtual std::optional<UserIdentity> LookupUser(uid_t uid) const = 0;
};

const ISystemIdentity& SystemIdentity();

// Whom a child for the desktop is started as.
struct DesktopUserChoice
{
    enum Kind
    {
        Self,   // as the program itself (not root, or root without an invoking user)
        AsUser, // as `user`
        Refuse  // root, an invoking user is named but cannot be used: start nothing
    } kind = Self;
    UserIdentity user;
};

// Root with PKEXEC_UID (first) or SUDO_UID naming a user other than root: that user. A variable that is set
// but is not a plain decimal user id, or a user id without an account, refuses. Not root, or no variable set,
// or the variable names root: the program itself.
DesktopUserChoice ChooseDesktopUser(const ISystemIdentity& identity);

// The user id the desktop belongs to: the invoking user's under sudo or pkexec (when the variable is a valid
// user id), else the program's real user id.
uid_t DesktopUid(const ISystemIdentity& identity);

// The environment for a child started as the user: PATH (the current one or a default), HOME, USER, LOGNAME
// and SHELL of the user, XDG_RUNTIME_DIR=/run/user/<uid>, and the display and language variables of the
// current environment (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, LANG, LANGUAGE,
// LC_ALL). Nothing else of the program's environment is passed on.
QStringList EnvironmentForUser(const UserIdentity& user, const ISystemIdentity& current);

// Facts read from a process table (/proc, or a copy of one in tests).
struct ProcessIds
{
    pid_t parent = 0;
    uid_t realUid = 0;
    uid_t effectiveUid = 0;
};
enum class ProcessReadState
{
    Missing,   // no such process, or its status cannot be read
    Malformed, // the status has no readable Uid line
    Read
};
struct ProcessReading
{
    ProcessReadState state = ProcessReadState::Missing;
    ProcessIds ids;
};
ProcessReading ReadProcessIds(const QString& procRoot, pid_t pid);

// The nearest ancestor of the process (its parent, the parent's parent, ...) whose real user is uid; 0 when
// there is none within 64 generations.
pid_t FindAncestorOfUser(const QString& procRoot, pid_t start, uid_t uid);
} // namespace platform
