#pragma once
// The data (heap and private mappings) this process holds, for tests that bound what a child process may
// allocate with RLIMIT_DATA.
#include <QByteArray>
#include <QFile>
#include <QString>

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
