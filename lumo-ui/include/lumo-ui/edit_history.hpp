#pragma once
// The undo history of the open document: whole copies of the content tree before each edit, the
// steps that can be redone, and the undo depth at which the file on disk matches the document.
// Whether the document has unsaved changes is read from here alone.

#include "lumo-core/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumo {

// Child indices from office:text down to a paragraph or heading (every child node counted).
using BlockPath = std::vector<std::size_t>;

// A place in the body: a block and a character offset into its plain text.
struct EditorPosition {
    BlockPath path;
    std::size_t offset = 0;
    friend bool operator==(const EditorPosition&, const EditorPosition&) = default;
};

// The editor's selection; `cursor` is the end that moves. Collapsed when both ends are equal.
struct EditorSelection {
    EditorPosition anchor;
    EditorPosition cursor;
    bool collapsed() const { return anchor == cursor; }
    friend bool operator==(const EditorSelection&, const EditorSelection&) = default;
};

struct UndoStep {
    Element content; // deep copy of the content root as it was before the change
    std::optional<EditorPosition> cursor;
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
void push_undo(EditHistory& history, Element content_before, std::optional<EditorPosition> cursor);

// A deep copy of a content root, as undo steps hold it.
inline Element clone_node(const Element& element) {
    return xml::clone_element(element);
}

// Both lists empty, saved at depth 0.
void clear_history(EditHistory& history);

// Unsaved changes: the saved depth is unknown or differs from the undo depth.
inline bool has_unsaved_changes(const EditHistory& history) {
    return history.saved_at != history.undo.size();
}

} // namespace edit
} // namespace lumo
