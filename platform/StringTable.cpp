#include "platform/StringTable.h"

#include <QFile>
#include <QHash>

namespace platform
{
namespace
{
// The table is a text file of lines "<id><TAB><text>"; in the text, "\n", "\t" and "\\" stand for a line break,
// a tab and a backslash. Lines starting with "#" and empty lines are comments.
QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size())
        {
            const QChar next = text[++i];
            if (next == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (next == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else
                out += next;
        }
        else
        {
            out += c;
        }
    }
    return out;
}

QHash<int, QString> LoadTable()
{
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/strings/de.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString all = QString::fromUtf8(file.readAll());
    const auto lines = QStringView(all).split(QLatin1Char('\n'));
    for (QStringView line : lines)
    {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0)
            continue;
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (ok)
            table.insert(id, Unescape(line.mid(tab + 1)));
    }
    return table;
}

const QHash<int, QString>& Table()
{
    static const QHash<int, QString> table = LoadTable();
    return table;
}
} // namespace

QString LoadStringRes(int id)
{
    return Table().value(id);
}

bool HasStringRes(int id)
{
    return Table().contains(id);
}
} // namespace platform
