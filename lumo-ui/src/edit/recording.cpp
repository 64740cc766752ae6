// The recording of one edit through the model: the undo step it makes or joins, what the screen
// is told of it, and the index kept or followed; an edit that refuses half way puts everything
// back.

#include "edit/edit_internal.hpp"

#include <utility>

namespace lumo::edit::detail_bridge {

StepRecording begin_edit(EditorModel& model, richedit::EditorPosition undo_cursor) {
    return begin_step(model.root, std::move(undo_cursor));
}

void finish_edit(EditorModel& model, StepRecording&& step, bool new_step) {
    const std::uint64_t from = model.history.generation;
    // Typing and formatting change the inside of blocks only: the index stays as it was.
    const bool blocks_stayed =
        !changed_anything(step) ||
        (!step.unknown_change && keeps_block_index(model.root, model.base_path, step.changes));
    std::optional<KeptBlockIndex> kept = std::exchange(model.history.block_index, std::nullopt);
    commit_step(model.history, std::move(step), new_step);
    carry_kept_index(model, std::move(kept), from, blocks_stayed);
}

void forget_changes(EditorModel& model) {
    record_change(
        model.history,
        TreeChange{
            model.history.generation, model.history.generation, nullptr, 0, 0, 0, {}, {}, false});
}

void cancel_edit(EditorModel& model, StepRecording&& step, ContentPath base_path) {
    if (changed_anything(step)) {
        // What is put back are copies: the screen cannot keep what it laid out of the originals.
        forget_changes(model);
        cancel_step(std::move(step), model.sheet, model.styles);
        model.index.reset();
        model.history.block_index.reset();
    }
    model.base_path = std::move(base_path);
}

void watch_blocks(EditorModel& model, StepRecording& step,
                  std::initializer_list<const richedit::BlockPath*> paths, std::size_t levels_up) {
    std::vector<ContentPath> joined;
    joined.reserve(paths.size());
    for (const richedit::BlockPath* path : paths) {
        joined.push_back(content_path(model, *path));
    }
    watch_paths(step, joined, levels_up);
}

} // namespace lumo::edit::detail_bridge
