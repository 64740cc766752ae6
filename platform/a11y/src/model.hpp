#pragma once
// A snapshot as the bridge walks it: the application above the frame, nodes found by id, parents,
// children and places in window coordinates. Used by the bridge thread only.

#include "a11y/tree.hpp"
#include "node_text.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace a11y {

// Where a node lies in a snapshot: the application, a widget (by index) or a block of the document
// area (by its index among the area's children).
struct Place {
    enum class Kind : std::uint8_t { Application, Widget, Block };
    Kind kind = Kind::Application;
    std::uint32_t index = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

class Tree {
  public:
    Tree();
    explicit Tree(std::shared_ptr<const Snapshot> snapshot);

    const Snapshot& snapshot() const { return *snapshot_; }
    const std::shared_ptr<const Snapshot>& shared() const { return snapshot_; }

    std::optional<Place> find(NodeId id) const;
    std::optional<Place> find_widget(NodeId id) const;
    // The node at a place; null for the application.
    const Node* node(Place place) const;
    NodeId id(Place place) const;

    // The parent (none for the application), the children and the place among the parent's
    // children (-1 for the application).
    std::optional<Place> parent(Place place) const;
    std::size_t child_count(Place place) const;
    std::optional<Place> child(Place place, std::size_t index) const;
    std::int32_t index_in_parent(Place place) const;

    // The node's box in window coordinates (blocks moved by the content origin).
    Rect window_bounds(Place place) const;

    // The focused node, if any.
    std::optional<Place> focus() const;

    // The index of the text of the node at `place` (not the application), made on the first
    // question about it.
    const node_text::Index& text_index(Place place) const;
    // The same for a node of this snapshot.
    const node_text::Index& text_index(const Node& node) const;
    // Keeps `index`, made for the text of the node `id` here, for the questions about it.
    void keep_text_index(NodeId id, std::shared_ptr<const node_text::Index> index) const;
    // Takes over the indexes `before` made for nodes whose text is the same here, so that a long
    // paragraph is not read again for each snapshot while it does not change.
    void adopt_text_indexes(const Tree& before);

  private:
    void index_widgets() const;
    void index_blocks() const;

    std::shared_ptr<const Snapshot> snapshot_;
    // Built on the first look-up; a reader with no questions pays nothing for a new snapshot.
    mutable std::unordered_map<NodeId, std::uint32_t> widget_index_;
    mutable std::unordered_map<NodeId, std::uint32_t> block_index_;
    mutable bool widgets_indexed_ = false;
    mutable bool blocks_indexed_ = false;
    mutable std::unordered_map<NodeId, std::shared_ptr<const node_text::Index>> text_indexes_;
};

} // namespace a11y
