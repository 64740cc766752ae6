#include "x11_clipboard.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <climits>
#include <optional>
#include <poll.h>

namespace gui::detail {

namespace {

using Clock = std::chrono::steady_clock;

struct Atoms {
    Atom clipboard;
    Atom utf8;
    Atom incr;
    Atom property;
};

Atoms atoms_of(Display* display) {
    return {XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "UTF8_STRING", False),
            XInternAtom(display, "INCR", False), XInternAtom(display, "QELT_CLIPBOARD", False)};
}

// Waits for an event of our window that `wanted` accepts, until `deadline`. Every event on this
// connection is ours, so the others are dropped.
template <class Wanted>
bool wait_for(Display* display, Clock::time_point deadline, Wanted wanted, XEvent& event) {
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (wanted(event)) {
                return true;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    }
}

struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
    bool complete = true; // false when more than the asked length was there
};

// Reads (and with `remove`, deletes) our property, at most `limit` bytes of it.
std::optional<Property> read_property(Display* display, Window window, Atom property,
                                      std::size_t limit, bool remove) {
    Property out;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units; one more than the limit shows that it is exceeded.
    long length = static_cast<long>(std::min<std::size_t>(limit / 4 + 1, LONG_MAX / 4));
    if (XGetWindowProperty(display, window, property, 0, length, remove ? True : False,
                           AnyPropertyType, &out.type, &out.format, &items, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    if (data != nullptr) {
        if (out.format == 8) {
            out.bytes.assign(reinterpret_cast<const char*>(data), items);
        }
        XFree(data);
    }
    out.complete = after == 0;
    return out;
}

} // namespace

X11Clipboard::X11Clipboard(const char* display_name)
    : display_name_(display_name != nullptr ? std::optional<std::string>(display_name)
                                            : std::nullopt) {
    connect();
}

bool X11Clipboard::connect() {
    if (display_ != nullptr) {
        return true;
    }
    display_ = XOpenDisplay(display_name_ ? display_name_->c_str() : nullptr);
    if (display_ == nullptr) {
        return false;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    return true;
}

X11Clipboard::~X11Clipboard() {
    if (display_ != nullptr) {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
}

void X11Clipboard::note_own_copy(SDL_Window* window) {
    own_owner_ = 0;
    if (!connect() || window == nullptr) {
        return;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        // SDL's request must reach the server before ours asks who owns the clipboard.
        XSync(info.info.x11.display, False);
    }
    own_owner_ = XGetSelectionOwner(display_, atoms_of(display_).clipboard);
}

bool X11Clipboard::owned_by_us() {
    return connect() && own_owner_ != 0 &&
           XGetSelectionOwner(display_, atoms_of(display_).clipboard) == own_owner_;
}

void X11Clipboard::renew_window() {
    // An owner cut off in the middle of a text in parts may still write into the old window.
    XDestroyWindow(display_, window_);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
}

std::expected<std::string, ClipboardError> X11Clipboard::read(std::chrono::milliseconds patience,
                                                              std::chrono::milliseconds deadline,
                                                              std::size_t limit) {
    const Clock::time_point give_up = Clock::now() + deadline;
    // The next answer or part is awaited until the owner's patience or the whole read's runs out.
    auto next_wait = [&] { return std::min(Clock::now() + patience, give_up); };
    if (!connect()) {
        return std::unexpected(ClipboardError::NoDisplay);
    }
    const Atoms atoms = atoms_of(display_);
    if (XGetSelectionOwner(display_, atoms.clipboard) == None) {
        return std::unexpected(ClipboardError::NoText);
    }
    XDeleteProperty(display_, window_, atoms.property);
    XConvertSelection(display_, atoms.clipboard, atoms.utf8, atoms.property, window_, CurrentTime);
    XFlush(display_);

    XEvent event;
    auto notified = [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == atoms.clipboard;
    };
    if (!wait_for(display_, next_wait(), notified, event)) {
        renew_window(); // a late answer must not be taken for the next one
        return std::unexpected(ClipboardError::Stalled);
    }
    if (event.xselection.property == None) {
        return std::unexpected(ClipboardError::NoText); // refused: no text among its forms
    }
    std::optional<Property> first = read_property(display_, window_, atoms.property, limit, true);
    if (!first) {
        return std::unexpected(ClipboardError::NoText);
    }
    if (first->type != atoms.incr) {
        if (!first->complete || first->bytes.size() > limit) {
            return std::unexpected(ClipboardError::TooLarge);
        }
        // Some owners answer any request with what they hold (a picture), labelled as such.
        if (first->format != 8 || first->type != atoms.utf8) {
            return std::unexpected(ClipboardError::NoText);
        }
        return std::move(first->bytes);
    }

    // In parts: deleting the property (done by the read above) asks for the first part; each part
    // arrives as a new value of the property, and an empty one ends the text.
    XFlush(display_);
    auto new_value = [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == atoms.property && e.xproperty.state == PropertyNewValue;
    };
    std::string text;
    for (;;) {
        // Parts already waiting would be taken past the deadline without this check.
        if (Clock::now() >= give_up || !wait_for(display_, next_wait(), new_value, event)) {
            renew_window();
            return std::unexpected(ClipboardError::Stalled);
        }
        std::optional<Property> part =
            read_property(display_, window_, atoms.property, limit - text.size(), true);
        XFlush(display_);
        if (!part || part->format != 8 || (!part->bytes.empty() && part->type != atoms.utf8)) {
            renew_window();
            return std::unexpected(ClipboardError::NoText);
        }
        if (!part->complete || part->bytes.size() > limit - text.size()) {
            renew_window();
            return std::unexpected(ClipboardError::TooLarge);
        }
        if (part->bytes.empty()) {
            return text;
        }
        text += part->bytes;
    }
}

} // namespace gui::detail
