/*
 * Translates nodes into the protocol's terms: object paths, role numbers and names, state bits and
 * interface lists. `path_of` and `id_of_path` are counterparts and must keep to the same spelling
 * of ids. Role names are derived from role numbers, and the interface list from `has_text` and
 * `has_action`, so a change to one of these carries through to what depends on it. The functions
 * taking a pointer treat null as the application.
 */
#include "atspi.hpp"

#include <algorithm>
#include <charconv>

namespace a11y::atspi {

namespace {

// Numbers of the protocol's role and state enumerations.
enum RoleNumber : std::uint32_t {
    // These values go out to assistive technologies as they are, so they must match the protocol
    // and cannot be renumbered.
    CHECK_BOX = 7,
    CHECK_MENU_ITEM = 8,
    DIALOG = 16,
    FRAME = 23,
    LABEL = 29,
    LIST = 31,
    LIST_ITEM = 32,
    MENU = 33,
    MENU_BAR = 34,
    MENU_ITEM = 35,
    PANEL = 39,
    PUSH_BUTTON = 43,
    PARAGRAPH = 73,
    ENTRY = 79,
    HEADING = 83,
    DOCUMENT_TEXT = 94,
};

enum StateNumber : std::uint32_t {
    ACTIVE = 1,
    CHECKED = 4,
    EDITABLE = 7,
    ENABLED = 8,
    EXPANDABLE = 9,
    EXPANDED = 10,
    FOCUSABLE = 11,
    FOCUSED = 12,
    MODAL = 16,
    MULTI_LINE = 17,
    RESIZABLE = 21,
    SENSITIVE = 24,
    SHOWING = 25,
    SINGLE_LINE = 26,
    VISIBLE = 30,
    SELECTABLE_TEXT = 38,
    CHECKABLE = 41,
    HAS_POPUP = 42,
    READ_ONLY = 43,
};

// Sets one bit in a set of 64: state 41 is bit 9 of the second word. The state must be below 64,
// or the index leaves the array.
void set(std::array<std::uint32_t, 2>& words, std::uint32_t state) {
    words[state / 32] |= 1u << (state % 32);
}

} // namespace

std::string path_of(NodeId id) {
    // Sixteen characters hold a 64-bit number in base 16. `to_chars` writes lower-case digits
    // without leading zeros or a terminator, which is why the end pointer is used below; id 255
    // becomes "ff".
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, id, 16).ptr;
    std::string path(PATH_PREFIX);
    path += '/';
    path.append(digits, end);
    return path;
}

std::optional<NodeId> id_of_path(std::string_view path) {
    // Requiring at least one character after the slash is what makes reading `digits[0]` below
    // valid.
    if (path.size() <= PATH_PREFIX.size() + 1 || !path.starts_with(PATH_PREFIX) ||
        path[PATH_PREFIX.size()] != '/') {
        return std::nullopt;
    }
    std::string_view digits = path.substr(PATH_PREFIX.size() + 1);
    // Only the form `path_of` writes: no leading zeros.
    if (digits.size() > 16 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return std::nullopt;
    }
    NodeId id = 0;
    // The checks above leave one to sixteen hex digits, so the result of the parse is not
    // examined.
    std::from_chars(digits.data(), digits.data() + digits.size(), id, 16);
    return id;
}

std::uint32_t role_number(const Node& node) {
    switch (node.role) {
    case Role::Frame:
        return FRAME;
    case Role::MenuBar:
        return MENU_BAR;
    case Role::Menu:
        return MENU;
    case Role::MenuItem:
        // A menu item that can be checked has a role of its own in the protocol, so the number
        // depends on the node's states as well as its role.
        return node.states.checkable ? CHECK_MENU_ITEM : MENU_ITEM;
    case Role::PushButton:
        return PUSH_BUTTON;
    case Role::CheckBox:
        return CHECK_BOX;
    case Role::Entry:
        return ENTRY;
    case Role::Label:
        return LABEL;
    case Role::Dialog:
        return DIALOG;
    case Role::Panel:
        return PANEL;
    case Role::Document:
        return DOCUMENT_TEXT;
    case Role::Paragraph:
        return PARAGRAPH;
    case Role::Heading:
        return HEADING;
    case Role::List:
        return LIST;
    case Role::ListItem:
        return LIST_ITEM;
    }
    // Covers a role value outside the enumerators, which is reported as a panel.
    return PANEL;
}

