// The user-interface gallery: rendered into a temporary folder, every picture is there, is a real PNG of its
// control's size and shows something; a folder that cannot be written is reported, by the library and by
// the tool.
#include "tools/ui-gallery/Gallery.h"

#include "FrameTestSupport.h"
#include "support/TempFolder.h"
#include "ui/GUIManager.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/FrameCommands.h"
#include "ui/common/Pictures.h"
#include "ui/frame/MainFrame.h"
#include "ui/panels/DeviceList.h"
#include "ui/panels/DriverStatusDialog.h"
#include "ui/views/HalvaneView.h"
#include "ui/views/PageView.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{
// One entry of the list the first test walks: a file name relative to the gallery's output folder
// and the pixel size its picture must have.
struct Expected
{
    QString file;
    QSize size; // empty: the picture's size is the gallery's choice
};

// The pictures a reviewer must find, with the sizes their controls have.
std::vector<Expected> ExpectedPictures()
{
    // Built afresh on every call, so sizes that come from DialogUnitsToPixels follow the density
    // in force when the test body runs, which is the 96 DPI the suite set.
    std::vector<Expected> expected;
    // The nine button kinds. Each one is multiplied by the four states below, which gives 36 files
    // such as "button-type0-normal.png" at 173x40.
    const struct
    {
        const char* name;
        QSize size;
    } buttons[] = {
        {"type0", {173, 40}},          {"type1", {90, 35}},  {"type2", {115, 35}},
        {"type3", {130, 35}},          {"type4", {140, 35}}, {"type5", {210, 65}},
        {"type5-download", {210, 65}}, {"type6", {270, 65}}, {"type8", {160, 35}},
    };
    for (const auto& button : buttons)
        for (const char* state : {"normal", "hot", "pressed", "disabled"})
            expected.push_back({QStringLiteral("button-%1-%2.png").arg(button.name, state), button.size});
    // The selected state exists for type0 only. ButtonStatesAndKindsAreDrawnApart requires it to
    // match that kind's hot picture.
    expected.push_back({QStringLiteral("button-type0-selected.png"), {173, 40}});

    // The message box size is given in dialog units. At the suite's 96 DPI, 282x85 becomes
    // 423x138.
    const QSize box = DialogUnitsToPixels(QSize(282, 85));
    // The style text goes into the name as it stands, so "0x24" gives "messagebox-style0x24.png".
    for (const char* style : {"0", "6", "0x24", "8"})
        expected.push_back({QStringLiteral("messagebox-style%1.png").arg(style), box});

    // Pictures are named by their numeric id alone, for example "picture-194.png" at 266x60.
    const struct
    {
        int id;
        QSize size;
    } pictures[] = {
        {194, {266, 60}},  {211, {266, 60}},  {198, {266, 60}},   {196, {266, 60}},  {323, {266, 60}},
        {338, {109, 27}},  {339, {109, 27}},  {340, {109, 27}},   {341, {109, 27}},  {342, {80, 30}},
        {345, {80, 30}},   {344, {80, 30}},   {343, {80, 30}},    {309, {50, 50}},   {313, {50, 50}},
        {311, {50, 50}},   {314, {50, 50}},   {312, {50, 50}},    {317, {23, 23}},   {316, {23, 23}},
        {315, {23, 23}},   {318, {23, 23}},   {321, {15, 15}},    {320, {15, 15}},   {319, {15, 15}},
        {310, {15, 15}},   {255, {13, 13}},   {254, {13, 13}},    {208, {749, 567}}, {132, {800, 26}},
        {206, {129, 20}},  {235, {75, 20}},   {151, {64, 16}},    {185, {188, 386}}, {187, {739, 49}},
        {210, {791, 110}}, {347, {989, 138}}, {348, {1187, 165}}, {804, {500, 250}}, {812, {625, 313}},
        {811, {750, 375}}, {200, {152, 38}},  {133, {54, 54}},    {234, {19, 20}},   {205, {67, 48}},
        {218, {169, 36}},  {217, {169, 36}},  {216, {169, 36}},   {219, {169, 36}},  {228, {169, 36}},
        {227, {169, 36}},  {226, {169, 36}},  {229, {169, 36}},   {214, {169, 36}},  {213, {169, 36}},
        {212, {169, 36}},  {215, {169, 36}},  {222, {169, 36}},   {221, {169, 36}},  {220, {169, 36}},
        {225, {169, 36}},  {232, {169, 36}},  {231, {169, 36}},   {230, {169, 36}},  {233, {169, 36}},
    };
    for (const auto& picture : pictures)
        expected.push_back({QStringLiteral("picture-%1.png").arg(picture.id), picture.size});
    // Ten square icons. The chained arg calls fill %1 with the id and then %2 with the side, so id
    // 128 at side 48 gives "icon-128-48.png" at 48x48.
    for (int id : {128, 259})
        for (int side : {16, 24, 32, 48, 256})
            expected.push_back({QStringLiteral("icon-%1-%2.png").arg(id).arg(side), {side, side}});

    // The empty suffix gives the plain "style-caption.png". All six caption pictures are 800x26.
    for (const char* caption :
         {"", "-close-hot", "-close-pressed", "-minimize-hot", "-minimize-pressed", "-inactive"})
        expected.push_back({QStringLiteral("style-caption%1.png").arg(caption), {800, 26}});
    // The default QSize is empty, so these sheets are checked only for being present, being a PNG
    // and not being one flat colour.
    for (const char* sheet :
         {"style-frame.png", "style-bars.png", "style-toolbars.png", "style-menu.png", "style-tabs.png",
          "style-outlooktabs.png", "style-radio.png", "style-widgets.png"})
        expected.push_back({QString::fromLatin1(sheet), {}});

    for (const char* file : {"fonts.png",
                             "imagesets.png",
                             "drawing-gradient.png",
                             "drawing-roundedbox.png",
                             "drawing-roundedbox-border.png",
                             "drawing-whitebox.png",
                             "drawing-whitebox-border.png",
                             "transparentstatic-left.png",
                             "transparentstatic-center.png",
                             "transparentstatic-right.png",
                             "transparentstatic-pathellipsis.png",
                             "transparentstatic-gradient.png",
                             "customstatic-messagetext.png",
                             "gradientheader-lastscan.png",
                             "gradientheader-multiline.png",
                             "gradientheader-white.png",
                             "infocontrol-outdated.png",
                             "infocontrol-current.png",
                             "hyperlink-normal.png",
                             "hyperlink-hover.png",
                             "imagedraw-stretched.png",
                             "splash.png",
                             "piechart-style0.png",
                             "piechart-style1.png",
                             "piechart-style2.png",
                             "piechart-style2-title.png",
                             "piechart-scrolling-legend.png"})
        expected.push_back({QString::fromLatin1(file), {}});
    // From here on, pictures whose size is fixed are listed one by one. The two dialog-unit sizes
    // further down scale with the density, like the message box.
    expected.push_back({QStringLiteral("imagedraw-header.png"), {791, 110}});
    expected.push_back({QStringLiteral("imagedraw-scrolled.png"), {188, 300}});
    expected.push_back({QStringLiteral("navigationbar.png"), {190, 400}});
    expected.push_back({QStringLiteral("topbar.png"), {800, 110}});
    expected.push_back({QStringLiteral("window-bars.png"), {800, 560}});
    for (const char* state : {"idle", "hot", "scanning", "firstscan"})
        expected.push_back({QStringLiteral("topview-%1.png").arg(state), {800, 110}});
    for (const char* state : {"home", "hot", "results", "scanning"})
        expected.push_back({QStringLiteral("leftview-%1.png").arg(state), {190, 400}});
    for (const char* state : {"normal", "hover", "pressed"})
        expected.push_back({QStringLiteral("bottombar-%1.png").arg(state), {800, 50}});
    expected.push_back({QStringLiteral("about.png"), DialogUnitsToPixels(QSize(297, 174))});
    expected.push_back({QStringLiteral("splashscreen.png"), DialogUnitsToPixels(QSize(333, 153))});
    // the restore and settings pages fill the page pane
    for (const char* page :
         {"page-restore.png", "page-restore-selected.png", "page-settings.png", "page-settings-proxy.png"})
        expected.push_back({QString::fromLatin1(page), {610, 400}});
    return expected;
}

