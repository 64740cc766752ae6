#pragma once
// The one stand-in for the desktop portal that tests use, on a test's own session bus (see
// session_bus.hpp) as org.freedesktop.portal.Desktop:
//  - Settings: Read answers the colour scheme (wrapped in a second variant, as the portal's Read
//    sends it); other settings are not found.
//  - FileChooser: OpenFile and SaveFile are recorded and answered at once through a Request
//    object's Response signal, with a URI or as cancelled.
//  - org.qelt.Test, for scripts: Set(u) changes the colour scheme and sends SettingChanged;
//    SendOddSignals() sends a change of another setting and a colour scheme of the wrong type.
// In process (FakePortal) or as the program qelt-fake-portal (fake_portal_main.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// What a file chooser call asked for.
struct PortalCall {
    std::string method; // "OpenFile" or "SaveFile"
    std::optional<std::string> current_name;
    std::optional<std::vector<std::uint8_t>> current_folder; // as sent, with its closing NUL
    // Each filter's name and patterns (0: a glob, 1: a MIME type).
    std::vector<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>> filters;

    // "SaveFile name=notes.odt folder=/srv/docs": the method, then the name and folder if sent.
    std::string record() const;
};

// The URI the file chooser answers the call with (the `index`th, from 0), or nothing to cancel.
using PortalAnswers =
    std::function<std::optional<std::string>(const PortalCall& call, std::size_t index)>;

// The URIs in turn; an empty one, or a call after the last, cancels.
PortalAnswers answers_in_turn(std::vector<std::string> uris);

// Colour schemes as the portal states them.
inline constexpr std::uint32_t NO_PREFERENCE = 0;
inline constexpr std::uint32_t PREFER_DARK = 1;
inline constexpr std::uint32_t PREFER_LIGHT = 2;

class FakePortal {
  public:
    // On the bus at `bus_address`, or when it is empty the one DBUS_SESSION_BUS_ADDRESS names.
    // Owns the portal's name once constructed. Throws sdbus::Error when the bus cannot be
    // reached or the name is taken.
    explicit FakePortal(std::uint32_t color_scheme, PortalAnswers answers = {},
                        const std::string& bus_address = {});
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Serves calls on a thread of its own until the object goes away.
    void serve_in_background();
    // Serves calls on this thread until the bus goes away (then throws sdbus::Error).
    void serve();

    std::vector<PortalCall> calls() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace test_support
