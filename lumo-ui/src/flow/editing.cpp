// The editor on a laid-out paragraph: where the pointer puts the cursor (press, shift-press,
// drag, double and triple click), the selection's part of the paragraph, and the cursor with its
// blink, its scroll into view and the input method's place.

#include "flow_internal.hpp"
#include "richedit/editor.hpp"
#include "richedit/text_rules.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lumo::flow::detail {

using richedit::EditorPosition;
using richedit::EditorSelection;
using richedit::EditorState;

// An empty paragraph has no spans and so ends at 0, where it also starts. Otherwise the last span
// decides, which relies on the spans standing in model order.
std::size_t paragraph_end(const std::vector<richedit::MappedSpan>& spans) {
    return spans.empty() ? 0 : spans.back().model_end;
}

// The point comes in screen coordinates and is made relative to the galley's origin. The result
// pairs the place among the displayed characters with the model offset it maps to: painting works
// in the first, the selection is stored in the second.
PointHit hit_at(const EditedParagraph& edited, ImVec2 point) {
    const text::Galley& galley = *edited.paragraph.galley;
    const text::Vec2 local{point.x - edited.origin.x, point.y - edited.origin.y};
    const text::Hit hit =
        richedit::text_rules::snap_to_cluster(galley, galley.nearest(local), local.x);
    return {hit, richedit::span_map::display_to_model(edited.paragraph.spans, hit.index)};
}

// All four edges count as inside, so a point on an edge shared by two boxes lies in both.
bool inside(const text::Rect& box, ImVec2 point) {
    return point.x >= box.min.x && point.x <= box.max.x && point.y >= box.min.y &&
           point.y <= box.max.y;
}

// Takes and returns display character indices, while the text is read by bytes, so each walk moves
// a byte position and a character count together. In "ab cd" with d = 4, the walk back stops at
// the space with start 3 and the walk forward stops at the end with 5. Where no word character
// touches d, the range is empty: {d, d}.
std::pair<std::size_t, std::size_t> word_around(const text::Galley& galley, std::size_t d) {
    const std::string_view text = galley.job->text;
    d = std::min(d, galley.char_count);
    const std::size_t at = galley.byte_of(d);
    std::size_t start = d;
    std::size_t byte = at;
    while (byte > 0) {
        std::size_t lead = byte - 1;
        // UTF-8 continuation bytes have the top bits 10, so this steps back to the byte that
        // starts the character. Stepping back over "é" (C3 A9) passes A9 and stops at C3, and
        // start drops by one, not two.
        while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
            --lead;
        }
        const utf8::Decoded c = utf8::decode_at(text, lead);
        // Bytes that don't decode end the word just as a space does.
        if (!c.valid || !richedit::text_rules::is_word_char(c.scalar)) {
            break;
        }
        byte = lead;
        --start;
    }
    std::size_t end = d;
    byte = at;
    while (byte < text.size() && end < galley.char_count) {
        const utf8::Decoded c = utf8::decode_at(text, byte);
        if (!c.valid || !richedit::text_rules::is_word_char(c.scalar)) {
            break;
        }
        byte += c.length;
        ++end;
    }
    return {start, end};
}

namespace {

bool has_focus(const FlowContext& context) {
    return context.frame.keyboard_focus() == context.editor->id;
}

// A press on the paragraph places the cursor there (shift with a selection: extends it), starts
// a drag and gives the editor the keyboard focus.
void place(FlowContext& context, const EditedParagraph& edited, ImVec2 point) {
    EditorState& state = *context.editor;
    const PointHit hit = hit_at(edited, point);
    // Without a selection there is no anchor to extend from, so shift then places the cursor like
    // a plain press.
    const bool extend = ImGui::GetIO().KeyShift && state.selection.has_value();
    richedit::editor::set_cursor(state, EditorPosition{context.block_path, hit.offset}, extend);
    // Kept beside the offset because one offset can be drawn both at the end of a wrapped row and
    // at the start of the next; the cursor's rectangle is later asked for with this flag.
    state.prefer_next_row = hit.display.prefer_next_row;
    // A press already let go within the same frame starts no drag.
    state.dragging = edited.pointer.held;
    // The blink is timed from here, so the cursor is shown at once after a press.
    state.input_time = ImGui::GetTime();
    context.frame.claim_keyboard_focus(state.id);
}

// While a drag goes on, the pointer over the paragraph's box takes the cursor end there.
void drag(FlowContext& context, const EditedParagraph& edited, ImVec2 point) {
    EditorState& state = *context.editor;
    if (!state.dragging) {
        return;
    }
    // Tested before the box, so that letting go outside this paragraph ends the drag too.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        state.dragging = false;
        return;
    }
    // A pointer outside this box is left to the paragraph it is over, whose own call stores its
    // own path. That is how a drag crosses paragraphs.
    if (!state.selection || !inside(edited.box, point)) {
        return;
    }
    const PointHit hit = hit_at(edited, point);
    // Only the cursor end moves; the anchor stays where the press put it.
    state.selection->cursor = EditorPosition{context.block_path, hit.offset};
    state.prefer_next_row = hit.display.prefer_next_row;
    state.input_time = ImGui::GetTime();
}

