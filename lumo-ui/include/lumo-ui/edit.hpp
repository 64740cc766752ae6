#pragma once
// The editing bridge: the editor widget's model of an open text document. It indexes the
// paragraphs and headings of the body, turns the widget's commands into editing operations on the
// content tree, records undo steps, pastes copied paragraphs with their formatting, replaces all
// find matches as one step and changes paragraph kinds.
//
// A model lives for one frame: it borrows the content tree, the style sheet and the history, and
// keeps nothing else. Every failure is silent: the answer is nothing and the document is as it was.

#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/edit_history.hpp"
#include "lumo-ui/find_match.hpp"
#include "lumo-ui/toolbar.hpp"
#include "richedit/editor.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::edit {

using format::FormatState;
using richedit::CopiedFragment;
using richedit::EditorCommand;
using richedit::ReplaceCommand;
using richedit::SplitBlockCommand;
using richedit::ToggleFormatCommand;

// The selected part of one block; start <= end. Offsets are not clamped to the block.
struct BlockRange {
    BlockPath path;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const BlockRange&, const BlockRange&) = default;
};

// Every indexed block once, in document order; absent until first asked for.
using BlockIndex = std::optional<std::vector<BlockPath>>;

// What a copy inside the program keeps for a rich paste: one cleaned paragraph or heading per
// copied block, and copies of the automatic styles they name, so that a paste can give back a
// style an undo has taken out of the document.
struct Fragment {
    std::vector<Node> blocks;
    std::vector<Element> styles;
};

// The widget has format enumerations of its own, with the same values.
inline CharFormat from_widget(richedit::CharFormat format) {
    return static_cast<CharFormat>(static_cast<std::uint8_t>(format));
}
inline richedit::FormatState to_widget(FormatState state) {
    return static_cast<richedit::FormatState>(static_cast<std::uint8_t>(state));
}

struct EditorModel;

std::optional<std::string> block_text(EditorModel& model, const BlockPath& path);
std::optional<BlockPath> first_block(EditorModel& model);
std::optional<BlockPath> last_block(EditorModel& model);
std::optional<BlockPath> neighbour_block(EditorModel& model, const BlockPath& path,
                                         std::ptrdiff_t step);
std::optional<CopiedFragment> copy_fragment(EditorModel& model, const EditorPosition& start,
                                            const EditorPosition& end);
std::optional<EditorPosition> apply_command(EditorModel& model, EditorCommand command,
                                            bool new_step);
std::optional<EditorPosition> insert_fragment(EditorModel& model, const EditorPosition& at,
                                              const CopiedFragment& fragment, bool new_step);
FormatState char_format_state(EditorModel& model, const EditorPosition& start,
                              const EditorPosition& end, CharFormat format);

// The document model of the editor widget over office:text.
struct EditorModel {
    ContentPath base_path;   // of office:text from the content root; moves when
                             // office:automatic-styles is created in front of office:body
    BlockPath scope_prefix;  // only blocks below it are indexed (empty: all)
    ContentPath undo_prefix; // put in front of the cursor path kept in undo steps
    Element& root;           // the content root
    StyleSheet& sheet;
    EditHistory& history;
    BlockIndex index;
    // The root of styles.xml (null without one): list styles are reused from its common styles,
    // and every restore of the content tree files the sheet again from both trees.
    const Element* styles = nullptr;

    std::optional<std::string> block_text(const BlockPath& path) {
        return edit::block_text(*this, path);
    }
    std::optional<BlockPath> first_block() { return edit::first_block(*this); }
    std::optional<BlockPath> last_block() { return edit::last_block(*this); }
    std::optional<BlockPath> neighbour_block(const BlockPath& path, std::ptrdiff_t step) {
        return edit::neighbour_block(*this, path, step);
    }
    std::optional<CopiedFragment> copy_fragment(const EditorPosition& start,
                                                const EditorPosition& end) {
        return edit::copy_fragment(*this, start, end);
    }
    std::optional<EditorPosition> apply(EditorCommand command, bool new_step) {
        return edit::apply_command(*this, std::move(command), new_step);
    }
    std::optional<EditorPosition> insert_fragment(const EditorPosition& at,
                                                  const CopiedFragment& fragment, bool new_step) {
        return edit::insert_fragment(*this, at, fragment, new_step);
    }
    richedit::FormatState char_format_state(const EditorPosition& start, const EditorPosition& end,
                                            richedit::CharFormat format) {
        return to_widget(edit::char_format_state(*this, start, end, from_widget(format)));
    }
};

