// Scans whose driver service cannot be asked, in the real program under a virtual X display. After a first
// scan against the reference driver service, the service goes away and the scan button scans again: the
// connection failure is shown, and the results page still shows the first scan (its outdated drivers and its
// time, pixel for pixel); config.bin is left byte for byte. A first scan that the service answers with an
// HTTP error shows the connection failure too, and then no page calls the devices it read current.
#include "Controls.h"
#include "XvfbHarness.h"
#include "tools/httpserver/LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
int Count(const QStringList& lines, const QString& line)
{
    return static_cast<int>(lines.count(line));
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The pixels of a part of a screenshot, as a portable pixmap without any metadata (empty on failure).
QByteArray Pixels(const XvfbDisplay& display, const QString& screenshot, const QRect& area)
{
    const QString out = screenshot + QStringLiteral(".part.ppm");
    if (screenshot.isEmpty() ||
        !display.Run(
            QStringLiteral("convert"),
            {screenshot, QStringLiteral("-crop"),
             QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
             QStringLiteral("+repage"), out}))
        return QByteArray();
    return ReadFile(out);
}

// The main window's position on the screen.
std::optional<QPoint> WindowPosition(const XvfbDisplay& display, const QString& window)
{
    const std::optional<QString> shell = display.Run(
        QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell)
        return std::nullopt;
    QPoint at(-1, -1);
    for (const QString& line : shell->split(QLatin1Char('\n')))
    {
        if (line.startsWith(QStringLiteral("X=")))
            at.setX(line.mid(2).toInt());
        else if (line.startsWith(QStringLiteral("Y=")))
            at.setY(line.mid(2).toInt());
    }
    if (at.x() < 0 || at.y() < 0)
        return std::nullopt;
    return at;
}

// Waits for the connection failure's message, photographs it and answers it; empty when all went well.
QString DismissConnectionFailure(ProgramUnderTest& program, const QString& shot)
{
    const std::optional<QString> message =
        program.WaitForWindowOfSize(program.Scaled(controls::kMessageSize), 120000);
    if (!message)
        return QStringLiteral("the connection failure was not shown");
    QThread::msleep(500);
    if (program.Screenshot(shot).isEmpty())
        return QStringLiteral("no screenshot of the message");
    if (!program.DismissWithReturn(*message))
        return QStringLiteral("the message stayed");
    return QString();
}

// How many pixels of the area have exactly that colour.
int CountColour(const QImage& image, const QRect& area, QColor colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return count;
}
} // namespace

TEST(ScanFailureRoad, AScanThatCannotReachTheServiceKeepsTheLastScanOnTheResultsPage)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    auto service = std::make_unique<ReferenceService>();
    ASSERT_FALSE(service->Address().isEmpty());

    ProgramUnderTest program(display, service->Address());
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const std::optional<QPoint> window = WindowPosition(display, program.WindowId());
    ASSERT_TRUE(window.has_value());
    const QRect panel = program.Scaled(controls::kDownloadPanelArea).translated(*window);
    // the mouse out of the way, so that nothing is drawn hovered
    display.Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    // the panel once it is painted: two shots in a row show it alike
    QByteArray before;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            QThread::msleep(500);
            const QByteArray shot =
                Pixels(display, program.Screenshot(QStringLiteral("scan-failure-road-first-scan")), panel);
            const bool settled = !shot.isEmpty() && shot == before;
            before = shot;
            return settled;
        },
        60000))
        << "the results page did not settle";
    const QByteArray bin = ReadFile(program.DataFolder() + QStringLiteral("/config.bin"));
    const QByteArray ini = program.ReadConfigIni();

    // the driver service goes away: nothing listens at its address any more
    service.reset();
    ASSERT_TRUE(program.Click(controls::kScanButton));
    const QString dismissed = DismissConnectionFailure(program, QStringLiteral("scan-failure-road-message"));
    ASSERT_TRUE(dismissed.isEmpty()) << dismissed.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Count(program.Trace(), QStringLiteral("view 2")) >= 2; }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();

    display.Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    // the panel shows the first scan's time and its outdated drivers as before, once it is painted again
    QByteArray after;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            after = Pixels(display, program.Screenshot(QStringLiteral("scan-failure-road-after")), panel);
            return after == before;
        },
        60000))
        << "the results page's download panel changed";
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(ReadFile(program.DataFolder() + QStringLiteral("/config.bin")), bin);
    EXPECT_EQ(program.ReadConfigIni(), ini);
    EXPECT_TRUE(program.Running());
}

