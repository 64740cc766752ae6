// The editor's pointer on the page and what it paints, in the headless harness: presses,
// shift-presses, drags, double and triple clicks, the selection's painting across paragraphs,
// the cursor's blink, its scroll into view and the input method's rectangle.

#include "flow/flow_internal.hpp"
#include "gui/inspect.hpp"
#include "view_support.hpp"

namespace richedit {
void PrintTo(const EditorSelection& s, std::ostream* out) {
    auto position = [&](const EditorPosition& p) {
        *out << "(";
        for (std::size_t i : p.path) {
            *out << i << "/";
        }
        *out << p.offset << ")";
    };
    position(s.anchor);
    *out << "..";
    position(s.cursor);
}
} // namespace richedit

namespace qelt::testing {
namespace {

using richedit::EditorPosition;
using richedit::EditorSelection;

constexpr gui::Modifiers SHIFT{false, true, false};
constexpr gui::Modifiers CTRL{true, false, false};

// A window in edit mode over `body`, laid out twice so that the editor knows its paragraphs.
struct EditView : ViewFixture {
    explicit EditView(std::string_view body, std::string_view styles = "") {
        open(make_document(body, styles));
        shell->edit_mode = true;
        frame();
        frame();
    }

    richedit::EditorState& editor() { return shell->editor; }

    // Where display boundary `index` of the paragraph at `path` stands on screen, in the middle
    // of its row.
    ImVec2 at(const richedit::BlockPath& path, std::size_t index) {
        const richedit::LaidOutBlock& block = editor().recording.at(path);
        const text::Rect r = block.text_layout->cursor_rect(index, false);
        return ImVec2(block.origin.x + r.min.x, block.origin.y + (r.min.y + r.max.y) / 2);
    }

    void click(ImVec2 point, int count = 1, std::optional<gui::Modifiers> modifiers = {}) {
        harness.click(point, update(), count, modifiers);
        frame();
    }

    std::optional<EditorSelection> selection() { return editor().selection; }

    const lumo::flow::TracedParagraph* traced(const richedit::BlockPath& path) {
        for (const auto& p : trace.paragraphs) {
            if (p.path == path) {
                return &p;
            }
        }
        return nullptr;
    }
};

EditorSelection collapsed(std::size_t block, std::size_t offset) {
    return {{{block}, offset}, {{block}, offset}};
}

TEST(EditorPointer, PressPlacesTheCursorAndTakesTheFocus) {
    EditView view("<text:p>Hello world</text:p><text:p>second</text:p>");
    // Before any click the cursor stands at the start of the body.
    EXPECT_EQ(view.selection(), collapsed(0, 0));
    view.click(view.at({0}, 6));
    EXPECT_EQ(view.selection(), collapsed(0, 6));
    EXPECT_EQ(view.focus(), view.editor().id);
    EXPECT_FALSE(view.editor().dragging);
    // Typing now goes into the paragraph.
    view.harness.type("X");
    view.frame();
    EXPECT_EQ(view.paragraph(0).text, "Hello Xworld");
}

TEST(EditorPointer, ShiftPressInAnotherParagraphKeepsTheAnchor) {
    EditView view("<text:p>first line</text:p><text:p>second line</text:p>");
    view.click(view.at({0}, 3));
    view.click(view.at({1}, 4), 1, SHIFT);
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 3}, {{1}, 4}}));
    // Painted: the end of the first, the start of the second.
    EXPECT_EQ(view.traced({0})->selection, (std::pair<std::size_t, std::size_t>{3, 10}));
    EXPECT_EQ(view.traced({1})->selection, (std::pair<std::size_t, std::size_t>{0, 4}));
}

// A tab is four displayed spaces for one character: the nearer end wins, the middle goes before.
TEST(EditorPointer, PressInsideATabSnapsToItsNearerEnd) {
    EditView view("<text:p>a<text:tab/>b</text:p>");
    view.click(view.at({0}, 3)); // two spaces into the tab
    EXPECT_EQ(view.selection(), collapsed(0, 1));
    view.click(view.at({0}, 4)); // three spaces in
    EXPECT_EQ(view.selection(), collapsed(0, 2));
}

