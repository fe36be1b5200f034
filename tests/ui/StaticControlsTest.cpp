// Labels, headers, the info block, links and the stretched background picture.
#include "UiTestSupport.h"
#include "ui/GuiThread.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/ImageDraw.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/StaticInfoControl.h"
#include "ui/controls/TransparentStatic.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace WinText;

namespace
{
// The host background, and the colour that InkBox and CountDiffering treat as empty.
const QColor kParent(255, 255, 255);
// The top-left corner at which each control is placed in its host.
const QPoint kAt(10, 10);

// ---- CTransparentStatic2
// ------------------------------------------------------------------------------------

struct StyleRow
{
    const char* what;
    unsigned style;
    unsigned format;
};

TEST(TransparentStaticTest, TemplateStyleDecidesTheTextLayout)
{
    using S = CTransparentStatic2;
    // Left gives only word breaking, centre adds horizontal and vertical centring, and both
    // ellipsis styles give the same pair of flags; with centre and ellipsis together, centre
    // decides.
    const StyleRow rows[] = {
        {"left", S::SS_LEFT, DT_WORDBREAK},
        {"centred", S::SS_CENTER, DT_CENTER | DT_VCENTER | DT_WORDBREAK},
        {"right", S::SS_RIGHT, DT_RIGHT | DT_WORDBREAK},
        {"end ellipsis", S::SS_ENDELLIPSIS, DT_END_ELLIPSIS | DT_PATH_ELLIPSIS},
        {"path ellipsis", S::SS_PATHELLIPSIS, DT_END_ELLIPSIS | DT_PATH_ELLIPSIS},
        {"centred wins over ellipsis", S::SS_CENTER | S::SS_ENDELLIPSIS,
         DT_CENTER | DT_VCENTER | DT_WORDBREAK},
    };
    for (const StyleRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        CTransparentStatic2 label;
        label.SetStaticStyle(row.style);
        EXPECT_EQ(label.TextFormat(), row.format);
    }
    CTransparentStatic2 label;
    // The defaults: this shared font, black text and no gradient.
    EXPECT_EQ(label.TextFont(), SharedFonts::SegoeUI_14_500());
    EXPECT_EQ(label.TextColor(), QColor(0, 0, 0));
    EXPECT_FALSE(label.HasGradient());
}

TEST(TransparentStaticTest, CentredTextIsTopAlignedAndHorizontallyCentred)
{
    Host host({400, 120}, kParent);
    auto* label = new CTransparentStatic2(host.Widget());
    label->setGeometry(QRect(kAt, QSize(300, 80)));
    label->SetStaticStyle(CTransparentStatic2::SS_CENTER);
    label->SetText(QStringLiteral("Text"));
    // The box of pixels that differ from the parent colour inside the label's rectangle.
    const QRect ink = InkBox(host.Grab(), QRect(kAt, QSize(300, 80)), kParent);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.y(), kAt.y() + 16) << "DT_VCENTER does nothing without DT_SINGLELINE";
    // The left gap and the right gap of the ink inside the 300-pixel label differ by at most 4
    // pixels.
    EXPECT_NEAR(ink.x() - kAt.x(), kAt.x() + 300 - (ink.x() + ink.width()), 4);
}

TEST(TransparentStaticTest, FontComesFromSetTextFontNotFromSetFont)
{
    Host host({300, 60}, kParent);
    auto* label = new CTransparentStatic2(host.Widget());
    label->setGeometry(QRect(kAt, QSize(250, 40)));
    label->SetText(QStringLiteral("Treiber"));
    const QImage before = host.Grab();
    QFont huge = label->font();
    huge.setPixelSize(30);
    label->setFont(huge);
    // After setFont the image is the same, pixel for pixel.
    EXPECT_EQ(host.Grab(), before);
    label->SetTextFont(SharedFonts::SegoeUI_28_400());
    EXPECT_NE(host.Grab(), before);
}

