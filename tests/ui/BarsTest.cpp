// The top bar, the navigation bar and the bottom bar: their places and pictures, what their clicks ask of the
// frame, and how the scan notifications disable and enable them.
#include "UiTestSupport.h"
#include "ui/GUIManager.h"
#include "ui/bars/BottomBar.h"
#include "ui/bars/LeftView.h"
#include "ui/bars/TopView.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/Pictures.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/TransparentButton.h"
#include "ui/common/FrameCommands.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{

#include <QString>
#include <QStringList>

class RecordingFrame final : public IFrameCommands
{
public:
    // The initialiser keeps the target that SetFrameCommands returns, so the destructor can put it
    // back and nested recorders unwind in reverse order. Copying is deleted because a copy's
    // destructor would restore that previous target a second time.
    RecordingFrame() : m_previous(SetFrameCommands(this)) {}
    ~RecordingFrame() override { SetFrameCommands(m_previous); }
    RecordingFrame(const RecordingFrame&) = delete;
    RecordingFrame& operator=(const RecordingFrame&) = delete;

    void PostStartScan() override { calls << QStringLiteral("PostStartScan"); }
    void PostStopScan() override { calls << QStringLiteral("PostStopScan"); }
    // Each call is recorded as text with its arguments, so a test can compare the whole sequence
    // of calls as one QStringList.
    void ChangeView(int view) override { calls << QStringLiteral("ChangeView(%1)").arg(view); }
    void SwitchView(int view, int value) override
    {
        calls << QStringLiteral("SwitchView(%1,%2)").arg(view).arg(value);
    }
    int ResultsInitialTab() const override { return resultsInitialTab; }
    // Only the number of devices is recorded, so tests can tell how many devices a call passed but
    // not which ones.
    void DownloadDrivers(DeviceMap devices) override
    {
        calls << QStringLiteral("DownloadDrivers(%1)").arg(devices.size());
    }
    void InstallDrivers(DeviceMap devices) override
    {
        calls << QStringLiteral("InstallDrivers(%1)").arg(devices.size());
    }
    void BackupDrivers(DeviceMap devices) override
    {
        calls << QStringLiteral("BackupDrivers(%1)").arg(devices.size());
    }
    bool IsScanning() const override { return scanning; }
    // A scan counts as busy too, so setting only `scanning` makes the frame report both states.
    bool IsBusy() const override { return busy || scanning; }
    void OnCommand(int commandId) override { calls << QStringLiteral("OnCommand(%1)").arg(commandId); }

    // The calls in the order they arrived. Tests clear this list between steps so each check sees
    // only the calls of that step.
    QStringList calls;
    bool scanning = false;
    bool busy = false;
    int resultsInitialTab = kTabOutdated;

private:
    // The frame-commands target that was installed before this one. It is restored on destruction.
    IFrameCommands* m_previous;
};

// What a CImageDraw of the bitmap paints over a client area of that size.
QImage Stretched(int bitmap, QSize client)
{
    QImage image(client, QImage::Format_RGB32);
    QPainter painter(&image);
    CImageDraw draw;
    draw.LoadBitmap(bitmap);
    // The image is drawn at the origin over its whole size, so pixel (x, y) here can be compared
    // directly with pixel (x, y) of a grabbed widget of the same size.
    draw.Draw(painter, client, QPoint());
    // The painter is ended before the image is returned, so the image is no longer bound to an
    // active painter.
    painter.end();
    return image;
}

