#pragma once
// The find and replace bar: its state between frames, the panel under the menu bar, the search
// of the body, moving between the matches, and replacing one or all of them as one undo step.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::find_bar {

// One occurrence of the query: a paragraph or heading and a character range of its plain text.
struct FindMatch {
    std::vector<std::size_t> block; // block path from office:text
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t part = 0; // always 0: the document body; the screen paints only these
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

enum class FindFocus : std::uint8_t { None, Query, Replacement };

struct FindBar {
    bool open = false;
    std::string query;
    std::string replacement;
    std::optional<std::string> last_query; // none: no search since the bar opened or closed
    std::uint64_t last_generation = 0;
    std::optional<std::string> status; // the report of the last replace
    std::size_t match_count = 0;
    std::size_t current = 0;
    bool searched = false;
    FindFocus focus_request = FindFocus::None;
    bool query_focused = false; // the query field held the keyboard focus in the last frame
};

// The matches as the page shows them: all of them in document order, the one shown as current
// and the request to scroll to it.
struct FindHighlights {
    std::vector<FindMatch> matches;
    std::optional<std::size_t> highlighted;
    bool scroll_to_current = false;
};

enum class Navigation : std::uint8_t { Next = 0, Previous = 1, None = 2 };
enum class ReplaceRequest : std::uint8_t { One = 0, All = 1, None = 2 };

// Opens the bar with the focus in the query field, or in the replacement field when that is
// preferred and there is a query.
void open(FindBar& bar, bool prefer_replacement);

// The frame's part of the bar, after the menu bar: the panel, then the search, the navigation
// and the replace it asked for. Without a document the bar shows nothing and forgets its matches.
void update(FindBar& bar, FindHighlights& highlights, Document* document, EditHistory& history,
            bool edit_mode, gui::Frame& frame);
// The steps of `update` after the panel.
void search(FindBar& bar, FindHighlights& highlights, const Document* document,
            const EditHistory& history);
void navigate(FindBar& bar, FindHighlights& highlights, Navigation navigation);
void replace(FindBar& bar, FindHighlights& highlights, Document* document, EditHistory& history,
             ReplaceRequest request);

} // namespace lumo::find_bar
