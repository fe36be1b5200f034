#include "platform/StringTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

struct StringCase
{
    int id;
    const char16_t* text;
};

// A few texts that exercise what the table has to carry through unchanged: umlauts, "&" mnemonics,
// printf placeholders, an en dash, leading and trailing blanks and line breaks.
const StringCase kStringCases[] = {
    {766, u"Brenvik Drivers"},
    {57344, u"Brenvik Drivers"},
    {795, u"Öffnen"},
    {641, u"&Abbrechen"},
    {739, u"Treiber nicht &ignorieren"},
    {660, u"Download des Treibers für %s fehlgeschlagen. Bitte versuchen Sie es erneut."},
    {775, u"%d VERALTETER Treiber gefunden!"},
    {732, u"%s \u2013 Nicht installiert"},
    {797, u"%s - Aktuelles: %s -> Neues: %s"},
    {617, u"Brenvik Drivers\u2122 "},
    {645, u"Letzter Scan: "},
    {768, u"  veraltete oder fehlenden Treiber auf Ihrem PC gefunden."},
    {663, u"Ein Update für Brenvik Drivers ist verfügbar.\nBitte aktualisieren Sie Ihre Installation auf die "
          u"neueste Version!"},
    {602, u"Die aktuellen Einstellungen der Anzeige lassen eine korrekte Anzeige der Anwendung nicht zu.\r\n"
          u"Bitte korrigieren Sie den Anzeigemodus und starten Sie die Anwendung neu."},
    {786, u"Ihr Computer wird auf Treiberprobleme und Aktualisierungen\nüberprüft.  Das kann einige Minuten "
          u"dauern. Bitte warten..."},
    {758,
     u"Der Sicherungs-Ordner existiert nicht. Bitte ändern Sie den Sicherungs-Ordner in den Einstellungen."},
};
} // namespace

TEST(StringTable, TextsComeBackExactly)
{
    for (const StringCase& c : kStringCases)
    {
        SCOPED_TRACE(c.id);
        const QString expected = QString::fromUtf16(c.text);
        EXPECT_TRUE(platform::HasStringRes(c.id));
        EXPECT_EQ(Utf8(platform::LoadStringRes(c.id)), Utf8(expected));
    }
}

TEST(StringTable, DescriptionStartsWithRoomForTheBoldProductName)
{
    const QString text = platform::LoadStringRes(805);
    EXPECT_TRUE(text.startsWith(QString(37, QLatin1Char(' ')) + QStringLiteral("ist eines der am besten")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("vermeiden so Probleme und Abstürze.")));
}

TEST(StringTable, MissingIdsGiveEmptyText)
{
    // 100, 771 and 772 are looked up by the program but deliberately have no entry.
    for (int id : {100, 771, 772, 0, -1, 639, 99999})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(platform::HasStringRes(id));
        EXPECT_TRUE(platform::LoadStringRes(id).isEmpty());
    }
}

TEST(StringTable, EngineMessagesArePresent)
{
    for (int id : {616, 650, 651, 652, 660, 663, 723, 747, 757, 758, 766})
    {
        SCOPED_TRACE(id);
        EXPECT_TRUE(platform::HasStringRes(id));
        EXPECT_FALSE(platform::LoadStringRes(id).isEmpty());
    }
}

// Walks the embedded table file itself: a malformed line would be dropped silently by the reader, and a
// duplicate id would let the later line win without notice.
TEST(StringTable, ResourceFileIsWellFormed)
{
    QFile file(QStringLiteral(":/strings/de.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.contains('\r')) << "carriage returns belong in the text as \\r";
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString all = decoder(bytes);
    ASSERT_FALSE(decoder.hasError()) << "the table is not valid UTF-8";

    const QRegularExpression entry(QStringLiteral("^([0-9]+)\\t(.*)$"));
    const QRegularExpression badEscape(QStringLiteral("\\\\(?:[^nrt\\\\]|$)"));
    QSet<int> seen;
    int previous = -1;
    int entries = 0;
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n)
    {
        const QString& line = lines[n];
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        SCOPED_TRACE("line " + std::to_string(n + 1) + ": " + Utf8(line));
        const QRegularExpressionMatch m = entry.match(line);
        ASSERT_TRUE(m.hasMatch()) << "expected <id><TAB><text>";
        bool ok = false;
        const int id = m.captured(1).toInt(&ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(seen.contains(id)) << "duplicate id " << id;
        EXPECT_GT(id, previous) << "ids out of order";
        EXPECT_FALSE(m.captured(2).isEmpty()) << "an entry without text";
        // Escapes are consumed pairwise, so "\\\\n" (an escaped backslash before an n) is not flagged.
        QString text = m.captured(2);
        text.replace(QStringLiteral("\\\\"), QString());
        EXPECT_FALSE(badEscape.match(text).hasMatch()) << "unknown escape";
        EXPECT_TRUE(platform::HasStringRes(id));
        seen.insert(id);
        previous = id;
        ++entries;
    }
    EXPECT_GT(entries, 100);
}

// The messages this program adds to the table (ids 960 and above, below the framework's 57344) quote in
// German: „…“, never straight quotation marks, every opening mark closed before the next opens.
TEST(StringTable, OwnMessagesQuoteInGerman)
{
    int own = 0;
    for (int id = 960; id < 57344; ++id)
    {
        if (!platform::HasStringRes(id))
            continue;
        ++own;
        const QString text = platform::LoadStringRes(id);
        SCOPED_TRACE(std::to_string(id) + ": " + Utf8(text));
        EXPECT_FALSE(text.contains(QLatin1Char('"'))) << "a straight quotation mark";
        bool open = false;
        for (const QChar c : text)
        {
            if (c == QChar(0x201E)) // „
            {
                EXPECT_FALSE(open) << "„ inside a quotation";
                open = true;
            }
            else if (c == QChar(0x201C)) // “
            {
                EXPECT_TRUE(open) << "“ without its „";
                open = false;
            }
        }
        EXPECT_FALSE(open) << "„ not closed";
    }
    EXPECT_GT(own, 50);
    EXPECT_EQ(Utf8(platform::LoadStringRes(1039)), Utf8(QString::fromUtf8("Die Hilfedatei „%s“ wurde nicht gefunden.")));
    // the settings file is what can be read again, not the settings
    EXPECT_TRUE(platform::LoadStringRes(1047).contains(
        QString::fromUtf8("können erst gespeichert werden, wenn die Datei wieder gelesen werden kann.")));
}
