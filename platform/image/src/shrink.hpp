#pragma once
#include "image/image.hpp"

#include <cstdint>
#include <vector>

namespace image::detail {

// Makes a picture smaller from its rows given one at a time, top to bottom: each pixel of the
// result is the average of the pixels of the area it covers. Holds one row of sums, never the
// whole picture.
class RowShrinker {
  public:
    // `from` is the picture's size, `to` the result's (no side larger than the picture's).
    RowShrinker(Size from, Size to);
    // The next row of the picture: from.width RGBA pixels.
    void add_row(const std::uint8_t* row);
    // The result, once every row was added.
    Rgba& result() { return out_; }

  private:
    Size from_;
    std::vector<std::uint32_t> xs_;
    std::vector<std::uint32_t> ys_;
    std::vector<std::uint64_t> sums_;
    std::uint32_t next_row_ = 0; // of the picture
    std::uint32_t out_row_ = 0;  // of the result
    Rgba out_;
};

// Makes a picture smaller from its pixels given in any order, as an interlaced picture brings them:
// holds a sum for each pixel of the result, never the picture. Gives what RowShrinker gives.
class GridShrinker {
  public:
    // `from` is the picture's size, `to` the result's (no side larger than the picture's).
    GridShrinker(Size from, Size to);
    // What the sums of a result of `to` take, for pictures of `from`.
    static std::uint64_t bytes_needed(Size from, Size to);
    // Pixels of row `y`: `count` RGBA pixels at columns x0, x0 + step, ...
    void add(std::uint32_t y, std::uint32_t x0, std::uint32_t step, const std::uint8_t* pixels,
             std::uint32_t count);
    // The result, once every pixel was added.
    Rgba result();

  private:
    template <class Sum>
    void add_to(std::vector<Sum>& sums, std::uint32_t y, std::uint32_t x0, std::uint32_t step,
                const std::uint8_t* pixels, std::uint32_t count);

    Size to_;
    std::vector<std::uint32_t> xs_; // where each result pixel's area starts, as in RowShrinker
    std::vector<std::uint32_t> ys_;
    std::vector<std::uint32_t> column_; // of each picture column: the result's
    std::vector<std::uint32_t> row_;    // of each picture row: the result's
    // Four sums a result pixel: 32 bits while an area's sum fits, else 64.
    std::vector<std::uint32_t> sums_;
    std::vector<std::uint64_t> wide_sums_;
};

} // namespace image::detail
