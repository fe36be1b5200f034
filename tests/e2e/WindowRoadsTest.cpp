// The window as the screen shows it, in the real program under a virtual X display: at 96, 120 and 144 DPI the
// splash with its own picture while start-up is slowed, then the frame, its bars, the scan button and the
// header picture at their sizes (photographed and measured); the scan page's counters and bar while the
// driver service holds its answer back; the close box without a notification area, and once one appears; the
// icon's menu on top of the window and on the screen at 96, 120 and 144 DPI; a frame taller than the screen
// at the screen's top.
#include "Controls.h"
#include "XvfbHarness.h"

#include "drivers.pb.h"

#include <QFile>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace
{

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

int Scale(int value, int dpi)
{
    return static_cast<int>(std::lround(value * dpi / 96.0));
}

QImage Resource(int id)
{
    return QImage(QStringLiteral(BRENVIK_SOURCE_DIR "/resources/pictures/bmp/%1.png").arg(id))
        .convertToFormat(QImage::Format_RGB32);
}

int Difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The mean difference per pixel between shot (from its point origin on) and picture, over area of picture.
double MeanDifference(const QImage& shot, QPoint origin, const QImage& picture, const QRect& area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            if (!shot.valid(origin + QPoint(x, y)) || !picture.valid(x, y))
                return 1e9;
            sum += Difference(shot.pixel(origin + QPoint(x, y)), picture.pixel(x, y));
            ++count;
        }
    return count ? sum / count : 1e9;
}

int Brightness(QRgb pixel)
{
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
}

// The number of devices of the saved scan; -1 when it cannot be read.
int SavedDevices(const QString& dataFolder)
{
    QFile file(dataFolder + QStringLiteral("/config.bin"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    halvane::SystemInfo info;
    if (!info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size())))
        return -1;
    return info.driverprops_size();
}

struct Density
{
    const char* name;
    const char* environment; // "NAME=value" pairs, blank-separated (the display itself has 96 DPI)
    int dpi;                 // the density the window must have
    int header;              // the header picture's resource
    int splash;              // the splash picture's resource
    QSize splashSize;
};

void PrintTo(const Density& density, std::ostream* out)
{
    *out << density.name << " (" << density.environment << ")";
}

// The share of the pixels in which two pictures of the same size differ.
double DifferingShare(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(differing) / (static_cast<qint64>(a.width()) * a.height());
}

// A picture once what it shows has settled: shots half a second apart until two in a row differ in no more
// than a clock's few characters; the last shot when it did not settle within 30 s.
QImage SettledPicture(const std::function<QImage()>& shoot)
{
    QImage last;
    WaitUntil(
        [&]
        {
            QThread::msleep(500);
            QImage next = shoot();
            const bool settled = !next.isNull() && DifferingShare(last, next) < 0.002;
            last = std::move(next);
            return settled;
        },
        30000);
    return last;
}

// The service holds its answers back this long: less than the 50 s the program waits for them, and far
// longer than the shots take; a test lets them go once it has its shots.
const QString kHoldSeconds = QStringLiteral("40");

class WindowAtDensity : public ::testing::TestWithParam<Density>
{
};

