// The message box: buttons, answers and layout for each style, texts and captions, calls from plain threads.
#include "ui/dialogs/MessageBox.h"
#include "UiTestSupport.h"
#include "engine/EngineHooks.h"
#include "platform/StringTable.h"
#include "ui/GuiThread.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// What a test does with a box once it is shown.
enum class Action
{
    Press1,
    Press2,
    Press3,
    Press4,
    Escape,
    CloseBox,
    Enter,
};

// What the box looked like.
struct Seen
{
    QString title;
    QString text;
    QSize client;
    std::map<int, QString> visible; // control id -> caption
    std::map<int, QRect> geometry;
    QRect pane;
    const QFont* paneFont = nullptr;
    int paneStyle = -1;
    bool onGuiThread = false;
    QImage image;
};

class MessageBoxTest : public ::testing::Test
{
protected:
    // Runs at 96 DPI so every pixel rectangle in the tests is at scale one, and installs the
    // caption and strings that the app-message calls use.
    void SetUp() override
    {
        DpiScaler::SetForTesting(96, 96);
        InstallAppMessages();
    }
    // Clears the hook, the observer and the app messages so that no answer from one test reaches a
    // box in the next, then drops the test DPI.
    void TearDown() override
    {
        CMessageBox::SetShownHook(nullptr);
        SetMessageBoxObserver(nullptr);
        SetAppMessages(nullptr);
        DpiScaler::ResetForTesting();
    }

    // Every box that is shown is recorded and then answered with the action for its text (default: action).
    void AnswerWith(Action action, std::map<QString, Action> byText = {})
    {
        // Each call replaces the hook from an earlier call, so a test that calls AnswerWith again
        // inside a loop changes the answer for every box shown after that. The hook runs once for
        // each shown box.
        CMessageBox::SetShownHook(
            [this, action, byText](CMessageBox& box)
            {
                Seen seen;
                seen.title = box.windowTitle();
                seen.text = box.TextPane()->Text();
                seen.client = box.size();
                // Each box is expected to own all four buttons, named by their id, whatever its
                // style; only the ones not hidden get recorded.
                for (int id = 1; id <= 4; ++id)
                {
                    CTransparentButton* button = box.Button(id);
                    EXPECT_EQ(button->objectName(), QString::number(id));
                    if (!button->isHidden())
                    {
                        seen.visible[id] = button->Caption();
                        seen.geometry[id] = button->geometry();
                    }
                }
                seen.pane = box.TextPane()->geometry();
                seen.paneFont = box.TextPane()->TextFont();
                seen.paneStyle = box.TextPane()->Style();
                seen.onGuiThread = IsGuiThread();
                // The grab is converted to RGB32 so that pixel colours can be compared exactly
                // with a QColor.
                seen.image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
                {
                    // The hook may record on the user interface thread while the test thread reads
                    // through Seens, so both sides take the same lock.
                    std::lock_guard lock(m_mutex);
                    m_seen.push_back(seen);
                }
                // The byText lookup matches the whole text exactly; any other text gets the
                // default action.
                const auto it = byText.find(seen.text);
                const Action todo = it == byText.end() ? action : it->second;
                // Act once the box's own loop runs.
                QPointer<CMessageBox> target(&box);
                // Because the box is the context object, the queued call is dropped if the box
                // goes away first, and the QPointer check guards the same case when the call runs.
                QTimer::singleShot(0, &box,
                                   [target, todo]
                                   {
                                       if (target)
                                           Act(*target, todo);
                                   });
            });
    }

    // Turns an Action into input on a shown box: a pointer click for the buttons, a key press for
    // Escape and Enter, a direct close() for CloseBox.
    static void Act(CMessageBox& box, Action action)
    {
        // The pointer moves to the button's centre before it clicks there, as a real pointer
        // would. For a 90 by 35 button that point is (45, 17).
        const auto press = [&box](int id)
        {
            CTransparentButton* button = box.Button(id);
            const QPoint centre(button->width() / 2, button->height() / 2);
            MouseMove(button, centre);
            MouseClick(button, centre);
        };
        switch (action)
        {
        case Action::Press1:
            press(1);
            break;
        case Action::Press2:
            press(2);
            break;
        case Action::Press3:
            press(3);
            break;
        case Action::Press4:
            press(4);
            break;
        case Action::Escape:
            KeyPress(&box, Qt::Key_Escape);
            break;
        case Action::CloseBox:
            box.close();
            break;
        case Action::Enter:
            KeyPress(&box, Qt::Key_Return);
            break;
        }
    }

