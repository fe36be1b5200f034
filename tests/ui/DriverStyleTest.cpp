// The visual style: its drawing operations rendered into images, the caption built from test pictures of
// known colours, and stock widgets drawn through the style as the application's style.
#include "ui/style/DriverStyle.h"

#include "ui/common/PictureIds.h"

#include "ui/PixelCheck.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Canvas colour for every drawing test; a pixel that still has exactly this colour was left alone
// by the style, which is what the checks with tolerance 0 rely on.
const QColor kUntouched(0, 255, 255);
// Fill of the test caption strip, so a pixel of this colour shows that the caption was drawn
// there.
const QColor kCaption(50, 50, 150);
// Colour of the ten-pixel border of the test frame picture.
const QColor kFrame(0, 120, 0);
// One colour per cell of the test close strip, in the state order given, so the colour of a pixel
// shows which of the three cells the style picked.
const QColor kClose[] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)}; // normal, hot, pressed
const QColor kMinimise[] = {QColor(200, 200, 0), QColor(0, 200, 200), QColor(200, 0, 200)};
// Fills of the two test tab markers; telling them apart shows whether a tab was taken as the
// active one.
const QColor kActiveMarker(255, 128, 0);
const QColor kMarker(0, 128, 255);
// Light grey expected as the application's window colour, as the outline of the active tab and as
// the top edge of a tab border.
const QColor kGrey225(225, 225, 225);