// The splash while start-up is slowed, then the frame after the first scan, at one display density.
TEST_P(WindowAtDensity, SplashFrameBarsScanButtonAndHeaderPicture)
{
    REQUIRE_XVFB_TOOLS();
    const Density d = GetParam();
    XvfbDisplay display(kScreenWidth, kScreenHeight);
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());
    ProgramUnderTest program(display, service.Address());
    for (const QString& variable : QString::fromLatin1(d.environment).split(QLatin1Char(' ')))
        program.SetVariable(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    program.SetVariable(QStringLiteral("BRENVIK_SLOW_START"), QStringLiteral("4000"));
    ASSERT_TRUE(program.Start());

    // the splash, painted with its picture for this density while start-up goes on
    const std::optional<QString> splash = program.WaitForWindowOfSize(d.splashSize, 20000);
    ASSERT_TRUE(splash) << "no splash of " << d.splashSize.width() << " x " << d.splashSize.height()
                        << " (the display " << display.Display().toStdString()
                        << (display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}) ? " serves"
                                                                                                 : " does not serve")
                        << " another client now): " << program.Output().toStdString();
    const std::optional<QRect> splashPlace = display.WindowGeometry(*splash);
    ASSERT_TRUE(splashPlace);
    const QImage splashShot = display.Picture(QStringLiteral("splash-%1").arg(QLatin1String(d.name)));
    ASSERT_FALSE(splashShot.isNull());
    const QImage splashPicture =
        Resource(d.splash).scaled(d.splashSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // the upper part of the picture (the version line is drawn over the lower part)
    const QRect upper(0, 0, d.splashSize.width(), d.splashSize.height() / 2);
    EXPECT_LT(MeanDifference(splashShot, splashPlace->topLeft(), splashPicture, upper), 12.0);

    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 120000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    const std::optional<QRect> place = display.WindowGeometry(program.WindowId());
    ASSERT_TRUE(place);
    const QImage shot = SettledPicture(
        [&] { return display.Picture(QStringLiteral("frame-%1").arg(QLatin1String(d.name))); });
    ASSERT_FALSE(shot.isNull());

    // the frame: 800 x 560 scaled, centred with its caption counted (so above the middle of its client area)
    const int width = Scale(800, d.dpi);
    const int height = Scale(560, d.dpi);
    EXPECT_EQ(place->size(), QSize(width, height));
    EXPECT_EQ(place->x(), (kScreenWidth - width) / 2);
    EXPECT_LT(place->y(), (kScreenHeight - height) / 2 - 4);
    EXPECT_GT(place->y(), (kScreenHeight - height) / 2 - 40);

    // the header: the picture made for this density, across the whole top bar (ScaleY(110) high)
    const int top = Scale(110, d.dpi);
    const QImage header = Resource(d.header).scaled(width, top, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage stretched96 = Resource(210).scaled(width, top, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRect leftPart(0, 0, width / 3, top);
    const double own = MeanDifference(shot, place->topLeft(), header, leftPart);
    EXPECT_LT(own, 6.0);
    if (d.header != 210)
    {
        EXPECT_LT(own * 2, MeanDifference(shot, place->topLeft(), stretched96, leftPart));
    }
    // the row below the top bar is no longer the header
    EXPECT_GT(Difference(shot.pixel(place->topLeft() + QPoint(width - 5, top)),
                         header.pixel(width - 5, top - 1)),
              60);

    // the bottom bar: 50 pixels high at every density, light under the dark navigation bar
    const QPoint column = place->topLeft() + QPoint(5, 0);
    int light = 0;
    while (light < height && Brightness(shot.pixel(column + QPoint(0, height - 1 - light))) > 200)
        ++light;
    EXPECT_EQ(light, 50);
    // the navigation bar: ScaleX(190) wide, dark beside the white results page
    const int left = Scale(190, d.dpi);
    const QPoint middle = place->topLeft() + QPoint(0, (top + height - 50) / 2);
    EXPECT_LT(Brightness(shot.pixel(middle + QPoint(left - 1, 0))), 100);
    EXPECT_GT(Brightness(shot.pixel(middle + QPoint(left + 1, 0))), 230);

    // the scan button: 270 x 65 pixels at every density, drawn over the header: where the shot leaves the
    // header picture along the button's middle row and column (its skin is blue on the blue header, with
    // transparent corners and a margin of a pixel or two; one of 335 pixels would reach the search's end)
    const QPoint button(Scale(498, d.dpi), Scale(26, d.dpi)); // its template place, scaled
    const int rowY = button.y() + 32;
    int first = -1;
    int last = -1;
    for (int x = button.x() - 20; x < std::min(width, button.x() + 290); ++x)
        if (Difference(shot.pixel(place->topLeft() + QPoint(x, rowY)), header.pixel(x, rowY)) > 15)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_NEAR(first, button.x(), 3);
    EXPECT_NEAR(last - first + 1, 270, 8);
    const int columnX = button.x() + 100;
    int topmost = -1;
    int lowest = -1;
    for (int y = button.y() - 15; y < std::min(top, button.y() + 80); ++y)
        if (Difference(shot.pixel(place->topLeft() + QPoint(columnX, y)), header.pixel(columnX, y)) > 15)
        {
            if (topmost < 0)
                topmost = y;
            lowest = y;
        }
    EXPECT_NEAR(lowest - topmost + 1, 65, 4);
}

// The splash: 500 x 249 pixels of dialog units at 96 DPI, scaled edge by edge. Qt's scale factors count
// once, as part of the density: 1.25 at 96 DPI is 120 DPI, 1.5 is 144 DPI; a factor for a screen that the
// display does not have ("elsewhere") counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Densities, WindowAtDensity,
    ::testing::Values(
        Density{"96dpi", "QT_FONT_DPI=96", 96, 210, 804, QSize(500, 249)},
        Density{"120dpi", "QT_FONT_DPI=120", 120, 347, 812, QSize(625, 311)},
        Density{"144dpi", "QT_FONT_DPI=144", 144, 348, 811, QSize(750, 374)},
        Density{"scale125", "QT_SCALE_FACTOR=1.25", 120, 347, 812, QSize(625, 311)},
        Density{"scale150", "QT_SCALE_FACTOR=1.5", 144, 348, 811, QSize(750, 374)},
        Density{"screenScale125", "QT_SCREEN_SCALE_FACTORS=1.25", 120, 347, 812, QSize(625, 311)},
        Density{"namedScreenScale150", "QT_SCREEN_SCALE_FACTORS=elsewhere=2;screen=1.5", 144, 348, 811,
                QSize(750, 374)},
        Density{"otherScreenScale", "QT_SCREEN_SCALE_FACTORS=elsewhere=1.5", 96, 210, 804, QSize(500, 249)},
        Density{"120dpiScale120", "QT_FONT_DPI=120 QT_SCALE_FACTOR=1.2", 144, 348, 811, QSize(750, 374)}),
    [](const ::testing::TestParamInfo<Density>& info) { return std::string(info.param.name); });

// The window at one setting of the environment: its scan page while the service holds its answer back, and
// its results page after the scan.
struct WindowShots
{
    QImage scanPage;
    QImage results;
};

WindowShots ShootWindow(const QString& variable, const QString& value)
{
    WindowShots shots;
    XvfbDisplay display(kScreenWidth, kScreenHeight);
    EXPECT_TRUE(display.Running());
    ReferenceService service({QStringLiteral("--delay"), kHoldSeconds});
    EXPECT_FALSE(service.Address().isEmpty());
    ProgramUnderTest program(display, service.Address());
    program.SetVariable(variable, value);
    if (!program.Start() || !program.WaitForWindow())
    {
        ADD_FAILURE() << "no window: " << program.Output().toStdString();
        return shots;
    }
    const auto windowPicture = [&](const QString& name)
    {
        const std::optional<QRect> place = display.WindowGeometry(program.WindowId());
        const QImage screen = display.Picture(name);
        return place ? screen.copy(*place) : QImage();
    };
    EXPECT_TRUE(WaitUntil([&] { return service.Log().contains(QStringLiteral("held back")); }, 60000));
    shots.scanPage =
        SettledPicture([&] { return windowPicture(QStringLiteral("scan-page-%1-%2").arg(variable, value)); });
    EXPECT_TRUE(service.ReleaseHeld());
    EXPECT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 60000));
    shots.results =
        SettledPicture([&] { return windowPicture(QStringLiteral("results-%1-%2").arg(variable, value)); });
    return shots;
}