// What the navigation bar shows at a point of a button: the bar's background with the button's picture
// stretched over the button (169 x 36 to 173 x 40).
QColor NavigationPixel(int picture, QPoint buttonTopLeft, QPoint inside)
{
    // The canvas is 190 x 400, the size the navigation tests give the view, so the stretched
    // background lines up pixel for pixel with the grabbed view.
    QImage expected(190, 400, QImage::Format_RGB32);
    QPainter painter(&expected);
    CImageDraw background;
    background.LoadBitmap(PictureId::NavigationBackground);
    background.Draw(painter, expected.size(), QPoint());
    // The button picture is converted to premultiplied ARGB, so its transparent parts blend over
    // the background. It is drawn into 173 x 40 whatever its own size.
    painter.drawImage(QRect(buttonTopLeft, QSize(173, 40)),
                      LoadImageResource(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    painter.end();
    // For the results button at (6, 52) and the point (25, 20), this reads the expected image at
    // (31, 72).
    return Pixel(expected, buttonTopLeft + inside);
}

// Whether the area holds a pixel within tolerance of the colour in every channel.
bool HasNearColour(const QImage& image, const QRect& area, QColor colour, int tolerance)
{
    // The bounds are inclusive because QRect::bottom() and right() are the last row and column
    // inside the rectangle. An empty area runs no iteration and gives false.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - colour.red()) <= tolerance &&
                std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
                std::abs(qBlue(pixel) - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

// The largest of the pixels' smallest channel in an area: how close to white the brightest pixel comes.
int Brightest(const QImage& image, const QRect& area)
{
    // Starting at 0 makes an empty area report 0, which counts as "nothing bright".
    int brightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            const QRgb pixel = image.pixel(x, y);
            // Taking each pixel's smallest channel scores only near-white pixels high. For
            // example, RGB(220, 230, 240) counts as 220, while pure blue counts as 0.
            brightest = std::max(brightest, std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}));
        }
    return brightest;
}

QImage GrabWidget(QWidget& widget)
{
    // The grab is converted to RGB32 so its pixels compare with the RGB32 images that Stretched
    // and NavigationPixel build.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Raises a notification on a worker thread, as the engine does, and serves the user-interface thread until
// the worker's call has been delivered.
void RaiseFromWorker(const std::function<void()>& notify)
{
    // `done` lives on this stack and is captured by reference. The worker is joined before the
    // function returns.
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            notify();
            done = true;
        });
    // This thread spins, rather than blocking in join, so that it keeps serving the user-interface
    // thread while the worker's notification is delivered.
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    // By this point the worker has set `done`. Joining is still required before the std::thread
    // object is destroyed.
    worker.join();
}

// ---- top bar
// -------------------------------------------------------------------------------------------------

TEST(TopViewTest, HeaderPictureAndScanButtonStandWhereTheyBelong)
{
    // Fixing 96 DPI keeps every expected size in unscaled pixels. The scaler is reset at the end
    // of the test.
    DpiScaler::SetForTesting(96, 96);
    CGUIManager broadcaster;
    CTopView view(nullptr, &broadcaster, [] { return false; });
    // The 791 x 110 header bitmap is stretched to the bar's 800 x 110, as the Stretched reference
    // at the header picture shows.
    EXPECT_EQ(view.size(), QSize(800, 110));
    EXPECT_EQ(view.Header().Bitmap().size(), QSize(791, 110));

    // The button is found by its object name, and it must be the same object that ScanButton()
    // returns.
    CTransparentButton* button = view.findChild<CTransparentButton*>(QStringLiteral("1051"));
    ASSERT_EQ(button, view.ScanButton());
    EXPECT_EQ(button->geometry(), QRect(498, 26, 270, 65));
    EXPECT_EQ(button->Caption(), QStringLiteral("Scan starten"));
    EXPECT_EQ(button->SubCaption(), QStringLiteral("Nach aktuellen Treibern suchen"));
    EXPECT_EQ(button->Images().Kind(), PictureId::LargeSkinNormal);
    EXPECT_TRUE(button->isEnabled());

    // The header is stretched over the whole bar; the button shows the large skin with its icon.
    const QImage shot = GrabWidget(view);
    const QImage header = Stretched(PictureId::Header96, QSize(800, 110));
    for (const QPoint at :
         {QPoint(0, 0), QPoint(100, 50), QPoint(497, 100), QPoint(799, 109), QPoint(780, 20)})
        EXPECT_EQ(Pixel(shot, at), Pixel(header, at)) << at.x() << "," << at.y();
    // The icon rectangle is computed in button coordinates and moved by the button's origin (498,
    // 26). It lands at (711, 34), at the button's right end.
    const QRect icon = ButtonImageSet::IconRect(QRect(0, 0, 270, 65), 50).translated(498, 26);
    EXPECT_EQ(icon, QRect(711, 34, 50, 50));
    // More than 100 of the icon's 2500 pixels must differ by over 30 from the header colour at the
    // icon's centre, which shows the icon was drawn.
    EXPECT_GT(CountDiffering(shot, icon, Pixel(header, icon.center()), 30), 100);
    // The caption is white.
    EXPECT_TRUE(HasColour(shot, QRect(498, 26, 223, 45), QColor(255, 255, 255)));
    DpiScaler::ResetForTesting();
}

