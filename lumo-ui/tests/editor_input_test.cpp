// The editor's input pass over small documents with the editing bridge's model: what each key,
// text and clipboard event does to the document, the selection and the undo steps.

#include "bridge_test_support.hpp"
#include "richedit/input.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace lumo;
using bridge_test::Doc;
using richedit::CharFormat;
using richedit::EditKind;
using richedit::EditorPosition;
using richedit::EditorSelection;
using richedit::EditorState;

// Records what the pass asks of the toolkit.
struct Port {
    // Answers has_focus for whatever widget id is asked about; take_focus can only turn it on, so
    // a test that needs no focus sets it false itself.
    bool focused = true;
    // When false, copy_text reports failure and leaves the last clipboard text alone, like a
    // platform that refuses the copy.
    bool clipboard_takes = true;
    std::optional<std::string> clipboard;

    text::Rect visible_rect() { return {{0, 0}, {600, 400}}; }
    void sense_focus(std::uint32_t) {}
    void take_focus(std::uint32_t) { focused = true; }
    bool has_focus(std::uint32_t) { return focused; }
    // No pointer, so a test's keys, text and clipboard events are the only input the pass sees.
    std::optional<text::Vec2> pointer() { return std::nullopt; }
    void scroll_by(float) {}
    void request_repaint() {}
    bool copy_text(const std::string& text) {
        if (clipboard_takes) {
            clipboard = text;
        }
        return clipboard_takes;
    }
    // A fixed time that differs from the initial 0.0 of the state's input_time, so a test can tell
    // whether a frame's events counted as input.
    double time() { return 1.0; }
};

// Checked here so that a change to what the editor asks of its port stops at this line and not
// deep inside the handle_input template.
static_assert(richedit::EditorPort<Port>);

// The fields are positional: Ctrl first, Shift second. Swapping them would still compile.
constexpr gui::Modifiers SHIFT{false, true, false};
constexpr gui::Modifiers CTRL{true, false, false};

// Leaves the kind at its default, so the key tests rely on a default InputEvent being a key press.
gui::InputEvent key(gui::Key k, gui::Modifiers mods = {}) {
    gui::InputEvent e;
    e.key = k;
    e.modifiers = mods;
    return e;
}

gui::InputEvent text(std::string typed) {
    gui::InputEvent e;
    e.kind = gui::EventKind::Text;
    e.text = std::move(typed);
    return e;
}

// Copy and Cut need only the kind; the text matters for Paste, where it is what the platform hands
// over.
gui::InputEvent clipboard(gui::EventKind kind, std::string pasted = {}) {
    gui::InputEvent e;
    e.kind = kind;
    e.text = std::move(pasted);
    return e;
}

// A path with a single index, so it reaches only top-level blocks. Blocks inside lists and tables
// need the path written out, such as {{0, 0, 0}, 3} further down.
EditorPosition at(std::size_t block, std::size_t offset) {
    return {{block}, offset};
}

// A document, the editor's state over it and the port, driven one frame's events at a time.
struct Editing {
    // Holds the document and its undo history; the models built below work on it, so what one
    // frame changes is there for the next.
    Doc doc;
    EditorState state;
    Port port;

    explicit Editing(std::string_view body, std::optional<std::string_view> automatic = {})
        : doc(body, automatic) {}

    // Writes the selection straight into the state without running the pass, so it may name a
    // position that does not exist. The anchor comes first and may lie after the cursor in the
    // document.
    void select(EditorPosition anchor, EditorPosition cursor) {
        state.selection = EditorSelection{std::move(anchor), std::move(cursor)};
    }
    // One call is one frame. The model is built anew each time, so whatever must last between
    // frames, such as a typing run, has to live in the state or the document. An empty list still
    // runs the pass.
    void frame(std::vector<gui::InputEvent> events) {
        auto model = doc.model();
        richedit::editor::handle_input(state, std::span<const gui::InputEvent>(events), port,
                                       model);
    }
    // Counts the steps that can be undone now; a run of edits that joins an existing step leaves
    // the number as it was.
    std::size_t steps() const { return doc.history.undo.size(); }
    richedit::FormatState format(EditorPosition start, EditorPosition end, CharFormat f) {
        auto model = doc.model();
        return model.char_format_state(start, end, f);
    }
};

