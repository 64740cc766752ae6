#pragma once
// The toolkit's state as tests, benchmarks and tools look at it from outside the widgets: windows
// by name, ids by name, the hovered widget and open popups, and a window scrolled from outside.

#include "gui/layout.hpp"

#include <imgui.h>
#include <optional>

namespace gui {

// A window as the toolkit holds it: where it stands, how large it is and what it shows.
struct WindowState {
    ImGuiID id = 0;
    ImVec2 pos;
    ImVec2 size;
    ImVec2 content_size; // of its content in the last frame
    ImVec2 padding;
    ScreenRect inner; // see `inner_rect`
    float scroll_y = 0;
    float scroll_max_y = 0;
    bool shown = false; // begun in this frame
};

// The window named `name`, or else the first child window that `ImGui::BeginChild(name)` made,
// whichever its parent.
std::optional<WindowState> find_window(const char* name);

// Scrolls window `id` to `y` in the next frame, as `ImGui::SetScrollY` would from inside it.
void scroll_window_to(ImGuiID id, float y);

// The id that a widget named `name` gets in the id scope `scope` (another widget's or window's
// id; 0 for the top).
ImGuiID id_in(ImGuiID scope, const char* name);

// The widget under the pointer; 0 when none is.
ImGuiID hovered_id();

// Whether the popup of id `id` is open.
bool popup_open(ImGuiID id);

} // namespace gui
