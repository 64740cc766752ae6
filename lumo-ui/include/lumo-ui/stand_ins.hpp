#pragma once
// Stand-ins for the types that the document model and the editing bridge provide. The shell uses
// only the members below; each is replaced by the real type when that library lands, without
// changes to the shell's logic.

#include "gui/gui.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::shell {

// The open document. The shell reads its metadata title for the window title.
struct Document {
    struct Metadata {
        std::optional<std::string> title;
    } meta;
};

// One undo step; the real step holds a copy of the content root and a cursor position.
struct UndoStep {};

// The undo history: the saved marker against the undo depth decides whether there are
// unsaved changes.
struct EditHistory {
    std::optional<std::size_t> saved = 0;
    std::vector<UndoStep> undo;
    std::vector<UndoStep> redo;
    std::uint64_t generation = 0;
};

inline void clear_history(EditHistory& history) {
    history.undo.clear();
    history.redo.clear();
    history.saved = 0;
}

// The editor widget's state; `id` is the widget's id when it holds the keyboard focus.
struct EditorState {
    ImGuiID id = 0;
};

inline void reset_editor(EditorState& editor) {
    editor = EditorState{};
}

} // namespace lumo::shell
