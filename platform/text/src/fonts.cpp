/*
 * Parses font bytes into HarfBuzz faces and keeps them by name for layout. New definitions are
 * parked by set_definitions and installed by the next begin_frame, so the faces do not change
 * under a frame already being laid out. Installing reuses faces with equal bytes, replaces the
 * name table and raises the generation, which cached layouts are compared against. Lookups and
 * coverage checks read the installed definitions, not the parked ones. The built-in files are read
 * once and their buffers shared by reference count.
 */
#include "text/fonts.hpp"

#include "detail.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <hb-ot.h>
#include <iterator>
#include <limits>

namespace text {

// The cheap tests come first: index, then buffer identity, then the bytes themselves. Two null
// buffers are equal through the pointer test; one null buffer equals nothing else.
bool operator==(const FontData& a, const FontData& b) {
    if (a.index != b.index) {
        return false;
    }
    if (a.bytes == b.bytes) {
        return true;
    }
    if (!a.bytes || !b.bytes) {
        return false;
    }
    return *a.bytes == *b.bytes;
}

namespace {

// The whole file at its exact size; none when it cannot be read whole.
FontBytes read_file(const char* path) {
    // Opened at its end so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return nullptr;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    in.seekg(0);
    // A short read sets the fail bit, so a file that shrank after it was measured gives null
    // instead of a buffer with a zeroed tail.
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        return nullptr;
    }
    return bytes;
}

struct Builtin {
    const char* name;
    const char* path;
};

constexpr Builtin BUILTINS[] = {
    {"DejaVu Sans (built-in)", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Sans Mono (built-in)", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
};

// The built-in files, read once for the process: every registry and every document's
// definitions start from them, and each read would hold the same bytes again.
const std::vector<FontBytes>& builtin_bytes() {
    static const std::vector<FontBytes> bytes = [] {
        std::vector<FontBytes> read;
        for (const Builtin& b : BUILTINS) {
            // A failed read is stored as null, which keeps the indices in step with BUILTINS; it
            // is not tried again in this process.
            read.push_back(read_file(b.path));
        }
        return read;
    }();
    return bytes;
}

} // namespace

FontDefinitions default_font_definitions() {
    FontDefinitions defs;
    const std::vector<FontBytes>& bytes = builtin_bytes();
    std::vector<std::string> found;
    for (std::size_t i = 0; i < std::size(BUILTINS); ++i) {
        if (bytes[i]) {
            defs.font_data[BUILTINS[i].name] = FontData{bytes[i], 0};
            found.push_back(BUILTINS[i].name);
        } else {
            // An empty name holds the place of a missing file, so that the indices given to `list`
            // still match BUILTINS.
            found.emplace_back();
        }
    }
    auto list = [&](std::size_t first, std::size_t second) {
        std::vector<std::string> out;
        for (std::size_t i : {first, second}) {
            if (!found[i].empty()) {
                out.push_back(found[i]);
            }
        }
        return out;
    };
    // Both families name both files in opposite order, so each falls back on the other. With the
    // first file missing, both lists hold just the second.
    defs.families[FontFamily::proportional()] = list(0, 1);
    defs.families[FontFamily::monospace()] = list(1, 0);
    return defs;
}

namespace detail {

// Runs for half-built faces too, since load_face can return early, hence the null tests. The byte
// buffer is a member and is released after this body, so it outlives the blob pointing into it.
Face::~Face() {
    if (font) {
        hb_font_destroy(font);
    }
    if (hb_face) {
        hb_face_destroy(hb_face);
    }
    if (blob) {
        hb_blob_destroy(blob);
    }
}

std::shared_ptr<const Face> load_face(const FontData& data) {
    // HarfBuzz takes the blob length as an unsigned int, so a longer buffer would be cut by the
    // cast below.
    if (!data.bytes || data.bytes->empty() ||
        data.bytes->size() > std::numeric_limits<unsigned>::max()) {
        return nullptr;
    }
    auto face = std::make_shared<Face>();
    face->data = data;
    face->blob = hb_blob_create(reinterpret_cast<const char*>(data.bytes->data()),
                                static_cast<unsigned>(data.bytes->size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    // Bytes that are no font count zero faces, so even index 0 is turned down here.
    if (data.index >= hb_face_count(face->blob)) {
        return nullptr;
    }
    face->hb_face = hb_face_create(face->blob, data.index);
    face->upem = static_cast<float>(hb_face_get_upem(face->hb_face));
    if (face->upem <= 0) {
        return nullptr;
    }
    // A new HarfBuzz font is scaled to its units per em, so dividing by upem gives fractions of
    // the size: an ascender of 1900 at 2048 units becomes about 0.93. Where the font gives no
    // usable value, the defaults in Face stand.
    face->font = hb_font_create(face->hb_face);
    hb_font_extents_t ext{};
    if (hb_font_get_h_extents(face->font, &ext) && ext.ascender > ext.descender) {
        face->ascender = static_cast<float>(ext.ascender) / face->upem;
        face->descender = static_cast<float>(ext.descender) / face->upem;
        face->line_gap = std::max(0.0f, static_cast<float>(ext.line_gap) / face->upem);
    }
    hb_position_t pos = 0;
    // The font measures upwards, so an underline lies at a negative position; -200 at 1000 units
    // is stored as 0.2 below the baseline.
    if (hb_ot_metrics_get_position(face->font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &pos) &&
        pos < 0) {
        face->underline_offset = std::min(-static_cast<float>(pos) / face->upem, 0.5f);
    }
    if (hb_ot_metrics_get_position(face->font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &pos) &&
        pos > 0) {
        face->strikeout_offset = std::min(static_cast<float>(pos) / face->upem, 1.0f);
    }
    hb_font_make_immutable(face->font);
    return face;
}

Scratch::Scratch() : buffer(hb_buffer_create()) {
    UErrorCode status = U_ZERO_ERROR;
    line_breaks.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    // A null iterator is a valid state: the layout code tests for it and goes without break
    // opportunities.
    if (U_FAILURE(status)) {
        line_breaks.reset();
    }
}

Scratch::~Scratch() {
    hb_buffer_destroy(buffer);
}

} // namespace detail

FontRegistry::FontRegistry() : FontRegistry(default_font_definitions()) {}

FontRegistry::FontRegistry(FontDefinitions initial)
    : scratch_(std::make_unique<detail::Scratch>()) {
    install(std::move(initial));
}

FontRegistry::~FontRegistry() = default;

// True when each printable character has a glyph in at least one loaded face of the family. Empty
// text is covered; a family without loaded faces covers no printable character.
bool FontRegistry::covers(const FontFamily& family, std::string_view text) const {
    auto it = defs_.families.find(family);
    if (it == defs_.families.end()) {
        it = defs_.families.find(FontFamily::proportional());
    }
    std::vector<std::shared_ptr<const detail::Face>> faces;
    if (it != defs_.families.end()) {
        for (const std::string& name : it->second) {
            if (auto f = face(name)) {
                faces.push_back(std::move(f));
            }
        }
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode_at(text, pos);
        pos += d.length;
        if (d.scalar < 0x20 || (d.scalar >= 0x7F && d.scalar < 0xA0)) {
            continue;
        }
        const bool found = std::any_of(faces.begin(), faces.end(),
                                       [&](const auto& f) { return f->has_char(d.scalar); });
        if (!found) {
            return false;
        }
    }
    return true;
}

void FontRegistry::set_definitions(FontDefinitions defs) {
    // The last call before begin_frame wins: asking for the installed definitions again cancels a
    // change still waiting, without a new generation.
    if (defs == defs_) {
        pending_.reset();
        return;
    }
    pending_ = std::make_unique<FontDefinitions>(std::move(defs));
}

void FontRegistry::begin_frame() {
    if (pending_) {
        auto defs = std::move(*pending_);
        pending_.reset();
        install(std::move(defs));
    }
}

void FontRegistry::install(FontDefinitions defs) {
    std::map<std::string, std::shared_ptr<const detail::Face>> faces;
    // A face parsed earlier from equal bytes is kept rather than parsed again, so that the glyphs
    // drawn from it stay in the atlas when a document with the same fonts is opened.
    std::vector<std::shared_ptr<const detail::Face>> old;
    for (auto& [name, f] : faces_) {
        if (f) {
            old.push_back(f);
        }
    }
    for (const auto& [name, data] : defs.font_data) {
        std::shared_ptr<const detail::Face> face;
        for (const auto& o : old) {
            if (o->data == data) {
                face = o;
                break;
            }
        }
        if (!face) {
            face = detail::load_face(data);
            if (face) {
                // A newly parsed face joins the candidates, so two names with equal bytes in the
                // same definitions share one Face.
                old.push_back(face);
            }
        }
        // A face that failed to parse is stored as null, and `face` then answers as it does for an
        // unknown name.
        faces[name] = face;
    }
    faces_ = std::move(faces);
    defs_ = std::move(defs);
    // Raised even when each face was reused, because the family lists may have changed and cached
    // layouts depend on them.
    ++generation_;
}

std::shared_ptr<const detail::Face> FontRegistry::face(const std::string& name) const {
    auto it = faces_.find(name);
    return it == faces_.end() ? nullptr : it->second;
}

} // namespace text
