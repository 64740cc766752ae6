/*
 * Compares two snapshots by node id and turns the differences into one ordered event list. The
 * widgets of the new snapshot drive the walk: each one that also existed before has its child list
 * compared, then its own fields, while blocks of the document area are paired up inside the child
 * comparison. Events are gathered in separate lists by kind and joined at the end, so the order
 * sent does not depend on the order of discovery. Both trees are taken as const, yet their caches
 * fill up on the way: text indexes are built in the old tree and handed on to the new one.
 */
#include "diff.hpp"

#include "answers.hpp"
#include "atspi.hpp"
#include "node_text.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

namespace a11y {

namespace {

// The change that turns one text into the other: a deletion, then an insertion, where they begin
// to differ. Only the characters about the change are read: the new text's index is made from
// the old one's and kept for the questions that follow. What an event carries is cut to what one
// answer may carry; its length is the change's.
void text_change(const Tree& before, const Tree& after, const Node& a, const Node& b,
                 std::vector<Event>& out) {
    node_text::Change change = node_text::compare(before.text_index(a), a.text, b.text);
    if (change.removed > 0) {
        out.push_back(Event{.kind = EventKind::TextDeleted,
                            .target = b.id,
                            .index = change.start,
                            .length = change.removed,
                            .text = node_text::sendable(a.text, change.old_from, change.old_to,
                                                        answer::MAX_CHARACTERS)});
    }
    if (change.added > 0) {
        out.push_back(Event{.kind = EventKind::TextInserted,
                            .target = b.id,
                            .index = change.start,
                            .length = change.added,
                            .text = node_text::sendable(b.text, change.new_from, change.new_to,
                                                        answer::MAX_CHARACTERS)});
    }
    // This replaces an entry the new tree may already hold for the id. The index is moved out of
    // `change`, so nothing after this line may read it there.
    after.keep_text_index(b.id, std::make_shared<const node_text::Index>(std::move(change.index)));
}

// The selected range, lower offset first, or none when an offset is negative or both are equal.
// Anchor 7 with caret 3 gives (3, 7), the same as anchor 3 with caret 7, so swapping the ends does
// not count as a change.
std::optional<std::pair<std::int32_t, std::int32_t>> selection(const Node& node) {
    if (node.anchor < 0 || node.caret < 0 || node.anchor == node.caret) {
        return std::nullopt;
    }
    return std::minmax(node.anchor, node.caret);
}

// The event stores only a view of `state`, so the name must outlive the event list; the callers
// here pass string literals.
void state_change(NodeId target, std::string_view state, bool value, std::vector<Event>& out) {
    out.push_back(Event{
        .kind = EventKind::StateChanged, .target = target, .index = value ? 1 : 0, .state = state});
}

// Changes of one node that kept its id. Focus and window activation are compared elsewhere.
void node_changes(const Tree& before, const Tree& after, const Node& a, const Node& b,
                  std::vector<Event>& out) {
    // Snapshots can share nodes, and the same address settles the question without comparing the
    // texts and other fields.
    if (&a == &b || a == b) {
        return;
    }
    NodeId id = b.id;
    // Text left out here is not announced later: the next comparison starts from a snapshot that
    // already contains it. No index is handed on in that case either, and the new tree makes one
    // when first asked.
    if (atspi::has_text(b) && a.text != b.text && (!b.states.offscreen || b.caret >= 0)) {
        text_change(before, after, a, b, out);
    }
    if (a.name != b.name) {
        out.push_back(Event{.kind = EventKind::NameChanged, .target = id, .text = b.name});
    }
    if (a.states.checked != b.states.checked) {
        state_change(id, "checked", b.states.checked, out);
    }
    if (a.states.expanded != b.states.expanded) {
        state_change(id, "expanded", b.states.expanded, out);
    }
    // One flag drives two states, both with the opposite sense: a node that becomes disabled sends
    // "enabled" 0 and "sensitive" 0.
    if (a.states.disabled != b.states.disabled) {
        state_change(id, "enabled", !b.states.disabled, out);
        state_change(id, "sensitive", !b.states.disabled, out);
    }
    if (a.states.editable != b.states.editable) {
        state_change(id, "editable", b.states.editable, out);
    }
    // A caret that disappears (from 4 to -1) sends nothing, as there is no offset to report; one
    // that appears (from -1 to 4) sends 4.
    if (b.caret >= 0 && a.caret != b.caret) {
        out.push_back(Event{.kind = EventKind::CaretMoved, .target = id, .index = b.caret});
    }
    // A bare caret moving from 3 to 5 has no selection on either side and sends nothing here,
    // while collapsing the range 3 to 7 into a caret does.
    if (selection(a) != selection(b)) {
        out.push_back(Event{.kind = EventKind::SelectionChanged, .target = id});
    }
}

// The pointers lead into the tree's snapshot and hold only as long as it lives. A position in the
// result is the child's index in its parent, which the child events report.
std::vector<const Node*> child_nodes(const Tree& tree, Place place) {
    std::vector<const Node*> nodes;
    const Snapshot& s = tree.snapshot();
    if (place.kind == Place::Kind::Widget && s.document == place.index) {
        nodes.reserve(s.block_count());
        for (const BlockSpan& span : s.blocks) {
            for (std::uint32_t k = span.begin; k < span.end; ++k) {
                nodes.push_back(&(*span.nodes)[k]);
            }
        }
        return nodes;
    }
    std::size_t count = tree.child_count(place);
    nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Both dereferences rely on `i < count`: the child then exists, and it is a widget or a
        // block, so it has a node.
        nodes.push_back(tree.node(*tree.child(place, i)));
    }
    return nodes;
}

// Children removed from and added to one parent. `kept` is called, in the new order, with the old
// and the new node of each child that stayed.
template <class Kept>
void children_changes(NodeId parent, const std::vector<const Node*>& old_nodes,
                      const std::vector<const Node*>& new_nodes, Kept&& kept,
                      std::vector<Event>& out) {
    // Equal ids at both ends are set aside, so the maps below are built only for the part that
    // differs. Old 1 2 3 4 and new 1 5 3 4 give prefix 1 and suffix 2, leaving 2 removed at index
    // 1 and 5 added at index 1.
    std::size_t prefix = 0;
    while (prefix < old_nodes.size() && prefix < new_nodes.size() &&
           old_nodes[prefix]->id == new_nodes[prefix]->id) {
        ++prefix;
    }
    // The prefix is taken off both limits so that no child is counted twice: for two equal lists
    // of two, the prefix is 2 and the suffix must stay 0.
    std::size_t suffix = 0;
    while (suffix < old_nodes.size() - prefix && suffix < new_nodes.size() - prefix &&
           old_nodes[old_nodes.size() - 1 - suffix]->id ==
               new_nodes[new_nodes.size() - 1 - suffix]->id) {
        ++suffix;
    }
    for (std::size_t i = 0; i < prefix; ++i) {
        kept(*old_nodes[i], *new_nodes[i]);
    }
    std::size_t old_end = old_nodes.size() - suffix;
    std::size_t new_end = new_nodes.size() - suffix;
    if (prefix < old_end || prefix < new_end) {
        // A child that only changed its position within the middle is found in both sets, so it
        // goes to `kept` and no event tells of the move.
        std::unordered_map<NodeId, std::size_t> old_middle;
        for (std::size_t i = prefix; i < old_end; ++i) {
            old_middle.emplace(old_nodes[i]->id, i);
        }
        std::unordered_set<NodeId> new_middle;
        for (std::size_t i = prefix; i < new_end; ++i) {
            new_middle.insert(new_nodes[i]->id);
        }
        // Removals and additions share this one allowance, and removals draw on it first: with 100
        // removed and 50 added, 28 additions are announced.
        std::size_t announced = 0;
        // Removals from the last, so that each index holds when the reader applies them in turn.
        for (std::size_t i = old_end; i-- > prefix && announced < MAX_CHILD_EVENTS;) {
            if (!new_middle.contains(old_nodes[i]->id)) {
                out.push_back(Event{.kind = EventKind::ChildRemoved,
                                    .target = parent,
                                    .index = static_cast<std::int32_t>(i),
                                    .child = old_nodes[i]->id});
                ++announced;
            }
        }
        // The loop goes on after the allowance is used up, because children that stayed must still
        // reach `kept`.
        for (std::size_t i = prefix; i < new_end; ++i) {
            auto it = old_middle.find(new_nodes[i]->id);
            if (it != old_middle.end()) {
                kept(*old_nodes[it->second], *new_nodes[i]);
            } else if (announced < MAX_CHILD_EVENTS) {
                out.push_back(Event{.kind = EventKind::ChildAdded,
                                    .target = parent,
                                    .index = static_cast<std::int32_t>(i),
                                    .child = new_nodes[i]->id});
                ++announced;
            }
        }
    }
    for (std::size_t k = 0; k < suffix; ++k) {
        kept(*old_nodes[old_end + k], *new_nodes[new_end + k]);
    }
}

} // namespace

