// Replace all: every find match replaced as one undo step, each paragraph's matches in one pass,
// with the result of replacing them one by one from the last to the first.

#include "edit/edit_internal.hpp"

#include <string>

namespace lumo::edit {

using namespace detail_bridge;

ReplaceAllCount replace_all(EditorModel& model, const std::vector<BlockRange>& matches,
                            std::string_view text) {
    ReplaceAllCount count;
    if (matches.empty()) {
        return count;
    }
    // The step keeps the cursor at the first match replaced, the last one.
    StepRecording step = begin_edit(
        model, {join_paths(model.undo_prefix, matches.back().path), matches.back().start});
    std::vector<richedit::BlockPath> blocks;
    for (const BlockRange& match : matches) {
        if (blocks.empty() || blocks.back() != match.path) {
            blocks.push_back(match.path);
        }
    }
    const std::vector<TypedCell> cells = typed_cells(model, blocks);
    std::vector<CharRange> ranges;
    for (std::size_t first = 0; first < matches.size();) {
        const richedit::BlockPath& path = matches[first].path;
        std::size_t last = first;
        ranges.clear();
        while (last < matches.size() && matches[last].path == path) {
            ranges.push_back({matches[last].start, matches[last].end});
            ++last;
        }
        std::size_t replaced = 0;
        if (Element* block = resolve_block(model, path)) {
            watch_blocks(model, step, {&path});
            replaced = replace_ranges(*block, ranges, text);
        }
        count.replaced += replaced;
        count.skipped += ranges.size() - replaced;
        first = last;
    }
    if (changed_anything(step)) {
        drop_stale_values(model, step, cells);
        finish_edit(model, std::move(step), true);
    }
    return count;
}

} // namespace lumo::edit
