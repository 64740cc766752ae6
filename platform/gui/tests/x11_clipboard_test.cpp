// Reading the clipboard from another X client under a virtual X server: texts in one piece and in
// parts, a picture-only clipboard, an owner that stops sending, and texts over the limit. The
// owner is played by a thread of this test on a connection of its own.

#include "x11_clipboard.hpp"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using gui::detail::ClipboardError;
using gui::detail::X11Clipboard;
using namespace std::chrono_literals;

// How the owner answers.
struct OwnerScript {
    std::string text;
    bool has_text = true;      // false: a picture only, a request for text is refused
    std::size_t part_size = 0; // 0: in one piece, else in parts (INCR) of this size
    std::size_t parts_before_stall = SIZE_MAX; // stop sending after this many parts
    // The type the answer is labelled with: some owners answer a request for text with what
    // they hold, labelled as what it is.
    std::string type = "UTF8_STRING";
    // Each part waits this long after the reader asked for it.
    std::chrono::milliseconds part_delay{0};
    bool endless = false; // the text starts over instead of ending
};

// Owns the CLIPBOARD selection and answers requests until stopped.
class Owner {
  public:
    Owner(const std::string& display_name, OwnerScript script) : script_(std::move(script)) {
        // A server busy with the last transfer may not take a new client at once.
        for (int i = 0; i < 100 && display_ == nullptr; ++i) {
            display_ = XOpenDisplay(display_name.c_str());
            if (display_ == nullptr) {
                std::this_thread::sleep_for(20ms);
            }
        }
        if (display_ == nullptr) {
            return;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        type_ = XInternAtom(display_, script_.type.c_str(), False);
        incr_ = XInternAtom(display_, "INCR", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~Owner() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (display_ != nullptr) {
            // Gone before the next case asks who owns the clipboard.
            XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
            XSync(display_, False);
            XCloseDisplay(display_);
        }
    }
    bool ready() const { return display_ != nullptr; }

  private:
    void serve() {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == SelectionRequest) {
                    answer(e.xselectionrequest);
                } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete &&
                           e.xproperty.window == requestor_ && e.xproperty.atom == property_) {
                    part_due_ = std::chrono::steady_clock::now() + script_.part_delay;
                }
            }
            if (part_due_ && *part_due_ <= std::chrono::steady_clock::now()) {
                part_due_.reset();
                send_part();
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, part_due_ ? 1 : 20);
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        notify.property = None;
        if (script_.has_text && request.target == utf8_) {
            notify.property = request.property;
            if (script_.part_size == 0) {
                XChangeProperty(display_, request.requestor, request.property, type_, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(script_.text.data()),
                                static_cast<int>(script_.text.size()));
            } else {
                requestor_ = request.requestor;
                property_ = request.property;
                sent_ = 0;
                parts_ = 0;
                XSelectInput(display_, requestor_, PropertyChangeMask);
                long size = static_cast<long>(script_.text.size());
                XChangeProperty(display_, requestor_, property_, incr_, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
            }
        }
        XSendEvent(display_, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&notify));
        XFlush(display_);
    }

    // The next part, or the empty part that ends the text.
    void send_part() {
        if (parts_ == script_.parts_before_stall || sent_ > script_.text.size()) {
            return;
        }
        if (script_.endless && sent_ == script_.text.size()) {
            sent_ = 0;
        }
        std::size_t n = std::min(script_.part_size, script_.text.size() - sent_);
        XChangeProperty(display_, requestor_, property_, type_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(script_.text.data() + sent_),
                        static_cast<int>(n));
        XFlush(display_);
        ++parts_;
        sent_ = n == 0 ? script_.text.size() + 1 : sent_ + n;
    }

    OwnerScript script_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, incr_ = 0, type_ = 0;
    Window requestor_ = 0;
    Atom property_ = 0;
    std::size_t sent_ = 0;
    std::size_t parts_ = 0;
    std::optional<std::chrono::steady_clock::time_point> part_due_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

