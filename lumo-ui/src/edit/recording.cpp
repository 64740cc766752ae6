// The recording of edits: what an operation changes, watched and compared, becomes or joins an
// undo step; an edit that refuses half way puts everything back. Every producer of steps records
// through it, and the editing bridge frames each of its edits with it: the step, what the screen
// is told and the block index kept or followed.

#include "edit/edit_internal.hpp"
#include "lumo-ui/edit.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace lumo::edit {

namespace {

// The index of office:automatic-styles among the root's children, or none.
std::optional<std::size_t> automatic_styles_index(const Element& root) {
    for (std::size_t i = 0; i < root.children.size(); ++i) {
        const Node& node = root.children[i];
        if (node.is_element() &&
            xml::has_name(node.as_element(), Namespace(Ns::Office), "automatic-styles")) {
            return i;
        }
    }
    return std::nullopt;
}

bool attributes_equal(const std::vector<Attribute>& a, const std::vector<Attribute>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Attribute& x, const Attribute& y) {
                          return x.value == y.value && x.name.local == y.name.local &&
                                 x.name.ns == y.name.ns && x.name.prefix == y.name.prefix;
                      });
}

// Name, attributes and empty-element mark: all of an element but its children.
bool same_shell(const Element& a, const Element& b) {
    return a.empty == b.empty && a.name.local == b.name.local && a.name.ns == b.name.ns &&
           a.name.prefix == b.name.prefix && attributes_equal(a.attributes, b.attributes);
}

bool nodes_equal(const Node& a, const Node& b) {
    if (a.kind != b.kind) {
        return false;
    }
    return a.is_element() ? xml::elements_equal(a.as_element(), b.as_element()) : a.text == b.text;
}

// An element without its children.
Element shell_copy(const Element& element) {
    Element copy(element.name, element.empty);
    copy.attributes = xml::clone_attributes(element.attributes);
    return copy;
}

bool is_prefix(const ContentPath& prefix, const ContentPath& path) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Folds the last change into `change` when it happened inside what `change` takes away: swapped
// back inside the kept nodes, they hold what was there before both.
bool fold_into(ChangedRange& change, ChangedRange& last) {
    if (last.parent.size() <= change.parent.size() || !is_prefix(change.parent, last.parent)) {
        return false;
    }
    const std::size_t at = last.parent[change.parent.size()];
    if (at < change.first || at >= change.first + change.nodes.size() ||
        !change.nodes[at - change.first].is_element()) {
        return false;
    }
    Element* element = xml::element_at(
        change.nodes[at - change.first].as_element(),
        std::span<const std::size_t>(last.parent).subspan(change.parent.size() + 1));
    if (element == nullptr || last.first + last.count > element->children.size()) {
        return false;
    }
    swap_change_in(*element, last);
    return true;
}

// Adds a change after the others, folding it into the last one when it happened inside what that
// one put in place, or the last one into it when that happened inside what it takes away: the
// earlier state is then kept once.
void append_change(std::vector<ChangedRange>& changes, ChangedRange change) {
    while (!changes.empty() && !change.attributes && !changes.back().attributes) {
        ChangedRange& last = changes.back();
        const std::size_t end = last.first + last.count;
        if (change.parent == last.parent && change.first >= last.first &&
            change.first + change.nodes.size() <= end) {
            last.count = last.count - change.nodes.size() + change.count;
            return;
        }
        if (change.parent.size() > last.parent.size() && is_prefix(last.parent, change.parent)) {
            const std::size_t at = change.parent[last.parent.size()];
            if (at >= last.first && at < end) {
                return;
            }
        }
        if (!fold_into(change, last)) {
            break;
        }
        changes.pop_back();
    }
    changes.push_back(std::move(change));
}

