#pragma once
// The edit module: the undo history of the open document and the editing bridge, the editor
// widget's model of the document, which records every edit it makes in that history.
//
// The history holds, for each undo step, what its edits changed in the content tree (the smallest
// runs of siblings that hold the changes, as they were), the steps that can be redone, and the
// undo depth at which the file on disk matches the document. Whether the document has unsaved
// changes is read from here alone. Beside the steps it keeps, for the screen, where the latest
// edits changed the body (the change feed) and, for the editor, the last index of the body's
// blocks (the index cache).
//
// Every change of the document is recorded through one step recording, whoever makes it:
//
//     edit::StepRecording step = edit::begin_step(document.content, cursor);
//     edit::watch_node(step, frame_path);      // before each operation: where it changes
//     if (!edit::figure::set_title(document.content, frame_path, title)) {
//         edit::cancel_step(std::move(step), document); // everything back as it was
//         return;
//     }
//     edit::commit_step(history, std::move(step), true); // one undo step
//
// A watch keeps a copy of the watched siblings; the next watch, or the end of the recording,
// compares them with what they became and keeps only the smallest changed run. Outside the
// watched siblings an operation may only append automatic styles (creating
// office:automatic-styles in front of office:body when missing) and add namespace declarations to
// the root: the recording notices those by itself. An operation that may change more is watched
// more widely (`watch_paths` with levels above the blocks, or `watch_all`).
//
// The bridge indexes the paragraphs and headings of the body, turns the widget's commands into
// editing operations on the content tree, records undo steps, pastes copied paragraphs with their
// formatting, replaces all find matches as one step and changes paragraph kinds.
//
// A model lives for one frame: it borrows the content tree, the style sheet and the history, and
// keeps nothing else. Every failure is silent: the answer is nothing and the document is as it was.

#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/toolbar.hpp"
#include "richedit/editor.hpp"
#include "richedit/input.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lumo {

// One change of the content tree, kept so that it can be swapped back: the children
// [first, first + count) of the element at `parent` (child indices from the content root) stand
// where `nodes` stood; with `attributes` set, that element's attributes were those, too.
// Swapping the two gives the change that makes it again.
struct ChangedRange {
    edit::ContentPath parent;
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<Node> nodes;
    std::optional<std::vector<Attribute>> attributes;
};

// The cursor kept with a step is the editor widget's position: a block path from office:text
// (every child node counted) and a character offset into the block's plain text.
struct UndoStep {
    // The changes of the step's edits in the order they were made; restoring swaps them from the
    // last to the first.
    std::vector<ChangedRange> changes;
    std::optional<richedit::EditorPosition> cursor;
};

// Where one edit changed the body, so that the screen keeps the laid-out blocks it did not
// touch. The element `parent` had its children [first, first + before) replaced by
// [first, first + after); `enclosing` lists the containers above it, each with the index of its
// child that holds the change; `touched` is every element inside the changed children, before
// and after the edit. Addresses are compared, never followed: some are gone after the edit.
// `in_block` says the parent is a paragraph or heading or lies inside one: the blocks around it
// stay where they were.
struct TreeChange {
    std::uint64_t from = 0; // the generation before the edit
    std::uint64_t to = 0;   // and after it
    const void* parent = nullptr;
    std::size_t first = 0;
    std::size_t before = 0;
    std::size_t after = 0;
    std::vector<std::pair<const void*, std::size_t>> enclosing;
    std::vector<const void*> touched;
    bool in_block = false;
};

// The editor's index of the body's blocks (paths from office:text, in document order), with what
// it was made for: the tree under `root` as it stood at `generation`, office:text at `base_path`,
// only the blocks below `scope_prefix`. An edit that splits or joins blocks moves the paths in
// place while no model holds them.
struct KeptBlockIndex {
    std::uint64_t generation = 0;
    const Element* root = nullptr;
    std::vector<std::size_t> base_path;
    richedit::BlockPath scope_prefix;
    std::shared_ptr<std::vector<richedit::BlockPath>> paths;
};

// Steps that can no longer be taken, freed out of the way of the edit that drops them: a step of
// a format over a whole long document holds a copy of all of it, which takes a frame to free. A
// large drop is freed on a thread of its own (nothing in a step is shared with the tree or with
// other steps); a small one at once. The next drop, and the end of the history, wait for it.
class DroppedSteps {
  public:
    void drop(std::vector<UndoStep>&& steps);
    // Returns once everything dropped so far is freed.
    void wait();

