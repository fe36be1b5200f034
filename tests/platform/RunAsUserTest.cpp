#include "platform/RunAsUser.h"
#include "platform/Process.h"

#include "support/ScriptProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace platform;
using namespace std::chrono_literals;

UserIdentity Alice(const QByteArray& home = "/home/alice")
{
    UserIdentity user;
    user.uid = 1000;
    user.gid = 1000;
    user.groups = {1000, 27, 100};
    user.name = "alice";
    user.home = home;
    user.shell = "/bin/bash";
    return user;
}

// Credential calls that keep a log and fail where they are told to; they change nothing real.
class RecordingCalls : public ICredentialCalls
{
public:
    enum Fail
    {
        Nothing,
        Groups,
        Group,
        User,
        UserCallIgnored, // the user call reports success but the ids stay
        RootRegainable   // getting root back works
    };
    explicit RecordingCalls(Fail fail = Nothing) : m_fail(fail) {}

    int SetGroups(const gid_t* groups, std::size_t count) const override
    {
        std::string entry = "groups:";
        for (std::size_t i = 0; i < count; ++i)
            entry += (i ? "," : "") + std::to_string(groups[i]);
        log.push_back(entry);
        return m_fail == Groups ? EPERM : 0;
    }
    int SetGid(gid_t gid) const override
    {
        log.push_back("gid:" + std::to_string(gid));
        if (m_fail == Group)
            return EINVAL;
        m_gid = gid;
        return 0;
    }
    int SetUid(uid_t uid) const override
    {
        log.push_back("uid:" + std::to_string(uid));
        if (m_fail == User)
            return EAGAIN;
        if (uid == 0 && m_uid != 0)
        {
            if (m_fail != RootRegainable)
                return EPERM;
        }
        if (m_fail != UserCallIgnored)
            m_uid = uid;
        return 0;
    }
    void GetIds(uid_t ids[3], gid_t groupIds[3]) const override
    {
        log.push_back("getids");
        for (int i = 0; i < 3; ++i)
        {
            ids[i] = m_uid;
            groupIds[i] = m_gid;
        }
    }

    mutable std::vector<std::string> log;

private:
    Fail m_fail;
    mutable uid_t m_uid = 0;
    mutable gid_t m_gid = 0;
};

TEST(RunAsUserTest, DropsGroupsThenGroupThenUserAndStopsAtTheFirstFailure)
{
    struct Case
    {
        RecordingCalls::Fail fail;
        DropStep failedStep;
        int error;
        std::vector<std::string> log;
    };
    const std::vector<std::string> full = {"groups:1000,27,100", "gid:1000", "uid:1000", "getids", "uid:0"};
    const Case cases[] = {
        {RecordingCalls::Nothing, DropStep::None, 0, full},
        {RecordingCalls::Groups, DropStep::Groups, EPERM, {"groups:1000,27,100"}},
        {RecordingCalls::Group, DropStep::Group, EINVAL, {"groups:1000,27,100", "gid:1000"}},
        {RecordingCalls::User, DropStep::User, EAGAIN, {"groups:1000,27,100", "gid:1000", "uid:1000"}},
        {RecordingCalls::UserCallIgnored,
         DropStep::Verify,
         EPERM,
         {"groups:1000,27,100", "gid:1000", "uid:1000", "getids"}},
        {RecordingCalls::RootRegainable, DropStep::Verify, EPERM, full},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.fail));
        RecordingCalls calls(c.fail);
        const DropOutcome outcome = DropRights(calls, Alice());
        EXPECT_EQ(outcome.failed, c.failedStep);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.ok(), c.failedStep == DropStep::None);
        EXPECT_EQ(calls.log, c.log);
    }

    // dropping to root itself has nothing to check about getting root back
    UserIdentity root;
    root.groups = {0};
    RecordingCalls calls;
    EXPECT_TRUE(DropRights(calls, root).ok());
    EXPECT_EQ(calls.log, (std::vector<std::string>{"groups:0", "gid:0", "uid:0", "getids"}));
}

