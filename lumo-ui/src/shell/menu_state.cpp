#include "lumo-ui/menu_state.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::shell {

MenuState menu_state(const MenuInputs& in) {
    MenuState state;
    state.reload = in.has_path;
    state.close = in.has_path;
    state.save = in.has_path && in.unsaved_changes;
    state.save_as = in.has_path;
    state.show_export = in.has_document;
    state.undo = in.can_undo;
    state.redo = in.can_redo;
    state.find = in.has_document;
    state.replace = in.has_document && in.edit_mode;
    state.show_format_menu = in.has_document;
    state.show_copy_text = in.has_document;
    state.show_editing_label = in.has_document && in.edit_mode;
    return state;
}

float zoom_in(float zoom) {
    return std::min(zoom * ZOOM_STEP, MAX_ZOOM);
}

float zoom_out(float zoom) {
    return std::max(zoom / ZOOM_STEP, MIN_ZOOM);
}

std::uint32_t zoom_percent(float zoom) {
    const float percent = std::round(zoom * 100.0f);
    if (!(percent > 0.0f)) {
        return 0;
    }
    if (percent >= 4294967295.0f) {
        return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(percent);
}

} // namespace lumo::shell