  private:
    std::jthread freeing_;
};

// The history's three jobs side by side: the undo steps, the screen's change feed and the
// editor's index cache, each kept by its own part of the module.
struct EditHistory {
    // The undo steps, with the document's revision.
    std::optional<std::size_t> saved_at = 0; // undo depth at which the file matches
    std::vector<UndoStep> undo;              // oldest first
    std::vector<UndoStep> redo;              // most recently undone last
    std::uint64_t generation = 0;
    // The screen's change feed: the changes of the latest edits, undos and redos, oldest first,
    // until the screen takes them. A change of generation that none of them accounts for (a
    // document opened, an edit taken back half way) means the whole body may have changed.
    std::vector<TreeChange> changes;
    // The editor's index cache: the last index of blocks an editor model made; the models made
    // in later frames take it while the generation stays.
    std::optional<KeptBlockIndex> block_index;
    // The steps the lists let go of, being freed.
    DroppedSteps dropped;
};

namespace edit {

inline constexpr std::size_t UNDO_LIMIT = 100;

// --- recording what an edit changes ------------------------------------------------------------

// The siblings a recording watches, copied as they were, with what lies outside them that an
// operation may add to.
struct WatchedRange {
    ContentPath parent;
    std::size_t first = 0;
    std::size_t siblings = 0; // the parent's number of children when the watch began
    std::vector<Node> before;
    std::vector<Attribute> root_attributes;
    std::optional<std::size_t> automatic_styles; // its index among the root's children
    std::size_t automatic_style_count = 0;
    bool automatic_styles_empty = false; // its empty-element mark
};

// An edit in progress: the changes recorded so far and the watched siblings.
struct StepRecording {
    Element* root = nullptr;
    std::optional<richedit::EditorPosition> cursor;
    std::vector<ChangedRange> changes;
    std::optional<WatchedRange> watched;
    // An operation changed more than it was watched for: what it changed is not known.
    bool unknown_change = false;
    // What the watched runs that changed look like to the screen, in the order they changed;
    // with `screen_unknown`, one of them could not be described (a watch of everything).
    std::vector<TreeChange> screen;
    bool screen_unknown = false;
};

// A recording of edits of the tree under `content_root`; `cursor` is kept with the step.
StepRecording begin_step(Element& content_root, std::optional<richedit::EditorPosition> cursor);

// Before an operation changes the children [first, last] of the element at `parent` (child
// indices from the content root), or anything inside them: keeps copies of them. Ends the watch
// before, recording what it changed.
void watch_range(StepRecording& step, ContentPath parent, std::size_t first, std::size_t last);
// The node at `path` and everything in it.
void watch_node(StepRecording& step, const ContentPath& path);
// The children of the deepest common ancestor of `paths` that hold one of them, from the first to
// the last, for operations that change only the nodes at the paths; with `levels_up`, that many
// levels higher, and then with one sibling more on each side (lists lifted or joined around the
// blocks merge their neighbours).
void watch_paths(StepRecording& step, std::span<const ContentPath> paths,
                 std::size_t levels_up = 0);
// Everything: for an operation that cannot say where it changes the tree.
void watch_all(StepRecording& step);
// Ends the watch, recording what changed; whether the recording holds any change.
bool changed_anything(StepRecording& step);
// Gives the element at `path` the attributes `attributes`, recording the ones it had: for an
// operation that changes the attributes of an element outside the siblings it watched. Ends the
// watch first. False, and no change, when the path leads to no element.
bool set_attributes(StepRecording& step, const ContentPath& path,
                    std::vector<Attribute> attributes);

// The end of a successful edit: the revision moves by one, and the changes become a new undo
// step (which moves it once more) when `new_step` asks for one, when the document equals the file
// or when there is no step to join; otherwise they join the newest step. After a change that was
// not watched for, no step can be undone any more and the document differs from the file. The
// watched runs that changed are kept for the screen (`EditHistory::changes`).
void commit_step(EditHistory& history, StepRecording&& step, bool new_step);
// The end of a failed edit: everything recorded is put back as it was, and the style sheet is
// filed again from the trees when anything had changed. The history is untouched.
void cancel_step(StepRecording&& step, StyleSheet& sheet, const Element* styles_root);
void cancel_step(StepRecording&& step, Document& document);

// --- the lists of steps ------------------------------------------------------------------------

// Records a new step: empties the redo list, keeps at most UNDO_LIMIT steps and forgets the saved
// depth when the saved state can no longer be reached.
void push_undo(EditHistory& history, UndoStep step);

// Both lists empty, saved at depth 0.
void clear_history(EditHistory& history);

// Unsaved changes: the saved depth is unknown or differs from the undo depth.
inline bool has_unsaved_changes(const EditHistory& history) {
    return history.saved_at != history.undo.size();
}

// What Undo or Redo restored: the cursor its step kept.
struct StepTaken {
    std::optional<richedit::EditorPosition> cursor;
};

// Undo: the newest step's changes are swapped back into the tree, and the step goes to the redo
// list with `cursor_now`. The style sheet is filed again when the step changed anything outside
// the body. What each swap changed is kept for the screen (`EditHistory::changes`). Nothing (and
// no change of anything) when there is nothing to undo.
std::optional<StepTaken> undo(EditHistory& history, Element& content_root, StyleSheet& sheet,
                              const Element* styles_root,
                              std::optional<richedit::EditorPosition> cursor_now);
// Redo: the mirror image of undo.
std::optional<StepTaken> redo(EditHistory& history, Element& content_root, StyleSheet& sheet,
                              const Element* styles_root,
                              std::optional<richedit::EditorPosition> cursor_now);
std::optional<StepTaken> undo(EditHistory& history, Document& document,
                              std::optional<richedit::EditorPosition> cursor_now);
std::optional<StepTaken> redo(EditHistory& history, Document& document,
                              std::optional<richedit::EditorPosition> cursor_now);

// Swaps one change: what stands in the tree goes into the change, and the change's nodes (and
// attributes) into the tree.
void swap_change(Element& content_root, ChangedRange& change);

} // namespace edit
} // namespace lumo

