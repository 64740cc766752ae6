#pragma once
// What widgets of our own need of the toolkit's widget state beyond ImGui's public functions: an
// item that senses the pointer, ids made from data, the active widget and its text, and a vertical
// separator. The toolkit's internals stay behind these.

#include <cstddef>
#include <imgui.h>

namespace gui {

// What the primary button did on an item of `pressable_item`.
struct ItemPointer {
    bool hovered = false;
    bool pressed = false;  // the button went down on the item
    bool held = false;     // the button is down after a press on the item
    bool released = false; // a press on the item ended with the button let go over it
};

// An item of `size` at the cursor under `id` that senses the primary button, pressed as it goes
// down; nothing is sensed while the item is clipped away.
ItemPointer pressable_item(ImVec2 size, ImGuiID id);

// The id that `size` bytes of `data` name in the current id scope (as `ImGui::GetID` names a
// string), without marking the widget as alive.
ImGuiID id_of_data(const void* data, std::size_t size);

// The widget that the pointer or the keyboard acts on (a text field being edited, a button held
// down); 0 when none does.
ImGuiID active_id();
// Ends the acting on the active widget: a text field being edited keeps the text it has.
void clear_active_id();
// Selects the whole text of the text field `field` while it is being edited; false when it is not.
bool select_all_text(ImGuiID field);

// A vertical line between the items before and after it on the same row.
void vertical_separator();

} // namespace gui