// True when every pixel equals the top-left one. Converting to ARGB32 first means pixel() gives
// comparable 32-bit values whatever format the PNG decoded to. Callers call it only after IsPng
// succeeded, so the image is not null and has a pixel at (0,0).
bool IsFlat(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = argb.pixel(0, 0);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (argb.pixel(x, y) != first)
                return false;
    return true;
}

// A file that starts with the PNG signature and decodes as a PNG.
::testing::AssertionResult IsPng(const QString& path, QImage* image)
{
    // A file that cannot be opened for reading is reported as missing, whatever the reason.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << path.toStdString() << " is missing";
    // The first eight bytes must be the PNG signature. A shorter file reads fewer bytes and fails
    // the comparison.
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return ::testing::AssertionFailure() << path.toStdString() << " has no PNG signature";
    // Closed before QImageReader opens the same path on its own.
    file.close();
    QImageReader reader(path);
    // The format is judged by the bytes, not by the ".png" suffix, so a file in some other format
    // under that name is reported with the format it really has.
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "png")
        return ::testing::AssertionFailure()
               << path.toStdString() << " is read as " << reader.format().data();
    *image = reader.read();
    // A null image means decoding failed after the header was accepted. The reader's own error
    // text is passed on in the message.
    if (image->isNull())
        return ::testing::AssertionFailure()
               << path.toStdString() << " does not decode: " << reader.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

