#pragma once
// What a picture says to a reader who cannot see it: a text alternative (svg:title, else
// svg:desc) or the decorative mark of its graphic style.

#include "lumo-core/edit.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::edit::figure {

struct PictureDescription {
    enum class Kind : std::uint8_t {
        Text = 0,       // `text` holds the trimmed, non-empty alternative
        Decorative = 1, // marked as decoration
        Missing = 2,    // neither
    };
    Kind kind = Kind::Missing;
    std::string text;

    friend bool operator==(const PictureDescription&, const PictureDescription&) = default;
};

// Whether a draw:frame holds a draw:image, which makes it a picture.
bool is_picture_frame(const Element& frame);

PictureDescription picture_description(const Element& frame, const StyleSheet& sheet);

// Marks the picture at `path` (from the content root) as decoration through a "gr" automatic
// graphic style. Refuses, changing nothing, when the path leads to no picture or the draw,
// style or loext namespace cannot be used.
edit::EditResult set_decorative(Element& root, const edit::ContentPath& path, StyleSheet& sheet);

// Sets the picture's svg:title to `text` (characters XML forbids are dropped; an empty text
// gives a title without a child).
edit::EditResult set_title(Element& root, const edit::ContentPath& path, std::string_view text);

} // namespace lumo::edit::figure