TEST(TopViewTest, HeaderPictureFollowsTheDisplayResolution)
{
    // The header bitmap changes at 97 and at 121 DPI. Resolutions 72 and 96 share one bitmap, 97
    // to 120 a second, and 121 to 144 a third, each with its own size.
    const struct
    {
        int dpi;
        int bitmap;
        QSize size;
    } rows[] = {{72, 210, {791, 110}},  {96, 210, {791, 110}},   {97, 347, {989, 138}},
                {120, 347, {989, 138}}, {121, 348, {1187, 165}}, {144, 348, {1187, 165}}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(CTopView::HeaderBitmapFor(row.dpi), row.bitmap);
        DpiScaler::SetForTesting(row.dpi, row.dpi);
        CGUIManager broadcaster;
        CTopView view(nullptr, &broadcaster, [] { return false; });
        EXPECT_EQ(view.Header().Bitmap().size(), row.size);
        // The bar follows the resolution, the button keeps its pixel size.
        EXPECT_EQ(view.height(), DpiScaler::ScaleY(110));
        EXPECT_EQ(view.ScanButton()->size(), QSize(270, 65));
    }
    DpiScaler::ResetForTesting();
}

TEST(TopViewTest, ScanButtonStartsOrStopsByTheFramesScanState)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    // The lambda reads `empty` by reference at each call, so changing it later changes what the
    // view sees of the store.
    bool empty = true;
    Host host(QSize(800, 110));
    // The view is given the host's widget as its Qt parent, which is why it is not deleted here.
    CTopView& view = *new CTopView(host.Widget(), &broadcaster, [&empty] { return empty; });
    EXPECT_TRUE(view.HasNoSavedScan());
    const QPoint centre = view.ScanButton()->rect().center();
    // Because frame.scanning is false, the click asks the frame to start a scan.
    MouseClick(view.ScanButton(), centre);
    EXPECT_EQ(frame.calls, QStringList{QStringLiteral("PostStartScan")});
    // The store is looked at again after the start.
    empty = false;
    frame.calls.clear();
    // This second click starts a scan again (its call is not checked). The point is that the view
    // re-reads the store, so HasNoSavedScan follows `empty`.
    MouseClick(view.ScanButton(), centre);
    EXPECT_FALSE(view.HasNoSavedScan());

    // With the frame scanning, the same button asks it to stop instead.
    frame.scanning = true;
    frame.calls.clear();
    MouseClick(view.ScanButton(), centre);
    EXPECT_EQ(frame.calls, QStringList{QStringLiteral("PostStopScan")});
    // A release on the button's edge is no click.
    frame.calls.clear();
    // The point (1, 1) is on the button's edge, and a press and release there records no call.
    MouseClick(view.ScanButton(), QPoint(1, 1));
    EXPECT_TRUE(frame.calls.isEmpty());
}

