// The pointer on the page outside the editor's own handling: links (hand, tooltip, following
// them by mode) and the text selected and copied in view mode and in read-only paragraphs.

#include "gui/inspect.hpp"
#include "view_support.hpp"

namespace qelt::testing {
namespace {

using lumo::flow::TextSelection;
using richedit::EditorPosition;

constexpr gui::Modifiers CTRL{true, false, false};
constexpr gui::Modifiers SHIFT{false, true, false};

// A window over `body` in view or edit mode, laid out twice.
struct PageView : ViewFixture {
    explicit PageView(std::string_view body, bool edit_mode = false) {
        open(make_document(body));
        shell->edit_mode = edit_mode;
        frame();
        frame();
    }

    const lumo::flow::TracedParagraph& traced(const richedit::BlockPath& path) const {
        for (const auto& p : trace.paragraphs) {
            if (p.path == path) {
                return p;
            }
        }
        throw std::runtime_error("paragraph not laid out");
    }

    // Where display boundary `index` of the paragraph at `path` stands on screen, in the middle
    // of its row, moved by `dx`.
    ImVec2 at(const richedit::BlockPath& path, std::size_t index, float dx = 0) const {
        const auto& p = traced(path);
        const text::Rect r = p.galley->cursor_rect(index, false);
        return ImVec2(p.origin.x + r.min.x + dx, p.origin.y + (r.min.y + r.max.y) / 2);
    }

    // One frame; what the pointer looked like and whether a tooltip was shown in it.
    void look() {
        trace = {};
        shell->view.trace = &trace;
        harness.run_frame([this](gui::Frame& f) {
            update()(f);
            cursor = ImGui::GetMouseCursor();
            const auto tip = gui::find_window("##Tooltip_00");
            tooltip = tip && tip->shown;
        });
        shell->view.trace = nullptr;
    }

    void hover(ImVec2 point) {
        harness.mouse_move(point);
        look();
        look();
    }

    // The last frame is the release's: a link clicked waits in `pending_jump` after it.
    void click(ImVec2 point, int count = 1, std::optional<gui::Modifiers> modifiers = {}) {
        harness.click(point, update(), count, modifiers);
    }

    void drag(ImVec2 from, ImVec2 to) {
        harness.mouse_move(from);
        frame();
        harness.mouse_button(true);
        frame();
        harness.mouse_move(to);
        frame();
        harness.mouse_button(false);
        frame();
    }