TEST(TransparentStaticTest, ColourAndGradientAreUsed)
{
    Host host({300, 60}, kParent);
    auto* label = new CTransparentStatic2(host.Widget());
    label->setGeometry(QRect(kAt, QSize(200, 30)));
    label->SetTextFont(SharedFonts::SegoeUI_18_900());
    label->SetTextColor(QColor(38, 132, 8));
    label->SetText(QStringLiteral("HHHH"));
    // The exact text colour appears somewhere in the label.
    EXPECT_TRUE(HasColour(host.Grab(), QRect(kAt, QSize(200, 30)), QColor(38, 132, 8)));
    label->SetGradient(QColor(0, 0, 255), QColor(0, 255, 0));
    // With no text, only the gradient is left to sample.
    label->SetText(QString());
    const QImage image = host.Grab();
    // On the top row of this 30-pixel label, green is 255 * 63 / 64 = 251 and blue is 255 / 64 =
    // 3, using integer division.
    EXPECT_EQ(Pixel(image, kAt + QPoint(100, 0)), QColor(0, (255 * 63) / 64, 255 / 64))
        << "second colour on top";
    // On the bottom row, blue is 255 * 62 / 64 = 247.
    EXPECT_EQ(Pixel(image, kAt + QPoint(100, 29)).blue(), 255 * 62 / 64) << "first colour at the bottom";
}

TEST(TransparentStaticTest, GradientOfTheFirstSizeIsKeptAfterAResize)
{
    Host host({300, 100}, kParent);
    auto* label = new CTransparentStatic2(host.Widget());
    label->setGeometry(QRect(kAt, QSize(100, 20)));
    label->SetGradient(QColor(200, 0, 0), QColor(200, 0, 0));
    host.Grab();
    // The cache takes the size the label had at its first paint.
    EXPECT_EQ(label->GradientCacheSize(), QSize(100, 20));
    label->resize(200, 40);
    const QImage image = host.Grab();
    // A resize does not rebuild the cache.
    EXPECT_EQ(label->GradientCacheSize(), QSize(100, 20));
    // Inside the old 100 x 20 area the gradient still shows.
    EXPECT_EQ(Pixel(image, kAt + QPoint(50, 10)), QColor(200, 0, 0));
    EXPECT_EQ(Pixel(image, kAt + QPoint(150, 30)), kParent) << "outside the kept gradient the parent shows";
}

TEST(TransparentStaticTest, ShorterTextLeavesNoRemainsOfTheLongerOne)
{
    Host host({400, 60}, kParent);
    auto* label = new CTransparentStatic2(host.Widget());
    label->setGeometry(QRect(kAt, QSize(380, 30)));
    label->SetText(QStringLiteral("Ein sehr langer Text über die ganze Breite"));
    // The long text is painted once, so its pixels are on screen before the shorter text replaces
    // it.
    host.Grab();
    label->SetText(QStringLiteral("Kurz"));
    const QImage image = host.Grab();
    const int shortWidth = QFontMetrics(*label->TextFont()).horizontalAdvance(QStringLiteral("Kurz"));
    // From two pixels past the short word's width, the next 300 x 30 pixels must all be the parent
    // colour, so the whole label is repainted.
    EXPECT_EQ(CountDiffering(image, QRect(kAt.x() + shortWidth + 2, kAt.y(), 300, 30), kParent), 0);
}

TEST(TransparentStaticTest, SetTextSafeFromPlainThreadsKeepsTheOrderOfEachThread)
{
    auto* label = new CTransparentStatic2;
    label->SetTextSafe(QStringLiteral("direct"));
    EXPECT_EQ(label->Text(), QStringLiteral("direct"))
        << "on the user-interface thread the text is set at once";

    std::atomic<bool> wrong{false};
    std::thread worker(
        [label, &wrong]
        {
            // Records whether the worker thread is wrongly taken for the user-interface thread.
            wrong = IsGuiThread();
            // A hundred texts are posted in order; the label can end on the last one only if they
            // are applied in the order they were posted.
            for (int i = 1; i <= 100; ++i)
                label->SetTextSafe(QStringLiteral("Treiber %1").arg(i));
        });
    worker.join(); // the worker only posts; it never waits for this thread
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(label->Text(), QStringLiteral("direct")) << "the worker never touches the label itself";
    SpinUntil([&] { return label->Text() == QStringLiteral("Treiber 100"); });
    EXPECT_EQ(label->Text(), QStringLiteral("Treiber 100"));

    // A text for a label that is gone by then is dropped.
    QPointer<CTransparentStatic2> guard(label);
    // The text is posted while the label still exists; the label is then deleted before the post
    // is delivered.
    std::thread late([label] { label->SetTextSafe(QStringLiteral("zu spät")); });
    late.join();
    delete label;
    // Delivers the pending post after the deletion; it must be dropped and must not reach the
    // label.
    QCoreApplication::processEvents();
    EXPECT_TRUE(guard.isNull());
}