// Pixel for pixel, a scale factor of 1.5 at 96 DPI draws the window as 144 DPI does: frame, pictures, fonts
// and Qt's own controls. Only the times on the pages may differ (a few characters).
TEST(WindowRoads, AScaleFactorDrawsTheWindowAsItsDensityDoes)
{
    REQUIRE_XVFB_TOOLS();
    const WindowShots density = ShootWindow(QStringLiteral("QT_FONT_DPI"), QStringLiteral("144"));
    const WindowShots factor = ShootWindow(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    ASSERT_EQ(density.scanPage.size(), QSize(1200, 840));
    EXPECT_LT(DifferingShare(density.scanPage, factor.scanPage), 0.002);
    ASSERT_EQ(density.results.size(), QSize(1200, 840));
    EXPECT_LT(DifferingShare(density.results, factor.results), 0.002);
}

// The share of the scan page's bar (bar: its place in the shot) that is filled (green).
double BarShare(const QImage& shot, const QRect& bar)
{
    const int y = bar.center().y();
    int filled = 0;
    for (int x = bar.left() + 1; x < bar.right(); ++x)
    {
        const QRgb pixel = shot.pixel(x, y);
        filled += qGreen(pixel) > qRed(pixel) + 40 && qGreen(pixel) > qBlue(pixel) + 40;
    }
    return filled / static_cast<double>(bar.width() - 2);
}

// While the service holds its answer back the scan page's bar stands at the share of the devices stored, on
// the first run (0..101) and on a scan of the saved machine (0..devices + 1).
TEST(WindowRoads, TheScanPageShowsTheStoredShareWhileTheServiceHoldsItsAnswerBack)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    ReferenceService service({QStringLiteral("--delay"), kHoldSeconds});
    ASSERT_FALSE(service.Address().isEmpty());
    ProgramUnderTest program(display, service.Address());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();

    const auto heldBack = [&](int times)
    { return static_cast<int>(service.Log().count(QStringLiteral("held back"))) >= times; };
    ASSERT_TRUE(WaitUntil([&] { return heldBack(1); }, 60000)) << service.Log().toStdString();
    const QImage first =
        SettledPicture([&] { return display.Picture(QStringLiteral("scan-waiting-first-run")); });
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(service.ReleaseHeld());
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 60000));
    const int devices = SavedDevices(program.DataFolder());
    ASSERT_GT(devices, 20);
    ASSERT_LT(devices, 101);
    const std::optional<QRect> place = display.WindowGeometry(program.WindowId());
    ASSERT_TRUE(place);
    const QRect bar = program.Scaled(controls::kScanProgressBar).translated(place->topLeft());
    EXPECT_NEAR(BarShare(first, bar), devices / 101.0, 0.03);

    // again, with the saved scan: the bar runs to the number of devices plus one
    ASSERT_TRUE(program.Click(controls::kScanButton));
    ASSERT_TRUE(WaitUntil([&] { return heldBack(2); }, 60000)) << service.Log().toStdString();
    const QImage again =
        SettledPicture([&] { return display.Picture(QStringLiteral("scan-waiting-again")); });
    ASSERT_FALSE(again.isNull());
    EXPECT_TRUE(service.ReleaseHeld());
    EXPECT_NEAR(BarShare(again, bar), devices / (devices + 1.0), 0.03);
}

