#pragma once
// The parts of the edit module that only lumo-ui uses, by the source file that holds them: the
// bridge's block index with the index kept between frames, the frame of its edits, typed cells,
// rich paste, replace all and the format questions; the undo steps' inner workings; and the
// screen's change feed.

#include "lumo-core/edit/format.hpp"
#include "lumo-ui/edit.hpp"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::edit {

// --- the block index and the index kept between frames (block_index.cpp) ------------------------

// The selected part of one block; start <= end. Offsets are not clamped to the block.
struct BlockRange {
    richedit::BlockPath path;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const BlockRange&, const BlockRange&) = default;
};

// Appends the path of every paragraph and heading the walk reaches inside `element`, in document
// order: through lists into their items, through tables, rows and cells (not covered cells),
// through a frame's first text box, other drawing elements and block containers. `path` holds the
// element's own path and is as it was on return.
void collect_block_paths(const Element& element, richedit::BlockPath& path,
                         std::vector<richedit::BlockPath>& out);

// The places in the block index of the first and the last block from `a` to `b`, in either
// order; none when either is not in the index.
std::optional<std::pair<std::size_t, std::size_t>>
block_places(EditorModel& model, const richedit::BlockPath& a, const richedit::BlockPath& b);
std::optional<std::vector<richedit::BlockPath>>
selected_block_paths(EditorModel& model, const richedit::EditorSelection& selection);
// `start` and `end` in document order.
std::optional<std::vector<BlockRange>> selected_block_ranges(EditorModel& model,
                                                             const richedit::EditorPosition& start,
                                                             const richedit::EditorPosition& end);
std::vector<richedit::BlockPath> block_paths_between(EditorModel& model, std::size_t first,
                                                     std::size_t count);
std::vector<std::size_t> join_paths(const std::vector<std::size_t>& prefix,
                                    const std::vector<std::size_t>& path);
std::optional<richedit::BlockPath> first_block(EditorModel& model);
std::optional<richedit::BlockPath> last_block(EditorModel& model);
std::optional<richedit::BlockPath>
neighbour_block(EditorModel& model, const richedit::BlockPath& path, std::ptrdiff_t step);

namespace detail_bridge {

bool is_text_element(const Element& element, std::string_view local);
// A text:p or text:h.
bool is_block_element(const Element& element);

// The element office:text, or null when base_path does not lead to an element.
Element* edit_root(EditorModel& model);

// Whether the content root has an office:automatic-styles child.
inline bool has_automatic_styles(const Element& root) {
    return format::find_automatic_styles(root) != nullptr;
}

// After an operation that may have created office:automatic-styles in front of office:body:
// office:body moved one place down, and base_path follows it.
void follow_new_automatic_styles(EditorModel& model, bool had_automatic_styles);

// A block's path from the content root.
ContentPath content_path(const EditorModel& model, const richedit::BlockPath& path);

// Whether the recorded changes leave every block of the index of the body under office:text at
// `base` where it was: each lies inside a paragraph or heading, which the index does not look
// into, puts blocks in the place of as many blocks, or lies beside office:body (automatic
// styles, the root's declarations).
bool keeps_block_index(const Element& root, const ContentPath& base,
                       std::span<const ChangedRange> changes);
// After an edit from generation `from`: the kept index, taken out of the history before the
// step was committed, goes back when it still fits the tree, moved over the blocks split or
// joined; without `blocks_stayed` the model's own index goes too.
void carry_kept_index(EditorModel& model, std::optional<KeptBlockIndex> kept, std::uint64_t from,
                      bool blocks_stayed);
// Undo and redo: the kept index, taken out of the history, when it was made for the tree as it
// stood at `generation`; none otherwise. `blocks_stay` says whether swapping `changes` back leaves
// every block where it was; else the index must follow the swaps (follow_swaps).
std::optional<KeptBlockIndex> take_index_kept_over(EditHistory& history, const Element& root,
                                                   std::span<const ChangedRange> changes,
                                                   std::uint64_t generation, bool& blocks_stay);
// After the swaps of an undo or redo from `generation`, told to the screen: the kept index moved
// over the blocks they split or joined, instead of a walk of the whole body. False when the swaps
// cannot be followed so.
bool follow_swaps(const EditHistory& history, const Element& root, KeptBlockIndex& kept,
                  std::uint64_t generation);
// The kept index back in the history, for the tree as it now stands.
void keep_index(EditHistory& history, KeptBlockIndex kept);

} // namespace detail_bridge

// --- the frame of every edit through the model (recording.cpp) ----------------------------------

namespace detail_bridge {

// The recording of one edit through the model, with the cursor its undo step keeps.
StepRecording begin_edit(EditorModel& model, richedit::EditorPosition undo_cursor);
// The end of a successful edit: the revision moves, the changes become or join an undo step and
// are kept for the screen, and the block index is dropped unless every block stayed in place.
void finish_edit(EditorModel& model, StepRecording&& step, bool new_step);
// The end of an edit that refused half way: the tree and the style sheet as they were, and
// base_path as it was before the edit.
void cancel_edit(EditorModel& model, StepRecording&& step, ContentPath base_path);
// The tree may have changed in a way no change describes (an edit taken back half way).
void forget_changes(EditorModel& model);

// Watches the blocks at `paths` (from office:text) for an operation that changes only them, or,
// with `levels_up`, the containers that many levels above them (see edit::watch_paths).
void watch_blocks(EditorModel& model, StepRecording& step,
                  std::initializer_list<const richedit::BlockPath*> paths,
                  std::size_t levels_up = 0);

} // namespace detail_bridge

