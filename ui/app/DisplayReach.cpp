#include "ui/app/DisplayReach.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace DisplayReach
{
namespace
{
xcb_connection_t* g_held = nullptr;

// The platform's name: the first of a list ("xcb;wayland"), without its options ("xcb:option=1").
QByteArray PlatformName(const QByteArray& platform)
{
    QByteArray name = platform.split(';').constFirst();
    const qsizetype colon = name.indexOf(':');
    if (colon >= 0)
        name.truncate(colon);
    return name.trimmed();
}

const char* ReasonOf(int error)
{
    switch (error)
    {
    case XCB_CONN_ERROR:
        return "the display refuses the connection or is not there";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "the display lacks an extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "not enough memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display's name cannot be read";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    default:
        return "the connection failed";
    }
}

// One connection to the display; its error code (0 when it answered, the connection then held).
int Connect(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const int error = xcb_connection_has_error(connection);
    if (error == 0)
    {
        g_held = connection;
        return 0;
    }
    xcb_disconnect(connection);
    return error;
}
} // namespace

Check CheckFor(const Environment& environment)
{
    const QByteArray chosen = !environment.platformArgument.isEmpty() ? PlatformName(environment.platformArgument)
                                                                      : PlatformName(environment.qpaPlatform);
    if (!chosen.isEmpty() && chosen != "xcb")
        return Check::LeaveToQt;
    if (!environment.display.isEmpty())
        return Check::ReachX;
    // without DISPLAY, Qt's own choice may still reach a Wayland display
    if (chosen.isEmpty() && !environment.waylandDisplay.isEmpty())
        return Check::LeaveToQt;
    return Check::NoDisplay;
}

Environment EnvironmentOf(const QList<QByteArray>& arguments)
{
    Environment environment;
    environment.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    environment.display = qgetenv("DISPLAY");
    environment.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    // Qt takes its options with one dash or two, the last one given counting
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
    {
        const QByteArray& argument = arguments.at(i);
        if (argument == "-platform" || argument == "--platform")
            environment.platformArgument = arguments.at(i + 1);
        else if (argument == "-display" || argument == "--display")
            environment.display = arguments.at(i + 1);
    }
    return environment;
}

bool Reach(const QList<QByteArray>& arguments, int waitMs)
{
    const Environment environment = EnvironmentOf(arguments);
    switch (CheckFor(environment))
    {
    case Check::LeaveToQt:
        return true;
    case Check::NoDisplay:
        std::fputs(
            environment.display.isEmpty() && environment.waylandDisplay.isEmpty()
                ? "Brenvik Drivers: no display to show the window on: DISPLAY and WAYLAND_DISPLAY are not "
                  "set\n"
                : "Brenvik Drivers: no display to show the window on: DISPLAY is not set\n",
            stderr);
        return false;
    case Check::ReachX:
        break;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int error = Connect(environment.display);
    while (error != 0 && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        error = Connect(environment.display);
    }
    if (error == 0)
        return true;
    if (waitMs > 0)
        std::fprintf(
            stderr,
            "Brenvik Drivers: the display %s cannot be reached (%s); the program started again for the "
            "scale factor and waited %d s for it\n",
            environment.display.constData(), ReasonOf(error), waitMs / 1000);
    else
        std::fprintf(stderr, "Brenvik Drivers: the display %s cannot be reached (%s)\n",
                     environment.display.constData(), ReasonOf(error));
    return false;
}

void Release()
{
    if (g_held)
        xcb_disconnect(g_held);
    g_held = nullptr;
}
} // namespace DisplayReach
