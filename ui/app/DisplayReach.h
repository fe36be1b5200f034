#pragma once
// The display the window is shown on, reached before Qt starts: Qt ends the program with an abort of its own
// when its display cannot be reached, so the program looks first and says it in its own words.
//
// A start in place (for Qt's scale factors) closes the program's first connection when it starts again; an X
// server that loses its last client resets itself and refuses connections a short while, so such a start waits
// for the display before it gives up. The connection that answered is held until Qt has made its own, so that
// it never finds the server resetting either.
#include <QByteArray>
#include <QList>

namespace DisplayReach
{
// The program's status when no display can be reached.
constexpr int kNoDisplayStatus = 4;

// What the start does about the display, from the platform Qt would take and the display variables.
enum class Check
{
    LeaveToQt,   // a platform of Qt's own choice or without a display (offscreen, wayland, vnc, ...)
    NoDisplay,   // Qt would show the window on X, and no display is named
    ReachX       // Qt shows the window on the X display named
};
struct Environment
{
    QByteArray platformArgument; // "-platform NAME" (or "--platform"), as given
    QByteArray qpaPlatform;      // QT_QPA_PLATFORM
    QByteArray display;          // "-display NAME" when given, else DISPLAY
    QByteArray waylandDisplay;   // WAYLAND_DISPLAY
};
Check CheckFor(const Environment& environment);
// The environment as the arguments and variables give it.
Environment EnvironmentOf(const QList<QByteArray>& arguments);

// Before the application object is made. True when Qt can go on; false after one line on standard error: no
// display named, or the display named did not answer (a start in place waits for it up to waitMs first).
bool Reach(const QList<QByteArray>& arguments, int waitMs);
// After Qt has made its own connection: lets the held one go.
void Release();
} // namespace DisplayReach
