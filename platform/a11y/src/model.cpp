/*
 * Presents a snapshot's flat arrays as one tree: the application on top, the frame at widget 0
 * below it, and the blocks as children of the document widget. Callers turn an id into a Place and
 * then move about by Place; indexes in a Place are not checked, so it must come from the same
 * tree. Id maps and text indexes are filled on demand inside const methods without a lock, so even
 * read-only use must stay on one thread.
 */
#include "model.hpp"

#include <algorithm>

namespace a11y {

namespace {

Place widget(std::uint32_t index) {
    return Place{Place::Kind::Widget, index};
}
Place block(std::uint32_t index) {
    return Place{Place::Kind::Block, index};
}

} // namespace

// An empty snapshot instead of a null pointer, so the other methods need no test. `child_start`
// has one entry more than there are widgets, hence the single 0.
Tree::Tree() : Tree(std::make_shared<const Snapshot>(Snapshot{.child_start = {0}})) {}

Tree::Tree(std::shared_ptr<const Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}

void Tree::index_widgets() const {
    // A flag rather than a test for an empty map, so that a snapshot without widgets is not gone
    // through at each look-up.
    if (widgets_indexed_) {
        return;
    }
    widgets_indexed_ = true;
    const auto& widgets = snapshot_->widgets;
    widget_index_.reserve(widgets.size());
    for (std::uint32_t i = 0; i < widgets.size(); ++i) {
        widget_index_.emplace(widgets[i].id, i);
    }
}

void Tree::index_blocks() const {
    if (blocks_indexed_) {
        return;
    }
    blocks_indexed_ = true;
    const Snapshot& s = *snapshot_;
    block_index_.reserve(s.block_count());
    // Counts across spans, unlike `i`, which is a position in the span's own node list: spans 2 to
    // 4 and 0 to 3 give blocks 0, 1 and then 2, 3, 4.
    std::uint32_t index = 0;
    for (const BlockSpan& span : s.blocks) {
        for (std::uint32_t i = span.begin; i < span.end; ++i) {
            block_index_.emplace((*span.nodes)[i].id, index++);
        }
    }
}

std::optional<Place> Tree::find_widget(NodeId id) const {
    index_widgets();
    if (auto it = widget_index_.find(id); it != widget_index_.end()) {
        return widget(it->second);
    }
    return std::nullopt;
}

std::optional<Place> Tree::find(NodeId id) const {
    // Widgets come first, so the block map is built only once an id is not a widget's.
    if (auto place = find_widget(id)) {
        return place;
    }
    index_blocks();
    if (auto it = block_index_.find(id); it != block_index_.end()) {
        return block(it->second);
    }
    return std::nullopt;
}

const Node* Tree::node(Place place) const {
    switch (place.kind) {
    case Place::Kind::Widget:
        return &snapshot_->widgets[place.index];
    case Place::Kind::Block:
        return &snapshot_->block(place.index);
    case Place::Kind::Application:
        break;
    }
    return nullptr;
}

NodeId Tree::id(Place place) const {
    const Node* n = node(place);
    return n == nullptr ? 0 : n->id;
}

std::optional<Place> Tree::parent(Place place) const {
    switch (place.kind) {
    case Place::Kind::Widget:
        if (place.index == 0) {
            return Place{};
        }
        return widget(snapshot_->parents[place.index]);
    case Place::Kind::Block:
        // Relies on `document` being set wherever a block place is used.
        return widget(*snapshot_->document);
    case Place::Kind::Application:
        break;
    }
    return std::nullopt;
}

std::size_t Tree::child_count(Place place) const {
    const Snapshot& s = *snapshot_;
    switch (place.kind) {
    case Place::Kind::Application:
        return s.widgets.empty() ? 0 : 1;
    case Place::Kind::Widget:
        // The document widget's children are the blocks; its range in `child_list` is not looked
        // at.
        if (s.document == place.index) {
            return s.block_count();
        }
        // With `child_start` {0, 2, 2, 2} and `child_list` {1, 2}, widget 0 has 2 - 0 = 2 children
        // and widgets 1 and 2 have none.
        return s.child_start[place.index + 1] - s.child_start[place.index];
    case Place::Kind::Block:
        break;
    }
    return 0;
}

std::optional<Place> Tree::child(Place place, std::size_t index) const {
    // This also turns away block places, whose count is 0, so only the application and widgets get
    // past it.
    if (index >= child_count(place)) {
        return std::nullopt;
    }
    const Snapshot& s = *snapshot_;
    if (place.kind == Place::Kind::Application) {
        return widget(0);
    }
    if (s.document == place.index) {
        return block(static_cast<std::uint32_t>(index));
    }
    return widget(s.child_list[s.child_start[place.index] + index]);
}

std::int32_t Tree::index_in_parent(Place place) const {
    const Snapshot& s = *snapshot_;
    switch (place.kind) {
    case Place::Kind::Application:
        return -1;
    case Place::Kind::Block:
        return static_cast<std::int32_t>(place.index);
    case Place::Kind::Widget:
        break;
    }
    if (place.index == 0) {
        return 0;
    }
    // A search through the siblings, whose cost grows with their number: widget 7 among {4, 7, 9}
    // gives 1.
    std::uint32_t parent = s.parents[place.index];
    auto first = s.child_list.begin() + s.child_start[parent];
    auto last = s.child_list.begin() + s.child_start[parent + 1];
    return static_cast<std::int32_t>(std::find(first, last, place.index) - first);
}

Rect Tree::window_bounds(Place place) const {
    const Node* n = node(place);
    if (n == nullptr) {
        return {};
    }
    Rect r = n->bounds;
    if (place.kind == Place::Kind::Block) {
        r.x += snapshot_->content_x;
        r.y += snapshot_->content_y;
    }
    return r;
}

const node_text::Index& Tree::text_index(Place place) const {
    return text_index(*node(place));
}

void Tree::keep_text_index(NodeId id, std::shared_ptr<const node_text::Index> index) const {
    // Overwrites an earlier entry. A reference that `text_index` returned for this id may then
    // dangle, as the old index goes with its last owner.
    text_indexes_[id] = std::move(index);
}

const node_text::Index& Tree::text_index(const Node& n) const {
    // The cache is keyed by id alone, so `n` must belong to this snapshot; a node of another one
    // could get the index of a different text. A missing entry is created null and filled below.
    std::shared_ptr<const node_text::Index>& index = text_indexes_[n.id];
    if (!index) {
        index = std::make_shared<const node_text::Index>(n.text);
    }
    return *index;
}

void Tree::adopt_text_indexes(const Tree& before) {
    // Goes through the indexes made so far, not all nodes, so the cost follows what was asked
    // about. Ids that have vanished are dropped, which keeps the cache from growing with each
    // snapshot.
    for (const auto& [id, index] : before.text_indexes_) {
        std::optional<Place> was = before.find(id);
        std::optional<Place> here = find(id);
        if (!was || !here || text_indexes_.contains(id)) {
            continue;
        }
        const std::string& old_text = before.node(*was)->text;
        const std::string& new_text = node(*here)->text;
        // Texts shared by both snapshots have the same address, which spares comparing long
        // strings. The index itself is then shared, not copied.
        if (old_text.data() == new_text.data() || old_text == new_text) {
            text_indexes_.emplace(id, index);
        }
    }
}

// Searched anew at each call. The first focused widget wins, and blocks are looked at only when no
// widget has the focus.
std::optional<Place> Tree::focus() const {
    const Snapshot& s = *snapshot_;
    for (std::uint32_t i = 0; i < s.widgets.size(); ++i) {
        if (s.widgets[i].states.focused) {
            return widget(i);
        }
    }
    std::uint32_t index = 0;
    for (const BlockSpan& span : s.blocks) {
        for (std::uint32_t i = span.begin; i < span.end; ++i, ++index) {
            if ((*span.nodes)[i].states.focused) {
                return block(index);
            }
        }
    }
    return std::nullopt;
}

} // namespace a11y
