/*
 * Turns a font file's bytes into glyph runs that tests can measure. The bytes are read whole into
 * a shared buffer, a HarfBuzz blob, face and font are built over that buffer once, and each
 * shaping call then makes one glyph record per shaped glyph. A file that can't be opened gives a
 * null buffer, which callers must check before building a shaper, because the constructor
 * dereferences it.
 */
#pragma once
// Test support: shapes UTF-8 text with HarfBuzz into the writer's glyph records, the way the
// export's text shaping will (advances and offsets in em, clusters as byte ranges).

#include "pdf/document.hpp"

#include <algorithm>
#include <fstream>
#include <hb.h>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pdf::testing {

inline std::shared_ptr<const std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

class Shaper {
  public:
    explicit Shaper(std::shared_ptr<const std::vector<std::uint8_t>> bytes, unsigned index = 0)
        : bytes_(bytes) {
        // The blob borrows the vector's memory and has no destroy callback, so bytes_ has to keep
        // the vector alive as long as the blob.
        blob_ = hb_blob_create(reinterpret_cast<const char*>(bytes_->data()),
                               static_cast<unsigned>(bytes_->size()), HB_MEMORY_MODE_READONLY,
                               nullptr, nullptr);
        face_ = hb_face_create(blob_, index);
        font_ = hb_font_create(face_);
        upem_ = hb_face_get_upem(face_);
        // With the scale equal to the units per em, positions come back in font units. An advance
        // of 1024 in a 2048-unit font becomes 0.5 em in shape().
        hb_font_set_scale(font_, static_cast<int>(upem_), static_cast<int>(upem_));
    }
    ~Shaper() {
        // This body runs before the members are destroyed, so the font bytes outlive the blob that
        // points at them.
        hb_font_destroy(font_);
        hb_face_destroy(face_);
        hb_blob_destroy(blob_);
    }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    std::vector<pdf::Glyph> shape(const std::string& text) const {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0,
                           static_cast<int>(text.size()));
        // HarfBuzz needs a direction and script before shaping; both are guessed from the text
        // itself.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font_, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        // Clusters are byte offsets into the text. The sorted set drops duplicates and finds the
        // next cluster even when right-to-left glyphs arrive in descending order.
        std::set<std::size_t> starts;
        for (unsigned i = 0; i < n; ++i) {
            starts.insert(info[i].cluster);
        }
        std::vector<pdf::Glyph> out;
        const double em = upem_;
        for (unsigned i = 0; i < n; ++i) {
            pdf::Glyph g;
            g.id = info[i].codepoint;
            g.text_start = info[i].cluster;
            auto next = starts.upper_bound(info[i].cluster);
            // Clusters 0, 2, 2 in a 5-byte text give the ranges 0-2, 2-5 and 2-5: glyphs of one
            // cluster share its range, and the last range ends with the text.
            g.text_end = next == starts.end() ? text.size() : *next;
            g.x_advance = static_cast<float>(pos[i].x_advance / em);
            g.x_offset = static_cast<float>(pos[i].x_offset / em);
            g.y_offset = static_cast<float>(pos[i].y_offset / em);
            g.y_advance = static_cast<float>(pos[i].y_advance / em);
            out.push_back(g);
        }
        hb_buffer_destroy(buf);
        return out;
    }

    // The advance of a shaped run in points at the size.
    static float width(const std::vector<pdf::Glyph>& glyphs, float size) {
        float w = 0;
        for (const auto& g : glyphs) {
            w += g.x_advance * size;
        }
        return w;
    }

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    hb_blob_t* blob_;
    hb_face_t* face_;
    hb_font_t* font_;
    unsigned upem_;
};

inline constexpr const char* dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* nimbus_sans =
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

} // namespace pdf::testing