// The release of a double click selects the word at the pointer, of a triple click the whole
// paragraph.
void select_by_clicks(FlowContext& context, const EditedParagraph& edited, ImVec2 point) {
    const int clicks = context.frame.click_count();
    if (!edited.pointer.released || (clicks != 2 && clicks != 3)) {
        return;
    }
    EditorState& state = *context.editor;
    const std::vector<richedit::MappedSpan>& spans = edited.paragraph.spans;
    std::size_t start = 0;
    // These bounds, the whole paragraph, stand for a triple click; a double click replaces both.
    std::size_t end = paragraph_end(spans);
    if (clicks == 2) {
        const text::Galley& galley = *edited.paragraph.galley;
        const text::Vec2 local{point.x - edited.origin.x, point.y - edited.origin.y};
        const auto [from, to] = word_around(galley, galley.nearest(local).index);
        start = richedit::span_map::display_to_model(spans, from);
        end = richedit::span_map::display_to_model(spans, to);
    }
    state.selection = EditorSelection{{context.block_path, start}, {context.block_path, end}};
    state.prefer_next_row = false;
}

// The part of this paragraph between the selection's ends, in model offsets. Paragraphs come in
// document order; `painting_inside` is set between the paragraph holding one end and the one
// holding the other.
std::optional<std::pair<std::size_t, std::size_t>> selected_part(FlowContext& context,
                                                                 std::size_t end_of_paragraph) {
    EditorState& state = *context.editor;
    if (!state.selection) {
        return std::nullopt;
    }
    const EditorPosition& anchor = state.selection->anchor;
    const EditorPosition& cursor = state.selection->cursor;
    const bool anchor_here = anchor.path == context.block_path;
    const bool cursor_here = cursor.path == context.block_path;
    if (anchor_here && cursor_here) {
        // A bare cursor selects nothing to paint.
        if (anchor.offset == cursor.offset) {
            return std::nullopt;
        }
        return std::pair{std::min(anchor.offset, cursor.offset),
                         std::max(anchor.offset, cursor.offset)};
    }
    if (anchor_here || cursor_here) {
        const std::size_t offset = anchor_here ? anchor.offset : cursor.offset;
        // The flag flips at each paragraph holding just one end, so this must run once for each
        // paragraph in a frame. With the ends at offset 5 of one paragraph and 3 of the second one
        // after it, the parts are {5, end}, {0, end} and {0, 3}, whichever of the two is the
        // anchor.
        const bool was_inside = std::exchange(state.painting_inside, !state.painting_inside);
        return was_inside ? std::pair<std::size_t, std::size_t>{0, offset}
                          : std::pair{offset, end_of_paragraph};
    }
    if (state.painting_inside) {
        return std::pair<std::size_t, std::size_t>{0, end_of_paragraph};
    }
    return std::nullopt;
}

// Scrolls the window as little as needed to show `rect` whole (its top when it is taller than
// the view).
void scroll_into_view(const text::Rect& rect) {
    const gui::ScreenRect view = gui::inner_rect();
    auto least = [](float lo, float hi, float view_lo, float view_hi) {
        // With a view of 100 to 300, a span of 90 to 110 gives -10, one of 280 to 320 gives 20,
        // and one of 50 to 400, longer than the view, gives -50, which brings its start to the
        // view's start.
        if (lo < view_lo || hi - lo > view_hi - view_lo) {
            return lo - view_lo;
        }
        if (hi > view_hi) {
            return hi - view_hi;
        }
        return 0.0f;
    };
    const float dy = least(rect.min.y, rect.max.y, view.min.y, view.max.y);
    const float dx = least(rect.min.x, rect.max.x, view.min.x, view.max.x);
    if (dy != 0) {
        ImGui::SetScrollY(ImGui::GetScrollY() + dy);
    }
    if (dx != 0) {
        ImGui::SetScrollX(ImGui::GetScrollX() + dx);
    }
}

// Rounds up, so that the repaint doesn't come just before the blink changes and find the cursor in
// its old state: 0.2501 s becomes 251 ms.
std::chrono::milliseconds seconds_to_ms(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
}

} // namespace

