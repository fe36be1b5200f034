// The help pages name the program's own words: every button, tab, page, label and menu entry a page sets in
// bold, and every text it quotes („…“), is a text the program shows (its string table, the icon's menu and a
// result row's menu), so that a renamed control or a page that describes another program shows here.
#include "FrameTestSupport.h"

#include "platform/StringTable.h"
#include "ui/frame/SystemTray.h"
#include "ui/grid/ScanResultGridControl.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// A text as the page writes it: blanks and line breaks as one blank, no '&' marks, no blanks at the ends
// and no colon after a label.
QString Plain(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// Every text the program shows as a word of its own.
QSet<QString> ProgramWords()
{
    QSet<QString> words;
    for (int id = 0; id < 65536; ++id)
        if (platform::HasStringRes(id))
        {
            words.insert(Plain(platform::LoadStringRes(id)));
        }
    auto backend = std::make_unique<FakeTrayBackend>();
    CSystemTray tray(std::move(backend));
    tray.Create(nullptr, QStringLiteral("Brenvik Drivers"), QIcon(), kTrayIconId, true);
    for (QAction* action : tray.Menu()->actions())
        if (!action->isSeparator())
            words.insert(Plain(action->text()));
    words.insert(Plain(CScanResultGridControl::IgnoreMenuText(false)));
    words.insert(Plain(CScanResultGridControl::IgnoreMenuText(true)));
    return words;
}

QString HelpFolder()
{
    return QStringLiteral(BRENVIK_SOURCE_DIR "/resources/help");
}
} // namespace

TEST(HelpPages, NameOnlyWordsTheProgramShows)
{
    const QSet<QString> words = ProgramWords();
    // the words every page is checked against are there
    for (const char* word : {"Scan starten", "Treiber ignorieren", "Nach neuen Treibern suchen", "Hardware ID"})
        ASSERT_TRUE(words.contains(QString::fromUtf8(word))) << word;

    const QStringList pages = QDir(HelpFolder()).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(pages.size(), 9);
    const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression quoted(QString::fromUtf8("„(.*?)“"), QRegularExpression::DotMatchesEverythingOption);
    int checked = 0;
    for (const QString& page : pages)
    {
        QFile file(HelpFolder() + QLatin1Char('/') + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
        const QString html = QString::fromUtf8(file.readAll());
        for (const QRegularExpression* marked : {&bold, &quoted})
            for (const QRegularExpressionMatch& match : marked->globalMatch(html))
            {
                const QString word = Plain(match.captured(1));
                // „...“ stands for the dots a cut text ends in
                if (word.isEmpty() || word == QStringLiteral("...") || word == QString::fromUtf8("…"))
                    continue;
                ++checked;
                EXPECT_TRUE(words.contains(word))
                    << page.toStdString() << " names \"" << word.toStdString() << "\", which the program does not show";
            }
    }
    EXPECT_GT(checked, 50);
}

// The results page selects a row and nothing more; the driver's details are the backup page's.
TEST(HelpPages, TheResultsPageDoesNotPromiseDetailsBelowTheList)
{
    QFile results(HelpFolder() + QStringLiteral("/results.html"));
    ASSERT_TRUE(results.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(results.readAll()).simplified();
    EXPECT_FALSE(text.contains(QStringLiteral("Hardware ID")));
    EXPECT_FALSE(text.contains(QStringLiteral("darunter die Einzelheiten")));
    QFile backup(HelpFolder() + QStringLiteral("/backup.html"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(backup.readAll()).contains(QStringLiteral("<b>Hardware ID</b>")));
}
