/*
 * Draws ImGui widgets and mirrors them as nodes in an accessibility tree. A `described_*` function
 * first draws its widget, then describes it from ImGui's last-item data, so no other item may come
 * in between. Its result joins what the pointer or keyboard did with an activation queued for the
 * widget's id. Nodes are added only while the frame has a tree, but activations are asked for in
 * either case. Containers open a node, the items described next fall inside it, and `close_node`
 * must follow for each node left open.
 */
#include "gui/accessible.hpp"

#include "gui/labels.hpp"
#include "gui/widgets.hpp"

#include <imgui_internal.h>

namespace gui {

namespace {

// Turns two corners into an origin and a size: Min (10, 20) and Max (110, 50) give x 10, y 20,
// width 100, height 30.
a11y::Rect rect_of(const ImRect& r) {
    return a11y::Rect{r.Min.x, r.Min.y, r.Max.x - r.Min.x, r.Max.y - r.Min.y};
}

// The last widget's id; a text has none, and then takes the id of its key in the window.
a11y::NodeId item_id(std::string_view key) {
    ImGuiID id = ImGui::GetItemID();
    if (id == 0) {
        // The id depends on the current id scope and the key, so two texts with the same key in
        // one scope share an id.
        id = ImGui::GetID(key.data(), key.data() + key.size());
    }
    return id;
}

} // namespace

bool describe_item(Frame& frame, a11y::Role role, std::string_view name,
                   const ItemDetails& details) {
    // An empty key falls back to the name. A text that changes needs a key of its own, or its id
    // changes with it.
    a11y::NodeId id = item_id(details.key.empty() ? name : details.key);
    if (a11y::TreeBuilder* tree = frame.accessibility()) {
        a11y::NodeView node{.id = id,
                            .role = role,
                            .states = details.states,
                            .bounds = rect_of(GImGui->LastItemData.Rect),
                            .name = name,
                            .text = details.text,
                            .shortcut = details.shortcut};
        if (role == a11y::Role::Entry) {
            node.states.focusable = true;
            // While a text field is edited, ImGui's own state holds its cursor and selection,
            // counted in characters.
            const ImGuiInputTextState* editing =
                ImGui::IsItemActive() ? ImGui::GetInputTextState(ImGui::GetItemID()) : nullptr;
            if (editing != nullptr) {
                node.states.focused = true;
                const auto& stb = editing->Stb;
                node.caret = stb.cursor;
                if (stb.select_start != stb.select_end) {
                    // The anchor is the end of the selection where the cursor is not. With
                    // select_start 3, select_end 8 and the cursor at 8 it is 3; with the cursor at
                    // 3 it is 8.
                    node.anchor = stb.cursor == stb.select_end ? stb.select_start : stb.select_end;
                }
            }
        }
        tree->add(node);
    }
    // Being disabled is tested first, so an activation aimed at a disabled item has no effect.
    return !details.states.disabled && frame.activated(id);
}

bool described_button(Frame& frame, std::string_view name, std::string_view id) {
    const bool clicked = ImGui::Button(labelled(name, id).c_str());
    const bool disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
    // `describe_item` stands left of `||` on purpose: after `clicked` it would be skipped in the
    // frame of a click, and the button would be missing from that frame's tree.
    return describe_item(frame, a11y::Role::PushButton, name, {.states = {.disabled = disabled}}) ||
           clicked;
}

bool described_check_box(Frame& frame, std::string_view name, std::string_view id, bool& checked) {
    const bool clicked = ImGui::Checkbox(labelled(name, id).c_str(), &checked);
    const bool disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
    const bool activated =
        describe_item(frame, a11y::Role::CheckBox, name,
                      {.states = {.disabled = disabled, .checkable = true, .checked = checked}});
    // ImGui has already flipped `checked` on a click, so a second flip in the same frame would
    // undo it. The node was added before this flip and shows the new value from the next frame on.
    if (activated && !clicked) {
        checked = !checked;
    }
    return clicked || activated;
}

void described_text(Frame& frame, std::string_view text, std::string_view key) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    // A label has nothing to activate, so the result is dropped.
    describe_item(frame, a11y::Role::Label, text, {.text = text, .key = key});
}