TEST(TopViewTest, FirstScanCannotBeStoppedFromTheButton)
{
    CGUIManager broadcaster;
    bool empty = true;
    CTopView view(nullptr, &broadcaster, [&empty] { return empty; });

    // Before the first scan saves anything, the stop button is disabled, so a first scan cannot be
    // interrupted.
    RaiseFromWorker([&] { broadcaster.OnScanStarted(); });
    EXPECT_TRUE(view.IsScanning());
    EXPECT_EQ(view.ScanButton()->Caption(), QStringLiteral("Scan stoppen"));
    EXPECT_EQ(view.ScanButton()->SubCaption(), QStringLiteral("Suche nach Treibern stoppen"));
    EXPECT_FALSE(view.ScanButton()->isEnabled());
    // State index 2 is the disabled look, the same index the navigation buttons use for their
    // disabled picture.
    EXPECT_EQ(view.ScanButton()->StateIndex(), 2) << "the disabled skin";
    // The disabled sub-caption is light grey: nothing in its strip is brighter than RGB(220, 220, 220).
    // (below the caption's descenders, left of the icon at the button's right end)
    const QRect subCaption(498, 67, 210, 24);
    const int disabledBrightest = Brightest(GrabWidget(view), subCaption);
    EXPECT_GE(disabledBrightest, 200);
    EXPECT_LE(disabledBrightest, 220);

    // The scan saved devices: the button starts scans again and later stops them.
    empty = false;
    RaiseFromWorker([&] { broadcaster.OnScanFinished(); });
    EXPECT_FALSE(view.IsScanning());
    EXPECT_FALSE(view.HasNoSavedScan());
    EXPECT_EQ(view.ScanButton()->Caption(), QStringLiteral("Scan starten"));
    EXPECT_EQ(view.ScanButton()->SubCaption(), QStringLiteral("Nach aktuellen Treibern suchen"));
    EXPECT_TRUE(view.ScanButton()->isEnabled());

    // This notification is raised on the test thread directly. From now on a stop is allowed
    // because a saved scan exists.
    broadcaster.OnScanStarted();
    EXPECT_EQ(view.ScanButton()->Caption(), QStringLiteral("Scan stoppen"));
    EXPECT_TRUE(view.ScanButton()->isEnabled()) << "with a saved scan the scan can be stopped";
    EXPECT_GE(Brightest(GrabWidget(view), subCaption), 250) << "white when enabled";
    // A status change leaves the button on its normal large skin.
    broadcaster.OnStatusChanged();
    EXPECT_EQ(view.ScanButton()->Images().Kind(), PictureId::LargeSkinNormal);
}

TEST(TopViewTest, RegistersForItsLifeOnly)
{
    CGUIManager broadcaster;
    {
        CTopView view(nullptr, &broadcaster, [] { return false; });
        // Exactly one handler is registered, and it is the view seen through its ICallbackHandler
        // base.
        ASSERT_EQ(broadcaster.Handlers().size(), 1u);
        EXPECT_EQ(broadcaster.Handlers().front(), static_cast<ICallbackHandler*>(&view));
    }
    EXPECT_TRUE(broadcaster.Handlers().empty());
    // With the handler list empty, this broadcast must not reach the destroyed view.
    broadcaster.OnScanStarted(); // nobody left to call
}

// ---- navigation bar
// --------------------------------------------------------------------------------------------

struct NavigationRow
{
    // `id` is the button's object name, `y` its top edge, and `view` the view its click asks for.
    // The pictures are indexed by the button's state index: 0 normal, 1 hot or selected, 2
    // disabled.
    const char* id;
    const char* caption;
    int y;
    int view;
    int pictures[4];
};

// The rows are in button order, so Button(i) is the i-th row. The tops step by 45 or 46 pixels
// over 40-pixel buttons.
const NavigationRow kNavigation[] = {
    {"1062", "Startseite", 7, kViewHome, {218, 217, 216, 219}},
    {"1105", "Scan-Ergebnisse", 52, kViewResults, {228, 227, 226, 229}},
    {"1059", "Treiber sichern", 98, kViewBackup, {214, 213, 212, 215}},
    {"1103", "Wiederherstellen", 143, kViewRestore, {222, 221, 220, 225}},
    {"1057", "Einstellungen", 189, kViewSettings, {232, 231, 230, 233}},
};

