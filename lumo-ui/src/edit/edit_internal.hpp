#pragma once
// Small helpers shared by the bridge's source files.

#include "lumo-core/edit/format.hpp"
#include "lumo-ui/edit.hpp"

#include <optional>

namespace lumo::edit::detail_bridge {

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

// The end of a successful edit: the revision moves, a snapshot becomes an undo step, and the
// block index is dropped.
void finish_edit(EditorModel& model, std::optional<Element> snapshot, EditorPosition undo_cursor);

// A snapshot when the edit starts a new undo step: asked for, or the document equals the file.
std::optional<Element> snapshot_for(EditorModel& model, bool new_step);

// Puts the content root back to a copy and files the style sheet again from the trees, so that
// no style the restored tree lacks stays known.
void restore_content(EditorModel& model, Element copy, ContentPath base_path);

} // namespace lumo::edit::detail_bridge
