/*
 * Collects one window's widgets and document blocks, compares them with an earlier Snapshot and
 * copies them into a new one. Widgets go into a flat list with a parallel list of parent indices,
 * read off the stack of open containers; blocks are kept apart as spans over nodes copied here or
 * runs shared with the caller. Node storage is reused from build to build, so the counts, not the
 * container sizes, say what is current. begin() starts each build.
 */
#include "a11y/tree.hpp"

#include <algorithm>

namespace a11y {

namespace {

// Each step can be undone modulo 2^64 (the multipliers are odd), so two different inputs never
// give the same result.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e37'79b9'7f4a'7c15;
    x = (x ^ (x >> 30)) * 0xbf58'476d'1ce4'e5b9;
    x = (x ^ (x >> 27)) * 0x94d0'49bb'1331'11eb;
    return x ^ (x >> 31);
}

// The node may hold an earlier build's values, so a field left out here would keep a stale one.
void assign(Node& node, const NodeView& from) {
    node.id = from.id;
    node.role = from.role;
    node.level = from.level;
    node.states = from.states;
    node.bounds = from.bounds;
    node.name.assign(from.name);
    node.text.assign(from.text);
    node.shortcut.assign(from.shortcut);
    node.rows.assign(from.rows.begin(), from.rows.end());
    node.caret = from.caret;
    node.anchor = from.anchor;
}

} // namespace

// Folds the path in one index at a time, so that order and depth count, not just the set of
// indices.
NodeId block_id(std::uint64_t generation, std::span<const std::size_t> path) {
    std::uint64_t h = mix(generation);
    for (std::size_t index : path) {
        h = mix(h ^ static_cast<std::uint64_t>(index));
    }
    // The top bit marks blocks; the one below it is left clear for the window's own ids.
    return (h & 0x3fff'ffff'ffff'ffff) | 0x8000'0000'0000'0000;
}

// A level of 256 would wrap to 0 in the cast, so it falls back to 1 like a missing one.
std::uint8_t heading_level(std::optional<std::uint64_t> outline_level) {
    if (outline_level && *outline_level < 256) {
        return static_cast<std::uint8_t>(*outline_level);
    }
    return 1;
}

Node make_node(const NodeView& from) {
    Node node;
    assign(node, from);
    return node;
}

// The span wanted is the one before the first start past index. Spans of 3 and 2 blocks have the
// starts 0, 3, 5, so index 4 is the second span's node at begin + 1. The index must be below the
// last start.
const Node& Snapshot::block(std::size_t index) const {
    auto after = std::upper_bound(block_start.begin(), block_start.end(), index);
    const BlockSpan& span = blocks[static_cast<std::size_t>(after - block_start.begin()) - 1];
    return (*span.nodes)[span.begin + (index - *(after - 1))];
}

void TreeBuilder::begin() {
    window_ = Rect{};
    widget_count_ = 0;
    parents_.clear();
    open_.clear();
    fresh_count_ = 0;
    spans_.clear();
    document_.reset();
    in_document_ = false;
    content_x_ = 0;
    content_y_ = 0;
    // open_ is still empty here, so the frame becomes widget 0 and its own parent.
    next_widget(NodeView{.id = FRAME_ID, .role = Role::Frame});
    open_.push_back(0);
}

void TreeBuilder::set_window(std::string_view title, Rect screen, bool active) {
    if (widget_count_ == 0) {
        begin();
    }
    window_ = screen;
    Node& frame = widgets_[0];
    frame.name.assign(title);
    frame.bounds = Rect{0, 0, screen.width, screen.height};
    frame.states.active = active;
}

Node& TreeBuilder::next_widget(const NodeView& from) {
    // begin() comes through here with the frame itself; the role test keeps that call from
    // starting begin() again.
    if (widget_count_ == 0 && from.role != Role::Frame) {
        begin();
    }
    std::uint32_t index = static_cast<std::uint32_t>(widget_count_++);
    if (widgets_.size() < widget_count_) {
        widgets_.emplace_back();
    }
    assign(widgets_[index], from);
    parents_.push_back(open_.empty() ? 0 : open_.back());
    return widgets_[index];
}

void TreeBuilder::open(const NodeView& node) {
    if (in_document_) {
        return;
    }
    next_widget(node);
    open_.push_back(static_cast<std::uint32_t>(widget_count_ - 1));
}

void TreeBuilder::close() {
    if (in_document_) {
        close_document();
        return;
    }
    // The frame stays open.
    if (open_.size() > 1) {
        open_.pop_back();
    }
}

void TreeBuilder::add(const NodeView& node) {
    if (!in_document_) {
        next_widget(node);
    }
}

void TreeBuilder::open_document(const NodeView& area, float content_x, float content_y) {
    if (in_document_) {
        return;
    }
    next_widget(area);
    auto index = static_cast<std::uint32_t>(widget_count_ - 1);
    open_.push_back(index);
    in_document_ = true;
    // A second document area is shown as an empty container.
    if (!document_) {
        document_ = index;
        content_x_ = content_x;
        content_y_ = content_y;
    }
}

void TreeBuilder::add_block(const NodeView& block) {
    // In a second area open_.back() is that area and not document_, so its blocks are dropped.
    if (!in_document_ || open_.back() != document_) {
        return;
    }
    auto index = static_cast<std::uint32_t>(fresh_count_++);
    if (fresh_.size() < fresh_count_) {
        fresh_.emplace_back();
    }
    assign(fresh_[index], block);
    // Blocks added in a row share one span: three calls give 0 to 3. A shared run in between ends
    // it, which keeps document order.
    if (!spans_.empty() && !spans_.back().shared && spans_.back().end == index) {
        ++spans_.back().end;
    } else {
        spans_.push_back(Span{nullptr, index, index + 1});
    }
}

void TreeBuilder::add_blocks(const NodeRun& run, std::size_t begin, std::size_t end) {
    if (!in_document_ || open_.back() != document_ || !run) {
        return;
    }
    end = std::min(end, run->size());
    if (begin >= end) {
        return;
    }
    auto b = static_cast<std::uint32_t>(begin);
    auto e = static_cast<std::uint32_t>(end);
    if (!spans_.empty() && spans_.back().shared == run && spans_.back().end == b) {
        spans_.back().end = e;
    } else {
        spans_.push_back(Span{run, b, e});
    }
}

void TreeBuilder::close_document() {
    if (!in_document_) {
        return;
    }
    in_document_ = false;
    open_.pop_back();
}

bool TreeBuilder::same_as(const Snapshot& snapshot) const {
    if (window_ != snapshot.window || widget_count_ != snapshot.widgets.size() ||
        document_ != snapshot.document || content_x_ != snapshot.content_x ||
        content_y_ != snapshot.content_y || spans_.size() != snapshot.blocks.size()) {
        return false;
    }
    // The widget counts are known to be equal by now; the second comparison relies on that, having
    // no end for the snapshot's list.
    if (!std::equal(parents_.begin(), parents_.end(), snapshot.parents.begin(),
                    snapshot.parents.end()) ||
        !std::equal(widgets_.begin(), widgets_.begin() + static_cast<std::ptrdiff_t>(widget_count_),
                    snapshot.widgets.begin())) {
        return false;
    }
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const Span& mine = spans_[i];
        const BlockSpan& theirs = snapshot.blocks[i];
        if (mine.end - mine.begin != theirs.end - theirs.begin) {
            return false;
        }
        // The same part of the same run needs no look at its nodes, however long it is.
        if (mine.shared && mine.shared == theirs.nodes && mine.begin == theirs.begin) {
            continue;
        }
        const std::vector<Node>& nodes = mine.shared ? *mine.shared : fresh_;
        if (!std::equal(nodes.begin() + mine.begin, nodes.begin() + mine.end,
                        theirs.nodes->begin() + theirs.begin)) {
            return false;
        }
    }
    return true;
}

