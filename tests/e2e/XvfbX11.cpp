// The one thing the harness asks of the X server itself rather than through the X tools: a window manager's
// close request (WM_DELETE_WINDOW), which no tool sends where no window manager runs. Kept apart because
// Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

bool SendDeleteWindow(const char* displayName, unsigned long window)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}
