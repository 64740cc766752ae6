#pragma once
// One occurrence of the find bar's query: a paragraph or heading and a character range of its
// plain text.

#include <cstddef>
#include <vector>

namespace lumo::shell {

struct FindMatch {
    std::vector<std::size_t> block; // block path from office:text
    std::size_t start = 0;
    std::size_t end = 0;
};

} // namespace lumo::shell