// The gallery is written once for the whole suite, and every test reads the same folder. Static
// members hold the folder, the outcome and the error between tests.
class GalleryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The density is fixed before writing. The dialog-unit sizes that ExpectedPictures
        // computes in the tests then match the ones the gallery drew, because the reset comes only
        // in TearDownTestSuite.
        DpiScaler::SetForTesting(96, 96);
        UnloadResourceLibrary(); // the program's own pictures
        // The folder stays alive until TearDownTestSuite resets the pointer.
        s_folder = std::make_unique<TempFolder>();
        // The subfolder "out" does not exist yet, so WriteGallery has to create it. The result and
        // the message are kept for SetUp.
        s_written = gallery::WriteGallery(s_folder->FilePath(QStringLiteral("out")), &s_error);
    }
    static void TearDownTestSuite()
    {
        s_folder.reset();
        DpiScaler::ResetForTesting();
    }
    // A failed write stops each test at once with the library's message, instead of each test
    // going on to report missing files.
    void SetUp() override { ASSERT_TRUE(s_written) << s_error.toStdString(); }

    // With an empty name this gives the folder itself, which the index test lists.
    static QString Out(const QString& file) { return s_folder->FilePath(QStringLiteral("out/") + file); }

    static std::unique_ptr<TempFolder> s_folder;
    static bool s_written;
    static QString s_error;
};

std::unique_ptr<TempFolder> GalleryTest::s_folder;
bool GalleryTest::s_written = false;
QString GalleryTest::s_error;

TEST_F(GalleryTest, EveryExpectedPictureIsAPngOfItsControlsSizeAndShowsSomething)
{
    // ASSERT on IsPng stops at the first missing or broken picture, because the size and flatness
    // checks need the decoded image.
    for (const Expected& expected : ExpectedPictures())
    {
        SCOPED_TRACE(expected.file.toStdString());
        QImage image;
        ASSERT_TRUE(IsPng(Out(expected.file), &image));
        if (!expected.size.isEmpty())
        {
            EXPECT_EQ(image.size(), expected.size);
        }
        EXPECT_FALSE(IsFlat(image)) << "a single flat colour";
    }
}

