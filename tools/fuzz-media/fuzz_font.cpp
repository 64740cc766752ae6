// Fuzzes lumo::fonts' bounds-checked readers: the collection header, the table directory and the
// character map, both over bytes in memory and through a reader of byte ranges (the path used
// for installed font files), and the cmap lookup over a table given directly.
//
// Input: one control byte (bits 0-1: the face index; bit 2: the rest is a bare cmap table), then
// the font file.

#include "lumo-fonts/fonts.hpp"
#include "lumo-fonts/sfnt.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace lumo::fonts;

constexpr char32_t probes[] = {0x0,     0x20,     0x41,     0xE9,      0xFF,    0x100,
                               0x3A9,   0x20AC,   0xFFFD,   0xFFFF,    0x10000, 0x1F600,
                               0xE0100, 0x10FFFF, 0x110000, 0xFFFFFFFF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if ((control & 4) != 0) {
        for (char32_t c : probes) {
            (void)sfnt::cmap_has_char(bytes, c);
        }
        return 0;
    }
    const std::uint32_t index = control & 3;
    bool in_memory[std::size(probes)] = {};
    for (std::size_t i = 0; i < std::size(probes); ++i) {
        in_memory[i] = face_has_char(bytes, index, probes[i]);
    }
    // The ranged reader, as installed_face_has_char reads a file: it must agree with the reader
    // over the whole bytes.
    sfnt::Fetch fetch = [bytes](std::uint64_t off,
                                std::uint64_t len) -> std::optional<std::vector<std::uint8_t>> {
        if (off > bytes.size() || bytes.size() - off < len) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(off),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(off + len));
    };
    auto range = sfnt::locate_table(fetch, index, sfnt::tag('c', 'm', 'a', 'p'));
    std::optional<std::vector<std::uint8_t>> cmap;
    if (range) {
        cmap = fetch(range->offset, range->length);
    }
    for (std::size_t i = 0; i < std::size(probes); ++i) {
        const bool ranged = cmap && sfnt::cmap_has_char(*cmap, probes[i]);
        if (ranged != in_memory[i]) {
            std::abort();
        }
    }
    (void)sfnt::find_table(bytes, index, sfnt::tag('h', 'e', 'a', 'd'));
    return 0;
}