TEST(EditorInput, TypingAndDeletingCoalesce) {
    Editing e("<text:p>ab</text:p>");
    e.select(at(0, 2), at(0, 2));
    e.frame({text("c"), text("d")});
    // A frame of its own, to show that the typing run carries on across frames and not just within
    // one list of events.
    e.frame({text("e")});
    EXPECT_EQ(e.doc.body(), "<text:p>abcde</text:p>");
    EXPECT_EQ(e.steps(), 1u);
    EXPECT_EQ(e.state.last_edit, EditKind::Typing);
    // A cursor move ends the run; deleting is a run of its own.
    e.frame({key(SDLK_LEFT), text("x")});
    EXPECT_EQ(e.steps(), 2u);
    EXPECT_EQ(e.doc.body(), "<text:p>abcdxe</text:p>");
    // From offset 5 the two Backspaces take x and d, which leaves the cursor at 3, and Delete then
    // takes the e after it. Both keys belong to the same deleting run, so only one step is added.
    e.frame({key(SDLK_BACKSPACE), key(SDLK_BACKSPACE), key(SDLK_DELETE)});
    EXPECT_EQ(e.doc.body(), "<text:p>abc</text:p>");
    EXPECT_EQ(e.steps(), 3u);
    EXPECT_EQ(e.state.selection->cursor, at(0, 3));
    // Typing after deleting is a different kind of edit, so it opens the fourth step although the
    // cursor did not move in between.
    e.frame({text("y")});
    EXPECT_EQ(e.steps(), 4u);
}

TEST(EditorInput, BackspaceAndDeleteAtTheEdgesOfBlocks) {
    Editing e("<text:p>ab</text:p><text:p>cd</text:p>");
    e.select(at(0, 0), at(0, 0));
    e.frame({key(SDLK_BACKSPACE)}); // the start of the first block: nothing
    EXPECT_EQ(e.steps(), 0u);
    EXPECT_EQ(e.doc.body(), "<text:p>ab</text:p><text:p>cd</text:p>");
    // At the start of a later block Backspace joins it to the one before. The cursor stays at the
    // seam, offset 2, where the first block used to end.
    e.select(at(1, 0), at(1, 0));
    e.frame({key(SDLK_BACKSPACE)});
    EXPECT_EQ(e.doc.body(), "<text:p>abcd</text:p>");
    EXPECT_EQ(e.state.selection->cursor, at(0, 2));
    // End moves to offset 4 of the joined block. The count stays at the one step of the join, so a
    // key that does nothing must not leave an empty step behind.
    e.frame({key(SDLK_END), key(SDLK_DELETE)}); // the end of the last block: nothing
    EXPECT_EQ(e.steps(), 1u);
    // With Ctrl a word goes; a cluster goes whole.
    Editing w("<text:p>one two e\xCC\x81</text:p>");
    // Offset 7 is right after "two". Removing the word leaves two spaces side by side, and because
    // ODF collapses runs of spaces the second one is written as a text:s element.
    w.select(at(0, 7), at(0, 7));
    w.frame({key(SDLK_BACKSPACE, CTRL)});
    EXPECT_EQ(w.doc.body(), "<text:p>one <text:s/>e\xCC\x81</text:p>");
    // The last letter is an e followed by a combining accent, two code points in three bytes; one
    // Backspace must take both or a bare letter would remain.
    w.frame({key(SDLK_END), key(SDLK_BACKSPACE)});
    EXPECT_EQ(w.doc.body(), "<text:p>one <text:s/></text:p>");
}

