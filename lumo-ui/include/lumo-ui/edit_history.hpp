#pragma once
// The undo history of the open document: whole copies of the content tree before each edit, the
// steps that can be redone, and the undo depth at which the file on disk matches the document.
// Whether the document has unsaved changes is read from here alone.

#include "lumo-core/xml.hpp"
#include "richedit/position.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumo {

// The cursor kept with a step is the editor widget's position: a block path from office:text
// (every child node counted) and a character offset into the block's plain text.
struct UndoStep {
    Element content; // deep copy of the content root as it was before the change
    std::optional<richedit::EditorPosition> cursor;
};

struct EditHistory {
    std::optional<std::size_t> saved_at = 0; // undo depth at which the file matches
    std::vector<UndoStep> undo;              // oldest first
    std::vector<UndoStep> redo;              // most recently undone last
    std::uint64_t generation = 0;
};

namespace edit {

inline constexpr std::size_t UNDO_LIMIT = 100;

// Records the state before an edit: empties the redo list, keeps at most UNDO_LIMIT steps and
// forgets the saved depth when the saved state can no longer be reached.
void push_undo(EditHistory& history, Element content_before,
               std::optional<richedit::EditorPosition> cursor);

// Both lists empty, saved at depth 0.
void clear_history(EditHistory& history);

// Unsaved changes: the saved depth is unknown or differs from the undo depth.
inline bool has_unsaved_changes(const EditHistory& history) {
    return history.saved_at != history.undo.size();
}

} // namespace edit
} // namespace lumo
