// Owns the CLIPBOARD selection of the X display named by DISPLAY and answers every request for
// text in parts (INCR): one byte per part, each sent a while after the reader asked for it, and
// never the empty part that would end the text. Requests for TARGETS are answered at once, so
// that a test can see the owner is there. Runs until it is sent SIGTERM or SIGINT.
//
// Usage: slow-clipboard-owner [MILLISECONDS-BETWEEN-PARTS]   (default 100)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stop = 0;

struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    bool part_asked = false; // the reader asked for the next part, due at `part_due`
    Clock::time_point part_due{};
};

} // namespace

int main(int argc, char** argv) {
    long delay_ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
    if (delay_ms < 0) {
        delay_ms = 100;
    }
    const auto delay = std::chrono::milliseconds(delay_ms);
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::signal(SIGINT, [](int) { stop = 1; });
    // A reader that gives up destroys the window the parts went to; writing there is no fault.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("slow-clipboard-owner: cannot open the display\n", stderr);
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fputs("slow-clipboard-owner: cannot own the clipboard\n", stderr);
        return 1;
    }

    Transfer transfer;
    while (stop == 0) {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& request = e.xselectionrequest;
                XSelectionEvent notify{};
                notify.type = SelectionNotify;
                notify.requestor = request.requestor;
                notify.selection = request.selection;
                notify.target = request.target;
                notify.time = request.time;
                notify.property = None;
                if (request.target == targets) {
                    Atom offered[] = {targets, utf8};
                    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(offered), 2);
                    notify.property = request.property;
                } else if (request.target == utf8) {
                    // A new request ends the transfer before it.
                    transfer = Transfer{request.requestor, request.property, false, {}};
                    XSelectInput(display, transfer.requestor, PropertyChangeMask);
                    long size = 1 << 20;
                    XChangeProperty(display, transfer.requestor, transfer.property, incr, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                    notify.property = request.property;
                }
                XSendEvent(display, request.requestor, False, NoEventMask,
                           reinterpret_cast<XEvent*>(&notify));
                XFlush(display);
            } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete &&
                       e.xproperty.window == transfer.requestor &&
                       e.xproperty.atom == transfer.property) {
                transfer.part_asked = true;
                transfer.part_due = Clock::now() + delay;
            } else if (e.type == SelectionClear) {
                stop = 1;
            }
        }
        int timeout = 50;
        if (transfer.part_asked) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(transfer.part_due -
                                                                              Clock::now());
            if (left.count() <= 0) {
                transfer.part_asked = false;
                const unsigned char byte = 'x';
                XChangeProperty(display, transfer.requestor, transfer.property, utf8, 8,
                                PropModeReplace, &byte, 1);
                XFlush(display);
                timeout = 0;
            } else {
                timeout = static_cast<int>(std::min<long long>(left.count(), 50));
            }
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, timeout);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
