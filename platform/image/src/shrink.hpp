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

} // namespace image::detail