static_assert(richedit::RichTextModel<EditorModel>);

// The model of the open document's body; none when it has no office:body with an office:text.
std::optional<EditorModel> make_editor_model(Document& document, EditHistory& history);

// --- block index -----------------------------------------------------------------------------

const std::vector<BlockPath>& block_index(EditorModel& model);

// Appends the path of every paragraph and heading the walk reaches inside `element`, in document
// order: through lists into their items, through tables, rows and cells (not covered cells),
// through a frame's first text box, other drawing elements and block containers. `path` holds the
// element's own path and is as it was on return.
void collect_block_paths(const Element& element, BlockPath& path, std::vector<BlockPath>& out);

std::optional<std::vector<BlockPath>> selected_block_paths(EditorModel& model,
                                                           const EditorSelection& selection);
// `start` and `end` in document order.
std::optional<std::vector<BlockRange>>
selected_block_ranges(EditorModel& model, const EditorPosition& start, const EditorPosition& end);
std::vector<BlockPath> block_paths_between(EditorModel& model, std::size_t first,
                                           std::size_t count);
std::vector<std::size_t> join_paths(const std::vector<std::size_t>& prefix,
                                    const std::vector<std::size_t>& path);

// The element a path leads to from `from` (every index names an element child), or null.
Element* resolve_path(Element& from, const std::vector<std::size_t>& path);
const Element* resolve_path(const Element& from, const std::vector<std::size_t>& path);
// The text:p or text:h at a block path, or null.
Element* resolve_block(EditorModel& model, const BlockPath& path);

// --- rich paste and replace all -------------------------------------------------------------

// A copied fragment of paragraph elements (text filtered as text entering the document is).
CopiedFragment make_fragment(std::vector<Element> blocks, std::vector<Element> styles = {});

struct ReplaceAllCount {
    std::size_t replaced = 0;
    std::size_t skipped = 0;
    friend bool operator==(const ReplaceAllCount&, const ReplaceAllCount&) = default;
};

// Replaces every match (given in document order) by `text`, from the last to the first, as one
// undo step; a match that cannot be replaced is counted as skipped.
ReplaceAllCount replace_all(EditorModel& model, const std::vector<shell::FindMatch>& matches,
                            std::string_view text);

// --- paragraph kinds and format queries --------------------------------------------------------

// Makes every selected block body text, a heading of `level`, or an item of a bulleted or
// numbered list; a heading level or list kind every selected block already has goes back to
// body text. One undo step, and none when nothing changed.
void set_block_kind(EditorModel& model, richedit::EditorState& state, ParagraphKind kind,
                    std::uint8_t level);

bool selection_has_block_kind(EditorModel& model, const EditorSelection& selection,
                              ParagraphKind kind, std::uint8_t level);
// The same for the editor's selection; false without one.
bool selection_has_block_kind(EditorModel& model, const richedit::EditorState& state,
                              ParagraphKind kind, std::uint8_t level);

FormatState selection_format(const richedit::EditorState& state, EditorModel& model,
                             CharFormat format);

// What the Format menu of the next frame shows for the editor's selection: the formats that are
// on (Bold, Italic, Underline, Strikethrough), the kinds every selected block has (body text,
// headings 1 to 3, bulleted and numbered list), and whether there is a cursor at all.
FormatMenuState format_menu_state(const richedit::EditorState& state, EditorModel& model);

} // namespace lumo::edit