// Without a notification area the close box cannot hide the window (no icon could bring it back): it stays on
// the screen. A tray host that starts later gets the icon, and from then on the close box hides the window
// to it and a double click on the icon brings it back.
TEST(WindowRoads, TheCloseBoxKeepsTheWindowUntilATrayHostAppearsAndGetsTheIcon)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());
    ProgramUnderTest program(display, service.Address());
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    ASSERT_TRUE(display.SendCloseRequest(program.WindowId()));
    QThread::msleep(1500);
    EXPECT_TRUE(program.IsWindowViewable()) << "the close box hid a window that no icon can bring back";
    EXPECT_TRUE(program.Running());
    EXPECT_FALSE(display.Screenshot(QStringLiteral("close-without-tray")).isEmpty());

    if (!display.StartTrayHost())
        GTEST_SKIP() << "no tray host (trayer) on this machine";
    std::optional<QPoint> icon;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::optional<QPoint> before = icon;
            icon = display.TrayIconOf(QStringLiteral("Brenvik Drivers"));
            if (!icon || icon != before)
                return false;
            QThread::msleep(200);
            return display.TrayIconOf(QStringLiteral("Brenvik Drivers")) == icon;
        },
        20000))
        << "the icon did not appear in the tray host that started later";
    EXPECT_FALSE(display.Screenshot(QStringLiteral("tray-icon-later")).isEmpty());

    ASSERT_TRUE(display.SendCloseRequest(program.WindowId()));
    EXPECT_TRUE(WaitUntil([&] { return !program.IsWindowViewable(); }, 60000))
        << "the close box did not hide it";
    bool back = false;
    for (int attempt = 0; attempt < 3 && !back; ++attempt)
    {
        ASSERT_TRUE(display.ClickOnScreen(*icon, 1, 2));
        back = WaitUntil([&] { return program.IsWindowViewable(); }, 30000);
    }
    EXPECT_TRUE(back) << "a double click on the icon did not bring it back";
    EXPECT_TRUE(program.Running());
}
} // namespace

