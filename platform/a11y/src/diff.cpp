#include "diff.hpp"

#include "atspi.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

namespace a11y {

namespace {

// The smallest change that turns one text into the other: a deletion, then an insertion, at the
// end of their common start.
void text_change(NodeId target, const Node& a, const Node& b, std::vector<Event>& out) {
    std::u32string x = utf8::characters(a.text);
    std::u32string y = utf8::characters(b.text);
    std::size_t prefix = 0;
    while (prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < x.size() - prefix && suffix < y.size() - prefix &&
           x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix]) {
        ++suffix;
    }
    auto start = static_cast<std::int32_t>(prefix);
    if (std::size_t gone = x.size() - prefix - suffix; gone > 0) {
        out.push_back(Event{.kind = EventKind::TextDeleted,
                            .target = target,
                            .index = start,
                            .length = static_cast<std::int32_t>(gone),
                            .text = utf8::encode(std::u32string_view(x).substr(prefix, gone))});
    }
    if (std::size_t came = y.size() - prefix - suffix; came > 0) {
        out.push_back(Event{.kind = EventKind::TextInserted,
                            .target = target,
                            .index = start,
                            .length = static_cast<std::int32_t>(came),
                            .text = utf8::encode(std::u32string_view(y).substr(prefix, came))});
    }
}

std::optional<std::pair<std::int32_t, std::int32_t>> selection(const Node& node) {
    if (node.anchor < 0 || node.caret < 0 || node.anchor == node.caret) {
        return std::nullopt;
    }
    return std::minmax(node.anchor, node.caret);
}

void state_change(NodeId target, std::string_view state, bool value, std::vector<Event>& out) {
    out.push_back(Event{
        .kind = EventKind::StateChanged, .target = target, .index = value ? 1 : 0, .state = state});
}

// Changes of one node that kept its id. Focus and window activation are compared elsewhere.
void node_changes(const Node& a, const Node& b, std::vector<Event>& out) {
    if (&a == &b || a == b) {
        return;
    }
    NodeId id = b.id;
    if (atspi::has_text(b) && a.text != b.text && (!b.states.offscreen || b.caret >= 0)) {
        text_change(id, a, b, out);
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
    if (a.states.disabled != b.states.disabled) {
        state_change(id, "enabled", !b.states.disabled, out);
        state_change(id, "sensitive", !b.states.disabled, out);
    }
    if (a.states.editable != b.states.editable) {
        state_change(id, "editable", b.states.editable, out);
    }
    if (b.caret >= 0 && a.caret != b.caret) {
        out.push_back(Event{.kind = EventKind::CaretMoved, .target = id, .index = b.caret});
    }
    if (selection(a) != selection(b)) {
        out.push_back(Event{.kind = EventKind::SelectionChanged, .target = id});
    }
}

std::vector<NodeId> child_ids(const Tree& tree, Place place) {
    std::vector<NodeId> ids(tree.child_count(place));
    const Snapshot& s = tree.snapshot();
    if (place.kind == Place::Kind::Widget && s.document == place.index) {
        std::size_t i = 0;
        for (const BlockSpan& span : s.blocks) {
            for (std::uint32_t k = span.begin; k < span.end; ++k) {
                ids[i++] = (*span.nodes)[k].id;
            }
        }
        return ids;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = tree.id(*tree.child(place, i));
    }
    return ids;
}

// Children removed from and added to one parent. `matched` is called with the old and new index
// of each child that stayed.
void children_changes(NodeId parent, const std::vector<NodeId>& old_ids,
                      const std::vector<NodeId>& new_ids,
                      const std::function<void(std::size_t, std::size_t)>& matched,
                      std::vector<Event>& out) {
    std::size_t prefix = 0;
    while (prefix < old_ids.size() && prefix < new_ids.size() &&
           old_ids[prefix] == new_ids[prefix]) {
        matched(prefix, prefix);
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < old_ids.size() - prefix && suffix < new_ids.size() - prefix &&
           old_ids[old_ids.size() - 1 - suffix] == new_ids[new_ids.size() - 1 - suffix]) {
        matched(old_ids.size() - 1 - suffix, new_ids.size() - 1 - suffix);
        ++suffix;
    }
    std::size_t old_end = old_ids.size() - suffix;
    std::size_t new_end = new_ids.size() - suffix;
    if (prefix == old_end && prefix == new_end) {
        return;
    }
    std::unordered_map<NodeId, std::size_t> old_middle;
    for (std::size_t i = prefix; i < old_end; ++i) {
        old_middle.emplace(old_ids[i], i);
    }
    std::unordered_set<NodeId> new_middle(new_ids.begin() + static_cast<std::ptrdiff_t>(prefix),
                                          new_ids.begin() + static_cast<std::ptrdiff_t>(new_end));
    std::size_t announced = 0;
    // Removals from the last, so that each index holds when the reader applies them in turn.
    for (std::size_t i = old_end; i-- > prefix && announced < MAX_CHILD_EVENTS;) {
        if (!new_middle.contains(old_ids[i])) {
            out.push_back(Event{.kind = EventKind::ChildRemoved,
                                .target = parent,
                                .index = static_cast<std::int32_t>(i),
                                .child = old_ids[i]});
            ++announced;
        }
    }
    for (std::size_t i = prefix; i < new_end; ++i) {
        auto it = old_middle.find(new_ids[i]);
        if (it != old_middle.end()) {
            matched(it->second, i);
        } else if (announced < MAX_CHILD_EVENTS) {
            out.push_back(Event{.kind = EventKind::ChildAdded,
                                .target = parent,
                                .index = static_cast<std::int32_t>(i),
                                .child = new_ids[i]});
            ++announced;
        }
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
    auto ignore = [](std::size_t, std::size_t) {};

    children_changes(0, child_ids(before, Place{}), child_ids(after, Place{}), ignore, children);

    std::vector<std::pair<std::size_t, std::size_t>> blocks_kept;
    for (std::uint32_t i = 0; i < b.widgets.size(); ++i) {
        const Node& now = b.widgets[i];
        std::optional<Place> was = before.find_widget(now.id);
        if (!was) {
            continue;
        }
        Place here{Place::Kind::Widget, i};
        bool documents = a.document == was->index && b.document == i;
        if (documents) {
            children_changes(
                now.id, child_ids(before, *was), child_ids(after, here),
                [&](std::size_t old_index, std::size_t new_index) {
                    blocks_kept.emplace_back(old_index, new_index);
                },
                children);
        } else {
            children_changes(now.id, child_ids(before, *was), child_ids(after, here), ignore,
                             children);
        }
        node_changes(a.widgets[was->index], now, nodes);
    }
    std::sort(blocks_kept.begin(), blocks_kept.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    for (auto [old_index, new_index] : blocks_kept) {
        node_changes(a.block(old_index), b.block(new_index), nodes);
    }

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
