// Command application: the one door through which the editor's commands change the document.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/format.hpp"
#include "richedit/span_map.hpp"

#include <algorithm>
#include <set>
#include <span>

namespace lumo::edit {

using namespace detail_bridge;

namespace {

const richedit::EditorPosition& first_position(const richedit::EditorCommand& command) {
    struct Visitor {
        const richedit::EditorPosition& operator()(const richedit::ReplaceCommand& c) const {
            return c.start;
        }
        const richedit::EditorPosition& operator()(const richedit::SplitBlockCommand& c) const {
            return c.at;
        }
        const richedit::EditorPosition& operator()(const richedit::ToggleFormatCommand& c) const {
            return c.start;
        }
    };
    return std::visit(Visitor{}, command);
}

std::span<const std::size_t> tail_of(const richedit::BlockPath& path, std::size_t from) {
    return std::span<const std::size_t>(path).subspan(from);
}

// The blocks of a range that crosses a table or a frame are emptied one by one; nothing
// structural is removed. A refusal half way leaves the rest to the edit's recording to put back.
std::optional<richedit::EditorPosition> replace_across_table(EditorModel& model,
                                                             const richedit::ReplaceCommand& c) {
    auto ranges = selected_block_ranges(model, c.start, c.end);
    if (!ranges) {
        return std::nullopt;
    }
    const bool nothing_selected = std::all_of(ranges->begin(), ranges->end(),
                                              [](const BlockRange& r) { return r.start == r.end; });
    if (c.text.empty() && nothing_selected) {
        return std::nullopt;
    }
    std::size_t cursor = c.start.offset;
    for (auto it = ranges->rbegin(); it != ranges->rend(); ++it) {
        Element* block = resolve_block(model, it->path);
        if (block == nullptr) {
            return std::nullopt;
        }
        const bool is_start = it->path == c.start.path;
        auto outcome = replace_text(*block, it->start, it->end, is_start ? c.text : "");
        if (!outcome) {
            return std::nullopt;
        }
        if (is_start) {
            cursor = outcome->cursor();
        }
    }
    return richedit::EditorPosition{c.start.path, cursor};
}

// Cuts the selected stretch out of the tree and joins the start block with what is left of the
// end block. A refusal half way leaves the rest to the edit's recording to put back.
std::optional<richedit::EditorPosition> replace_and_join(EditorModel& model, Element& root,
                                                         const richedit::ReplaceCommand& c,
                                                         std::size_t d) {
    const richedit::BlockPath& sp = c.start.path;
    const richedit::BlockPath& ep = c.end.path;
    Element* ancestor = xml::element_at(root, richedit::BlockPath(sp.begin(), sp.begin() + d));
    if (ancestor == nullptr) {
        return std::nullopt;
    }
    const std::size_t s = sp[d];
    const std::size_t e = ep[d];
    auto& children = ancestor->children;

    Element* end_block = resolve_block(model, ep);
    if (end_block == nullptr || !replace_text(*end_block, 0, c.end.offset, "")) {
        return std::nullopt;
    }
    Element rest;
    rest.children = std::move(end_block->children);
    end_block->children.clear();

    if (ep.size() == d + 1) {
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(e));
    } else if (drop_before_path(children[e].as_element(), tail_of(ep, d + 1))) {
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(e));
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(s) + 1,
                   children.begin() + static_cast<std::ptrdiff_t>(e));
    if (sp.size() > d + 1) {
        drop_after_path(children[s].as_element(), tail_of(sp, d + 1));
    }

    Element* start_block = resolve_block(model, sp);
    if (start_block == nullptr) {
        return std::nullopt;
    }
    auto outcome = replace_text(*start_block, c.start.offset, char_count(*start_block), c.text);
    if (!outcome || !join_paragraphs(*start_block, rest)) {
        return std::nullopt;
    }
    // What came from the end block may use prefixes declared on elements it has left.
    bind_names_at(model.root, join_paths(model.base_path, sp));
    return richedit::EditorPosition{sp, outcome->cursor()};
}

