// A scan whose driver service cannot be reached, in the real program under a virtual X display: after a first
// scan against the reference driver service, the service goes away and the scan button scans again. The
// connection failure is shown, and the results page still shows the first scan (its outdated drivers and its
// time, pixel for pixel); config.bin is left byte for byte.
#include "XvfbHarness.h"

#include <QFile>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace
{
// The scan button of the top bar, in window coordinates (the middle of its 270 x 65 at (498, 26)).
constexpr int kScanButtonX = 498 + 135;
constexpr int kScanButtonY = 26 + 32;
// A message's size: 282 x 85 dialog units.
constexpr QSize kMessageSize(423, 138);
// The results page's download panel, in window coordinates: the last-scan line and the headline 75 and 45
// pixels above the bottom of the page pane (x 190 to 800, y 110 to 510).
const QRect kPanelArea(190, 510 - 80, 610, 60);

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
} // namespace

TEST(ScanFailureRoad, AScanThatCannotReachTheServiceKeepsTheLastScanOnTheResultsPage)
{
    const QString missing = XvfbDisplay::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    auto service = std::make_unique<ReferenceService>();
    ASSERT_FALSE(service->Address().isEmpty());

    ProgramUnderTest program(display, service->Address());
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const std::optional<QPoint> window = WindowPosition(display, program.WindowId());
    ASSERT_TRUE(window.has_value());
    const QRect panel = kPanelArea.translated(*window);
    // the mouse out of the way, so that nothing is drawn hovered
    display.Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QThread::msleep(700); // the page is painted
    const QByteArray before =
        Pixels(display, program.Screenshot(QStringLiteral("scan-failure-road-first-scan")), panel);
    ASSERT_FALSE(before.isEmpty());
    const QByteArray bin = ReadFile(program.DataFolder() + QStringLiteral("/config.bin"));
    const QByteArray ini = program.ReadConfigIni();

    // the driver service goes away: nothing listens at its address any more
    service.reset();
    ASSERT_TRUE(program.ClickAt(kScanButtonX, kScanButtonY));
    const std::optional<QString> message = program.WaitForWindowOfSize(kMessageSize, 120000);
    ASSERT_TRUE(message.has_value()) << "the connection failure was not shown";
    QThread::msleep(500);
    EXPECT_FALSE(program.Screenshot(QStringLiteral("scan-failure-road-message")).isEmpty());
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            program.Key(QStringLiteral("Return"));
            return WaitUntil([&] { return !program.VisibleWindows().contains(*message); }, 1500);
        },
        20000))
        << "the message stayed";
    ASSERT_TRUE(WaitUntil([&] { return Count(program.Trace(), QStringLiteral("view 2")) >= 2; }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();

    display.Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QThread::msleep(700);
    const QByteArray after =
        Pixels(display, program.Screenshot(QStringLiteral("scan-failure-road-after")), panel);
    ASSERT_FALSE(after.isEmpty());
    // the panel shows the first scan's time and its outdated drivers as before
    EXPECT_TRUE(after == before) << "the results page's download panel changed";
    EXPECT_EQ(ReadFile(program.DataFolder() + QStringLiteral("/config.bin")), bin);
    EXPECT_EQ(program.ReadConfigIni(), ini);
    EXPECT_TRUE(program.Running());
}
