// Paragraph kinds (body text, headings, bulleted and numbered lists) and the format questions the
// toolbar and the Format menu ask about the selection.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/format.hpp"

#include <algorithm>
#include <array>

namespace lumo::edit {

using namespace detail_bridge;

namespace {

// text:outline-level as the kind questions read it: absent, unreadable or 256 and above is 1.
std::uint64_t heading_level(const Element& heading) {
    const auto level = xml::attribute_usize(heading.attributes, Ns::Text, "outline-level");
    return level && *level < 256 ? *level : 1;
}

// A linear search, made once for each end of the selection and not for each block.
std::optional<std::size_t> place_in(const std::vector<richedit::BlockPath>& index,
                                    const richedit::BlockPath& path) {
    const auto it = std::find(index.begin(), index.end(), path);
    if (it == index.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - index.begin());
}

// Applies the kind to every path; false at the first refusal.
bool apply_kind(EditorModel& model, const std::vector<richedit::BlockPath>& paths,
                ParagraphKind kind, std::uint8_t level, bool all) {
    switch (kind) {
    case ParagraphKind::Heading:
    case ParagraphKind::Body:
        for (const richedit::BlockPath& path : paths) {
            // Read anew for each block, since setting one may create the automatic styles and push
            // office:body down. base_path then follows, say from {1, 0} to {2, 0}, and the next
            // block's path is joined to the new one.
            const bool had = has_automatic_styles(model.root);
            // When every block already is a heading of this level, the request works as a toggle
            // and turns them into body text. For Body the flag is false either way.
            const bool heading = kind == ParagraphKind::Heading && !all;
            if (!block::set_heading(model.root, join_paths(model.base_path, path), heading, level,
                                    model.sheet)) {
                // Blocks before this one stay changed; the caller has to take the whole step back.
                return false;
            }
            follow_new_automatic_styles(model, had);
        }
        return true;
    case ParagraphKind::Bulleted:
    case ParagraphKind::Numbered: {
        // The list operation gets all blocks in one call, so base_path cannot move between them
        // and every path can be joined beforehand.
        std::vector<ContentPath> joined;
        joined.reserve(paths.size());
        for (const richedit::BlockPath& path : paths) {
            joined.push_back(join_paths(model.base_path, path));
        }
        std::optional<ListKind> list_kind;
        // Stays empty when every block already is in a list of this kind: the toggle's way back,
        // as with headings above.
        if (!all) {
            list_kind = kind == ParagraphKind::Bulleted ? ListKind::Bullet : ListKind::Number;
        }
        const bool had = has_automatic_styles(model.root);
        if (!block::set_list(model.root, joined, list_kind, model.sheet, model.styles)) {
            return false;
        }
        follow_new_automatic_styles(model, had);
        return true;
    }
    }
    return false;
}

} // namespace

void set_block_kind(EditorModel& model, richedit::EditorState& state, ParagraphKind kind,
                    std::uint8_t level) {
    if (!state.selection) {
        return;
    }
    const richedit::EditorSelection selection = *state.selection;
    const auto paths = selected_block_paths(model, selection);
    if (!paths || paths->empty()) {
        return;
    }
    // The ends are remembered as places in the index, because putting a block into a list or
    // taking it out changes its path but not its turn in document order.
    const auto k = place_in(block_index(model), selection.anchor.path);
    const auto j = place_in(block_index(model), selection.cursor.path);
    // Must be asked before the edit, as it decides whether the kind is set or taken away.
    const bool all = selection_has_block_kind(model, selection, kind, level);

    // The undo step keeps the cursor as it was before the edit, under the path it has now.
    StepRecording step = begin_edit(
        model, {join_paths(model.undo_prefix, selection.cursor.path), selection.cursor.offset});
    // apply_kind moves base_path when automatic styles are created, and a cancelled edit needs the
    // old one.
    const ContentPath base_before = model.base_path;
    // A heading changes only its block; a list is made, joined or split around the blocks.
    const bool list = kind == ParagraphKind::Bulleted || kind == ParagraphKind::Numbered;
    watch_blocks(model, step, {&paths->front(), &paths->back()}, list ? 2 : 0);
    if (!apply_kind(model, *paths, kind, level, all)) {
        // Earlier blocks of the request may have changed and filed new styles: all goes back.
        cancel_edit(model, std::move(step), base_before);
        return;
    }
    // A request that changed nothing makes no undo step, and the selection, the pending formats
    // and the rest of the editor's state stay as they are.
    if (!changed_anything(step)) {
        return;
    }
    // Passing true gives the change an undo step of its own instead of joining it to the one
    // before.
    finish_edit(model, std::move(step), true);

    // The kind never adds or removes blocks: the same places name the same blocks.
    const auto& index = block_index(model);
    // The index is asked for again after the edit, since finishing it may have dropped the old
    // one. A block at {4} may now lie at {4, 0, 0}, yet it has the same place, and the offsets
    // hold because the text did not change.
    if (k && j && *k < index.size() && *j < index.size()) {
        state.selection = richedit::EditorSelection{{index[*k], selection.anchor.offset},
                                                    {index[*j], selection.cursor.offset}};
    }
    state.last_edit = richedit::EditKind::None;
    state.column.reset();
    // Pending formats are tied to a position by its path, which the edit may have changed.
    state.pending.reset();
    state.reveal = richedit::RevealRequest::TakeFocus;
}

namespace {

// Whether the block at `path` (`element`, found there) is of the kind.
bool block_has_kind(EditorModel& model, const richedit::BlockPath& path, const Element* element,
                    ParagraphKind kind, std::uint8_t level) {
    // A path that leads to no paragraph or heading has no heading or list kind and passes only as
    // body text.
    const bool is_block = element != nullptr && is_block_element(*element);
    switch (kind) {
    case ParagraphKind::Heading:
        return is_block && is_text_element(*element, "h") && heading_level(*element) == level;
    case ParagraphKind::Body:
        // Body means no more than not being a heading, so a paragraph in a bulleted list is both
        // Body and Bulleted.
        return !is_block || !is_text_element(*element, "h");
    case ParagraphKind::Bulleted:
    case ParagraphKind::Numbered: {
        const ListKind wanted =
            kind == ParagraphKind::Bulleted ? ListKind::Bullet : ListKind::Number;
        // The list question starts from the content root and needs base_path in front, while the
        // element was found from office:text.
        return is_block && block::list_kind_at(model.root, join_paths(model.base_path, path),
                                               model.sheet) == wanted;
    }
    }
    return false;
}

} // namespace

bool selection_has_block_kind(EditorModel& model, const richedit::EditorSelection& selection,
                              ParagraphKind kind, std::uint8_t level) {
    // The places come in document order even for a selection made backwards, so the loop below can
    // run upwards.
    const auto places = block_places(model, selection.anchor.path, selection.cursor.path);
    if (!places) {
        return false;
    }
    const auto& index = block_index(model);
    const Element* root = edit_root(model);
    // Both ends are included, and the first block without the kind settles the answer.
    for (std::size_t k = places->first; k <= places->second; ++k) {
        const Element* element = root != nullptr ? xml::element_at(*root, index[k]) : nullptr;
        if (!block_has_kind(model, index[k], element, kind, level)) {
            return false;
        }
    }
    return true;
}

bool selection_has_block_kind(EditorModel& model, const richedit::EditorState& state,
                              ParagraphKind kind, std::uint8_t level) {
    return state.selection && selection_has_block_kind(model, *state.selection, kind, level);
}

richedit::FormatState selection_format(const richedit::EditorState& state, EditorModel& model,
                                       richedit::CharFormat format) {
    if (!state.selection) {
        return richedit::FormatState::Mixed;
    }
    const richedit::EditorSelection& selection = *state.selection;
    // A format toggled at a bare cursor is not in the tree yet, so the pending toggle answers
    // first, provided the cursor is still where it was set. A format without a toggle is answered
    // from the tree below.
    if (selection.collapsed() && state.pending && state.pending->position == selection.cursor) {
        for (const auto& [pending_format, on] : state.pending->toggles) {
            if (pending_format == format) {
                return on ? richedit::FormatState::On : richedit::FormatState::Off;
            }
        }
    }
    // The question below needs its ends in document order, and the anchor may lie after the
    // cursor.
    const auto [start, end] = richedit::editor::ordered_selection(state, selection);
    return to_widget(char_format_state(model, start, end, from_widget(format)));
}

namespace {

// The order is part of the contract: formats and settled are indexed both by the place in this
// array and by the value of a CharFormat, so the two must agree.
constexpr std::array<richedit::CharFormat, 4> MENU_FORMATS{
    richedit::CharFormat::Bold, richedit::CharFormat::Italic, richedit::CharFormat::Underline,
    richedit::CharFormat::Strikethrough};
// The level counts only for headings; the other kinds carry 0, which block_has_kind does not read.
constexpr std::array<BlockKind, 6> MENU_KINDS{
    BlockKind{ParagraphKind::Body, 0},     BlockKind{ParagraphKind::Heading, 1},
    BlockKind{ParagraphKind::Heading, 2},  BlockKind{ParagraphKind::Heading, 3},
    BlockKind{ParagraphKind::Bulleted, 0}, BlockKind{ParagraphKind::Numbered, 0}};

// The menu's state, with the state of every format over the selection in `formats`. One walk over
// the selected blocks answers every question, each block found once, and a question settled (a
// format mixed, a kind some block lacks) is not asked again: a selection of the whole of a long
// document costs one pass, not ten.
FormatMenuState format_menu_state(const richedit::EditorState& state, EditorModel& model,
                                  std::array<richedit::FormatState, 4>& formats) {
    FormatMenuState menu;
    formats.fill(richedit::FormatState::Mixed);
    if (!state.selection) {
        return menu;
    }
    menu.enabled = true;
    const richedit::EditorSelection& selection = *state.selection;
    const auto [start, end] = richedit::editor::ordered_selection(state, selection);
    // A settled format has its final answer in formats; until then, common holds the state that
    // all ranges so far agree on.
    std::array<bool, MENU_FORMATS.size()> settled{};
    std::array<std::optional<format::FormatState>, MENU_FORMATS.size()> common;
    if (selection.collapsed() && state.pending && state.pending->position == selection.cursor) {
        for (const auto& [pending_format, on] : state.pending->toggles) {
            const auto f = static_cast<std::size_t>(pending_format);
            formats[f] = on ? richedit::FormatState::On : richedit::FormatState::Off;
            // Settled before the walk, so what the tree says cannot override the pending toggle.
            settled[f] = true;
        }
    }
    // All false at first, so that no kind is reported when the selection's blocks cannot be found.
    // Once the walk is sure to run, all become true and each block strikes out the kinds it lacks.
    std::array<bool, MENU_KINDS.size()> every_block{};
    const Element* root = edit_root(model);
    const auto places = block_places(model, selection.anchor.path, selection.cursor.path);
    bool any_range = false;
    if (places && root != nullptr) {
        every_block.fill(true);
        const auto& index = block_index(model);
        auto open = [](const auto& flags, bool value) {
            return std::find(flags.begin(), flags.end(), value) != flags.end();
        };
        for (std::size_t k = places->first; k <= places->second; ++k) {
            // A kind is open while it is still true, a format while it is not settled.
            const bool kinds_open = open(every_block, true);
            const bool formats_open = open(settled, false);
            if (!kinds_open && !formats_open) {
                break;
            }
            const richedit::BlockPath& path = index[k];
            const Element* element = xml::element_at(*root, path);
            for (std::size_t i = 0; kinds_open && i < MENU_KINDS.size(); ++i) {
                // A kind already struck out stops at the first operand, so the tree is not asked
                // about it again.
                every_block[i] =
                    every_block[i] &&
                    block_has_kind(model, path, element, MENU_KINDS[i].kind, MENU_KINDS[i].level);
            }
            if (!formats_open) {
                continue;
            }
            const bool is_block = element != nullptr && is_block_element(*element);
            // For a selection from offset 3 of the first of three blocks to offset 2 of the last,
            // the ranges are 3 to the end, the whole middle block, and 0 to 2. The maximum keeps
            // an end from falling before its start.
            const std::size_t from = path == start.path ? start.offset : 0;
            const std::size_t to = std::max(
                path == end.path ? end.offset : (is_block ? char_count(*element) : 0), from);
            // A block with no character selected, such as an empty paragraph or a last block
            // entered only at offset 0, has no say in the formats, though its kind has counted
            // above.
            if (from >= to) {
                continue;
            }
            any_range = true;
            for (std::size_t f = 0; f < MENU_FORMATS.size(); ++f) {
                if (settled[f]) {
                    continue;
                }
                const format::FormatState here =
                    is_block ? format::range_format_state(*element, from, to,
                                                          from_widget(MENU_FORMATS[f]), model.sheet)
                             : format::FormatState::Mixed;
                // Bold in two blocks and not in a third settles as Mixed at the third, and later
                // blocks are not asked about it.
                if (here == format::FormatState::Mixed || (common[f] && *common[f] != here)) {
                    formats[f] = richedit::FormatState::Mixed;
                    settled[f] = true;
                } else {
                    common[f] = here;
                }
            }
        }
    }
    // Without a character selected, the formats are those at the start.
    const Element* at_start =
        places && root != nullptr && !any_range ? resolve_block(model, start.path) : nullptr;
    for (std::size_t f = 0; f < MENU_FORMATS.size(); ++f) {
        if (!settled[f] && places && root != nullptr) {
            if (any_range) {
                // common has a value here: once any_range is set, each open format is either
                // settled or given a common state in the same pass.
                formats[f] = to_widget(*common[f]);
            } else if (at_start != nullptr) {
                // The empty range from the offset to itself asks for the format at that position.
                formats[f] = to_widget(
                    format::range_format_state(*at_start, start.offset, start.offset,
                                               from_widget(MENU_FORMATS[f]), model.sheet));
            }
        }
        // Off and Mixed both leave the format out of the list; only formats tells them apart.
        if (formats[f] == richedit::FormatState::On) {
            menu.formats_on.push_back(MENU_FORMATS[f]);
        }
    }
    for (std::size_t i = 0; i < MENU_KINDS.size(); ++i) {
        // More than one kind can be listed, as Body goes together with either list kind.
        if (every_block[i]) {
            menu.kinds_active.push_back(MENU_KINDS[i]);
        }
    }
    return menu;
}

} // namespace

FormatMenuState format_menu_state(const richedit::EditorState& state, EditorModel& model) {
    std::array<richedit::FormatState, 4> formats;
    return format_menu_state(state, model, formats);
}

namespace {

bool same_pending(const std::optional<richedit::PendingFormats>& a,
                  const std::optional<richedit::PendingFormats>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Both are empty or both are set at this point, so testing one is enough.
    return !a || (a->position == b->position && a->toggles == b->toggles);
}

} // namespace

const FormatMenuState& format_menu_state(FormatAnswers& answers, const richedit::EditorState& state,
                                         EditorModel& model) {
    // The answers hold while the selection, the pending toggles, the tree and the generation are
    // the same. Edits, undo and redo move the generation, so a changed text is noticed even under
    // an unchanged selection. The reference returned leads into answers and shows new contents
    // after the next recount.
    if (answers.known && answers.selection == state.selection &&
        same_pending(answers.pending, state.pending) && answers.content == &model.root &&
        answers.generation == model.history.generation) {
        return answers.state;
    }
    // Not from the answers being replaced.
    model.answers = nullptr;
    // The formats are stored beside the menu state because EditorModel::char_format_state answers
    // from them, and the menu lists only those that are on.
    answers.state = format_menu_state(state, model, answers.formats);
    // Without a selection the old range stays behind, but readers check the selection before they
    // look at the range.
    if (state.selection) {
        answers.range = richedit::editor::ordered_selection(state, *state.selection);
    }
    answers.selection = state.selection;
    answers.pending = state.pending;
    answers.content = &model.root;
    answers.generation = model.history.generation;
    answers.known = true;
    return answers.state;
}

format::FormatState char_format_state(EditorModel& model, const richedit::EditorPosition& start,
                                      const richedit::EditorPosition& end,
                                      format::CharFormat format) {
    // Answers from the tree alone; pending toggles are the business of the callers that know the
    // editor's state.
    if (edit_root(model) == nullptr) {
        return format::FormatState::Mixed;
    }
    auto ranges = selected_block_ranges(model, start, end);
    if (!ranges) {
        return format::FormatState::Mixed;
    }
    // Blocks without a selected character must not count, or an empty paragraph inside a bold
    // selection could turn the answer to Mixed.
    std::erase_if(*ranges, [](const BlockRange& r) { return r.start >= r.end; });
    // With no characters at all, as for a bare cursor, the format at the start position is the
    // answer.
    if (ranges->empty()) {
        const Element* block = resolve_block(model, start.path);
        if (block == nullptr) {
            return format::FormatState::Mixed;
        }
        return format::range_format_state(*block, start.offset, start.offset, format, model.sheet);
    }
    std::optional<format::FormatState> common;
    for (const BlockRange& range : *ranges) {
        const Element* block = resolve_block(model, range.path);
        if (block == nullptr) {
            return format::FormatState::Mixed;
        }
        const format::FormatState state =
            format::range_format_state(*block, range.start, range.end, format, model.sheet);
        // The first mixed block, or the first that differs from those before it, decides the
        // answer, and the remaining blocks are not read.
        if (state == format::FormatState::Mixed || (common && *common != state)) {
            return format::FormatState::Mixed;
        }
        common = state;
    }
    // There is at least one range here, and every pass that did not return has set common.
    return *common;
}

} // namespace lumo::edit