// Records the smallest run of siblings in which the watched ones differ from what they were;
// false when the operation changed more than it was watched for, so that what it changed is not
// known.
bool record_difference(std::vector<ChangedRange>& changes, Element& root, ContentPath parent,
                       std::size_t first, std::size_t siblings, std::vector<Node> before,
                       bool& changed) {
    Element* element = xml::element_at(root, parent);
    if (element == nullptr || element->children.size() + before.size() < siblings) {
        return false;
    }
    std::size_t after = element->children.size() + before.size() - siblings;
    for (;;) {
        const std::size_t had = before.size();
        auto now = [&](std::size_t k) -> Node& { return element->children[first + k]; };
        std::size_t lead = 0;
        while (lead < had && lead < after && nodes_equal(before[lead], now(lead))) {
            ++lead;
        }
        std::size_t trail = 0;
        while (trail < had - lead && trail < after - lead &&
               nodes_equal(before[had - 1 - trail], now(after - 1 - trail))) {
            ++trail;
        }
        if (lead == had && lead == after) {
            return true; // nothing changed
        }
        // One element changed inside, keeping its name, attributes and mark: look inside it.
        if (had - lead - trail == 1 && after - lead - trail == 1 && before[lead].is_element() &&
            now(lead).is_element() &&
            same_shell(before[lead].as_element(), now(lead).as_element())) {
            parent.push_back(first + lead);
            element = &now(lead).as_element();
            std::vector<Node> inner = std::move(before[lead].as_element().children);
            before = std::move(inner);
            first = 0;
            after = element->children.size();
            continue;
        }
        ChangedRange change{
            std::move(parent), first + lead, after - lead - trail, {}, std::nullopt};
        change.nodes.assign(
            std::make_move_iterator(before.begin() + static_cast<std::ptrdiff_t>(lead)),
            std::make_move_iterator(before.end() - static_cast<std::ptrdiff_t>(trail)));
        append_change(changes, std::move(change));
        changed = true;
        return true;
    }
}

// Ends the watch: what the operation added outside the watched siblings, then what changed in
// them. Changes are kept in the order they can be swapped back from the last: an
// office:automatic-styles made in front of office:body moved the watched siblings' path, so its
// making comes first.
void end_watch(StepRecording& step) {
    if (!step.watched) {
        return;
    }
    WatchedRange watched = std::move(*step.watched);
    step.watched.reset();
    Element& root = *step.root;
    ContentPath parent = std::move(watched.parent);
    const bool at_root = parent.empty();
    const bool in_styles =
        !at_root && watched.automatic_styles && parent.front() == *watched.automatic_styles;
    if (!at_root && !in_styles) {
        const std::optional<std::size_t> styles = automatic_styles_index(root);
        if (!watched.automatic_styles && styles) {
            append_change(step.changes, ChangedRange{{}, *styles, 1, {}, std::nullopt});
            if (parent.front() >= *styles) {
                ++parent.front();
            }
        } else if (watched.automatic_styles && styles == watched.automatic_styles) {
            const Element& element = root.children[*styles].as_element();
            if (watched.automatic_styles_empty && !element.empty) {
                // It was written "<office:automatic-styles/>": it comes back so.
                ChangedRange change{{}, *styles, 1, {}, std::nullopt};
                Element was = shell_copy(element);
                was.empty = true;
                change.nodes.push_back(Node::make_element(std::move(was)));
                append_change(step.changes, std::move(change));
            } else if (element.children.size() > watched.automatic_style_count) {
                append_change(step.changes,
                              ChangedRange{{*styles},
                                           watched.automatic_style_count,
                                           element.children.size() - watched.automatic_style_count,
                                           {},
                                           std::nullopt});
            }
        }
    }
    if (!attributes_equal(root.attributes, watched.root_attributes)) {
        append_change(step.changes, ChangedRange{{}, 0, 0, {}, std::move(watched.root_attributes)});
    }
    // For the screen, the whole watched run is what changed: an operation may have made any
    // element in it anew, even where it left the same content.
    std::optional<TreeChange> screen;
    if (const Element* element = xml::element_at(root, parent);
        !at_root && element != nullptr &&
        element->children.size() + watched.before.size() >= watched.siblings) {
        const std::size_t after =
            element->children.size() + watched.before.size() - watched.siblings;
        screen =
            describe_children(root, parent, watched.first, watched.before.size(), after, after);
    }
    bool changed = false;
    if (!record_difference(step.changes, root, std::move(parent), watched.first, watched.siblings,
                           std::move(watched.before), changed)) {
        step.unknown_change = true;
    }
    if (changed) {
        if (screen) {
            step.screen.push_back(std::move(*screen));
        } else {
            step.screen_unknown = true;
        }
    }
}

} // namespace

