// Whether a character format is on, off or mixed over a range of one paragraph.

#include "edit/format_tree.hpp"
#include "lumo-core/edit/format.hpp"

namespace lumo::edit::format {

// The first run that overlaps the window sets the value, and a later run with another value ends
// the search as Mixed. When no run overlaps, the paragraph's own value is the answer.
FormatState range_format_state(const Element& paragraph, std::size_t from, std::size_t to,
                               CharFormat format, const StyleSheet& sheet) {
    const bool from_paragraph = paragraph_format_value(paragraph, format, sheet);
    std::size_t window_start = from;
    std::size_t window_end = to;
    // An empty or reversed range has no characters, so the one before it is looked at: from 5 to 5
    // becomes the window 4 to 5, and at 0 it becomes 0 to 1.
    if (!(from < to)) {
        window_start = from == 0 ? 0 : from - 1;
        window_end = window_start + 1;
    }

    std::optional<bool> first;
    for (const edit::TextRun& run : edit::paragraph_runs(paragraph)) {
        if (run.kind == edit::RunKind::Other || run.length == 0) {
            continue;
        }
        if (!(run.start < window_end && run.start + run.length > window_start)) {
            continue;
        }
        bool value = from_paragraph;
        const Element* container = &paragraph;
        // The last index of the path leads to the run itself, so the loop ends one step earlier.
        // Deeper containers come later and override outer ones; a container with no value of its
        // own leaves the inherited one.
        for (std::size_t k = 0; k + 1 < run.path.size(); ++k) {
            if (run.path[k] >= container->children.size() ||
                !container->children[run.path[k]].is_element()) {
                break;
            }
            container = &container->children[run.path[k]].as_element();
            if (auto own = span_format_value(*container, format, sheet)) {
                value = *own;
            }
        }
        if (!first) {
            first = value;
        } else if (*first != value) {
            return FormatState::Mixed;
        }
    }
    return first.value_or(from_paragraph) ? FormatState::On : FormatState::Off;
}

} // namespace lumo::edit::format
