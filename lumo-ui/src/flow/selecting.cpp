// The page's text selection outside the editor: the part of each paragraph it covers and the
// text it copies.

#include "flow_internal.hpp"

#include <algorithm>

namespace lumo::flow {

namespace {

bool before(const richedit::EditorPosition& a, const richedit::EditorPosition& b) {
    return a.path != b.path ? a.path < b.path : a.offset < b.offset;
}

} // namespace

std::optional<std::pair<std::size_t, std::size_t>> selected_part(const TextSelection& selection,
                                                                 const richedit::BlockPath& path,
                                                                 std::size_t paragraph_end) {
    const bool forward = !before(selection.cursor, selection.anchor);
    const richedit::EditorPosition& first = forward ? selection.anchor : selection.cursor;
    const richedit::EditorPosition& last = forward ? selection.cursor : selection.anchor;
    if (path < first.path || last.path < path) {
        return std::nullopt;
    }
    const std::size_t start = path == first.path ? std::min(first.offset, paragraph_end) : 0;
    const std::size_t end =
        path == last.path ? std::min(last.offset, paragraph_end) : paragraph_end;
    if (start >= end) {
        return std::nullopt;
    }
    return std::pair{start, end};
}

std::string shown_text(const text::Galley& galley, std::size_t start, std::size_t end) {
    end = std::min(end, galley.char_count);
    if (start >= end) {
        return {};
    }
    const std::size_t a = galley.byte_of(start);
    const std::size_t b = galley.byte_of(end);
    return galley.job.text.substr(a, b - a);
}

} // namespace lumo::flow
