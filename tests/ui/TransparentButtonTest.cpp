// The program's push button: types, pictures by state and size, caption drawing and the mouse's hit area.
#include "ui/controls/TransparentButton.h"
#include "UiTestSupport.h"
#include "ui/common/SharedButtonImages.h"
#include "ui/common/SharedFonts.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace
{
const QPoint kAt(10, 10); // where the button stands in its host

struct TypeRow
{
    int type;
    QSize size;
    const QFont* (*captionFont)();
    const QFont* (*fallbackFont)();
    QMargins margins;
    bool sharedSkin;
};

TEST(TransparentButtonTest, TypesSetSizeFontsMarginsAndPictures)
{
    using namespace SharedFonts;
    const TypeRow rows[] = {
        {0, {173, 40}, SegoeUI_18_400, nullptr, {50, 0, 0, 0}, false},
        {1, {90, 35}, SegoeUI_18_400, nullptr, {10, 0, 30, 0}, true},
        {2, {115, 35}, SegoeUI_18_400, nullptr, {0, 0, 22, 0}, true},
        {3, {130, 35}, SegoeUI_18_400, nullptr, {0, 0, 20, 0}, true},
        {4, {140, 35}, SegoeUI_18_400, nullptr, {0, 0, 20, 0}, true},
        {5, {210, 65}, SegoeUI_22_400, SegoeUI_20_900, {0, 0, 50, 0}, true},
        {6, {270, 65}, SegoeUI_32_400, SegoeUI_28_400, {0, 0, 47, 20}, false},
        {8, {160, 35}, SegoeUI_18_400, nullptr, {0, 0, 22, 0}, true},
    };
    for (const TypeRow& row : rows)
    {
        SCOPED_TRACE(row.type);
        Host host({400, 100});
        // Pictures set before the type: types 0 and 6 keep them, the others take the shared skin.
        auto* before = new CTransparentButton(host.Widget());
        before->move(kAt);
        before->SetStateImages(218, 217, 216, 219);
        before->ApplyButtonType(row.type, QStringLiteral("Text"));
        EXPECT_EQ(before->size(), row.size);
        EXPECT_EQ(before->TypeSize(), row.size);
        EXPECT_EQ(before->pos(), kAt) << "the window keeps its position";
        EXPECT_EQ(before->CaptionFont(), row.captionFont());
        EXPECT_EQ(before->FallbackFont(), row.fallbackFont ? row.fallbackFont() : nullptr);
        EXPECT_EQ(before->Margins(), row.margins);
        EXPECT_EQ(before->Images().Kind(), row.sharedSkin ? 194 : 218);
        EXPECT_EQ(before->Caption(), QStringLiteral("Text"));
        EXPECT_TRUE(before->IsSizeApplied());

        // Pictures set after the type always stay.
        auto* after = new CTransparentButton(host.Widget());
        after->ApplyButtonType(row.type, QStringLiteral("Text"));
        after->SetStateImages(228, 227, 226, 229);
        EXPECT_EQ(after->Images().Kind(), 228);
        EXPECT_EQ(after->Images().OwnPictures().Count(), 4);
    }
}

TEST(TransparentButtonTest, UnknownTypeOnlySelectsTheSharedSkinAndClearsTheFallbackFont)
{
    CTransparentButton button;
    button.SetStateImages(218, 217, 216, 219);
    button.SetButtonType(5, QStringLiteral("A"), QString());
    button.SetStateImages(218, 217, 216, 219);
    button.SetButtonType(7, QStringLiteral("B"), QStringLiteral("C"));
    EXPECT_EQ(button.TypeSize(), QSize(210, 65));
    EXPECT_EQ(button.CaptionFont(), SharedFonts::SegoeUI_22_400());
    EXPECT_EQ(button.FallbackFont(), nullptr);
    EXPECT_EQ(button.Margins(), QMargins(0, 0, 50, 0));
    EXPECT_EQ(button.Images().Kind(), 194);
    EXPECT_EQ(button.Caption(), QStringLiteral("B"));
    EXPECT_EQ(button.SubCaption(), QStringLiteral("C"));
}

TEST(TransparentButtonTest, SecondTypeChangesFontsAndMarginsButNotTheWindowSize)
{
    CTransparentButton button;
    button.ApplyButtonType(1, QStringLiteral("OK"));
    button.ApplyButtonType(5, QStringLiteral("Herunterladen"));
    EXPECT_EQ(button.size(), QSize(90, 35));
    EXPECT_EQ(button.TypeSize(), QSize(210, 65));
    EXPECT_EQ(button.CaptionFont(), SharedFonts::SegoeUI_22_400());
    EXPECT_EQ(button.Margins(), QMargins(0, 0, 50, 0));
    EXPECT_EQ(button.Caption(), QStringLiteral("Herunterladen"));
    // SetStateImages with own pictures twice keeps four pictures: the second set replaces the first.
    button.SetStateImages(218, 217, 216, 219);
    button.SetStateImages(228, 227, 226, 229);
    EXPECT_EQ(button.Images().OwnPictures().Count(), 4);
    EXPECT_EQ(button.Images().OwnPictures().Image(0),
              LoadImageResource(228).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

struct SkinRow
{
    QSize size;
    const KitImageList& (*skin)();
    const KitImageList& (*icons)();
};

TEST(TransparentButtonTest, SkinAndIconFollowTheButtonsSize)
{
    using namespace SharedButtonImages;
    const SkinRow rows[] = {
        {{270, 65}, LargeSkin, LargeIcons},  {{210, 65}, LargeSkin, LargeIcons},
        {{201, 35}, LargeSkin, MediumIcons}, {{200, 35}, SmallSkin, MediumIcons},
        {{90, 35}, WideSkin, MediumIcons},   {{80, 40}, WideSkin, MediumIcons},
        {{115, 35}, SmallSkin, MediumIcons}, {{160, 35}, SmallSkin, MediumIcons},
        {{98, 27}, SmallSkin, SmallIcons},   {{60, 56}, SmallSkin, LargeIcons},
        {{60, 55}, SmallSkin, MediumIcons},  {{40, 28}, SmallSkin, SmallIcons},
        {{50, 16}, SmallSkin, SmallIcons},   {{50, 15}, SmallSkin, LargeIcons},
        {{40, 16}, WideSkin, SmallIcons},
    };
    for (const SkinRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.size.width() << "x" << row.size.height());
        EXPECT_EQ(&ButtonImageSet::SkinFor(row.size), &row.skin());
        EXPECT_EQ(&ButtonImageSet::IconsFor(row.size.height()), &row.icons());
    }
}

// Renders the button in its host and returns the host's image.
QImage Render(Host& host)
{
    return host.Grab();
}

// The icon's picture s must appear unchanged (it is drawn at its own size) at a point where it is opaque.
void ExpectIcon(const QImage& image, const QRect& iconRect, const KitImageList& icons, int state)
{
    const QImage icon = icons.Image(state);
    ASSERT_FALSE(icon.isNull());
    ASSERT_EQ(icon.size(), iconRect.size());
    const QPoint probe(icon.width() / 4, icon.height() / 2);
    ASSERT_EQ(qAlpha(icon.pixel(probe)), 255);
    EXPECT_EQ(Pixel(image, iconRect.topLeft() + probe), QColor(icon.pixel(probe)).toRgb())
        << "state " << state;
}

struct IconRow
{
    int type;
    QRect iconRect; // inside the button
    const KitImageList& (*icons)();
};

TEST(TransparentButtonTest, IconStandsAtTheRightEnd)
{
    using namespace SharedButtonImages;
    const IconRow rows[] = {
        {6, {213, 8, 50, 50}, LargeIcons},  {5, {153, 8, 50, 50}, LargeIcons},
        {1, {61, 6, 23, 23}, MediumIcons},  {2, {86, 6, 23, 23}, MediumIcons},
        {3, {101, 6, 23, 23}, MediumIcons}, {8, {131, 6, 23, 23}, MediumIcons},
    };
    for (const IconRow& row : rows)
    {
        SCOPED_TRACE(row.type);
        Host host({400, 100});
        auto* button = new CTransparentButton(host.Widget());
        button->move(kAt);
        button->SetStateImages(194, 211, 198, 196);
        button->ApplyButtonType(row.type, QString());
        ExpectIcon(Render(host), row.iconRect.translated(kAt), row.icons(), 0);
    }
}

struct StateRow
{
    const char* what;
    bool hot, down, checked, enabled;
    int index;
};

TEST(TransparentButtonTest, StateIndexAndItsPictures)
{
    const StateRow rows[] = {
        {"normal", false, false, false, true, 0},
        {"hot", true, false, false, true, 1},
        {"checked", false, false, true, true, 1},
        {"checked and disabled", false, false, true, false, 1},
        {"disabled", false, false, false, false, 2},
        {"pressed under the pointer", true, true, false, true, 3},
        {"pushed by the keyboard", false, true, false, true, 0},
    };
    for (const StateRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        for (int kind : {194, 323})
        {
            Host host({400, 100});
            auto* button = new CTransparentButton(host.Widget());
            button->move(kAt);
            button->setCheckable(true);
            button->SetStateImages(kind, 211, 198, 196);
            button->SetButtonType(6, QString(), QString());
            button->ApplySizeAndRegion();
            button->setChecked(row.checked);
            button->setDown(row.down);
            button->SetHot(row.hot);
            button->setEnabled(row.enabled);
            EXPECT_EQ(button->StateIndex(), row.index);
            // The download skin draws its own picture in the normal state.
            const int picture = (kind == 323 && row.index == 0) ? 4 : row.index;
            const QImage image = Render(host);
            ExpectIcon(image, QRect(213, 8, 50, 50).translated(kAt), SharedButtonImages::LargeIcons(),
                       picture);
            const QImage skin = SharedButtonImages::LargeSkin().Image(picture);
            // The skin is stretched from 266 x 60 to 270 x 65: compare a point in the middle band.
            const QColor drawn = Pixel(image, kAt + QPoint(100, 32));
            bool found = false;
            for (int y = 28; y <= 31; ++y)
                found = found || QColor(skin.pixel(99, y)).toRgb() == drawn;
            EXPECT_TRUE(found) << "skin picture " << picture;
        }
    }
}

TEST(TransparentButtonTest, OwnPicturesAreStretchedOverTheButton)
{
    Host host({400, 100});
    auto* button = new CTransparentButton(host.Widget());
    button->move(kAt);
    button->SetStateImages(218, 217, 216, 219);
    button->ApplyButtonType(0, QString());
    button->setCheckable(true);
    for (int state = 0; state < 4; ++state)
    {
        SCOPED_TRACE(state);
        button->setChecked(state == 1);
        button->setEnabled(state != 2);
        button->setDown(state == 3);
        button->SetHot(state == 3);
        ASSERT_EQ(button->StateIndex(), state);
        const QImage image = Render(host);
        // The navigation pictures are 169 x 36, stretched to 173 x 40; their icon spans x 15..35 at y 8..28.
        const QImage picture = button->Images().OwnPictures().Image(state);
        ASSERT_EQ(picture.size(), QSize(169, 36));
        const QColor drawn = Pixel(image, kAt + QPoint(120, 20));
        bool found = false;
        for (int y = 17; y <= 19; ++y)
            for (int x = 116; x <= 118; ++x)
            {
                QImage composed(1, 1, QImage::Format_RGB32);
                composed.fill(QColor(255, 0, 0));
                QPainter p(&composed);
                p.drawImage(QPoint(0, 0), picture, QRect(x, y, 1, 1));
                p.end();
                const QColor expected = Pixel(composed, {0, 0});
                found = found || (std::abs(expected.red() - drawn.red()) <= 2 &&
                                  std::abs(expected.green() - drawn.green()) <= 2 &&
                                  std::abs(expected.blue() - drawn.blue()) <= 2);
            }
        EXPECT_TRUE(found);
    }
}

TEST(TransparentButtonTest, OutermostPixelRingShowsTheParent)
{
    Host host({400, 100}, QColor(255, 0, 0));
    auto* button = new CTransparentButton(host.Widget());
    button->move(kAt);
    button->ApplyButtonType(2, QString());
    const QImage image = Render(host);
    const QColor parent(255, 0, 0);
    for (QPoint at : {QPoint(57, 0), QPoint(0, 17), QPoint(114, 17), QPoint(57, 34)})
        EXPECT_EQ(Pixel(image, kAt + at), parent) << at.x() << "," << at.y();
    for (QPoint at : {QPoint(57, 1), QPoint(1, 17), QPoint(113, 17), QPoint(57, 33)})
        EXPECT_NE(Pixel(image, kAt + at), parent) << at.x() << "," << at.y();
}

int CountWhite(const QImage& image, const QRect& area)
{
    return static_cast<int>(area.width() * area.height()) -
           CountDiffering(image, area, QColor(255, 255, 255));
}

TEST(TransparentButtonTest, CaptionIsWhiteInsideItsMargins)
{
    for (int type : {1, 2, 5, 6})
    {
        SCOPED_TRACE(type);
        Host host({400, 100});
        auto* button = new CTransparentButton(host.Widget());
        button->move(kAt);
        button->SetStateImages(194, 211, 198, 196);
        button->ApplyButtonType(type, QString());
        const QRect whole(kAt, button->size());
        ASSERT_EQ(CountWhite(Render(host), whole), 0) << "skin and icon hold no pure white";

        button->SetButtonType(type, QStringLiteral("Abbrechen und weiter"), QString());
        const QImage image = Render(host);
        const QRect caption = whole.marginsRemoved(button->Margins());
        EXPECT_GT(CountWhite(image, caption), 20);
        EXPECT_EQ(CountWhite(image, whole) - CountWhite(image, caption), 0)
            << "clipped to the caption rectangle";
    }
}

TEST(TransparentButtonTest, LongCaptionTakesTheFallbackFontWhereTheTypeHasOne)
{
    CTransparentButton download;
    download.ApplyButtonType(5, QStringLiteral("OK"));
    EXPECT_EQ(download.EffectiveCaptionFont(), SharedFonts::SegoeUI_22_400());
    download.SetButtonType(5, QStringLiteral("Herunterladen aller Treiber"), QString());
    EXPECT_EQ(download.EffectiveCaptionFont(), SharedFonts::SegoeUI_20_900());

    CTransparentButton scan;
    scan.SetStateImages(194, 211, 198, 196);
    scan.ApplyButtonType(6, QStringLiteral("Scan starten"));
    EXPECT_EQ(scan.EffectiveCaptionFont(), SharedFonts::SegoeUI_32_400());
    scan.SetButtonType(6, QStringLiteral("Suche nach Treibern stoppen"), QString());
    EXPECT_EQ(scan.EffectiveCaptionFont(), SharedFonts::SegoeUI_28_400());

    CTransparentButton small;
    small.ApplyButtonType(2, QStringLiteral("Herunterladen aller Treiber"));
    EXPECT_EQ(small.EffectiveCaptionFont(), SharedFonts::SegoeUI_18_400())
        << "no fallback: cut with an ellipsis";
}

TEST(TransparentButtonTest, SubCaptionInTheBottomStripWhiteOrGreyWhenDisabled)
{
    Host host({400, 100});
    auto* button = new CTransparentButton(host.Widget());
    button->move(kAt);
    button->SetStateImages(194, 211, 198, 196);
    button->SetButtonType(6, QString(), QStringLiteral("Nach aktuellen Treibern suchen"));
    button->ApplySizeAndRegion();
    // The strip: from 33 pixels above the bottom, right edge moved left by the right margin (47).
    const QRect strip = QRect(0, 65 - 33, 270 - 47, 33).translated(kAt);
    const QRect whole(kAt, button->size());
    QImage image = Render(host);
    EXPECT_GT(CountWhite(image, strip), 20);
    EXPECT_EQ(CountWhite(image, whole) - CountWhite(image, strip), 0);

    button->setEnabled(false);
    image = Render(host);
    EXPECT_EQ(CountWhite(image, whole), 0);
    EXPECT_TRUE(HasColour(image, strip, QColor(220, 220, 220)));
}

TEST(TransparentButtonTest, HotOnlyInsideTheHitArea)
{
    Host host({400, 100});
    auto* button = new CTransparentButton(host.Widget());
    button->ApplyButtonType(1, QStringLiteral("OK")); // 90 x 35
    MouseMove(button, {45, 17});
    EXPECT_TRUE(button->IsHot());
    EXPECT_EQ(button->StateIndex(), 1);
    MouseMove(button, {2, 17});
    EXPECT_FALSE(button->IsHot()) << "the 3-pixel margin is outside";
    MouseMove(button, {3, 17});
    EXPECT_TRUE(button->IsHot());
    MouseMove(button, {87, 17});
    EXPECT_TRUE(button->IsHot()) << "right edge of the hit area";
    MouseMove(button, {88, 17});
    EXPECT_FALSE(button->IsHot());
    MouseMove(button, {3, 3});
    EXPECT_FALSE(button->IsHot()) << "the corners are round";
    MouseMove(button, {45, 17});
    MouseLeave(button);
    EXPECT_FALSE(button->IsHot());
}

struct ClickRow
{
    const char* what;
    QPoint press, release;
    int clicks;
};

TEST(TransparentButtonTest, ClickOnlyWhenReleasedInsideTheHitArea)
{
    const ClickRow rows[] = {
        {"centre", {45, 17}, {45, 17}, 1},
        {"released in a corner", {45, 17}, {1, 1}, 0},
        {"released at the right edge", {45, 17}, {88, 17}, 0},
        {"released outside", {45, 17}, {120, 17}, 0},
        {"pressed in a corner", {1, 1}, {45, 17}, 0},
        {"released just inside", {45, 17}, {86, 17}, 1},
    };
    for (const ClickRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        Host host({400, 100});
        auto* button = new CTransparentButton(host.Widget());
        button->setObjectName(QStringLiteral("1"));
        button->ApplyButtonType(1, QStringLiteral("OK"));
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        MouseMove(button, row.press);
        MousePress(button, row.press);
        MouseMove(button, row.release, Qt::LeftButton);
        MouseRelease(button, row.release);
        EXPECT_EQ(clicks, row.clicks);
        EXPECT_FALSE(button->isDown());
    }
}

TEST(TransparentButtonTest, PressedStateFollowsThePointer)
{
    Host host({400, 100});
    auto* button = new CTransparentButton(host.Widget());
    button->ApplyButtonType(1, QStringLiteral("OK"));
    MouseMove(button, {45, 17});
    MousePress(button, {45, 17});
    EXPECT_EQ(button->StateIndex(), 3);
    MouseMove(button, {1, 17}, Qt::LeftButton);
    EXPECT_EQ(button->StateIndex(), 0);
    MouseMove(button, {45, 17}, Qt::LeftButton);
    EXPECT_EQ(button->StateIndex(), 3);
    MouseRelease(button, {45, 17});
    EXPECT_EQ(button->StateIndex(), 1);
}
} // namespace
