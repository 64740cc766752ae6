#pragma once
// Reading the clipboard's text under X11 over a connection of our own. SDL reads only texts that
// the owner hands over in one piece; owners send large texts in parts (INCR), which SDL then
// returns as an empty text. This reader takes both forms, gives up when the owner makes no
// progress for a while or has not finished by an overall deadline (an owner that keeps sending
// tiny parts would otherwise hold the window for as long as it likes), and refuses texts over a
// limit, so that no other program can make the editor allocate without bound.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

struct _XDisplay;
struct SDL_Window;

namespace gui::detail {

enum class ClipboardError : std::uint8_t {
    NoDisplay = 0, // no connection to the X server
    NoText = 1,    // no owner, or the owner has no text (a picture only) or refused
    Stalled = 2,   // the owner stopped sending, or did not finish by the deadline
    TooLarge = 3,  // over the limit
};

class X11Clipboard {
  public:
    // Connects to `display_name` (the DISPLAY variable when null); a failed connection is tried
    // again at the next use.
    explicit X11Clipboard(const char* display_name = nullptr);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    bool connected() const { return display_ != nullptr; }

    // After the program put text on the clipboard through SDL: SDL's window, which answers
    // requests only while the loop runs, owns it now; reads then go to SDL instead.
    void note_own_copy(SDL_Window* window);
    // Whether the clipboard's current owner is the one noted by `note_own_copy`.
    bool owned_by_us();

    // The clipboard's text, every byte as the owner sent it (`clipboard_text` makes it the
    // program's text). Waits at most `patience` for each answer or part and gives up when the
    // whole text has not arrived within `deadline`; more than `limit` bytes is TooLarge.
    std::expected<std::string, ClipboardError>
    read(std::chrono::milliseconds patience, std::chrono::milliseconds deadline, std::size_t limit);

  private:
    bool connect();
    void renew_window();

    std::optional<std::string> display_name_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;    // ours, receives the text
    unsigned long own_owner_ = 0; // the owner SDL became, 0 when none noted
};

} // namespace gui::detail