text::Color selection_background() {
    const ImU32 c = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    // The shifts come from the toolkit's macros because its channel order depends on how it is
    // built; each cast keeps the low eight bits.
    return text::Color{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
                       static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                       static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT),
                       static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

text::Rect allocate_interactive(float width, float height, ImGuiID id, BoxPointer& pointer) {
    height = std::ceil(height);
    // Read before the item is added, since adding it moves the layout cursor.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    pointer = gui::pressable_item(ImVec2(width, height), id);
    return rect_of(pos, ImVec2(pos.x + width, pos.y + height));
}

// Runs before the text is painted because the selection reaches the painter through `recolors`.
// Pointer input is handled first, so a press or drag already shows in this frame's selection.
void edit_before_painting(FlowContext& context, const EditedParagraph& edited,
                          std::vector<text::Recolor>& recolors) {
    EditorState& state = *context.editor;
    if (edited.pointer.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }
    if (ImGui::IsMousePosValid()) {
        const ImVec2 point = ImGui::GetIO().MousePos;
        if (edited.pointer.pressed) {
            place(context, edited, point);
        } else {
            drag(context, edited, point);
        }
        // Comes after the press and drag handling, so the word or paragraph chosen on release
        // replaces the bare cursor they set.
        select_by_clicks(context, edited, point);
    } else if (state.dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        state.dragging = false;
    }

    const std::vector<richedit::MappedSpan>& spans = edited.paragraph.spans;
    // Asked for before the focus test because the call also flips `painting_inside`; skipping it
    // without focus would leave the flag wrong for the paragraphs that follow.
    const auto part = selected_part(context, paragraph_end(spans));
    if (!part || !has_focus(context)) {
        return;
    }
    const std::size_t a = richedit::span_map::model_to_display(spans, part->first);
    const std::size_t b = std::min(richedit::span_map::model_to_display(spans, part->second),
                                   edited.paragraph.galley->char_count);
    // The ends can meet after mapping to displayed characters and clamping to the galley's length,
    // which leaves nothing to recolor.
    if (a >= b) {
        return;
    }
    recolors.push_back({a, b, std::nullopt, selection_background()});
    if (edited.traced != nullptr) {
        edited.traced->selection = std::pair{a, b};
    }
}

// Acts only for the paragraph holding the selection's cursor end, and only with keyboard focus.
// Its rectangle serves the drawn line, the scroll and the input method alike.
void edit_after_painting(FlowContext& context, const EditedParagraph& edited) {
    EditorState& state = *context.editor;
    if (!state.selection || state.selection->cursor.path != context.block_path ||
        !has_focus(context)) {
        return;
    }
    const text::Galley& galley = *edited.paragraph.galley;
    const std::size_t d = richedit::span_map::model_to_display(edited.paragraph.spans,
                                                               state.selection->cursor.offset);
    // Returning here also leaves `reveal` set, so the request is still there in a later frame.
    if (!window_holds(edited.paragraph, d)) {
        // Its rows are still being measured: a scroll to it waits until they are laid out.
        return;
    }
    text::Rect rect = galley.cursor_rect(std::min(d, galley.char_count), state.prefer_next_row);
    rect.min = {rect.min.x + edited.origin.x, rect.min.y + edited.origin.y};
    rect.max = {rect.max.x + edited.origin.x, rect.max.y + edited.origin.y};

    bool shown = true;
    if (ImGui::GetIO().ConfigInputTextCursorBlink) {
        // The time within the current blink period: two and a half periods after the last input, t
        // is half a period. The cursor shows during the first part of each period, and the next
        // repaint is asked for when the current part ends.
        const double t =
            std::fmod(std::max(ImGui::GetTime() - state.input_time, 0.0), CURSOR_BLINK_PERIOD);
        shown = t < CURSOR_BLINK_ON;
        context.frame.request_repaint_after(
            seconds_to_ms(shown ? CURSOR_BLINK_ON - t : CURSOR_BLINK_PERIOD - t));
    }
    if (shown) {
        const float x = (rect.min.x + rect.max.x) / 2.0f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, rect.min.y), ImVec2(x, rect.max.y),
                                            ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
    }
    if (state.reveal == richedit::RevealRequest::ScrollToCursor) {
        // Until the paragraph is settled the request stays, and the scroll is worked out again in
        // each frame from the cursor's newest place.
        if (edited.settled) {
            state.reveal = richedit::RevealRequest::Idle;
        }
        scroll_into_view({{rect.min.x - CURSOR_SCROLL_MARGIN, rect.min.y - CURSOR_SCROLL_MARGIN},
                          {rect.max.x + CURSOR_SCROLL_MARGIN, rect.max.y + CURSOR_SCROLL_MARGIN}});
    }
    // Done in the hidden part of the blink as well, so the input method's place doesn't come and
    // go with the cursor.
    context.frame.set_text_input_rect(ImVec2(rect.min.x, rect.min.y),
                                      ImVec2(rect.max.x, rect.max.y));
    if (edited.traced != nullptr) {
        edited.traced->cursor = rect;
        edited.traced->cursor_shown = shown;
    }
}

} // namespace lumo::flow::detail