    // Returns a copy taken under the lock, so the caller can index and loop over it without
    // holding m_mutex.
    std::vector<Seen> Seens()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    // Guards m_seen, which the hook fills and the tests read.
    std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// One case of the answer table: a style, the way the box is answered, and the value ShowMessageBox
// must return.
struct AnswerRow
{
    int style;
    Action action;
    int answer;
};

TEST_F(MessageBoxTest, AnswersForEachStyleAndWayOfClosing)
{
    // Escape and CloseBox give the same value as the no-answer column in StyleClassification: 2, 7
    // or 4. Enter gives the default button's answer. For yes/no that is 7, the same as control 1,
    // "Nein". For the download offer it is 5, the same as control 3.
    const AnswerRow rows[] = {
        // plain messages (6 too, although it has the bit of value 4; 0x20 has no effect)
        {0, Action::Press1, 1},
        {0, Action::Escape, 2},
        {0, Action::CloseBox, 2},
        {0, Action::Enter, 1},
        {6, Action::Press1, 1},
        {6, Action::CloseBox, 2},
        {0x20, Action::Press1, 1},
        // Yes/No: only "Ja" (control 2) gives 6
        {0x24, Action::Press2, 6},
        {0x24, Action::Press1, 7},
        {0x24, Action::Escape, 7},
        {0x24, Action::CloseBox, 7},
        {0x24, Action::Enter, 7},
        {4, Action::Press2, 6},
        {12, Action::Press1, 7},
        {0x34, Action::Press2, 6},
        // download offer
        {8, Action::Press3, 5},
        {8, Action::Press4, 4},
        {8, Action::Escape, 4},
        {8, Action::CloseBox, 4},
        {8, Action::Enter, 5},
    };
    for (const AnswerRow& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << "style " << row.style << " action " << static_cast<int>(row.action));
        // One box per row: the hook is set anew, then ShowMessageBox blocks until the action
        // answers it.
        AnswerWith(row.action);
        EXPECT_EQ(ShowMessageBox(QStringLiteral("Titel"), QStringLiteral("Text"), row.style), row.answer);
    }
    // Exactly one recorded box per row means that every row's answer came from a shown box.
    EXPECT_EQ(Seens().size(), std::size(rows));
}

// Expected buttons for a style. Whole maps are compared, so a button that should be hidden must be
// missing from both.
struct LayoutRow
{
    int style;
    std::map<int, QString> visible;
    std::map<int, QRect> geometry;
};

TEST_F(MessageBoxTest, ButtonsTextsAndPlacesForEachStyle)
{
    // At 96 DPI the right button always ends at x 412 (323 + 90 - 1). The yes/no pair keeps an
    // 8-pixel gap: 225 + 90 = 315, then 323. The offer pair keeps the same gap (160 + 130 = 290,
    // then 298) and ends at 298 + 115 = 413, the same edge as OK.
    const LayoutRow rows[] = {
        {0, {{1, QStringLiteral("OK")}}, {{1, QRect(323, 83, 90, 35)}}},
        {6, {{1, QStringLiteral("OK")}}, {{1, QRect(323, 83, 90, 35)}}},
        {0x24,
         {{1, QStringLiteral("Nein")}, {2, QStringLiteral("Ja")}},
         {{1, QRect(323, 83, 90, 35)}, {2, QRect(225, 83, 90, 35)}}},
        {8,
         {{3, QStringLiteral("Herunterladen")}, {4, QStringLiteral("&Abbrechen")}},
         {{3, QRect(160, 83, 130, 35)}, {4, QRect(298, 83, 115, 35)}}},
    };
    for (const LayoutRow& row : rows)
    {
        SCOPED_TRACE(row.style);
        // Each row clears the record so that seen[0] is this row's box.
        m_seen.clear();
        AnswerWith(Action::Escape);
        ShowMessageBox(QStringLiteral("Titel"), QStringLiteral("Nachricht"), row.style);
        const std::vector<Seen> seen = Seens();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].visible, row.visible);
        EXPECT_EQ(seen[0].geometry, row.geometry);
        // The fixed size 423 by 138 holds for each style, because this short text fits the
        // template's pane.
        EXPECT_EQ(seen[0].client, QSize(423, 138)) << "fixed size, not fitted to the text";
        // The pane ends at x 401 and its bottom edge lies at 23 + 57 = 80, three pixels above the
        // buttons' top at 83.
        EXPECT_EQ(seen[0].pane, QRect(12, 23, 389, 57));
        // The font is compared by address, so the pane must use the shared font object itself and
        // not a copy.
        EXPECT_EQ(seen[0].paneFont, SharedFonts::SegoeUI_15_500());
        EXPECT_EQ(seen[0].paneStyle, row.style);
        EXPECT_EQ(seen[0].title, QStringLiteral("Titel"));
        EXPECT_TRUE(seen[0].onGuiThread);
    }
}

TEST_F(MessageBoxTest, WhiteBoxWithTheTextCentredAtTheTop)
{
    // Both boxes in this test are answered by Press1, the OK button of style 0.
    AnswerWith(Action::Press1);
    ShowMessageBox(QStringLiteral("Titel"), QStringLiteral("Sicherung erfolgreich abgeschlossen."), 0);
    // The text string 663 holds a line break: two centred lines.
    ShowMessageBox(QStringLiteral("Titel"), platform::LoadStringRes(663), 0);
    const std::vector<Seen> seen = Seens();
    ASSERT_EQ(seen.size(), 2u);
    const QImage& one = seen[0].image;
    // A corner pixel and one below the buttons are both white, so the whole background is white,
    // not only the pane.
    EXPECT_EQ(Pixel(one, {3, 3}), QColor(Qt::white));
    EXPECT_EQ(Pixel(one, {200, 130}), QColor(Qt::white));
    const QRect pane(12, 23, 389, 57);
    // The ink box is searched only within the pane, against a white background.
    const QRect ink = InkBox(one, pane, Qt::white);
    ASSERT_FALSE(ink.isEmpty());
    const int line = QFontMetrics(*SharedFonts::SegoeUI_15_500()).height();
    // A top-aligned single line starts within 6 pixels of the pane's top and is no taller than one
    // line of the font.
    EXPECT_LT(ink.y(), pane.y() + 6) << "top-aligned";
    EXPECT_LE(ink.height(), line);
    // Centring is checked by comparing the blank space on the left of the ink with the space on
    // the right, within 4 pixels.
    EXPECT_NEAR(ink.x() - pane.x(), pane.x() + pane.width() - (ink.x() + ink.width()), 4) << "centred";
    EXPECT_TRUE(HasColour(one, pane, QColor(0, 0, 0))) << "black text";

    // The same pane is used for the second box, whose text comes from a string with a line break.
    const QRect two = InkBox(seen[1].image, pane, Qt::white);
    EXPECT_GT(two.height(), line) << "a line break gives a second line";
    EXPECT_EQ(seen[1].text, platform::LoadStringRes(663));
}

