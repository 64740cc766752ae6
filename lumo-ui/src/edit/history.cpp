// The lists of undo steps: a new step pushed, both lists cleared, and Undo and Redo, which swap
// a step's changes back into the tree and tell the screen and the editor's kept index.

#include "edit/edit_internal.hpp"
#include "lumo-ui/edit.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

namespace lumo::edit {

namespace {

// Whether restoring the change can change what the style sheet files: anything outside
// office:body.
bool touches_styles(const Element& root, const ChangedRange& change) {
    // An empty path means the root's own children change, and the automatic styles are among
    // those.
    if (change.parent.empty()) {
        return true;
    }
    // The first index of the path picks the child of the root that holds the change. With
    // office:body as child 2, a parent of {2, 0, 5} gives false and {1, 3} gives true. An index
    // past the end counts as outside the body, so in doubt the sheet is filed again.
    const std::size_t top = change.parent.front();
    return top >= root.children.size() || !root.children[top].is_element() ||
           !xml::has_name(root.children[top].as_element(), Namespace(Ns::Office), "body");
}

std::optional<StepTaken> step_history(EditHistory& history, std::vector<UndoStep>& from,
                                      std::vector<UndoStep>& to, Element& root, StyleSheet& sheet,
                                      const Element* styles_root,
                                      std::optional<richedit::EditorPosition> cursor_now) {
    if (from.empty()) {
        return std::nullopt;
    }
    // Undo and redo are the same move with the lists exchanged: the last step leaves one list, has
    // its changes swapped, and ends on the other. Steps only change lists here, so their total
    // does not grow and UNDO_LIMIT needs no check.
    UndoStep step = std::move(from.back());
    from.pop_back();
    // Keeps the old number and moves the history on at once, since the changes told to the screen
    // lead from the old generation to the history's current one. Menu answers kept for the old
    // number no longer match either.
    const std::uint64_t generation = history.generation++;
    // Undoing typing or formatting leaves every block where it was: the editor's index of them
    // is kept. Undoing a split or a join moves it over the blocks swapped back, as the edit did.
    bool blocks_stay = false;
    // Has to come before the swaps: the changes are judged against the tree they are about to
    // alter.
    std::optional<KeptBlockIndex> kept =
        detail_bridge::take_index_kept_over(history, root, step.changes, generation, blocks_stay);
    std::vector<std::optional<TreeChange>> described;
    const bool styles = restore_step(root, step, &described);
    record_swaps(history, root, std::move(described), generation);
    // Comes after record_swaps, because follow_swaps gets no changes of its own and reads from the
    // history what the swaps did. An index that cannot be moved along is dropped rather than kept
    // with wrong paths.
    if (kept && !blocks_stay && !detail_bridge::follow_swaps(history, root, *kept, generation)) {
        kept.reset();
    }
    if (kept) {
        detail_bridge::keep_index(history, std::move(*kept));
    }
    if (styles) {
        // A restored tree may name styles that only the tree it replaced had made (or the other
        // way round): the sheet is filed again from the trees as they now are.
        sheet = style::build_style_sheet(styles_root, root);
    }
    // The step gives up its cursor for the editor and takes the present one, so the opposite
    // command can bring that back.
    StepTaken taken{std::move(step.cursor)};
    step.cursor = std::move(cursor_now);
    to.push_back(std::move(step));
    return taken;
}

} // namespace

void swap_change_in(Element& element, ChangedRange& change) {
    auto& children = element.children;
    const auto first = static_cast<std::ptrdiff_t>(change.first);
    const auto count = static_cast<std::ptrdiff_t>(change.count);
    assert(change.first + change.count <= children.size());
    // With assertions compiled out, a range past the end leaves both the element and the change as
    // they were.
    if (change.first + change.count > children.size()) {
        return;
    }
    // Equal counts, as when one paragraph stands in for another, are exchanged in place without
    // shifting the later children.
    if (change.count == change.nodes.size()) {
        std::swap_ranges(children.begin() + first, children.begin() + first + count,
                         change.nodes.begin());
    } else {
        // With first 2, count 1 and two nodes, child 2 is taken out and the two nodes go in at 2;
        // the change then has count 2 and holds the one node taken. Swapping it again restores the
        // start.
        std::vector<Node> taken(std::make_move_iterator(children.begin() + first),
                                std::make_move_iterator(children.begin() + first + count));
        children.erase(children.begin() + first, children.begin() + first + count);
        children.insert(children.begin() + first, std::make_move_iterator(change.nodes.begin()),
                        std::make_move_iterator(change.nodes.end()));
        // The count must be read before nodes is overwritten; moving the elements out has not
        // changed the vector's size.
        change.count = change.nodes.size();
        change.nodes = std::move(taken);
    }
    if (change.attributes) {
        std::swap(element.attributes, *change.attributes);
    }
}

bool restore_step(Element& root, UndoStep& step,
                  std::vector<std::optional<TreeChange>>* described) {
    bool styles = false;
    // Later changes were recorded against the tree the earlier ones had left, so their paths and
    // places hold only when the last is undone first.
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) {
        // Asked before the swap, as is the description below: both read the path in the tree as it
        // stands before this change is swapped.
        styles = styles || touches_styles(root, *it);
        if (described != nullptr) {
            described->push_back(describe_swap(root, *it));
        }
        swap_change(root, *it);
    }
    // Changes A, B, C were swapped as C, B, A. Reversed, the list reads C, B, A, and the next run
    // from its end makes A, B, C again.
    std::reverse(step.changes.begin(), step.changes.end());
    return styles;
}

