#pragma once
// The types that the editor widget and the screen layout provide, under the names the shell uses.
// The editor's state is the widget's own; the document and its history are the real ones.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit_history.hpp"
#include "richedit/editor.hpp"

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

// The editor widget's state and its parts, as the shell names them.
using richedit::EditKind;
using richedit::EditorState;
using richedit::PendingFormats;
using richedit::RevealRequest;

inline constexpr EditKind EDIT_KIND_NONE = EditKind::None;

// Forgets the selection, the pending formats, the copied text and the remembered column; the
// identity, the block maps and the reveal request stay.
inline void reset_editor(EditorState& editor) {
    richedit::editor::reset(editor);
}

} // namespace lumo::shell