TEST_F(GalleryTest, IndexListsEveryPictureOnceAndEveryListedPictureIsThere)
{
    QFile index(Out(QStringLiteral("index.html")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(index.readAll());
    // The index must be an HTML5 document from its first character.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));

    // gallery::Items is the library's own list of pictures, so this test does not depend on
    // ExpectedPictures for what gets checked.
    const std::vector<gallery::Item> items = gallery::Items();
    QSet<QString> names;
    for (const gallery::Item& item : items)
    {
        SCOPED_TRACE(item.fileName.toStdString());
        EXPECT_FALSE(names.contains(item.fileName)) << "listed twice";
        names.insert(item.fileName);
        EXPECT_TRUE(item.fileName.endsWith(QStringLiteral(".png")));
        EXPECT_FALSE(item.caption.isEmpty());
        // The closing quote is part of the pattern. That keeps a name that starts another name,
        // such as "topbar.png" inside a longer one, from being counted twice.
        EXPECT_EQ(html.count(QStringLiteral("src=\"%1\"").arg(item.fileName)), 1);
        QImage image;
        ASSERT_TRUE(IsPng(Out(item.fileName), &image));
        EXPECT_FALSE(IsFlat(image)) << "a single flat colour";
    }
    // Every expected file must be listed. The index may list more pictures than ExpectedPictures
    // names.
    for (const Expected& expected : ExpectedPictures())
        EXPECT_TRUE(names.contains(expected.file)) << expected.file.toStdString() << " is not in the index";
    // Nothing but the listed pictures and the index.
    const QStringList files = QDir(Out(QString())).entryList(QDir::Files);
    // The names were checked to be unique, so exactly one more entry than items means the index
    // file and nothing else.
    EXPECT_EQ(files.size(), qsizetype(items.size()) + 1);
}

// The button states must really differ: a state that is not applied gives the same picture twice.
TEST_F(GalleryTest, ButtonStatesAndKindsAreDrawnApart)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void. Both images are converted to one format before they are compared.
    const auto load = [](const QString& file)
    {
        QImage image;
        EXPECT_TRUE(IsPng(Out(file), &image)) << file.toStdString();
        return image.convertToFormat(QImage::Format_RGB32);
    };
    for (const char* name : {"type0", "type1", "type5-download", "type6"})
    {
        SCOPED_TRACE(name);
        const QString stem = QStringLiteral("button-%1-").arg(name);
        const QImage states[] = {load(stem + "normal.png"), load(stem + "hot.png"),
                                 load(stem + "pressed.png"), load(stem + "disabled.png")};
        // Each of the six pairs among the four states is compared, so any two states drawn alike
        // fail with their indices named.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(states[a], states[b]) << "states " << a << " and " << b;
    }
    // The download kind differs from the plain skin in its normal state only.
    EXPECT_NE(load("button-type5-normal.png"), load("button-type5-download-normal.png"));
    // The download kind matches the plain type5 skin once it is hot.
    EXPECT_EQ(load("button-type5-hot.png"), load("button-type5-download-hot.png"));
    // The selected navigation button is drawn hot.
    EXPECT_EQ(load("button-type0-selected.png"), load("button-type0-hot.png"));
}

// The pictures of the pages and bars are what the window shows at the display's DPI: each has the size the
// real main window gives that page or bar (a page of the home view's tabs: the tab window's page area), so
// nothing of it is cut and nothing is added.
std::string SizeText(QSize size)
{
    // Turns a size into text such as "800x560", so a failed comparison prints both sizes readably.
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Run once per density. TearDown resets the scaler even when an ASSERT leaves the test early.
class GalleryDensityTest : public ::testing::TestWithParam<int>
{
protected:
    void TearDown() override { DpiScaler::ResetForTesting(); }
};

TEST_P(GalleryDensityTest, PagesAndBarsHaveTheSizesTheMainWindowGivesThem)
{
    const int dpi = GetParam();
    DpiScaler::SetForTesting(dpi, dpi);
    UnloadResourceLibrary(); // the program's own pictures
    // The current frame commands are saved and put back after the frame is destroyed, so later
    // tests start with the commands they had before this one.
    IFrameCommands* previousCommands = FrameCommands();
    std::map<QString, QSize> sizes; // by the start of the picture's name
    {
        MessageRecorderHook messages; // no box may wait for a click
        FakeEngine engine;
        CGUIManager broadcaster;
        CMainFrame frame(engine, broadcaster, std::make_unique<FakeTrayBackend>());
        // Each view id from kViewScanProgress to kViewSettings inclusive is switched to, and the
        // page it shows is measured.
        std::map<int, QSize> pages;
        for (int view = kViewScanProgress; view <= kViewSettings; ++view)
        {
            frame.SwitchView(view, 0);
            ASSERT_NE(frame.Page(), nullptr);
            pages[view] = frame.Page()->size();
        }
        // The home view is switched to last, so its tab pages can be measured through the
        // CHalvaneView.
        frame.SwitchView(kViewHome, 0);
        auto* home = qobject_cast<CHalvaneView*>(frame.Page());
        ASSERT_NE(home, nullptr);
        // The keys are prefixes of picture names. "home-device-list." keeps its dot so the plain
        // device list picture does not also match "home-device-list-chosen", and "topview-" and
        // "topbar" match separate pictures.
        sizes = {
            {QStringLiteral("scan-progress-"), pages[kViewScanProgress]},
            {QStringLiteral("home-driver-status"), pages[kViewHome]},
            {QStringLiteral("home-device-list."), pages[kViewHome]},
            {QStringLiteral("home-system"), pages[kViewHome]},
            {QStringLiteral("home-device-list-chosen"), home->DeviceListPage()->size()},
            {QStringLiteral("status-page"), home->DriverStatusPage()->size()},
            {QStringLiteral("results-"), pages[kViewResults]},
            {QStringLiteral("page-restore"), pages[kViewRestore]},
            {QStringLiteral("backup-page"), pages[kViewBackup]},
            {QStringLiteral("page-settings"), pages[kViewSettings]},
            {QStringLiteral("topview-"), frame.TopBar()->size()},
            {QStringLiteral("topbar"), frame.TopBar()->size()},
            {QStringLiteral("leftview-"), frame.NavigationBar()->size()},
            {QStringLiteral("navigationbar"), frame.NavigationBar()->size()},
            {QStringLiteral("bottombar-"), frame.BottomBar()->size()},
            {QStringLiteral("window-bars"), frame.size()},
        };
    }
    // Deletions scheduled with deleteLater while the frame lived are carried out now that its
    // scope has ended, before the commands are put back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetFrameCommands(previousCommands);

    std::map<QString, int> drawn;
    // Each item is rendered again here at this test's density, rather than read from disk, and
    // compared with the measured size.
    for (const gallery::Item& item : gallery::Items())
    {
        // One item may match more than one prefix, and each match is checked and counted.
        for (const auto& [start, size] : sizes)
        {
            if (!item.fileName.startsWith(start))
                continue;
            SCOPED_TRACE(item.fileName.toStdString());
            EXPECT_EQ(SizeText(item.render().size()), SizeText(size));
            ++drawn[start];
        }
    }
    // Every prefix must match at least one picture, so a renamed picture fails here instead of
    // going unchecked.
    for (const auto& [start, size] : sizes)
        EXPECT_GT(drawn[start], 0) << start.toStdString() << ": no such picture";
}

// 96, 120 and 144 DPI, that is scale factors of 1, 1.25 and 1.5.
INSTANTIATE_TEST_SUITE_P(Densities, GalleryDensityTest, ::testing::Values(96, 120, 144));

TEST(GalleryErrorsTest, AFolderThatCannotBeMadeIsReported)
{
    TempFolder temp;
    // A plain file stands where a folder would go.
    const QString file = temp.Write(QStringLiteral("plain.txt"), "not a folder");
    // Three cases: the path of the file itself, a path below the file, and an empty path.
    for (const QString& folder : {file, file + QStringLiteral("/below"), QString()})
    {
        SCOPED_TRACE(folder.toStdString());
        QString error;
        EXPECT_FALSE(gallery::WriteGallery(folder, &error));
        EXPECT_FALSE(error.isEmpty());
        // An empty path cannot be found in the message, so only the other two cases are required
        // to name the folder.
        if (!folder.isEmpty())
        {
            EXPECT_TRUE(error.contains(folder)) << error.toStdString();
        }
    }
    // Twelve is the length of "not a folder", so the file's contents were not replaced.
    EXPECT_EQ(QFileInfo(file).size(), 12) << "the file is left alone";
}

QString ToolPath()
{
    // The path is fixed when the test is compiled, by joining the build directory macro to the
    // tool's name.
    return QStringLiteral(BRENVIK_BINARY_DIR "/bin/ui-gallery");
}

// The tool runs offscreen on its own: QT_QPA_PLATFORM is taken away from it.
void RunTool(QProcess& process, const QStringList& arguments)
{
    // An environment the caller has already set is kept. Otherwise the run starts from the system
    // environment.
    QProcessEnvironment environment = process.processEnvironment().isEmpty()
                                          ? QProcessEnvironment::systemEnvironment()
                                          : process.processEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The display variables are removed as well, so the tool cannot reach a real display.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(ToolPath(), arguments);
    // Waits up to 120 seconds. A tool that has not finished by then fails this expectation.
    EXPECT_TRUE(process.waitForFinished(120000));
}

TEST(GalleryToolTest, WritesTheGalleryAndExitsWithZero)
{
    ASSERT_TRUE(QFileInfo(ToolPath()).isExecutable()) << ToolPath().toStdString();
    TempFolder temp;
    // Two levels that do not exist, so the tool has to create the parent folders as well.
    const QString folder = temp.FilePath(QStringLiteral("new/gallery"));
    QProcess process;
    RunTool(process, {folder});
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/index.html")).isFile());
    QImage image;
    EXPECT_TRUE(IsPng(folder + QStringLiteral("/messagebox-style8.png"), &image));
    // The expected size is computed in this process at its current density.
    EXPECT_EQ(image.size(), DialogUnitsToPixels(QSize(282, 85)));
}

// The gallery draws as the program does at a density: the box scaled from its dialog units, the button at its
// fixed pixels; a scale factor of Qt's counts as part of the density, not as a stretch of the pictures.
TEST(GalleryToolTest, DrawsAtTheDensityOrScaleFactorGivenAsTheProgramDoes)
{
    // Each setting gets a run of its own, to show that a font DPI of 144 and a scale factor of 1.5
    // give the same pictures.
    const std::pair<const char*, const char*> settings[] = {{"QT_FONT_DPI", "144"},
                                                            {"QT_SCALE_FACTOR", "1.5"}};
    for (const auto& [variable, value] : settings)
    {
        SCOPED_TRACE(variable);
        TempFolder temp;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), QString::fromLatin1(value));
        process.setProcessEnvironment(environment);
        RunTool(process, {temp.Path()});
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QImage image;
        EXPECT_TRUE(IsPng(temp.FilePath(QStringLiteral("messagebox-style8.png")), &image));
        // 423x138 at 96 DPI times 1.5: 634.5 rounds to 635, and 138 becomes 207.
        EXPECT_EQ(image.size(), QSize(635, 207));
        EXPECT_TRUE(IsPng(temp.FilePath(QStringLiteral("button-type1-normal.png")), &image));
        // The button keeps its fixed 90x35 pixels at any density.
        EXPECT_EQ(image.size(), QSize(90, 35));
        // a page fills the window's page pane, a page of the home view its tab window's page area
        EXPECT_TRUE(IsPng(temp.FilePath(QStringLiteral("backup-page.png")), &image));
        EXPECT_EQ(image.size(), QSize(915, 625));
        EXPECT_TRUE(IsPng(temp.FilePath(QStringLiteral("status-page.png")), &image));
        EXPECT_EQ(image.size(), QSize(915, 592));
        // the pie chart, never placed by the program, at its 96-DPI size scaled
        EXPECT_TRUE(IsPng(temp.FilePath(QStringLiteral("piechart-style0.png")), &image));
        // 520x260 at 96 DPI, times 1.5.
        EXPECT_EQ(image.size(), QSize(780, 390));
    }
}

