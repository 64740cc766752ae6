#pragma once
// One occurrence of the find bar's query: a paragraph or heading and a character range of its
// plain text.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::shell {

struct FindMatch {
    std::vector<std::size_t> block; // block path from office:text
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t part = 0; // always 0: the document body; the screen paints only these
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

} // namespace lumo::shell
