#pragma once
// Bounds-checked reading of OpenType font files: the collection header, the table directory and
// the character map. Every read is checked against the bytes at hand; a file that lies about its
// offsets or lengths answers "not found", never reads past its end.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace lumo::fonts::sfnt {

inline std::optional<std::uint16_t> u16(std::span<const std::uint8_t> b, std::uint64_t off) {
    if (off > b.size() || b.size() - off < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}

inline std::optional<std::uint32_t> u32(std::span<const std::uint8_t> b, std::uint64_t off) {
    if (off > b.size() || b.size() - off < 4) {
        return std::nullopt;
    }
    return (std::uint32_t{b[off]} << 24) | (std::uint32_t{b[off + 1]} << 16) |
           (std::uint32_t{b[off + 2]} << 8) | std::uint32_t{b[off + 3]};
}

inline constexpr std::uint32_t tag(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Gives `length` bytes of the font file from `offset`, or nothing when the file is shorter.
using Fetch = std::function<std::optional<std::vector<std::uint8_t>>(std::uint64_t offset,
                                                                     std::uint64_t length)>;

struct TableRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where table `wanted` of the face at `index` (a collection's face, or face 0 of a single-face
// file) lies, read through `fetch`; the range is not yet checked against the file's size.
std::optional<TableRange> locate_table(const Fetch& fetch, std::uint32_t index,
                                       std::uint32_t wanted);

// The same over bytes in memory, giving the table's bytes in place.
std::optional<std::span<const std::uint8_t>> find_table(std::span<const std::uint8_t> file,
                                                        std::uint32_t index, std::uint32_t wanted);

// The OpenType character-map lookup over a whole cmap table: the first Unicode subtable that
// gives an entry decides; no entry anywhere answers false.
bool cmap_has_char(std::span<const std::uint8_t> cmap, char32_t c);

} // namespace lumo::fonts::sfnt