// Who watches what a command changes: the command itself, or its caller, which watched the
// blocks' parent before a run of commands inside it.
enum class Watch { Blocks, ByCaller };

std::optional<richedit::EditorPosition> apply_replace(EditorModel& model, StepRecording& step,
                                                      const richedit::ReplaceCommand& c,
                                                      Watch watch = Watch::Blocks) {
    Element* root = edit_root(model);
    if (root == nullptr) {
        return std::nullopt;
    }
    Element* start_block = resolve_block(model, c.start.path);
    if (start_block == nullptr || resolve_block(model, c.end.path) == nullptr) {
        return std::nullopt;
    }
    if (c.start.path == c.end.path) {
        if (watch == Watch::Blocks) {
            watch_blocks(model, step, {&c.start.path});
        }
        auto outcome = replace_text(*start_block, c.start.offset, c.end.offset, c.text);
        if (!outcome) {
            return std::nullopt;
        }
        return richedit::EditorPosition{c.start.path, outcome->cursor()};
    }
    const richedit::BlockPath& sp = c.start.path;
    const richedit::BlockPath& ep = c.end.path;
    const std::size_t d = static_cast<std::size_t>(
        std::mismatch(sp.begin(), sp.end(), ep.begin(), ep.end()).first - sp.begin());
    if (d >= sp.size() || d >= ep.size() || sp[d] >= ep[d]) {
        return std::nullopt;
    }
    if (watch == Watch::Blocks) {
        watch_blocks(model, step, {&sp, &ep});
    }
    if (range_crosses_table_or_frame(*root, d, sp, ep)) {
        return replace_across_table(model, c);
    }
    return replace_and_join(model, *root, c, d);
}

std::optional<richedit::EditorPosition> apply_split(EditorModel& model, StepRecording& step,
                                                    const richedit::SplitBlockCommand& c,
                                                    Watch watch = Watch::Blocks) {
    Element* root = edit_root(model);
    if (root == nullptr || c.at.path.empty()) {
        return std::nullopt;
    }
    Element* block = resolve_block(model, c.at.path);
    if (block == nullptr) {
        return std::nullopt;
    }
    const bool at_heading_end = is_text_element(*block, "h") && c.at.offset >= char_count(*block);
    const richedit::BlockPath item_path(c.at.path.begin(), c.at.path.end() - 1);
    const Element* parent = xml::element_at(*root, item_path);

    const bool in_item = parent != nullptr && (is_text_element(*parent, "list-item") ||
                                               is_text_element(*parent, "list-header"));
    std::expected<ContentPath, EditRefusal> next;
    if (parent != nullptr && is_text_element(*parent, "list-item") &&
        parent->children.size() == 1 && block->children.empty()) {
        // Enter in an empty item ends the list there: the list's parent changes.
        if (watch == Watch::ByCaller) {
            return std::nullopt; // the caller watched less than this changes
        }
        watch_blocks(model, step, {&c.at.path}, 2);
        next = block::lift_list_item(*root, item_path);
    } else {
        // In a list item, the second half opens a new item of the list.
        if (watch == Watch::ByCaller && in_item) {
            return std::nullopt; // the caller watched less than this changes
        }
        if (watch == Watch::Blocks) {
            watch_blocks(model, step, {&c.at.path}, in_item ? 1 : 0);
        }
        next = split_block(*root, c.at.path, c.at.offset);
    }
    if (!next) {
        return std::nullopt;
    }
    if (at_heading_end) {
        const bool had = has_automatic_styles(model.root);
        (void)block::set_heading(model.root, join_paths(model.base_path, *next), false, 1,
                                 model.sheet);
        follow_new_automatic_styles(model, had);
    }
    return richedit::EditorPosition{std::move(*next), 0};
}

// What every block of one format command shares: the content root's attributes and the text
// styles the document holds, which the blocks' new styles join as they are added.
struct FormatShared {
    std::vector<Attribute> root_attributes;
    std::vector<Element> known_text_styles;
    std::optional<std::string> wrap_style = std::nullopt;
};