TEST(EditorPointer, DragOntoTheNextParagraphAndReleaseOutside) {
    EditView view("<text:p>first line</text:p><text:p>second line</text:p>");
    view.harness.mouse_move(view.at({0}, 2));
    view.frame();
    view.harness.mouse_button(true);
    view.frame();
    EXPECT_TRUE(view.editor().dragging);
    view.harness.mouse_move(view.at({1}, 5));
    view.frame();
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 2}, {{1}, 5}}));
    // Beside every paragraph the cursor stays; below the last one it goes to its end; the
    // release there ends the drag.
    view.harness.mouse_move(ImVec2(995, view.at({1}, 5).y));
    view.frame();
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 2}, {{1}, 5}}));
    view.harness.mouse_move(ImVec2(995, 700));
    view.frame();
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 2}, {{1}, 11}}));
    view.harness.mouse_button(false);
    view.frame();
    EXPECT_FALSE(view.editor().dragging);
    view.harness.mouse_move(view.at({0}, 8));
    view.frame();
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 2}, {{1}, 11}}));
}

TEST(EditorPointer, DoubleClickSelectsAWordOfLettersDigitsAndUnderscores) {
    struct Case {
        std::size_t at;
        std::size_t start;
        std::size_t end;
    };
    for (const Case& c : {Case{2, 0, 4}, Case{4, 0, 4}, Case{6, 5, 7}}) {
        EditView view("<text:p>ab_1 cd</text:p>");
        view.click(view.at({0}, c.at), 2);
        EXPECT_EQ(view.selection(), (EditorSelection{{{0}, c.start}, {{0}, c.end}})) << c.at;
        EXPECT_FALSE(view.editor().prefer_next_row);
    }
}

TEST(EditorPointer, TripleClickSelectsTheWholeParagraph) {
    EditView view("<text:p>one two<text:s text:c=\"3\"/>three</text:p><text:p>next</text:p>");
    view.click(view.at({0}, 5), 3);
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 0}, {{0}, 15}}));
    EXPECT_EQ(view.traced({0})->selection, (std::pair<std::size_t, std::size_t>{0, 15}));
}

// A press on blank page space puts the cursor at the nearest place: between two blocks at the
// end of the one above, below the last block at its end, beside a block in it.
TEST(EditorPointer, PressOnBlankSpacePlacesTheCursorAtTheNearestPlace) {
    EditView view(
        "<text:p text:style-name=\"Spaced\">first</text:p><text:p>second</text:p>",
        R"(<style:style style:name="Spaced" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="40pt"/></style:style>)");
    view.click(view.at({0}, 2));
    const lumo::flow::TracedParagraph first = *view.traced({0});
    const lumo::flow::TracedParagraph second = *view.traced({1});
    ASSERT_GT(second.box.min.y - first.box.max.y, 20.0f);
    view.click(ImVec2(first.box.min.x + 5, (first.box.max.y + second.box.min.y) / 2));
    EXPECT_EQ(view.selection(), collapsed(0, 5));
    // Focused: the cursor is painted and typing reaches the paragraph.
    EXPECT_EQ(view.focus(), view.editor().id);
    view.frame();
    EXPECT_TRUE(view.traced({0})->cursor.has_value());
    view.harness.type("x");
    view.frame();
    EXPECT_EQ(view.paragraph(0).text, "firstx");

    view.click(ImVec2(second.box.min.x + 5, second.box.max.y + 60));
    EXPECT_EQ(view.selection(), collapsed(1, 6));
    // Left of the page's text, at the height of the second paragraph's middle: its start.
    view.click(ImVec2(second.box.min.x - 10, (second.box.min.y + second.box.max.y) / 2));
    EXPECT_EQ(view.selection(), collapsed(1, 0));
}

// Ctrl+F hands the keys to the find field: what is typed before the field has them reaches no
// widget, and never the page.
TEST(EditorPointer, FindTakesTheKeysFromThePage) {
    EditView view("<text:p>first</text:p>");
    view.click(view.at({0}, 2));
    ASSERT_EQ(view.focus(), view.editor().id);
    view.harness.press(SDLK_f, CTRL);
    view.harness.type("x");
    view.frame();
    view.frame();
    EXPECT_TRUE(view.shell->find_bar.open);
    EXPECT_NE(view.focus(), view.editor().id);
    EXPECT_EQ(view.paragraph(0).text, "first");
}

TEST(EditorPointer, SelectionOverThreeParagraphsIsPaintedWithTheAnchorAfterTheCursor) {
    EditView view("<text:p>alpha</text:p><text:p>beta</text:p><text:p>gamma</text:p>");
    view.click(view.at({0}, 0));
    for (bool anchor_first : {true, false}) {
        EditorPosition start{{0}, 2};
        EditorPosition end{{2}, 3};
        view.editor().selection =
            anchor_first ? EditorSelection{start, end} : EditorSelection{end, start};
        view.frame();
        using Range = std::pair<std::size_t, std::size_t>;
        EXPECT_EQ(view.traced({0})->selection, (Range{2, 5}));
        EXPECT_EQ(view.traced({1})->selection, (Range{0, 4}));
        EXPECT_EQ(view.traced({2})->selection, (Range{0, 3}));
        EXPECT_EQ(view.traced({2})->cursor.has_value(), anchor_first);
        EXPECT_EQ(view.traced({0})->cursor.has_value(), !anchor_first);
    }
}