class X11ClipboardRead : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        // The owner answers from a thread of its own.
        XInitThreads();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", nullptr};
        int spawned = ::posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (spawned == 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        // The owner goes on writing into the window of a read that was cut off, which is gone.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            ::waitpid(xvfb_, nullptr, 0);
        }
    }

    std::expected<std::string, ClipboardError> read_with(OwnerScript script,
                                                         std::size_t limit = 64 << 20) {
        Owner owner(display_, std::move(script));
        EXPECT_TRUE(owner.ready());
        X11Clipboard clipboard(display_.c_str());
        EXPECT_TRUE(clipboard.connected());
        return clipboard.read(300ms, 60s, limit);
    }

    static std::string sample(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; s.size() < n; ++i) {
            s += "line " + std::to_string(i) + " grüße\n";
        }
        s.resize(n);
        return s;
    }

    pid_t xvfb_ = 0;
    std::string display_;
};

TEST_F(X11ClipboardRead, TextInOnePieceAndInParts) {
    EXPECT_EQ(read_with({"h\xC3\xA9llo"}), "h\xC3\xA9llo");
    // More than SDL takes: the owner sends it in parts.
    const std::string big = sample(1'100'000);
    auto whole = read_with({big, true, 65536});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), big.size());
    EXPECT_EQ(*whole, big);
    // Every byte comes as it was sent, a NUL byte too.
    EXPECT_EQ(read_with({std::string("ab\0cd", 5)}), std::string("ab\0cd", 5));
    EXPECT_EQ(read_with({std::string("ab\0cd", 5), true, 2}), std::string("ab\0cd", 5));
}

TEST_F(X11ClipboardRead, NoTextIsAnError) {
    EXPECT_EQ(read_with({"", false}), std::unexpected(ClipboardError::NoText)); // picture only
    // A picture handed out for a request for text, in one piece and in parts.
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(read_with({png, true, 0, SIZE_MAX, "image/png"}),
              std::unexpected(ClipboardError::NoText));
    EXPECT_EQ(read_with({png, true, 4, SIZE_MAX, "image/png"}),
              std::unexpected(ClipboardError::NoText));
    X11Clipboard clipboard(display_.c_str());
    EXPECT_EQ(clipboard.read(300ms, 60s, 100), std::unexpected(ClipboardError::NoText)); // no owner
    EXPECT_EQ(X11Clipboard(":999999").read(300ms, 60s, 100),
              std::unexpected(ClipboardError::NoDisplay));
}

TEST_F(X11ClipboardRead, StalledOrOversizedTextsAreRefused) {
    const std::string text = sample(5000);
    EXPECT_EQ(read_with({text, true, 1000, 2}), std::unexpected(ClipboardError::Stalled));
    EXPECT_EQ(read_with({text}, 4999), std::unexpected(ClipboardError::TooLarge));
    EXPECT_EQ(read_with({text, true, 1000}, 4999), std::unexpected(ClipboardError::TooLarge));
    EXPECT_EQ(read_with({text}, 5000), text);
    EXPECT_EQ(read_with({text, true, 1000}, 5000), text);

    // A read cut off in the middle of a text in parts does not spoil the next one.
    Owner owner(display_, {text, true, 1000});
    X11Clipboard clipboard(display_.c_str());
    EXPECT_EQ(clipboard.read(300ms, 60s, 2500), std::unexpected(ClipboardError::TooLarge));
    EXPECT_EQ(clipboard.read(300ms, 60s, 5000), text);
}

// An owner that never stops sending small parts, each in good time, is given up at the deadline
// of the whole read; the next read is not spoilt by its parts.
TEST_F(X11ClipboardRead, AnOwnerThatNeverFinishesIsGivenUpAtTheDeadline) {
    {
        OwnerScript trickle{"slow", true, 1};
        trickle.part_delay = 20ms;
        trickle.endless = true;
        Owner owner(display_, trickle);
        ASSERT_TRUE(owner.ready());
        X11Clipboard clipboard(display_.c_str());
        // The patience for each part never runs out; only the deadline can end the read.
        EXPECT_EQ(clipboard.read(60s, 500ms, 1 << 20), std::unexpected(ClipboardError::Stalled));
    }
    // Parts sent as fast as they are asked for and already waiting do not outlast it either.
    {
        OwnerScript flood{"fast", true, 1};
        flood.endless = true;
        Owner owner(display_, flood);
        ASSERT_TRUE(owner.ready());
        X11Clipboard clipboard(display_.c_str());
        EXPECT_EQ(clipboard.read(60s, 500ms, 1 << 20), std::unexpected(ClipboardError::Stalled));
        const std::string text = sample(3000);
        Owner honest(display_, {text, true, 1000});
        ASSERT_TRUE(honest.ready());
        EXPECT_EQ(clipboard.read(60s, 60s, 1 << 20), text);
    }
}

} // namespace
