#pragma once
// The data (heap and private mappings) a process holds, and work run in a child process whose data may grow
// only so far (RLIMIT_DATA): for tests that bound what reading a large or crafted file may allocate.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// In bytes; 0 when it cannot be read.
inline qint64 DataBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
    {
        if (line.startsWith("VmData:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Runs work in a child process whose data may grow by at most extraBytes beyond what it holds when the work
// begins. The child's exit status: 0 when work says true, 3 when it says false, 2 when no limit could be set,
// 4 when it ran out of memory; -1 when it did not end by itself, -2 when no child could be started.
inline int ExitOfWorkWithDataLimit(qint64 extraBytes, const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -2;
    if (child == 0)
    {
        const qint64 data = DataBytes();
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(data + extraBytes);
        if (data == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0)
            ::_exit(2);
        try
        {
            ::_exit(work() ? 0 : 3);
        }
        catch (...)
        {
            ::_exit(4); // out of memory
        }
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