TEST(LeftViewTest, FiveButtonsWithTheirPicturesAndPlaces)
{
    DpiScaler::SetForTesting(96, 96);
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    EXPECT_EQ(view.width(), 190);
    // The 188 x 386 background bitmap is stretched over the whole view, as the drawing test
    // compares.
    EXPECT_EQ(view.Background().Bitmap().size(), QSize(188, 386));
    int index = 0;
    for (const NavigationRow& row : kNavigation)
    {
        SCOPED_TRACE(row.caption);
        auto* button = view.findChild<CTransparentButton*>(QString::fromLatin1(row.id));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button, view.Button(index++));
        // Every button sits at x 6 and is 173 x 40.
        EXPECT_EQ(button->geometry(), QRect(6, row.y, 173, 40));
        EXPECT_EQ(button->Caption(), QString::fromUtf8(row.caption));
        EXPECT_TRUE(button->SubCaption().isEmpty());
        // The 50-pixel left margin keeps the caption clear of the picture, leaving the 123-pixel
        // caption width that the caption-fit test checks.
        EXPECT_EQ(button->Margins().left(), 50);
        EXPECT_EQ(button->Images().Kind(), row.pictures[0]);
        ASSERT_EQ(button->Images().OwnPictures().Count(), 4);
        // Each own picture is compared in premultiplied ARGB, the same conversion NavigationPixel
        // applies before drawing.
        for (int state = 0; state < 4; ++state)
            EXPECT_EQ(
                button->Images().OwnPictures().Image(state),
                LoadImageResource(row.pictures[state]).convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_EQ(view.ButtonOfView(row.view), button);
    }
    // Home is selected when the view is created.
    EXPECT_EQ(view.Selected(), kViewHome);
    DpiScaler::ResetForTesting();
}

TEST(LeftViewTest, DrawsTheBackgroundAndTheSelectedButtonsHotPicture)
{
    DpiScaler::SetForTesting(96, 96);
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    // The view is resized to match NavigationPixel's 190 x 400 canvas, so the stretched background
    // is identical at every point.
    view.resize(190, 400);
    const QImage shot = GrabWidget(view);
    const QImage background = Stretched(PictureId::NavigationBackground, QSize(190, 400));
    for (const QPoint at :
         {QPoint(0, 0), QPoint(3, 100), QPoint(185, 300), QPoint(100, 250), QPoint(189, 399)})
        EXPECT_EQ(Pixel(shot, at), Pixel(background, at)) << at.x() << "," << at.y();

    // Inside each button, left of its caption: the home button shows its hot picture (selected), the others
    // their normal pictures, stretched from 169 x 36 to 173 x 40.
    int index = 0;
    for (const NavigationRow& row : kNavigation)
    {
        SCOPED_TRACE(row.caption);
        // Only the first row, home, is selected, so only it uses picture index 1 (hot).
        const int state = index++ == 0 ? 1 : 0;
        for (const QPoint inside : {QPoint(25, 20), QPoint(160, 8), QPoint(40, 30)})
            EXPECT_EQ(Pixel(shot, inside + QPoint(6, row.y)),
                      NavigationPixel(row.pictures[state], QPoint(6, row.y), inside));
    }
    // The captions are white.
    EXPECT_TRUE(HasColour(shot, QRect(56, 52, 123, 40), QColor(255, 255, 255)));
    DpiScaler::ResetForTesting();
}

TEST(LeftViewTest, ClicksAskTheFrameForThePageAlsoOnTheSelectedButton)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    QStringList expected;
    for (const NavigationRow& row : kNavigation)
    {
        // The point (80, 20) lies well inside the 173 x 40 button.
        MouseClick(view.ButtonOfView(row.view), QPoint(80, 20));
        expected << QStringLiteral("ChangeView(%1)").arg(row.view);
        EXPECT_EQ(view.Selected(), row.view) << "clicking selects";
    }
    // Clicking the already selected settings button still asks the frame for the page.
    MouseClick(view.ButtonOfView(kViewSettings), QPoint(80, 20));
    expected << QStringLiteral("ChangeView(5)");
    EXPECT_EQ(frame.calls, expected);
    EXPECT_EQ(view.Selected(), kViewSettings);
    int checked = 0;
    for (int i = 0; i < CLeftView::kButtonCount; ++i)
        checked += view.Button(i)->isChecked() ? 1 : 0;
    // Counting the checked buttons proves that selecting one unchecks the rest.
    EXPECT_EQ(checked, 1) << "one radio group";

    frame.calls.clear();
    // This call asks the frame to start a scan, the same request the scan button makes when no
    // scan is running.
    view.OnStartScanCommand();
    EXPECT_EQ(frame.calls, QStringList{QStringLiteral("PostStartScan")});
}

