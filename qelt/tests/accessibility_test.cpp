// The page in the accessibility tree: one node per paragraph or heading of the body, with the
// text as shown, the heading levels, places on the screen, and the editor's cursor.

#include "flow/flow_internal.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace qelt::testing {
namespace {

using a11y::Role;

// The document area's blocks in the last published tree.
std::vector<const a11y::Node*> blocks_of(const a11y::Snapshot& tree) {
    std::vector<const a11y::Node*> out;
    for (std::size_t i = 0; i < tree.block_count(); ++i) {
        out.push_back(&tree.block(i));
    }
    return out;
}

struct AccessibleView : ViewFixture {
    AccessibleView() {
        harness.enable_accessibility();
        // The whole body is described in the first frame, however slow the machine.
        shell->view.accessible.set_describing_time(std::chrono::seconds(60));
    }
    std::shared_ptr<const a11y::Snapshot> tree() const { return harness.accessibility->latest(); }
    a11y::NodeId id(const richedit::BlockPath& path) const {
        return shell->view.accessible.id(path);
    }
};

lumo::Document load(const std::string& name) {
    std::ifstream in(std::string(QELT_CORPUS_DIR) + "/odfdo/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto document = lumo::package::load_document(bytes.str());
    EXPECT_TRUE(document.has_value()) << name;
    return document ? std::move(*document) : make_document("");
}

TEST(PageAccessibility, BlocksHaveRolesLevelsAndTheTextAsShown) {
    AccessibleView view;
    view.open(make_document(
        "<text:h text:outline-level=\"1\">Title</text:h>"
        "<text:p>a<text:tab/>b<text:s text:c=\"300\"/>c</text:p>"
        "<text:h text:outline-level=\"300\">Level three hundred</text:h>"
        "<text:h>No level</text:h>"
        "<text:h text:outline-level=\"x\">Unreadable level</text:h>"
        "<text:h text:outline-level=\"0\">Level zero</text:h>"
        "<text:p/>"
        "<text:list><text:list-item><text:p>Item</text:p></text:list-item></text:list>"
        "<table:table><table:table-column/><table:table-row><table:table-cell><text:p>Cell</text:p>"
        "</table:table-cell></table:table-row></table:table>"
        // Not shown: a table without columns.
        "<table:table><table:table-row><table:table-cell><text:p>Hidden</text:p>"
        "</table:table-cell></table:table-row></table:table>"));
    view.frame();
    view.frame();
    const auto tree = view.tree();
    ASSERT_TRUE(tree->document.has_value());
    EXPECT_EQ(tree->widgets[*tree->document].role, Role::Document);
    struct Expected {
        richedit::BlockPath path;
        Role role;
        std::uint8_t level;
        std::string text;
    };
    const std::string spaced = "a" + std::string(lumo::flow::TAB_TEXT) + "b" +
                               std::string(lumo::flow::MAX_SPACES_SHOWN, ' ') + "c";
    const Expected expected[] = {
        {{0}, Role::Heading, 1, "Title"},
        {{1}, Role::Paragraph, 0, spaced},
        {{2}, Role::Heading, 1, "Level three hundred"},
        {{3}, Role::Heading, 1, "No level"},
        {{4}, Role::Heading, 1, "Unreadable level"},
        {{5}, Role::Heading, 0, "Level zero"}, // below 256, so taken as it is
        {{6}, Role::Paragraph, 0, ""},
        {{7, 0, 0}, Role::Paragraph, 0, "Item"},
        {{8, 1, 0, 0}, Role::Paragraph, 0, "Cell"},
    };
    const auto blocks = blocks_of(*tree);
    ASSERT_EQ(blocks.size(), std::size(expected));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(blocks[i]->id, view.id(e.path)) << i;
        EXPECT_EQ(blocks[i]->role, e.role) << i;
        EXPECT_EQ(blocks[i]->level, e.level) << i;
        EXPECT_EQ(blocks[i]->text, e.text) << i;
        EXPECT_FALSE(blocks[i]->states.offscreen) << i << " " << blocks[i]->bounds.y;
        EXPECT_FALSE(blocks[i]->states.editable) << i;
    }
    // The text as laid out, and its place: the box the flow gave the paragraph, in the
    // coordinates of the area's content, and a row with the boundaries of its characters.
    const lumo::flow::TracedParagraph& traced = view.paragraph(1);
    EXPECT_EQ(traced.text, spaced);
    const a11y::Node& node = *blocks[1];
    EXPECT_FLOAT_EQ(node.bounds.y + tree->content_y, traced.box.min.y);
    EXPECT_FLOAT_EQ(node.bounds.height, traced.box.height());
    EXPECT_GT(node.rows.size(), 1u); // the spaces wrap
    ASSERT_FALSE(node.rows.empty());
    EXPECT_EQ(node.rows[0].start, 0);
    ASSERT_GE(node.rows[0].edges.size(), 3u);
    EXPECT_FLOAT_EQ(node.rows[0].edges[0] + tree->content_x, traced.origin.x);
    EXPECT_LT(node.rows[0].edges[0], node.rows[0].edges[1]);
}

// A long body: the blocks on the screen are laid out, the others described from the document,
// all in document order, and they keep their ids as the page scrolls.
TEST(PageAccessibility, FarOffBlocksAreThereAndScrollingKeepsTheirIds) {
    AccessibleView view;
    view.shell->show_side_panel = true;
    std::string body;
    constexpr std::size_t COUNT = 300;
    for (std::size_t i = 0; i < COUNT; ++i) {
        body += i % 30 == 0 ? "<text:h text:outline-level=\"2\">Part " + std::to_string(i / 30) +
                                  "</text:h>"
                            : "<text:p>Paragraph " + std::to_string(i) + "</text:p>";
    }
    view.open(make_document(body));
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    auto tree = view.tree();
    auto blocks = blocks_of(*tree);
    ASSERT_EQ(blocks.size(), COUNT);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < COUNT; ++i) {
        EXPECT_EQ(blocks[i]->id, view.id({i})) << i;
        EXPECT_EQ(blocks[i]->role, i % 30 == 0 ? Role::Heading : Role::Paragraph) << i;
        shown += blocks[i]->states.offscreen ? 0 : 1;
    }
    EXPECT_GT(shown, 5u);
    EXPECT_LT(shown, 100u);
    EXPECT_FALSE(blocks[0]->states.offscreen);
    EXPECT_TRUE(blocks[COUNT - 1]->states.offscreen);
    EXPECT_EQ(blocks[COUNT - 1]->text, "Paragraph 299");
    EXPECT_EQ(blocks[270]->text, "Part 9");
    EXPECT_EQ(blocks[270]->level, 2);

