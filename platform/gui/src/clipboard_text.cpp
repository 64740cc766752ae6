/*
 * Cleans clipboard bytes into text: a sequence that does not decode becomes the replacement
 * character, and NUL characters are dropped.
 */
#include "gui/gui.hpp"
#include "utf8/utf8.hpp"

namespace gui {

std::string clipboard_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const utf8::Decoded c = utf8::decode_at(bytes, i);
        if (!c.valid) {
            utf8::append(text, utf8::REPLACEMENT);
        } else if (c.scalar != 0) {
            // The bytes "a", 0, "b" become "ab".
            text.append(bytes.substr(i, c.length));
        }
        i += c.length;
    }
    return text;
}

} // namespace gui