TEST(EditorPointer, WithoutTheFocusNeitherSelectionNorCursorIsPainted) {
    EditView view("<text:p>alpha</text:p><text:p>beta</text:p>");
    view.click(view.at({0}, 1));
    view.editor().selection = EditorSelection{{{0}, 1}, {{1}, 2}};
    view.frame();
    ASSERT_TRUE(view.traced({0})->selection.has_value());
    // Escape ends the focus and keeps the selection.
    view.harness.press(SDLK_ESCAPE);
    view.frame();
    EXPECT_EQ(view.selection(), (EditorSelection{{{0}, 1}, {{1}, 2}}));
    for (const auto& p : view.trace.paragraphs) {
        EXPECT_FALSE(p.selection.has_value());
        EXPECT_FALSE(p.cursor.has_value());
    }
    // What is typed next gives the page the keyboard back and replaces the selection.
    view.harness.type("z");
    view.frame();
    view.frame();
    EXPECT_EQ(view.paragraph(0).text, "azta");
}

TEST(EditorPointer, CursorBlinksFromTheLastInput) {
    EditView view("<text:p>alpha</text:p>");
    view.click(view.at({0}, 2));
    struct Phase {
        double since_input;
        bool shown;
        int repaint_ms; // about
    };
    for (const Phase& p : {Phase{0.1, true, 700}, Phase{0.5, true, 300}, Phase{0.9, false, 300},
                           Phase{1.3, true, 700}}) {
        // The frame advances the clock by one sixtieth of a second before the cursor is painted.
        view.editor().input_time = ImGui::GetTime() + 1.0 / 60.0 - p.since_input;
        view.frame();
        ASSERT_TRUE(view.traced({0})->cursor.has_value());
        EXPECT_EQ(view.traced({0})->cursor_shown, p.shown) << p.since_input;
        ASSERT_TRUE(view.outcome.repaint_after.has_value());
        EXPECT_NEAR(static_cast<double>(view.outcome.repaint_after->count()), p.repaint_ms, 2.0)
            << p.since_input;
    }
}

// The scroll area of the page, as the toolkit holds it.
std::optional<gui::WindowState> page_window() {
    return gui::find_window("##document-scroll");
}

TEST(EditorPointer, TheCursorIsScrolledIntoViewWithTheLeastScroll) {
    std::string body;
    for (int i = 0; i < 80; ++i) {
        body += "<text:p>paragraph " + std::to_string(i) + "</text:p>";
    }
    EditView view(body);
    view.click(view.at({0}, 3));
    ASSERT_TRUE(page_window());
    EXPECT_EQ(page_window()->scroll_y, 0.0f);
    view.harness.press(SDLK_END, CTRL);
    // The input pass asks, the cursor's paragraph scrolls, the toolkit moves in the next frame.
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    EXPECT_EQ(view.selection(), collapsed(79, 12));
    EXPECT_EQ(view.editor().reveal, richedit::RevealRequest::Idle);
    std::optional<gui::WindowState> window = page_window();
    ASSERT_TRUE(window);
    const text::Rect cursor = *view.traced({79})->cursor;
    // Just inside the bottom edge: shown with its margin, no further.
    EXPECT_NEAR(cursor.max.y + lumo::flow::CURSOR_SCROLL_MARGIN, window->inner.max.y, 1.0f);
    // Back to the top: the least scroll puts the cursor just below the top edge.
    view.harness.press(SDLK_HOME, CTRL);
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    window = page_window();
    ASSERT_TRUE(window);
    const text::Rect top = *view.traced({0})->cursor;
    EXPECT_NEAR(top.min.y - lumo::flow::CURSOR_SCROLL_MARGIN,
                std::max(window->inner.min.y, view.traced({0})->box.min.y - 4.0f), 4.0f);
}

TEST(EditorPointer, TheInputMethodIsToldWhereTheCursorIs) {
    EditView view("<text:p>alpha</text:p><text:p>beta</text:p>");
    view.click(view.at({1}, 2));
    const text::Rect cursor = *view.traced({1})->cursor;
    ASSERT_TRUE(view.harness.text_input_rect.has_value());
    EXPECT_EQ(view.harness.text_input_rect->first.x, cursor.min.x);
    EXPECT_EQ(view.harness.text_input_rect->first.y, cursor.min.y);
    EXPECT_EQ(view.harness.text_input_rect->second.y, cursor.max.y);
}

} // namespace
} // namespace qelt::testing
