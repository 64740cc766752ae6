#include "shrink.hpp"

#include <algorithm>

namespace image {

namespace detail {

namespace {

// Where each target pixel's area starts along one side: the source pixels of target pixel i are
// [starts[i], starts[i + 1]).
std::vector<std::uint32_t> area_starts(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> starts(std::size_t{to} + 1);
    for (std::uint32_t i = 0; i <= to; ++i) {
        starts[i] = static_cast<std::uint32_t>(std::uint64_t{i} * from / to);
    }
    return starts;
}

} // namespace

RowShrinker::RowShrinker(Size from, Size to)
    : from_(from), xs_(area_starts(from.width, to.width)), ys_(area_starts(from.height, to.height)),
      sums_(std::size_t{to.width} * 4) {
    out_.width = to.width;
    out_.height = to.height;
    out_.pixels.resize(std::size_t{to.width} * to.height * 4);
}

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
    if (next_row_ < ys_[out_row_ + 1]) {
        return;
    }
    // The last row of this result row's area: its pixels are done.
    const std::uint64_t rows = ys_[out_row_ + 1] - ys_[out_row_];
    std::uint8_t* dst = out_.pixels.data() + std::size_t{out_row_} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint64_t count = rows * (xs_[x + 1] - xs_[x]);
        for (std::size_t c = 0; c < 4; ++c) {
            dst[std::size_t{x} * 4 + c] =
                static_cast<std::uint8_t>((sums_[std::size_t{x} * 4 + c] + count / 2) / count);
        }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    ++out_row_;
}

} // namespace detail

Rgba shrink(Rgba picture, Size size) {
    const Size to{size.width == 0 ? picture.width : std::min(size.width, picture.width),
                  size.height == 0 ? picture.height : std::min(size.height, picture.height)};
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
