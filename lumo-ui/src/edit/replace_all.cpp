// Replace all: every find match replaced, from the last to the first so that earlier offsets stay
// valid, as one undo step.

#include "edit/edit_internal.hpp"

#include <string>

namespace lumo::edit {

ReplaceAllCount replace_all(EditorModel& model, const std::vector<BlockRange>& matches,
                            std::string_view text) {
    ReplaceAllCount count;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        richedit::ReplaceCommand command{
            {it->path, it->start}, {it->path, it->end}, std::string(text)};
        if (apply_command(model, std::move(command), count.replaced == 0)) {
            ++count.replaced;
        } else {
            ++count.skipped;
        }
    }
    return count;
}

} // namespace lumo::edit