namespace lumo::edit {

// Every indexed block once, in document order; absent until first asked for. Shared with the
// history's kept index, which later models take while the document does not change.
using BlockIndex = std::shared_ptr<const std::vector<richedit::BlockPath>>;

struct FormatAnswers;

// The widget and the document's format operations know nothing of each other: each has the four
// character formats and the three answers of a format question, and the bridge converts them
// where it hands one to the other.
constexpr format::CharFormat from_widget(richedit::CharFormat format) {
    switch (format) {
    case richedit::CharFormat::Bold:
        return format::CharFormat::Bold;
    case richedit::CharFormat::Italic:
        return format::CharFormat::Italic;
    case richedit::CharFormat::Underline:
        return format::CharFormat::Underline;
    case richedit::CharFormat::Strikethrough:
        break;
    }
    return format::CharFormat::Strikethrough;
}
constexpr richedit::CharFormat to_widget(format::CharFormat format) {
    switch (format) {
    case format::CharFormat::Bold:
        return richedit::CharFormat::Bold;
    case format::CharFormat::Italic:
        return richedit::CharFormat::Italic;
    case format::CharFormat::Underline:
        return richedit::CharFormat::Underline;
    case format::CharFormat::Strikethrough:
        break;
    }
    return richedit::CharFormat::Strikethrough;
}
constexpr format::FormatState from_widget(richedit::FormatState state) {
    switch (state) {
    case richedit::FormatState::Off:
        return format::FormatState::Off;
    case richedit::FormatState::On:
        return format::FormatState::On;
    case richedit::FormatState::Mixed:
        break;
    }
    return format::FormatState::Mixed;
}
constexpr richedit::FormatState to_widget(format::FormatState state) {
    switch (state) {
    case format::FormatState::Off:
        return richedit::FormatState::Off;
    case format::FormatState::On:
        return richedit::FormatState::On;
    case format::FormatState::Mixed:
        break;
    }
    return richedit::FormatState::Mixed;
}

// The document model of the editor widget over office:text.
struct EditorModel {
    ContentPath base_path;            // of office:text from the content root; moves when
                                      // office:automatic-styles is created in front of office:body
    richedit::BlockPath scope_prefix; // only blocks below it are indexed (empty: all)
    ContentPath undo_prefix;          // put in front of the cursor path kept in undo steps
    Element& root;                    // the content root
    StyleSheet& sheet;
    EditHistory& history;
    BlockIndex index;
    // The root of styles.xml (null without one): list styles are reused from its common styles,
    // and every restore of the content tree files the sheet again from both trees.
    const Element* styles = nullptr;
    // The selection's format states as last worked out (may be null): a question over exactly
    // that range in the same generation is answered from them, and a format toggled over exactly
    // that range brings them up to date instead of leaving them to be worked out again.
    FormatAnswers* answers = nullptr;

