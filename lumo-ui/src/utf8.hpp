#pragma once
// UTF-8 helpers of the shell: lossy decoding and validation.

#include <string>
#include <string_view>

namespace lumo::ui_text {

// The bytes as UTF-8 text, every maximal invalid subpart replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Whether the bytes are valid UTF-8.
bool valid_utf8(std::string_view bytes);

} // namespace lumo::ui_text
