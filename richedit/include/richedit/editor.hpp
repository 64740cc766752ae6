#pragma once
// The editor widget's state between frames and the model interface it is written against. The
// widget is used through one model type at a time, checked at compile time: no virtual calls.

#include "richedit/position.hpp"
#include "richedit/span_map.hpp"
#include "utf8/utf8.hpp"

#include <any>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace richedit {

// The kind of the last successful command; a change of kind opens a new undo step.
enum class EditKind : std::uint8_t { Typing = 0, Deleting = 1, Other = 2, None = 255 };

// Format toggles chosen at a collapsed cursor, for the next text typed there.
struct PendingFormats {
    EditorPosition position;
    std::vector<std::pair<CharFormat, bool>> toggles; // at most one per format
};

// TakeFocusInPlace takes the keyboard focus without scrolling: a format put on a selection moves
// no text, and the cursor of a selection made by select all is at the document's end, far from
// where the reader looks.
enum class RevealRequest : std::uint8_t {
    Idle = 0,
    ScrollToCursor = 1,
    TakeFocus = 2,
    TakeFocusInPlace = 3
};

// What a copy keeps for a rich paste: the model's own value, opaque to the widget. Copies share
// the value.
using CopiedFragment = std::any;

using BlockMap = std::unordered_map<BlockPath, LaidOutBlock, BlockPathHash>;

// The widget's identity in the GUI toolkit: one fixed value, never 0 (0 means no widget).
inline constexpr std::uint32_t EDITOR_ID = 0x7e11ed17u;

struct EditorState {
    std::optional<EditorSelection> selection;
    std::optional<PendingFormats> pending;
    std::optional<std::string> copied_text; // set together with copied_fragment
    std::optional<CopiedFragment> copied_fragment;
    std::optional<float> column; // remembered x for vertical movement
    BlockMap recording;          // filled by this frame's layout
    bool painting_inside = false;
    std::uint32_t id = EDITOR_ID;
    BlockMap blocks; // laid out by the previous frame
    double input_time = 0;
    float page_height = 0;
    bool prefer_next_row = false;
    bool dragging = false;
    RevealRequest reveal = RevealRequest::Idle;
    EditKind last_edit = EditKind::None;
};

// The document-model side of the widget.
template <class M>
concept RichTextModel = requires(M& model, const BlockPath& path, std::ptrdiff_t step,
                                 const EditorPosition& position, EditorCommand command,
                                 const CopiedFragment& fragment, CharFormat format, bool new_step) {
    { model.block_text(path) } -> std::same_as<std::optional<std::string>>;
    { model.first_block() } -> std::same_as<std::optional<BlockPath>>;
    { model.last_block() } -> std::same_as<std::optional<BlockPath>>;
    { model.neighbour_block(path, step) } -> std::same_as<std::optional<BlockPath>>;
    { model.copy_fragment(position, position) } -> std::same_as<std::optional<CopiedFragment>>;
    { model.apply(std::move(command), new_step) } -> std::same_as<std::optional<EditorPosition>>;
    {
        model.insert_fragment(position, fragment, new_step)
        } -> std::same_as<std::optional<EditorPosition>>;
    { model.char_format_state(position, position, format) } -> std::same_as<FormatState>;
};

namespace editor {

// Forgets the selection, pending formats, copied text and fragment and remembered column; the
// block maps, identity, input time, page height, row affinity and reveal request stay.
void reset(EditorState& state);

// Every cursor move goes through here: it ends the current run of edits and forgets the column.
void set_cursor(EditorState& state, EditorPosition position, bool extend);

// The selection's ends in document order: by block path, then by offset; equal ends give
// (anchor, cursor).
std::pair<EditorPosition, EditorPosition> ordered_selection(const EditorState& state,
                                                            const EditorSelection& selection);

EditorSelection clone_selection(const EditorSelection& selection);

// The number of characters of a block's text; none when the path names no block.
template <RichTextModel M>
std::optional<std::size_t> block_char_count(M& model, const BlockPath& path) {
    std::optional<std::string> text = model.block_text(path);
    if (!text) {
        return std::nullopt;
    }
    return utf8::count(*text);
}

// The position at the end of a block (offset 0 when it has no text).
template <RichTextModel M>
EditorPosition block_end(M& model, const BlockPath& path) {
    return EditorPosition{path, block_char_count(model, path).value_or(0)};
}

} // namespace editor
} // namespace richedit