namespace
{
// A top-level window of the display: its X id and its place on the screen.
struct ScreenWindow
{
    qulonglong id = 0;
    QRect place;
};

// The root's child windows that are viewable, the topmost first (xwininfo lists them so).
std::vector<ScreenWindow> ViewableWindowsTopFirst(const XvfbDisplay& display)
{
    std::vector<ScreenWindow> windows;
    const std::optional<QString> list =
        display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!list)
        return windows;
    for (const QString& line : list->split(QLatin1Char('\n')))
    {
        // "0x400030 "name": ("name" "Class")  92x68+0+0  +0+0": id, ..., size and place, absolute place
        const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3 || !parts.first().startsWith(QStringLiteral("0x")))
            continue;
        const QStringList size = parts[parts.size() - 2].section(QLatin1Char('+'), 0, 0).split(QLatin1Char('x'));
        const QStringList at = parts.last().split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (size.size() != 2 || at.size() != 2)
            continue;
        const std::optional<QString> info = display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), parts.first()});
        if (!info || !info->contains(QStringLiteral("IsViewable")))
            continue;
        windows.push_back({parts.first().toULongLong(nullptr, 16),
                           QRect(at[0].toInt(), at[1].toInt(), size[0].toInt(), size[1].toInt())});
    }
    return windows;
}

class TrayMenuAtDensity : public ::testing::TestWithParam<int>
{
};