// ---- CStaticGradientHeader
// ----------------------------------------------------------------------------------

TEST(StaticGradientHeaderTest, WithGradientOneCentredLineCutWithAnEllipsis)
{
    Host host({400, 80}, kParent);
    auto* header = new CStaticGradientHeader(host.Widget());
    header->setGeometry(QRect(kAt, QSize(200, 40)));
    EXPECT_EQ(header->TextFont(), SharedFonts::SegoeUI_14_900());
    header->SetTextFont(SharedFonts::SegoeUI_18_900());
    header->SetTextColor(QColor(65, 65, 65));
    header->SetGradient(Qt::white, Qt::white, 12345);
    // Leading blanks, a first line too long for 200 pixels, and a second line after the line
    // break.
    header->SetText(QStringLiteral("    Treiber sichern und noch viel mehr Text\nzweite Zeile"));
    const QImage image = host.Grab();
    // White text background on a white gradient, so the only ink is the text.
    const QRect ink = InkBox(image, QRect(kAt, QSize(200, 40)), Qt::white);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.y() + ink.height() / 2, kAt.y() + 20, 5) << "vertically centred";
    EXPECT_LE(ink.height(), QFontMetrics(*SharedFonts::SegoeUI_18_900()).height()) << "one line";
    EXPECT_GT(ink.x(), kAt.x() + 10) << "leading blanks kept, left-aligned";
    EXPECT_EQ(Pixel(image, kAt + QPoint(199, 0)), QColor(Qt::white)) << "the gradient covers the header";
}

TEST(StaticGradientHeaderTest, WithoutGradientTopAlignedLinesOnlyAtLineBreaks)
{
    Host host({400, 100}, QColor(230, 230, 250));
    auto* header = new CStaticGradientHeader(host.Widget());
    header->setGeometry(QRect(kAt, QSize(150, 80)));
    // The height of one line in the header's default font.
    const int line = QFontMetrics(*SharedFonts::SegoeUI_14_900()).height();

    header->SetText(QStringLiteral("Klicken Sie hier, um alle Treiber vollständig zu sichern."));
    QRect ink = InkBox(host.Grab(), QRect(kAt, QSize(150, 80)), QColor(230, 230, 250));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.y(), kAt.y() + 6) << "top-aligned";
    EXPECT_LE(ink.height(), line) << "a long line does not wrap";

    header->SetText(QStringLiteral("Erste\nZweite"));
    ink = InkBox(host.Grab(), QRect(kAt, QSize(150, 80)), QColor(230, 230, 250));
    EXPECT_GT(ink.height(), line) << "a line break starts a new line";
}

// ---- CStaticInfoControl
// -------------------------------------------------------------------------------------