// --- typed table cells under edits (cell_values.cpp) --------------------------------------------

namespace detail_bridge {

// A table cell with a typed value (a value type other than "string") and its text before an
// edit: paragraphs and headings, each closed by a line feed.
struct TypedCell {
    richedit::BlockPath path; // from office:text
    std::string text;
};
// The typed cells that hold any of `blocks`, at any depth, each once.
std::vector<TypedCell> typed_cells(EditorModel& model, std::span<const richedit::BlockPath> blocks);
// The same for every indexed block from `start`'s to `end`'s.
std::vector<TypedCell> typed_cells_between(EditorModel& model,
                                           const richedit::EditorPosition& start,
                                           const richedit::EditorPosition& end);
// After an edit: each of `cells` whose text the edit changed loses its value and value type, as
// a change of the step, so the cell no longer claims a value its text contradicts.
void drop_stale_values(EditorModel& model, StepRecording& step,
                       const std::vector<TypedCell>& cells);

} // namespace detail_bridge

// --- rich paste (paste.cpp) and replace all (replace_all.cpp) -----------------------------------

// What a copy inside the program keeps for a rich paste: one cleaned paragraph or heading per
// copied block, and copies of the automatic styles they name, so that a paste can give back a
// style an undo has taken out of the document.
struct Fragment {
    std::vector<Node> blocks;
    std::vector<Element> styles;
};

// A copied fragment of paragraph elements (text filtered as text entering the document is).
richedit::CopiedFragment make_fragment(std::vector<Element> blocks,
                                       std::vector<Element> styles = {});

struct ReplaceAllCount {
    std::size_t replaced = 0;
    std::size_t skipped = 0;
    friend bool operator==(const ReplaceAllCount&, const ReplaceAllCount&) = default;
};

// Replaces every range (the find bar's matches, in document order) by `text`, from the last to
// the first, as one undo step; a range that cannot be replaced is counted as skipped.
ReplaceAllCount replace_all(EditorModel& model, const std::vector<BlockRange>& matches,
                            std::string_view text);

// --- paragraph kinds and format questions (kinds.cpp) -------------------------------------------

bool selection_has_block_kind(EditorModel& model, const richedit::EditorSelection& selection,
                              ParagraphKind kind, std::uint8_t level);
// The same for the editor's selection; false without one.
bool selection_has_block_kind(EditorModel& model, const richedit::EditorState& state,
                              ParagraphKind kind, std::uint8_t level);

richedit::FormatState selection_format(const richedit::EditorState& state, EditorModel& model,
                                       richedit::CharFormat format);
format::FormatState char_format_state(EditorModel& model, const richedit::EditorPosition& start,
                                      const richedit::EditorPosition& end,
                                      format::CharFormat format);

// --- the undo steps (recording.cpp, history.cpp) ------------------------------------------------

// Lets go of the undo steps, the redo steps or both, which the history's dropped steps free.
void drop_steps(EditHistory& history, bool undo = true, bool redo = true);
// Lets go of the redo steps, and of the saved depth when it lay among them: what every edit that
// goes ahead does when it is committed.
void drop_redo(EditHistory& history);
// The same, with the redo steps, and any being freed already, freed before it returns: for an
// edit that is about to allocate about as much as they hold.
void free_redo(EditHistory& history);

// Swaps a change inside `element`, the element its path leads to.
void swap_change_in(Element& element, ChangedRange& change);

// Swaps a step's changes back from the last to the first; the step then holds the changes that
// make them again, in the order they are swapped back from the last. With `described`, what each
// swap did is appended to it (nothing for a swap that cannot be described). True when a change
// lay outside office:body, where the style sheet files what it finds.
bool restore_step(Element& root, UndoStep& step,
                  std::vector<std::optional<TreeChange>>* described = nullptr);

// --- the screen's change feed (change_feed.cpp) -------------------------------------------------

// How a change of the children of the element at `parent` looks to the screen: [first, first +
// before) were replaced by [first, first + after), the containers above them enclose it, and
// every element of the children [first, first + in_tree) as they stand now is touched, with the
// paragraph (and what lies between it and the change) when the change lies inside one. Nothing
// when the path leads nowhere.
std::optional<TreeChange> describe_children(const Element& root, const ContentPath& parent,
                                            std::size_t first, std::size_t before,
                                            std::size_t after, std::size_t in_tree);
// What swapping `change` will do to the tree, for the screen: every element that leaves or
// enters the tree is touched.
std::optional<TreeChange> describe_swap(const Element& root, const ChangedRange& change);

// Hands the changes of an edit, undo or redo to the screen, leading from generation `from` to
// the history's; without `known`, the screen starts over.
void record_for_screen(EditHistory& history, const Element& root, std::vector<TreeChange>&& changes,
                       bool known, std::uint64_t from);
// The same for the swaps of an undo or redo, each described or not.
void record_swaps(EditHistory& history, const Element& root,
                  std::vector<std::optional<TreeChange>>&& described, std::uint64_t from);

// Keeps the change an edit made for the screen (a bounded number of them: past that, the screen
// starts over).
void record_change(EditHistory& history, TreeChange change);

} // namespace lumo::edit