class FakeIdentity : public ISystemIdentity
{
public:
    uid_t EffectiveUid() const override { return euid; }
    uid_t RealUid() const override { return ruid; }
    std::optional<QByteArray> Environment(const char* name) const override
    {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<UserIdentity> LookupUser(uid_t uid) const override
    {
        const auto it = accounts.find(uid);
        if (it == accounts.end())
            return std::nullopt;
        return it->second;
    }

    uid_t euid = 0;
    uid_t ruid = 0;
    std::map<std::string, QByteArray> env;
    std::map<uid_t, UserIdentity> accounts;
};

TEST(RunAsUserTest, ChoosesTheInvokingUserOnlyWhenRunningAsRoot)
{
    UserIdentity bob = Alice();
    bob.uid = 1001;
    bob.name = "bob";
    struct Case
    {
        const char* what;
        uid_t euid;
        const char* pkexec; // nullptr: not set
        const char* sudo;
        DesktopUserChoice::Kind kind;
        uid_t uid;
    };
    // clang-format off
    const Case cases[] = {
        {"not root",                      1000, nullptr, "1001",  DesktopUserChoice::Self,   0},
        {"root without invoking user",    0,    nullptr, nullptr, DesktopUserChoice::Self,   0},
        {"sudo",                          0,    nullptr, "1000",  DesktopUserChoice::AsUser, 1000},
        {"pkexec before sudo",            0,    "1001",  "1000",  DesktopUserChoice::AsUser, 1001},
        {"empty pkexec counts as unset",  0,    "",      "1000",  DesktopUserChoice::AsUser, 1000},
        {"invoked by root",               0,    nullptr, "0",     DesktopUserChoice::Self,   0},
        {"not a number",                  0,    nullptr, "12ab",  DesktopUserChoice::Refuse, 0},
        {"negative",                      0,    nullptr, "-1",    DesktopUserChoice::Refuse, 0},
        {"leading blank",                 0,    nullptr, " 1000", DesktopUserChoice::Refuse, 0},
        {"reserved id",                   0,    nullptr, "4294967295", DesktopUserChoice::Refuse, 0},
        {"too large",                     0,    nullptr, "99999999999", DesktopUserChoice::Refuse, 0},
        {"bad pkexec wins over good sudo", 0,   "x",     "1000",  DesktopUserChoice::Refuse, 0},
        {"no such account",               0,    nullptr, "2000",  DesktopUserChoice::Refuse, 0},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeIdentity identity;
        identity.euid = c.euid;
        identity.ruid = c.euid;
        identity.accounts = {{1000, Alice()}, {1001, bob}};
        if (c.pkexec)
            identity.env["PKEXEC_UID"] = c.pkexec;
        if (c.sudo)
            identity.env["SUDO_UID"] = c.sudo;
        const DesktopUserChoice choice = ChooseDesktopUser(identity);
        EXPECT_EQ(choice.kind, c.kind);
        if (c.kind == DesktopUserChoice::AsUser)
        {
            EXPECT_EQ(choice.user.uid, c.uid);
            EXPECT_EQ(choice.user.groups, Alice().groups);
        }
    }

    FakeIdentity identity;
    identity.ruid = 1234;
    EXPECT_EQ(DesktopUid(identity), 1234u);
    identity.env["SUDO_UID"] = "1000";
    EXPECT_EQ(DesktopUid(identity), 1000u);
    identity.env["SUDO_UID"] = "junk";
    EXPECT_EQ(DesktopUid(identity), 1234u);
}

TEST(RunAsUserTest, ChildEnvironmentIsTheUsersAndKeepsOnlyTheDisplay)
{
    FakeIdentity current;
    current.env = {{"PATH", "/usr/sbin:/usr/bin"},
                   {"HOME", "/root"},
                   {"USER", "root"},
                   {"DISPLAY", ":0"},
                   {"XAUTHORITY", "/home/alice/.Xauthority"},
                   {"LANG", "de_DE.UTF-8"},
                   {"XDG_CONFIG_HOME", "/root/.config"},
                   {"LD_PRELOAD", "/tmp/evil.so"},
                   {"SUDO_UID", "1000"}};
    EXPECT_EQ(EnvironmentForUser(Alice(), current),
              (QStringList{"PATH=/usr/sbin:/usr/bin", "HOME=/home/alice", "USER=alice", "LOGNAME=alice",
                           "SHELL=/bin/bash", "XDG_RUNTIME_DIR=/run/user/1000", "DISPLAY=:0",
                           "XAUTHORITY=/home/alice/.Xauthority",
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "LANG=de_DE.UTF-8"}));

    FakeIdentity bare;
    EXPECT_EQ(EnvironmentForUser(Alice(), bare).front(), QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"));
}

TEST(RunAsUserTest, ReadsProcessIdsAndFindsTheNearestAncestorOfAUser)
{
    TempFolder proc;
    const auto status = [&](int pid, int parent, const char* uidLine)
    {
        QByteArray text = "Name:\tx\nState:\tS (sleeping)\nPPid:\t" + QByteArray::number(parent) + "\n";
        if (uidLine)
            text += QByteArray(uidLine) + "\n";
        text += "Gid:\t0\t0\t0\t0\n";
        proc.Write(QStringLiteral("%1/status").arg(pid), text);
    };
    status(1, 0, "Uid:\t0\t0\t0\t0");
    status(3, 1, "Uid:\t1000\t1000\t1000\t1000"); // the user's shell
    status(5, 3, "Uid:\t0\t0\t0\t0");             // sudo
    status(10, 5, "Uid:\t1000\t0\t0\t0");         // the program: real user 1000, effective root
    status(7, 1, nullptr);
    status(8, 1, "Uid:\tjunk\t0\t0\t0");
    status(20, 21, "Uid:\t0\t0\t0\t0"); // a loop in a damaged table
    status(21, 20, "Uid:\t0\t0\t0\t0");

    const ProcessReading program = ReadProcessIds(proc.Path(), 10);
    EXPECT_EQ(program.state, ProcessReadState::Read);
    EXPECT_EQ(program.ids.parent, 5);
    EXPECT_EQ(program.ids.realUid, 1000u);
    EXPECT_EQ(program.ids.effectiveUid, 0u);
    EXPECT_EQ(ReadProcessIds(proc.Path(), 7).state, ProcessReadState::Malformed);
    EXPECT_EQ(ReadProcessIds(proc.Path(), 8).state, ProcessReadState::Malformed);
    EXPECT_EQ(ReadProcessIds(proc.Path(), 99).state, ProcessReadState::Missing);
    EXPECT_EQ(ReadProcessIds(proc.Path(), 0).state, ProcessReadState::Missing);

    EXPECT_EQ(FindAncestorOfUser(proc.Path(), 10, 1000), 3);
    EXPECT_EQ(FindAncestorOfUser(proc.Path(), 10, 0), 5);
    EXPECT_EQ(FindAncestorOfUser(proc.Path(), 10, 4242), 0);
    EXPECT_EQ(FindAncestorOfUser(proc.Path(), 99, 0), 0);
    EXPECT_EQ(FindAncestorOfUser(proc.Path(), 20, 1000), 0);

    // the real table knows this process
    const ProcessReading self = ReadProcessIds(QStringLiteral("/proc"), ::getpid());
    EXPECT_EQ(self.state, ProcessReadState::Read);
    EXPECT_EQ(self.ids.effectiveUid, ::geteuid());
    EXPECT_EQ(self.ids.parent, ::getppid());
}

// Credential calls for a forked child: they change nothing and keep no log (a child between fork and exec
// must not allocate); they fail at the step they are told to.
class ChildCalls : public ICredentialCalls
{
public:
    ChildCalls(DropStep fail, uid_t uid, gid_t gid) : m_fail(fail), m_uid(uid), m_gid(gid) {}
    int SetGroups(const gid_t*, std::size_t) const override { return m_fail == DropStep::Groups ? EPERM : 0; }
    int SetGid(gid_t) const override { return m_fail == DropStep::Group ? EPERM : 0; }
    int SetUid(uid_t uid) const override
    {
        if (uid == 0)
            return EPERM; // root cannot be regained
        return m_fail == DropStep::User ? EPERM : 0;
    }
    void GetIds(uid_t ids[3], gid_t groupIds[3]) const override
    {
        for (int i = 0; i < 3; ++i)
        {
            ids[i] = m_fail == DropStep::Verify ? 0 : m_uid;
            groupIds[i] = m_gid;
        }
    }

private:
    DropStep m_fail;
    uid_t m_uid;
    gid_t m_gid;
};

TEST(RunAsUserTest, ChildStartsAsTheUserOrNotAtAll)
{
    TempFolder temp;
    const QString program = temp.FilePath(QStringLiteral("record"));
    const QString output = temp.FilePath(QStringLiteral("out"));
    ASSERT_TRUE(WriteRecordingProgram(program, output));
    const QString home = temp.FilePath(QStringLiteral("home"));
    temp.Write(QStringLiteral("home/.keep"), "");
    const UserIdentity user = Alice(QFile::encodeName(home));

    for (DropStep fail : {DropStep::Groups, DropStep::Group, DropStep::User, DropStep::Verify})
    {
        SCOPED_TRACE(static_cast<int>(fail));
        const ChildCalls calls(fail, user.uid, user.gid);
        SpawnRequest request;
        request.program = program;
        request.arguments = QStringList{program, QStringLiteral("https://example.test/")};
        request.runAs = user;
        request.credentials = &calls;
        const SpawnResult result = Spawn(request);
        EXPECT_EQ(result.result, kResultAccessDenied);
        EXPECT_EQ(result.child, 0u);
        EXPECT_FALSE(WasStarted(output)); // nothing was executed
    }

    const ChildCalls calls(DropStep::None, user.uid, user.gid);
    SpawnRequest request;
    request.program = program;
    request.arguments = QStringList{program, QStringLiteral("https://example.test/?a=1;b=$(id)")};
    request.runAs = user;
    request.credentials = &calls;
    request.hidden = true;
    const SpawnResult result = Spawn(request);
    ASSERT_EQ(result.result, kResultOk);
    ASSERT_TRUE(WaitForChild(result.child, 60s));
    EXPECT_EQ(RecordedArguments(output), QStringList{"https://example.test/?a=1;b=$(id)"});
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("HOME")), home);
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("USER")), QStringLiteral("alice"));
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("LOGNAME")), QStringLiteral("alice"));
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("XDG_RUNTIME_DIR")), QStringLiteral("/run/user/1000"));
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("XDG_CONFIG_HOME")), QStringLiteral("unset"));
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("PWD")), home);
    EXPECT_EQ(RecordedInfo(output, QStringLiteral("stdin")), QStringLiteral("/dev/null"));

    // a program that cannot be executed reports why
    request.program = temp.FilePath(QStringLiteral("missing"));
    EXPECT_EQ(Spawn(request).result, static_cast<ResultCode>(0x80070002u));
}
} // namespace