// Formats [from, to) of the block, which holds `length` characters; returns the state of the
// format over that range after it.
format::FormatState format_block(EditorModel& model, FormatShared& shared, Element& block,
                                 std::size_t from, std::size_t to, std::size_t length,
                                 format::CharFormat char_format, bool on) {
    // Formatted in place: the edit's recording holds the block as it was. No run is split at the
    // block's start or end: a whole block is not walked for them.
    if (from > 0) {
        format::split_runs_at(block, from);
    }
    if (to < length) {
        format::split_runs_at(block, to);
    }
    std::set<ContentPath> selected;
    bool holds_text = false;
    // The runs come in document order, so each path goes in at the set's end.
    for (TextRun& run : paragraph_runs(block)) {
        const bool inside = run.length > 0 ? (from <= run.start && run.start + run.length <= to)
                                           : (from < run.start && run.start < to);
        if (inside) {
            selected.emplace_hint(selected.end(), std::move(run.path));
            holds_text = holds_text || (run.kind != RunKind::Other && run.length > 0);
        }
    }
    const format::CharFormat f = char_format;
    format::FormatContext context{
        .root_attributes = std::move(shared.root_attributes),
        // A paragraph in the default namespace gets spans without a prefix, as the context expects.
        .prefix = std::string(block.name.prefix.value_or("")),
        .sheet = model.sheet,
        .format = f,
        .on = on,
        .selected = std::move(selected),
        .known_text_styles = std::move(shared.known_text_styles),
        .new_styles = {},
        .wrap_style = std::move(shared.wrap_style),
    };
    const bool inherited = format::paragraph_format_value(block, f, model.sheet);
    ContentPath leaf;
    format::apply_char_format(context, block, leaf, inherited);
    // The styles added for this block are among the known ones already.
    shared.known_text_styles = std::move(context.known_text_styles);
    shared.root_attributes = std::move(context.root_attributes);
    shared.wrap_style = std::move(context.wrap_style);
    normalize_paragraph(block);
    if (!context.new_styles.empty()) {
        format::append_automatic_styles(model.root, std::move(context.new_styles));
    }
    // Every character of the range now has the format as asked; a range without characters
    // answers with the paragraph's own.
    return (holds_text ? on : inherited) ? format::FormatState::On : format::FormatState::Off;
}

// With `outcome`, the state of the format over the command's range afterwards, when every block
// of the range was formatted (else nothing).
std::optional<richedit::EditorPosition> apply_toggle(EditorModel& model, StepRecording& step,
                                                     const richedit::ToggleFormatCommand& c,
                                                     std::optional<format::FormatState>& outcome) {
    auto ranges = selected_block_ranges(model, c.start, c.end);
    if (!ranges) {
        return std::nullopt;
    }
    // Every condition is checked before the first block changes.
    const format::CharFormat format = from_widget(c.format);
    const bool needs_fo =
        format == format::CharFormat::Bold || format == format::CharFormat::Italic;
    const bool declared = ns::is_declared(model.root.attributes, Ns::Style) &&
                          (!needs_fo || ns::is_declared(model.root.attributes, Ns::Fo));
    for (const BlockRange& range : *ranges) {
        if (range.start >= range.end) {
            continue;
        }
        // A block too deep to rebuild refuses the whole command, not just its deep part.
        const Element* block = resolve_block(model, range.path);
        if (block == nullptr || nests_too_deep(*block) || !declared) {
            return std::nullopt;
        }
    }
    // The format goes ahead from here, and an edit that goes ahead lets go of the steps to redo.
    // Before many blocks are copied for the undo step, they are freed first: the copies then take
    // their memory instead of pages fresh from the system, which cost more than the freeing. A
    // few blocks leave them to be freed out of the way when the edit is committed.
    constexpr std::size_t MANY_BLOCKS = 256;
    if (ranges->size() >= MANY_BLOCKS) {
        free_redo(model.history);
    }
    if (!ranges->empty()) {
        watch_blocks(model, step, {&ranges->front().path, &ranges->back().path});
    }
    FormatShared shared{format::naming_declarations(model.root.attributes),
                        format::known_text_styles(model.root)};
    std::optional<format::FormatState> common;
    bool every_block = true;
    for (const BlockRange& range : *ranges) {
        if (range.start >= range.end) {
            continue;
        }
        const bool had = has_automatic_styles(model.root);
        // Resolved again: formatting a paragraph remakes the paragraphs in its frames.
        Element* block = resolve_block(model, range.path);
        // A block between the first and the last is selected whole: its range ends at its
        // length, which a format leaves as it was.
        const bool whole = range.path != c.start.path && range.path != c.end.path;
        const std::size_t n = whole ? range.end : char_count(*block);
        const std::size_t to = std::min(range.end, n);
        const std::size_t from = std::min(range.start, to);
        if (from != to) {
            const format::FormatState state =
                format_block(model, shared, *block, from, to, n, format, c.on);
            common = common && *common != state ? format::FormatState::Mixed : state;
        } else {
            every_block = false;
        }
        follow_new_automatic_styles(model, had);
    }
    if (every_block) {
        outcome = common;
    }
    return c.end;
}