StepRecording begin_step(Element& content_root, std::optional<richedit::EditorPosition> cursor) {
    StepRecording step;
    step.root = &content_root;
    step.cursor = std::move(cursor);
    return step;
}

void watch_range(StepRecording& step, ContentPath parent, std::size_t first, std::size_t last) {
    end_watch(step);
    Element& root = *step.root;
    if (parent.empty() && !root.children.empty()) {
        // The root's children are watched all or none: what is added beside them is not looked
        // for.
        first = 0;
        last = root.children.size() - 1;
    }
    Element* element = xml::element_at(root, parent);
    if (element != nullptr && element->empty && !parent.empty()) {
        // Its mark goes when it gains children: the element itself is watched.
        const std::size_t index = parent.back();
        parent.pop_back();
        watch_range(step, std::move(parent), index, index);
        return;
    }
    if (element == nullptr || element->children.empty()) {
        if (!parent.empty()) {
            const std::size_t index = parent.back();
            parent.pop_back();
            watch_range(step, std::move(parent), index, index);
            return;
        }
        first = 0;
        last = 0;
    } else {
        last = std::min(last, element->children.size() - 1);
        first = std::min(first, last);
    }
    WatchedRange watched;
    watched.parent = std::move(parent);
    watched.first = first;
    if (element != nullptr) {
        watched.siblings = element->children.size();
        watched.before.reserve(std::min(last + 1, watched.siblings) - first);
        for (std::size_t k = first; k < watched.siblings && k <= last; ++k) {
            watched.before.push_back(xml::clone_node(element->children[k]));
        }
    }
    watched.root_attributes = xml::clone_attributes(root.attributes);
    watched.automatic_styles = automatic_styles_index(root);
    if (watched.automatic_styles) {
        const Element& styles = root.children[*watched.automatic_styles].as_element();
        watched.automatic_style_count = styles.children.size();
        watched.automatic_styles_empty = styles.empty;
    }
    step.watched = std::move(watched);
}

void watch_node(StepRecording& step, const ContentPath& path) {
    if (path.empty()) {
        watch_all(step);
        return;
    }
    watch_range(step, ContentPath(path.begin(), path.end() - 1), path.back(), path.back());
}

void watch_paths(StepRecording& step, std::span<const ContentPath> paths, std::size_t levels_up) {
    if (paths.empty()) {
        return;
    }
    std::size_t shortest = paths.front().size();
    std::size_t common = paths.front().size();
    for (const ContentPath& path : paths) {
        shortest = std::min(shortest, path.size());
        const auto parted =
            std::mismatch(path.begin(), path.end(), paths.front().begin(), paths.front().end());
        common = std::min(common, static_cast<std::size_t>(parted.first - path.begin()));
    }
    if (shortest == 0) {
        watch_all(step);
        return;
    }
    // The parent of the siblings watched: a proper ancestor of every path.
    std::size_t depth = std::min(common, shortest - 1);
    depth = depth > levels_up ? depth - levels_up : 0;
    std::size_t first = paths.front()[depth];
    std::size_t last = first;
    for (const ContentPath& path : paths) {
        first = std::min(first, path[depth]);
        last = std::max(last, path[depth]);
    }
    if (levels_up > 0) {
        first = first > 0 ? first - 1 : 0;
        ++last;
    }
    watch_range(step, ContentPath(paths.front().begin(), paths.front().begin() + depth), first,
                last);
}

void watch_all(StepRecording& step) {
    end_watch(step);
    Element& root = *step.root;
    if (root.children.empty()) {
        // Nothing to compare child by child: the root's attributes are all an edit could change.
        WatchedRange watched;
        watched.root_attributes = xml::clone_attributes(root.attributes);
        step.watched = std::move(watched);
        return;
    }
    watch_range(step, {}, 0, root.children.size() - 1);
}

