#pragma once
// Stand-in programs for process tests: small scripts that write down how they were started, so a test can
// check the argument vector, the environment, the standard input and the session of a child it started.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

// Writes an executable file (mode 0755); missing parent folders are created.
inline bool WriteExecutable(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// A program at scriptPath that writes its arguments, each followed by a NUL, to outputBase + ".args", and its
// process id, session, standard input and a few environment variables to outputBase + ".info" (one
// "name=value" per line). The files are complete once the program has ended.
inline bool WriteRecordingProgram(const QString& scriptPath, const QString& outputBase)
{
    const QByteArray base = QFile::encodeName(outputBase);
    QByteArray text = "#!/bin/sh\n";
    text += "out='" + base + "'\n";
    text += "{\n"
            "  printf 'pid=%s\\n' \"$$\"\n"
            "  printf 'sid=%s\\n' \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
            "  printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"\n"
            "  printf 'HOME=%s\\n' \"${HOME-unset}\"\n"
            "  printf 'USER=%s\\n' \"${USER-unset}\"\n"
            "  printf 'LOGNAME=%s\\n' \"${LOGNAME-unset}\"\n"
            "  printf 'XDG_RUNTIME_DIR=%s\\n' \"${XDG_RUNTIME_DIR-unset}\"\n"
            "  printf 'XDG_CONFIG_HOME=%s\\n' \"${XDG_CONFIG_HOME-unset}\"\n"
            "  printf 'DISPLAY=%s\\n' \"${DISPLAY-unset}\"\n"
            "  printf 'PWD=%s\\n' \"$(pwd)\"\n"
            "} > \"$out.info.tmp\"\n"
            "printf '%s\\0' \"$@\" > \"$out.args.tmp\"\n"
            "mv \"$out.info.tmp\" \"$out.info\"\n"
            "mv \"$out.args.tmp\" \"$out.args\"\n";
    return WriteExecutable(scriptPath, text);
}

// The arguments a recording program wrote (its own name not included).
inline QStringList RecordedArguments(const QString& outputBase)
{
    QFile file(outputBase + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<not started>")};
    QStringList arguments;
    QByteArray data = file.readAll();
    if (data.endsWith('\0'))
        data.chop(1);
    else if (data.isEmpty())
        return arguments;
    for (const QByteArray& item : data.split('\0'))
        arguments << QString::fromUtf8(item);
    return arguments;
}

// One value of the .info file; empty when absent.
inline QString RecordedInfo(const QString& outputBase, const QString& name)
{
    QFile file(outputBase + QStringLiteral(".info"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray prefix = name.toUtf8() + '=';
    for (const QByteArray& line : file.readAll().split('\n'))
    {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    }
    return QString();
}

inline bool WasStarted(const QString& outputBase)
{
    return QFile::exists(outputBase + QStringLiteral(".info"));
}