// The children of `container` after `index`, taken out while blocks are inserted after it, so
// that each insertion appends instead of moving everything behind it; put back when this goes.
class DetachedTail {
  public:
    DetachedTail(Element* container, std::size_t index) : container_(container) {
        if (container_ != nullptr && index + 1 < container_->children.size()) {
            auto& children = container_->children;
            const auto from = children.begin() + static_cast<std::ptrdiff_t>(index) + 1;
            tail_.assign(std::make_move_iterator(from), std::make_move_iterator(children.end()));
            children.erase(from, children.end());
        }
    }
    ~DetachedTail() {
        if (container_ != nullptr) {
            container_->children.insert(container_->children.end(),
                                        std::make_move_iterator(tail_.begin()),
                                        std::make_move_iterator(tail_.end()));
        }
    }
    DetachedTail(const DetachedTail&) = delete;
    DetachedTail& operator=(const DetachedTail&) = delete;

  private:
    Element* container_;
    std::vector<Node> tail_;
};

} // namespace

std::optional<richedit::EditorPosition> paste_lines(EditorModel& model,
                                                    const richedit::EditorPosition& start,
                                                    const richedit::EditorPosition& end,
                                                    std::span<const std::string_view> lines,
                                                    bool new_step) {
    if (lines.empty()) {
        return std::nullopt;
    }
    StepRecording step =
        begin_edit(model, {join_paths(model.undo_prefix, start.path), start.offset});
    const ContentPath base_before = model.base_path;
    const std::vector<TypedCell> cells = typed_cells_between(model, start, end);
    std::optional<richedit::EditorPosition> cursor = apply_replace(
        model, step, richedit::ReplaceCommand{start, end, std::string(lines.front())});
    if (cursor && lines.size() > 1) {
        // The recording compares what it watched with what became of it: the watch ends while
        // the parent's children are all in place.
        (void)changed_anything(step);
        // A paragraph that is not a list item's gets each new block right after it, in its
        // parent: the blocks behind wait aside meanwhile. In a list item, Enter in an empty item
        // ends the list, which the items behind it take part in, and a list's header opens an
        // item after it: there each line goes in place.
        Element* root = edit_root(model);
        Element* parent =
            root == nullptr || cursor->path.empty()
                ? nullptr
                : xml::element_at(
                      *root,
                      std::span<const std::size_t>(cursor->path).first(cursor->path.size() - 1));
        const bool plain = parent != nullptr && !is_text_element(*parent, "list-item") &&
                           !is_text_element(*parent, "list-header");
        DetachedTail tail(plain ? parent : nullptr, cursor->path.back());
        // In a plain parent every line lands after the cursor's block, behind which nothing
        // stands now: one watch of that block holds them all.
        const Watch watch = plain ? Watch::ByCaller : Watch::Blocks;
        if (plain) {
            ContentPath block = content_path(model, cursor->path);
            const std::size_t index = block.back();
            block.pop_back();
            watch_range(step, std::move(block), index, index);
        }
        for (const std::string_view line : lines.subspan(1)) {
            cursor = apply_split(model, step, richedit::SplitBlockCommand{*cursor}, watch);
            if (cursor && !line.empty()) {
                cursor = apply_replace(
                    model, step, richedit::ReplaceCommand{*cursor, *cursor, std::string(line)},
                    watch);
            }
            if (!cursor) {
                break;
            }
        }
        // The positions the watches recorded lie before the tail: they end before it comes
        // back.
        (void)changed_anything(step);
    }
    if (!cursor) {
        // A paste that cannot go in whole does not go in at all.
        cancel_edit(model, std::move(step), base_before);
        return std::nullopt;
    }
    drop_stale_values(model, step, cells);
    finish_edit(model, std::move(step), new_step);
    return cursor;
}