TEST(StaticInfoControlTest, LayoutFollowsCountAndBodyHeight)
{
    CStaticInfoControl info;
    info.resize(500, 100);
    const QString shortBody = QStringLiteral("Brenvik Drivers fand     veraltete Treiber.");
    const QString longBody = QStringLiteral(
        "Brenvik Drivers fand     veraltete oder fehlende Treiber auf Ihrem PC gefunden, die aktualisiert "
        "werden "
        "sollten, damit Ihr System stabil und schnell bleibt und alle Geräte richtig funktionieren.");
    struct Case
    {
        const char* what;
        QString body, footer, count;
        QPoint picture;
        int top;
    };
    // With a count the picture is at (5, 15) and the text starts at y 17; without one it is at (5,
    // 20) and y 14. A short body adds 16 and a long body 5, and a footer longer than the body adds
    // nothing. The text always starts at x 64 and ends at 490.
    const Case cases[] = {
        {"count, short body", shortBody, QString(), QStringLiteral("3"), {5, 15}, 17 + 16},
        {"count, long body", longBody, QString(), QStringLiteral("3"), {5, 15}, 17 + 5},
        {"count, long body, longer footer", longBody, longBody + longBody, QStringLiteral("3"), {5, 15}, 17},
        {"no count, short body", shortBody, QString(), QString(), {5, 20}, 14 + 16},
        {"no count, long body", longBody, QString(), QString(), {5, 20}, 14 + 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Picture number 133 and a lead that the body itself begins with.
        info.SetInfo(QStringLiteral("Titel"), QStringLiteral("Brenvik Drivers fand "), c.body,
                     QStringLiteral("Sub"), c.footer, 133, c.count);
        const CStaticInfoControl::Layout layout = info.ComputeLayout();
        EXPECT_EQ(layout.picture, c.picture);
        EXPECT_EQ(layout.text.topLeft(), QPoint(64, c.top));
        EXPECT_EQ(layout.text.x() + layout.text.width(), 490);
    }
}

TEST(StaticInfoControlTest, DrawsPictureTitleBoldCountAndSubtitleOnWhite)
{
    Host host({520, 120}, QColor(255, 0, 0));
    auto* info = new CStaticInfoControl(host.Widget());
    info->setGeometry(QRect(kAt, QSize(500, 100)));
    const QString lead = QStringLiteral("Brenvik Drivers fand ");
    info->SetInfo(QStringLiteral("Titel Titel"), lead,
                  lead + QStringLiteral("      veraltete oder fehlende Treiber auf Ihrem PC gefunden."),
                  QStringLiteral("Untertitel"), QString(), 133, QStringLiteral("12"));
    // Picture 133 gives exactly one image.
    EXPECT_EQ(info->Picture().Count(), 1);
    const QImage image = host.Grab();
    const CStaticInfoControl::Layout layout = info->ComputeLayout();

    // The bottom-right pixel is white although the host is red, so the control fills its own
    // background.
    EXPECT_EQ(Pixel(image, kAt + QPoint(499, 99)), QColor(Qt::white)) << "white background";
    // The picture (an orange triangle) at its place; its transparent corners show the white background.
    const QPoint picture = kAt + layout.picture;
    // The picture's top-left pixel is one of its transparent corners.
    EXPECT_EQ(Pixel(image, picture), QColor(Qt::white));
    EXPECT_TRUE(HasColour(image, QRect(picture, QSize(54, 54)), QColor(240, 140, 26)));
    // (its transparent colour never shows; the text's edge pixels may take any grey)
    EXPECT_FALSE(HasColour(image, QRect(picture, QSize(54, 54)), QColor(192, 192, 192)));

    // Title in its colour on the first text line; subtitle 40 pixels lower.
    const QRect text = layout.text.translated(kAt);
    const int line = QFontMetrics(SharedFonts::MakeFont(14, 700)).height();
    const QRect titleInk = InkBox(image, QRect(text.x(), text.y(), text.width(), line), Qt::white, 0);
    // The title colour appears on the first text line and the subtitle colour 40 pixels lower.
    EXPECT_TRUE(HasColour(image, QRect(text.x(), text.y(), text.width(), line), QColor(153, 74, 74)));
    EXPECT_TRUE(HasColour(image, QRect(text.x(), text.y() + 40, text.width(), line), QColor(102, 149, 71)));
    EXPECT_FALSE(titleInk.isEmpty());

    // The bold count stands right after the lead: there is ink where the body only has blanks.
    const int leadWidth = QFontMetrics(SharedFonts::MakeFont(13, 400)).horizontalAdvance(lead);
    const int countWidth =
        QFontMetrics(SharedFonts::MakeFont(13, 700)).horizontalAdvance(QStringLiteral("12"));
    // The area starts after the lead's width in the regular 13-pixel font and is as wide as "12"
    // in the bold one; the body has only blanks there.
    const QRect countArea(text.x() + leadWidth, text.y(), countWidth,
                          QFontMetrics(SharedFonts::MakeFont(13, 400)).height());
    EXPECT_GT(CountDiffering(image, countArea, Qt::white, 100), 5);
}

TEST(StaticInfoControlTest, SetInfoAgainReplacesThePicture)
{
    CStaticInfoControl info;
    // Empty texts and picture 133.
    info.SetInfo({}, {}, {}, {}, {}, 133, {});
    ASSERT_EQ(info.Picture().Count(), 1);
    const QImage first = info.Picture().Image(0);
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0) << "RGB(192, 192, 192) is transparent";
    // Bitmap 200 is 152 x 38: two 54-pixel pictures, which replace the first one.
    info.SetInfo({}, {}, {}, {}, {}, 200, QStringLiteral("1"));
    ASSERT_EQ(info.Picture().Count(), 2);
    EXPECT_NE(info.Picture().Image(0), first);
    // An unknown number gives no pictures, yet the number is still kept.
    info.SetInfo({}, {}, {}, {}, {}, 99999, {});
    EXPECT_EQ(info.Picture().Count(), 0);
    EXPECT_EQ(info.PictureId(), 99999);
}