// After a first scan, the service takes the next device list and keeps its answer back. "Scan stoppen", clicked
// while the service is asked, stops the scan there: the home view comes back without a message, long before
// the service's time-out, and the last scan stays, config.bin byte for byte.
TEST(ScanFailureRoad, AStopWhileTheServiceIsAskedEndsTheScanAndKeepsTheLastScan)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    std::atomic<int> asked{0};
    loophttp::Server service(
        [&](const loophttp::Request& request)
        {
            loophttp::Response answer(200, "");
            // the first device list is answered (no newer driver), every later one held back
            if (request.target == "/newupdates/" && ++asked > 1)
                answer.stall = loophttp::Stall::BeforeHeaders;
            return answer;
        });
    ASSERT_TRUE(service.Ok());

    ProgramUnderTest program(display, QString::fromStdString(service.BaseUrl()));
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QByteArray bin = ReadFile(program.DataFolder() + QStringLiteral("/config.bin"));
    const QByteArray ini = program.ReadConfigIni();
    ASSERT_NE(bin, QByteArray("<missing>"));
    const int homeViews = Count(program.Trace(), QStringLiteral("view 1"));

    ASSERT_TRUE(program.Click(controls::kScanButton));
    ASSERT_TRUE(WaitUntil([&] { return asked.load() >= 2; }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Count(program.Trace(), QStringLiteral("view 1")), homeViews); // still scanning
    // the same button now stops the scan; the home view is back within 30 s, far more than a stop takes on a
    // busy machine and well under the 50 s the scan would wait for the service
    ASSERT_TRUE(program.Click(controls::kScanButton));
    EXPECT_TRUE(
        WaitUntil([&] { return Count(program.Trace(), QStringLiteral("view 1")) > homeViews; }, 30000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    // no message: a stop is no failure
    EXPECT_FALSE(program.WaitForWindowOfSize(program.Scaled(controls::kMessageSize), 3000).has_value());
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(ReadFile(program.DataFolder() + QStringLiteral("/config.bin")), bin);
    EXPECT_EQ(program.ReadConfigIni(), ini);
    EXPECT_TRUE(program.Running());
}

// The first start, with no earlier scan, scans at once; the service answers the device list with HTTP 500.
// The connection failure is shown; the results page opens on the current tab and lists the devices read under
// the note that nobody checked them, in grey, never in the green of current drivers; the home page counts
// them as not checked and shows no scan time. Nothing is saved.
TEST(ScanFailureRoad, AFirstScanAnsweredWithAnHttpErrorCallsNoDriverCurrent)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    // an empty body: read as a reply, it would be an empty list, every device current
    loophttp::Server service([](const loophttp::Request&) { return loophttp::Response(500, ""); });
    ASSERT_TRUE(service.Ok());

    ProgramUnderTest program(display, QString::fromStdString(service.BaseUrl()));
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    const QString dismissed =
        DismissConnectionFailure(program, QStringLiteral("scan-failure-road-http-error-message"));
    ASSERT_TRUE(dismissed.isEmpty()) << dismissed.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    const std::optional<QPoint> window = WindowPosition(display, program.WindowId());
    ASSERT_TRUE(window.has_value());
    // the page pane at (190, 110), 610 x 400: the tabs with their grid above the download panel
    const QRect grid = program.Scaled(QRect(controls::kPane, QSize(600, 300))).translated(*window);
    const QRect panel = program.Scaled(controls::kDownloadPanelArea).translated(*window);

    display.Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    // the page once it shows the devices nobody checked and the red headline, then whatever else it shows
    QImage results;
    WaitUntil(
        [&]
        {
            results = display.Picture(QStringLiteral("scan-failure-road-http-error-results"));
            return CountColour(results, grid, QColor(105, 105, 105)) > 100 &&
                   CountColour(results, panel, QColor(153, 74, 74)) > 100;
        },
        60000);
    ASSERT_FALSE(results.isNull());
    // no name in the green of current drivers; the grey names of devices nobody checked
    EXPECT_EQ(CountColour(results, grid, QColor(0, 102, 2)), 0);
    EXPECT_GT(CountColour(results, grid, QColor(105, 105, 105)), 100);
    // the headline in red: the driver database was not reached
    EXPECT_GT(CountColour(results, panel, QColor(153, 74, 74)), 100);

    ASSERT_TRUE(program.Click(controls::NavigationButton(controls::Page::Home)));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 1")); }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    QImage home;
    WaitUntil(
        [&]
        {
            home = display.Picture(QStringLiteral("scan-failure-road-http-error-home"));
            return CountColour(home, grid, QColor(105, 105, 105)) > 50;
        },
        60000);
    ASSERT_FALSE(home.isNull());
    // the status grid: no row in the green of current drivers, the not-checked row in grey
    EXPECT_EQ(CountColour(home, grid, QColor(102, 149, 71)), 0);
    EXPECT_GT(CountColour(home, grid, QColor(105, 105, 105)), 50);

    EXPECT_FALSE(QFile::exists(program.DataFolder() + QStringLiteral("/config.bin")));
    EXPECT_TRUE(program.Running());
}

// A saved scan that cannot be read (here: damaged bytes) is told when the program starts, before the first
// scan begins, and on standard error with its path; once the message is answered, the program scans and
// saves a scan that reads.
// A file of the data folder that is there but cannot be read at start: the window tells it before the first
// scan begins, standard error says it, the file is left as it was, and once the message is closed the scan
// runs and ends on the results page. place puts the file in the data folder and returns its path; messages
// is how many boxes the start and the scan show (a settings file that cannot be read cannot be saved either);
// after looks at the data folder while the program still runs.
static void AnUnreadableFileAtStartIsToldAndTheScanGoesOn(const std::function<QString(const QString&)>& place,
                                                          const QString& said, int messages, const char* shot,
                                                          const std::function<void(const QString&)>& after)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());

    ProgramUnderTest program(display, service.Address());
    ASSERT_TRUE(QDir().mkpath(program.DataFolder()));
    const QString file = place(program.DataFolder());
    const QByteArray before = ReadFile(file);
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    const std::optional<QString> message = program.WaitForDialog(60000);
    ASSERT_TRUE(message.has_value()) << "the unreadable file was not told";
    QThread::msleep(500);
    EXPECT_FALSE(program.Screenshot(QString::fromLatin1(shot)).isEmpty());
    // the scan waits for the answer
    EXPECT_FALSE(program.TraceHas(QStringLiteral("view 2")));
    EXPECT_EQ(ReadFile(file), before);
    // what the program wrote arrives as the events are processed
    EXPECT_TRUE(WaitUntil([&] { return program.Output().contains(said.arg(file)); }, 60000))
        << program.Output().toStdString();
    ASSERT_TRUE(program.DismissWithReturn(*message)) << "the message stayed";
    for (int more = 1; more < messages; ++more)
    {
        const std::optional<QString> next = program.WaitForDialog(120000);
        ASSERT_TRUE(next.has_value()) << program.Output().toStdString();
        ASSERT_TRUE(program.DismissWithReturn(*next)) << "the message stayed";
    }

    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 120000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(program.Running());
    after(program.DataFolder());
}