    // The outline's row for part 9 jumps there: its heading is on the screen, the first is not.
    const a11y::Node* row = nullptr;
    for (const a11y::Node& widget : tree->widgets) {
        if (widget.role == Role::ListItem && widget.name == "Part 9") {
            row = &widget;
        }
    }
    ASSERT_NE(row, nullptr);
    view.harness.activate(row->id);
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    tree = view.tree();
    blocks = blocks_of(*tree);
    ASSERT_EQ(blocks.size(), COUNT);
    EXPECT_FALSE(blocks[270]->states.offscreen);
    EXPECT_TRUE(blocks[0]->states.offscreen);
    for (std::size_t i = 0; i < COUNT; ++i) {
        EXPECT_EQ(blocks[i]->id, view.id({i})) << i;
    }
    // Its place in the content's coordinates is where the flow put it.
    for (const lumo::flow::TracedParagraph& traced : view.trace.paragraphs) {
        if (traced.path == richedit::BlockPath{270}) {
            EXPECT_FLOAT_EQ(blocks[270]->bounds.y + tree->content_y, traced.box.min.y);
        }
    }
}

// The description of the whole body names the blocks as the flow does and gives them the text
// the flow lays out; a path the flow meets again (a repeated cell, the text boxes of two frames in
// one paragraph) counts once. The first frame lays out every block, so the trace holds them all.
void expect_described_as_laid_out(AccessibleView& view, const std::string& name) {
    view.frame();
    std::map<a11y::NodeId, std::string> laid_out;
    std::optional<richedit::BlockPath> last;
    for (const lumo::flow::TracedParagraph& p : view.trace.paragraphs) {
        if (last && !(*last < p.path)) {
            continue;
        }
        last = p.path;
        bool empty = p.text == " " && (p.spans.empty() || p.spans.back().model_end == 0);
        laid_out.emplace(view.id(p.path), empty ? std::string() : p.text);
    }
    const auto blocks = blocks_of(*view.tree());
    EXPECT_EQ(blocks.size(), laid_out.size()) << name;
    for (const a11y::Node* block : blocks) {
        auto it = laid_out.find(block->id);
        ASSERT_NE(it, laid_out.end()) << name << ": " << block->text;
        EXPECT_EQ(block->text, it->second) << name;
    }
}

TEST(PageAccessibility, DescribedBlocksMatchTheLaidOutOnesInCorpusDocuments) {
    for (const char* name : {"md_sample.odt", "lpod_styles.odt", "dormeur_notes.odt",
                             "collection.odt", "tracked_changes.odt", "user_fields.odt"}) {
        AccessibleView view;
        view.open(load(name));
        expect_described_as_laid_out(view, name);
    }
}

TEST(PageAccessibility, DescribedBlocksMatchTheLaidOutOnesInFramesAndRepeatedCells) {
    AccessibleView view;
    const std::string box =
        "<draw:frame svg:width=\"100pt\"><draw:text-box><text:p>In a box</text:p>"
        "<text:p>Second</text:p></draw:text-box></draw:frame>";
    view.open(make_document(
        "<text:p>Before " + box + " between " + box +
        " after</text:p>"
        "<table:table><table:table-column table:number-columns-repeated=\"3\"/><table:table-row>"
        "<table:table-cell table:number-columns-repeated=\"3\"><text:p>Thrice</text:p>"
        "</table:table-cell></table:table-row></table:table>"
        "<text:p>End</text:p>"));
    expect_described_as_laid_out(view, "frames and cells");
    std::vector<std::string> texts;
    for (const a11y::Node* block : blocks_of(*view.tree())) {
        texts.push_back(block->text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Before  between  after", "In a box", "Second",
                                               "Thrice", "End"}));
}

