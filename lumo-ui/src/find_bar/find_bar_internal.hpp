#pragma once
// The find bar's panel and its matching, apart from the frame's steps.

#include "lumo-ui/find_bar.hpp"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::find_bar {

inline constexpr float FIND_FIELD_WIDTH = 240.0f;

struct FindBarRequest {
    Navigation navigation = Navigation::None;
    ReplaceRequest replace = ReplaceRequest::None;
};

// The panel's content; the replacement row only in edit mode. `escape_pressed`: Escape was pressed
// in this frame (the platform keeps it from text fields). Its widgets describe themselves to the
// frame's accessibility tree, and take activations as clicks.
FindBarRequest show(gui::Frame& frame, FindBar& bar, bool edit_mode, bool escape_pressed);
void find_row(gui::Frame& frame, FindBar& bar, FindBarRequest& request, bool escape_pressed);
void replace_row(gui::Frame& frame, FindBar& bar, FindBarRequest& request, bool escape_pressed);
void close_button(gui::Frame& frame, FindBar& bar);

// Every character lower-cased to exactly one character.
std::vector<char32_t> lowercase_chars(std::string_view text);
// Leftmost non-overlapping occurrences of `query` in `text`, as character offsets.
std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text,
                                                          std::string_view query);

} // namespace lumo::find_bar
