#pragma once
// Test support for the PDF export's stages: font sets made from chosen installed files (no
// fontconfig involved), faces with patched embedding bits, and paragraphs of the layout model
// built by hand.

#include "font_fixture.hpp"
#include "lumo-pdf/font_cache.hpp"
#include "lumo-pdf/layout.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qelt_test {

inline lumo::fonts::FontBytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

inline lumo::fonts::FaceInfo
file_face(const std::string& path, std::string family, std::uint16_t weight = 400,
          lumo::fonts::FontStyle style = lumo::fonts::FontStyle::Normal) {
    lumo::fonts::FaceInfo face;
    face.path = path;
    face.families = {std::move(family)};
    face.weight = weight;
    face.style = style;
    return face;
}

// A copy of DejaVu Sans held in memory under another family name, with its OS/2 version and
// fsType set as given.
inline lumo::fonts::FaceInfo patched_face(std::string family, std::uint16_t os2_version,
                                          std::uint16_t fs_type) {
    std::vector<std::uint8_t> bytes = *file_bytes(std::string(DEJAVU) + "DejaVuSans.ttf");
    const std::size_t tables = (bytes[4] << 8) | bytes[5];
    for (std::size_t i = 0; i < tables; ++i) {
        const std::uint8_t* record = bytes.data() + 12 + 16 * i;
        if (std::memcmp(record, "OS/2", 4) == 0) {
            const std::size_t offset =
                (std::size_t{record[8]} << 24) | (record[9] << 16) | (record[10] << 8) | record[11];
            bytes[offset] = static_cast<std::uint8_t>(os2_version >> 8);
            bytes[offset + 1] = static_cast<std::uint8_t>(os2_version);
            bytes[offset + 8] = static_cast<std::uint8_t>(fs_type >> 8);
            bytes[offset + 9] = static_cast<std::uint8_t>(fs_type);
        }
    }
    lumo::fonts::FaceInfo face;
    face.memory = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    face.families = {std::move(family)};
    return face;
}

// Liberation Sans (regular and bold: the generic sans-serif family), DejaVu Sans and DejaVu
// Serif (the generic serif family), then `more`.
inline lumo::fonts::SystemFontSet export_font_set(std::vector<lumo::fonts::FaceInfo> more = {}) {
    std::vector<lumo::fonts::FaceInfo> faces = {
        file_face(std::string(LIBERATION) + "LiberationSans-Regular.ttf", "Liberation Sans"),
        file_face(std::string(LIBERATION) + "LiberationSans-Bold.ttf", "Liberation Sans", 700),
        file_face(std::string(DEJAVU) + "DejaVuSans.ttf", "DejaVu Sans"),
        file_face(std::string(DEJAVU) + "DejaVuSerif.ttf", "DejaVu Serif"),
    };
    for (auto& f : more) {
        faces.push_back(std::move(f));
    }
    return lumo::fonts::font_set_from_faces(std::move(faces));
}

// A paragraph of one run over all of `text` in `style`.
inline lumo::pdf::model::ParagraphBlock paragraph(std::string text,
                                                  lumo::pdf::model::RunStyle style = {}) {
    lumo::pdf::model::ParagraphBlock p;
    p.style = style;
    p.style.link.reset();
    p.text = std::move(text);
    if (!p.text.empty()) {
        p.runs.push_back({style, 0, p.text.size()});
    }
    return p;
}

inline lumo::pdf::model::RunStyle family(std::string name, float size = 12) {
    lumo::pdf::model::RunStyle s;
    s.font_family = std::move(name);
    s.size = size;
    return s;
}

// The operations of one kind in a laid block, in drawing order.
template <class T>
std::vector<const T*> ops_of(const lumo::pdf::layout::LaidBlock& block) {
    std::vector<const T*> out;
    for (const lumo::pdf::layout::DrawOp& op : block.ops) {
        if (const T* t = std::get_if<T>(&op)) {
            out.push_back(t);
        }
    }
    return out;
}

// How wide a glyph run is drawn, in points.
inline float width_of(const lumo::pdf::layout::TextOp& t) {
    float w = 0;
    for (const pdf::Glyph& g : t.glyphs) {
        w += g.x_advance * t.size;
    }
    return w;
}

} // namespace qelt_test
