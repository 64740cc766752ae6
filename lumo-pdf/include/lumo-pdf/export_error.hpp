#pragma once
// Why an export produced no PDF. The library renders none of these as a message: the
// application turns each into its own translated text.

#include "lumo-core/edit.hpp"

#include <string>
#include <variant>
#include <vector>

namespace lumo::pdf::writer {

struct UndescribedPictures {
    std::vector<edit::ContentPath> paths; // each picture's draw:frame, from the content root
};
struct NoEmbeddableFont {
    std::string family;
};
struct MissingCharacter {
    char32_t character = 0;
    // Where it stands, for the reader to find it: the start of its paragraph, or its heading's
    // text (`in_heading`); empty when not known.
    std::string where;
    bool in_heading = false;
};
struct WriteFailed {
    std::string reason;
};
using ExportError =
    std::variant<UndescribedPictures, NoEmbeddableFont, MissingCharacter, WriteFailed>;

} // namespace lumo::pdf::writer
