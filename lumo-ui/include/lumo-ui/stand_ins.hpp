#pragma once
// Stand-ins for the types that the editor widget and the screen layout provide. The shell uses
// only the members below; each is replaced by the real type when that library lands, without
// changes to the shell's logic. The document and its history are the real ones.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit_history.hpp"
#include "lumo-ui/span_map.hpp"
#include "text/layout.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::shell {

using lumo::Document;
using lumo::EditHistory;
using lumo::UndoStep;

inline void clear_history(EditHistory& history) {
    edit::clear_history(history);
}

// The editor's last kind of edit; 255 means none.
inline constexpr std::uint8_t EDIT_KIND_NONE = 255;

enum class RevealRequest : std::uint8_t { Idle = 0, ScrollToCursor = 1, TakeFocus = 2 };

// Format toggles chosen at a collapsed cursor for the next typed text.
struct PendingFormats {
    EditorPosition position;
};

// A paragraph as the screen flow laid it out in edit mode.
struct LaidOutBlock {
    std::vector<span_map::MappedSpan> spans;
    std::shared_ptr<const text::Galley> text_layout;
    text::Vec2 origin;
    std::size_t order = 0;
};

// The editor widget's state; `id` is the widget's id when it holds the keyboard focus.
struct EditorState {
    // The paragraphs laid out in this frame and in the previous one.
    std::map<BlockPath, LaidOutBlock> recording;
    std::map<BlockPath, LaidOutBlock> previous;
    ImGuiID id = 0;
    std::optional<EditorSelection> selection;
    std::optional<PendingFormats> pending;
    std::optional<float> column;
    std::uint8_t last_edit = EDIT_KIND_NONE;
    bool dragging = false;
    RevealRequest reveal = RevealRequest::Idle;
};

// Forgets the selection, the pending formats and the remembered column; the identity and the
// reveal request stay.
inline void reset_editor(EditorState& editor) {
    editor.selection.reset();
    editor.pending.reset();
    editor.column.reset();
    editor.last_edit = EDIT_KIND_NONE;
    editor.dragging = false;
}

} // namespace lumo::shell