std::string_view role_name(const Node& node) {
    // Switching on the number, not on `node.role`, keeps name and number in step, including the
    // case of checkable menu items. Panels fall to the default.
    switch (role_number(node)) {
    case CHECK_BOX:
        return "check box";
    case CHECK_MENU_ITEM:
        return "check menu item";
    case DIALOG:
        return "dialog";
    case FRAME:
        return "frame";
    case LABEL:
        return "label";
    case LIST:
        return "list";
    case LIST_ITEM:
        return "list item";
    case MENU:
        return "menu";
    case MENU_BAR:
        return "menu bar";
    case MENU_ITEM:
        return "menu item";
    case PUSH_BUTTON:
        return "push button";
    case PARAGRAPH:
        return "paragraph";
    case ENTRY:
        return "entry";
    case HEADING:
        return "heading";
    case DOCUMENT_TEXT:
        return "document text";
    default:
        return "panel";
    }
}

// First come states that follow from the node's flags, then those that depend on its role. A label
// that is enabled and on screen, with no other flags, gives bits 8, 24, 25 and 30 of the first
// word, 0x43000100.
std::array<std::uint32_t, 2> state_set(const Node* node) {
    std::array<std::uint32_t, 2> words{0, 0};
    if (node == nullptr) {
        return words;
    }
    const States& s = node->states;
    // The flag is negative and the protocol's states are positive, so a node without flags counts
    // as enabled. `offscreen` below works the same way.
    if (!s.disabled) {
        set(words, ENABLED);
        set(words, SENSITIVE);
    }
    if (!s.offscreen) {
        set(words, VISIBLE);
        set(words, SHOWING);
    }
    if (s.focusable) {
        set(words, FOCUSABLE);
    }
    if (s.focused) {
        set(words, FOCUSED);
    }
    if (s.checkable) {
        set(words, CHECKABLE);
    }
    if (s.checked) {
        set(words, CHECKED);
    }
    if (s.modal) {
        set(words, MODAL);
    }
    if (s.active) {
        set(words, ACTIVE);
    }
    switch (node->role) {
    case Role::Frame:
        set(words, RESIZABLE);
        break;
    case Role::Menu:
        set(words, EXPANDABLE);
        set(words, HAS_POPUP);
        // The `expanded` flag has an effect on menus only; other roles never report the state.
        if (s.expanded) {
            set(words, EXPANDED);
        }
        break;
    // Entries, documents, paragraphs and headings report exactly one of EDITABLE and READ_ONLY. A
    // label offers text too but reports neither.
    case Role::Entry:
        set(words, SINGLE_LINE);
        set(words, SELECTABLE_TEXT);
        set(words, s.editable ? EDITABLE : READ_ONLY);
        break;
    // A document does not get SELECTABLE_TEXT, in line with `has_text`, which leaves it out: the
    // text is in its paragraphs and headings.
    case Role::Document:
        set(words, MULTI_LINE);
        set(words, s.editable ? EDITABLE : READ_ONLY);
        break;
    case Role::Paragraph:
    case Role::Heading:
        set(words, MULTI_LINE);
        set(words, SELECTABLE_TEXT);
        set(words, s.editable ? EDITABLE : READ_ONLY);
        break;
    default:
        break;
    }
    return words;
}

bool has_text(const Node& node) {
    return node.role == Role::Paragraph || node.role == Role::Heading || node.role == Role::Entry ||
           node.role == Role::Label;
}

// List items, paragraphs and headings can be activated too, not only menus and buttons. Adding a
// role here both offers the interface and makes `action_count` give 1.
bool has_action(const Node& node) {
    return node.role == Role::MenuItem || node.role == Role::Menu ||
           node.role == Role::PushButton || node.role == Role::CheckBox ||
           node.role == Role::ListItem || node.role == Role::Paragraph ||
           node.role == Role::Heading;
}

std::vector<std::string_view> interfaces(const Node* node) {
    // The application has no box of its own, so it offers no Component interface.
    if (node == nullptr) {
        return {ACCESSIBLE, APPLICATION};
    }
    std::vector<std::string_view> names{ACCESSIBLE, COMPONENT};
    if (has_text(*node)) {
        names.push_back(TEXT);
    }
    if (has_action(*node)) {
        names.push_back(ACTION);
    }
    return names;
}

bool has_interface(const Node* node, std::string_view name) {
    // Properties is accepted for nodes and the application alike, though `interfaces` does not
    // list it.
    if (name == PROPERTIES) {
        return true;
    }
    auto names = interfaces(node);
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace a11y::atspi
