// The embedding rules of a face's OS/2 table, and whether the PDF writer takes the face: the
// screen falls back only to faces the PDF export could embed, so both answer alike.

#include "lumo-fonts/fonts.hpp"
#include "lumo-fonts/sfnt.hpp"
#include "pdf/font.hpp"

namespace lumo::fonts {

namespace {

constexpr std::uint16_t USAGE_MASK = 0x000F;
constexpr std::uint16_t USAGE_RESTRICTED = 0x0002;
constexpr std::uint16_t USAGE_PREVIEW_AND_PRINT = 0x0004;
constexpr std::uint16_t USAGE_EDITABLE = 0x0008;
constexpr std::uint16_t NO_SUBSETTING = 0x0100;

} // namespace

std::optional<EmbeddingRefusal>
embedding_refusal(std::optional<std::span<const std::uint8_t>> os2) {
    if (!os2) {
        return EmbeddingRefusal::NoTable;
    }
    const std::uint16_t version = sfnt::u16(*os2, 0).value_or(0);
    const std::uint16_t fs_type = os2->size() >= 10 ? sfnt::u16(*os2, 8).value_or(0) : 0;
    const std::uint16_t usage = fs_type & USAGE_MASK;
    if (version >= 3) {
        if (usage == USAGE_RESTRICTED) {
            return EmbeddingRefusal::Restricted;
        }
    } else if (usage != 0 && (fs_type & (USAGE_PREVIEW_AND_PRINT | USAGE_EDITABLE)) == 0) {
        return EmbeddingRefusal::Restricted;
    }
    if (version >= 2 && os2->size() >= 10 && (fs_type & NO_SUBSETTING) != 0) {
        return EmbeddingRefusal::NoSubsetting;
    }
    return std::nullopt;
}

bool embedding_permitted(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    const auto head = sfnt::find_table(bytes, index, sfnt::tag('h', 'e', 'a', 'd'));
    if (!head) {
        return false;
    }
    if (embedding_refusal(sfnt::find_table(bytes, index, sfnt::tag('O', 'S', '/', '2')))) {
        return false;
    }
    // Refused before anything is divided by it.
    return sfnt::u16(*head, 18).value_or(0) != 0;
}

bool embeddable_face(const FontBytes& bytes, std::uint32_t index) {
    return bytes && embedding_permitted(*bytes, index) &&
           pdf::Font::from_bytes(bytes, index).has_value();
}

} // namespace lumo::fonts