TEST_F(MessageBoxTest, AppMessagesCarryTheProgramsCaptionAndStrings)
{
    // Only the box showing string 604 is answered with Press2, control 2, which gives 6 for style
    // 0x24. The other two boxes get Press1.
    AnswerWith(Action::Press1, {{platform::LoadStringRes(604), Action::Press2}});
    EXPECT_EQ(ShowAppMessageById(604, 0x24), 6);
    EXPECT_EQ(ShowAppMessage(QStringLiteral("Der Ordner fehlt."), 0), 1);
    // The missing string 100 still shows a box, with an empty text, as seen[2] checks below.
    EXPECT_EQ(ShowAppMessageById(100, 0), 1) << "a missing string still opens the box";
    const std::vector<Seen> seen = Seens();
    ASSERT_EQ(seen.size(), 3u);
    // All three boxes carry the caption that InstallAppMessages set up, not a caption passed by
    // the caller.
    for (const Seen& s : seen)
        EXPECT_EQ(s.title, QStringLiteral("Brenvik Drivers"));
    EXPECT_EQ(seen[0].text,
              QStringLiteral("Sind Sie sicher, dass Sie die Treibersicherung löschen möchten?"));
    EXPECT_EQ(seen[1].text, QStringLiteral("Der Ordner fehlt."));
    EXPECT_EQ(seen[2].text, QString());
}

TEST_F(MessageBoxTest, CallsFromPlainThreadsWaitForTheAnswerOnTheUserInterfaceThread)
{
    AnswerWith(Action::Press1, {{QStringLiteral("Ja bitte"), Action::Press2},
                                {QStringLiteral("Laden"), Action::Press3},
                                {QStringLiteral("Nein danke"), Action::Escape}});
    // Each worker stores its result in one of these atomics, so the test thread can read the
    // results after the joins without any further locking.
    std::atomic<int> yes{0}, no{0}, offer{0}, ok{0};
    std::atomic<int> finished{0};
    std::atomic<bool> workerOnGui{false};
    // Starts a thread that runs call, stores the result in out and counts itself finished. It also
    // records whether any worker ran on the user interface thread.
    auto run = [&](std::atomic<int>& out, auto call)
    {
        return std::thread(
            [&out, &finished, &workerOnGui, call]
            {
                workerOnGui = workerOnGui || IsGuiThread();
                out = call();
                ++finished;
            });
    };
    std::vector<std::thread> workers;
    // Expected results, by text: "Ja bitte" gets Press2, which gives 6, and "Nein danke" gets
    // Escape, which gives 7. "Laden" under style 8 gets Press3, which gives 5. "Verbindung" under
    // style 6 gets the default Press1, which gives 1.
    workers.push_back(run(yes, [] { return ShowAppMessage(QStringLiteral("Ja bitte"), 0x24); }));
    workers.push_back(run(no, [] { return ShowAppMessage(QStringLiteral("Nein danke"), 0x24); }));
    workers.push_back(
        run(offer, [] { return ShowMessageBox(platform::LoadStringRes(665), QStringLiteral("Laden"), 8); }));
    workers.push_back(run(ok, [] { return ShowAppMessage(QStringLiteral("Verbindung"), 6); }));
    // This thread only runs its event loop; it never waits for a worker.
    ASSERT_TRUE(SpinUntil([&] { return finished == 4; }));
    // When finished is 4, each worker has already stored its result, so these joins only wait for
    // the threads to exit.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(yes, 6);
    EXPECT_EQ(no, 7);
    EXPECT_EQ(offer, 5);
    EXPECT_EQ(ok, 1);
    // No worker ran on the user interface thread, yet each of the four boxes was recorded there;
    // so each call was carried across threads and waited for its answer.
    EXPECT_FALSE(workerOnGui.load());
    const std::vector<Seen> seen = Seens();
    ASSERT_EQ(seen.size(), 4u);
    for (const Seen& s : seen)
        EXPECT_TRUE(s.onGuiThread);
}

TEST_F(MessageBoxTest, ObserverAnswersWithoutABox)
{
    AnswerWith(Action::Press1);
    std::vector<QString> asked;
    // While an observer is set, every call is shown to it first; a value it returns becomes the
    // answer, and nullopt lets the box show.
    SetMessageBoxObserver(
        [&asked](const QString& caption, const QString& text, int style) -> std::optional<int>
        {
            // The style is formatted in decimal, so 0x24 appears as "36" in the expected list
            // below.
            asked.push_back(QStringLiteral("%1|%2|%3").arg(caption, text).arg(style));
            if (style == 0x24)
                return 6;
            return std::nullopt;
        });
    EXPECT_EQ(ShowAppMessageById(606, 0x24), 6);
    // The observer answered 6 for 0x24, so the hook never ran.
    EXPECT_TRUE(Seens().empty()) << "answered by the observer, no box";
    EXPECT_EQ(ShowAppMessage(QStringLiteral("Hinweis"), 0), 1);
    // Style 0 got nullopt from the observer, so a box was shown and answered with Press1, which
    // gives 1.
    EXPECT_EQ(Seens().size(), 1u) << "no answer from the observer shows the box";
    EXPECT_EQ(asked,
              (std::vector<QString>{QStringLiteral("Brenvik Drivers|Möchten Sie das System neu starten?|36"),
                                    QStringLiteral("Brenvik Drivers|Hinweis|0")}));
}

