// The help pages name the program's own words: every button, tab, page, label and menu entry a page sets in
// bold, and every text it quotes („…“), is a text the program shows (its string table, the icon's menu and a
// result row's menu), so that a renamed control or a page that describes another program shows here.
#include "FrameTestSupport.h"
#include "StatusTestSupport.h"

#include "platform/StringTable.h"
#include "ui/common/DpiScaler.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/frame/SystemTray.h"
#include "ui/grid/ScanResultGridControl.h"
#include "ui/views/ScanProgressView.h"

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

// A page's text with its tags kept and its blanks and line breaks made one blank.
QString PageText(const QString& page)
{
    QFile file(HelpFolder() + QLatin1Char('/') + page);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).simplified();
}

// The text of the caption the page shows right above a control: the nearest label whose bottom is at or above
// the control's top and that overlaps it sideways.
QString CaptionAbove(const QWidget& page, const QWidget& control)
{
    const QRect below = control.geometry();
    QString caption;
    int nearest = 1 << 30;
    for (const CTransparentStatic2* label : page.findChildren<CTransparentStatic2*>())
    {
        const QRect r = label->geometry();
        if (label == &control || r.bottom() >= below.top() + 2 || r.right() < below.left() ||
            r.left() > below.right() || label->Text().isEmpty())
            continue;
        if (below.top() - r.bottom() < nearest)
        {
            nearest = below.top() - r.bottom();
            caption = label->Text();
        }
    }
    return caption;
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

// The scan page of the help tells under which caption the device being read shows, and which caption stands
// over the bar, as the scan page shows them.
TEST(HelpPages, TheScanPageNamesTheCaptionsAsTheScanPageShowsThem)
{
    DpiScaler::SetForTesting(96, 96);
    TempFolder temp;
    std::unique_ptr<CDataStore> store = statustest::MakeStore(temp);
    CScanProgressView view(store.get(), nullptr, [] { return qint64(0); });
    view.resize(610, 400);
    view.OnInitialUpdate();
    QWidget* current = view.findChild<QWidget*>(QStringLiteral("1069"));
    QWidget* bar = view.findChild<QWidget*>(QStringLiteral("1070"));
    ASSERT_TRUE(current && bar);
    const QString overDevice = CaptionAbove(view, *current);
    const QString overBar = CaptionAbove(view, *bar);
    DpiScaler::ResetForTesting();
    ASSERT_FALSE(overDevice.isEmpty());
    ASSERT_FALSE(overBar.isEmpty());
    ASSERT_NE(overDevice, overBar);

    const QString help = PageText(QStringLiteral("scan.html"));
    EXPECT_TRUE(
        help.contains(QStringLiteral("unter <b>%1</b> das Gerät, das gerade gelesen wird").arg(overDevice)))
        << "the device being read shows under " << overDevice.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("unter <b>%1</b> einen Balken").arg(overBar)))
        << "the bar shows under " << overBar.toStdString();
}

// The program's messages call the web service it asks the "Treiber-Datenbank"; the help calls it so too, and
// by no other name.
TEST(HelpPages, CallTheDriverDatabaseAsTheProgramDoes)
{
    const QString database = QStringLiteral("Treiber-Datenbank");
    for (int id : {959, 961, 969, 979})
        ASSERT_TRUE(platform::LoadStringRes(id).contains(database)) << id;
    for (const QString& page : QDir(HelpFolder()).entryList({QStringLiteral("*.html")}, QDir::Files))
        EXPECT_FALSE(PageText(page).contains(QStringLiteral("dienst"), Qt::CaseInsensitive))
            << page.toStdString() << " names the driver database otherwise";
    for (const char* page : {"scan.html", "results.html"})
        EXPECT_TRUE(PageText(QString::fromUtf8(page)).contains(database)) << page;
}

// What the pages say of the window's ways, as the window behaves: a backup is one folder per driver, named
// after the device and version, that replaces an earlier backup of the same driver; the restore list holds
// those folders, and one restores one driver; "Suchen" on the settings page makes "Speichern" choosable,
// whether a folder was chosen or not.
TEST(HelpPages, DescribeTheWindowsWaysAsItBehaves)
{
    const struct
    {
        const char* page;
        const char* says;
    } statements[] = {
        {"backup.html", "Jeder Treiber kommt in einen eigenen Unterordner des Sicherungs-Ordners"},
        {"backup.html", "eine frühere Sicherung desselben Treibers wird dabei ersetzt"},
        {"restore.html", "zeigt die gesicherten Treiber im aktuellen Wiederherstellungs-Ordner"},
        {"restore.html", "der gesicherte Treiber wird wieder installiert"},
        {"settings.html", "wenn Sie etwas geändert oder auf <b>Suchen</b> geklickt haben"},
        {"scan.html", "ist der Knopf <b>Scan stoppen</b> gesperrt"},
    };
    for (const auto& statement : statements)
        EXPECT_TRUE(PageText(QString::fromUtf8(statement.page)).contains(QString::fromUtf8(statement.says)))
            << statement.page << ": " << statement.says;
}
