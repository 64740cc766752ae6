/*
 * Checks the exact events, and their order, that compare() derives from two trees. The table test
 * builds both trees from one sample window, before and after a single edit, so that only the edit
 * can cause events. The other tests start from an empty tree, or add thousands of far-off blocks
 * to see that an unchanged run gives no events and that a mass change is capped. Order matters
 * because a listener applies the events one by one, and each index has to hold at that moment.
 */
#include "diff.hpp"
#include "sample.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace a11y {
namespace {

// Writes out every field, for failure messages only; the kind appears as its number.
std::string describe(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        out += std::to_string(int(e.kind)) + " target " + std::to_string(e.target) + " index " +
               std::to_string(e.index) + " length " + std::to_string(e.length) + " text '" +
               e.text + "' child " + std::to_string(e.child) + " state " + std::string(e.state) +
               "\n";
    }
    return out;
}

// The events are compared whole, so a field left out of an expected event must have its default
// value in the real one as well.
struct Case {
    const char* name;
    // What this sets is in both trees, so it causes no events of its own.
    std::function<void(sample::Window&)> before; // from the default window
    std::function<void(sample::Window&)> change;
    std::vector<Event> events;
};

TEST(Compare, FindsTheEventsOfEachKindOfChange) {
    const NodeId p1 = sample::block(1);
    const NodeId p2 = sample::block(2);
    const auto nothing = [](sample::Window&) {};
    const Case cases[] = {
        {"nothing changed", nothing, nothing, {}},
        {"a character typed at the caret",
         [](sample::Window& w) { w.paragraphs[1].caret = 3; },
         [](sample::Window& w) {
             // Both texts begin with "The", so the insertion is at 3 with length 2. The caret
             // going from 3 to 5 is reported as well, after the text.
             w.paragraphs[1].text = "Thexx first paragraph.";
             w.paragraphs[1].caret = 5;
         },
         {{.kind = EventKind::TextInserted, .target = p1, .index = 3, .length = 2, .text = "xx"},
          {.kind = EventKind::CaretMoved, .target = p1, .index = 5}}},
        {"a character deleted, offsets counted in characters",
         [](sample::Window& w) { w.paragraphs[2].caret = 3; },
         [](sample::Window& w) {
             // ß is character 3 but starts at byte 4, since ü before it takes two bytes; an index
             // counted in bytes would show here. The caret stays at 3, so there is no caret event.
             w.paragraphs[2].text = "Grüe aus Köln.";
             w.paragraphs[2].caret = 3;
         },
         {{.kind = EventKind::TextDeleted, .target = p2, .index = 3, .length = 1, .text = "ß"}}},
        {"a selection replaced by typing",
         [](sample::Window& w) {
             // "The " is four characters, so anchor 4 and caret 9 select "first".
             w.paragraphs[1].caret = 9;
             w.paragraphs[1].anchor = 4;
         },
         [](sample::Window& w) {
             // The deletion comes before the insertion, both at index 4, so the second index is
             // right once the first event is applied. The anchor stays at 4, so the selection goes
             // from 4..9 to 4..5 and is reported last.
             w.paragraphs[1].text = "The a paragraph.";
             w.paragraphs[1].caret = 5;
         },
         {{.kind = EventKind::TextDeleted, .target = p1, .index = 4, .length = 5, .text = "first"},
          {.kind = EventKind::TextInserted, .target = p1, .index = 4, .length = 1, .text = "a"},
          {.kind = EventKind::CaretMoved, .target = p1, .index = 5},
          {.kind = EventKind::SelectionChanged, .target = p1}}},
        {"the caret moves to another paragraph",
         [](sample::Window& w) { w.paragraphs[1].caret = 3; },
         [](sample::Window& w) { w.paragraphs[2].caret = 0; },
         {{.kind = EventKind::CaretMoved, .target = p2, .index = 0}}},
        {"a selection grows",
         [](sample::Window& w) { w.paragraphs[1].caret = 3; },
         [](sample::Window& w) {
             // The anchor is put where the caret was, so the selection goes from nothing to 3..7.
             w.paragraphs[1].anchor = 3;
             w.paragraphs[1].caret = 7;
         },
         {{.kind = EventKind::CaretMoved, .target = p1, .index = 7},
          {.kind = EventKind::SelectionChanged, .target = p1}}},
        {"the title changes",
         nothing,
         [](sample::Window& w) { w.title = "report.odt • — qelt"; },
         {{.kind = EventKind::NameChanged, .target = FRAME_ID, .text = "report.odt • — qelt"}}},
        {"a menu opens",
         nothing,
         [](sample::Window& w) { w.menu_open = true; },
         {{.kind = EventKind::ChildAdded,
           .target = sample::FILE_MENU,
           .index = 0,
           .child = sample::OPEN_ITEM},
          {.kind = EventKind::ChildAdded,
           .target = sample::FILE_MENU,
           .index = 1,
           .child = sample::SAVE_ITEM},
          {.kind = EventKind::StateChanged,
           .target = sample::FILE_MENU,
           .index = 1,
           .state = "expanded"}}},
        {"a paragraph inserted and one removed",
         nothing,
         [](sample::Window& w) {
             // Children are matched by id, so the two remaining paragraphs cause no events
             // although their indexes shift. The new block's index, 2, counts after the removal:
             // two children are left, and it follows them.
             w.paragraphs.erase(w.paragraphs.begin());
             w.paragraphs.push_back({sample::block(9), Role::Paragraph, 0, "New.", {}, {}, {}});
         },
         {{.kind = EventKind::ChildRemoved,
           .target = DOCUMENT_ID,
           .index = 0,
           .child = sample::block(0)},
          {.kind = EventKind::ChildAdded,
           .target = DOCUMENT_ID,
           .index = 2,
           .child = sample::block(9)}}},
        {"focus moves from the find field to the document",
         [](sample::Window& w) { w.find_focused = true; },
         [](sample::Window& w) {
             // The index of a state event is the new value: 0 for focus lost, 1 for focus gained.
             // The loss is told first, then the gain, then a single Focus event for the document.
             w.find_focused = false;
             w.document_focused = true;
         },
         {{.kind = EventKind::StateChanged,
           .target = sample::FIND_FIELD,
           .index = 0,
           .state = "focused"},
          {.kind = EventKind::StateChanged, .target = DOCUMENT_ID, .index = 1, .state = "focused"},
          {.kind = EventKind::Focus, .target = DOCUMENT_ID}}},
        {"the window loses the input focus",
         nothing,
         [](sample::Window& w) { w.active = false; },
         {{.kind = EventKind::WindowDeactivated, .target = FRAME_ID}}},
        {"text of a block off the screen changes unannounced",
         [](sample::Window& w) { w.paragraphs[2].states.offscreen = true; },
         [](sample::Window& w) { w.paragraphs[2].text = "Other."; },
         {}},
        {"a find field's text changes",
         nothing,
         [](sample::Window& w) { w.find_text = "Köln"; },
         {{.kind = EventKind::TextInserted,
           .target = sample::FIND_FIELD,
           .index = 0,
           .length = 4,
           .text = "Köln"}}},
    };
    for (const Case& c : cases) {
        sample::Window w = sample::default_window();
        c.before(w);
        // This tree must be built before the change runs, since both steps edit the same window.
        Tree before = sample::tree_of(w);
        c.change(w);
        Tree after = sample::tree_of(w);
        std::vector<Event> events = compare(before, after);
        EXPECT_EQ(events, c.events) << c.name << ":\n" << describe(events);
    }
}