std::vector<Event> compare(const Tree& before, const Tree& after) {
    std::vector<Event> children;
    std::vector<Event> nodes;
    std::vector<Event> window;
    std::vector<Event> focus;
    const Snapshot& a = before.snapshot();
    const Snapshot& b = after.snapshot();
    auto ignore = [](const Node&, const Node&) {};
    // Block changes are gathered apart, so that they follow those of the widgets.
    std::vector<Event> block_changes;
    auto compare_blocks = [&](const Node& x, const Node& y) {
        node_changes(before, after, x, y, block_changes);
    };

    // The application has id 0 and at most one child, the frame. The frame's own fields are
    // compared in the loop below, hence `ignore`.
    children_changes(0, child_nodes(before, Place{}), child_nodes(after, Place{}), ignore,
                     children);
    for (std::uint32_t i = 0; i < b.widgets.size(); ++i) {
        const Node& now = b.widgets[i];
        std::optional<Place> was = before.find_widget(now.id);
        if (!was) {
            // A new widget is announced by its parent's child event alone, with no events for what
            // it contains. Likewise, a widget that is gone is not visited, so its former children
            // are not reported one by one.
            continue;
        }
        Place here{Place::Kind::Widget, i};
        auto old_children = child_nodes(before, *was);
        auto new_children = child_nodes(after, here);
        // Blocks are compared here because the loop runs over widgets only. Child widgets get
        // their turn in that loop, and comparing them here as well would send their changes twice.
        if (a.document == was->index && b.document == i) {
            children_changes(now.id, old_children, new_children, compare_blocks, children);
        } else {
            children_changes(now.id, old_children, new_children, ignore, children);
        }
        node_changes(before, after, a.widgets[was->index], now, nodes);
    }
    std::move(block_changes.begin(), block_changes.end(), std::back_inserter(nodes));

    // The frame is widget 0. An empty snapshot counts as inactive, so the first one with an active
    // frame yields an activation.
    bool was_active = !a.widgets.empty() && a.widgets[0].states.active;
    bool is_active = !b.widgets.empty() && b.widgets[0].states.active;
    if (was_active != is_active) {
        window.push_back(
            Event{.kind = is_active ? EventKind::WindowActivated : EventKind::WindowDeactivated,
                  .target = FRAME_ID});
    }

    NodeId old_focus = 0;
    NodeId new_focus = 0;
    if (auto place = before.focus()) {
        old_focus = before.id(*place);
    }
    if (auto place = after.focus()) {
        new_focus = after.id(*place);
    }
    // Focus going from 12 to 15 clears "focused" on 12, sets it on 15, then sends Focus for 15. If
    // 12 no longer exists, the clearing is left out; `find` is used since a block can hold the
    // focus too.
    if (old_focus != new_focus) {
        if (old_focus != 0 && after.find(old_focus)) {
            state_change(old_focus, "focused", false, focus);
        }
        if (new_focus != 0) {
            state_change(new_focus, "focused", true, focus);
            focus.push_back(Event{.kind = EventKind::Focus, .target = new_focus});
        }
    }

    for (auto* part : {&nodes, &window, &focus}) {
        std::move(part->begin(), part->end(), std::back_inserter(children));
    }
    return children;
}

} // namespace a11y
