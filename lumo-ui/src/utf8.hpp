#pragma once
// UTF-8 helpers of the shell: lossy decoding and Unicode white space.

#include <string>
#include <string_view>

namespace lumo::ui_text {

// The bytes as UTF-8 text, every maximal invalid subpart replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Whether the bytes are valid UTF-8.
bool valid_utf8(std::string_view bytes);
// Trims white space (Unicode White_Space) at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);

} // namespace lumo::ui_text