TEST(LeftViewTest, FrameSelectsTheResultsButtonAndOnlyButtonsOfViews)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    // Selecting from outside changes the selection and the drawn state but records no call.
    view.SetSelected(kViewResults);
    EXPECT_EQ(view.Selected(), kViewResults);
    EXPECT_EQ(view.ButtonOfView(kViewResults)->StateIndex(), 1)
        << "the selected button draws its hot picture";
    EXPECT_EQ(view.ButtonOfView(kViewHome)->StateIndex(), 0);
    // Views with no button here, and an unknown value, leave the selection unchanged on results.
    view.SetSelected(kViewScanProgress);
    view.SetSelected(42);
    EXPECT_EQ(view.Selected(), kViewResults);
    EXPECT_TRUE(frame.calls.isEmpty()) << "selecting from outside asks nothing of the frame";
}

TEST(LeftViewTest, ScanDisablesEveryButtonAndItsEndSelectsHome)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    view.resize(190, 400);
    // Settings is selected before the scan to show that the scan's end selects home whatever was
    // selected.
    view.SetSelected(kViewSettings);
    RaiseFromWorker([&] { broadcaster.OnScanStarted(); });
    for (int i = 0; i < CLeftView::kButtonCount; ++i)
    {
        EXPECT_FALSE(view.Button(i)->isEnabled());
        // While disabled, the checked button keeps its hot picture (index 1) and every other
        // button shows the disabled one (index 2).
        EXPECT_EQ(view.Button(i)->StateIndex(), view.Button(i)->isChecked() ? 1 : 2);
    }
    // Disabled buttons take no clicks.
    MouseClick(view.ButtonOfView(kViewBackup), QPoint(80, 20));
    EXPECT_TRUE(frame.calls.isEmpty());
    // The backup button draws its disabled picture, the selected settings button its hot one.
    const QImage shot = GrabWidget(view);
    for (const QPoint inside : {QPoint(25, 20), QPoint(160, 8)})
    {
        // The backup button is at y 98 and the settings button at y 189, matching their rows in
        // kNavigation.
        EXPECT_EQ(Pixel(shot, inside + QPoint(6, 98)),
                  NavigationPixel(PictureId::NavBackupDisabled, QPoint(6, 98), inside));
        EXPECT_EQ(Pixel(shot, inside + QPoint(6, 189)),
                  NavigationPixel(PictureId::NavSettingsHot, QPoint(6, 189), inside));
    }

    RaiseFromWorker([&] { broadcaster.OnScanFinished(); });
    for (int i = 0; i < CLeftView::kButtonCount; ++i)
        EXPECT_TRUE(view.Button(i)->isEnabled());
    // The end of a scan selects home, even though settings was selected before.
    EXPECT_EQ(view.Selected(), kViewHome);
    // The frame then shows the results and marks their button.
    view.SetSelected(kViewResults);
    EXPECT_EQ(view.Selected(), kViewResults);
}

TEST(LeftViewTest, RegistersForItsLifeOnly)
{
    CGUIManager broadcaster;
    {
        CTopView top(nullptr, &broadcaster, [] { return false; });
        CLeftView left(nullptr, &broadcaster);
        CBottomBar bottom(nullptr, &broadcaster);
        const std::vector<ICallbackHandler*> order{&top, &left, &bottom};
        // The handlers are registered in creation order, and all of them are removed when they go
        // out of scope.
        EXPECT_EQ(broadcaster.Handlers(), order) << "in the order of creation";
    }
    EXPECT_TRUE(broadcaster.Handlers().empty());
}

// ---- bottom bar
// ----------------------------------------------------------------------------------------------