TEST_F(MessageBoxTest, BoxFollowsTheDisplayResolutionButButtonsKeepTheirSize)
{
    // This DPI overrides the one from SetUp; TearDown resets it.
    DpiScaler::SetForTesting(120, 120);
    AnswerWith(Action::Escape);
    ShowMessageBox(QStringLiteral("Titel"), QStringLiteral("Text"), 0x24);
    const std::vector<Seen> seen = Seens();
    ASSERT_EQ(seen.size(), 1u);
    // The box size is the 96-DPI one times 120/96 and rounded: 423 gives 529 and 138 gives 173.
    // The "Ja" button's place scales the same way: 225 gives 281 and 83 gives 104.
    EXPECT_EQ(seen[0].client, QSize(529, 173));
    // The button size stays at 90 by 35 while the box and the button places scale.
    EXPECT_EQ(seen[0].geometry.at(1).size(), QSize(90, 35));
    EXPECT_EQ(seen[0].geometry.at(2).topLeft(), QPoint(281, 104));
}

// A text longer than the template's pane holds (the list of drivers a download could not keep) makes the box
// taller: every line is inside the pane and the buttons stay below it, at their places from the bottom.
TEST_F(MessageBoxTest, ALongTextMakesTheBoxTallerWithTheButtonsBelowIt)
{
    // A heading, 15 driver lines and a closing line give 17 lines from the line breaks alone;
    // wrapping can only add to that, which the ASSERT_GE below relies on.
    QString text = QString::fromUtf8("Diese Treiber konnten nicht heruntergeladen werden:");
    for (int i = 1; i <= 15; ++i)
        text += QString::fromUtf8("\nIntel(R) Ethernet Connection (7) I219-V %1: Adresse nicht erreichbar")
                    .arg(i);
    text += QString::fromUtf8("\n… und 2 weitere Treiber");
    for (const int style : {0, 0x24})
    {
        SCOPED_TRACE(style);
        m_seen.clear();
        AnswerWith(Action::Escape);
        ShowMessageBox(QStringLiteral("Titel"), text, style);
        const std::vector<Seen> seen = Seens();
        ASSERT_EQ(seen.size(), 1u);
        const QFontMetrics metrics(*SharedFonts::SegoeUI_15_500());
        // The lines are laid out with the same flags that the box's pane uses, so the count
        // matches what is drawn.
        const unsigned format = WinText::DT_CENTER | WinText::DT_VCENTER | WinText::DT_WORDBREAK;
        const int lines =
            static_cast<int>(WinText::Layout(metrics, text, seen[0].pane.width(), format).size());
        ASSERT_GE(lines, 17);
        EXPECT_EQ(seen[0].pane.topLeft(), QPoint(12, 23));
        EXPECT_EQ(seen[0].pane.width(), 389);
        EXPECT_GE(seen[0].pane.height(), lines * metrics.height());
        // The growth beyond the template height. The pane grows by exactly this amount, and the
        // buttons move down by it.
        const int extra = seen[0].client.height() - 138;
        EXPECT_EQ(seen[0].pane.height(), 57 + extra);
        EXPECT_EQ(seen[0].client.width(), 423);
        // every button keeps its place from the bottom and its size, below the text
        EXPECT_EQ(seen[0].geometry.at(1), QRect(323, 83 + extra, 90, 35));
        EXPECT_GE(seen[0].geometry.at(1).top(), seen[0].pane.bottom());
        // the last line is drawn inside the box
        const QRect ink = InkBox(seen[0].image, seen[0].pane, Qt::white);
        // The template's pane ended at 23 + 57 = 80; ink below that row shows that the added
        // height was really used for text.
        EXPECT_GT(ink.bottom(), 23 + 57);
        EXPECT_LE(ink.bottom(), seen[0].pane.bottom());
    }
    // a text the template holds leaves the box at its size
    m_seen.clear();
    AnswerWith(Action::Escape);
    // String 602 is expected to fit the template pane, so the size stays at 423 by 138.
    ShowMessageBox(QStringLiteral("Titel"), platform::LoadStringRes(602), 0);
    ASSERT_EQ(Seens().size(), 1u);
    EXPECT_EQ(Seens()[0].client, QSize(423, 138));
}

TEST_F(MessageBoxTest, PreparedBoxRendersWithoutBeingShown)
{
    // A box made and prepared but never shown: the shown hook does not run and no event loop is
    // entered.
    CMessageBox box(nullptr, 8);
    box.Prepare(QStringLiteral("Text"), QStringLiteral("Titel"));
    EXPECT_FALSE(box.isVisible());
    // grab renders the widget even though it is hidden, so the layout can be checked without
    // showing it.
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(423, 138));
    EXPECT_EQ(Pixel(image, {3, 3}), QColor(Qt::white));
    // Below the caption, which is white itself.
    EXPECT_NE(Pixel(image, {160 + 40, 83 + 30}), QColor(Qt::white)) << "the download button";
    // The point (100, 100) lies left of x 160, where a yes/no box would have no button either, so
    // it must stay white.
    EXPECT_EQ(Pixel(image, {100, 83 + 17}), QColor(Qt::white)) << "nothing left of the pair";
    // Prepare and grab do not count as showing the box.
    EXPECT_TRUE(Seens().empty());
}