void open_window_node(Frame& frame, a11y::Role role, std::string_view name, a11y::States states) {
    if (a11y::TreeBuilder* tree = frame.accessibility()) {
        // Reads the current window, so this must run between the window's begin and its end.
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        tree->open({.id = window->ID,
                    .role = role,
                    .states = states,
                    .bounds = rect_of(window->Rect()),
                    .name = name});
    }
}

void open_item_node(Frame& frame, a11y::Role role, std::string_view name, a11y::States states) {
    if (a11y::TreeBuilder* tree = frame.accessibility()) {
        tree->open({.id = item_id(name),
                    .role = role,
                    .states = states,
                    .bounds = rect_of(GImGui->LastItemData.Rect),
                    .name = name});
    }
}

void close_node(Frame& frame) {
    if (a11y::TreeBuilder* tree = frame.accessibility()) {
        tree->close();
    }
}

namespace {

// Enter on the entry that the keyboard highlights in the menus: the toolkit's navigation chooses
// with Space only.
bool entered(const Frame& frame, ImGuiID id) {
    const ImGuiContext& g = *GImGui;
    // `NavId` is 0 while nothing is highlighted, so an id of 0 must not match. An open modal keeps
    // Enter for itself.
    return id != 0 && g.NavId == id && !g.NavDisableHighlight && menus_have_keyboard() &&
           ImGui::GetTopMostPopupModal() == nullptr &&
           (frame.key_pressed(SDLK_RETURN) || frame.key_pressed(SDLK_KP_ENTER));
}

} // namespace

bool begin_described_menu(Frame& frame, const char* label, std::string_view name, bool enabled) {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = ImGui::GetID(label);
    // Runs before `BeginMenu`, which looks up whether the popup is open, so the change shows in
    // this same frame.
    if (enabled && (frame.activated(id) || entered(frame, id))) {
        // As a click on the menu's title: a closed menu opens, an open one closes.
        bool closed = true;
        for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
            if (g.OpenPopupStack[level].PopupId == id) {
                // Closes this menu and the submenus above it in the stack: for a menu at level 0
                // with a submenu at level 1, both go.
                ImGui::ClosePopupToLevel(level, true);
                closed = false;
                break;
            }
        }
        if (closed) {
            ImGui::OpenPopup(label);
        }
    }
    const bool open = ImGui::BeginMenu(label, enabled);
    if (a11y::TreeBuilder* tree = frame.accessibility()) {
        // Inside an open menu the title is the item the menu's window was begun after.
        const ImRect& title =
            open ? g.CurrentWindowStack.back().ParentLastItemDataBackup.Rect : g.LastItemData.Rect;
        tree->open({.id = id,
                    .role = a11y::Role::Menu,
                    .states = {.disabled = !enabled, .expanded = open},
                    .bounds = rect_of(title),
                    .name = name});
        // A closed menu has no items, so its node ends here. Callers call `end_described_menu`
        // only when this function returned true.
        if (!open) {
            tree->close();
        }
    }
    return open;
}

void end_described_menu(Frame& frame) {
    ImGui::EndMenu();
    close_node(frame);
}

bool described_menu_item(Frame& frame, const char* label, std::string_view name,
                         const MenuEntry& entry) {
    const bool clicked = ImGui::MenuItem(label, entry.shortcut, entry.checked, entry.enabled);
    // Read before anything else is drawn, while the last item is still this entry.
    const bool chosen = entry.enabled && !clicked && entered(frame, GImGui->LastItemData.ID);
    // `chosen` comes last so that the node is added in any case. A null shortcut becomes an empty
    // string, since a string view cannot be made from null.
    const bool activated =
        describe_item(frame, a11y::Role::MenuItem, name,
                      {.states = {.disabled = !entry.enabled,
                                  .checkable = entry.checkable,
                                  .checked = entry.checkable && entry.checked},
                       .shortcut = entry.shortcut != nullptr ? entry.shortcut : ""}) ||
        chosen;
    // ImGui closes the menu itself on a click, but an activation or Enter does not pass through
    // its click handling.
    if (activated) {
        ImGui::CloseCurrentPopup();
    }
    return clicked || activated;
}

} // namespace gui
