#include "image/image.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace image {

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

Rgba shrink(Rgba picture, Size size) {
    const std::uint32_t width =
        size.width == 0 ? picture.width : std::min(size.width, picture.width);
    const std::uint32_t height =
        size.height == 0 ? picture.height : std::min(size.height, picture.height);
    if (width == picture.width && height == picture.height) {
        return picture;
    }
    Rgba out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t{width} * height * 4);
    if (width == 0 || height == 0) {
        return out;
    }
    const std::vector<std::uint32_t> xs = area_starts(picture.width, width);
    const std::vector<std::uint32_t> ys = area_starts(picture.height, height);
    const std::size_t stride = std::size_t{picture.width} * 4;
    std::vector<std::uint64_t> sums(std::size_t{width} * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::uint32_t sy = ys[y]; sy < ys[y + 1]; ++sy) {
            const std::uint8_t* row = picture.pixels.data() + sy * stride;
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[std::size_t{x} * 4];
                for (std::uint32_t sx = xs[x]; sx < xs[x + 1]; ++sx) {
                    const std::uint8_t* p = row + std::size_t{sx} * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                }
            }
        }
        const std::uint64_t rows = ys[y + 1] - ys[y];
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t count = rows * (xs[x + 1] - xs[x]);
            for (std::size_t c = 0; c < 4; ++c) {
                dst[std::size_t{x} * 4 + c] =
                    static_cast<std::uint8_t>((sums[std::size_t{x} * 4 + c] + count / 2) / count);
            }
        }
    }
    return out;
}

} // namespace image