// The columns of a row of the picture that are not white, as runs [first, last].
std::vector<std::pair<int, int>> InkRuns(const QImage& image, int y)
{
    // For a row whose non-white pixels sit at x 3, 4, 5 and 9, the result is {3, 5} and {9, 9}.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x)
    {
        if (image.pixelColor(x, y) == QColor(Qt::white))
            continue;
        // A pixel right after the last run extends that run; any gap starts a new one.
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

TEST_F(MessageBoxTest, TheDownloadOfferButtonsStandWhereTheYesNoPairStands)
{
    // Both styles are compared at each of three densities, so the offer's places must follow the
    // same scaling as the yes/no pair.
    for (const int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(dpi);
        DpiScaler::SetForTesting(dpi, dpi);
        // Drawn buttons, found by their pixels on a row above their captions.
        auto buttonsOf = [](int style, int* middle)
        {
            CMessageBox box(nullptr, style);
            box.Prepare(QStringLiteral("Text"), QStringLiteral("Titel"));
            const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Control 4 is the offer's right button and control 1 is the yes/no pair's right
            // button.
            const CTransparentButton* right = box.Button(style == 8 ? 4 : 1);
            *middle = right->y() + 4;
            // the rows above and below the buttons are white
            EXPECT_TRUE(InkRuns(image, right->y() - 2).empty());
            // With white rows just above and just below the buttons, the runs found in between
            // belong to the buttons alone.
            EXPECT_TRUE(InkRuns(image, right->y() + right->height() + 1).empty());
            return std::pair(InkRuns(image, *middle), image.width());
        };
        int yesNoMiddle = 0, offerMiddle = 0;
        // The middle rows are compared below, so both boxes must place their buttons at the same
        // height.
        const auto [yesNo, width] = buttonsOf(0x24, &yesNoMiddle);
        const auto [offer, offerWidth] = buttonsOf(8, &offerMiddle);
        ASSERT_EQ(yesNo.size(), 2u);
        ASSERT_EQ(offer.size(), 2u) << "two buttons apart, not touching";
        EXPECT_EQ(offerWidth, width);
        EXPECT_EQ(offerMiddle, yesNoMiddle) << "the same top in the box";
        // Same right end: the rightmost non-white column is the same in both boxes.
        EXPECT_EQ(offer[1].second, yesNo[1].second) << "the same gap to the box's right edge";
        // Same gap between buttons: the first column of the right run minus the last column of the
        // left run.
        EXPECT_EQ(offer[1].first - offer[0].second, yesNo[1].first - yesNo[0].second) << "the same gap between";
        // The left button must start right of the picture's first column, so it does not run into
        // the left edge.
        EXPECT_GT(offer[0].first, 0);
    }
}

TEST_F(MessageBoxTest, ALongTextGrowsTheBoxUntilEveryLineShows)
{
    const QString path = QStringLiteral("/home/anna/Rechner/Abbilder/Werkstatt-Rechner-2024/machine.json");
    const QString longText =
        QStringLiteral("Die Beschreibung des Rechners kann nicht gelesen werden, der letzte Scan bleibt erhalten.\n\n") +
        path +
        QStringLiteral(": not valid JSON: line 188, column 10: invalid escape '\\V' in string (write a backslash as "
                       "\\\\)\n") +
        path + QStringLiteral(": the device list is missing");
    // 75 characters, broken only by separators, wider than the template's pane, so it widens the
    // box instead of wrapping.
    const QString oneWord = QStringLiteral("/home/anna/") + QString(60, QLatin1Char('x')) + QStringLiteral("/end");
    AnswerWith(Action::Escape);
    ShowMessageBox(QStringLiteral("Titel"), longText, 0);
    ShowMessageBox(QStringLiteral("Titel"), oneWord, 0x24);
    const std::vector<Seen> seen = Seens();
    ASSERT_EQ(seen.size(), 2u);
    const QFont& font = *SharedFonts::SegoeUI_15_500();
    const int line = QFontMetrics(font).height();
    for (const Seen& box : seen)
    {
        SCOPED_TRACE(box.text.toStdString());
        // The height and width needed to draw the box's text within the pane's width, using the
        // box's own flags.
        const QRect needed = WinText::CalcRect(font, box.text, box.pane, WinText::DT_CENTER | WinText::DT_WORDBREAK);
        EXPECT_LE(needed.height(), box.pane.height()) << "every line fits the pane";
        EXPECT_LE(needed.width(), box.pane.width());
        const QRect& right = box.geometry.at(1);
        EXPECT_LE(box.pane.bottom(), right.top()) << "the text stays above the buttons";
        // The right margin stays at 423 - 412 = 11 pixels, measured from QRect's right(), which is
        // left + width - 1.
        EXPECT_EQ(box.client.width() - right.right(), 423 - (323 + 90 - 1)) << "buttons keep the right margin";
        // The bottom margin stays at 138 - 117 = 21 pixels.
        EXPECT_EQ(box.client.height() - right.bottom(), 138 - (83 + 35 - 1)) << "and the bottom margin";
        // the last line is drawn, inside the pane
        const QRect ink = InkBox(box.image, QRect(0, 0, box.client.width(), right.top()), Qt::white);
        // The lowest ink must reach into the last line's band, the final `line` pixels of the
        // needed height, so that no line is cut off.
        EXPECT_GT(ink.bottom(), box.pane.top() + needed.height() - line);
        EXPECT_LE(ink.bottom(), box.pane.bottom());
    }
    // Wrapped prose keeps the template width and adds rows; the unbroken path does the opposite.
    EXPECT_EQ(seen[0].client.width(), 423) << "a text that wraps only grows downwards";
    EXPECT_GT(seen[0].client.height(), 138);
    EXPECT_GT(seen[1].client.width(), 423) << "a path wider than the pane widens the box";
    EXPECT_EQ(seen[1].client.height(), 138);
}

// A path wider than the screen (a download folder of twelve long parts) is broken after its separators into
// lines of the box's full width, and a part wider than the screen within itself: every character shows, at
// every density.
TEST_F(MessageBoxTest, APathWiderThanTheScreenGoesOnOverSeveralLines)
{
    // Twelve long parts make the folder much wider than any screen, so it can only be shown by
    // breaking after its separators.
    QString folder = QStringLiteral("/home/anna");
    for (int part = 1; part <= 12; ++part)
        folder += QStringLiteral("/Treiberpakete-der-Werkstatt-Abteilung-%1").arg(part);
    const QString file = folder + QStringLiteral("/nvidia-grafiktreiber.exe");
    // A single part of 300 characters, with no separator inside it, so it has to be broken within
    // itself.
    const QString hugePart =
        QStringLiteral("/home/") + QString(300, QLatin1Char('x')) + QStringLiteral("/ende");
    const struct
    {
        QString text;
        bool atSeparators; // every break follows a separator
    } cases[] = {
        {QStringLiteral("Diese Datei kann nicht gelesen werden:\n%1\nZugriff verweigert.").arg(file), true},
        {QStringLiteral("Der Ordner %1 fehlt.").arg(hugePart), false},
    };
    // The box's width is checked against the available width of the primary screen, not against
    // the template.
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const int dpi : {96, 120, 144})
    {
        DpiScaler::SetForTesting(dpi, dpi);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << dpi << " DPI: " << c.text.toStdString());
            m_seen.clear();
            AnswerWith(Action::Escape);
            ShowMessageBox(QStringLiteral("Titel"), c.text, 0);
            const std::vector<Seen> seen = Seens();
            ASSERT_EQ(seen.size(), 1u);
            const Seen& box = seen[0];
            EXPECT_LT(box.client.width(), screenWidth);
            // The box must be wider than the available width minus 64 pixels, so it grows to
            // nearly the full screen before it wraps.
            EXPECT_GT(box.client.width(), screenWidth - 64) << "as wide as the screen allows";
            const QFont& font = *SharedFonts::SegoeUI_15_500();
            const unsigned format = WinText::DT_CENTER | WinText::DT_VCENTER | WinText::DT_WORDBREAK;
            const QRect needed = WinText::CalcRect(font, box.text, box.pane, format);
            EXPECT_LE(needed.width(), box.pane.width()) << "every line fits the pane's width";
            EXPECT_LE(needed.height(), box.pane.height()) << "and every line is in the pane";
            // Removing every line break from both texts and comparing what is left shows that the
            // box only inserted breaks and dropped no character.
            QString joined = box.text;
            EXPECT_EQ(joined.remove(QLatin1Char('\n')), QString(c.text).remove(QLatin1Char('\n')))
                << "nothing is left out";
            const std::vector<WinText::Line> lines =
                WinText::Layout(QFontMetrics(font), box.text, box.pane.width(), format);
            EXPECT_GE(lines.size(), 4u);
            if (c.atSeparators)
            {
                // walk the shown text beside the given one: a line break the given text lacks was put in
                qsizetype given = 0;
                for (qsizetype at = 0; at < box.text.size(); ++at)
                {
                    if (given < c.text.size() && box.text[at] == c.text[given])
                    {
                        ++given;
                        continue;
                    }
                    ASSERT_EQ(box.text[at], QLatin1Char('\n')) << at;
                    EXPECT_EQ(box.text[at - 1], QLatin1Char('/')) << at;
                }
            }
            // the widest line is drawn whole, and the last line inside the pane
            const QRect ink = InkBox(box.image, box.pane, Qt::white);
            // The widest laid-out line is drawn whole, within 3 pixels of its computed width.
            EXPECT_NEAR(ink.width(), needed.width(), 3);
            EXPECT_GT(ink.bottom(), box.pane.top() + needed.height() - QFontMetrics(font).height());
            EXPECT_LE(ink.bottom(), box.pane.bottom());
        }
    }
}