bool changed_anything(StepRecording& step) {
    end_watch(step);
    return !step.changes.empty();
}

bool set_attributes(StepRecording& step, const ContentPath& path,
                    std::vector<Attribute> attributes) {
    end_watch(step);
    Element* element = xml::element_at(*step.root, path);
    if (element == nullptr) {
        return false;
    }
    if (!attributes_equal(element->attributes, attributes)) {
        std::swap(element->attributes, attributes);
        append_change(step.changes, ChangedRange{path, 0, 0, {}, std::move(attributes)});
    }
    return true;
}

namespace {

void commit_changes(EditHistory& history, StepRecording& step, bool new_step) {
    ++history.generation;
    if (step.unknown_change) {
        // No step could take the tree back to where the older ones start: they all go, and the
        // document no longer matches the file.
        drop_steps(history);
        history.saved_at.reset();
        return;
    }
    if (new_step || history.saved_at == history.undo.size() || history.undo.empty()) {
        push_undo(history, UndoStep{std::move(step.changes), std::move(step.cursor)});
        return;
    }
    // The steps to redo were undone from the state this edit no longer builds on.
    drop_redo(history);
    std::vector<ChangedRange>& joined = history.undo.back().changes;
    for (ChangedRange& change : step.changes) {
        append_change(joined, std::move(change));
    }
}

} // namespace

void commit_step(EditHistory& history, StepRecording&& step, bool new_step) {
    end_watch(step);
    const std::uint64_t from = history.generation;
    commit_changes(history, step, new_step);
    record_for_screen(history, *step.root, std::move(step.screen),
                      !step.unknown_change && !step.screen_unknown, from);
}

void cancel_step(StepRecording&& step, StyleSheet& sheet, const Element* styles_root) {
    end_watch(step);
    if (step.changes.empty()) {
        return;
    }
    UndoStep undone{std::move(step.changes), std::nullopt};
    restore_step(*step.root, undone);
    // Operations file the styles they make as they make them.
    sheet = style::build_style_sheet(styles_root, *step.root);
}

void cancel_step(StepRecording&& step, Document& document) {
    cancel_step(std::move(step), document.sheet, document.styles ? &*document.styles : nullptr);
}

} // namespace lumo::edit

namespace lumo::edit::detail_bridge {

StepRecording begin_edit(EditorModel& model, richedit::EditorPosition undo_cursor) {
    return begin_step(model.root, std::move(undo_cursor));
}

void finish_edit(EditorModel& model, StepRecording&& step, bool new_step) {
    const std::uint64_t from = model.history.generation;
    // Typing and formatting change the inside of blocks only: the index stays as it was.
    const bool blocks_stayed =
        !changed_anything(step) ||
        (!step.unknown_change && keeps_block_index(model.root, model.base_path, step.changes));
    std::optional<KeptBlockIndex> kept = std::exchange(model.history.block_index, std::nullopt);
    commit_step(model.history, std::move(step), new_step);
    carry_kept_index(model, std::move(kept), from, blocks_stayed);
}

void forget_changes(EditorModel& model) {
    record_change(
        model.history,
        TreeChange{
            model.history.generation, model.history.generation, nullptr, 0, 0, 0, {}, {}, false});
}

void cancel_edit(EditorModel& model, StepRecording&& step, ContentPath base_path) {
    if (changed_anything(step)) {
        // What is put back are copies: the screen cannot keep what it laid out of the originals.
        forget_changes(model);
        cancel_step(std::move(step), model.sheet, model.styles);
        model.index.reset();
        model.history.block_index.reset();
    }
    model.base_path = std::move(base_path);
}

void watch_blocks(EditorModel& model, StepRecording& step,
                  std::initializer_list<const richedit::BlockPath*> paths, std::size_t levels_up) {
    std::vector<ContentPath> joined;
    joined.reserve(paths.size());
    for (const richedit::BlockPath* path : paths) {
        joined.push_back(content_path(model, *path));
    }
    watch_paths(step, joined, levels_up);
}

} // namespace lumo::edit::detail_bridge
