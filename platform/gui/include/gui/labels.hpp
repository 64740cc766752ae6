#pragma once
// Widget labels whose toolkit id does not follow the shown text, so that a widget keeps its state
// whatever the interface language.

#include <string>
#include <string_view>

namespace gui {

// The toolkit's label "text##id": shows `text`, and `id` names the widget.
inline std::string labelled(std::string_view text, std::string_view id) {
    std::string out(text);
    out += "##";
    out += id;
    return out;
}

} // namespace gui
