// The undo history as the bridge fills it and the shell's Undo, Redo and save move it.

#include "bridge_test_support.hpp"
#include "lumo-core/package.hpp"
#include "shell/shell_internal.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace lumo;
using bridge_test::Doc;

const shell::DocumentKind TEXT_KIND{"qelt", "odt", "OpenDocument Text", {}};

class BridgeHistory : public ::testing::Test {
  protected:
    // A shell holding a small document of its own body, inside a real package so it can be saved.
    [[nodiscard]] ::testing::AssertionResult
    open(std::string_view body, std::optional<std::string_view> automatic = std::nullopt) {
        std::ifstream in(std::string(QELT_CORPUS_DIR) + "/odfdo/base_text.odt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        auto loaded = package::load_document(bytes);
        if (!loaded) {
            return ::testing::AssertionFailure() << "base_text.odt did not load";
        }
        Doc doc(body, automatic);
        loaded->content = std::move(doc.document.content);
        loaded->sheet =
            style::build_style_sheet(loaded->styles ? &*loaded->styles : nullptr, loaded->content);
        shell_.document = std::move(*loaded);
        edit::clear_history(shell_.history);
        return ::testing::AssertionSuccess();
    }

    edit::EditorModel model() { return *edit::make_editor_model(*shell_.document, shell_.history); }

    bool type(richedit::EditorPosition at, std::string text, bool new_step = false) {
        auto m = model();
        auto cursor = m.apply(richedit::ReplaceCommand{at, at, std::move(text)}, new_step);
        if (cursor) {
            shell_.editor.selection = richedit::EditorSelection{*cursor, *cursor};
        }
        return cursor.has_value();
    }

    std::string body() const {
        const Element& root = shell_.document->content;
        const auto path = *edit::body_text_path(root);
        return bridge_test::inner(
            root.children[path[0]].as_element().children[path[1]].as_element());
    }

    void save() { shell_.history.saved_at = shell_.history.undo.size(); }

    // The bytes of the document's content.xml as saved and read back.
    std::string saved_content_bytes() {
        auto bytes = package::save_to_bytes(*shell_.document);
        EXPECT_TRUE(bytes.has_value());
        auto pkg = package::open_package(*bytes);
        EXPECT_TRUE(pkg.has_value());
        return package::find_part(pkg->parts, "content.xml")->data;
    }

    // The saved content.xml of the document, read back.
    Element saved_content() {
        auto parsed = xml::parse_xml(saved_content_bytes(), "content.xml");
        EXPECT_TRUE(parsed.has_value());
        return std::move(*parsed);
    }

    shell::Shell shell_{TEXT_KIND};
};

// Bold over the whole of a body held in one section is one step, whose undo gives back every
// byte of content.xml and whose redo every byte of the bold one.
TEST_F(BridgeHistory, BoldOverAWholeSectionBodyUndoesToTheSameBytes) {
    ASSERT_TRUE(open(
        "<text:section text:name=\"All\"><text:h text:outline-level=\"1\">Title</text:h>"
        "<text:p>plain <text:span text:style-name=\"I\">italic</text:span> tail</text:p><text:p/>"
        "<text:list><text:list-item><text:p>item one</text:p></text:list-item>"
        "<text:list-item><text:p>item two</text:p></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>cell</text:p>"
        "</table:table-cell></table:table-row></table:table><text:p>end</text:p></text:section>",
        "<style:style style:name=\"I\" style:family=\"text\">"
        "<style:text-properties fo:font-style=\"italic\"/></style:style>"));
    const std::string before = saved_content_bytes();
    {
        auto m = model();
        const auto& index = edit::block_index(m);
        ASSERT_EQ(index.size(), 7u);
        const richedit::EditorPosition from{index.front(), 0};
        const richedit::EditorPosition to{index.back(), 3};
        ASSERT_TRUE(m.apply(
            richedit::ToggleFormatCommand{from, to, true, richedit::CharFormat::Bold}, true));
        EXPECT_EQ(m.char_format_state(from, to, richedit::CharFormat::Bold),
                  richedit::FormatState::On);
    }
    ASSERT_EQ(shell_.history.undo.size(), 1u);
    const std::string bold = saved_content_bytes();
    EXPECT_NE(bold, before);
    shell::undo(shell_);
    EXPECT_EQ(saved_content_bytes(), before);
    shell::redo(shell_);
    EXPECT_EQ(saved_content_bytes(), bold);
    shell::undo(shell_);
    EXPECT_EQ(saved_content_bytes(), before);
}

// Edits inside a body held in one long section (an index of its own on screen): each is undone
// to every byte of content.xml as it was and redone to every byte of the edited one, with the
// editor's kept index of blocks moved along, never walked again, and equal to a fresh walk.
TEST_F(BridgeHistory, EditsInsideALongSectionUndoAndRedoToTheSameBytes) {
    std::string body =
        "<text:section text:name=\"All\"><text:h text:outline-level=\"1\">Title</text:h>";
    for (int i = 0; i < 70; ++i) {
        body += "<text:p>para <text:span text:style-name=\"I\">" + std::to_string(i) +
                "</text:span> text</text:p>";
    }
    body += "<text:list><text:list-item><text:p>item one</text:p></text:list-item>"
            "<text:list-item><text:p>item two</text:p></text:list-item></text:list>"
            "<text:p>end</text:p></text:section>";
    using Command = richedit::EditorCommand;
    struct Case {
        const char* name;
        // The commands of the edit; those after the first join its step, as typing does.
        std::vector<Command> commands;
    };
    const std::vector<Case> cases{
        {"Enter in a paragraph", {richedit::SplitBlockCommand{{{0, 30}, 4}}}},
        {"Enter at a heading's end", {richedit::SplitBlockCommand{{{0, 0}, 5}}}},
        {"Enter in a list item", {richedit::SplitBlockCommand{{{0, 71, 0, 0}, 4}}}},
        {"join two paragraphs", {richedit::ReplaceCommand{{{0, 30}, 4}, {{0, 31}, 2}, ""}}},
        {"join a paragraph and a list item",
         {richedit::ReplaceCommand{{{0, 70}, 3}, {{0, 71, 0, 0}, 2}, ""}}},
        {"bold over some paragraphs",
         {richedit::ToggleFormatCommand{
             {{0, 10}, 2}, {{0, 40}, 6}, true, richedit::CharFormat::Bold}}},
        {"bold over the heading, the paragraphs and the list",
         {richedit::ToggleFormatCommand{
             {{0, 0}, 0}, {{0, 72}, 3}, true, richedit::CharFormat::Bold}}},
        {"typing merged into one step",
         {richedit::ReplaceCommand{{{0, 20}, 1}, {{0, 20}, 1}, "a"},
          richedit::ReplaceCommand{{{0, 20}, 2}, {{0, 20}, 2}, "b"},
          richedit::SplitBlockCommand{{{0, 20}, 3}},
          richedit::ReplaceCommand{{{0, 21}, 0}, {{0, 21}, 0}, "c"}}},
        {"typing over a join", {richedit::ReplaceCommand{{{0, 5}, 2}, {{0, 9}, 3}, "xyz"}}},
    };
    // The kept index after an undo or redo: moved, and what a walk of the body gives.
    auto index_follows = [&] {
        ASSERT_TRUE(shell_.history.block_index);
        EXPECT_EQ(shell_.history.block_index->generation, shell_.history.generation);
        auto m = model();
        std::vector<richedit::BlockPath> walked;
        richedit::BlockPath accumulator;
        edit::collect_block_paths(*edit::body_text(shell_.document->content), accumulator, walked);
        EXPECT_EQ(edit::block_index(m), walked);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(body, "<style:style style:name=\"I\" style:family=\"text\">"
                               "<style:text-properties fo:font-style=\"italic\"/></style:style>"));
        const std::string before = saved_content_bytes();
        {
            auto m = model();
            ASSERT_FALSE(edit::block_index(m).empty());
            for (std::size_t k = 0; k < c.commands.size(); ++k) {
                ASSERT_TRUE(m.apply(c.commands[k], k == 0));
            }
        }
        ASSERT_EQ(shell_.history.undo.size(), 1u);
        const std::string edited = saved_content_bytes();
        EXPECT_NE(edited, before);
        {
            // The index made after the edit is what the undo and redo move.
            auto m = model();
            (void)edit::block_index(m);
        }
        shell::undo(shell_);
        EXPECT_EQ(saved_content_bytes(), before);
        index_follows();
        shell::redo(shell_);
        EXPECT_EQ(saved_content_bytes(), edited);
        index_follows();
        shell::undo(shell_);
        EXPECT_EQ(saved_content_bytes(), before);
        index_follows();
    }
}

