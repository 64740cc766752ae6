#pragma once
// Decoders for the picture formats a document may hold (PNG, JPEG, GIF, WebP), all to 8-bit RGBA.
//
// Every decoder reads the picture's dimensions from its header before it decodes anything and
// refuses a picture above the pixel limit or the side limit, so a hostile header cannot make us
// allocate gigabytes. Nothing here throws; every failure is a value.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace image {

enum class Format { Png, Jpeg, Gif, WebP };

enum class Error {
    UnknownFormat, // the bytes are none of the supported formats
    Malformed,     // the header or the data cannot be read
    TooLarge,      // more pixels than the limit, or a side longer than allowed
    Unsupported,   // a readable picture of a kind we do not decode (e.g. a colour space)
};

std::string_view error_text(Error error);

// Pictures above this many pixels are refused whatever the caller's limits say.
inline constexpr std::uint64_t MAX_PIXELS = 100'000'000;

struct Limits {
    std::uint64_t max_pixels = image::MAX_PIXELS; // capped at image::MAX_PIXELS
    std::uint32_t max_side = 0;                   // longest allowed side; 0 means no side limit
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom without padding.
struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool opaque() const;
};

// The format by its first bytes, or none.
std::optional<Format> sniff(std::span<const std::uint8_t> bytes);

// The picture's dimensions from its header alone (the first frame's for GIF).
std::expected<Size, Error> read_size(std::span<const std::uint8_t> bytes, Format format);

// What the header says of a picture, checked as decode() checks it before it decodes anything:
// the format, the size against the limits and against the length of the file, and that the
// file's picture data is long enough for the pixels it claims (where the format tells). No pixel
// is read, so a picture that passes may still fail to decode.
struct Header {
    Format format = Format::Png;
    Size size;
};
std::expected<Header, Error> read_header(std::span<const std::uint8_t> bytes, Limits limits = {});

// Decodes the picture (a GIF's first frame) after checking its size against the limits. Above
// 4 million pixels a picture also needs a byte of file for every 16384 pixels: a few bytes that
// paint a huge canvas are refused as too large.
std::expected<Rgba, Error> decode(std::span<const std::uint8_t> bytes, Format format,
                                  Limits limits = {});
// Sniffs the format first.
std::expected<Rgba, Error> decode(std::span<const std::uint8_t> bytes, Limits limits = {});

// As decode(), but a JPEG may come out smaller than its own size, by a power of two up to 8,
// while both its sides stay at least `at_least`: that costs a fraction of the time and memory of
// decoding it whole. Other formats decode whole.
std::expected<Rgba, Error> decode_reduced(std::span<const std::uint8_t> bytes, Size at_least,
                                          Limits limits = {});

// The picture decoded with its colours premultiplied by their alpha, and made smaller to at most
// `size` as shrink() makes it. A large picture is never held whole where its format allows: a PNG
// is read row by row (an interlaced one pass by pass into the result's sums, while those take less
// than the picture), a JPEG at a reduced scale, a WebP by its decoder's own scaling (which averages
// a little differently), a GIF row by row (an interlaced one held as a byte a pixel). Other
// pictures (a PNG whose gamma is far from sRGB's) are decoded whole first.
std::expected<Rgba, Error> decode_premultiplied_within(std::span<const std::uint8_t> bytes,
                                                       Size size, Limits limits = {});

// The picture in straight RGBA, made smaller to at most `size` (a side of 0 keeps the picture's)
// as decode_premultiplied_within() makes it, so that a large picture is not held whole where its
// format allows. A picture no larger than `size` is decoded whole, exactly as decode() gives it.
std::expected<Rgba, Error> decode_within(std::span<const std::uint8_t> bytes, Size size,
                                         Limits limits = {});

// Straight RGBA to premultiplied RGBA in place (each colour channel times alpha / 255, rounded).
void premultiply(std::span<std::uint8_t> rgba);
// Premultiplied RGBA back to straight RGBA in place (a transparent pixel stays black).
void unpremultiply(std::span<std::uint8_t> rgba);

// What a JPEG's header says, for writers that pass JPEG data through unchanged.
struct JpegInfo {
    Size size;
    int components = 0;        // 1 grey, 3 YCbCr/RGB, 4 CMYK/YCCK
    bool adobe_marker = false; // an Adobe APP14 segment is present (CMYK is then stored inverted)
    int adobe_transform = 0;   // its transform flag (0 none, 1 YCbCr, 2 YCCK)
    int bits_per_component = 8;
    bool arithmetic = false; // arithmetic coding, which not every PDF reader can decode
};
std::expected<JpegInfo, Error> read_jpeg_info(std::span<const std::uint8_t> bytes,
                                              Limits limits = {});

// Decodes every row of a JPEG without keeping the pixels, for writers that pass its data through
// unchanged: an error when any of it cannot be decoded; `damaged` when the decoder had to make up
// for damaged data on the way (such data decodes, but not alike in every reader). The same
// checks of the size apply as for decode().
struct JpegCheck {
    bool damaged = false;
};
std::expected<JpegCheck, Error> check_jpeg(std::span<const std::uint8_t> bytes, Limits limits = {});

// The picture made smaller: each pixel of the result is the average of the pixels of the area it
// covers. A side of `size` larger than the picture's own (or 0) keeps the picture's side.
// Averaging premultiplied pixels keeps transparent edges free of dark fringes.
Rgba shrink(Rgba picture, Size size);

// The picture as a baseline JPEG of `quality` (1 to 100), its alpha left out: with one grey
// component when `grey` (the picture's colours are alike; red is taken), else RGB. For writers
// that store a picture made smaller from a JPEG as JPEG again.
std::expected<std::vector<std::uint8_t>, Error> encode_jpeg(const Rgba& picture, bool grey,
                                                            int quality);

// Whether a picture of this size passes the limits.
bool within_limits(Size size, Limits limits);

} // namespace image