    std::optional<std::string> block_text(const richedit::BlockPath& path);
    std::optional<richedit::BlockPath> first_block();
    std::optional<richedit::BlockPath> last_block();
    std::optional<richedit::BlockPath> neighbour_block(const richedit::BlockPath& path,
                                                       std::ptrdiff_t step);
    std::optional<richedit::CopiedFragment> copy_fragment(const richedit::EditorPosition& start,
                                                          const richedit::EditorPosition& end);
    std::optional<richedit::EditorPosition> apply(richedit::EditorCommand command, bool new_step);
    std::optional<richedit::EditorPosition>
    insert_fragment(const richedit::EditorPosition& at, const richedit::CopiedFragment& fragment,
                    bool new_step);
    richedit::FormatState char_format_state(const richedit::EditorPosition& start,
                                            const richedit::EditorPosition& end,
                                            richedit::CharFormat format);
    std::optional<richedit::EditorPosition> paste_lines(const richedit::EditorPosition& start,
                                                        const richedit::EditorPosition& end,
                                                        std::span<const std::string_view> lines,
                                                        bool new_step);
};

static_assert(richedit::RichTextModel<EditorModel>);
static_assert(richedit::LinePasteModel<EditorModel>);

// The model of the open document's body; none when it has no office:body with an office:text.
std::optional<EditorModel> make_editor_model(Document& document, EditHistory& history);

// Every paragraph and heading the editor can reach, in document order.
const std::vector<richedit::BlockPath>& block_index(EditorModel& model);
// The text:p or text:h at a block path, or null.
Element* resolve_block(EditorModel& model, const richedit::BlockPath& path);
std::optional<std::string> block_text(EditorModel& model, const richedit::BlockPath& path);

std::optional<richedit::EditorPosition>
apply_command(EditorModel& model, richedit::EditorCommand command, bool new_step);
// Plain lines over a range as one edit: what the commands Replace (the first line) and, per
// further line, SplitBlock and Replace do, with the same result; nothing when nothing applied.
std::optional<richedit::EditorPosition> paste_lines(EditorModel& model,
                                                    const richedit::EditorPosition& start,
                                                    const richedit::EditorPosition& end,
                                                    std::span<const std::string_view> lines,
                                                    bool new_step);
std::optional<richedit::CopiedFragment> copy_fragment(EditorModel& model,
                                                      const richedit::EditorPosition& start,
                                                      const richedit::EditorPosition& end);
std::optional<richedit::EditorPosition> insert_fragment(EditorModel& model,
                                                        const richedit::EditorPosition& at,
                                                        const richedit::CopiedFragment& fragment,
                                                        bool new_step);

// Makes every selected block body text, a heading of `level`, or an item of a bulleted or
// numbered list; a heading level or list kind every selected block already has goes back to
// body text. One undo step, and none when nothing changed.
void set_block_kind(EditorModel& model, richedit::EditorState& state, ParagraphKind kind,
                    std::uint8_t level);

// What the Format menu of the next frame shows for the editor's selection: the formats that are
// on (Bold, Italic, Underline, Strikethrough), the kinds every selected block has (body text,
// headings 1 to 3, bulleted and numbered list), and whether there is a cursor at all.
FormatMenuState format_menu_state(const richedit::EditorState& state, EditorModel& model);

// The answers of `format_menu_state` kept between frames with what they were worked out for:
// asked again only when the selection, the pending toggles, the content tree or the history's
// generation changed. A whole-document selection takes many milliseconds to answer.
struct FormatAnswers {
    std::optional<richedit::EditorSelection> selection;
    // The selection's ends in document order, and the state of each format over them.
    std::pair<richedit::EditorPosition, richedit::EditorPosition> range;
    std::array<richedit::FormatState, 4> formats{};
    std::optional<richedit::PendingFormats> pending;
    const void* content = nullptr;
    std::uint64_t generation = 0;
    bool known = false;
    FormatMenuState state;
};
const FormatMenuState& format_menu_state(FormatAnswers& answers, const richedit::EditorState& state,
                                         EditorModel& model);

} // namespace lumo::edit