TEST_F(BridgeHistory, TypeUndoRedoAgainstTheSavedMarker) {
    ASSERT_TRUE(open("<text:p>ab</text:p>"));
    EXPECT_FALSE(shell_.has_unsaved_changes());
    ASSERT_TRUE(type({{0}, 2}, "c"));
    EXPECT_EQ(shell_.history.undo.size(), 1u);
    EXPECT_TRUE(shell_.has_unsaved_changes());
    shell::undo(shell_);
    EXPECT_FALSE(shell_.has_unsaved_changes());
    EXPECT_EQ(body(), "<text:p>ab</text:p>");
    EXPECT_EQ(shell_.editor.selection, (richedit::EditorSelection{{{0}, 2}, {{0}, 2}}));
    shell::redo(shell_);
    EXPECT_TRUE(shell_.has_unsaved_changes());
    EXPECT_EQ(body(), "<text:p>abc</text:p>");
}

TEST_F(BridgeHistory, SavedStateLostWhenEditingAfterUndo) {
    ASSERT_TRUE(open("<text:p>x</text:p>"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(type({{0}, 1}, "y", true));
    }
    save();
    shell::undo(shell_);
    shell::undo(shell_);
    // Undo ends the editor's run of edits, so its next edit asks for a new step.
    ASSERT_TRUE(type({{0}, 0}, "z", true));
    EXPECT_FALSE(shell_.history.saved_at);
    EXPECT_TRUE(shell_.history.redo.empty());
    shell::redo(shell_); // nothing to redo
    EXPECT_EQ(shell_.history.undo.size(), 2u);
    while (!shell_.history.undo.empty()) {
        EXPECT_TRUE(shell_.has_unsaved_changes());
        shell::undo(shell_);
    }
    EXPECT_TRUE(shell_.has_unsaved_changes());
}

// A format after an undo lets go of the steps to redo, and of the saved state among them, only
// when it goes ahead; undone, it gives back the document as it stood before it.
TEST(FormatAfterUndo, LetsGoOfTheRedoStepsOnlyWhenItGoesAhead) {
    Doc doc("<text:p>ab</text:p><text:p>cd</text:p>", "");
    auto typing = doc.model();
    ASSERT_TRUE(typing.apply(richedit::ReplaceCommand{{{0}, 1}, {{0}, 1}, "x"}, true));
    doc.history.saved_at = 1;
    ASSERT_TRUE(edit::undo(doc.history, doc.document, std::nullopt));
    ASSERT_EQ(doc.history.redo.size(), 1u);
    auto bytes = [&] {
        std::string out;
        xml::write_xml(out, doc.document.content);
        return out;
    };
    const std::string undone = bytes();

    auto refused = doc.model(); // the range ends in a block that is not there
    EXPECT_FALSE(refused.apply(
        richedit::ToggleFormatCommand{{{0}, 0}, {{7}, 1}, true, richedit::CharFormat::Bold}, true));
    EXPECT_EQ(doc.history.redo.size(), 1u);
    EXPECT_EQ(doc.history.saved_at, std::optional<std::size_t>(1));
    EXPECT_EQ(bytes(), undone);

    auto bold = doc.model();
    ASSERT_TRUE(bold.apply(
        richedit::ToggleFormatCommand{{{0}, 0}, {{1}, 2}, true, richedit::CharFormat::Bold}, true));
    EXPECT_TRUE(doc.history.redo.empty());
    EXPECT_EQ(doc.history.saved_at, std::nullopt);
    ASSERT_EQ(doc.history.undo.size(), 1u);
    EXPECT_NE(bytes(), undone);
    ASSERT_TRUE(edit::undo(doc.history, doc.document, std::nullopt));
    EXPECT_EQ(bytes(), undone);
}

TEST_F(BridgeHistory, HundredStepLimitAndTheSavedMarker) {
    ASSERT_TRUE(open("<text:p>x</text:p>"));
    for (int i = 0; i < 101; ++i) {
        ASSERT_TRUE(type({{0}, 0}, "a", true));
    }
    EXPECT_EQ(shell_.history.undo.size(), edit::UNDO_LIMIT);
    EXPECT_FALSE(shell_.history.saved_at); // depth 0 fell off with the oldest step
    save();
    EXPECT_EQ(shell_.history.saved_at, std::optional<std::size_t>(100));
    ASSERT_TRUE(type({{0}, 0}, "b")); // at the saved depth: a new step
    EXPECT_EQ(shell_.history.undo.size(), edit::UNDO_LIMIT);
    EXPECT_EQ(shell_.history.saved_at, std::optional<std::size_t>(99));
    shell::undo(shell_);
    EXPECT_FALSE(shell_.has_unsaved_changes());
}

TEST_F(BridgeHistory, GenerationCountsEditsStepsUndoAndRedo) {
    ASSERT_TRUE(open("<text:p>x</text:p>"));
    const auto g0 = shell_.history.generation;
    ASSERT_TRUE(type({{0}, 1}, "a"));
    EXPECT_EQ(shell_.history.generation, g0 + 2); // the edit and its new step
    ASSERT_TRUE(type({{0}, 2}, "b"));
    EXPECT_EQ(shell_.history.generation, g0 + 3); // joins the step
    EXPECT_FALSE(type({{7}, 0}, "c"));
    EXPECT_EQ(shell_.history.generation, g0 + 3); // a failed command moves nothing
    shell::undo(shell_);
    shell::redo(shell_);
    EXPECT_EQ(shell_.history.generation, g0 + 5);
    edit::clear_history(shell_.history);
    EXPECT_EQ(shell_.history.generation, g0 + 6);
}

// The changes kept for the screen are let go only between edits: the part of an edit that
// would remain reads as the whole of it.
TEST(ChangesForTheScreen, AreLetGoBetweenEditsNeverInsideOne) {
    EditHistory history;
    const int parent = 0;
    auto change = [&](std::uint64_t from, std::uint64_t to) {
        return TreeChange{from, to, &parent, 0, 1, 1, {}, {}, false};
    };
    for (std::uint64_t g = 0; g < 63; ++g) {
        edit::record_change(history, change(g, g + 1));
    }
    // One edit of three changes arrives at the limit: all of it stays.
    edit::record_change(history, change(63, 63));
    edit::record_change(history, change(63, 63));
    edit::record_change(history, change(63, 64));
    ASSERT_EQ(history.changes.size(), 66u);
    EXPECT_EQ(history.changes[63].from, 63u);
    // The next edit starts afresh.
    edit::record_change(history, change(64, 65));
    ASSERT_EQ(history.changes.size(), 1u);
    EXPECT_EQ(history.changes.front().from, 64u);
}

TEST_F(BridgeHistory, UndoneListStyleIsNotReusedFromAStaleSheet) {
    ASSERT_TRUE(open("<text:p>one</text:p><text:p>two</text:p>"));
    shell_.editor.selection = richedit::EditorSelection{{{0}, 0}, {{0}, 1}};
    {
        auto m = model();
        edit::set_block_kind(m, shell_.editor, ParagraphKind::Numbered, 0);
    }
    ASSERT_EQ(shell_.history.undo.size(), 1u);
    shell::undo(shell_);
    shell_.editor.selection = richedit::EditorSelection{{{1}, 0}, {{1}, 1}};
    {
        auto m = model();
        edit::set_block_kind(m, shell_.editor, ParagraphKind::Numbered, 0);
    }
    const Element content = saved_content();
    const auto base = *edit::body_text_path(content);
    const Element& text = content.children[base[0]].as_element().children[base[1]].as_element();
    const Element* list = nullptr;
    for (const Node& node : text.children) {
        if (node.is_element() && node.as_element().name.local == "list") {
            list = &node.as_element();
        }
    }
    ASSERT_NE(list, nullptr);
    const auto name = xml::attribute(list->attributes, Ns::Text, "style-name");
    ASSERT_TRUE(name);
    const Element* automatic = edit::format::find_automatic_styles(content);
    ASSERT_NE(automatic, nullptr);
    bool defined = false;
    for (const Node& node : automatic->children) {
        if (node.is_element() && node.as_element().name.local == "list-style" &&
            xml::attribute(node.as_element().attributes, Ns::Style, "name") == name) {
            defined = true;
        }
    }
    EXPECT_TRUE(defined) << *name << " is not defined in content.xml";
}

// Format and list commands with undos and redos between them: after every one the saved package
// defines every style its content names, whether the automatic style was made by the edit, by a
// step being undone or by one being redone.
enum class Act { Bold, Italic, Numbered, Bulleted, Heading, Undo, Redo };

struct StyleSequence {
    const char* name;
    std::vector<std::pair<Act, std::size_t>> acts; // what, on which block (with the next one)
};

// The names of styles the saved content uses that neither of its style parts defines.
std::vector<std::string> undefined_styles(const std::string& package_bytes) {
    auto pkg = package::open_package(package_bytes);
    EXPECT_TRUE(pkg.has_value());
    std::set<std::string> defined;
    std::vector<std::string> missing;
    auto walk = [](const Element& element, auto&& visit, auto&& self) -> void {
        visit(element);
        for (const Node& node : element.children) {
            if (node.is_element()) {
                self(node.as_element(), visit, self);
            }
        }
    };
    for (const char* part_name : {"styles.xml", "content.xml"}) {
        const Part* part = package::find_part(pkg->parts, part_name);
        auto parsed = xml::parse_xml(part->data, part_name);
        EXPECT_TRUE(parsed.has_value());
        walk(
            *parsed,
            [&](const Element& e) {
                if (auto name = xml::attribute(e.attributes, Ns::Style, "name")) {
                    defined.insert(std::string(*name));
                }
            },
            walk);
    }
    const Part* content = package::find_part(pkg->parts, "content.xml");
    auto parsed = xml::parse_xml(content->data, "content.xml");
    walk(
        *edit::body_text(*parsed),
        [&](const Element& e) {
            for (const Attribute& a : e.attributes) {
                if (a.name.local == "style-name" && !defined.contains(a.value)) {
                    missing.push_back(a.value);
                }
            }
        },
        walk);
    return missing;
}

class StylesAfterUndo : public BridgeHistory,
                        public ::testing::WithParamInterface<StyleSequence> {};

TEST_P(StylesAfterUndo, SavedContentDefinesEveryStyleItNames) {
    ASSERT_TRUE(open("<text:p>one two</text:p><text:p>three four</text:p><text:p>five six</text:p>"
                     "<text:p>seven</text:p>"));
    int done = 0;
    for (const auto& [act, block] : GetParam().acts) {
        SCOPED_TRACE(testing::Message() << "act " << done++);
        // Blocks are counted in reading order: lists move them deeper.
        richedit::EditorPosition from;
        richedit::EditorPosition to;
        {
            auto m = model();
            const auto& index = edit::block_index(m);
            ASSERT_LT(block + 1, index.size());
            from = {index[block], 0};
            to = {index[block + 1], 3};
        }
        auto toggle = [&](richedit::CharFormat format) {
            auto m = model();
            ASSERT_TRUE(m.apply(richedit::ToggleFormatCommand{from, to, true, format}, true));
        };
        auto kind = [&](ParagraphKind k) {
            shell_.editor.selection = richedit::EditorSelection{from, to};
            auto m = model();
            const std::size_t depth = shell_.history.undo.size();
            edit::set_block_kind(m, shell_.editor, k, 1);
            ASSERT_EQ(shell_.history.undo.size(), depth + 1);
        };
        switch (act) {
        case Act::Bold:
            toggle(richedit::CharFormat::Bold);
            break;
        case Act::Italic:
            toggle(richedit::CharFormat::Italic);
            break;
        case Act::Numbered:
            kind(ParagraphKind::Numbered);
            break;
        case Act::Bulleted:
            kind(ParagraphKind::Bulleted);
            break;
        case Act::Heading:
            kind(ParagraphKind::Heading);
            break;
        case Act::Undo:
            ASSERT_FALSE(shell_.history.undo.empty());
            shell::undo(shell_);
            break;
        case Act::Redo:
            ASSERT_FALSE(shell_.history.redo.empty());
            shell::redo(shell_);
            break;
        }
        auto bytes = package::save_to_bytes(*shell_.document);
        ASSERT_TRUE(bytes.has_value()) << package::describe_error(bytes.error());
        EXPECT_EQ(undefined_styles(*bytes), std::vector<std::string>{});
        // What the sheet knows is what the trees give.
        const StyleSheet fresh =
            style::build_style_sheet(shell_.document->styles ? &*shell_.document->styles : nullptr,
                                     shell_.document->content);
        EXPECT_EQ(shell_.document->sheet.styles.size(), fresh.styles.size());
        EXPECT_EQ(shell_.document->sheet.list_styles.size(), fresh.list_styles.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StylesAfterUndo,
    ::testing::Values(
        StyleSequence{"BoldUndoRedo", {{Act::Bold, 0}, {Act::Undo, 0}, {Act::Redo, 0}}},
        // The second step reuses the style the first one made; both undone, both redone.
        StyleSequence{"SharedStyleUndoneAndRedone",
                      {{Act::Bold, 0},
                       {Act::Bold, 2},
                       {Act::Undo, 0},
                       {Act::Undo, 0},
                       {Act::Redo, 0},
                       {Act::Redo, 0}}},
        // The name an undo freed is taken by another format, which is undone and redone.
        StyleSequence{
            "FreedNameTakenAgain",
            {{Act::Bold, 0}, {Act::Undo, 0}, {Act::Italic, 1}, {Act::Undo, 0}, {Act::Redo, 0}}},
        StyleSequence{"ListUndoRedo",
                      {{Act::Numbered, 0}, {Act::Undo, 0}, {Act::Redo, 0}, {Act::Undo, 0}}},
        StyleSequence{"ListThenFormatInsideUndoneInTurn",
                      {{Act::Bulleted, 1},
                       {Act::Bold, 1},
                       {Act::Numbered, 0},
                       {Act::Undo, 0},
                       {Act::Undo, 0},
                       {Act::Redo, 0},
                       {Act::Undo, 0},
                       {Act::Undo, 0},
                       {Act::Redo, 0},
                       {Act::Redo, 0}}},
        StyleSequence{"HeadingAndFormatUndoneAllRedoneAll",
                      {{Act::Heading, 2},
                       {Act::Italic, 2},
                       {Act::Bulleted, 0},
                       {Act::Undo, 0},
                       {Act::Undo, 0},
                       {Act::Undo, 0},
                       {Act::Redo, 0},
                       {Act::Redo, 0},
                       {Act::Redo, 0}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BridgeHistory, PastedFragmentBringsBackAStyleAnUndoRemoved) {
    ASSERT_TRUE(open("<text:p>abc</text:p><text:p>xyz</text:p>"));
    {
        auto m = model();
        ASSERT_TRUE(m.apply(
            richedit::ToggleFormatCommand{{{0}, 0}, {{0}, 3}, true, richedit::CharFormat::Bold},
            true));
    }
    std::optional<richedit::CopiedFragment> copied;
    {
        auto m = model();
        copied = m.copy_fragment({{0}, 0}, {{0}, 3});
    }
    ASSERT_TRUE(copied);
    shell::undo(shell_);
    EXPECT_FALSE(style::find_style(shell_.document->sheet, StyleFamilyTag::Text, "T1"));
    {
        auto m = model();
        ASSERT_EQ(m.insert_fragment({{1}, 3}, *copied, true), (richedit::EditorPosition{{1}, 6}));
    }
    EXPECT_EQ(body(), "<text:p>abc</text:p>"
                      "<text:p>xyz<text:span text:style-name=\"T1\">abc</text:span></text:p>");
    const Element content = saved_content();
    const Element* automatic = edit::format::find_automatic_styles(content);
    ASSERT_NE(automatic, nullptr);
    std::string written;
    xml::write_xml(written, *automatic);
    EXPECT_NE(written.find("style:name=\"T1\""), std::string::npos) << written;
    EXPECT_NE(written.find("fo:font-weight=\"bold\""), std::string::npos) << written;
    auto m = model();
    EXPECT_EQ(edit::char_format_state(m, {{1}, 3}, {{1}, 6}, edit::format::CharFormat::Bold),
              edit::format::FormatState::On);
}

// Bold "hello", copy it, undo, italic "world" (which takes the freed name T1), paste: the pasted
// "hello" is bold and not italic, under a style of its own.
TEST_F(BridgeHistory, PastedFragmentKeepsItsLookWhenItsStyleNameWasReused) {
    ASSERT_TRUE(open("<text:p>hello world</text:p><text:p>x</text:p>"));
    auto toggle = [&](richedit::EditorPosition from, richedit::EditorPosition to,
                      richedit::CharFormat format) {
        auto m = model();
        ASSERT_TRUE(m.apply(richedit::ToggleFormatCommand{from, to, true, format}, true));
    };
    toggle({{0}, 0}, {{0}, 5}, richedit::CharFormat::Bold);
    std::optional<richedit::CopiedFragment> copied;
    {
        auto m = model();
        copied = m.copy_fragment({{0}, 0}, {{0}, 5});
    }
    ASSERT_TRUE(copied);
    shell::undo(shell_);
    toggle({{0}, 6}, {{0}, 11}, richedit::CharFormat::Italic);
    ASSERT_EQ(body(), "<text:p>hello <text:span text:style-name=\"T1\">world</text:span></text:p>"
                      "<text:p>x</text:p>");
    {
        auto m = model();
        ASSERT_EQ(m.insert_fragment({{1}, 1}, *copied, true), (richedit::EditorPosition{{1}, 6}));
        EXPECT_EQ(edit::char_format_state(m, {{1}, 1}, {{1}, 6}, edit::format::CharFormat::Bold),
                  edit::format::FormatState::On);
        EXPECT_EQ(edit::char_format_state(m, {{1}, 1}, {{1}, 6}, edit::format::CharFormat::Italic),
                  edit::format::FormatState::Off);
        EXPECT_EQ(edit::char_format_state(m, {{0}, 6}, {{0}, 11}, edit::format::CharFormat::Italic),
                  edit::format::FormatState::On);
    }
    EXPECT_EQ(body(), "<text:p>hello <text:span text:style-name=\"T1\">world</text:span></text:p>"
                      "<text:p>x<text:span text:style-name=\"T2\">hello</text:span></text:p>");
    // What is saved agrees: T2 is bold, T1 still italic.
    const Element content = saved_content();
    const StyleSheet sheet = style::build_style_sheet(nullptr, content);
    const auto t1 = style::resolve_style(sheet, StyleFamilyTag::Text, "T1");
    const auto t2 = style::resolve_style(sheet, StyleFamilyTag::Text, "T2");
    EXPECT_EQ(t1->text_properties.italic, std::optional<bool>(true));
    EXPECT_EQ(t2->text_properties.bold, std::optional<bool>(true));
    EXPECT_NE(t2->text_properties.italic, std::optional<bool>(true));
}

} // namespace
