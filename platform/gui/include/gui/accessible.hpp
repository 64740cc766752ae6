#pragma once
// ImGui's widgets as nodes of the frame's accessibility tree. Each helper is called right after
// the widget it describes was drawn (or, for containers, around what they hold) and does nothing
// while no assistive technology listens. Activations that assistive technologies ask for come
// back as "activated" answers, which the caller treats as clicks on enabled widgets.

#include "a11y/tree.hpp"
#include "gui/gui.hpp"

#include <string_view>

namespace gui {

struct ItemDetails {
    a11y::States states{};
    std::string_view text{};     // a text field's content, a label's text
    std::string_view shortcut{}; // a menu item's key, as shown
    // For a widget without an id of its own (a text): what its id is made from in place of its
    // name, for a text that changes while it stays the same widget (a counter).
    std::string_view key{};
};

// The last widget drawn (a button, a menu item, a text field, a list item or a text), named
// `name`. Its node id is the widget's own id, or for widgets without one (texts) the id its key
// (else its name) would get in the current window. True when an assistive technology activated the
// widget for this frame and it is not disabled. A text field that has the keyboard focus also gets
// its text cursor and selection.
bool describe_item(Frame& frame, a11y::Role role, std::string_view name,
                   const ItemDetails& details = {});

// A button showing `name`, its widget named by `id` (see `labelled`), as `ImGui::Button`; true
// when clicked or activated. A button inside `ImGui::BeginDisabled` is described as disabled.
bool described_button(Frame& frame, std::string_view name, std::string_view id);

// A text, as `ImGui::TextUnformatted`, described as a label (see `ItemDetails::key`).
void described_text(Frame& frame, std::string_view text, std::string_view key = {});

// The current ImGui window as a container (a dialog, a panel, a list), until `close_node`.
void open_window_node(Frame& frame, a11y::Role role, std::string_view name,
                      a11y::States states = {});
// The last widget drawn as a container (a menu bar item's row, a group), until `close_node`.
void open_item_node(Frame& frame, a11y::Role role, std::string_view name, a11y::States states = {});
void close_node(Frame& frame);

// A menu of the menu bar or of another menu, as `ImGui::BeginMenu(label, enabled)`, described as
// a menu node holding the items drawn until `end_described_menu` (called only when this returned
// true, like `ImGui::EndMenu`). An activation opens a closed menu and closes an open one.
bool begin_described_menu(Frame& frame, const char* label, std::string_view name,
                          bool enabled = true);
void end_described_menu(Frame& frame);

struct MenuEntry {
    const char* shortcut = nullptr; // shown at the entry's right
    bool checkable = false;         // shows a check mark when checked
    bool checked = false;
    bool enabled = true;
};

// A menu entry, as `ImGui::MenuItem(label, shortcut, checked, enabled)`. True when clicked or
// activated (the caller toggles a check mark); an activation closes the menu, as a click does.
bool described_menu_item(Frame& frame, const char* label, std::string_view name,
                         const MenuEntry& entry = {});

} // namespace gui