// A folder's name with a blank in it ("Brenvik Drivers") is never split at that blank: the path breaks after
// its separators, and inside a name only when the name alone is wider than the box, at every density.
TEST_F(MessageBoxTest, APathBreaksAfterItsSeparatorsNeverAtABlankInAName)
{
    // The no-break space: the box swaps it in for blanks that must not end a line, and the tables
    // show it as '~'.
    const QString nbsp(QChar(0x00A0));
    const struct
    {
        const char* text;
        const char* kept; // with the unbreakable blanks as "~"
    } marked[] = {
        {"Datei: /home/anna/.config/Brenvik Drivers/config.ini", "Datei: /home/anna/.config/Brenvik~Drivers/config.ini"},
        {"Ordner: /home/anna/Meine Treiber", "Ordner: /home/anna/Meine~Treiber"},
        {"Die Hilfedatei „/opt/Brenvik Drivers/Drivers.chm“ wurde nicht gefunden.",
         "Die Hilfedatei „/opt/Brenvik~Drivers/Drivers.chm“ wurde nicht gefunden."},
        {"Das Programm /usr/bin/xdg-open meldet den Fehler 3.", "Das Programm /usr/bin/xdg-open meldet den Fehler 3."},
        {"Diese Datei kann nicht geöffnet werden:\n/home/anna/Eigene Dateien/a b.exe\nZugriff verweigert.",
         "Diese Datei kann nicht geöffnet werden:\n/home/anna/Eigene~Dateien/a~b.exe\nZugriff verweigert."},
        {"Audio/Video und/oder mehr", "Audio/Video und/oder mehr"},
        {"/home/anna/Eigene Dateien/machine.json: the device list is missing",
         "/home/anna/Eigene~Dateien/machine.json: the device list is missing"},
        {"Der Ordner /home/anna/Mein Ordner/Treiber fehlt.", "Der Ordner /home/anna/Mein~Ordner/Treiber fehlt."},
    };
    // Only blanks inside a path are swapped. "a b.exe" becomes "a~b.exe", while the blank after
    // "/usr/bin/xdg-open" stays and "Audio/Video und/oder" is no path at all.
    for (const auto& m : marked)
        EXPECT_EQ(CMessageBox::KeepPathsTogether(QString::fromUtf8(m.text)).replace(nbsp, QStringLiteral("~")),
                  QString::fromUtf8(m.kept));

    const QString home = QStringLiteral("/home/anna/Werkstatt-Rechner-der-Abteilung-Nord/.local/share");
    QString deep = QStringLiteral("/home/anna");
    for (int part = 1; part <= 12; ++part)
        deep += QStringLiteral("/Treiberpakete der Werkstatt %1").arg(part);
    // Each repeat is 27 characters, so one name of 810 characters lies between two separators;
    // atSeparators is false because it must break inside the name.
    const QString wideName = QStringLiteral("/home/") + QStringLiteral("ein sehr langer Ordnername ").repeated(30) +
                             QStringLiteral("/ende.bin");
    const struct
    {
        QString path;
        bool atSeparators; // every break inside the path follows a separator
    } cases[] = {
        {home + QStringLiteral("/Brenvik Drivers/config.bin"), true},
        {deep + QStringLiteral("/Brenvik Drivers/config.bin"), true},
        {wideName, false},
    };
    const QFont& font = *SharedFonts::SegoeUI_15_500();
    const unsigned format = WinText::DT_CENTER | WinText::DT_VCENTER | WinText::DT_WORDBREAK;
    for (const int dpi : {96, 120, 144})
    {
        DpiScaler::SetForTesting(dpi, dpi);
        for (const auto& c : cases)
        {
            // Prose first, then a blank line, then the path, so the path starts on a line of its
            // own.
            const QString message = QStringLiteral("Der zuletzt gespeicherte Scan kann nicht gelesen werden: Die "
                                                   "Datei ist beschädigt.\n\nDatei: ") + c.path;
            SCOPED_TRACE(testing::Message() << dpi << " DPI: " << message.toStdString());
            m_seen.clear();
            AnswerWith(Action::Escape);
            ShowMessageBox(QStringLiteral("Titel"), message, 0);
            const std::vector<Seen> seen = Seens();
            ASSERT_EQ(seen.size(), 1u);
            const Seen& box = seen[0];
            const std::vector<WinText::Line> lines =
                WinText::Layout(QFontMetrics(font), box.text, box.pane.width(), format);
            // the path's lines, put together again, are the path; each but the last ends after a separator
            QString shown;
            bool inPath = false;
            // The path's pieces are rejoined from the line that contains "/home/" onwards, with
            // the no-break spaces turned back into blanks so they compare equal to the given path.
            for (std::size_t n = 0; n < lines.size(); ++n)
            {
                QString line = lines[n].text;
                line.replace(nbsp, QStringLiteral(" "));
                if (!inPath)
                {
                    const qsizetype at = line.indexOf(QStringLiteral("/home/"));
                    if (at < 0)
                        continue;
                    inPath = true;
                    line = line.mid(at);
                }
                shown += line;
                EXPECT_LE(lines[n].width, box.pane.width()) << "line " << n << " fits";
                // Every line before the one that completes the path must end with a separator,
                // unless the case allows breaks inside a name.
                if (shown.size() < c.path.size() && c.atSeparators)
                {
                    EXPECT_TRUE(line.endsWith(QLatin1Char('/'))) << "line " << n << ": " << line.toStdString();
                }
            }
            // If a blank had become a line end, the rejoined pieces would lack that blank and
            // differ from the path.
            EXPECT_EQ(shown, c.path) << "the whole path shows, in order";
        }
    }
    // The DPI is set back to 96 before the test ends; TearDown then resets it in any case.
    DpiScaler::SetForTesting(96, 96);
}