TEST(Compare, AnnouncesTheWindowAndItsFocusWhenTheTreeFirstAppears) {
    sample::Window w = sample::default_window();
    w.document_focused = true;
    // Only the frame is announced as a child, under target 0. The menus, the find field and the
    // blocks inside it get no events of their own; the focused document is reported as if it had
    // just gained the focus.
    std::vector<Event> events = compare(Tree(), sample::tree_of(w));
    EXPECT_EQ(events, (std::vector<Event>{
                          {.kind = EventKind::ChildAdded, .target = 0, .child = FRAME_ID},
                          {.kind = EventKind::WindowActivated, .target = FRAME_ID},
                          {.kind = EventKind::StateChanged,
                           .target = DOCUMENT_ID,
                           .index = 1,
                           .state = "focused"},
                          {.kind = EventKind::Focus, .target = DOCUMENT_ID},
                      }))
        << describe(events);
}

TEST(Compare, SharedFarOffBlocksCostNothingAndMassChangesAreCapped) {
    sample::Window w = sample::default_window();
    // The run is held by a shared pointer, so both trees built from this window refer to the same
    // 5000 nodes.
    w.far_off = sample::far_off_blocks(5000);
    Tree before = sample::tree_of(w);
    // Scrolling: the same run, another content origin.
    EXPECT_TRUE(compare(before, sample::tree_of(w)).empty());

    // Every far-off block replaced (a new document): children events stop at the cap.
    w.far_off = sample::far_off_blocks(5000, 100'000);
    // The new ids start at block 100'000 and meet none of the old ones, so without the cap there
    // would be 5000 removals and 5000 additions.
    std::vector<Event> events = compare(before, sample::tree_of(w));
    EXPECT_EQ(events.size(), MAX_CHILD_EVENTS);
    // Removals come first, from the last index down, so each index holds when applied.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, EventKind::ChildRemoved);
    // Three visible blocks come before the 5000 far-off ones, so the last child has index 3 + 5000
    // - 1 = 5002.
    EXPECT_EQ(events[0].index, 5002);
}

} // namespace
} // namespace a11y
