/*
 * Asks a window to close over an X connection opened and closed within each call.
 */
#include "close_request.hpp"

#include <X11/Xlib.h>

bool send_close_request(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window.
    bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    // Closing also flushes the event, which XSendEvent only queued.
    XCloseDisplay(display);
    return sent;
}
