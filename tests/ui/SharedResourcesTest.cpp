// Shared fonts, the picture loader with the resource library, the shared image sets and the panel drawing.
#include "UiTestSupport.h"
#include "ui/common/Drawing.h"
#include "ui/common/Pictures.h"
#include "ui/common/SharedButtonImages.h"
#include "ui/common/SharedFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

namespace
{
// ---- fonts ----------------------------------------------------------------------------------------------

struct FontRow
{
    // Label given to SCOPED_TRACE, so a failing check names the row it came from.
    const char* name;
    // Accessor for one shared font; the loop calls it twice and compares the pointers, so it must
    // return the same object each time.
    const QFont* (*accessor)();
    // Expected pixel height, used both as the lookup key for SharedFonts::Find and as the upper
    // bound for the measured line height.
    int height;
    // Expected weight, compared directly with QFont::weight() and used as the second lookup key.
    int weight;
    // Underlined and plain fonts of the same height and weight are separate objects; the checks
    // after the loop prove this for 14/900.
    bool underline;
};

// Table-driven check: for each of the sixteen rows, the named accessor, the Find lookup and the
// font's own attributes must all agree.
TEST(SharedFontsTest, SixteenFontsWithTheirHeightWeightAndUnderline)
{
    const FontRow rows[] = {
        {"17/900", SharedFonts::SegoeUI_17_900, 17, 900, false},
        {"18/900", SharedFonts::SegoeUI_18_900, 18, 900, false},
        {"18/400", SharedFonts::SegoeUI_18_400, 18, 400, false},
        {"32/400", SharedFonts::SegoeUI_32_400, 32, 400, false},
        {"28/400", SharedFonts::SegoeUI_28_400, 28, 400, false},
        {"15/500", SharedFonts::SegoeUI_15_500, 15, 500, false},
        {"15/900", SharedFonts::SegoeUI_15_900, 15, 900, false},
        {"15/500 underlined", SharedFonts::SegoeUI_15_500_Underlined, 15, 500, true},
        {"15/900 underlined", SharedFonts::SegoeUI_15_900_Underlined, 15, 900, true},
        {"14/400", SharedFonts::SegoeUI_14_400, 14, 400, false},
        {"14/900 underlined", SharedFonts::SegoeUI_14_900_Underlined, 14, 900, true},
        {"14/500", SharedFonts::SegoeUI_14_500, 14, 500, false},
        {"14/900", SharedFonts::SegoeUI_14_900, 14, 900, false},
        {"25/900", SharedFonts::SegoeUI_25_900, 25, 900, false},
        {"22/400", SharedFonts::SegoeUI_22_400, 22, 400, false},
        {"20/900", SharedFonts::SegoeUI_20_900, 20, 900, false},
    };
    // Each row is checked on its own; ASSERT_NE ends the whole test at the first null font,
    // because dereferencing it below would crash.
    for (const FontRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QFont* font = row.accessor();
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(row.accessor(), font) << "the font is created once and shared";
        // Find with (height, weight, underline) must return the very pointer the named accessor
        // gives, not an equal copy.
        EXPECT_EQ(SharedFonts::Find(row.height, row.weight, row.underline), font);
        // The family checked is ResolvedFamily, not FaceName, so the test also passes where the
        // font system substitutes another face.
        EXPECT_EQ(font->family(), SharedFonts::ResolvedFamily());
        EXPECT_EQ(font->weight(), row.weight);
        EXPECT_EQ(font->underline(), row.underline);
        // A Windows font height is the cell height: the text's line must fit it and come close to it.
        const int cell = QFontMetrics(*font).height();
        // For the 17/900 row, for example, the metric height must lie between 14 and 17 pixels.
        EXPECT_LE(cell, row.height);
        EXPECT_GE(cell, row.height - 3);
    }
    // No font is registered for 16 pixels at weight 400, so Find returns null instead of building
    // one; this two-argument call relies on a default for the underline flag.
    EXPECT_EQ(SharedFonts::Find(16, 400), nullptr);
    // Asking explicitly for a plain 14/900 font returns the same object as the named accessor.
    EXPECT_EQ(SharedFonts::Find(14, 900, false), SharedFonts::SegoeUI_14_900());
    // The underline flag is part of the lookup key, so the two 14/900 variants are different
    // objects.
    EXPECT_NE(SharedFonts::Find(14, 900, true), SharedFonts::Find(14, 900, false));
}

TEST(SharedFontsTest, FaceIsSegoeUiOrAnInstalledSansSerifFace)
{
    // FaceName reports the requested face whatever the system has installed.
    EXPECT_EQ(SharedFonts::FaceName(), QStringLiteral("Segoe UI"));
    const QString family = SharedFonts::ResolvedFamily();
    // An empty resolved family would make the family check in the font table meaningless, so it
    // ends the test here.
    ASSERT_FALSE(family.isEmpty());
    // QFontInfo reports the family the font system actually matched, so equality shows that the
    // resolved family is really available.
    EXPECT_EQ(QFontInfo(*SharedFonts::SegoeUI_18_400()).family(), family) << "the family really exists";
}

// ---- every picture ---------------------------------------------------------------------------------------

enum class Source
{
    // Stored as PNG: LoadBitmapResource returns a null image for these ids.
    Png,
    // Stored as a bitmap: both LoadImageResource and LoadBitmapResource return it.
    Bitmap,
};

// Expected result for one resource id: where it is stored, its full size, how many pictures its
// strip holds and whether it keeps alpha.
struct PictureRow
{
    int id;
    Source source;
    // Full size of the loaded image, across every picture of a strip.
    QSize size;
    int pictures; // pictures side by side in the strip
    bool alpha;   // kept with its alpha channel
};

// Every row is loaded whole, checked for size and colour depth, and then cut into a strip, so one
// table covers the loader and the strip cutter.
TEST(PicturesTest, EveryPictureOfTheProgramLoadsAtItsSize)
{
    // Four recurring sizes; the same sizes come back as the skin and navigation sizes of the
    // shared image sets.
    const QSize large(266, 60), small(109, 27), wide(80, 30), nav(169, 36);
    const PictureRow rows[] = {
        // button skins and end icons
        {194, Source::Png, large, 1, true},
        {211, Source::Png, large, 1, true},
        {198, Source::Png, large, 1, true},
        {196, Source::Png, large, 1, true},
        {323, Source::Png, large, 1, true},
        {338, Source::Png, small, 1, true},
        {339, Source::Png, small, 1, true},
        {340, Source::Png, small, 1, true},
        {341, Source::Png, small, 1, true},
        {342, Source::Png, wide, 1, true},
        {345, Source::Png, wide, 1, true},
        {344, Source::Png, wide, 1, true},
        {343, Source::Png, wide, 1, true},
        {309, Source::Png, {50, 50}, 1, true},
        {313, Source::Png, {50, 50}, 1, true},
        {311, Source::Png, {50, 50}, 1, true},
        {314, Source::Png, {50, 50}, 1, true},
        {312, Source::Png, {50, 50}, 1, true},
        {317, Source::Png, {23, 23}, 1, true},
        {316, Source::Png, {23, 23}, 1, true},
        {315, Source::Png, {23, 23}, 1, true},
        {318, Source::Png, {23, 23}, 1, true},
        {321, Source::Png, {15, 15}, 1, true},
        {320, Source::Png, {15, 15}, 1, true},
        {319, Source::Png, {15, 15}, 1, true},
        {310, Source::Png, {15, 15}, 1, true},
        // result-tab markers
        {255, Source::Png, {13, 13}, 1, true},
        {254, Source::Png, {13, 13}, 1, true},
        // own caption: frame and caption strip with their own transparent colours, button strips
        {208, Source::Png, {749, 567}, 1, false},
        {132, Source::Png, {800, 26}, 1, false},
        {206, Source::Png, {129, 20}, 3, true},
        {235, Source::Png, {75, 20}, 3, true},
        // bitmaps
        {151, Source::Bitmap, {64, 16}, 4, false},
        {185, Source::Bitmap, {188, 386}, 1, false},
        {187, Source::Bitmap, {739, 49}, 1, false},
        {210, Source::Bitmap, {791, 110}, 1, false},
        {347, Source::Bitmap, {989, 138}, 1, false},
        {348, Source::Bitmap, {1187, 165}, 1, false},
        {804, Source::Bitmap, {500, 250}, 1, false},
        {812, Source::Bitmap, {625, 313}, 1, false},
        {811, Source::Bitmap, {750, 375}, 1, false},
        {200, Source::Bitmap, {152, 38}, 4, false},
        {133, Source::Bitmap, {54, 54}, 1, false},
        {234, Source::Bitmap, {19, 20}, 1, false},
        {205, Source::Bitmap, {67, 48}, 1, false},
        // navigation buttons
        {218, Source::Png, nav, 1, true},
        {217, Source::Png, nav, 1, true},
        {216, Source::Png, nav, 1, true},
        {219, Source::Png, nav, 1, true},
        {228, Source::Png, nav, 1, true},
        {227, Source::Png, nav, 1, true},
        {226, Source::Png, nav, 1, true},
        {229, Source::Png, nav, 1, true},
        {214, Source::Png, nav, 1, true},
        {213, Source::Png, nav, 1, true},
        {212, Source::Png, nav, 1, true},
        {215, Source::Png, nav, 1, true},
        {222, Source::Png, nav, 1, true},
        {221, Source::Png, nav, 1, true},
        {220, Source::Png, nav, 1, true},
        {225, Source::Png, nav, 1, true},
        {232, Source::Png, nav, 1, true},
        {231, Source::Png, nav, 1, true},
        {230, Source::Png, nav, 1, true},
        {233, Source::Png, nav, 1, true},
    };
    for (const PictureRow& row : rows)
    {
        SCOPED_TRACE(row.id);
        // LoadImageResource takes the picture from either store, so PNG and bitmap rows are loaded
        // the same way.
        const QImage image = LoadImageResource(row.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), row.size);
        // Pictures kept with alpha report 32 bits, all others 24; this includes the two large PNGs
        // 208 and 132, which are kept without alpha.
        EXPECT_EQ(PictureBitsPerPixel(image), row.alpha ? 32 : 24);
        // Only bitmap rows may load through LoadBitmapResource; for a PNG row a non-null result
        // fails the check.
        EXPECT_EQ(!LoadBitmapResource(row.id).isNull(), row.source == Source::Bitmap);
        // Strips cut into their pictures.
        const QSize cell(row.size.width() / row.pictures, row.size.height());
        // Cell width is the full width over the picture count: 206 is 129 wide with 3 pictures, so
        // cells are 43 wide, and 3 × 43 = 129 confirms no column is left over.
        KitImageList strip;
        // LoadImageStripToList reports failure by returning false; the assertion stops only the
        // current row.
        ASSERT_TRUE(LoadImageStripToList(row.id, cell, strip));
        EXPECT_EQ(strip.Count(), row.pictures);
        EXPECT_EQ(strip.Count() * cell.width(), row.size.width());
    }
    // Id 0 never yields a picture.
    EXPECT_TRUE(LoadImageResource(0).isNull());
    // A missing id yields a null image rather than an error; 223 lies inside the navigation range,
    // so gaps in that range are covered.
    EXPECT_TRUE(LoadImageResource(223).isNull()) << "no navigation picture between 222 and 225";

