#pragma once
// The find and replace bar: the panel under the menu bar, the search of the body, moving between
// the matches, and replacing one or all of them as one undo step.

#include "gui/gui.hpp"
#include "lumo-ui/shell.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::find_bar {

inline constexpr float FIND_FIELD_WIDTH = 240.0f;

enum class Navigation : std::uint8_t { Next = 0, Previous = 1, None = 2 };
enum class ReplaceRequest : std::uint8_t { One = 0, All = 1, None = 2 };

struct FindBarRequest {
    Navigation navigation = Navigation::None;
    ReplaceRequest replace = ReplaceRequest::None;
};

// The panel's content; the replacement row only in edit mode. `escape_pressed`: Escape was pressed
// in this frame (the platform keeps it from text fields).
FindBarRequest show(shell::FindBar& bar, bool edit_mode, bool escape_pressed);
void find_row(shell::FindBar& bar, FindBarRequest& request, bool escape_pressed);
void replace_row(shell::FindBar& bar, FindBarRequest& request, bool escape_pressed);
void close_button(shell::FindBar& bar);

// Every character lower-cased to exactly one character.
std::vector<char32_t> lowercase_chars(std::string_view text);
// Leftmost non-overlapping occurrences of `query` in `text`, as character offsets.
std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text,
                                                          std::string_view query);

// The frame's part of the bar, after the menu bar: the panel, then the search, the navigation
// and the replace it asked for.
void update(shell::Shell& shell, gui::Frame& frame);
// The steps of `update` after the panel, for a request.
void search(shell::Shell& shell);
void navigate(shell::Shell& shell, Navigation navigation);
void replace(shell::Shell& shell, ReplaceRequest request);

} // namespace lumo::find_bar