TEST(BottomBarTest, ThreeButtonsAtTheRightEndWhateverTheWidthAndResolution)
{
    for (int dpi : {96, 120})
    {
        SCOPED_TRACE(dpi);
        DpiScaler::SetForTesting(dpi, dpi);
        CGUIManager broadcaster;
        CBottomBar bar(nullptr, &broadcaster);
        bar.show(); // a hidden widget gets its resize events only when it is shown
        // The bar stays 50 pixels high at 120 DPI too, so its height is not scaled.
        EXPECT_EQ(bar.height(), 50);
        for (int width : {800, 1000, 640})
        {
            bar.resize(width, 50);
            EXPECT_EQ(bar.height(), 50);
            const struct
            {
                const char* caption;
                int command;
                int image;
                int x;
            } rows[] = {{"Über", 32824, 0, width - 300},
                        {"Online-Hilfe", 32825, 1, width - 200},
                        {"Hilfe", 32828, 3, width - 100}};
            int index = 0;
            for (const auto& row : rows)
            {
                CBottomBarButton* button = bar.Button(index++);
                EXPECT_EQ(button->Caption(), QString::fromUtf8(row.caption));
                EXPECT_EQ(button->CommandId(), row.command);
                EXPECT_EQ(button->ImageIndex(), row.image);
                EXPECT_EQ(button->geometry(), QRect(row.x, 0, 100, 50));
                // Each button's object name is its command number.
                EXPECT_EQ(bar.findChild<CBottomBarButton*>(QString::number(row.command)), button);
            }
        }
    }
    DpiScaler::ResetForTesting();
}

TEST(BottomBarTest, DrawsBackgroundPicturesAndBlueGreyCaptions)
{
    CGUIManager broadcaster;
    CBottomBar bar(nullptr, &broadcaster);
    bar.resize(800, 50);
    // The bar's image list holds four pictures, and the buttons use three of them.
    ASSERT_EQ(bar.Images().Count(), 4);
    const QImage shot = GrabWidget(bar);
    const QImage background = Stretched(PictureId::BottomBarBackground, QSize(800, 50));
    for (const QPoint at : {QPoint(0, 0), QPoint(250, 25), QPoint(499, 49), QPoint(560, 3), QPoint(799, 46)})
        EXPECT_EQ(Pixel(shot, at), Pixel(background, at)) << at.x() << "," << at.y();
    // Each button: its 16 x 16 picture at (1, 17), its caption from 19 pixels in.
    for (int i = 0; i < CBottomBar::kButtonCount; ++i)
    {
        CBottomBarButton* button = bar.Button(i);
        SCOPED_TRACE(button->Caption().toStdString());
        EXPECT_EQ(button->ImageRect(), QRect(1, 17, 16, 16));
        EXPECT_EQ(button->CaptionRect(), QRect(19, 0, 81, 50));
        const QPoint origin = button->pos();
        const QImage cell = bar.Images().Image(button->ImageIndex());
        int same = 0, opaque = 0;
        // Only fully opaque pixels of the 16 x 16 picture are compared, because partly transparent
        // ones blend with the background. RGB_MASK drops the alpha byte.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const QRgb want = cell.pixel(x, y);
                if (qAlpha(want) != 255)
                    continue;
                ++opaque;
                same += (shot.pixel(origin + QPoint(1 + x, 17 + y)) & RGB_MASK) == (want & RGB_MASK) ? 1 : 0;
            }
        EXPECT_GT(opaque, 0);
        EXPECT_EQ(same, opaque);
        // The ink is searched in the caption rectangle against the background colour sampled at
        // (90, 5) of the button, with a tolerance of 60.
        const QRect ink = InkBox(shot, QRect(origin + QPoint(19, 0), QSize(81, 50)),
                                 Pixel(background, origin + QPoint(90, 5)), 60);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), origin.x() + 19);
        // A match within 12 per channel is enough, since antialiased text need not hit the exact
        // colour anywhere.
        EXPECT_TRUE(HasNearColour(shot, ink, QColor(108, 120, 150), 12)) << "blue-grey caption";
        // Vertically centred.
        EXPECT_NEAR(ink.center().y(), 25, 3);
    }
}

TEST(BottomBarTest, ClicksIssueTheFramesCommands)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    CBottomBar bar(nullptr, &broadcaster);
    for (int i = 0; i < CBottomBar::kButtonCount; ++i)
        MouseClick(bar.Button(i), QPoint(50, 25));
    EXPECT_EQ(frame.calls,
              (QStringList{QStringLiteral("OnCommand(32824)"), QStringLiteral("OnCommand(32825)"),
                           QStringLiteral("OnCommand(32828)")}));
}

