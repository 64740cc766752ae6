/*
 * Makes pictures smaller by averaging, for each result pixel, the block of source pixels it
 * covers, channel by channel. Block edges are worked out once for each side and shared by summing
 * and dividing. One class takes whole rows from top to bottom and holds sums for a single result
 * row; the other takes pixels in any order and holds sums for the whole result. Both need target
 * sides that are neither zero nor larger than the source's, or a block would be empty and its
 * average would divide by zero.
 */
#include "shrink.hpp"

#include <algorithm>
#include <cstdint>

namespace image {

namespace detail {

namespace {

// Where each target pixel's area starts along one side: the source pixels of target pixel i are
// [starts[i], starts[i + 1]).
std::vector<std::uint32_t> area_starts(std::uint32_t from, std::uint32_t to) {
    // One entry more than there are areas, so the last area has an end too. Going from 10 to 4
    // gives 0, 2, 5, 7, 10: areas of 2, 3, 2 and 3 pixels, without gaps or overlaps.
    std::vector<std::uint32_t> starts(std::size_t{to} + 1);
    for (std::uint32_t i = 0; i <= to; ++i) {
        starts[i] = static_cast<std::uint32_t>(std::uint64_t{i} * from / to);
    }
    return starts;
}

// Of each picture pixel along one side: the result pixel whose area holds it.
std::vector<std::uint32_t> owners(const std::vector<std::uint32_t>& starts, std::uint32_t from) {
    // The starts 0, 2, 5, 7, 10 give the owners 0 0 1 1 1 2 2 3 3 3.
    std::vector<std::uint32_t> owner(from);
    for (std::uint32_t i = 0; i + 1 < starts.size(); ++i) {
        std::fill(owner.begin() + starts[i], owner.begin() + starts[i + 1], i);
    }
    return owner;
}

// The largest area a result pixel covers.
std::uint64_t largest_area(Size from, Size to) {
    // Rounds each side up, as areas differ by at most one pixel: 10 to 4 counts as 3.
    return std::uint64_t{(from.width + to.width - 1) / to.width} *
           ((from.height + to.height - 1) / to.height);
}

bool wide(Size from, Size to) {
    // Whether an area full of 255s would overflow a 32-bit sum, which happens above 16843009
    // pixels.
    return largest_area(from, to) * 255 > UINT32_MAX;
}

} // namespace

RowShrinker::RowShrinker(Size from, Size to)
    : from_(from), xs_(area_starts(from.width, to.width)), ys_(area_starts(from.height, to.height)),
      sums_(std::size_t{to.width} * 4) {
    out_.width = to.width;
    out_.height = to.height;
    out_.pixels.resize(std::size_t{to.width} * to.height * 4);
}

// Rows carry no number, so they must come in order, each with the full source width in RGBA.
void RowShrinker::add_row(const std::uint8_t* row) {
    if (out_row_ >= out_.height) {
        return;
    }
    const std::uint32_t width = out_.width;
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint64_t* sum = &sums_[std::size_t{x} * 4];
        for (std::uint32_t sx = xs_[x]; sx < xs_[x + 1]; ++sx) {
            const std::uint8_t* p = row + std::size_t{sx} * 4;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            sum[3] += p[3];
        }
    }
    ++next_row_;
    // With row starts 0, 2, 5 the first result row is written after the second source row, the
    // next after the fifth.
    if (next_row_ < ys_[out_row_ + 1]) {
        return;
    }
    // The last row of this result row's area: its pixels are done.
    const std::uint64_t rows = ys_[out_row_ + 1] - ys_[out_row_];
    std::uint8_t* dst = out_.pixels.data() + std::size_t{out_row_} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
        // Adding half the count before dividing rounds to nearest: a sum of 7 over 4 pixels gives
        // (7 + 2) / 4 = 2.
        const std::uint64_t count = rows * (xs_[x + 1] - xs_[x]);
        for (std::size_t c = 0; c < 4; ++c) {
            dst[std::size_t{x} * 4 + c] =
                static_cast<std::uint8_t>((sums_[std::size_t{x} * 4 + c] + count / 2) / count);
        }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    ++out_row_;
}

GridShrinker::GridShrinker(Size from, Size to)
    : to_(to), xs_(area_starts(from.width, to.width)), ys_(area_starts(from.height, to.height)),
      column_(owners(xs_, from.width)), row_(owners(ys_, from.height)) {
    const std::size_t n = std::size_t{to.width} * to.height * 4;
    // Only one of the two vectors is filled; later calls tell the width in use by whether the wide
    // one is empty.
    if (wide(from, to)) {
        wide_sums_.resize(n);
    } else {
        sums_.resize(n);
    }
}

// Counts the sums and the two owner tables, so a caller can weigh the cost before constructing.
// For 100x100 to 10x10 that is 1600 + 800 = 2400 bytes.
std::uint64_t GridShrinker::bytes_needed(Size from, Size to) {
    return std::uint64_t{to.width} * to.height * 4 * (wide(from, to) ? 8 : 4) +
           (std::uint64_t{from.width} + from.height) * 4;
}

template <class Sum>
void GridShrinker::add_to(std::vector<Sum>& sums, std::uint32_t y, std::uint32_t x0,
                          std::uint32_t step, const std::uint8_t* pixels, std::uint32_t count) {
    Sum* line = sums.data() + std::size_t{row_[y]} * to_.width * 4;
    // Positions are source columns: x0 = 4 and step 8 put successive pixels at 4, 12, 20, as an
    // interlaced pass needs.
    for (std::uint32_t i = 0, x = x0; i < count; ++i, x += step, pixels += 4) {
        Sum* sum = line + std::size_t{column_[x]} * 4;
        sum[0] += pixels[0];
        sum[1] += pixels[1];
        sum[2] += pixels[2];
        sum[3] += pixels[3];
    }
}

void GridShrinker::add(std::uint32_t y, std::uint32_t x0, std::uint32_t step,
                       const std::uint8_t* pixels, std::uint32_t count) {
    if (wide_sums_.empty()) {
        add_to(sums_, y, x0, step, pixels, count);
    } else {
        add_to(wide_sums_, y, x0, step, pixels, count);
    }
}

// The divisor comes from the area's size, not from a tally of additions, so each source pixel must
// have been added exactly once before this.
Rgba GridShrinker::result() {
    Rgba out;
    out.width = to_.width;
    out.height = to_.height;
    out.pixels.resize(std::size_t{to_.width} * to_.height * 4);
    for (std::uint32_t y = 0; y < to_.height; ++y) {
        for (std::uint32_t x = 0; x < to_.width; ++x) {
            const std::uint64_t count = std::uint64_t{ys_[y + 1] - ys_[y]} * (xs_[x + 1] - xs_[x]);
            const std::size_t at = (std::size_t{y} * to_.width + x) * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                const std::uint64_t sum = wide_sums_.empty() ? sums_[at + c] : wide_sums_[at + c];
                out.pixels[at + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return out;
}

} // namespace detail

// A zero side keeps the picture's own length and a larger one is cut to it. The sides are
// independent: 800x600 with a size of 200x0 becomes 200x600.
Rgba shrink(Rgba picture, Size size) {
    const Size to{size.width == 0 ? picture.width : std::min(size.width, picture.width),
                  size.height == 0 ? picture.height : std::min(size.height, picture.height)};
    // A side can still be zero here only if the picture's own is.
    if ((to.width == picture.width && to.height == picture.height) || to.width == 0 ||
        to.height == 0) {
        return picture;
    }
    detail::RowShrinker shrinker({picture.width, picture.height}, to);
    const std::size_t stride = std::size_t{picture.width} * 4;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        shrinker.add_row(picture.pixels.data() + y * stride);
    }
    return std::move(shrinker.result());
}

} // namespace image
