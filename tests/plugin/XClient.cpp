/*
 * Opens its own connection to the X display, builds a window manager's delete request for the
 * given window, sends it and disconnects, so the event comes from outside the receiving program's
 * connection.
 */
#include "tests/plugin/XClient.h"

#include <X11/Xlib.h>
#include <cstring>

bool sendCloseRequest (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const auto sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
    // Xlib buffers requests, so the event is pushed out here.
    XFlush (display);
    XCloseDisplay (display);
    return sent;
}
