#include "decoders.hpp"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// The message codes (JWRN_HIT_MARKER); jpeglib.h does not declare them.
#include <jerror.h>

namespace image::detail {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool warned = false; // the decoder made up for damaged data
};

void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are ignored (a baseline picture whose data is cut short decodes with grey filler),
// except where the data of a progressive picture ends in mid-scan: all of its scans are read
// before any row comes out, so a few bytes claiming a huge picture would cost hundreds of
// megabytes and seconds of decoding before the filler shows.
void on_message(j_common_ptr info, int level) {
    if (level == -1) {
        reinterpret_cast<ErrorManager*>(info->err)->warned = true;
    }
    if (level == -1 && info->is_decompressor && info->err->msg_code == JWRN_HIT_MARKER &&
        reinterpret_cast<j_decompress_ptr>(info)->progressive_mode) {
        std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
    }
}

// Sequential Huffman-coded data spends at least two bits on every 8x8 block (a DC code and an
// end-of-block code), so data after the first scan header shorter than that cannot hold the
// picture. Checked before the pixels are allocated: a few bytes claiming a huge picture would
// otherwise cost hundreds of megabytes and seconds of decoding filler. Progressive and
// arithmetic-coded data can legitimately be smaller and are not judged.
bool scan_data_can_fill(const jpeg_decompress_struct& cinfo) {
    if (cinfo.progressive_mode || cinfo.arith_code || cinfo.src == nullptr) {
        return true;
    }
    std::uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        blocks +=
            std::uint64_t{cinfo.comp_info[i].width_in_blocks} * cinfo.comp_info[i].height_in_blocks;
    }
    return std::uint64_t{cinfo.src->bytes_in_buffer} * 8 >= blocks * 2;
}

// Everything between setjmp and a possible longjmp is plain C state, so no destructor is skipped.
// Returns 0 on success, 1 when the data is malformed, 2 for an unsupported colour space,
// 3 when the limits refuse the size, 4 when memory runs out.
// With neither header_only nor `out`, every row is decoded and dropped (a check of the data).
int run(std::span<const std::uint8_t> bytes, bool header_only, Limits limits, JpegInfo* info,
        Rgba* out, bool* warned = nullptr, Size at_least = {}) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    err.base.emit_message = on_message;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    info->size = Size{cinfo.image_width, cinfo.image_height};
    info->components = cinfo.num_components;
    info->adobe_marker = cinfo.saw_Adobe_marker != 0;
    info->adobe_transform = cinfo.Adobe_transform;
    info->bits_per_component = cinfo.data_precision;
    info->arithmetic = cinfo.arith_code != 0;
    const bool known = (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) ||
                       (cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr ||
                                                      cinfo.jpeg_color_space == JCS_RGB)) ||
                       (cinfo.num_components == 4 &&
                        (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK));
    if (!known || cinfo.data_precision != 8) {
        jpeg_destroy_decompress(&cinfo);
        return 2;
    }
    if (header_only) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    if (!within_limits(info->size, limits)) {
        jpeg_destroy_decompress(&cinfo);
        return 3;
    }
    if (!scan_data_can_fill(cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // libjpeg turns YCCK into CMYK itself; CMYK becomes RGB below.
    const bool cmyk = cinfo.num_components == 4;
    cinfo.out_color_space = cmyk ? JCS_CMYK : (cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB);
    // The decoder scales by eighths in its transform, far cheaper than decoding whole.
    if (at_least.width != 0 && at_least.height != 0) {
        for (unsigned denominator = 8; denominator > 1; denominator /= 2) {
            if ((cinfo.image_width + denominator - 1) / denominator >= at_least.width &&
                (cinfo.image_height + denominator - 1) / denominator >= at_least.height) {
                cinfo.scale_num = 1;
                cinfo.scale_denom = denominator;
                break;
            }
        }
    }
    // A progressive picture's scans are all read here, so the pixels are allocated after.
    jpeg_start_decompress(&cinfo);
    if (out != nullptr && !allocate(*out, Size{cinfo.output_width, cinfo.output_height})) {
        jpeg_destroy_decompress(&cinfo);
        return 4;
    }
    const int channels = cinfo.output_components;
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * channels, 1);
    if (out == nullptr) {
        while (cinfo.output_scanline < cinfo.output_height) {
            jpeg_read_scanlines(&cinfo, row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        if (warned != nullptr) {
            *warned = err.warned;
        }
        return 0;
    }
    std::uint8_t* dst = out->pixels.data();
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, row, 1);
        const std::uint8_t* src = row[0];
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, dst += 4) {
            if (channels == 1) {
                dst[0] = dst[1] = dst[2] = src[x];
            } else if (channels == 3) {
                dst[0] = src[3 * x];
                dst[1] = src[3 * x + 1];
                dst[2] = src[3 * x + 2];
            } else {
                // Adobe writes CMYK inverted (0 is full ink); others write it plainly.
                unsigned c = src[4 * x], m = src[4 * x + 1], y = src[4 * x + 2], k = src[4 * x + 3];
                if (!info->adobe_marker) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                dst[0] = static_cast<std::uint8_t>(c * k / 255);
                dst[1] = static_cast<std::uint8_t>(m * k / 255);
                dst[2] = static_cast<std::uint8_t>(y * k / 255);
            }
            dst[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

Error to_error(int code) {
    switch (code) {
    case 2:
        return Error::Unsupported;
    case 3:
    case 4:
        return Error::TooLarge;
    default:
        return Error::Malformed;
    }
}

} // namespace

std::expected<JpegInfo, Error> jpeg_info(std::span<const std::uint8_t> bytes) {
    JpegInfo info;
    if (bytes.size() < 4) {
        return std::unexpected(Error::Malformed);
    }
    const int code = run(bytes, true, Limits{}, &info, nullptr);
    if (code != 0) {
        return std::unexpected(to_error(code));
    }
    if (info.size.width == 0 || info.size.height == 0) {
        return std::unexpected(Error::Malformed);
    }
    return info;
}

namespace {

// The header reads and its size is within the limits: what decoding or checking needs first.
std::expected<void, Error> header_within(std::span<const std::uint8_t> bytes, Limits limits) {
    auto header = jpeg_info(bytes);
    if (!header) {
        return std::unexpected(header.error());
    }
    if (!within_limits(header->size, limits)) {
        return std::unexpected(Error::TooLarge);
    }
    return {};
}

} // namespace

std::expected<Rgba, Error> jpeg_decode(std::span<const std::uint8_t> bytes, Limits limits,
                                       Size at_least) {
    if (auto readable = header_within(bytes, limits); !readable) {
        return std::unexpected(readable.error());
    }
    JpegInfo info;
    Rgba out;
    const int code = run(bytes, false, limits, &info, &out, nullptr, at_least);
    if (code != 0) {
        return std::unexpected(to_error(code));
    }
    return out;
}

std::expected<JpegCheck, Error> jpeg_check(std::span<const std::uint8_t> bytes, Limits limits) {
    if (auto readable = header_within(bytes, limits); !readable) {
        return std::unexpected(readable.error());
    }
    JpegInfo info;
    bool warned = false;
    const int code = run(bytes, false, limits, &info, nullptr, &warned);
    if (code != 0) {
        return std::unexpected(to_error(code));
    }
    return JpegCheck{warned};
}

} // namespace image::detail
