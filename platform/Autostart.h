#pragma once
// Logon tasks kept as XDG autostart entries: the task "drivers" is the file
// $XDG_CONFIG_HOME/autostart/drivers.desktop. A task is created with its program, switched off by
// "Hidden=true" (the autostart rule for an entry that counts as deleted) and on again by "Hidden=false", and
// deleted with its file. The start delay goes into the program's own "/Y:<seconds>" switch, which every
// desktop honours. Entries are written atomically; nothing is ever written outside the autostart folder.
//
// RunTaskCommand understands the task scheduler's command lines, as our "schtasks" program receives them:
//   /Create [/F] /SC ONLOGON [/DELAY mmmm:ss] [/RL LIMITED|HIGHEST] /TN name /TR program
//   /Change /TN name /ENABLE | /DISABLE
//   /Delete [/F] /TN name
// Verbs and options are matched without regard to case and may come in any order. The program of /TR is one
// absolute path, either bare or in single quotes (the form '"PATH"' arrives as 'PATH' once the command line
// is split). The run level has no counterpart here and is only checked.
//
// A logon start looks after the same machine and service as the start that registered it: /Create writes
// the variables that choose them (BRENVIK_MACHINE, BRENVIK_SERVICE, BRENVIK_CA_FILE), as far as they are set
// in the environment it runs with, into the entry, as `env "NAME=value" ... "program"` in its Exec line. A
// file or folder given relative to the current folder is written as an absolute path.
//
// A start from scripts/start.sh talks to the reference service that script started, whose address ends with
// that run: the script sets BRENVIK_LOGON_SCRIPT to itself, and the entry then runs `bash "<script>"` in
// place of the program, without that address, but with the script's own choices (BRENVIK_CATALOG,
// BRENVIK_PACKAGES, BUILD_DIR): the logon start starts a reference service of its own and the window
// against it, as the start that registered it did.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

namespace platform
{
// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart); empty when neither variable is usable.
QString AutostartFolder();

// A task name is one plain file-name component: not empty, not "." or "..", without "/", "\", ":" or control
// characters.
bool IsPlainTaskName(const QString& name);

// Whether text holds a control character (C0, DEL or C1).
bool HoldsControlCharacter(const QString& text);

// Whether text holds U+FFFD, the character a name or variable read from the system gets where its bytes are
// no UTF-8: written into an entry (which is UTF-8) it would name something else.
bool HoldsUndecodedBytes(const QString& text);

// One argument of an Exec line, quoted by the Desktop Entry rules: in double quotes, with a backslash before
// '"', '`', '$' and '\', and every '%' doubled.
QString QuoteExecArgument(const QString& argument);

// A string value of a desktop entry with the general escapes: "\\" for a backslash, "\n", "\t", "\r" for
// those characters, and "\s" for a blank at the start.
QString EscapeEntryValue(const QString& value);

// The variables a logon start is given, in this order: name and value.
using TaskEnvironment = QList<std::pair<QString, QString>>;

// The script a logon start runs in place of the program: the value of BRENVIK_LOGON_SCRIPT, which
// scripts/start.sh sets to itself (made absolute against the current folder); empty when it is not set.
QString LogonScript();

// The variables of this process that choose the machine, the service and its certificate authority, each
// when set; the values of BRENVIK_MACHINE and BRENVIK_CA_FILE made absolute against the current folder.
// With a logon script, BRENVIK_SERVICE is left out (the script starts a service of its own) and the
// script's BRENVIK_CATALOG, BRENVIK_PACKAGES and BUILD_DIR are carried, also made absolute.
TaskEnvironment CarriedEnvironment();

// The complete entry of a task: its name, the program (or, when a logon script is given, "bash" with that
// script) with the start delay, started through "env" with the variables when there are any, enabled.
QByteArray BuildTaskEntry(const QString& taskName, const QString& programPath, int delaySeconds,
                          const TaskEnvironment& environment = {}, const QString& logonScript = {});

// The exit status of a /Change or /Delete whose task does not exist.
constexpr int kNoSuchTask = 3;

struct TaskCommandResult
{
    // 0 success; 1 the command could not be carried out (the task exists without /F, cannot be read or
    // written); 2 a command line that cannot be used (see the program's usage); kNoSuchTask (3) the task of
    // /Change or /Delete does not exist
    int exitCode = 0;
    QString message;  // one line: for standard output on success, for standard error on failure
};

// Carries out one command (the arguments after the program's name) on the entries of autostartFolder; a
// task created gets the variables of environment, and runs logonScript, when given, in place of its program
// (a script that is no absolute path, or that an entry cannot carry, fails the /Create). A variable whose
// value an entry cannot carry (a control character, a "%" or bytes that are no UTF-8) fails the /Create; a
// program of /TR that holds one of them is a command line it cannot use. /Change reads only a regular file
// (or a link to one) as an entry: a folder, a pipe or a device in its place fails.
TaskCommandResult RunTaskCommand(const QStringList& arguments, const QString& autostartFolder,
                                 const TaskEnvironment& environment = {}, const QString& logonScript = {});
} // namespace platform