TEST(EditorInput, EnterOverTwoParagraphsIsOneStep) {
    Editing e("<text:p>abc</text:p><text:p>def</text:p>");
    e.select(at(1, 1), at(0, 1)); // the anchor after the cursor
    // Deletes "bc", the paragraph end and "d", then splits between "a" and "ef". Deleting and
    // splitting must share a step, or one undo would leave the text half changed.
    e.frame({key(SDLK_RETURN)});
    EXPECT_EQ(e.doc.body(), "<text:p>a</text:p><text:p>ef</text:p>");
    EXPECT_EQ(e.steps(), 1u);
    EXPECT_EQ(*e.state.selection, (EditorSelection{at(1, 0), at(1, 0)}));
    // Enter leaves no run open, so text typed next gets a step of its own; the undo test below
    // depends on that.
    EXPECT_EQ(e.state.last_edit, EditKind::None);
    // Keypad Enter too; Shift+Enter a line break inside the block.
    e.frame({key(SDLK_KP_ENTER), key(SDLK_RETURN, SHIFT)});
    EXPECT_EQ(e.doc.body(),
              "<text:p>a</text:p><text:p></text:p><text:p><text:line-break/>ef</text:p>");
    EXPECT_EQ(e.steps(), 3u);
}

TEST(EditorInput, TextEventsAndTabs) {
    Editing e("<text:p>ab</text:p>");
    e.select(at(0, 1), at(0, 1));
    // None of these may insert anything: an empty text, a line end arriving as text, which would
    // double the Enter key's work, and Tab with a modifier other than Shift.
    e.frame({text(""), text("\n"), text("\r"), key(SDLK_TAB, CTRL),
             key(SDLK_TAB, {false, false, true})});
    EXPECT_EQ(e.steps(), 0u);
    // Still the initial value and not the port's 1.0, so ignored events do not count as input.
    EXPECT_EQ(e.state.input_time, 0.0);
    // Shift+Tab inserts a tab just as Tab does, and the newline inside typed text becomes a line
    // break, not a new paragraph. All three events join one typing step.
    e.frame({key(SDLK_TAB), key(SDLK_TAB, SHIFT), text("x\ny")});
    EXPECT_EQ(e.doc.body(), "<text:p>a<text:tab/><text:tab/>x<text:line-break/>yb</text:p>");
    EXPECT_EQ(e.steps(), 1u);
    EXPECT_EQ(e.state.input_time, 1.0);
    EXPECT_EQ(e.state.reveal, richedit::RevealRequest::ScrollToCursor);
}

TEST(EditorInput, NothingWithoutTheFocus) {
    Editing e("<text:p>ab</text:p>");
    e.select(at(0, 1), at(0, 1));
    // The cursor is set, so the missing focus is the only thing that can stop the three events.
    e.port.focused = false;
    e.frame({text("x"), key(SDLK_BACKSPACE), clipboard(gui::EventKind::Paste, "y")});
    EXPECT_EQ(e.doc.body(), "<text:p>ab</text:p>");
    EXPECT_EQ(e.steps(), 0u);
}

