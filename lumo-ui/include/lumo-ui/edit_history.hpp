#pragma once
// The undo history of the open document: whole copies of the content tree before each edit, the
// steps that can be redone, and the undo depth at which the file on disk matches the document.
// Whether the document has unsaved changes is read from here alone.

#include "lumo-core/xml.hpp"
#include "richedit/position.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lumo {

// The cursor kept with a step is the editor widget's position: a block path from office:text
// (every child node counted) and a character offset into the block's plain text.
struct UndoStep {
    Element content; // deep copy of the content root as it was before the change
    std::optional<richedit::EditorPosition> cursor;
};

// Where one edit changed the body, so that the screen keeps the laid-out blocks it did not
// touch. The element `parent` had its children [first, first + before) replaced by
// [first, first + after); `enclosing` lists the containers above it, each with the index of its
// child that holds the change; `touched` is every element inside the changed children, before
// and after the edit. Addresses are compared, never followed: some are gone after the edit.
struct TreeChange {
    std::uint64_t from = 0; // the generation before the edit
    std::uint64_t to = 0;   // and after it
    const void* parent = nullptr;
    std::size_t first = 0;
    std::size_t before = 0;
    std::size_t after = 0;
    std::vector<std::pair<const void*, std::size_t>> enclosing;
    std::vector<const void*> touched;
};

struct EditHistory {
    std::optional<std::size_t> saved_at = 0; // undo depth at which the file matches
    std::vector<UndoStep> undo;              // oldest first
    std::vector<UndoStep> redo;              // most recently undone last
    std::uint64_t generation = 0;
    // The changes of the latest edits, oldest first, until the screen takes them. A change of
    // generation that none of them accounts for (undo, redo, a document opened) means the whole
    // body may have changed.
    std::vector<TreeChange> changes;
};

namespace edit {

inline constexpr std::size_t UNDO_LIMIT = 100;

// Records the state before an edit: empties the redo list, keeps at most UNDO_LIMIT steps and
// forgets the saved depth when the saved state can no longer be reached.
void push_undo(EditHistory& history, Element content_before,
               std::optional<richedit::EditorPosition> cursor);

// Both lists empty, saved at depth 0.
void clear_history(EditHistory& history);

// Keeps the change an edit made for the screen (a bounded number of them: past that, the screen
// starts over).
void record_change(EditHistory& history, TreeChange change);

// Unsaved changes: the saved depth is unknown or differs from the undo depth.
inline bool has_unsaved_changes(const EditHistory& history) {
    return history.saved_at != history.undo.size();
}

} // namespace edit
} // namespace lumo
