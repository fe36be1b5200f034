#pragma once
// Reads a desktop entry's Exec line back the way a desktop reads it, independent of the code that writes it.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads an Exec value back the way a desktop reads it: string escapes first, then the quoting of arguments,
// then "%%". Independent of the code under test.
inline QStringList DecodeExec(const QString& stored)
{
    QString value;
    for (qsizetype i = 0; i < stored.size(); ++i)
    {
        if (stored[i] == u'\\' && i + 1 < stored.size())
        {
            const QChar next = stored[++i];
            value += next == u's'   ? QChar(u' ')
                     : next == u'n' ? QChar(u'\n')
                     : next == u't' ? QChar(u'\t')
                     : next == u'r' ? QChar(u'\r')
                                    : next;
            continue;
        }
        value += stored[i];
    }
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool started = false;
    for (qsizetype i = 0; i < value.size(); ++i)
    {
        const QChar c = value[i];
        if (quoted)
        {
            if (c == u'\\' && i + 1 < value.size() && QStringLiteral("\"`$\\").contains(value[i + 1]))
                current += value[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        }
        else if (c == u'"')
        {
            quoted = started = true;
        }
        else if (c == u' ')
        {
            if (started)
                arguments << current.replace(QStringLiteral("%%"), QStringLiteral("%"));
            current.clear();
            started = false;
        }
        else
        {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments << current.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// The stored value of the entry's Exec key; empty when it has none.
inline QString ExecLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
    {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return QString();
}
