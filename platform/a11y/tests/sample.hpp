/*
 * Turns a plain, editable description of a window into the trees the tests ask and compare. A test
 * takes default_window(), changes its fields, and calls tree_of(), which plays the window into a
 * TreeBuilder through describe() and wraps the finished snapshot. Each call builds a new snapshot,
 * so calls before and after an edit give the two sides of a comparison. The far-off run is the
 * exception: it is shared by pointer between the trees.
 */
#pragma once
// A small window described the way the shell and the text view describe theirs: a menu bar with a
// File menu, a find field, and a document area with a heading and two paragraphs.

#include "a11y/publisher.hpp"
#include "model.hpp"

#include <memory>
#include <string>
#include <vector>

namespace a11y::sample {

// Fixed ids let a widget be recognised from one tree to the next, so they have to differ from each
// other.
inline constexpr NodeId MENU_BAR = 10;
inline constexpr NodeId FILE_MENU = 11;
inline constexpr NodeId OPEN_ITEM = 12;
inline constexpr NodeId SAVE_ITEM = 13;
inline constexpr NodeId FIND_FIELD = 20;

// The same index gives the same id in every tree, which is how a paragraph is matched after its
// text or position changes.
inline NodeId block(std::size_t index) {
    std::size_t path[] = {index};
    return block_id(1, path);
}

// The fields are filled by position in default_window() and in tests, so their order matters;
// caret and anchor come last and can be left out.
struct Paragraph {
    NodeId id;
    Role role = Role::Paragraph;
    std::uint8_t level = 0;
    std::string text;
    Rect bounds;
    std::vector<TextRow> rows;
    States states;
    // -1 means that the caret is not in this paragraph; for the anchor, that nothing is selected.
    std::int32_t caret = -1;
    std::int32_t anchor = -1;
};

struct Window {
    std::string title = "report.odt — qelt";
    Rect screen{100, 50, 800, 600};
    bool active = true;
    bool menu_open = false;
    bool find_focused = false;
    bool document_focused = false;
    std::string find_text;
    std::vector<Paragraph> paragraphs;
    // Null unless a test sets it, and then skipped by describe().
    NodeRun far_off; // blocks after the visible ones
};

inline Window default_window() {
    Window w;
    // The bounds are in content coordinates, not the window's. The rows split the 20 characters of
    // block 1 after "The first ", at offset 10.
    w.paragraphs = {
        {block(0), Role::Heading, 2, "Results", Rect{10, 0, 500, 30}, {}, {}},
        {block(1),
         Role::Paragraph,
         0,
         "The first paragraph.",
         Rect{10, 40, 500, 40},
         {TextRow{0, Rect{10, 40, 400, 20}}, TextRow{10, Rect{10, 60, 200, 20}}},
         {}},
        {block(2), Role::Paragraph, 0, "Grüße aus Köln.", Rect{10, 90, 500, 20}, {}, {}},
    };
    return w;
}

inline void describe(const Window& w, TreeBuilder& tree) {
    tree.begin();
    tree.set_window(w.title, w.screen, w.active);
    tree.open({.id = MENU_BAR, .role = Role::MenuBar, .bounds = {0, 0, 800, 20}});
    tree.open({.id = FILE_MENU,
               .role = Role::Menu,
               .states = {.expanded = w.menu_open},
               .bounds = {0, 0, 40, 20},
               .name = "File"});
    // The items are added while the File menu is still open in the builder, which makes them its
    // children.
    if (w.menu_open) {
        tree.add({.id = OPEN_ITEM,
                  .role = Role::MenuItem,
                  .bounds = {0, 20, 120, 20},
                  .name = "Open…",
                  .shortcut = "Ctrl+O"});
        tree.add({.id = SAVE_ITEM,
                  .role = Role::MenuItem,
                  .states = {.disabled = true},
                  .bounds = {0, 40, 120, 20},
                  .name = "Save"});
    }
    // Closes the File menu, then the menu bar; what follows belongs to the window again.
    tree.close();
    tree.close();
    tree.add({.id = FIND_FIELD,
              .role = Role::Entry,
              .states = {.focused = w.find_focused, .focusable = true, .editable = true},
              .bounds = {500, 25, 200, 20},
              .name = "Find",
              .text = w.find_text});
    // The last two arguments are the content origin in the window: a block at content y 40 appears
    // at window y 100, although the document itself begins at y 50.
    tree.open_document({.id = DOCUMENT_ID,
                        .role = Role::Document,
                        .states = {.focused = w.document_focused, .focusable = true},
                        .bounds = {0, 50, 800, 550}},
                       0, 60);
    for (const Paragraph& p : w.paragraphs) {
        tree.add_block({.id = p.id,
                        .role = p.role,
                        .level = p.level,
                        .states = p.states,
                        .bounds = p.bounds,
                        .text = p.text,
                        .rows = p.rows,
                        .caret = p.caret,
                        .anchor = p.anchor});
    }
    if (w.far_off) {
        // The run follows the paragraphs, so with the default three its first block is child 3.
        tree.add_blocks(w.far_off, 0, w.far_off->size());
    }
    tree.close_document();
}

inline std::shared_ptr<const Snapshot> snapshot_of(const Window& w) {
    TreeBuilder tree;
    describe(w, tree);
    return std::make_shared<const Snapshot>(tree.make_snapshot());
}

inline Tree tree_of(const Window& w) {
    return Tree(snapshot_of(w));
}

// Far-off blocks as the view keeps them: headings and paragraphs below the visible part.
inline NodeRun far_off_blocks(std::size_t count, std::size_t first_index = 3) {
    // Ids start at block 3 by default, right after the three visible ones, so they don't clash.
    // The first block's y, 120, is below the last default paragraph, which ends at 110.
    auto nodes = std::make_shared<std::vector<Node>>();
    for (std::size_t i = 0; i < count; ++i) {
        bool heading = i % 10 == 0;
        nodes->push_back(make_node({.id = block(first_index + i),
                                    .role = heading ? Role::Heading : Role::Paragraph,
                                    .level = std::uint8_t(heading ? 1 : 0),
                                    .states = {.offscreen = true},
                                    .bounds = {10, 120 + 30.0f * float(i), 500, 24},
                                    .text = "Far block " + std::to_string(i)}));
    }
    return nodes;
}

} // namespace a11y::sample