TEST_F(MessageBoxTest, AGrownBoxStaysOnTheScreen)
{
    QString huge;
    // 400 lines are far taller than any screen, so growth must stop at the screen's height.
    for (int i = 0; i < 400; ++i)
        huge += QStringLiteral("Zeile %1\n").arg(i);
    AnswerWith(Action::Escape);
    ShowMessageBox(QStringLiteral("Titel"), huge, 0);
    const std::vector<Seen> seen = Seens();
    ASSERT_EQ(seen.size(), 1u);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The box is held below the available height but above half of it, so it still grew as far as
    // it could.
    EXPECT_LT(seen[0].client.height(), screen.height());
    EXPECT_GT(seen[0].client.height(), screen.height() / 2);
    // Even at its cap, the right button stays inside the box.
    EXPECT_LE(seen[0].geometry.at(1).bottom(), seen[0].client.height());
}

// A short quoted term is one unit of the sentence: its blanks never end a line, nor does a count before what
// it counts. A path or a longer quotation keeps its own rules.
TEST(MessageBoxTerms, AShortQuotedTermAndACountAreNeverSplit)
{
    // A three-word quoted term is joined, while the seven-word one, the quoted path and the
    // unclosed quote are not. A number followed by a blank and a word is joined to that word
    // ("1479 Treiber", "2 weitere"); "3." and "8080," are not.
    const struct
    {
        const char* text;
        const char* kept; // with the unbreakable blanks as "~"
    } cases[] = {
        {"sie werden als „nicht geprüft“ angezeigt", "sie werden als „nicht~geprüft“ angezeigt"},
        {"auf der Seite „Einstellungen“ speichern", "auf der Seite „Einstellungen“ speichern"},
        {"„Treiber nicht ignorieren“ und „Nicht geprüfte Treiber“",
         "„Treiber~nicht~ignorieren“ und „Nicht~geprüfte~Treiber“"},
        {"„ein Satz aus mehr als drei Wörtern“", "„ein Satz aus mehr als drei Wörtern“"},
        {"„/home/anna/Meine Treiber“", "„/home/anna/Meine Treiber“"},
        {"ohne Ende „nicht geprüft", "ohne Ende „nicht geprüft"},
        {"Nicht geprüft: 1479 Treiber. Fehler 3. Port 8080, 2 weitere",
         "Nicht geprüft: 1479~Treiber. Fehler 3. Port 8080, 2~weitere"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMessageBox::KeepTermsTogether(QString::fromUtf8(c.text))
                      .replace(QChar(0x00A0), QStringLiteral("~"))
                      .toStdString(),
                  c.kept);
}

// The box told when the driver database answered only in part: „nicht geprüft“ stays on one line, and the
// last line of the text keeps room above the button, at every density.
TEST_F(MessageBoxTest, TheAnsweredInPartBoxKeepsItsTermWholeAndRoomAboveTheButton)
{
    // The %s is replaced by a count, so the count-and-word rule applies to this string as well.
    const QString text = platform::LoadStringRes(979).replace(QStringLiteral("%s"), QStringLiteral("1479"));
    ASSERT_TRUE(text.contains(QString::fromUtf8("„nicht geprüft“")));
    const QFont& font = *SharedFonts::SegoeUI_15_500();
    // These flags match those used in ALongTextGrowsTheBoxUntilEveryLineShows; unlike the other
    // layouts here, they leave out vertical centring.
    const unsigned format = WinText::DT_CENTER | WinText::DT_WORDBREAK;
    for (const int dpi : {96, 120, 144})
    {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        DpiScaler::SetForTesting(dpi, dpi);
        m_seen.clear();
        AnswerWith(Action::Escape);
        ShowMessageBox(QStringLiteral("Brenvik Drivers"), text, 0);
        const std::vector<Seen> seen = Seens();
        ASSERT_EQ(seen.size(), 1u);
        const Seen& box = seen[0];
        const std::vector<WinText::Line> lines =
            WinText::Layout(QFontMetrics(font), box.text, box.pane.width(), format);
        bool termShown = false;
        for (const WinText::Line& line : lines)
        {
            QString plain = line.text;
            plain.replace(QChar(0x00A0), QLatin1Char(' '));
            termShown = termShown || plain.contains(QString::fromUtf8("„nicht geprüft“"));
            // No line may end inside the quoted term or just after the count.
            EXPECT_FALSE(plain.endsWith(QString::fromUtf8("„nicht"))) << plain.toStdString();
            EXPECT_FALSE(plain.endsWith(QStringLiteral("1479"))) << "the count stays with its word";
        }
        EXPECT_TRUE(termShown);
        // the text's ink ends at least seven dialog units (the template's two and five more) above the button
        const QRect button = box.geometry.at(1);
        const QRect ink = InkBox(box.image, QRect(0, 0, box.client.width(), button.top()), Qt::white);
        ASSERT_FALSE(ink.isEmpty());
        // Seven vertical dialog units turned into pixels at the current DPI, so the required room
        // grows with density.
        const int room = DialogUnitsToPixels(QRect(0, 0, 0, 7)).height();
        // The blank rows between ink and button: with ink ending at row 100 and the button
        // starting at 110, there are 9.
        EXPECT_GE(button.top() - ink.bottom() - 1, room)
            << "text ends at " << ink.bottom() << ", button at " << button.top();
    }
    DpiScaler::SetForTesting(96, 96);
}

// Classification of raw style values on its own, without showing any box.
TEST(MessageBoxKindTest, StyleClassification)
{
    struct Row
    {
        int style;
        CMessageBox::Kind kind;
        int noAnswer;
    };
    // Kind and no-answer value go together: Ok gives 2, YesNo gives 7 and DownloadOffer gives 4.
    // These are the same values that Escape and CloseBox return in
    // AnswersForEachStyleAndWayOfClosing.
    const Row rows[] = {
        {0, CMessageBox::Kind::Ok, 2},
        {6, CMessageBox::Kind::Ok, 2},
        {0x20, CMessageBox::Kind::Ok, 2},
        {0x24, CMessageBox::Kind::YesNo, 7},
        {4, CMessageBox::Kind::YesNo, 7},
        {12, CMessageBox::Kind::YesNo, 7},
        {8, CMessageBox::Kind::DownloadOffer, 4},
        {5, CMessageBox::Kind::YesNo, 7},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.style);
        EXPECT_EQ(CMessageBox::KindOf(row.style), row.kind);
        EXPECT_EQ(CMessageBox::NoAnswer(row.style), row.noAnswer);
    }
}
} // namespace