// A long body is described a slice in each frame; after a change the old description serves
// until the new one is made.
TEST(PageAccessibility, ALongBodyIsDescribedOverSeveralFrames) {
    AccessibleView view;
    view.shell->view.accessible.set_describing_time(std::chrono::microseconds(0));
    std::string body;
    constexpr std::size_t COUNT = 200;
    for (std::size_t i = 0; i < COUNT; ++i) {
        body += "<text:p>Paragraph " + std::to_string(i) + "</text:p>";
    }
    view.open(make_document(body));
    view.frame();
    EXPECT_TRUE(view.shell->view.accessible.describing());
    EXPECT_LT(blocks_of(*view.tree()).size(), COUNT);
    auto describe = [&] {
        for (int i = 0; i < 50 && view.shell->view.accessible.describing(); ++i) {
            view.frame();
        }
        ASSERT_FALSE(view.shell->view.accessible.describing());
    };
    describe();
    EXPECT_EQ(blocks_of(*view.tree()).size(), COUNT);
    EXPECT_EQ(blocks_of(*view.tree()).back()->text, "Paragraph 199");

    auto model = lumo::edit::make_editor_model(*view.shell->document, view.shell->history);
    ASSERT_TRUE(model.has_value());
    richedit::EditorPosition end{{COUNT - 1}, 13};
    ASSERT_TRUE(model->apply(richedit::ReplaceCommand{end, end, "!"}, true).has_value());
    model.reset();
    view.frame();
    EXPECT_TRUE(view.shell->view.accessible.describing());
    EXPECT_EQ(blocks_of(*view.tree()).size(), COUNT);
    EXPECT_EQ(blocks_of(*view.tree()).back()->text, "Paragraph 199");
    describe();
    EXPECT_EQ(blocks_of(*view.tree()).back()->text, "Paragraph 199!");
}

TEST(PageAccessibility, CaretAndSelectionComeFromTheEditorState) {
    using richedit::BlockPath;
    using richedit::EditorPosition;
    using richedit::MappedSpan;
    // "a" TAB "bc": the tab shows as four characters standing for one.
    const std::vector<MappedSpan> spans{
        {0, 1, 0, 1, false}, {1, 5, 1, 2, true}, {5, 7, 2, 4, false}};
    const BlockPath here{3};
    const BlockPath there{5};
    struct Case {
        bool focused;
        EditorPosition anchor;
        EditorPosition cursor;
        std::int32_t caret;
        std::int32_t anchor_shown;
    };
    const Case cases[] = {
        {true, {here, 0}, {here, 0}, 0, 0},    // a collapsed cursor
        {true, {here, 2}, {here, 4}, 7, 5},    // after the tab: four characters further
        {true, {here, 4}, {here, 1}, 1, 7},    // the cursor before the anchor
        {true, {there, 2}, {here, 3}, 6, 6},   // the anchor elsewhere: no selection here
        {true, {here, 2}, {there, 3}, -1, -1}, // the cursor elsewhere: nothing here
        {false, {here, 0}, {here, 2}, -1, -1}, // the editor does not have the focus
        {true, {here, 0}, {here, 99}, 7, 0},   // past the end: at the end
    };
    for (const Case& c : cases) {
        richedit::EditorState editor;
        editor.selection = richedit::EditorSelection{c.anchor, c.cursor};
        auto got = lumo::flow::accessible_selection(&editor, c.focused, here, spans, 7);
        EXPECT_EQ(got, std::pair(c.caret, c.anchor_shown))
            << c.anchor.offset << " " << c.cursor.offset;
    }
    richedit::EditorState none;
    EXPECT_EQ(lumo::flow::accessible_selection(&none, true, here, spans, 7), std::pair(-1, -1));
    EXPECT_EQ(lumo::flow::accessible_selection(nullptr, true, here, spans, 7), std::pair(-1, -1));
}

TEST(PageAccessibility, EditModeMarksTheBlocksEditableAndANewDocumentGetsNewIds) {
    AccessibleView view;
    view.open(make_document("<text:p>One</text:p>"));
    view.frame();
    view.frame();
    const a11y::NodeId first = blocks_of(*view.tree()).at(0)->id;
    view.shell->edit_mode = true;
    view.frame();
    EXPECT_TRUE(blocks_of(*view.tree()).at(0)->states.editable);
    EXPECT_TRUE(view.tree()->widgets[*view.tree()->document].states.editable);
    EXPECT_EQ(blocks_of(*view.tree()).at(0)->id, first);

    view.shell->view.accessible.document_opened();
    view.frame();
    EXPECT_NE(blocks_of(*view.tree()).at(0)->id, first);
}

} // namespace
} // namespace qelt::testing
