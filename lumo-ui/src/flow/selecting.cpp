// The page's text selection outside the editor: the part of each paragraph it covers and the
// text it copies.

#include "flow_internal.hpp"

#include <algorithm>

namespace lumo::flow {

namespace {

// The path decides first, and the offset counts only within the same paragraph. Equal positions
// are not before each other, so a selection whose ends coincide is treated as running forward.
bool before(const richedit::EditorPosition& a, const richedit::EditorPosition& b) {
    return a.path != b.path ? a.path < b.path : a.offset < b.offset;
}

} // namespace

// Gives the covered part as a half-open range of offsets, or none when the paragraph lies outside
// the selection or nothing in it is covered. With the anchor at offset 3 of one paragraph and the
// cursor at offset 5 two paragraphs on, the first gives 3 to its end, the middle one 0 to its end
// and the last 0 to 5, whichever end was placed first.
std::optional<std::pair<std::size_t, std::size_t>> selected_part(const TextSelection& selection,
                                                                 const richedit::BlockPath& path,
                                                                 std::size_t paragraph_end) {
    const bool forward = !before(selection.cursor, selection.anchor);
    const richedit::EditorPosition& first = forward ? selection.anchor : selection.cursor;
    const richedit::EditorPosition& last = forward ? selection.cursor : selection.anchor;
    if (path < first.path || last.path < path) {
        return std::nullopt;
    }
    // Offsets beyond the paragraph are cut to its end: with a paragraph end of 4, a selection
    // starting at 9 becomes 4 to 4 and so counts as nothing.
    const std::size_t start = path == first.path ? std::min(first.offset, paragraph_end) : 0;
    const std::size_t end =
        path == last.path ? std::min(last.offset, paragraph_end) : paragraph_end;
    if (start >= end) {
        return std::nullopt;
    }
    return std::pair{start, end};
}

// The range counts characters, while the text is cut in bytes, so both ends go through the galley
// first. An end past the last character is cut back: 2 to 9 in a text of 5 characters copies 2 to
// 5.
std::string shown_text(const text::Galley& galley, std::size_t start, std::size_t end) {
    end = std::min(end, galley.char_count);
    if (start >= end) {
        return {};
    }
    const std::size_t a = galley.byte_of(start);
    const std::size_t b = galley.byte_of(end);
    return galley.job->text.substr(a, b - a);
}

// Also true where selected_part finds nothing, as in an empty paragraph between the two ends, so
// that copying keeps an entry for it.
bool spans_paragraph(const TextSelection& selection, const richedit::BlockPath& path) {
    const bool forward = !before(selection.cursor, selection.anchor);
    const richedit::BlockPath& first = (forward ? selection.anchor : selection.cursor).path;
    const richedit::BlockPath& last = (forward ? selection.cursor : selection.anchor).path;
    return !(path < first) && !(last < path);
}

} // namespace lumo::flow

namespace lumo::flow::detail {

namespace {

// A press places both ends at the pointer (shift with a selection: only the moving end), a drag
// takes the moving end along over every paragraph the pointer passes, and the release of a
// double click selects the word at the pointer.
void follow_pointer(FlowContext& context, const EditedParagraph& edited,
                    std::optional<TextSelection>& selection) {
    if (!ImGui::IsMousePosValid()) {
        return;
    }
    const ImVec2 point = ImGui::GetIO().MousePos;
    if (edited.pointer.pressed) {
        const richedit::EditorPosition at{context.block_path, hit_at(edited, point).offset};
        if (ImGui::GetIO().KeyShift && selection) {
            selection->cursor = at;
        } else {
            selection = TextSelection{at, at};
        }
        selection->dragging = edited.pointer.held;
        // In edit mode the editor gives up the keyboard, so that Ctrl+C copies this selection.
        if (context.editor != nullptr) {
            context.frame.claim_keyboard_focus(PAGE_SELECTION_ID);
        }
    } else if (selection && selection->dragging) {
        // The release can happen outside every paragraph, so the drag ends by the state of the
        // button and not by this paragraph's own pointer events.
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // Only a paragraph with the pointer in its box moves the cursor; with the pointer in a
            // gap between paragraphs, the cursor keeps its last place.
            selection->dragging = false;
        } else if (inside(edited.box, point)) {
            selection->cursor = {context.block_path, hit_at(edited, point).offset};
        }
    }
    if (edited.pointer.released && context.frame.click_count() == 2) {
        const text::Galley& galley = *edited.paragraph.galley;
        // The galley works relative to its own origin, while the mouse position is in screen
        // coordinates.
        const text::Vec2 local{point.x - edited.origin.x, point.y - edited.origin.y};
        const auto [from, to] = word_around(galley, galley.nearest(local).index);
        const std::vector<richedit::MappedSpan>& spans = edited.paragraph.spans;
        // The word's bounds are display indices and a selection stores model offsets, so both ends
        // are converted before they are stored.
        selection =
            TextSelection{{context.block_path, richedit::span_map::display_to_model(spans, from)},
                          {context.block_path, richedit::span_map::display_to_model(spans, to)}};
    }
}

} // namespace

void select_before_painting(FlowContext& context, const EditedParagraph& edited,
                            std::vector<text::Recolor>& recolors) {
    std::optional<TextSelection>& selection = *context.selection;
    if (edited.pointer.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }
    // The pointer is handled before the selection is read, so this frame's highlight already shows
    // the new ends.
    follow_pointer(context, edited, selection);
    if (!selection) {
        return;
    }
    const std::vector<richedit::MappedSpan>& spans = edited.paragraph.spans;
    const text::Galley& galley = *edited.paragraph.galley;
    const auto part = selected_part(*selection, context.block_path, paragraph_end(spans));
    // Both stay 0 when no part is covered, which makes the copied entry an empty string and skips
    // the highlight below.
    std::size_t a = 0;
    std::size_t b = 0;
    if (part) {
        a = richedit::span_map::model_to_display(spans, part->first);
        b = std::min(richedit::span_map::model_to_display(spans, part->second), galley.char_count);
    }
    if (context.copied != nullptr && spans_paragraph(*selection, context.block_path)) {
        context.copied->push_back(shown_text(galley, a, b));
    }
    // A part that covers model characters can still come to no displayed ones, so the range is
    // checked again after the conversion.
    if (a >= b) {
        return;
    }
    recolors.push_back({a, b, std::nullopt, selection_background()});
    if (edited.traced != nullptr) {
        edited.traced->selection = std::pair{a, b};
    }
}

} // namespace lumo::flow::detail