// ---- CHyperLink
// ----------------------------------------------------------------------------------------------

TEST(HyperLinkTest, ClickOpensTheTargetOrItsOwnText)
{
    Host host({300, 60}, kParent);
    auto* link = new CHyperLink(host.Widget());
    link->setObjectName(QStringLiteral("1162"));
    link->setGeometry(QRect(kAt, QSize(200, 20)));
    QStringList opened;
    // Clicks are recorded instead of opening anything.
    link->SetOpener([&opened](const QString& address) { opened << address; });
    link->SetText(QStringLiteral("https://example.test/b"));
    // Without a URL, the click opens the link's own text.
    MouseClick(link, {5, 5});
    link->SetURL(QStringLiteral("https://example.test/de/drivers/eula/"));
    MouseClick(link, {5, 5});
    // A right click opens nothing, so only two addresses are recorded.
    MouseClick(link, {5, 5}, Qt::RightButton);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("https://example.test/b"),
                                   QStringLiteral("https://example.test/de/drivers/eula/")}));

    // Without its own opener a link uses the program-wide one.
    QStringList viaDefault;
    CHyperLink::SetDefaultOpener([&viaDefault](const QString& address) { viaDefault << address; });
    auto* other = new CHyperLink(host.Widget());
    other->SetText(QStringLiteral("EULA"));
    other->SetURL(QStringLiteral("https://example.test/x"));
    MouseClick(other, {1, 1});
    // Cleared so that later links do not call into the lambda, whose captured list goes out of
    // scope with this test.
    CHyperLink::SetDefaultOpener(nullptr);
    EXPECT_EQ(viaDefault, QStringList{QStringLiteral("https://example.test/x")});
}

TEST(HyperLinkTest, BlueTextUnderlinedOnlyByItsFont)
{
    Host host({300, 60}, kParent);
    auto* link = new CHyperLink(host.Widget());
    link->setGeometry(QRect(kAt, QSize(200, 30)));
    link->SetText(QStringLiteral("Uninstall")); // no descenders: the lowest ink is the underline
    link->setFont(*SharedFonts::SegoeUI_15_500());
    QImage image = host.Grab();
    // The exact link blue appears in the text.
    EXPECT_TRUE(HasColour(image, QRect(kAt, QSize(200, 30)), QColor(0, 0, 200)));
    const QRect plain = InkBox(image, QRect(kAt, QSize(200, 30)), kParent);
    EXPECT_LT(plain.y(), kAt.y() + 6) << "top-aligned";

    link->setFont(*SharedFonts::SegoeUI_15_500_Underlined());
    image = host.Grab();
    const QRect underlined = InkBox(image, QRect(kAt, QSize(200, 30)), kParent);
    // The underlined ink is at least about as wide as the plain text.
    EXPECT_GT(underlined.width(), plain.width() - 2);
    // The lowest row of the underlined ink, across the plain text's width.
    const QRect bottomRow(plain.x(), underlined.y() + underlined.height() - 1, plain.width(), 1);
    EXPECT_GT(underlined.y() + underlined.height(), plain.y() + plain.height() - 1);
    // At least nine tenths of that row differs from the parent, so it is a line rather than the
    // bottoms of letters.
    EXPECT_GE(CountDiffering(image, bottomRow, kParent, 60), plain.width() * 9 / 10)
        << "an underline along the text";
}

