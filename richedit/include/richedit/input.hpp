#pragma once
// The editor's input pass and its commands. Once a frame, before the page is laid out, the pass
// takes the frame's keys, text, input-method commits and clipboard events, moves the cursor and
// turns edits into commands for the model. Successive commands of one kind share an undo step:
// every command tells the model to open a new step exactly when its kind differs from the last
// successful one, and every cursor movement ends the run.
//
// What the pass needs of the GUI toolkit goes through a small port, so that it runs as well
// without a window.

#include "gui/gui.hpp"
#include "richedit/editor.hpp"
#include "richedit/movement.hpp"
#include "richedit/text_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace richedit {

// What the input pass asks of the GUI toolkit. Focus is claimed and tested under the widget's
// `id`; `sense_focus` says, once a frame, that the widget is there (a claim it holds then lasts
// into the next frame). Coordinates are screen points; `pointer` is the pointer's latest position
// when known; `copy_text` answers whether the clipboard took the text; `time` is the toolkit's
// input time in seconds.
template <class P>
concept EditorPort = requires(P& port, std::uint32_t id, const std::string& text, float dy) {
    { port.visible_rect() } -> std::same_as<text::Rect>;
    port.sense_focus(id);
    port.take_focus(id);
    { port.has_focus(id) } -> std::same_as<bool>;
    { port.pointer() } -> std::same_as<std::optional<text::Vec2>>;
    port.scroll_by(dy);
    port.request_repaint();
    { port.copy_text(text) } -> std::same_as<bool>;
    { port.time() } -> std::same_as<double>;
};

// A model that can paste lines of plain text in one operation: the selection [start, end)
// replaced by the first line, then for each further line the block split at the cursor and the
// line inserted there (an empty line inserts nothing), stopping at the first refusal with what
// was applied kept, as one undo step (a new one when asked). The answer is where the cursor
// goes after the last applied part; nothing when nothing was applied. Models without it get
// the lines one command at a time.
template <class M>
concept LinePasteModel = requires(M& model, const EditorPosition& position,
                                  std::span<const std::string_view> lines, bool new_step) {
    {
        model.paste_lines(position, position, lines, new_step)
        } -> std::same_as<std::optional<EditorPosition>>;
};

