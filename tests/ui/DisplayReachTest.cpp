#include "ui/app/DisplayReach.h"

#include <gtest/gtest.h>

// Which starts the program checks for a display itself: those where Qt would show the window on X (its own
// choice on this system, or xcb named) and so end with an abort of its own when no display can be reached.
TEST(DisplayReachTest, TheProgramLooksForAnXDisplayWhereQtWouldShowTheWindowOnOne)
{
    using DisplayReach::Check;
    struct Row
    {
        const char* argument;
        const char* qpa;
        const char* display;
        const char* wayland;
        Check check;
    };
    const Row rows[] = {
        {"", "", "", "", Check::NoDisplay},
        {"", "", ":1", "", Check::ReachX},
        {"", "xcb", ":1", "", Check::ReachX},
        {"", "xcb:nograb", ":1", "", Check::ReachX},
        {"", "xcb;wayland", "", "", Check::NoDisplay},
        {"", "xcb", "", "wayland-0", Check::NoDisplay},
        // Qt's own choice may reach Wayland without DISPLAY
        {"", "", "", "wayland-0", Check::LeaveToQt},
        // platforms without an X display, named in the environment or as an argument, are Qt's
        {"", "offscreen", "", "", Check::LeaveToQt},
        {"", "wayland", ":1", "wayland-0", Check::LeaveToQt},
        {"offscreen", "", "", "", Check::LeaveToQt},
        {"offscreen", "xcb", ":1", "", Check::LeaveToQt},
        {"xcb", "offscreen", "", "", Check::NoDisplay},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string("argument '") + row.argument + "', QT_QPA_PLATFORM '" + row.qpa +
                     "', DISPLAY '" + row.display + "', WAYLAND_DISPLAY '" + row.wayland + "'");
        EXPECT_EQ(DisplayReach::CheckFor({row.argument, row.qpa, row.display, row.wayland}), row.check);
    }
}

TEST(DisplayReachTest, QtsOwnPlatformAndDisplayArgumentsCount)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool displaySet = qEnvironmentVariableIsSet("DISPLAY");
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", ":5");
    qunsetenv("WAYLAND_DISPLAY");
    const DisplayReach::Environment given =
        DisplayReach::EnvironmentOf({"brenvik-drivers", "/SS", "--platform", "offscreen", "-display", ":7"});
    EXPECT_EQ(given.platformArgument, "offscreen");
    EXPECT_EQ(given.display, ":7");
    EXPECT_EQ(given.qpaPlatform, "xcb");
    // a switch at the end names nothing
    const DisplayReach::Environment last = DisplayReach::EnvironmentOf({"brenvik-drivers", "-display"});
    EXPECT_EQ(last.display, ":5");
    qputenv("QT_QPA_PLATFORM", platform);
    if (displaySet)
        qputenv("DISPLAY", display);
    else
        qunsetenv("DISPLAY");
}