// A right click on the notification-area icon opens its menu on top of the main window, wholly on the screen,
// at every density: the window is brought to the front first, then the menu opens above it (the screen here
// has no window manager to order them).
TEST_P(TrayMenuAtDensity, TheIconsMenuOpensOnTopOfTheWindowAndOnTheScreen)
{
    REQUIRE_XVFB_TOOLS();
    const int dpi = GetParam();
    // a screen on which the window, at every density, stands where the menu opens
    XvfbDisplay display(900, 700);
    ASSERT_TRUE(display.Running());
    ASSERT_TRUE(display.StartTrayHost()) << "trayer is installed by scripts/install-deps.sh";
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());
    ProgramUnderTest program(display, service.Address());
    program.SetVariable(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_EQ(program.Dpi(), dpi);
    std::optional<QPoint> icon;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            icon = display.TrayIconOf(QStringLiteral("Brenvik Drivers"));
            return icon.has_value();
        },
        20000))
        << "the icon did not appear in the tray host";
    const std::optional<QRect> frame = display.WindowGeometry(program.WindowId());
    ASSERT_TRUE(frame);
    std::vector<qulonglong> before;
    for (const ScreenWindow& window : ViewableWindowsTopFirst(display))
        before.push_back(window.id);

    // the tray host's panel above the window, as a desktop keeps its panel (the window covers it at 144 DPI)
    const std::optional<QString> panels =
        display.Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")});
    ASSERT_TRUE(panels.has_value());
    for (const QString& panel : panels->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        display.Run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), panel.trimmed()});
    QThread::msleep(300);
    ASSERT_TRUE(display.ClickOnScreen(*icon, 3));
    // the menu: the tallest window that has appeared (a tooltip of the icon may appear as well)
    std::optional<ScreenWindow> menu;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            menu.reset();
            for (const ScreenWindow& window : ViewableWindowsTopFirst(display))
                if (std::find(before.begin(), before.end(), window.id) == before.end() &&
                    (!menu || window.place.height() > menu->place.height()))
                    menu = window;
            // four rows and a separator
            return menu && menu->place.height() > 3 * dpi / 6;
        },
        10000))
        << "no menu opened";
    QThread::msleep(500); // whatever the click sets off afterwards has happened
    const QImage shot = display.Picture(QStringLiteral("tray-menu-%1dpi").arg(dpi));
    ASSERT_FALSE(shot.isNull());

    const QRect screen(QPoint(0, 0), shot.size());
    EXPECT_TRUE(screen.contains(menu->place))
        << "the menu at " << menu->place.x() << "," << menu->place.y() << " " << menu->place.width() << "x"
        << menu->place.height() << " runs off the screen";
    EXPECT_TRUE(menu->place.intersects(*frame)) << "the road wants the menu over the window";
    // nothing that overlaps the menu stands above it
    const std::vector<ScreenWindow> stack = ViewableWindowsTopFirst(display);
    const auto menuAt = std::find_if(stack.begin(), stack.end(),
                                     [&](const ScreenWindow& window) { return window.id == menu->id; });
    ASSERT_NE(menuAt, stack.end()) << "the menu closed by itself";
    for (auto above = stack.begin(); above != menuAt; ++above)
        EXPECT_FALSE(above->place.intersects(menu->place))
            << "window 0x" << std::hex << above->id << " covers the menu (the main window is 0x"
            << program.WindowId().toULongLong() << ")";

    EXPECT_TRUE(program.Key(QStringLiteral("Escape")));
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            const std::vector<ScreenWindow> now = ViewableWindowsTopFirst(display);
            return std::none_of(now.begin(), now.end(),
                                [&](const ScreenWindow& window) { return window.id == menu->id; });
        },
        10000))
        << "Escape did not close the menu";
    EXPECT_TRUE(program.Running());
}

INSTANTIATE_TEST_SUITE_P(Densities, TrayMenuAtDensity, ::testing::Values(96, 120, 144),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return std::to_string(info.param) + "dpi"; });
} // namespace

namespace
{
// A frame taller than the screen's free area (1250 x 875 pixels at 150 DPI: 120 DPI under a scale factor of
// 1.25, on a screen 900 pixels high) stands at the top of the screen, its caption on it, centred across.
TEST(WindowRoads, AFrameTallerThanTheScreenStandsAtItsTop)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display(1440, 900);
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());
    ProgramUnderTest program(display, service.Address());
    program.SetVariable(QStringLiteral("QT_FONT_DPI"), QStringLiteral("120"));
    program.SetVariable(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.25"));
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    const std::optional<QRect> place = display.WindowGeometry(program.WindowId());
    ASSERT_TRUE(place);
    EXPECT_EQ(place->size(), QSize(1250, 875));
    EXPECT_EQ(place->y(), 0) << "above the screen's top";
    EXPECT_NEAR(place->x(), (1440 - 1250) / 2, 1);
    EXPECT_FALSE(display.Screenshot(QStringLiteral("frame-taller-than-screen")).isEmpty());
}
} // namespace
