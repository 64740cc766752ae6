#include "lumo-ui/edit_history.hpp"

#include "edit/edit_internal.hpp"
#include "lumo-core/edit/format.hpp"

#include <algorithm>
#include <cassert>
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

// Swaps a change inside `element`, the element its path leads to.
void swap_in(Element& element, ChangedRange& change) {
    auto& children = element.children;
    const auto first = static_cast<std::ptrdiff_t>(change.first);
    const auto count = static_cast<std::ptrdiff_t>(change.count);
    assert(change.first + change.count <= children.size());
    if (change.first + change.count > children.size()) {
        return;
    }
    if (change.count == change.nodes.size()) {
        std::swap_ranges(children.begin() + first, children.begin() + first + count,
                         change.nodes.begin());
    } else {
        std::vector<Node> taken(std::make_move_iterator(children.begin() + first),
                                std::make_move_iterator(children.begin() + first + count));
        children.erase(children.begin() + first, children.begin() + first + count);
        children.insert(children.begin() + first, std::make_move_iterator(change.nodes.begin()),
                        std::make_move_iterator(change.nodes.end()));
        change.count = change.nodes.size();
        change.nodes = std::move(taken);
    }
    if (change.attributes) {
        std::swap(element.attributes, *change.attributes);
    }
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
    swap_in(*element, last);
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

// A paragraph or heading: the screen keeps what it laid out of one by its address.
bool is_text_block(const Element& element) {
    return element.name.ns.tag == Ns::Text &&
           (element.name.local == "p" || element.name.local == "h");
}

// Appends the element `node` holds and every element inside it.
void collect_elements(const Node& node, std::vector<const void*>& out) {
    if (!node.is_element()) {
        return;
    }
    std::vector<const Element*> stack{&node.as_element()};
    while (!stack.empty()) {
        const Element* element = stack.back();
        stack.pop_back();
        out.push_back(element);
        for (const Node& child : element->children) {
            if (child.is_element()) {
                stack.push_back(&child.as_element());
            }
        }
    }
}

// How a change of the children of the element at `parent` looks to the screen: [first, first +
// before) were replaced by [first, first + after), the containers above them enclose it, and
// every element of the children [first, first + in_tree) as they stand now is touched, with the
// paragraph (and what lies between it and the change) when the change lies inside one. Nothing
// when the path leads nowhere.
std::optional<TreeChange> describe_children(const Element& root, const ContentPath& parent,
                                            std::size_t first, std::size_t before,
                                            std::size_t after, std::size_t in_tree) {
    TreeChange out;
    const Element* element = &root;
    bool in_block = false;
    for (const std::size_t index : parent) {
        if (index >= element->children.size() || !element->children[index].is_element()) {
            return std::nullopt;
        }
        out.enclosing.emplace_back(element, index);
        element = &element->children[index].as_element();
        in_block = in_block || is_text_block(*element);
        if (in_block) {
            out.touched.push_back(element);
        }
    }
    if (first + in_tree > element->children.size()) {
        return std::nullopt;
    }
    out.parent = element;
    out.in_block = in_block;
    out.first = first;
    out.before = before;
    out.after = after;
    for (std::size_t k = first; k < first + in_tree; ++k) {
        collect_elements(element->children[k], out.touched);
    }
    return out;
}

// What swapping `change` will do to the tree, for the screen: every element that leaves or
// enters the tree is touched.
std::optional<TreeChange> describe_swap(const Element& root, const ChangedRange& change) {
    std::optional<TreeChange> out = describe_children(
        root, change.parent, change.first, change.count, change.nodes.size(), change.count);
    if (out) {
        if (change.attributes) {
            out->touched.push_back(out->parent);
        }
        for (const Node& node : change.nodes) {
            collect_elements(node, out->touched);
        }
    }
    return out;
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

// Whether restoring the change can change what the style sheet files: anything outside
// office:body.
bool touches_styles(const Element& root, const ChangedRange& change) {
    if (change.parent.empty()) {
        return true;
    }
    const std::size_t top = change.parent.front();
    return top >= root.children.size() || !root.children[top].is_element() ||
           !xml::has_name(root.children[top].as_element(), Namespace(Ns::Office), "body");
}

// Swaps a step's changes back from the last to the first; the step then holds the changes that
// make them again, in the order they are swapped back from the last. With `described`, what each
// swap did is appended to it (nothing for a swap that cannot be described).
bool restore(Element& root, UndoStep& step,
             std::vector<std::optional<TreeChange>>* described = nullptr) {
    bool styles = false;
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) {
        styles = styles || touches_styles(root, *it);
        if (described != nullptr) {
            described->push_back(describe_swap(root, *it));
        }
        swap_change(root, *it);
    }
    std::reverse(step.changes.begin(), step.changes.end());
    return styles;
}

// Hands the changes of an edit, undo or redo to the screen, leading from generation `from` to
// the history's; without `known`, the screen starts over.
void record_for_screen(EditHistory& history, const Element& root, std::vector<TreeChange>&& changes,
                       bool known, std::uint64_t from) {
    if (!known) {
        record_change(history,
                      TreeChange{from, history.generation, nullptr, 0, 0, 0, {}, {}, false});
        return;
    }
    if (changes.empty()) {
        // Nothing changed in the body: a change of nothing keeps the screen as it is.
        changes.push_back(TreeChange{0, 0, &root, 0, 0, 0, {}, {}, false});
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        TreeChange& change = changes[i];
        change.from = from;
        change.to = i + 1 == changes.size() ? history.generation : from;
        record_change(history, std::move(change));
    }
}

void record_swaps(EditHistory& history, const Element& root,
                  std::vector<std::optional<TreeChange>>&& described, std::uint64_t from) {
    const bool known = std::all_of(described.begin(), described.end(),
                                   [](const auto& change) { return change.has_value(); });
    std::vector<TreeChange> changes;
    if (known) {
        for (auto& change : described) {
            changes.push_back(std::move(*change));
        }
    }
    record_for_screen(history, root, std::move(changes), known, from);
}

std::optional<StepTaken> step_history(EditHistory& history, std::vector<UndoStep>& from,
                                      std::vector<UndoStep>& to, Element& root, StyleSheet& sheet,
                                      const Element* styles_root,
                                      std::optional<richedit::EditorPosition> cursor_now) {
    if (from.empty()) {
        return std::nullopt;
    }
    UndoStep step = std::move(from.back());
    from.pop_back();
    const std::uint64_t generation = history.generation++;
    // Undoing typing or formatting leaves every block where it was: the editor's index of them
    // is kept.
    std::optional<KeptBlockIndex> kept = std::move(history.block_index);
    history.block_index.reset();
    if (kept && (kept->generation != generation || kept->root != &root ||
                 !detail_bridge::keeps_block_index(root, kept->base_path, step.changes))) {
        kept.reset();
    }
    std::vector<std::optional<TreeChange>> described;
    const bool styles = restore(root, step, &described);
    record_swaps(history, root, std::move(described), generation);
    if (kept) {
        kept->generation = history.generation;
        history.block_index = std::move(kept);
    }
    if (styles) {
        // A restored tree may name styles that only the tree it replaced had made (or the other
        // way round): the sheet is filed again from the trees as they now are.
        sheet = style::build_style_sheet(styles_root, root);
    }
    StepTaken taken{std::move(step.cursor)};
    step.cursor = std::move(cursor_now);
    to.push_back(std::move(step));
    return taken;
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
        history.undo.clear();
        history.redo.clear();
        history.saved_at.reset();
        return;
    }
    if (new_step || history.saved_at == history.undo.size() || history.undo.empty()) {
        push_undo(history, UndoStep{std::move(step.changes), std::move(step.cursor)});
        return;
    }
    // The steps to redo were undone from the state this edit no longer builds on.
    if (!history.redo.empty()) {
        if (history.saved_at && *history.saved_at > history.undo.size()) {
            history.saved_at.reset();
        }
        history.redo.clear();
    }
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
    restore(*step.root, undone);
    // Operations file the styles they make as they make them.
    sheet = style::build_style_sheet(styles_root, *step.root);
}