// The pictures (the help file's among them) show the sample machine and the sample user, never the computer
// that draws them: two runs with other temporary folders, homes and time zones draw every picture alike.
TEST(GalleryToolTest, DrawsTheSamePicturesWhateverTheTemporaryFolderHomeOrTimeZone)
{
    ASSERT_TRUE(QFileInfo(ToolPath()).isExecutable()) << ToolPath().toStdString();
    TempFolder temp;
    const struct
    {
        const char* name;
        const char* timeZone;
    } runs[] = {{"first", "UTC"}, {"second", "Asia/Kathmandu"}};
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.name);
        const QString name = QString::fromLatin1(run.name);
        // Each run gets its own temporary and home folders, made before the tool starts.
        ASSERT_TRUE(QDir().mkpath(temp.FilePath(name + QStringLiteral("/tmp"))));
        ASSERT_TRUE(QDir().mkpath(temp.FilePath(name + QStringLiteral("/home"))));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.FilePath(name + QStringLiteral("/tmp")));
        environment.insert(QStringLiteral("HOME"), temp.FilePath(name + QStringLiteral("/home")));
        environment.insert(QStringLiteral("TZ"), QString::fromLatin1(run.timeZone));
        // The density is pinned, so the two runs differ only in folders and time zone.
        environment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("96"));
        process.setProcessEnvironment(environment);
        RunTool(process, {temp.FilePath(name + QStringLiteral("/gallery"))});
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // Names are taken from the first run. A picture missing from the second run fails at its
    // IsPng.
    const QStringList pictures = QDir(temp.FilePath(QStringLiteral("first/gallery")))
                                     .entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_FALSE(pictures.isEmpty());
    for (const QString& picture : pictures)
    {
        SCOPED_TRACE(picture.toStdString());
        QImage first;
        QImage second;
        ASSERT_TRUE(IsPng(temp.FilePath(QStringLiteral("first/gallery/") + picture), &first));
        ASSERT_TRUE(IsPng(temp.FilePath(QStringLiteral("second/gallery/") + picture), &second));
        const QImage a = first.convertToFormat(QImage::Format_RGB32);
        const QImage b = second.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), b.size());
        // Every differing pixel is counted, so the message tells how much of the picture changed.
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels the two runs drew differently";
    }
}