    void copy() {
        harness.press(SDLK_c, CTRL);
        frame();
    }

    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    bool tooltip = false;
};

std::string linked(std::string_view target) {
    return "<text:p>go <text:a xlink:type=\"simple\" xlink:href=\"" + std::string(target) +
           "\">there</text:a> now</text:p>";
}

enum class Mode { View, Edit, EditCtrl };

struct LinkCase {
    const char* target;
    bool followed; // hand and click in view mode
    bool internal; // a jump rather than an opened URL
};

const LinkCase LINK_CASES[] = {
    {"#bm", true, true},         {"#", false, false},       {"HTTP://x", true, false},
    {"mailto:a@b", true, false}, {"ftp://x", false, false}, {"file:///etc/passwd", false, false},
    {"nocolon", false, false},   {"", false, false},
};

TEST(PageLinks, HandTooltipAndClickByTargetAndMode) {
    for (const LinkCase& c : LINK_CASES) {
        for (Mode mode : {Mode::View, Mode::Edit, Mode::EditCtrl}) {
            SCOPED_TRACE(std::string(c.target) + " mode " + std::to_string(static_cast<int>(mode)));
            PageView view(linked(c.target) +
                              "<text:p><text:bookmark text:name=\"bm\"/>mark</text:p>",
                          mode != Mode::View);
            const bool ctrl = mode == Mode::EditCtrl;
            const bool activatable = c.followed && mode != Mode::Edit;
            view.harness.hold_modifiers(ctrl ? std::optional{CTRL} : std::nullopt);
            view.hover(view.at({0}, 5));
            EXPECT_EQ(view.tooltip, c.followed);
            EXPECT_EQ(view.cursor == ImGuiMouseCursor_Hand, activatable);
            view.click(view.at({0}, 5), 1, ctrl ? std::optional{CTRL} : std::nullopt);
            const bool opened = activatable && !c.internal;
            EXPECT_EQ(view.harness.opened_urls,
                      opened ? std::vector<std::string>{c.target} : std::vector<std::string>{});
            EXPECT_EQ(view.shell->view.pending_jump,
                      activatable && c.internal ? std::optional<std::string>("bm") : std::nullopt);
            if (mode != Mode::View) {
                // The press placed the editor's cursor in both cases.
                EXPECT_EQ(view.shell->editor.selection->cursor.path, richedit::BlockPath{0});
            }
        }
    }
}

TEST(PageLinks, InternalLinkBringsTheBookmarkedParagraphToTheTopInTheNextFrame) {
    std::string body = linked("#bm");
    for (int i = 0; i < 80; ++i) {
        body += "<text:p>filler " + std::to_string(i) + "</text:p>";
    }
    body += "<text:p>before <text:bookmark-start text:name=\"bm\"/>mark</text:p>";
    PageView view(body);
    view.click(view.at({0}, 5));
    ASSERT_EQ(view.shell->view.pending_jump, "bm");
    view.frame();
    ASSERT_EQ(view.trace.scrolls.size(), 1u);
    EXPECT_EQ(view.trace.scrolls[0].rect.min.y, view.traced({81}).box.min.y);
    EXPECT_EQ(view.trace.scrolls[0].ratio, 0.0f);
    EXPECT_FALSE(view.shell->view.pending_jump);
}

// "go there now": the link holds characters 3 to 8. Just left of its right end the character
// under the pointer is the link's last; just right of it, the space after.
TEST(PageLinks, AtTheLinksRightEdgeTheCharacterBeforeTheBoundaryCounts) {
    PageView view(linked("https://example.org"));
    view.hover(view.at({0}, 8, -1.5f));
    EXPECT_TRUE(view.tooltip);
    view.hover(view.at({0}, 8, 1.5f));
    EXPECT_FALSE(view.tooltip);
    view.hover(view.at({0}, 3, -1.5f));
    EXPECT_FALSE(view.tooltip);
    view.hover(view.at({0}, 3, 1.5f));
    EXPECT_TRUE(view.tooltip);
}

TEST(PageLinks, ADragStartingOnALinkOpensNothingAndSelects) {
    PageView view(linked("https://example.org"));
    view.drag(view.at({0}, 4), view.at({0}, 11));
    EXPECT_TRUE(view.harness.opened_urls.empty());
    EXPECT_FALSE(view.shell->view.pending_jump);
    ASSERT_TRUE(view.shell->view.selection);
    EXPECT_EQ(view.shell->view.selection->anchor, (EditorPosition{{0}, 4}));
    EXPECT_EQ(view.shell->view.selection->cursor, (EditorPosition{{0}, 11}));
}

const char* const THREE = "<text:p>alpha</text:p><text:p>beta</text:p><text:p>gamma</text:p>";

TEST(PageSelection, DragAcrossThreeParagraphsSelectsAndCopiesInDocumentOrder) {
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "anchor after the cursor" : "anchor first");
        PageView view(THREE);
        const ImVec2 start = view.at({0}, 2);
        const ImVec2 end = view.at({2}, 3);
        view.drag(backwards ? end : start, backwards ? start : end);
        ASSERT_TRUE(view.shell->view.selection);
        EXPECT_FALSE(view.shell->view.selection->dragging);
        using Range = std::pair<std::size_t, std::size_t>;
        EXPECT_EQ(view.traced({0}).selection, (Range{2, 5}));
        EXPECT_EQ(view.traced({1}).selection, (Range{0, 4}));
        EXPECT_EQ(view.traced({2}).selection, (Range{0, 3}));
        view.copy();
        EXPECT_EQ(view.harness.clipboard, "pha\nbeta\ngam");
        // The editor knows nothing of it.
        EXPECT_FALSE(view.shell->editor.selection);
        EXPECT_TRUE(view.shell->editor.recording.empty());
    }
}