void cancel_step(StepRecording&& step, Document& document) {
    cancel_step(std::move(step), document.sheet, document.styles ? &*document.styles : nullptr);
}

void push_undo(EditHistory& history, UndoStep step) {
    // A saved state among the redo steps is lost with them.
    if (history.saved_at && *history.saved_at > history.undo.size()) {
        history.saved_at.reset();
    }
    history.redo.clear();
    history.undo.push_back(std::move(step));
    if (history.undo.size() > UNDO_LIMIT) {
        history.undo.erase(history.undo.begin());
        if (history.saved_at) {
            if (*history.saved_at == 0) {
                history.saved_at.reset(); // the saved state fell off the start
            } else {
                --*history.saved_at;
            }
        }
    }
    ++history.generation;
}

void clear_history(EditHistory& history) {
    history.undo.clear();
    history.redo.clear();
    history.saved_at = 0;
    history.changes.clear();
    history.block_index.reset();
    ++history.generation;
}

void record_change(EditHistory& history, TreeChange change) {
    // Enough for the edits of a few frames; a screen that has not looked for longer lays the
    // body out afresh. Only between edits: the rest of one edit's changes would read as the
    // whole of it, to the screen and to the editor's kept index alike.
    constexpr std::size_t KEPT_CHANGES = 64;
    if (history.changes.size() >= KEPT_CHANGES && history.changes.back().from != change.from) {
        history.changes.clear();
    }
    history.changes.push_back(std::move(change));
}

std::optional<StepTaken> undo(EditHistory& history, Element& content_root, StyleSheet& sheet,
                              const Element* styles_root,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return step_history(history, history.undo, history.redo, content_root, sheet, styles_root,
                        std::move(cursor_now));
}

std::optional<StepTaken> redo(EditHistory& history, Element& content_root, StyleSheet& sheet,
                              const Element* styles_root,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return step_history(history, history.redo, history.undo, content_root, sheet, styles_root,
                        std::move(cursor_now));
}

std::optional<StepTaken> undo(EditHistory& history, Document& document,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return undo(history, document.content, document.sheet,
                document.styles ? &*document.styles : nullptr, std::move(cursor_now));
}

std::optional<StepTaken> redo(EditHistory& history, Document& document,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return redo(history, document.content, document.sheet,
                document.styles ? &*document.styles : nullptr, std::move(cursor_now));
}

void swap_change(Element& content_root, ChangedRange& change) {
    Element* element = xml::element_at(content_root, change.parent);
    assert(element != nullptr);
    if (element != nullptr) {
        swap_in(*element, change);
    }
}

} // namespace lumo::edit