namespace {

// The model's answers when the command toggles a format over exactly the range they answer
// for, in the generation they were worked out in.
FormatAnswers* answers_over(EditorModel& model, const richedit::EditorCommand& command) {
    FormatAnswers* answers = model.answers;
    const auto* toggle = std::get_if<richedit::ToggleFormatCommand>(&command);
    if (toggle == nullptr || answers == nullptr || !answers->known || !answers->selection ||
        answers->selection->collapsed() || answers->content != &model.root ||
        answers->generation != model.history.generation || answers->range.first != toggle->start ||
        answers->range.second != toggle->end) {
        return nullptr;
    }
    return answers;
}

// The typed cells whose text the command may change: a format leaves every text as it was.
std::vector<TypedCell> cells_changing_text(EditorModel& model,
                                           const richedit::EditorCommand& command) {
    if (const auto* replace = std::get_if<richedit::ReplaceCommand>(&command)) {
        return typed_cells_between(model, replace->start, replace->end);
    }
    if (const auto* split = std::get_if<richedit::SplitBlockCommand>(&command)) {
        return typed_cells(model, std::span(&split->at.path, 1));
    }
    return {};
}

} // namespace

std::optional<richedit::EditorPosition>
apply_command(EditorModel& model, richedit::EditorCommand command, bool new_step) {
    const richedit::EditorPosition& first = first_position(command);
    StepRecording step =
        begin_edit(model, {join_paths(model.undo_prefix, first.path), first.offset});
    const ContentPath base_before = model.base_path;
    FormatAnswers* answers = answers_over(model, command);
    const std::vector<TypedCell> cells = cells_changing_text(model, command);
    std::optional<format::FormatState> toggled;
    struct Visitor {
        EditorModel& model;
        StepRecording& step;
        std::optional<format::FormatState>& toggled;
        std::optional<richedit::EditorPosition>
        operator()(const richedit::ReplaceCommand& c) const {
            return apply_replace(model, step, c);
        }
        std::optional<richedit::EditorPosition>
        operator()(const richedit::SplitBlockCommand& c) const {
            return apply_split(model, step, c);
        }
        std::optional<richedit::EditorPosition>
        operator()(const richedit::ToggleFormatCommand& c) const {
            return apply_toggle(model, step, c, toggled);
        }
    };
    std::optional<richedit::EditorPosition> cursor =
        std::visit(Visitor{model, step, toggled}, command);
    if (!cursor) {
        cancel_edit(model, std::move(step), base_before);
        return std::nullopt;
    }
    drop_stale_values(model, step, cells);
    finish_edit(model, std::move(step), new_step);
    if (answers != nullptr && toggled) {
        // Toggling one format leaves the others and the blocks' kinds as they were.
        const auto format = std::get<richedit::ToggleFormatCommand>(command).format;
        answers->formats[static_cast<std::size_t>(format)] = to_widget(*toggled);
        answers->state.formats_on.clear();
        for (richedit::CharFormat f :
             {richedit::CharFormat::Bold, richedit::CharFormat::Italic,
              richedit::CharFormat::Underline, richedit::CharFormat::Strikethrough}) {
            if (answers->formats[static_cast<std::size_t>(f)] == richedit::FormatState::On) {
                answers->state.formats_on.push_back(f);
            }
        }
        answers->generation = model.history.generation;
    }
    return cursor;
}

} // namespace lumo::edit