namespace editor {

// How far a drag beyond the view scrolls in a frame: a fifth of the pointer's distance from the
// view, between these bounds.
inline constexpr float DRAG_SCROLL_MIN = 2.0f;
inline constexpr float DRAG_SCROLL_MAX = 30.0f;

// Applies a command with the undo coalescing rule; on success the selection collapses where the
// model puts the cursor.
template <RichTextModel M>
bool submit_command(EditorState& state, M& model, EditorCommand command, EditKind kind) {
    std::optional<EditorPosition> at = model.apply(std::move(command), kind != state.last_edit);
    if (!at) {
        return false;
    }
    state.last_edit = kind;
    state.selection = EditorSelection{*at, std::move(*at)};
    state.prefer_next_row = false;
    state.column.reset();
    state.pending.reset();
    return true;
}

// Typed or inserted text over the selection; format toggles chosen at the cursor apply to it and
// join its undo step.
template <RichTextModel M>
bool insert_text(EditorState& state, M& model, std::string_view text) {
    if (!state.selection) {
        return false;
    }
    auto [start, end] = ordered_selection(state, *state.selection);
    std::vector<std::pair<CharFormat, bool>> toggles;
    if (state.selection->collapsed() && state.pending &&
        state.pending->position == state.selection->cursor) {
        for (CharFormat format : {CharFormat::Bold, CharFormat::Italic, CharFormat::Underline,
                                  CharFormat::Strikethrough}) {
            const auto& pending = state.pending->toggles;
            auto found = std::find_if(pending.begin(), pending.end(),
                                      [&](const auto& toggle) { return toggle.first == format; });
            if (found != pending.end()) {
                toggles.push_back(*found);
            }
        }
    }
    if (!submit_command(state, model, ReplaceCommand{start, std::move(end), std::string(text)},
                        EditKind::Typing)) {
        return false;
    }
    const EditorPosition cursor = state.selection->cursor;
    for (const auto& [format, on] : toggles) {
        if (model.apply(ToggleFormatCommand{start, cursor, on, format},
                        state.last_edit != EditKind::Typing)) {
            state.last_edit = EditKind::Typing;
        }
    }
    return true;
}

// Ctrl+B, Ctrl+I, Ctrl+U, the toolbar and the Format menu. Over a selection the format goes on
// unless all of it has the format already; at a collapsed cursor the choice waits for the next
// typed text (toggling back cancels it). True when the document changed.
template <RichTextModel M>
bool toggle_format(EditorState& state, M& model, CharFormat format) {
    if (!state.selection) {
        return false;
    }
    const EditorSelection selection = *state.selection;
    state.reveal =
        selection.collapsed() ? RevealRequest::TakeFocus : RevealRequest::TakeFocusInPlace;
    auto [start, end] = ordered_selection(state, selection);
    const bool pending_here =
        selection.collapsed() && state.pending && state.pending->position == selection.cursor;
    std::optional<bool> chosen;
    if (pending_here) {
        for (const auto& [f, on] : state.pending->toggles) {
            if (f == format) {
                chosen = on;
            }
        }
    }
    const FormatState shown = chosen ? (*chosen ? FormatState::On : FormatState::Off)
                                     : model.char_format_state(start, end, format);
    const bool on = shown != FormatState::On;
    if (selection.collapsed()) {
        std::vector<std::pair<CharFormat, bool>> toggles;
        if (pending_here) {
            for (const auto& toggle : state.pending->toggles) {
                if (toggle.first != format) {
                    toggles.push_back(toggle);
                }
            }
        }
        const FormatState unformatted =
            model.char_format_state(selection.cursor, selection.cursor, format);
        const bool same =
            unformatted != FormatState::Mixed && on == (unformatted == FormatState::On);
        if (!same) {
            toggles.emplace_back(format, on);
        }
        if (toggles.empty()) {
            state.pending.reset();
        } else {
            state.pending = PendingFormats{selection.cursor, std::move(toggles)};
        }
        return false;
    }
    state.last_edit = EditKind::None;
    const bool done =
        model.apply(ToggleFormatCommand{std::move(start), std::move(end), on, format}, true)
            .has_value();
    state.last_edit = EditKind::None;
    return done;
}

// Copies the selection to the clipboard as plain text (blocks joined by line feeds) and keeps it
// with its rich fragment for a paste inside the program. Nothing is copied or kept when a block
// cannot be read or the clipboard does not take the text.
template <RichTextModel M, EditorPort P>
bool copy_selection(EditorState& state, P& port, M& model) {
    if (!state.selection || state.selection->collapsed()) {
        return false;
    }
    auto [start, end] = ordered_selection(state, *state.selection);
    std::string copied;
    EditorPosition at = start;
    for (;;) {
        const std::optional<std::string> text = model.block_text(at.path);
        if (!text) {
            return false;
        }
        if (at.path == end.path) {
            copied += text_rules::slice(*text, at.offset, end.offset);
            break;
        }
        copied += text_rules::slice(*text, at.offset, utf8::count(*text));
        copied += '\n';
        std::optional<BlockPath> next = model.neighbour_block(at.path, 1);
        if (!next) {
            return false;
        }
        at = EditorPosition{std::move(*next), 0};
    }
    if (!port.copy_text(copied)) {
        return false;
    }
    std::optional<CopiedFragment> fragment = model.copy_fragment(start, end);
    if (fragment) {
        state.copied_text = std::move(copied);
        state.copied_fragment = std::move(*fragment);
    } else {
        state.copied_text.reset();
        state.copied_fragment.reset();
    }
    return true;
}

// Cut: a copy, and the selection deleted only when the copy was taken.
template <RichTextModel M, EditorPort P>
bool cut_selection(EditorState& state, P& port, M& model) {
    if (!copy_selection(state, port, model)) {
        return false;
    }
    state.last_edit = EditKind::None;
    bool deleted = false;
    if (!state.selection->collapsed()) {
        auto [start, end] = ordered_selection(state, *state.selection);
        deleted = submit_command(state, model, ReplaceCommand{std::move(start), std::move(end), {}},
                                 EditKind::Other);
    }
    state.last_edit = EditKind::None;
    return deleted;
}

namespace detail {

// Every CR LF becomes LF, then every remaining CR becomes LF.
inline std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace detail

// Pastes clipboard text over the selection as one undo step: rich when it is the program's own
// last copy, else line by line, each line feed splitting the block. An empty text, or one over the
// clipboard limit, changes nothing. True when anything was applied.
template <RichTextModel M>
bool paste(EditorState& state, M& model, std::string_view clipboard) {
    if (clipboard.empty() || clipboard.size() > gui::MAX_CLIPBOARD_BYTES) {
        return false;
    }
    const std::string text = detail::normalise_line_ends(clipboard);
    state.last_edit = EditKind::None;
    bool applied = false;
    if (state.selection && state.copied_text && state.copied_fragment &&
        *state.copied_text == text) {
        bool new_step = true;
        if (!state.selection->collapsed()) {
            auto [start, end] = ordered_selection(state, *state.selection);
            applied =
                submit_command(state, model, ReplaceCommand{std::move(start), std::move(end), {}},
                               EditKind::Other);
            new_step = !applied;
        }
        if (state.selection) {
            if (std::optional<EditorPosition> at = model.insert_fragment(
                    state.selection->cursor, *state.copied_fragment, new_step)) {
                state.selection = EditorSelection{*at, std::move(*at)};
                state.reveal = RevealRequest::ScrollToCursor;
                state.last_edit = EditKind::None;
                return true;
            }
        }
    }
    if constexpr (LinePasteModel<M>) {
        if (state.selection) {
            std::vector<std::string_view> lines;
            std::string_view rest = text;
            for (;;) {
                const std::size_t line_end = std::min(rest.find('\n'), rest.size());
                lines.push_back(rest.substr(0, line_end));
                if (line_end == rest.size()) {
                    break;
                }
                rest.remove_prefix(line_end + 1);
            }
            auto [start, end] = ordered_selection(state, *state.selection);
            if (std::optional<EditorPosition> at =
                    model.paste_lines(start, end, lines, state.last_edit != EditKind::Other)) {
                state.selection = EditorSelection{*at, std::move(*at)};
                state.prefer_next_row = false;
                state.column.reset();
                state.pending.reset();
                applied = true;
            }
        }
    } else {
        std::string_view rest = text;
        bool first = true;
        for (;;) {
            if (!state.selection) {
                break;
            }
            const std::size_t line_end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, line_end);
            if (!first) {
                if (!submit_command(state, model, SplitBlockCommand{state.selection->cursor},
                                    EditKind::Other)) {
                    break;
                }
                applied = true;
            }
            if (first || !line.empty()) {
                auto [start, end] = ordered_selection(state, *state.selection);
                if (!submit_command(
                        state, model,
                        ReplaceCommand{std::move(start), std::move(end), std::string(line)},
                        EditKind::Other)) {
                    break;
                }
                applied = true;
            }
            first = false;
            if (line_end == rest.size()) {
                break;
            }
            rest.remove_prefix(line_end + 1);
        }
    }
    state.last_edit = EditKind::None;
    return applied;
}

namespace detail {

// Backspace (backward) and Delete: the selection, else one cluster or word next to the cursor.
template <RichTextModel M>
bool delete_next_to_cursor(EditorState& state, M& model, bool forward, bool by_word) {
    const EditorSelection& selection = *state.selection;
    if (!selection.collapsed()) {
        auto [start, end] = ordered_selection(state, selection);
        return submit_command(state, model, ReplaceCommand{std::move(start), std::move(end), {}},
                              EditKind::Deleting);
    }
    EditorPosition from =
        forward ? selection.cursor : prev_position(model, selection.cursor, by_word);
    EditorPosition to =
        forward ? next_position(model, selection.cursor, by_word) : selection.cursor;
    if (from == to) {
        return false;
    }
    return submit_command(state, model, ReplaceCommand{std::move(from), std::move(to), {}},
                          EditKind::Deleting);
}

// Enter: the selection removed, then the block split at the cursor, in one undo step.
template <RichTextModel M>
bool split_at_cursor(EditorState& state, M& model) {
    state.last_edit = EditKind::None;
    bool changed = false;
    if (!state.selection->collapsed()) {
        auto [start, end] = ordered_selection(state, *state.selection);
        if (!submit_command(state, model, ReplaceCommand{std::move(start), std::move(end), {}},
                            EditKind::Other)) {
            return false;
        }
        changed = true;
    }
    changed =
        submit_command(state, model, SplitBlockCommand{state.selection->cursor}, EditKind::Other) ||
        changed;
    state.last_edit = EditKind::None;
    return changed;
}

// One key press; true when it moved the cursor or changed the document.
template <RichTextModel M>
bool handle_key(EditorState& state, M& model, const gui::InputEvent& event) {
    const gui::Modifiers& mods = event.modifiers;
    if (mods.ctrl) {
        switch (event.key) {
        case SDLK_b:
            return toggle_format(state, model, CharFormat::Bold);
        case SDLK_i:
            return toggle_format(state, model, CharFormat::Italic);
        case SDLK_u:
            return toggle_format(state, model, CharFormat::Underline);
        default:
            break;
        }
    }
    if (!state.selection) {
        return false;
    }
    const bool by_word = mods.ctrl || mods.alt;
    switch (event.key) {
    case SDLK_LEFT:
    case SDLK_RIGHT:
        move_horizontally(state, model, event.key == SDLK_RIGHT, by_word, mods.shift);
        return true;
    case SDLK_UP:
    case SDLK_DOWN:
        move_vertically(state, model, event.key == SDLK_DOWN, mods.shift);
        return true;
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
        return move_by_page(state, model, event.key == SDLK_PAGEDOWN, mods.shift);
    case SDLK_HOME:
    case SDLK_END:
        if (mods.ctrl) {
            return move_to_document_edge(state, model, event.key == SDLK_END, mods.shift);
        }
        move_to_row_edge(state, model, event.key == SDLK_END, mods.shift);
        return true;
    case SDLK_BACKSPACE:
    case SDLK_DELETE:
        return delete_next_to_cursor(state, model, event.key == SDLK_DELETE, by_word);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (mods.shift) {
            return insert_text(state, model, "\n");
        }
        return split_at_cursor(state, model);
    case SDLK_TAB:
        if (mods.alt || mods.ctrl) {
            return false;
        }
        return insert_text(state, model, "\t");
    case SDLK_a:
        return mods.ctrl && select_all(state, model);
    default:
        return false;
    }
}

// While a drag goes on, the view scrolls towards a pointer beyond it, and a
// pointer above the first or below the last laid-out block takes the cursor to that end.
template <EditorPort P>
void drag_beyond_text(EditorState& state, P& port, const text::Rect& visible) {
    const std::optional<text::Vec2> pointer = port.pointer();
    if (!pointer) {
        return;
    }
    const float y = pointer->y;
    const float d = std::max(y - visible.max.y, 0.0f) - std::max(visible.min.y - y, 0.0f);
    if (d != 0) {
        const float step = std::clamp(0.2f * std::abs(d), DRAG_SCROLL_MIN, DRAG_SCROLL_MAX);
        port.scroll_by(d > 0 ? step : -step);
        port.request_repaint();
    }
    if (state.blocks.empty() || !state.selection) {
        return;
    }
    const std::pair<const BlockPath, LaidOutBlock>* first = nullptr;
    const std::pair<const BlockPath, LaidOutBlock>* last = nullptr;
    for (const auto& entry : state.blocks) {
        if (first == nullptr || entry.second.order < first->second.order) {
            first = &entry;
        }
        if (last == nullptr || entry.second.order > last->second.order) {
            last = &entry;
        }
    }
    const auto edge = [](const LaidOutBlock& block, bool bottom) {
        if (!block.text_layout) {
            return block.origin.y;
        }
        return block.origin.y +
               (bottom ? block.text_layout->rect.max.y : block.text_layout->rect.min.y);
    };
    if (y > edge(last->second, true)) {
        const std::vector<MappedSpan>& spans = last->second.spans;
        state.selection->cursor = {last->first, spans.empty() ? 0 : spans.back().model_end};
    } else if (y < edge(first->second, false)) {
        state.selection->cursor = {first->first, 0};
    }
}

// Positions that no longer fit the document (after undo, redo or edits elsewhere) are
// clamped to their block; a selection in a block that is gone is dropped.
template <RichTextModel M>
void repair_selection(EditorState& state, M& model) {
    if (!state.selection) {
        return;
    }
    EditorSelection& selection = *state.selection;
    const std::optional<std::size_t> anchor_count = block_char_count(model, selection.anchor.path);
    if (!anchor_count) {
        state.selection.reset();
        return;
    }
    selection.anchor.offset = std::min(selection.anchor.offset, *anchor_count);
    const std::optional<std::size_t> cursor_count =
        selection.cursor.path == selection.anchor.path
            ? anchor_count
            : block_char_count(model, selection.cursor.path);
    if (!cursor_count) {
        state.selection.reset();
        return;
    }
    selection.cursor.offset = std::min(selection.cursor.offset, *cursor_count);
}

inline bool selects_all(const gui::InputEvent& event) {
    return event.kind == gui::EventKind::KeyPress && event.pressed && event.modifiers.ctrl &&
           event.key == SDLK_a;
}

// One event of the frame; true when it moved the cursor or changed the document.
template <RichTextModel M, EditorPort P>
bool handle_event(EditorState& state, P& port, M& model, const gui::InputEvent& event) {
    switch (event.kind) {
    case gui::EventKind::Copy:
        copy_selection(state, port, model);
        return false;
    case gui::EventKind::Cut:
        return cut_selection(state, port, model);
    case gui::EventKind::Paste:
        return paste(state, model, event.text);
    case gui::EventKind::Text:
        // Enter arrives as a key; a line end typed as text would split nothing. A letter typed
        // with Alt held (without Ctrl, which AltGr may report) belongs to the menus.
        if (event.text.empty() || event.text == "\n" || event.text == "\r" ||
            (event.modifiers.alt && !event.modifiers.ctrl)) {
            return false;
        }
        return insert_text(state, model, event.text);
    case gui::EventKind::KeyPress:
        return event.pressed && handle_key(state, model, event);
    }
    return false;
}

} // namespace detail

// The frame's input pass, called before the page is laid out with the frame's events, the port
// of the scroll area that shows the page, and the frame's model.
template <RichTextModel M, EditorPort P>
void handle_input(EditorState& state, std::span<const gui::InputEvent> events, P& port, M& model) {
    state.blocks = std::move(state.recording);
    state.recording = BlockMap{};
    state.painting_inside = false;

    const text::Rect visible = port.visible_rect();
    port.sense_focus(state.id);
    state.page_height = visible.height();
    if (state.reveal == RevealRequest::TakeFocus ||
        state.reveal == RevealRequest::TakeFocusInPlace) {
        port.take_focus(state.id);
        state.reveal = state.reveal == RevealRequest::TakeFocus ? RevealRequest::ScrollToCursor
                                                                : RevealRequest::Idle;
    }
    if (!port.has_focus(state.id)) {
        state.dragging = false;
        return;
    }
    if (state.dragging) {
        detail::drag_beyond_text(state, port, visible);
    }
    detail::repair_selection(state, model);
    for (const gui::InputEvent& event : events) {
        const RevealRequest before = std::exchange(state.reveal, RevealRequest::Idle);
        if (detail::handle_event(state, port, model, event)) {
            state.input_time = port.time();
            // Selecting everything puts the cursor at the document's end, which is not where
            // the reader looks, and a format put on a selection moves no text: the view stays.
            state.reveal =
                detail::selects_all(event) || state.reveal == RevealRequest::TakeFocusInPlace
                    ? RevealRequest::Idle
                    : RevealRequest::ScrollToCursor;
        } else if (state.reveal == RevealRequest::Idle) {
            state.reveal = before;
        }
    }
}

} // namespace editor
} // namespace richedit