// ---- CImageDraw
// ----------------------------------------------------------------------------------------------

QImage Paint(const CImageDraw& picture, QSize client, QPoint scroll, QSize canvas)
{
    // Filled red so that every pixel Draw leaves untouched can be seen.
    QImage image(canvas, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    QPainter painter(&image);
    picture.Draw(painter, client, scroll);
    return image;
}

TEST(ImageDrawTest, WithoutBitmapTheAreaIsWhite)
{
    CImageDraw picture;
    EXPECT_FALSE(picture.LoadBitmap(99999));
    const QImage image = Paint(picture, {40, 30}, {}, {50, 40});
    // The 40 x 30 client area is filled white.
    EXPECT_EQ(CountDiffering(image, QRect(0, 0, 40, 30), Qt::white), 0);
    // The first pixel outside the client area stays red.
    EXPECT_EQ(Pixel(image, {40, 30}), QColor(255, 0, 0));
}

TEST(ImageDrawTest, BitmapIsStretchedWithoutSmoothingAndScrollWidensTheArea)
{
    // A 2 x 2 bitmap whose red values 10, 20, 30 and 40 tell the source pixels apart.
    QImage bitmap(2, 2, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(10, 0, 0));
    bitmap.setPixel(1, 0, qRgb(20, 0, 0));
    bitmap.setPixel(0, 1, qRgb(30, 0, 0));
    bitmap.setPixel(1, 1, qRgb(40, 0, 0));
    CImageDraw picture;
    picture.SetImage(bitmap);
    QImage image = Paint(picture, {4, 4}, {}, {20, 8});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(image, {x, y}).red(), 10 * (1 + x / 2 + 2 * (y / 2))) << x << "," << y;

    // A scroll of 10 widens the drawn area to 4 + 10 = 14 pixels, so x 13 is still picture and x
    // 14 stays red.
    image = Paint(picture, {4, 4}, {10, 0}, {20, 8});
    EXPECT_EQ(Pixel(image, {3, 0}).red(), 10) << "the picture spans 14 pixels";
    EXPECT_EQ(Pixel(image, {13, 3}).red(), 40);
    EXPECT_EQ(Pixel(image, {14, 0}), QColor(255, 0, 0));

    // The window form reads the scroll position of a scroll area.
    QScrollArea area;
    area.resize(100, 100);
    auto* content = new QWidget;
    content->resize(400, 100);
    area.setWidget(content);
    area.show();
    area.horizontalScrollBar()->setValue(25);
    ASSERT_EQ(area.horizontalScrollBar()->value(), 25);
    QImage wide(200, 120, QImage::Format_RGB32);
    wide.fill(QColor(255, 0, 0));
    QPainter painter(&wide);
    // This form of Draw reads the client size and scroll position from the scroll area itself.
    picture.Draw(painter, area);
    painter.end();
    EXPECT_NE(Pixel(wide, {100 + 24, 0}), QColor(255, 0, 0));
    // The painted width ends at 125, the area's 100 pixels plus the scroll value of 25.
    EXPECT_EQ(Pixel(wide, {100 + 25, 0}), QColor(255, 0, 0));
}

TEST(ImageDrawTest, LoadsTheProgramsBitmaps)
{
    CImageDraw header;
    ASSERT_TRUE(header.LoadBitmap(210));
    // Bitmap 210 loads at 791 x 110.
    EXPECT_EQ(header.Bitmap().size(), QSize(791, 110));
    const QImage image = Paint(header, {800, 110}, {}, {800, 110});
    // Every one of the 800 x 110 canvas pixels differs from red, so the 791-pixel bitmap is
    // stretched across the whole 800-pixel client.
    EXPECT_EQ(CountDiffering(image, image.rect(), QColor(255, 0, 0), 0), 800 * 110) << "all of it is painted";
}
} // namespace