Snapshot TreeBuilder::make_snapshot() const {
    Snapshot s;
    s.window = window_;
    s.widgets.assign(widgets_.begin(),
                     widgets_.begin() + static_cast<std::ptrdiff_t>(widget_count_));
    s.parents = parents_;

    // Children in drawing order, grouped by parent.
    s.child_start.assign(widget_count_ + 1, 0);
    // Counting sort: children of p are counted at p + 1, and the running sum turns counts into
    // starts. Parents {0, 0, 1, 0} give starts {0, 2, 3, 3, 3} and the list {1, 3, 2}. Starting at
    // 1 keeps the frame from being its own child.
    for (std::size_t i = 1; i < widget_count_; ++i) {
        ++s.child_start[parents_[i] + 1];
    }
    for (std::size_t i = 1; i <= widget_count_; ++i) {
        s.child_start[i] += s.child_start[i - 1];
    }
    s.child_list.resize(widget_count_ == 0 ? 0 : widget_count_ - 1);
    std::vector<std::uint32_t> filled(s.child_start.begin(), s.child_start.end() - 1);
    for (std::size_t i = 1; i < widget_count_; ++i) {
        s.child_list[filled[parents_[i]]++] = static_cast<std::uint32_t>(i);
    }

    s.document = document_;
    s.content_x = content_x_;
    s.content_y = content_y_;
    NodeRun fresh;
    // The next build overwrites fresh_, so the snapshot gets its own copy, in which the unshared
    // spans' indices still hold.
    if (fresh_count_ > 0) {
        fresh = std::make_shared<const std::vector<Node>>(
            fresh_.begin(), fresh_.begin() + static_cast<std::ptrdiff_t>(fresh_count_));
    }
    s.blocks.reserve(spans_.size());
    s.block_start.reserve(spans_.size() + 1);
    s.block_start.push_back(0);
    for (const Span& span : spans_) {
        s.blocks.push_back(BlockSpan{span.shared ? span.shared : fresh, span.begin, span.end});
        s.block_start.push_back(s.block_start.back() + (span.end - span.begin));
    }
    return s;
}

} // namespace a11y