void drop_steps(EditHistory& history, bool undo, bool redo) {
    std::vector<UndoStep> dropped;
    if (undo) {
        // The saved depth is not looked after here; drop_redo and clear_history each settle it
        // themselves.
        dropped = std::move(history.undo);
        history.undo.clear();
    }
    if (redo) {
        dropped.insert(dropped.end(), std::make_move_iterator(history.redo.begin()),
                       std::make_move_iterator(history.redo.end()));
        history.redo.clear();
    }
    history.dropped.drop(std::move(dropped));
}

namespace {

// A saved state among the redo steps is lost with them.
void forget_saved_state_in_redo(EditHistory& history) {
    // The saved depth is the number of undo steps at the time of saving. Saved at 5 and then
    // undone to 3, the state could be reached only through the redo steps; a depth equal to the
    // size is the present state and stays.
    if (history.saved_at && *history.saved_at > history.undo.size()) {
        history.saved_at.reset();
    }
}

} // namespace

void drop_redo(EditHistory& history) {
    forget_saved_state_in_redo(history);
    drop_steps(history, false, true);
}

void free_redo(EditHistory& history) {
    forget_saved_state_in_redo(history);
    // Waits for steps handed over earlier; the clear below then destroys the redo steps right here
    // instead of handing them over too.
    history.dropped.wait();
    history.redo.clear();
}

void push_undo(EditHistory& history, UndoStep step) {
    // Has to run before the step is pushed: with a saved depth of 4 and 3 undo steps, the push
    // would make the size 4, and a different state would pass for the saved one.
    forget_saved_state_in_redo(history);
    std::vector<UndoStep> dropped = std::move(history.redo);
    history.redo.clear();
    history.undo.push_back(std::move(step));
    if (history.undo.size() > UNDO_LIMIT) {
        dropped.push_back(std::move(history.undo.front()));
        history.undo.erase(history.undo.begin());
        // Depths count from the oldest step, so losing that step moves a saved depth of 10 to 9.
        if (history.saved_at) {
            if (*history.saved_at == 0) {
                history.saved_at.reset(); // the saved state fell off the start
            } else {
                --*history.saved_at;
            }
        }
    }
    history.dropped.drop(std::move(dropped));
    ++history.generation;
}

void clear_history(EditHistory& history) {
    drop_steps(history);
    // With no steps left, depth 0 makes the present state the saved one.
    history.saved_at = 0;
    history.changes.clear();
    history.block_index.reset();
    // The number goes on rather than back to zero, so that answers kept for an earlier generation
    // cannot match again.
    ++history.generation;
}

std::optional<StepTaken> undo(EditHistory& history, Element& content_root, StyleSheet& sheet,
                              const Element* styles_root,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return step_history(history, history.undo, history.redo, content_root, sheet, styles_root,
                        std::move(cursor_now));
}

std::optional<StepTaken> redo(EditHistory& history, Element& content_root, StyleSheet& sheet,
                              const Element* styles_root,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return step_history(history, history.redo, history.undo, content_root, sheet, styles_root,
                        std::move(cursor_now));
}

std::optional<StepTaken> undo(EditHistory& history, Document& document,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return undo(history, document.content, document.sheet,
                document.styles ? &*document.styles : nullptr, std::move(cursor_now));
}

std::optional<StepTaken> redo(EditHistory& history, Document& document,
                              std::optional<richedit::EditorPosition> cursor_now) {
    return redo(history, document.content, document.sheet,
                document.styles ? &*document.styles : nullptr, std::move(cursor_now));
}

void swap_change(Element& content_root, ChangedRange& change) {
    Element* element = xml::element_at(content_root, change.parent);
    assert(element != nullptr);
    // The path must fit the tree as it stands at this moment. When it leads to no element and
    // assertions are off, nothing is swapped.
    if (element != nullptr) {
        swap_change_in(*element, change);
    }
}

} // namespace lumo::edit
