// Directions of a paragraph's text for the PDF: the base direction and the embedding level of
// every byte, from the Unicode bidirectional algorithm.

#include "lumo-pdf/text.hpp"
#include "utf8/utf8.hpp"

#include <climits>
#include <memory>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

namespace lumo::pdf::text {

namespace {

constexpr char16_t LINE_SEPARATOR = 0x2028;

bool all_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint8_t base_level(const model::ParagraphBlock& paragraph) {
    if (paragraph.right_to_left) {
        return *paragraph.right_to_left ? 1 : 0;
    }
    // The first strong character outside isolates decides; none means left to right.
    const std::string_view text = paragraph.text;
    std::size_t isolates = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        const utf8::Decoded d = utf8::decode_at(text, p);
        p += d.length;
        switch (u_charDirection(static_cast<UChar32>(d.scalar))) {
        case U_LEFT_TO_RIGHT:
            if (isolates == 0) {
                return 0;
            }
            break;
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
            if (isolates == 0) {
                return 1;
            }
            break;
        case U_LEFT_TO_RIGHT_ISOLATE:
        case U_RIGHT_TO_LEFT_ISOLATE:
        case U_FIRST_STRONG_ISOLATE:
            ++isolates;
            break;
        case U_POP_DIRECTIONAL_ISOLATE:
            isolates -= isolates > 0 ? 1 : 0;
            break;
        default:
            break;
        }
    }
    return 0;
}

std::vector<std::uint8_t> bidi_levels(std::string_view text, std::uint8_t base) {
    std::vector<std::uint8_t> levels(text.size(), base);
    // Plain ASCII holds nothing that runs right to left.
    if (text.empty() || (base == 0 && all_ascii(text))) {
        return levels;
    }
    // UTF-16 for ICU, with the byte where each unit's character starts. A line feed is a line
    // break inside the paragraph, not a new paragraph: it goes in as a line separator.
    std::u16string units;
    std::vector<std::size_t> starts;
    units.reserve(text.size());
    starts.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        const utf8::Decoded d = utf8::decode_at(text, p);
        const char32_t c = d.valid && d.scalar == '\n' ? LINE_SEPARATOR : d.scalar;
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
            starts.push_back(p);
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        starts.push_back(p);
        p += d.length;
    }
    if (units.size() > static_cast<std::size_t>(INT32_MAX)) {
        return levels;
    }
    const auto length = static_cast<std::int32_t>(units.size());
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(length, 0, &error),
                                                        &ubidi_close);
    if (U_FAILURE(error) || !bidi) {
        return levels;
    }
    ubidi_setPara(bidi.get(), units.data(), length, base, nullptr, &error);
    const UBiDiLevel* resolved = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
    if (U_FAILURE(error) || resolved == nullptr) {
        return levels;
    }
    for (std::size_t u = 0; u < units.size(); ++u) {
        const std::size_t end = u + 1 < units.size() ? starts[u + 1] : text.size();
        for (std::size_t b = starts[u]; b < end; ++b) {
            levels[b] = static_cast<std::uint8_t>(resolved[u] & ~UBIDI_LEVEL_OVERRIDE);
        }
    }
    return levels;
}

} // namespace lumo::pdf::text