TEST(EditorInput, PendingFormatsApplyToTheNextTypedText) {
    Editing e("<text:p>ab</text:p>");
    e.select(at(0, 1), at(0, 1));
    // With nothing selected there is no text to format, so the toggles wait in the state and the
    // document gets no step.
    e.frame({key(SDLK_b, CTRL), key(SDLK_i, CTRL)});
    EXPECT_EQ(e.steps(), 0u);
    ASSERT_TRUE(e.state.pending);
    e.frame({text("X")});
    EXPECT_EQ(e.steps(), 1u); // the text and its formats: one step
    EXPECT_EQ(e.format(at(0, 1), at(0, 2), CharFormat::Bold), richedit::FormatState::On);
    EXPECT_EQ(e.format(at(0, 1), at(0, 2), CharFormat::Italic), richedit::FormatState::On);
    // The letter before the typed one must stay plain: the formats cover the X alone and do not
    // spread to its neighbours.
    EXPECT_EQ(e.format(at(0, 0), at(0, 1), CharFormat::Bold), richedit::FormatState::Off);
    EXPECT_FALSE(e.state.pending);
    // Typing goes on in the same step and the same look.
    e.frame({text("Y")});
    EXPECT_EQ(e.steps(), 1u);

    // Ctrl+B twice before typing leaves nothing pending.
    Editing twice("<text:p>ab</text:p>");
    twice.select(at(0, 1), at(0, 1));
    // The second toggle cancels the first, and the state then holds no pending set at all, not an
    // empty one.
    twice.frame({key(SDLK_b, CTRL), key(SDLK_b, CTRL)});
    EXPECT_FALSE(twice.state.pending);
    twice.frame({text("X")});
    EXPECT_EQ(twice.doc.body(), "<text:p>aXb</text:p>");
    // Toggles chosen elsewhere do not follow the cursor.
    twice.frame({key(SDLK_b, CTRL), key(SDLK_LEFT), text("Z")});
    EXPECT_EQ(twice.format(at(0, 1), at(0, 2), CharFormat::Bold), richedit::FormatState::Off);
}