TEST(ScanFailureRoad, ASavedScanThatCannotBeReadIsToldAndAFirstScanReplacesIt)
{
    const QByteArray damaged("\x0a\x7f\x0a\x05PCI\\X", 9); // a record cut short
    AnUnreadableFileAtStartIsToldAndTheScanGoesOn(
        [&](const QString& folder)
        {
            const QString bin = folder + QStringLiteral("/config.bin");
            QFile file(bin);
            if (file.open(QIODevice::WriteOnly))
                file.write(damaged);
            return bin;
        },
        QStringLiteral("Brenvik Drivers: the saved scan %1 cannot be read: its 9 bytes are no saved scan"), 1,
        "scan-failure-road-saved-scan-unreadable",
        [](const QString& folder) {
            EXPECT_GT(ReadFile(folder + QStringLiteral("/config.bin")).size(), 1000);
        }); // the scan took its place
}

// A folder where the settings file belongs: told at start; the scan is saved, and says that the settings
// could not be; the folder stays.
TEST(ScanFailureRoad, ASettingsFileThatCannotBeReadIsToldAndLeftAsItIs)
{
    AnUnreadableFileAtStartIsToldAndTheScanGoesOn(
        [](const QString& folder)
        {
            const QString ini = folder + QStringLiteral("/config.ini");
            QDir().mkpath(ini + QStringLiteral("/inside"));
            return ini;
        },
        QStringLiteral("Brenvik Drivers: the settings file %1 cannot be read: it is a folder"), 2,
        "scan-failure-road-settings-unreadable",
        [](const QString& folder)
        {
            EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/config.ini/inside")).isDir());
            EXPECT_GT(ReadFile(folder + QStringLiteral("/config.bin")).size(), 1000);
        });
}

// A settings file of zeros, as a crash leaves one: told at start, never taken as the defaults in silence; the
// scan is saved, says that the settings could not be, and the file stays as it was until the user saves.
TEST(ScanFailureRoad, ASettingsFileOfZerosIsToldAndLeftUntilTheUserSaves)
{
    AnUnreadableFileAtStartIsToldAndTheScanGoesOn(
        [](const QString& folder)
        {
            const QString ini = folder + QStringLiteral("/config.ini");
            QFile file(ini);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(512, '\0'));
            return ini;
        },
        QStringLiteral("Brenvik Drivers: the settings file %1 cannot be read: it is no text"), 2,
        "scan-failure-road-settings-zeros",
        [](const QString& folder)
        {
            EXPECT_EQ(ReadFile(folder + QStringLiteral("/config.ini")), QByteArray(512, '\0'));
            EXPECT_GT(ReadFile(folder + QStringLiteral("/config.bin")).size(), 1000);
        });
}