// Returns an image of one colour in premultiplied ARGB. It serves both the test pictures and the
// canvases.
QImage Solid(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Lays out three cells side by side, each `width` wide, with cell i filled with colours[i]. A
// 43-wide close strip is therefore 129 x 20, and its hot cell covers x 43..85.
QImage Strip(int width, int height, const QColor (&colours)[3])
{
    QImage image(width * 3, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (int i = 0; i < 3; ++i)
        painter.fillRect(QRect(i * width, 0, width, height), colours[i]);
    return image;
}

// Pictures of known colours in place of the program's art.
QImage TestPicture(int id)
{
    // Maps each picture id the style asks for to a test image. Any id not listed gets a null
    // image, as the missing-pictures test does for every id.
    switch (id)
    {
    case PictureId::CaptionStrip:
    {
        // The caption is 800 x 26, the same as the caption area the layout test uses for an
        // 800-wide window.
        QImage caption = Solid(800, 26, kCaption);
        // Magenta patch at (100,5)-(109,9); the frame-caption test expects the canvas to stay
        // untouched where it would land.
        QPainter(&caption).fillRect(QRect(100, 5, 10, 5), QColor(255, 0, 255)); // not drawn
        return caption;
    }
    case PictureId::WindowFrame:
    {
        // 749 x 567 with a 10-pixel border, matching the client rectangles below that start 10
        // pixels in from the window's sides.
        QImage frame = Solid(749, 567, kFrame);
        // The black interior must never reach the canvas; the tests check pixels there against the
        // canvas colour.
        QPainter(&frame).fillRect(QRect(10, 10, 729, 547), Qt::black); // the interior is not drawn
        return frame;
    }
    // Each cell of the close strip is 43 x 20 and each cell of the minimise strip is 25 x 20.
    // These are the button sizes that LayoutCaptionButtons hands out.
    case PictureId::CloseButtons:
        return Strip(43, 20, kClose);
    case PictureId::MinimiseButtons:
        return Strip(25, 20, kMinimise);
    case PictureId::TabMarkerActive:
        return Solid(13, 13, kActiveMarker);
    case PictureId::TabMarkerOther:
        return Solid(13, 13, kMarker);
    // A null image for the art these tests do not draw.
    default:
        return {};
    }
}

// Fresh image in the canvas colour, so anything the style paints stands out.
QImage Canvas(int width, int height)
{
    return Solid(width, height, kUntouched);
}

// Paints through `draw` onto a new canvas. painter.end() finishes the painting before the image is
// returned, so every stroke is in the copy the caller checks.
QImage Draw(int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image = Canvas(width, height);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

// Counts the pixels inside `area` that differ between the two images, with right and bottom
// inclusive as QRect defines them. Both images must cover the area.
int CountDifferent(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// True only when every pixel exactly matches the canvas colour, meaning the operation painted
// nothing.
bool AllUntouched(const QImage& image)
{
    return CountPixels(image, image.rect(), kUntouched, 0) == image.width() * image.height();
}

using Button = CDriverStyle::CaptionButton;

// Builds a close and a minimise button, neither focused nor pushed, and lets the style place them
// in a caption of the given width and the style's caption height. The rectangles come back filled
// in.
QList<Button> CloseAndMinimise(const CDriverStyle& style, int captionWidth)
{
    QList<Button> buttons{{Button::Close, {}, false, false}, {Button::Minimize, {}, false, false}};
    style.LayoutCaptionButtons(QRect(0, 0, captionWidth, CDriverStyle::kCaptionHeight), buttons, nullptr);
    return buttons;
}

// A result tab bar whose active tab is a given rectangle.
class FakeResultTabBar : public QWidget, public IResultTabBar
{
public:
    // The one rectangle this fake reports as the active tab.
    explicit FakeResultTabBar(const QRect& active) : m_active(active) {}
    // Exact equality, so a rectangle one pixel wider, as the program-pictures test uses, does not
    // count as active.
    bool IsActiveTabRect(const QRect& tabRect) const override { return tabRect == m_active; }

private:
    QRect m_active;
};

// Every test starts from a style drawing the test pictures. TearDown clears the registered tab bar
// so that a registration cannot reach later tests.
class DriverStyleTest : public ::testing::Test
{
protected:
    // Without this, a test that registered a bar would leave it registered for the tests that
    // follow.
    void TearDown() override { SetResultTabBar(nullptr); }
    CDriverStyle style{&TestPicture};
};
} // namespace

TEST_F(DriverStyleTest, LayoutPutsCloseRightmostAndMinimiseBesideIt)
{
    struct Case
    {
        QRect caption;
        QRect close;
        QRect minimise;
    };
    // Close sits 4 pixels in from the right edge and at the bottom of the caption. For 800 x 26: x
    // = 800 - 4 - 43 = 753, y = 26 - 20 = 6, and minimise x = 753 - 25 = 728. For (10,5,400,30): x
    // = 410 - 4 - 43 = 363, y = 35 - 20 = 15, and minimise 338.
    const Case cases[] = {
        {{0, 0, 800, 26}, {753, 6, 43, 20}, {728, 6, 25, 20}},
        {{10, 5, 400, 30}, {363, 15, 43, 20}, {338, 15, 25, 20}}, // bottom-aligned, 4 from the right edge
    };
    for (const Case& c : cases)
    {
        // The maximise button starts with a non-empty rectangle, so an empty result shows the
        // layout cleared it rather than leaving it as it was.
        QList<Button> buttons{{Button::Close, {}, false, false},
                              {Button::Minimize, {}, false, false},
                              {Button::Maximize, QRect(1, 2, 3, 4), false, false}};
        style.LayoutCaptionButtons(c.caption, buttons, nullptr);
        EXPECT_EQ(buttons[0].rect, c.close);
        EXPECT_EQ(buttons[1].rect, c.minimise);
        EXPECT_TRUE(buttons[2].rect.isEmpty()) << "a third button has no size and gets no place";
    }
}

TEST_F(DriverStyleTest, CaptionButtonPictureFollowsPointerAndActivation)
{
    enum Window
    {
        Active,
        Inactive,
        Disabled,
        StayActive
    };
    struct Case
    {
        Window window;
        bool focused;
        bool pushed;
        int picture; // 0 normal, 1 hot, 2 pressed
    };
    // Hot needs focus; pressed needs focus and a push. An inactive or disabled window always shows
    // the normal picture, while a window with the stay-active property keeps the hot picture even
    // when deactivated.
    const Case cases[] = {
        {Active, false, false, 0}, {Active, true, false, 1},     {Active, true, true, 2},
        {Active, false, true, 0},  {Inactive, true, false, 0},   {Inactive, true, true, 0},
        {Disabled, true, true, 0}, {StayActive, true, false, 1},
    };
    for (const Case& c : cases)
    {
        // A style of its own per case, so the activation state set by one case does not carry into
        // the next.
        CDriverStyle own(&TestPicture);
        QWidget window;
        window.resize(800, 600);
        window.setEnabled(c.window != Disabled);
        if (c.window == StayActive)
            window.setProperty(CDriverStyle::kStayActiveProperty, true);
        // Activation is reported as true for the active and the disabled window. The disabled case
        // shows that being disabled alone keeps the normal picture.
        ASSERT_TRUE(own.OnNcActivate(&window, c.window == Active || c.window == Disabled));

        QList<Button> buttons = CloseAndMinimise(own, 800);
        for (Button& b : buttons)
        {
            b.focused = c.focused;
            b.pushed = c.pushed;
        }
        QImage image = Canvas(800, 600);
        QPainter painter(&image);
        ASSERT_TRUE(own.DrawFrameCaption(&window, &painter, QRect(10, 26, 780, 564), buttons));
        painter.end();
        const std::string what = "window " + std::to_string(c.window) + " focused " +
                                 std::to_string(c.focused) + " pushed " + std::to_string(c.pushed);
        // x 774 lies in the close rectangle 753..795 and x 740 in the minimise rectangle 728..752.
        // The row at y 16 is inside the 6..25 band of both buttons.
        EXPECT_TRUE(PixelIs(image, 774, 16, kClose[c.picture], 0)) << what;
        EXPECT_TRUE(PixelIs(image, 740, 16, kMinimise[c.picture], 0)) << what;
        // y 3 is above the buttons' top at 6, so only the caption colour may appear there.
        EXPECT_TRUE(PixelIs(image, 774, 3, kCaption, 0)) << "buttons are bottom-aligned";
    }
    EXPECT_FALSE(style.OnNcActivate(nullptr, true));
}

TEST_F(DriverStyleTest, OnlyCloseAndMinimiseCommandsAreDrawn)
{
    struct Case
    {
        Button::Kind kind;
        Qt::WindowStates state;
        bool drawn;
    };
    // Only a close command and an un-minimised minimise command are drawn. A minimise button on a
    // minimised window, and every maximise button, leave the caption showing.
    const Case cases[] = {
        {Button::Close, Qt::WindowNoState, true},
        {Button::Minimize, Qt::WindowNoState, true},
        {Button::Minimize, Qt::WindowMinimized, false}, // restore
        {Button::Maximize, Qt::WindowNoState, false},
        {Button::Maximize, Qt::WindowMaximized, false}, // restore
    };
    for (const Case& c : cases)
    {
        // One button at (100,0) sized 43 x 26; the sampled pixel at (121,13) lies inside it.
        const QList<Button> buttons{{c.kind, QRect(100, 0, 43, 26), false, false}};
        const QImage image = Draw(
            800, 26, [&](QPainter& p) { style.DrawCaptionBar(p, QRect(0, 0, 800, 26), c.state, buttons); });
        // Expects the caption colour when the command is not drawn, otherwise the normal cell of
        // the close or minimise strip.
        const QColor expected = !c.drawn ? kCaption : c.kind == Button::Close ? kClose[0] : kMinimise[0];
        EXPECT_TRUE(PixelIs(image, 121, 13, expected, 0)) << c.kind << " " << int(c.state);
    }
}

TEST_F(DriverStyleTest, FrameCaptionPaintsCaptionAndBorderAroundTheClient)
{
    QWidget window;
    window.resize(400, 300);
    // The window is 400 x 300 and the client area starts at (10,26), which leaves a 26-pixel
    // caption on top and 10-pixel borders on the left, right and bottom.
    const QRect client(10, 26, 380, 264);
    QImage image = Canvas(400, 300);
    {
        QPainter painter(&image);
        ASSERT_TRUE(style.DrawFrameCaption(&window, &painter, client, {}));
    }
    EXPECT_TRUE(PixelIs(image, 200, 10, kCaption, 0));
    EXPECT_TRUE(PixelIs(image, 52, 7, kUntouched, 0)) << "the caption's magenta is not drawn";
    // Samples the left, right and bottom borders in turn.
    EXPECT_TRUE(PixelIs(image, 3, 150, kFrame, 0));
    EXPECT_TRUE(PixelIs(image, 396, 150, kFrame, 0));
    EXPECT_TRUE(PixelIs(image, 200, 296, kFrame, 0));
    EXPECT_TRUE(PixelIs(image, 200, 150, kUntouched, 0)) << "the client area is left alone";
    EXPECT_TRUE(PixelIs(image, 200, 30, kUntouched, 0)) << "the frame picture's interior is not drawn";

    // A repaint rectangle limits the drawing.
    QImage part = Canvas(400, 300);
    {
        QPainter painter(&part);
        // With a repaint rectangle over the left 100 columns, only the caption and frame inside it
        // are drawn: the caption at x 20 appears, while the caption at x 200 and the right border
        // stay untouched.
        ASSERT_TRUE(style.DrawFrameCaption(&window, &painter, client, {}, QRect(0, 0, 100, 300)));
    }
    EXPECT_TRUE(PixelIs(part, 20, 10, kCaption, 0));
    EXPECT_TRUE(PixelIs(part, 200, 10, kUntouched, 0));
    EXPECT_TRUE(PixelIs(part, 396, 150, kUntouched, 0));

    QImage none = Canvas(10, 10);
    QPainter painter(&none);
    // Without a window or without a painter, the call reports false.
    EXPECT_FALSE(style.DrawFrameCaption(nullptr, &painter, client, {}));
    EXPECT_FALSE(style.DrawFrameCaption(&window, nullptr, client, {}));
}

TEST_F(DriverStyleTest, DesktopDrawsTheCaptionWhileCompositionIsOn)
{
    // Expects composition to be reported on, and while it is on the style leaves the caption to
    // the desktop instead of drawing it itself.
    EXPECT_TRUE(CDriverStyle::IsCompositionEnabled());
    EXPECT_FALSE(style.IsOwnerDrawCaption());
}

TEST_F(DriverStyleTest, WindowRegionIsTheFullRectangleUnlessTheMainWindowIsMaximised)
{
    QWidget dialog;
    dialog.resize(100, 50);
    // The mask is one pixel larger than the size passed in, in each direction: 100 x 50 gives
    // (0,0,101,51).
    ASSERT_TRUE(style.OnSetWindowRegion(&dialog, 100, 50));
    EXPECT_EQ(dialog.mask(), QRegion(0, 0, 101, 51));

    QMainWindow frame;
    frame.resize(100, 50);
    ASSERT_TRUE(style.OnSetWindowRegion(&frame, 100, 50));
    EXPECT_EQ(frame.mask(), QRegion(0, 0, 101, 51));
    // Only a maximised main window gets an empty mask; a dialog or a main window in its normal
    // state gets the enlarged rectangle.
    frame.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(style.OnSetWindowRegion(&frame, 100, 50));
    EXPECT_TRUE(frame.mask().isEmpty());

    // A null window is refused.
    EXPECT_FALSE(style.OnSetWindowRegion(nullptr, 100, 50));
}

TEST_F(DriverStyleTest, BarBackgroundDependsOnTheKindOfBar)
{
    using Kind = CDriverStyle::BarKind;
    struct Case
    {
        Kind kind;
        QColor inside;
    };
    // Popup menus are white, the status bar is left unfilled, both Outlook kinds are pale blue and
    // every other bar is black.
    const Case cases[] = {
        {Kind::PopupMenuBar, Qt::white},
        {Kind::StatusBar, kUntouched},
        {Kind::OutlookBarPane, QColor(231, 237, 246)},
        {Kind::OutlookBar, QColor(231, 237, 246)},
        {Kind::Other, QColor(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const QImage whole =
            Draw(50, 40, [&](QPainter& p) { style.OnFillBarBackground(p, QRect(0, 0, 50, 40), c.kind); });
        EXPECT_TRUE(PixelIs(whole, 25, 20, c.inside, 0)) << int(c.kind);
        // Only the clip rectangle is filled.
        const QImage clipped =
            Draw(50, 40,
                 [&](QPainter& p)
                 { style.OnFillBarBackground(p, QRect(0, 0, 50, 40), c.kind, QRect(0, 0, 10, 10)); });
        EXPECT_TRUE(PixelIs(clipped, 5, 5, c.inside, 0)) << int(c.kind);
        EXPECT_TRUE(PixelIs(clipped, 25, 20, kUntouched, 0)) << int(c.kind);
    }
}

TEST_F(DriverStyleTest, ToolBarGetsTheGreyGradientOverTheWholeBar)
{
    for (const auto kind : {CDriverStyle::BarKind::ToolBar, CDriverStyle::BarKind::MenuBar})
    {
        const QImage image =
            Draw(50, 64,
                 [&](QPainter& p)
                 { style.OnFillBarBackground(p, QRect(0, 0, 50, 64), kind, QRect(0, 0, 10, 10)); });
        // The clip rectangle covers only 10 x 10, yet column 30 is painted: for tool and menu bars
        // the gradient ignores the clip and covers the whole bar.
        EXPECT_TRUE(PixelIs(image, 30, 0, QColor(196, 196, 196), 0)) << "top band (149 + 63 x 197) / 64";
        EXPECT_TRUE(PixelIs(image, 30, 63, QColor(149, 149, 149), 0)) << "bottom band";
        // The red channel never rises from one row to the next going down, so the bar darkens
        // toward the bottom.
        for (int y = 1; y < 64; ++y)
            EXPECT_GE(image.pixelColor(30, y - 1).red(), image.pixelColor(30, y).red()) << y;
    }
}

TEST_F(DriverStyleTest, HorizontalGripperIsThreePairsOfLinesAtTheRightEdge)
{
    const QImage image =
        Draw(20, 40, [&](QPainter& p) { style.OnDrawBarGripper(p, QRect(0, 0, 20, 40), true); });
    // In a 20 x 40 rectangle the lines take the last six columns, dark at x 14, 16 and 18 and
    // light at 15, 17 and 19. They run from y 4 to y 35, four pixels in from the top and bottom,
    // while column 13 stays untouched.
    for (const int y : {4, 20, 35})
    {
        for (const int x : {14, 16, 18})
            EXPECT_TRUE(PixelIs(image, x, y, QColor(117, 117, 117), 0)) << x << "," << y;
        for (const int x : {15, 17, 19})
            EXPECT_TRUE(PixelIs(image, x, y, QColor(214, 214, 214), 0)) << x << "," << y;
        EXPECT_TRUE(PixelIs(image, 13, y, kUntouched, 0));
    }
    EXPECT_TRUE(PixelIs(image, 14, 3, kUntouched, 0));
    EXPECT_TRUE(PixelIs(image, 14, 36, kUntouched, 0));
}

TEST_F(DriverStyleTest, OperationsThatDrawNothing)
{
    using Kind = CDriverStyle::BarKind;
    using ButtonKind = CDriverStyle::ButtonKind;
    const QRect r(0, 0, 40, 30);
    // Each case pairs a name with one operation, drawn alone on a fresh 40 x 30 canvas.
    const std::pair<const char*, std::function<void(QPainter&)>> cases[] = {
        {"vertical gripper", [&](QPainter& p) { style.OnDrawBarGripper(p, r, false); }},
        {"3-D border", [&](QPainter& p) { style.OnDraw3dBorder(p, r); }},
        {"size grip", [&](QPainter& p) { style.OnDrawSizeGrip(p, r); }},
        {"docking caption",
         [&](QPainter& p) { EXPECT_EQ(style.OnDrawControlBarCaption(p, r, true), QColor(0, 0, 0)); }},
        {"separator in a tool bar", [&](QPainter& p) { style.OnDrawSeparator(p, r, Kind::ToolBar, true); }},
        {"separator in another bar", [&](QPainter& p) { style.OnDrawSeparator(p, r, Kind::Other, false); }},
        {"toolbar button frame",
         [&](QPainter& p) {
             style.OnHighlightButtonFrame(p, r, {ButtonKind::ToolbarButton, false, false}, 2);
         }},
        {"menu-bar button frame",
         [&](QPainter& p) {
             style.OnHighlightButtonFrame(p, r, {ButtonKind::MenuBarButton, false, false}, 1);
         }},
        {"Outlook-style tab border", [&](QPainter& p) { style.OnDrawOutlookTabBorder(p, r, true, true); }},
    };
    for (const auto& [what, draw] : cases)
        EXPECT_TRUE(AllUntouched(Draw(40, 30, draw))) << what;

    // In popup menus the separator and the highlight frame are drawn.
    EXPECT_FALSE(AllUntouched(
        Draw(40, 30, [&](QPainter& p) { style.OnDrawSeparator(p, r, Kind::PopupMenuBar, true); })));
    EXPECT_FALSE(AllUntouched(
        Draw(40, 30,
             [&](QPainter& p) {
                 style.OnHighlightButtonFrame(p, r, {ButtonKind::PopupMenuButton, false, false}, 2);
             })));
}

TEST_F(DriverStyleTest, ToolbarButtonTextColour)
{
    using Kind = CDriverStyle::ButtonKind;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor grey(100, 100, 100);
    const QColor outlook(24, 72, 136);
    struct Case
    {
        Kind kind;
        bool disabled;
        bool dropDownOpen;
        int state;
        QColor colour;
    };
    // A toolbar button is black, except in state 2 where it is white even when disabled, and grey
    // when disabled in other states. An Outlook button is always the dark blue. A menu-bar button
    // is black even when disabled, and white in state 1 or with its drop-down open. A disabled
    // popup button is grey.
    const Case cases[] = {
        {Kind::ToolbarButton, false, false, 0, black},  {Kind::ToolbarButton, false, false, 1, black},
        {Kind::ToolbarButton, false, false, 2, white},  {Kind::ToolbarButton, true, false, 0, grey},
        {Kind::ToolbarButton, true, false, 2, white},   {Kind::OutlookButton, false, false, 0, outlook},
        {Kind::OutlookButton, true, false, 2, outlook}, {Kind::MenuBarButton, false, false, 0, black},
        {Kind::MenuBarButton, true, false, 0, black},   {Kind::MenuBarButton, false, false, 1, white},
        {Kind::MenuBarButton, false, true, 0, white},   {Kind::PopupMenuButton, true, false, 1, grey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(style.GetToolbarButtonTextColor({c.kind, c.disabled, c.dropDownOpen}, c.state), c.colour)
            << int(c.kind) << " disabled " << c.disabled << " open " << c.dropDownOpen << " state "
            << c.state;
}

TEST_F(DriverStyleTest, OutlookTabMarkerFollowsTheRegisteredTabBar)
{
    const QRect first(10, 5, 150, 30);
    const QRect second(170, 5, 150, 30);
    // The marker sits 3 inside the left edge, vertically centred: (13..25, 13..25) for the first tab.
    const auto markerOf = [&](const QRect& tab)
    {
        // Draws one tab on a 400 x 50 canvas and checks the white tab fill and the returned text
        // colour. It then returns the pixel at (left + 9, top + 14), which lies inside the 13 x 13
        // marker.
        QColor text;
        const QImage image = Draw(400, 50, [&](QPainter& p) { text = style.OnFillOutlookTab(p, tab); });
        EXPECT_EQ(text, QColor(65, 65, 65));
        EXPECT_TRUE(PixelIs(image, tab.left() + 1, tab.top() + 1, Qt::white, 0));
        EXPECT_TRUE(PixelIs(image, tab.left() + 2, tab.top() + 15, Qt::white, 0));
        EXPECT_TRUE(PixelIs(image, tab.left() + 16, tab.top() + 15, Qt::white, 0));
        EXPECT_TRUE(PixelIs(image, tab.left() + 3, tab.top() + 7, Qt::white, 0));
        return image.pixelColor(tab.left() + 9, tab.top() + 14);
    };

    // With nothing registered, every tab gets the other marker.
    EXPECT_EQ(markerOf(first), kMarker) << "no tab bar registered";

    auto bar = std::make_unique<FakeResultTabBar>(first);
    SetResultTabBar(bar.get());
    EXPECT_EQ(markerOf(first), kActiveMarker);
    EXPECT_EQ(markerOf(second), kMarker);

    // The results view is shown again: the new bar's active tab is marked.
    auto next = std::make_unique<FakeResultTabBar>(second);
    // Registering a second bar replaces the first, so only the new bar's active rectangle is
    // marked.
    SetResultTabBar(next.get());
    EXPECT_EQ(markerOf(first), kMarker);
    EXPECT_EQ(markerOf(second), kActiveMarker);

    // The view closes and its bar goes: the style never uses the destroyed bar.
    next.reset();
    // Destroying the registered bar clears the registration by itself, without a call to
    // SetResultTabBar.
    EXPECT_EQ(GetResultTabBar(), nullptr);
    EXPECT_EQ(markerOf(second), kMarker);

    // A registered widget that is no result tab bar marks nothing.
    QWidget plain;
    // The style has to find the result tab bar interface on the widget; a plain widget has none,
    // so no tab is active.
    SetResultTabBar(&plain);
    EXPECT_EQ(markerOf(first), kMarker);
}

TEST_F(DriverStyleTest, OutlookTabBorderSelectsTheTabTitleFont)
{
    QImage image = Canvas(10, 10);
    QPainter painter(&image);
    QFont before(QStringLiteral("Serif"));
    before.setPixelSize(9);
    painter.setFont(before);
    // Returns the font the painter had before and leaves the bold tab title font selected.
    const QFont returned = style.OnDrawOutlookTabBorder(painter, QRect(0, 0, 10, 10), false, false);
    EXPECT_EQ(returned, before);
    EXPECT_EQ(painter.font().weight(), QFont::Black);
    EXPECT_EQ(painter.font().pixelSize(), CDriverStyle::TabTitleFont().pixelSize());
    // The title font fits in at most 17 pixels of line height.
    EXPECT_LE(QFontMetrics(CDriverStyle::TabTitleFont()).height(), 17);
}

TEST_F(DriverStyleTest, ActiveTabIsAWhiteBoxOpenAtTheBottom)
{
    // Tabs of the overview tab window: (305,7)-(450,34) active, (5,7)-(150,34) not.
    const QRect active(305, 7, 145, 27);
    const QRect inactive(5, 7, 145, 27);
    const QImage image = Draw(500, 50,
                              [&](QPainter& p)
                              {
                                  style.OnDrawTab(p, inactive, 0, false, QStringLiteral("&Geräteliste"));
                                  style.OnDrawTab(p, active, 2, true, QStringLiteral("Treiberstatus"));
                              });
    // A light-grey outline on the outer pixels, white inside.
    EXPECT_TRUE(PixelIs(image, 305, 20, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 449, 20, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 377, 7, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 308, 20, Qt::white, 0));
    // The bottom two rows are white from left + 1 to right - 3.
    EXPECT_TRUE(PixelIs(image, 306, 33, Qt::white, 0));
    EXPECT_TRUE(PixelIs(image, 377, 32, Qt::white, 0));
    EXPECT_TRUE(PixelIs(image, 447, 33, Qt::white, 0));
    // On the bottom row, y 33 = 7 + 27 - 1, only the two outermost pixels on each side keep the
    // outline; row 35 below the box is untouched.
    EXPECT_TRUE(PixelIs(image, 305, 33, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 448, 33, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 377, 35, kUntouched, 0));
    // The inactive tab has no box; its title is grey, the active one dark red.
    EXPECT_TRUE(PixelIs(image, 5, 20, kUntouched, 0));
    EXPECT_TRUE(PixelIs(image, 8, 8, kUntouched, 0));
    // The title colours are matched with tolerance 30 so that anti-aliased glyph pixels count.
    EXPECT_GT(CountPixels(image, active, QColor(164, 55, 58), 30), 0);
    EXPECT_EQ(CountPixels(image, active, QColor(65, 65, 65), 30), 0);
    EXPECT_GT(CountPixels(image, inactive, QColor(65, 65, 65), 30), 0);
    EXPECT_EQ(CountPixels(image, inactive, QColor(164, 55, 58), 30), 0);
}

TEST_F(DriverStyleTest, TabTitleStaysInsideItsTab)
{
    const QRect tab(100, 0, 60, 27);
    const QImage image =
        Draw(300, 30,
             [&](QPainter& p) {
                 // The title is far wider than the 60-pixel tab; it must be clipped, not spill
                 // out.
                 style.OnDrawTab(p, tab, 0, false, QStringLiteral("Ein sehr langer Titel, der nicht passt"));
             });
    EXPECT_GT(CountPixels(image, tab, QColor(65, 65, 65), 60), 0);
    // Checks the canvas on both sides of the tab (x 0..98 and 161..299), leaving a one-pixel
    // margin, and expects every pixel there to be untouched.
    EXPECT_EQ(CountPixels(image, QRect(0, 0, 99, 30), kUntouched, 0), 99 * 30);
    EXPECT_EQ(CountPixels(image, QRect(161, 0, 139, 30), kUntouched, 0), 139 * 30);
}

TEST_F(DriverStyleTest, TabBorderHidesItsTopEdgeExceptTheCorners)
{
    const QImage image =
        Draw(100, 50, [&](QPainter& p) { style.OnDrawTabBorder(p, QRect(0, 0, 100, 50), Qt::red); });
    // The left, right and bottom edges and both top corners get the given colour.
    EXPECT_TRUE(PixelIs(image, 0, 25, Qt::red, 0));
    EXPECT_TRUE(PixelIs(image, 99, 25, Qt::red, 0));
    EXPECT_TRUE(PixelIs(image, 50, 49, Qt::red, 0));
    EXPECT_TRUE(PixelIs(image, 0, 0, Qt::red, 0));
    EXPECT_TRUE(PixelIs(image, 99, 0, Qt::red, 0));
    // The top edge between the corners is light grey instead, and the interior is not filled.
    EXPECT_TRUE(PixelIs(image, 1, 0, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 98, 0, kGrey225, 0));
    EXPECT_TRUE(PixelIs(image, 50, 25, kUntouched, 0));
}

TEST_F(DriverStyleTest, RadioButtonIsAWhiteCircleWithADarkRingAndDot)
{
    const QColor dark(65, 65, 65);
    const QColor shadow(105, 105, 105);
    struct Case
    {
        bool on;
        bool highlighted;
        bool enabled;
        QColor outline;
    };
    // The outline is dark, except in the shadow grey when the button is on, highlighted and
    // enabled. The centre dot appears only when the button is on and takes the outline's colour.
    const Case cases[] = {
        {false, false, true, dark}, {true, false, true, dark},  {true, true, true, shadow},
        {true, true, false, dark},  {false, true, false, dark}, {true, false, false, dark},
    };
    for (const Case& c : cases)
    {
        const QImage image =
            Draw(13, 13,
                 [&](QPainter& p)
                 { style.OnDrawRadioButton(p, QRect(0, 0, 13, 13), c.on, c.highlighted, false, c.enabled); });
        const std::string what = "on " + std::to_string(c.on) + " hot " + std::to_string(c.highlighted) +
                                 " enabled " + std::to_string(c.enabled);
        // The circle fills (1,1)-(11,11); the dot, a third of 11 further in, (4,4)-(8,8).
        EXPECT_TRUE(PixelIs(image, 6, 1, c.outline, 12)) << what;
        EXPECT_TRUE(PixelIs(image, 6, 3, Qt::white, 12)) << what;
        EXPECT_TRUE(PixelIs(image, 6, 6, c.on ? c.outline : QColor(Qt::white), 12)) << what;
        EXPECT_TRUE(PixelIs(image, 0, 6, kUntouched, 12)) << what;
    }
}

TEST_F(DriverStyleTest, MenuBorderIsTwoRectangles)
{
    const QImage image = Draw(50, 40, [&](QPainter& p) { style.OnDrawMenuBorder(p, QRect(0, 0, 50, 40)); });
    // The outermost ring has the border colour and the ring one pixel in has the background
    // colour. Two pixels in, the canvas shows, so the inside is not filled.
    EXPECT_TRUE(PixelIs(image, 0, 20, CDriverStyle::MenuBorderColour(), 0));
    EXPECT_TRUE(PixelIs(image, 49, 20, CDriverStyle::MenuBorderColour(), 0));
    EXPECT_TRUE(PixelIs(image, 25, 1, CDriverStyle::MenuBackgroundColour(), 0));
    EXPECT_TRUE(PixelIs(image, 48, 20, CDriverStyle::MenuBackgroundColour(), 0));
    EXPECT_TRUE(PixelIs(image, 2, 20, kUntouched, 0));
}

TEST_F(DriverStyleTest, ProgramPicturesMakeTheCaptionAndTheMarkers)
{
    // With no picture provider, the style uses the program's own art.
    CDriverStyle own;
    ASSERT_FALSE(own.FrameRenderer().IsEmpty());
    ASSERT_FALSE(own.CaptionRenderer().IsEmpty());
    // The program's frame picture has 10-pixel sides, matching the client rectangle below that
    // starts at x 10.
    EXPECT_EQ(own.FrameRenderer().SideThickness(), 10);
    QWidget window;
    window.resize(800, 100);
    const QRect client(10, 26, 780, 64);
    QList<Button> buttons = CloseAndMinimise(own, 800);
    // The close button is marked focused, so its hot picture is drawn. The normal image uses a
    // freshly laid out pair with no button focused.
    buttons[0].focused = true; // the close button is hot
    QImage normal = Canvas(800, 100);
    QImage hot = Canvas(800, 100);
    {
        QPainter painter(&normal);
        ASSERT_TRUE(own.DrawFrameCaption(&window, &painter, client, CloseAndMinimise(own, 800)));
        QPainter hotPainter(&hot);
        ASSERT_TRUE(own.DrawFrameCaption(&window, &hotPainter, client, buttons));
    }
    EXPECT_FALSE(PixelIs(normal, 400, 13, kUntouched, 0)) << "the caption strip";
    EXPECT_FALSE(PixelIs(normal, 3, 60, kUntouched, 0)) << "the frame's side";
    EXPECT_TRUE(PixelIs(normal, 400, 60, kUntouched, 0)) << "the client area";
    const QRect close = buttons[0].rect;
    EXPECT_GT(CountDifferent(normal, hot, close), 0) << "the hot close picture differs from the normal one";
    // Only the close button changes; the minimise rectangle is the same in both images.
    EXPECT_EQ(CountDifferent(normal, hot, buttons[1].rect), 0);

    // The shared marker set: the active tab's marker differs from the others'.
    auto bar = std::make_unique<FakeResultTabBar>(QRect(0, 0, 100, 30));
    SetResultTabBar(bar.get());
    const QImage active = Draw(100, 30, [&](QPainter& p) { own.OnFillOutlookTab(p, QRect(0, 0, 100, 30)); });
    // A width of 101 makes the rectangle differ from the fake bar's active one, so this tab gets
    // the other marker.
    const QImage other = Draw(100, 30, [&](QPainter& p) { own.OnFillOutlookTab(p, QRect(0, 0, 101, 30)); });
    // The marker area is 3 pixels in from the left and (30 - 13) / 2 = 8 pixels down.
    EXPECT_GT(CountDifferent(active, other, QRect(3, 8, 13, 13)), 0);
    // Fewer than 13 x 13 white pixels in the marker area means a marker was drawn over the white
    // fill.
    EXPECT_EQ(CountPixels(active, QRect(3, 8, 13, 13), Qt::white, 0) < 13 * 13, true) << "a marker is drawn";
}

TEST_F(DriverStyleTest, MissingPicturesDrawNothing)
{
    // Every picture id comes back null.
    CDriverStyle bare([](int) { return QImage(); });
    EXPECT_TRUE(bare.FrameRenderer().IsEmpty());
    QWidget window;
    window.resize(400, 300);
    QImage image = Canvas(400, 300);
    {
        QPainter painter(&image);
        // DrawFrameCaption still reports success while painting nothing at all.
        EXPECT_TRUE(
            bare.DrawFrameCaption(&window, &painter, QRect(10, 26, 380, 264), CloseAndMinimise(bare, 400)));
    }
    EXPECT_TRUE(AllUntouched(image));
    const QImage tab = Draw(100, 30, [&](QPainter& p) { bare.OnFillOutlookTab(p, QRect(0, 0, 100, 30)); });
    // The tab fill is still white everywhere, with no marker.
    EXPECT_EQ(CountPixels(tab, tab.rect(), Qt::white, 0), 100 * 30);
}

// ---- the style as the application's style, drawing stock widgets ----

namespace
{
class ApplicationStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QApplication takes ownership of the style it is given. Current() then finds it, which
        // the assertion below checks.
        QApplication::setStyle(new CDriverStyle(&TestPicture));
        ASSERT_NE(CDriverStyle::Current(), nullptr);
    }
    // Switching back to Fusion keeps later tests from drawing stock widgets through this style.
    void TearDown() override { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
};
} // namespace

TEST_F(ApplicationStyleTest, DialogsWithoutOwnBackgroundAreLightGrey)
{
    // The style's palette gives windows light grey and buttons white.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), kGrey225);
    EXPECT_EQ(QApplication::palette().color(QPalette::Button), QColor(Qt::white));
    QDialog dialog;
    dialog.resize(120, 80);
    dialog.show();
    const QImage image = dialog.grab().toImage();
    EXPECT_TRUE(PixelIs(image, 60, 40, kGrey225, 0));
}

TEST_F(ApplicationStyleTest, ToolBarHasTheGradientAndAGripper)
{
    QMainWindow window;
    auto* bar = new QToolBar(&window);
    window.addToolBar(bar);
    bar->addAction(QStringLiteral("Suchen"));
    window.resize(300, 200);
    window.show();
    const QImage image = bar->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const int bottom = image.height() - 1;
    // 149 at the bottom to 197 at the top (a bar lower than 64 bands starts a band or two up).
    EXPECT_TRUE(PixelIs(image, image.width() - 2, bottom, QColor(150, 150, 150), 2));
    EXPECT_GT(image.pixelColor(image.width() - 2, 0).red(), 185);
    // Pixels in the gripper's dark grey within the left 20 columns show that the toolbar drew its
    // gripper.
    EXPECT_GT(CountPixels(image, QRect(0, 0, 20, image.height()), QColor(117, 117, 117), 0), 0) << "gripper";
}

TEST_F(ApplicationStyleTest, RadioButtonsAndMenusUseTheStyle)
{
    QRadioButton radio(QStringLiteral("Sichern"));
    radio.setChecked(true);
    radio.show();
    QStyleOptionButton option;
    option.initFrom(&radio);
    const QRect indicator = radio.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &radio);
    // The style gives the radio indicator a 13 x 13 size.
    EXPECT_EQ(indicator.size(), QSize(13, 13));
    const QImage radioImage = radio.grab().toImage();
    // The centre of a checked indicator shows the dark dot.
    EXPECT_TRUE(PixelIs(radioImage, indicator.center().x(), indicator.center().y(), QColor(65, 65, 65), 12));

    QMenu menu;
    menu.addAction(QStringLiteral("Ignorieren"));
    menu.resize(menu.sizeHint());
    const QImage menuImage = menu.grab().toImage();
    const int middle = menuImage.height() / 2;
    // The menu's border colour sits in column 0 and its background colour in column 1, matching
    // the two-rectangle border drawn above.
    EXPECT_TRUE(PixelIs(menuImage, 0, middle, CDriverStyle::MenuBorderColour(), 0));
    EXPECT_TRUE(PixelIs(menuImage, 1, middle, CDriverStyle::MenuBackgroundColour(), 0));
}

TEST_F(ApplicationStyleTest, TabWidgetTitlesAreGreyAndTheCurrentOneDarkRed)
{
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("Treiberstatus"));
    tabs.addTab(new QWidget, QStringLiteral("Geräteliste"));
    tabs.resize(400, 200);
    tabs.show();
    const QImage image = tabs.grab().toImage();
    // Tab rectangles are relative to the tab bar; shifting them by the bar's position gives their
    // place in the grabbed widget image.
    const QRect current = tabs.tabBar()->tabRect(0).translated(tabs.tabBar()->pos());
    const QRect other = tabs.tabBar()->tabRect(1).translated(tabs.tabBar()->pos());
    EXPECT_GT(CountPixels(image, current, QColor(164, 55, 58), 30), 0);
    EXPECT_GT(CountPixels(image, other, QColor(65, 65, 65), 30), 0);
    EXPECT_EQ(CountPixels(image, other, QColor(164, 55, 58), 30), 0);
    // The left edge of the current tab is the light-grey outline of the active box.
    EXPECT_TRUE(PixelIs(image, current.left(), current.center().y(), kGrey225, 0));
}