TEST(BottomBarTest, CaptionFontFollowsPointerAndPress)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    CBottomBar bar(nullptr, &broadcaster);
    // Button 1 is the one whose click issues command 32825.
    CBottomBarButton* button = bar.Button(1);
    // Fonts are compared by value against the shared font objects.
    const auto fontIs = [button](const QFont* font) { return button->CaptionFont() == *font; };

    EXPECT_TRUE(fontIs(SharedFonts::SegoeUI_14_400()));
    const QImage normal = GrabWidget(*button);

    // The local, scene and global positions are all set to the button's centre.
    QEnterEvent enter(QPointF(50, 25), QPointF(50, 25), QPointF(50, 25));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsHighlighted());
    EXPECT_TRUE(fontIs(SharedFonts::SegoeUI_14_900_Underlined()));
    const QImage hot = GrabWidget(*button);

    // Pressed under the pointer: 15/500 underlined.
    MousePress(button, QPoint(50, 25));
    EXPECT_TRUE(button->isDown());
    EXPECT_TRUE(button->IsHighlighted());
    EXPECT_TRUE(fontIs(SharedFonts::SegoeUI_15_500_Underlined()));
    const QImage pressed = GrabWidget(*button);
    // The pressed look must differ from both the hot and the normal look.
    EXPECT_NE(pressed, hot);
    EXPECT_NE(pressed, normal);
    // The underline: a row of caption colour below the text that the normal look does not have.
    const QColor caption(108, 120, 150);
    // This counts rows in the lower half of the caption rectangle (y 26 to 49, x 19 to 99) where
    // at least 30 of the 81 pixels exactly match the caption colour. Only an underline makes such
    // a run.
    const auto underlineRows = [&caption](const QImage& image)
    {
        int rows = 0;
        for (int y = 26; y < 50; ++y)
        {
            int run = 0;
            for (int x = 19; x < 100; ++x)
                run += (image.pixel(x, y) & RGB_MASK) == (caption.rgb() & RGB_MASK) ? 1 : 0;
            rows += run >= 30 ? 1 : 0;
        }
        return rows;
    };
    EXPECT_GE(underlineRows(pressed), 1);
    EXPECT_GE(underlineRows(hot), 1);
    EXPECT_EQ(underlineRows(normal), 0);

    MouseRelease(button, QPoint(50, 25));
    // A release under the pointer issues the command. The font returns to the hot look because the
    // pointer is still over the button.
    EXPECT_EQ(frame.calls, QStringList{QStringLiteral("OnCommand(32825)")});
    EXPECT_TRUE(fontIs(SharedFonts::SegoeUI_14_900_Underlined()));
    MouseLeave(button);
    EXPECT_TRUE(fontIs(SharedFonts::SegoeUI_14_400()));
}

TEST(BottomBarTest, DuringAScanClicksDoNothingAndTheBarLooksTheSame)
{
    RecordingFrame frame;
    CGUIManager broadcaster;
    CBottomBar bar(nullptr, &broadcaster);
    bar.resize(800, 50);
    const QImage before = GrabWidget(bar);
    RaiseFromWorker([&] { broadcaster.OnScanStarted(); });
    // During a scan the buttons are off, and the whole bar lets mouse events pass through.
    EXPECT_FALSE(bar.ButtonsEnabled());
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    for (int i = 0; i < CBottomBar::kButtonCount; ++i)
        MouseClick(bar.Button(i), QPoint(50, 25));
    EXPECT_TRUE(frame.calls.isEmpty());
    // The grab is identical to the one taken before the scan, so disabling changes nothing that is
    // drawn.
    EXPECT_EQ(GrabWidget(bar), before);

    RaiseFromWorker([&] { broadcaster.OnScanFinished(); });
    EXPECT_TRUE(bar.ButtonsEnabled());
    EXPECT_FALSE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    // After the scan, clicks reach the buttons and the frame again.
    MouseClick(bar.Button(0), QPoint(50, 25));
    EXPECT_EQ(frame.calls, QStringList{QStringLiteral("OnCommand(32824)")});
}
} // namespace