    // Both program icons must carry exactly the five listed square sizes, no more and no fewer.
    for (int id : {128, 259})
    {
        SCOPED_TRACE(id);
        const QIcon icon = LoadIconResource(id);
        ASSERT_FALSE(icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_EQ(sizes.size(), 5);
        for (int side : {16, 24, 32, 48, 256})
            EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    }
    // Ids without an icon give a null QIcon.
    EXPECT_TRUE(LoadIconResource(0).isNull());
    EXPECT_TRUE(LoadIconResource(130).isNull());
}

// ---- image sets -------------------------------------------------------------------------------------------

struct SetRow
{
    // Label given to SCOPED_TRACE for the set under test.
    const char* name;
    // Returns a reference; the loop compares addresses from two calls to show the set is a single
    // shared object.
    const KitImageList& (*accessor)();
    // Number of pictures the set must hold after loading.
    int count;
    // Size of every picture in the set, which must also be the set's ImageSize.
    QSize size;
};

// Each shared set must be built once, hold its count of equally sized pictures and keep them in
// their fixed order.
TEST(SharedButtonImagesTest, SetsHoldTheirPicturesInOrder)
{
    const SetRow rows[] = {
        {"large skin", SharedButtonImages::LargeSkin, 5, {266, 60}},
        {"small skin", SharedButtonImages::SmallSkin, 5, {109, 27}},
        {"wide skin", SharedButtonImages::WideSkin, 5, {80, 30}},
        {"large icons", SharedButtonImages::LargeIcons, 5, {50, 50}},
        {"medium icons", SharedButtonImages::MediumIcons, 4, {23, 23}},
        {"small icons", SharedButtonImages::SmallIcons, 4, {15, 15}},
        {"tab markers", SharedButtonImages::TabMarkers, 2, {13, 13}},
    };
    for (const SetRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const KitImageList& set = row.accessor();
        EXPECT_EQ(&row.accessor(), &set);
        EXPECT_EQ(set.Count(), row.count);
        EXPECT_EQ(set.ImageSize(), row.size);
        // Every picture, not just the first, must have the set's size.
        for (int i = 0; i < set.Count(); ++i)
            EXPECT_EQ(set.Image(i).size(), row.size) << i;
    }
    // The small and the wide skin repeat their fourth picture; the large skin's fifth is the download skin.
    EXPECT_EQ(SharedButtonImages::SmallSkin().Image(4), SharedButtonImages::SmallSkin().Image(3));
    // The wide skin also repeats its fourth picture as its fifth.
    EXPECT_EQ(SharedButtonImages::WideSkin().Image(4), SharedButtonImages::WideSkin().Image(3));
    // Unlike the small and wide skins, the large skin's fifth picture is not a repeat of its
    // first.
    EXPECT_NE(SharedButtonImages::LargeSkin().Image(4), SharedButtonImages::LargeSkin().Image(0));
    // Order: index 1 of the large skin is picture 211, index 2 of the small icons picture 319.
    KitImageList expected;
    // Each load appends to the list, so 211 lands at index 0 and 319 at index 1, matching the
    // indices compared below.
    ASSERT_TRUE(LoadImageResourceToList(211, expected));
    ASSERT_TRUE(LoadImageResourceToList(319, expected));
    EXPECT_EQ(SharedButtonImages::LargeSkin().Image(1), expected.Image(0));
    EXPECT_EQ(SharedButtonImages::SmallIcons().Image(2), expected.Image(1));
}

// FillImageSet returns the number of pictures the set holds once it has run.
TEST(SharedButtonImagesTest, MissingPictureMovesTheLaterOnesUpAndAnEmptySetIsRetried)
{
    KitImageList set;
    // Id 99991 is missing, so 194 stays at index 0 and 198 moves up to index 1 with no gap; the
    // count is 2, not 3.
    EXPECT_EQ(FillImageSet(set, {194, 99991, 198}), 2);
    KitImageList disabled;
    // Picture 198 loaded on its own is the reference for the set's index 1.
    ASSERT_TRUE(LoadImageResourceToList(198, disabled));
    EXPECT_EQ(set.Image(1), disabled.Image(0));
    // Filling again with a different id leaves the set as it was and still returns its count of 2.
    EXPECT_EQ(FillImageSet(set, {211}), 2) << "a filled set is never loaded again";

    // All pictures missing: the set stays empty and is tried again, here with a library that has the picture.
    KitImageList retried;
    // With no picture found the set stays empty and the call returns 0, which leaves it open to a
    // later fill.
    EXPECT_EQ(FillImageSet(retried, {99992}), 0);
    // The temporary folder holds the built library until the test ends.
    TempFolder folder;
    ResourceLibraryBuilder builder;
    // A 7 × 5 picture that exists nowhere else, so the retried set's size proves it came from the
    // library.
    QImage picture(7, 5, QImage::Format_ARGB32);
    picture.fill(QColor(0, 128, 0));
    // Library entries are named by store and id, here "png/99992"; other tests add "bmp/" names
    // and "icon/<id>/<side>" names.
    builder.Add(QStringLiteral("png/99992"), picture);
    // Build returns an empty path when the library cannot be made, and the test is then skipped.
    const QString library = builder.Build(folder);
    if (library.isEmpty())
        GTEST_SKIP() << "Qt's resource compiler is not available";
    ASSERT_TRUE(LoadResourceLibraryFrom(library));
    // The set was left empty, so this fill loads again and now finds the library's picture.
    EXPECT_EQ(FillImageSet(retried, {99992}), 1);
    EXPECT_EQ(retried.ImageSize(), QSize(7, 5));
    // This plain test has no TearDown, so the library is unloaded here to keep it from affecting
    // later tests.
    UnloadResourceLibrary();
}

// ---- loader rules with a resource library
// ------------------------------------------------------------------

QImage Solid(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    // RGB32 by default, so no alpha; callers pass ARGB32 when the picture must keep alpha.
    QImage image(size, format);
    image.fill(colour);
    return image;
}

// Fixture owning the temporary folder and the built library's path; TearDown unloads the library
// after every test, including ones that fail or skip after loading.
class ResourceLibraryTest : public ::testing::Test
{
protected:
    void TearDown() override { UnloadResourceLibrary(); }