TEST(PageSelection, ShiftClickExtendsAndDoubleClickSelectsAWord) {
    PageView view("<text:p>one two_2 three</text:p><text:p>four</text:p>");
    view.click(view.at({0}, 1));
    view.click(view.at({1}, 2), 1, SHIFT);
    EXPECT_EQ(view.shell->view.selection->anchor, (EditorPosition{{0}, 1}));
    EXPECT_EQ(view.shell->view.selection->cursor, (EditorPosition{{1}, 2}));
    view.click(view.at({0}, 6), 2);
    EXPECT_EQ(view.shell->view.selection->anchor, (EditorPosition{{0}, 4}));
    EXPECT_EQ(view.shell->view.selection->cursor, (EditorPosition{{0}, 9}));
    view.copy();
    EXPECT_EQ(view.harness.clipboard, "two_2");
}

TEST(PageSelection, CopyWithNothingSelectedLeavesTheClipboard) {
    PageView view(THREE);
    view.harness.clipboard = "kept";
    view.copy();
    EXPECT_EQ(view.harness.clipboard, "kept");
    view.click(view.at({1}, 2));
    view.copy();
    EXPECT_EQ(view.harness.clipboard, "kept");
}

TEST(PageSelection, CopiesTheTextAsShownWithEmptyParagraphsAsEmptyLines) {
    PageView view(
        "<text:p>a<text:tab/>b</text:p><text:p/><text:p>c<text:s text:c=\"2\"/>d</text:p>");
    view.drag(view.at({0}, 0), view.at({2}, 4));
    view.copy();
    EXPECT_EQ(view.harness.clipboard, "a    b\n\nc  d");
}

// The page lays out only what is near the view: the frame that copies still collects every
// paragraph between the ends, however far below the view they lie.
TEST(PageSelection, CopiesParagraphsFarFromTheView) {
    std::string body;
    for (int i = 0; i < 3000; ++i) {
        body += "<text:p>p" + std::to_string(i) + "</text:p>";
    }
    PageView view(body);
    view.shell->view.selection = TextSelection{EditorPosition{{10}, 1}, EditorPosition{{2990}, 1}};
    view.copy();
    const std::string& copied = view.harness.clipboard;
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 2980);
    EXPECT_TRUE(copied.starts_with("10\np11\n")) << copied.substr(0, 20);
    EXPECT_TRUE(copied.ends_with("\np2989\np")) << copied.substr(copied.size() - 20);
}

TEST(PageSelection, DroppedWhenTheModeOrTheDocumentChanges) {
    PageView view(THREE);
    view.drag(view.at({0}, 1), view.at({1}, 2));
    ASSERT_TRUE(view.shell->view.selection);
    view.shell->edit_mode = true;
    view.frame();
    EXPECT_FALSE(view.shell->view.selection);
    view.shell->edit_mode = false;
    view.frame();
    view.drag(view.at({0}, 1), view.at({1}, 2));
    ASSERT_TRUE(view.shell->view.selection);
    ++view.shell->history.generation;
    view.frame();
    EXPECT_FALSE(view.shell->view.selection);
}

// A paragraph in a text box stands in the text, read-only in edit mode: it is selected and
// copied as in view mode, while the editor's own selection stays as it was.
TEST(PageSelection, ReadOnlyParagraphInEditMode) {
    PageView view("<text:p>edit me</text:p><text:p>x<draw:frame svg:width=\"200pt\"><draw:text-box>"
                  "<text:p>boxed words</text:p></draw:text-box></draw:frame></text:p>",
                  true);
    view.click(view.at({0}, 2));
    const auto editor_selection = view.shell->editor.selection;
    ASSERT_TRUE(editor_selection);
    const richedit::BlockPath boxed{1, 0, 0};
    ASSERT_TRUE(view.traced(boxed).read_only);
    view.drag(view.at(boxed, 0), view.at(boxed, 5));
    EXPECT_EQ(view.shell->editor.selection, editor_selection);
    view.copy();
    EXPECT_EQ(view.harness.clipboard, "boxed");
    // A press in the editable text gives the editor the keyboard back and drops the page's
    // selection.
    view.click(view.at({0}, 4));
    view.frame();
    EXPECT_FALSE(view.shell->view.selection);
    EXPECT_EQ(view.shell->editor.selection->cursor, (EditorPosition{{0}, 4}));
}

} // namespace
} // namespace qelt::testing
