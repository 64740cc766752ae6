// The screen's change feed: where each edit, undo and redo changed the body, kept until the
// screen takes it, so that the screen lays out again only what changed.

#include "edit/edit_internal.hpp"
#include "lumo-ui/edit.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace lumo::edit {

namespace {

// A paragraph or heading: the screen keeps what it laid out of one by its address.
bool is_text_block(const Element& element) {
    return element.name.ns.tag == Ns::Text &&
           (element.name.local == "p" || element.name.local == "h");
}

// Appends every element of `nodes` and every element inside them, in one walk: a change of a
// whole long body holds tens of thousands of siblings.
void collect_elements(std::span<const Node> nodes, std::vector<const void*>& out) {
    xml::walk_nodes(nodes, [&](const Node& node, std::size_t) {
        if (node.is_element()) {
            out.push_back(&node.as_element());
        }
    });
}

} // namespace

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
    collect_elements(std::span<const Node>(element->children).subspan(first, in_tree), out.touched);
    return out;
}

std::optional<TreeChange> describe_swap(const Element& root, const ChangedRange& change) {
    std::optional<TreeChange> out = describe_children(
        root, change.parent, change.first, change.count, change.nodes.size(), change.count);
    if (out) {
        if (change.attributes) {
            out->touched.push_back(out->parent);
        }
        collect_elements(change.nodes, out->touched);
    }
    return out;
}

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

} // namespace lumo::edit
