// Every German caption of the bars, the about box, the splash and the message box fits its control at 96 DPI
// in the fonts the program uses on this system: nothing is cut, wrapped beyond its control or drawn over a
// button's icon.
#include "UiTestSupport.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/bars/BottomBar.h"
#include "ui/bars/LeftView.h"
#include "ui/bars/TopView.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/SplashScreen.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include <memory>

using namespace WinText;

namespace
{
// Every test runs at 96 DPI. TearDown resets the scaler even when a test stops on a fatal failure.
class CaptionFitTest : public ::testing::Test
{
protected:
    void SetUp() override { DpiScaler::SetForTesting(96, 96); }
    void TearDown() override { DpiScaler::ResetForTesting(); }
};

int TextWidth(const QFont& font, const QString& text)
{
    // The width is measured on the text StripMnemonic returns, so a mnemonic marker in a caption
    // is not counted.
    return QFontMetrics(font).horizontalAdvance(StripMnemonic(text).text);
}

// The caption of one of the program's buttons stays inside its caption rectangle and, on buttons with the
// shared skin, left of the icon at the right end (captions are centred in their rectangle).
void ExpectCaptionFits(const CTransparentButton& button)
{
    SCOPED_TRACE(button.Caption().toStdString());
    ASSERT_NE(button.EffectiveCaptionFont(), nullptr);
    const QFont& font = *button.EffectiveCaptionFont();
    // The caption rectangle is the button's rectangle less its margins.
    const QRect area = button.rect().marginsRemoved(button.Margins());
    const int width = TextWidth(font, button.Caption());
    EXPECT_LE(width, area.width()) << "caption rectangle " << area.width();
    EXPECT_LE(QFontMetrics(font).height(), area.height());
    if (button.Images().UsesSharedSkin())
    {
        const int iconSize = ButtonImageSet::IconsFor(button.height()).ImageSize().width();
        const QRect icon = ButtonImageSet::IconRect(button.rect(), iconSize);
        // A centred caption ends at area.left() + (area.width() + width) / 2. For example, with
        // area left 50, width 123 and a caption 83 wide, it ends at 50 + 103 = 153.
        const int right = area.left() + (area.width() + width) / 2;
        EXPECT_LE(right, icon.left()) << "the caption runs over the icon";
    }
    if (!button.SubCaption().isEmpty())
    {
        // The sub-caption is measured in a 13/400 font and must end before the right margin.
        const QFont sub = SharedFonts::MakeFont(13, 400);
        EXPECT_LE(TextWidth(sub, button.SubCaption()), button.width() - button.Margins().right());
    }
}

// A label's text in its own font: one line within its width, or, with word breaks, lines within its height.
void ExpectLabelFits(const CTransparentStatic2& label, bool wraps)
{
    SCOPED_TRACE(label.Text().toStdString());
    ASSERT_NE(label.TextFont(), nullptr);
    const QFontMetrics metrics(*label.TextFont());
    if (!wraps)
    {
        EXPECT_LE(metrics.horizontalAdvance(label.Text()), label.width());
        EXPECT_LE(metrics.height(), label.height());
        return;
    }
    // Wrapped text is laid out with word breaks and no prefix handling. Every line must fit the
    // width, and all lines together must fit the height.
    const std::vector<Line> lines = Layout(metrics, label.Text(), label.width(), DT_WORDBREAK | DT_NOPREFIX);
    for (const Line& line : lines)
        EXPECT_LE(line.width, label.width()) << line.text.toStdString();
    EXPECT_LE(static_cast<int>(lines.size()) * metrics.height(), label.height())
        << lines.size() << " lines of " << metrics.height();
}

TEST_F(CaptionFitTest, TopBarScanButtonInBothStates)
{
    CGUIManager broadcaster;
    CTopView view(nullptr, &broadcaster, [] { return false; });
    ExpectCaptionFits(*view.ScanButton());
    // Identity with the shared 32/400 font shows that no smaller font was chosen for the caption.
    EXPECT_EQ(view.ScanButton()->EffectiveCaptionFont(), SharedFonts::SegoeUI_32_400())
        << "no fallback needed";
    // Calling this directly switches the button to its stop captions, which must fit as well.
    view.OnScanStarted();
    ExpectCaptionFits(*view.ScanButton());
    EXPECT_EQ(view.ScanButton()->EffectiveCaptionFont(), SharedFonts::SegoeUI_32_400());
}

TEST_F(CaptionFitTest, NavigationButtons)
{
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    for (int i = 0; i < CLeftView::kButtonCount; ++i)
    {
        const CTransparentButton& button = *view.Button(i);
        ExpectCaptionFits(button);
        EXPECT_EQ(button.rect().marginsRemoved(button.Margins()).width(), 123);
    }
}

TEST_F(CaptionFitTest, BottomBarButtonsInEveryLook)
{
    CGUIManager broadcaster;
    CBottomBar bar(nullptr, &broadcaster);
    for (int i = 0; i < CBottomBar::kButtonCount; ++i)
    {
        const CBottomBarButton& button = *bar.Button(i);
        // These are the normal, hovered and pressed fonts of the bottom bar buttons.
        for (const QFont* font : {SharedFonts::SegoeUI_14_400(), SharedFonts::SegoeUI_14_900_Underlined(),
                                  SharedFonts::SegoeUI_15_500_Underlined()})
        {
            EXPECT_LE(TextWidth(*font, button.Caption()), button.CaptionRect().width())
                << button.Caption().toStdString();
        }
    }
}

TEST_F(CaptionFitTest, AboutBox)
{
    CAboutDialog about;
    ExpectLabelFits(*about.VersionLabel(), false);
    ExpectLabelFits(*about.VersionValue(), false);
    ExpectLabelFits(*about.ProductName(), false);
    ExpectLabelFits(*about.Notice(), false);
    ExpectLabelFits(*about.Description(), true);
    // The bold product name covers no more than the description's leading blanks.
    const QString description = about.Description()->Text();
    // trimmed() removes blanks at both ends, so this counts leading and trailing blanks together.
    const qsizetype blanks = description.size() - description.trimmed().size();
    EXPECT_EQ(blanks, 37);
    const int nameWidth = TextWidth(*about.ProductName()->TextFont(), about.ProductName()->Text().trimmed());
    const int blanksWidth =
        QFontMetrics(*about.Description()->TextFont()).horizontalAdvance(QString(blanks, QLatin1Char(' ')));
    // The product name, drawn over the description, must end where the blanks end.
    EXPECT_LE(about.ProductName()->x() + nameWidth, about.Description()->x() + blanksWidth);
    for (const CHyperLink* link : {about.AgreementLink(), about.PrivacyLink(), about.UninstallLink()})
    {
        SCOPED_TRACE(link->Text().toStdString());
        EXPECT_LE(TextWidth(link->font(), link->Text()), link->width());
        EXPECT_LE(QFontMetrics(link->font()).height(), link->height());
    }
    ExpectCaptionFits(*about.OkButton());
}

TEST_F(CaptionFitTest, SplashVersionLine)
{
    CSplashScreen splash;
    ExpectLabelFits(*splash.VersionLabel(), false);
    EXPECT_TRUE(splash.VersionLabel()->Text().startsWith(QStringLiteral("Version: ")));
    // A two-digit part in each place fits too.
    splash.VersionLabel()->SetText(platform::LoadStringRes(719) + QStringLiteral(" 10.10.10.10"));
    ExpectLabelFits(*splash.VersionLabel(), false);
}

TEST_F(CaptionFitTest, MessageBoxTextsAndButtons)
{
    struct Message
    {
        int id;
        int style;
    };
    // Each entry is a string id with the style its box is opened with.
    const Message messages[] = {{602, 0}, {604, 0x24}, {606, 0x24}, {616, 0}, {651, 0}, {652, 0}, {660, 0},
                                {663, 8}, {723, 0},    {747, 6},    {757, 0}, {758, 0}, {759, 0}};
    for (const Message& message : messages)
    {
        SCOPED_TRACE(message.id);
        QString text = platform::LoadStringRes(message.id);
        ASSERT_FALSE(text.isEmpty());
        // A long device name where the text names one.
        text.replace(QStringLiteral("%s"), QStringLiteral("Intel(R) Ethernet Connection (7) I219-V"));
        CMessageBox box(nullptr, message.style);
        box.Prepare(text, platform::LoadStringRes(766));
        const CCustomStatic& pane = *box.TextPane();
        // The text pane is always 389 x 57.
        EXPECT_EQ(pane.size(), QSize(389, 57));
        const QFontMetrics metrics(*pane.TextFont());
        const std::vector<Line> lines = Layout(metrics, pane.Text(), pane.width(), pane.TextFormat());
        EXPECT_LE(static_cast<int>(lines.size()) * metrics.height(), pane.height())
            << lines.size() << " lines of " << metrics.height() << " pixels";
        // Buttons 1 to 4 are checked. Those the style hides are skipped.
        for (int id = 1; id <= 4; ++id)
        {
            const CTransparentButton& button = *box.Button(id);
            if (!button.isHidden())
                ExpectCaptionFits(button);
        }
    }
}

TEST_F(CaptionFitTest, String602TakesThreeLines)
{
    CMessageBox box(nullptr, 0);
    box.Prepare(platform::LoadStringRes(602), platform::LoadStringRes(766));
    const CCustomStatic& pane = *box.TextPane();
    const std::vector<Line> lines =
        Layout(QFontMetrics(*pane.TextFont()), pane.Text(), pane.width(), pane.TextFormat());
    // This text needs exactly three lines, which fits in the 57-pixel pane.
    EXPECT_EQ(lines.size(), 3u);
}
} // namespace