TEST(GalleryToolTest, AnUnwritableFolderExitsWithOneAndAWrongCommandLineWithTwo)
{
    ASSERT_TRUE(QFileInfo(ToolPath()).isExecutable()) << ToolPath().toStdString();
    TempFolder temp;
    const QString file = temp.Write(QStringLiteral("plain.txt"), "x");
    // Each case pairs a command line with the exit code it must give and text that standard error
    // must contain.
    const struct
    {
        QStringList arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {{file + QStringLiteral("/below")}, 1, "cannot create the folder"},
        {{}, 2, "usage: ui-gallery OUTPUT_FOLDER"},
        {{QStringLiteral("a"), QStringLiteral("b")}, 2, "usage: ui-gallery OUTPUT_FOLDER"},
        {{QStringLiteral("--bogus")}, 2, "unknown option --bogus"},
        {{QStringLiteral("-o")}, 2, "unknown option -o"},
        {{QStringLiteral("")}, 2, "usage: ui-gallery OUTPUT_FOLDER"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        // Relative names such as "a" or "--bogus" would be created here, which is what the check
        // after the loop looks for.
        process.setWorkingDirectory(temp.Path());
        RunTool(process, c.arguments);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        // The message is matched as a part of standard error, not as all of it.
        EXPECT_TRUE(process.readAllStandardError().contains(c.says));
    }
    // nothing was written for an option taken as a folder
    EXPECT_EQ(QDir(temp.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("plain.txt")});
}

TEST(GalleryToolTest, HelpPrintsTheUsageWithExamplesAndWritesNothing)
{
    ASSERT_TRUE(QFileInfo(ToolPath()).isExecutable()) << ToolPath().toStdString();
    TempFolder temp;
    // All three spellings of the help request must behave alike.
    for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("/?")})
    {
        SCOPED_TRACE(help.toStdString());
        QProcess process;
        process.setWorkingDirectory(temp.Path());
        RunTool(process, {help});
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        EXPECT_TRUE(out.startsWith("usage: ui-gallery OUTPUT_FOLDER")) << out.toStdString();
        EXPECT_TRUE(out.contains("examples:"));
        EXPECT_TRUE(out.contains("exit status:"));
    }
    // The working directory is still empty, so no help option was taken as a folder name.
    EXPECT_TRUE(QDir(temp.Path()).isEmpty());
}
} // namespace