    // Builds the library and loads it; skips the test without the resource compiler.
    bool Load(ResourceLibraryBuilder& builder)
    {
        m_path = builder.Build(m_folder);
        // An empty path means the resource compiler is unavailable; returning false lets the
        // caller skip the test.
        if (m_path.isEmpty())
            return false;
        // True only if the built file is accepted as a library.
        return LoadResourceLibraryFrom(m_path);
    }

    TempFolder m_folder;
    QString m_path;
};

// Checks the search order through ids present in the library, in the program, or in both, and that
// unloading restores the program's own pictures.
TEST_F(ResourceLibraryTest, LibraryIsSearchedBeforeTheProgramsOwnPictures)
{
    ResourceLibraryBuilder builder;
    // 211 is one of the program's PNG skins; the library replaces it with a red picture of the
    // same size.
    builder.Add(QStringLiteral("png/211"), Solid({266, 60}, QColor(255, 0, 0), QImage::Format_ARGB32));
    // 194 is a program PNG; the library offers only a blue bitmap under that id.
    builder.Add(QStringLiteral("bmp/194"), Solid({266, 60}, QColor(0, 0, 255)));
    // 185 is a program bitmap of 188 × 386; the library offers a 10 × 10 PNG under that id.
    builder.Add(QStringLiteral("png/185"), Solid({10, 10}, QColor(0, 255, 0), QImage::Format_ARGB32));
    // 9001 exists only in the library.
    builder.Add(QStringLiteral("png/9001"), Solid({3, 4}, QColor(1, 2, 3)));
    // A library entry under id 0 must still not be returned.
    builder.Add(QStringLiteral("png/0"), Solid({3, 4}, QColor(1, 2, 3)));
    // A library icon for id 128 with a single 32 × 32 size.
    builder.Add(QStringLiteral("icon/128/32"), Solid({32, 32}, QColor(9, 9, 9), QImage::Format_ARGB32));
    if (!Load(builder))
        GTEST_SKIP() << "Qt's resource compiler is not available";
    ASSERT_TRUE(IsResourceLibraryLoaded());

    // Point (100, 30) lies inside the 266 × 60 skin, so it samples the picture's interior.
    EXPECT_EQ(Pixel(LoadImageResource(211), {100, 30}), QColor(255, 0, 0))
        << "the library's PNG replaces ours";
    EXPECT_NE(Pixel(LoadImageResource(194), {100, 30}), QColor(0, 0, 255))
        << "our PNG beats the library's bitmap";
    EXPECT_EQ(LoadImageResource(185).size(), QSize(10, 10)) << "the library's PNG beats our bitmap";
    // A bitmap request ignores the library's PNG and returns the program's own bitmap.
    EXPECT_EQ(LoadBitmapResource(185).size(), QSize(188, 386)) << "a bitmap request takes bitmaps only";
    EXPECT_EQ(LoadImageResource(9001).size(), QSize(3, 4));
    EXPECT_TRUE(LoadImageResource(0).isNull());
    EXPECT_TRUE(LoadImageResource(9002).isNull());
    // The library's icon replaces the program's completely: only its single size is offered, not a
    // merge with the five program sizes.
    EXPECT_EQ(LoadIconResource(128).availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_EQ(LoadIconResource(259).availableSizes().size(), 5) << "icons the library lacks are our own";

    // After unloading, the program's own pictures return and library-only ids give null images
    // again.
    UnloadResourceLibrary();
    EXPECT_FALSE(IsResourceLibraryLoaded());
    EXPECT_NE(Pixel(LoadImageResource(211), {100, 30}), QColor(255, 0, 0));
    EXPECT_TRUE(LoadImageResource(9001).isNull());
}

// The loader must not pick up a library by relative name or from the working directory.
TEST_F(ResourceLibraryTest, LibraryComesOnlyFromTheProgramsFolder)
{
    ResourceLibraryBuilder builder;
    builder.Add(QStringLiteral("png/9001"), Solid({3, 4}, QColor(1, 2, 3)));
    m_path = builder.Build(m_folder);
    if (m_path.isEmpty())
        GTEST_SKIP() << "Qt's resource compiler is not available";
    // Precondition: no Resource.dll sits beside the test program, so any successful load could
    // only have come from the working directory.
    ASSERT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Resource.dll")));

    // The working directory is saved and restored right after the two load attempts, so the
    // remaining checks and later tests run from the original directory.
    const QString previous = QDir::currentPath();
    // The working directory becomes the folder the builder wrote the library into.
    ASSERT_TRUE(QDir::setCurrent(m_folder.Path()));
    EXPECT_FALSE(LoadResourceLibrary()) << "a Resource.dll in the working directory is never loaded";
    EXPECT_FALSE(LoadResourceLibraryFrom(QStringLiteral("Resource.dll"))) << "relative names are refused";
    QDir::setCurrent(previous);
    EXPECT_FALSE(IsResourceLibraryLoaded());
    EXPECT_TRUE(LoadImageResource(9001).isNull());

    // A file with invalid content and a path that does not exist are both refused, and neither
    // leaves a library loaded.
    EXPECT_FALSE(
        LoadResourceLibraryFrom(m_folder.Write(QStringLiteral("bad/Resource.dll"), "not a resource file")));
    EXPECT_FALSE(LoadResourceLibraryFrom(m_folder.FilePath(QStringLiteral("missing/Resource.dll"))));
    EXPECT_FALSE(IsResourceLibraryLoaded());
}

// Which colour becomes transparent depends on the picture's colour depth: a fixed grey for 24
// bits, none for 32 bits with alpha, the button-face colour for palettes.
TEST_F(ResourceLibraryTest, TransparencyFollowsTheColourDepth)
{
    // 24-bit: RGB(192, 192, 192) is transparent.
    QImage rgb = Solid({3, 1}, QColor(10, 20, 30));
    // Pixel 0 holds the 24-bit transparent grey; pixel 2 holds a lighter grey that must stay
    // opaque.
    rgb.setPixel(0, 0, qRgb(192, 192, 192));
    rgb.setPixel(2, 0, qRgb(240, 240, 240));
    // 32-bit with alpha: the alpha stays.
    QImage argb = Solid({2, 1}, QColor(200, 100, 50), QImage::Format_ARGB32);
    // Pixel 1 carries half alpha that must survive; pixel 0 is opaque 192 grey, showing that
    // 32-bit pictures do not key out the grey.
    argb.setPixel(1, 0, qRgba(200, 100, 50, 128));
    argb.setPixel(0, 0, qRgba(192, 192, 192, 255));
    // palette: the button-face colour is transparent.
    QImage palette(3, 1, QImage::Format_Indexed8);
    // Entries 0 and 1 are two greys; the expected alphas clear only pixel 1, so the case assumes
    // the button-face colour matches entry 1 where the test runs.
    palette.setColorTable({qRgb(192, 192, 192), qRgb(240, 240, 240), qRgb(10, 20, 30)});
    palette.setPixel(0, 0, 0);
    palette.setPixel(1, 0, 1);
    palette.setPixel(2, 0, 2);

    ResourceLibraryBuilder builder;
    // 9010 is stored as a bitmap; 9011 and 9012 are stored as PNGs.
    builder.Add(QStringLiteral("bmp/9010"), rgb);
    builder.Add(QStringLiteral("png/9011"), argb);
    builder.Add(QStringLiteral("png/9012"), palette);
    if (!Load(builder))
        GTEST_SKIP() << "Qt's resource compiler is not available";

    // One expectation per id: bit depth, the list's transparent colour (nullopt when alpha is kept
    // and nothing is keyed) and the alpha of each pixel in row 0.
    struct Case
    {
        int id;
        int bits;
        std::optional<QColor> transparent;
        std::vector<int> alphas;
    };
    const Case cases[] = {
        {9010, 24, QColor(192, 192, 192), {0, 255, 255}},
        {9011, 32, std::nullopt, {255, 128}},
        {9012, 8, SystemButtonFaceColour(), {255, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // The palette picture reports 8 bits, so depth follows the stored format, not only the
        // 24-or-32 split of the program's pictures.
        EXPECT_EQ(PictureBitsPerPixel(LoadImageResource(c.id)), c.bits);
        KitImageList list;
        // The preset 1 × 1 size must give way to the picture's full size, as the check on the
        // loaded image shows.
        list.SetImageSize({1, 1});
        ASSERT_TRUE(LoadImageResourceToList(c.id, list));
        EXPECT_EQ(list.TransparentColor(), c.transparent);
        const QImage image = list.Image(0);
        EXPECT_EQ(list.ImageSize(), image.size()) << "the list takes the picture's full size";
        for (int x = 0; x < static_cast<int>(c.alphas.size()); ++x)
            EXPECT_EQ(qAlpha(image.pixel(x, 0)), c.alphas[static_cast<size_t>(x)]) << x;
    }
}

// ---- gradient and panels
// -----------------------------------------------------------------------------------

QImage Canvas(QSize size, QColor background = QColor(255, 0, 0))
{
    // Red background that no test colour uses, so any unpainted pixel is easy to count.
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// Checks a vertical gradient drawn in 64 bands, from the first colour at the bottom to the second
// at the top, over heights below, at and above 64.
TEST(DrawingTest, GradientRunsFromTheFirstColourAtTheBottomToTheSecondAtTheTop)
{
    const QColor first(149, 149, 149), second(197, 197, 197);
    for (int height : {64, 50, 128, 7})
    {
        SCOPED_TRACE(height);
        QImage image = Canvas({4, height});
        QPainter painter(&image);
        GradientFillV(painter, image.rect(), first, second);
        painter.end();
        // The bottom row is compared with the first colour only at 50 rows or more; for the 7-row
        // canvas it is not checked.
        if (height >= 50)
        {
            EXPECT_EQ(Pixel(image, {0, height - 1}).red(), 149) << "the bottom row is the first colour";
        }
        // For every height the top row is (149 + 197 × 63) / 64 = 12560 / 64, which is 196 in
        // integer division.
        EXPECT_EQ(Pixel(image, {0, 0}).red(), (149 + 197 * 63) / 64) << "the top row is band 63";
        // The first colour is darker, so red may only stay the same or fall from each row to the
        // next row down.
        for (int y = 1; y < height; ++y)
            EXPECT_GE(Pixel(image, {0, y - 1}).red(), Pixel(image, {0, y}).red()) << y;
        // With tolerance 0 every pixel unlike the red background counts; 4 × height means the
        // gradient painted every pixel.
        EXPECT_EQ(CountDiffering(image, image.rect(), QColor(255, 0, 0), 0), 4 * height)
            << "every row is painted";
    }
    // With 64 rows each band is one row: row r from the bottom has (first * (64 - r) + second * r) / 64.
    QImage image = Canvas({1, 64});
    QPainter painter(&image);
    GradientFillV(painter, image.rect(), QColor(0, 10, 255), QColor(255, 200, 0));
    painter.end();
    // Row r sits at y = 63 − r; for r = 1 the expected colour is (255 / 64, 830 / 64, 16065 / 64)
    // = (3, 12, 251).
    for (int r : {0, 1, 31, 63})
    {
        const QColor c = Pixel(image, {0, 63 - r});
        EXPECT_EQ(
            c, QColor((0 * (64 - r) + 255 * r) / 64, (10 * (64 - r) + 200 * r) / 64, (255 * (64 - r)) / 64))
            << r;
    }
}

// Equal colours must fill the rectangle exactly and leave everything outside it alone.
TEST(DrawingTest, GradientOfTwoEqualColoursIsAPlainFill)
{
    QImage image = Canvas({20, 37});
    QPainter painter(&image);
    GradientFillV(painter, QRect(2, 3, 10, 30), QColor(10, 20, 30), QColor(10, 20, 30));
    painter.end();
    EXPECT_EQ(CountDiffering(image, QRect(2, 3, 10, 30), QColor(10, 20, 30)), 0);
    // The rectangle spans x 2–11 and y 3–32, so (1, 3) lies just left of it and (2, 33) just below
    // it.
    EXPECT_EQ(Pixel(image, {1, 3}), QColor(255, 0, 0));
    EXPECT_EQ(Pixel(image, {2, 33}), QColor(255, 0, 0));
}

// Without a border the radii of 20 do not round anything: all 6000 pixels, corners included, must
// turn white.
TEST(DrawingTest, RoundedBoxWithoutBorderPaintsTheWholeRectangle)
{
    QImage image = Canvas({100, 60});
    QPainter painter(&image);
    DrawWhiteRoundedBox(painter, image.rect(), 20, 20);
    painter.end();
    EXPECT_EQ(CountDiffering(image, image.rect(), Qt::white), 0) << "square corners included";
}

TEST(DrawingTest, RoundedBoxWithBorderHasALightGreyOutlineAndRoundCorners)
{
    QImage image = Canvas({100, 60});
    QPainter painter(&image);
    // Both gradient colours are the same blue, so any pixel inside the shape must be exactly that
    // blue; the last argument turns the border on.
    DrawRoundedGradientBox(painter, image.rect(), 10, 10, QColor(0, 0, 200), QColor(0, 0, 200), true);
    painter.end();
    const QColor grey(225, 225, 225), fill(0, 0, 200), outside(255, 0, 0);
    // The outline follows the edge of the rectangle; the gradient covers its inner pixel.
    for (QPoint at : {QPoint(50, 0), QPoint(0, 30), QPoint(99, 30), QPoint(50, 59)})
        EXPECT_EQ(Pixel(image, at), grey) << at.x() << "," << at.y();
    // One pixel in from each edge, and at the centre, the gradient fill covers the pixel.
    for (QPoint at : {QPoint(50, 1), QPoint(1, 30), QPoint(98, 30), QPoint(50, 58), QPoint(50, 30)})
        EXPECT_EQ(Pixel(image, at), fill) << at.x() << "," << at.y();
    // The corners are round: the outer corner pixels keep what was there.
    for (QPoint at : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 59), QPoint(99, 59)})
        EXPECT_EQ(Pixel(image, at), outside) << at.x() << "," << at.y();
    // (1, 1) lies outside the rounded corner, so the fill must not reach it.
    EXPECT_NE(Pixel(image, {1, 1}), fill) << "the gradient is clipped to the rounded shape";
    // The inner rectangle covers x 6–93 and y 6–53 and must hold nothing but the fill colour.
    EXPECT_EQ(CountDiffering(image, QRect(6, 6, 88, 48), fill), 0);
}
} // namespace
