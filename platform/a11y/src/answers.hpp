#pragma once
// What the bridge answers to the questions of assistive technologies, from one snapshot, apart from
// how the answers travel on the bus. Bad questions (offsets outside the text, negative ranges,
// unknown coordinate types, numbers of children or actions that do not exist) get a failure.

#include "a11y/publisher.hpp"
#include "model.hpp"
#include "node_text.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace a11y::answer {

enum class Fault : std::uint8_t {
    UnknownObject,
    UnknownInterface,
    UnknownMethod,
    UnknownProperty,
    InvalidArgs,
    ReadOnly,
};

struct Failure {
    Fault fault = Fault::InvalidArgs;
    std::string message{};
};

template <class T>
using Answer = std::expected<T, Failure>;

struct Box {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

struct Piece {
    std::string text{};
    std::int32_t start = 0;
    std::int32_t end = 0;
    friend bool operator==(const Piece&, const Piece&) = default;
};

Failure invalid(std::string message);

// Accessible.
Answer<Place> child_at(const Tree& tree, Place place, std::int32_t index);
std::vector<std::pair<std::string, std::string>> attributes(const Node* node);

// Component. Coordinate types: 0 screen, 1 window, 2 the parent's box.
Answer<Box> extents(const Tree& tree, Place place, std::uint32_t coord_type);
Answer<bool> contains(const Tree& tree, Place place, std::int32_t x, std::int32_t y,
                      std::uint32_t coord_type);
// The child of `place` under a point (none when no shown child is there).
Answer<std::optional<Place>> accessible_at_point(const Tree& tree, Place place, std::int32_t x,
                                                 std::int32_t y, std::uint32_t coord_type);
std::uint32_t layer(const Node& node);

// Text. Offsets count characters; an end of -1 stands for the end of the text. The answers take
// the index of the node's text (`Tree::text_index`); the forms without one make it first.
//
// No answer carries more than `MAX_CHARACTERS` characters, so that one reader asking about a
// long paragraph does not keep the others waiting: `text` gives at most that many from its start
// (a reader of a longer range asks again from where the answer ended), and a piece at an offset
// holds at most that many around the offset, its start and end telling which.
inline constexpr std::int32_t MAX_CHARACTERS = 65536;

std::int32_t character_count(const Node& node);
std::int32_t caret_offset(const Node& node);
Answer<std::string> text(const Node& node, const node_text::Index& index, std::int32_t start,
                         std::int32_t end);
Answer<std::string> text(const Node& node, std::int32_t start, std::int32_t end);
std::int32_t selection_count(const Node& node);
Answer<std::pair<std::int32_t, std::int32_t>> selection(const Node& node, std::int32_t index);
Answer<Box> character_extents(const Tree& tree, Place place, std::int32_t offset,
                              std::uint32_t coord_type);
Answer<Box> range_extents(const Tree& tree, Place place, std::int32_t start, std::int32_t end,
                          std::uint32_t coord_type);
// The character under a point, -1 when none is.
Answer<std::int32_t> offset_at_point(const Tree& tree, Place place, std::int32_t x, std::int32_t y,
                                     std::uint32_t coord_type);
Answer<Piece> string_at_offset(const Node& node, const node_text::Index& index, std::int32_t offset,
                               std::uint32_t granularity);
Answer<Piece> string_at_offset(const Node& node, std::int32_t offset, std::uint32_t granularity);
Answer<std::int32_t> character_at(const Node& node, const node_text::Index& index,
                                  std::int32_t offset);
Answer<std::int32_t> character_at(const Node& node, std::int32_t offset);

// Action: menus, menu items and buttons have one, "click". Doing it queues an activation for the
// GUI's next frame; false when the node is disabled or the queue is full.
std::int32_t action_count(const Node& node);
Answer<std::string_view> action_name(const Node& node, std::int32_t index);
Answer<std::string> key_binding(const Node& node, std::int32_t index);
Answer<bool> do_action(Publisher& publisher, const Node& node, std::int32_t index);

} // namespace a11y::answer