TEST(EditorInput, FormatsOverASelection) {
    // Four characters with only the middle two bold, so the range from 0 to 4 starts out Mixed.
    Editing e("<text:p>a<text:span text:style-name=\"B\">bc</text:span>d</text:p>",
              "<style:style style:name=\"B\" style:family=\"text\">"
              "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    e.select(at(0, 0), at(0, 4));
    ASSERT_EQ(e.format(at(0, 0), at(0, 4), CharFormat::Bold), richedit::FormatState::Mixed);
    e.frame({key(SDLK_b, CTRL)}); // Mixed turns it on
    EXPECT_EQ(e.format(at(0, 0), at(0, 4), CharFormat::Bold), richedit::FormatState::On);
    // The selection survives the change, so the next key press acts on the same text and can
    // switch it off again.
    EXPECT_EQ(*e.state.selection, (EditorSelection{at(0, 0), at(0, 4)}));
    // Ctrl with Shift held as well. The whole range is bold by now, so this press turns it off as
    // a second step.
    e.frame({key(SDLK_b, {true, true, false})}); // only Ctrl is looked at
    EXPECT_EQ(e.format(at(0, 0), at(0, 4), CharFormat::Bold), richedit::FormatState::Off);
    EXPECT_EQ(e.steps(), 2u);
    // Without a cursor the format keys do nothing.
    e.state.selection.reset();
    e.frame({key(SDLK_u, CTRL)});
    EXPECT_EQ(e.steps(), 2u);
}

TEST(EditorInput, CopyCutAndPaste) {
    Editing e("<text:p>ab<text:span text:style-name=\"B\">cd</text:span></text:p>"
              "<text:p>ef</text:p>",
              "<style:style style:name=\"B\" style:family=\"text\">"
              "<style:text-properties fo:font-weight=\"bold\"/></style:style>");
    // The anchor lies after the cursor; the copied text must still come out in document order.
    e.select(at(1, 1), at(0, 1));
    e.frame({clipboard(gui::EventKind::Copy)});
    // The first block gives "bcd" and the second "e", with one newline for the paragraph end
    // between them.
    EXPECT_EQ(e.port.clipboard, "bcd\ne");
    // The state remembers the text it copied, so that a later paste can be recognised as its own
    // copy.
    EXPECT_EQ(e.state.copied_text, "bcd\ne");
    EXPECT_EQ(e.steps(), 0u);
    // The same text pasted back is the copy with its formatting.
    e.frame({key(SDLK_END, CTRL), clipboard(gui::EventKind::Paste, "bcd\r\ne")});
    EXPECT_EQ(e.doc.body(), "<text:p>ab<text:span text:style-name=\"B\">cd</text:span></text:p>"
                            "<text:p>efb<text:span text:style-name=\"B\">cd</text:span></text:p>"
                            "<text:p>e</text:p>");
    EXPECT_EQ(e.steps(), 1u);
    // Other text is pasted plain, line by line, in one step.
    e.frame({clipboard(gui::EventKind::Paste, "x\r\ny\n")});
    EXPECT_EQ(e.doc.body(), "<text:p>ab<text:span text:style-name=\"B\">cd</text:span></text:p>"
                            "<text:p>efb<text:span text:style-name=\"B\">cd</text:span></text:p>"
                            "<text:p>ex</text:p><text:p>y</text:p><text:p></text:p>");
    EXPECT_EQ(e.steps(), 2u);
    EXPECT_EQ(*e.state.selection, (EditorSelection{at(4, 0), at(4, 0)}));
    // A lone carriage return is a line end too.
    e.frame({clipboard(gui::EventKind::Paste, "p\rq")});
    EXPECT_TRUE(e.doc.body().ends_with("<text:p>y</text:p><text:p>p</text:p><text:p>q</text:p>"));

    // Cut: copied, then deleted as a step of its own.
    e.select(at(0, 0), at(0, 2));
    e.frame({clipboard(gui::EventKind::Cut)});
    EXPECT_EQ(e.port.clipboard, "ab");
    EXPECT_EQ(e.state.copied_text, "ab");
    // The paragraph held the text "ab" and the span; after the cut only the span is left, with no
    // empty text node beside it.
    EXPECT_EQ(e.doc.text().children[0].as_element().children.size(), 1u);
    EXPECT_EQ(e.steps(), 4u);
}

TEST(EditorInput, EmptyOrUnreadablePastesChangeNothing) {
    Editing e("<text:p>abc</text:p>");
    e.select(at(0, 0), at(0, 2));
    // One byte over the limit, the smallest size that must be turned away.
    const std::string oversized(gui::MAX_CLIPBOARD_BYTES + 1, 'x');
    // Empty: an empty clipboard, a picture only, or a text the platform could not read.
    e.frame({clipboard(gui::EventKind::Paste, ""), clipboard(gui::EventKind::Paste, oversized)});
    EXPECT_EQ(e.doc.body(), "<text:p>abc</text:p>");
    EXPECT_EQ(e.steps(), 0u);
    // A paste replaces the selection, so the text has to be checked before anything is deleted;
    // otherwise "ab" would be gone with nothing in its place.
    EXPECT_EQ(*e.state.selection, (EditorSelection{at(0, 0), at(0, 2)}));
    EXPECT_EQ(e.state.input_time, 0.0);
}

TEST(EditorInput, CutDeletesNothingWhenTheClipboardRefused) {
    Editing e("<text:p>abc</text:p>");
    // Set as though an earlier copy had succeeded. Only the presence of the fragment is checked
    // below, not what it holds.
    e.state.copied_text = "kept";
    e.state.copied_fragment = richedit::CopiedFragment{1};
    e.port.clipboard_takes = false;
    e.select(at(0, 0), at(0, 2));
    // If the clipboard refuses, deleting would lose the text for good. The remembered copy must
    // also stay, since the clipboard still holds what was there before.
    e.frame({clipboard(gui::EventKind::Cut), clipboard(gui::EventKind::Copy)});
    EXPECT_EQ(e.doc.body(), "<text:p>abc</text:p>");
    EXPECT_EQ(e.steps(), 0u);
    EXPECT_EQ(e.state.copied_text, "kept");
    EXPECT_TRUE(e.state.copied_fragment.has_value());
}

TEST(EditorInput, PositionsAreRepairedAfterUndo) {
    Editing e("<text:p>ab</text:p>");
    e.select(at(0, 2), at(0, 2));
    // Enter and the typing after it are two steps, so the two undos below take them back one at a
    // time.
    e.frame({key(SDLK_RETURN), text("cdef")});
    ASSERT_EQ(e.doc.body(), "<text:p>ab</text:p><text:p>cdef</text:p>");
    // Undo puts back the tree from before the typing; a step without a cursor leaves the
    // selection where it was.
    ASSERT_TRUE(lumo::edit::undo(e.doc.history, e.doc.document, std::nullopt));
    ASSERT_EQ(e.doc.body(), "<text:p>ab</text:p><text:p></text:p>");
    // Offset 4 was the end of "cdef", but that paragraph is empty now. The block still exists, so
    // the cursor is pulled back to its end, offset 0, and the valid anchor is left alone.
    e.select(at(0, 1), at(1, 4));
    // No events at all: the repair happens in every frame and does not wait for input.
    e.frame({});
    EXPECT_EQ(*e.state.selection, (EditorSelection{at(0, 1), at(1, 0)}));
    // This takes back the Enter, so the block the cursor was in is gone. There is no offset to
    // fall back to: the selection is dropped, and the x has nowhere to go.
    ASSERT_TRUE(lumo::edit::undo(e.doc.history, e.doc.document, std::nullopt));
    e.frame({text("x")});
    EXPECT_FALSE(e.state.selection);
    EXPECT_EQ(e.doc.body(), "<text:p>ab</text:p>");
}

// The bridge's model without its line paste: the editor then sends one command per line.
struct CommandByCommand {
    // Only a reference, so the model must outlive this wrapper. The methods pass everything on
    // unchanged, so any difference in the result comes from the missing line paste.
    lumo::edit::EditorModel& model;
    std::optional<std::string> block_text(const richedit::BlockPath& p) {
        return model.block_text(p);
    }
    std::optional<richedit::BlockPath> first_block() { return model.first_block(); }
    std::optional<richedit::BlockPath> last_block() { return model.last_block(); }
    std::optional<richedit::BlockPath> neighbour_block(const richedit::BlockPath& p,
                                                       std::ptrdiff_t step) {
        return model.neighbour_block(p, step);
    }
    std::optional<richedit::CopiedFragment> copy_fragment(const EditorPosition& a,
                                                          const EditorPosition& b) {
        return model.copy_fragment(a, b);
    }
    // new_step is handed through as the editor chose it, which is what keeps the separate commands
    // of one paste in a single undo step.
    std::optional<EditorPosition> apply(richedit::EditorCommand c, bool new_step) {
        return model.apply(std::move(c), new_step);
    }
    std::optional<EditorPosition>
    insert_fragment(const EditorPosition& at, const richedit::CopiedFragment& f, bool new_step) {
        return model.insert_fragment(at, f, new_step);
    }
    richedit::FormatState char_format_state(const EditorPosition& a, const EditorPosition& b,
                                            CharFormat f) {
        return model.char_format_state(a, b, f);
    }
};
// If the wrapper came to satisfy this concept, the test below would compare the line paste with
// itself and could not fail.
static_assert(!richedit::LinePasteModel<CommandByCommand>);

TEST(EditorInput, PastedLinesInOneGoAreWhatCommandByCommandGives) {
    struct Case {
        std::string body;
        EditorPosition anchor;
        EditorPosition cursor;
        std::string text;
    };
    const std::string list = "<text:list><text:list-item><text:p>one</text:p></text:list-item>"
                             "<text:list-item><text:p>two</text:p></text:list-item></text:list>";
    // Covers the places where a split differs: plain text, a heading's end, a list item, a
    // selection made backwards over three paragraphs, a table cell, a bold span, and a selection
    // from a paragraph into a list. In the cell's path {0, 1, 0, 0} the 1 is the row, because the
    // column element is child 0 of the table.
    const std::vector<Case> cases{
        {"<text:p>abcdef</text:p><text:p>z</text:p>", at(0, 3), at(0, 3), "x\ny\n\nw"},
        {"<text:h text:outline-level=\"1\">Head</text:h><text:p>z</text:p>", at(0, 4), at(0, 4),
         "a\nb\n"},
        {list, {{0, 0, 0}, 3}, {{0, 0, 0}, 3}, "a\n\n\nb"},
        {"<text:p>abc</text:p><text:p>def</text:p><text:p>ghi</text:p>", at(2, 1), at(0, 1),
         "p\nq"},
        {"<table:table><table:table-column/><table:table-row><table:table-cell><text:p>cell"
         "</text:p></table:table-cell></table:table-row></table:table><text:p>after</text:p>",
         {{0, 1, 0, 0}, 2},
         {{0, 1, 0, 0}, 2},
         "a\nb"},
        {"<text:p>a<text:span text:style-name=\"B\">bold</text:span>c</text:p>", at(0, 3), at(0, 3),
         "x\ny"},
        {"<text:p>abc</text:p>" + list, at(0, 1), {{1, 1, 0}, 1}, "m\nn\n"},
    };
    const std::string styles = "<style:style style:name=\"B\" style:family=\"text\">"
                               "<style:text-properties fo:font-weight=\"bold\"/></style:style>";
    for (const Case& c : cases) {
        Editing batched(c.body, styles);
        batched.select(c.anchor, c.cursor);
        batched.frame({clipboard(gui::EventKind::Paste, c.text)});

        Editing single(c.body, styles);
        single.select(c.anchor, c.cursor);
        auto model = single.doc.model();
        CommandByCommand by_command{model};
        const std::vector<gui::InputEvent> events{clipboard(gui::EventKind::Paste, c.text)};
        // Calls the pass directly, since Editing::frame would hand it the bridge's full model.
        richedit::editor::handle_input(single.state, std::span<const gui::InputEvent>(events),
                                       single.port, by_command);

        EXPECT_EQ(batched.doc.body(), single.doc.body()) << c.body;
        EXPECT_EQ(batched.state.selection, single.state.selection) << c.body;
        // Equal bodies are not enough: both ways must also end up as one step, however many
        // commands the second needed.
        EXPECT_EQ(batched.steps(), 1u) << c.body;
        EXPECT_EQ(single.steps(), 1u) << c.body;
        // One undo takes the whole paste back.
        lumo::EditHistory& history = batched.doc.history;
        ASSERT_TRUE(lumo::edit::undo(history, batched.doc.document, std::nullopt));
        // Compared with a freshly loaded copy and not with the case's own string, so both sides
        // have gone through the same reading and writing.
        EXPECT_EQ(batched.doc.body(), Editing(c.body, styles).doc.body()) << c.body;
    }
}

TEST(EditorInput, AVeryLongPasteCompletes) {
#ifdef QELT_SANITIZED
    // The same path, checked for memory faults: a sanitized debug build runs it sixty times
    // slower.
    constexpr std::size_t LINES = 10'000;
#else
    // Large enough that work per line which grows with the document would make the test crawl.
    constexpr std::size_t LINES = 200'000;
#endif
    Editing e("<text:p>ab</text:p>");
    e.select(at(0, 1), at(0, 1));
    std::string lines;
    for (std::size_t i = 0; i < LINES; ++i) {
        lines += "line\n";
    }
    e.frame({clipboard(gui::EventKind::Paste, lines)});
    // Each line ends in a newline, so there is one block more than lines: the first is "aline" and
    // the last is the "b" pushed along, with the cursor in front of it.
    EXPECT_EQ(e.doc.text().children.size(), LINES + 1);
    EXPECT_EQ(e.steps(), 1u);
    EXPECT_EQ(*e.state.selection, (EditorSelection{at(LINES, 0), at(LINES, 0)}));
}

} // namespace
