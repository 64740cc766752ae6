#include "text/paint.hpp"

#include <algorithm>
#include <cmath>
#include <ft2build.h>
#include <map>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "detail.hpp"

namespace text {

namespace {

constexpr int MAX_ATLAS_SIZE = 4096;
// The largest glyph bitmap side that is rasterised; larger glyphs are not drawn.
constexpr int MAX_GLYPH_SIDE = 1024;
constexpr int PADDING = 1;

struct GlyphKey {
    const detail::Face* face;
    std::uint32_t glyph;
    std::int32_t size_26_6; // pixel size in 1/64 pixels
    std::int32_t subpixel;  // horizontal offset in quarters of a pixel, 0 to 3
    friend auto operator<=>(const GlyphKey&, const GlyphKey&) = default;
};

struct AtlasGlyph {
    bool visible = false; // false for empty bitmaps (spaces) and failures
    int left = 0;         // bitmap offset from the pen, in pixels
    int top = 0;          // bitmap top above the baseline, in pixels
    int width = 0;
    int height = 0;
    ImVec2 uv0, uv1;
};

ImU32 im_color(Color c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// Clears the RGBA pixels of an atlas but for a white block in the corner, which serves
// backgrounds and strokes.
void clear_atlas(std::vector<std::uint8_t>& pixels, int width, int height) {
    pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::fill_n(pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4, 4, 255);
        }
    }
}

// Copies a glyph's coverage bitmap into the RGBA atlas at (x, y): white, with the coverage as
// alpha.
void copy_bitmap(std::vector<std::uint8_t>& pixels, int atlas_width, const FT_Bitmap& bm, int x,
                 int y) {
    const int w = static_cast<int>(bm.width);
    for (int row = 0; row < static_cast<int>(bm.rows); ++row) {
        const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
        std::uint8_t* dst =
            pixels.data() + (static_cast<std::ptrdiff_t>(y + row) * atlas_width + x) * 4;
        for (int col = 0; col < w; ++col) {
            dst[col * 4 + 0] = 255;
            dst[col * 4 + 1] = 255;
            dst[col * 4 + 2] = 255;
            dst[col * 4 + 3] = src[col];
        }
    }
}

// The atlas's pixels as glyphs are added to them.
struct AtlasPixels {
    std::vector<std::uint8_t>& pixels;
    int width;
    int height;
    bool& dirty;      // set when pixels were added
    bool& overflowed; // set when a glyph found no room
};

const TextFormat& format_of(const Galley& galley, std::size_t ch) {
    return galley.job->sections[galley.section_of(ch)].format;
}

// Rectangles of one colour, from the white block of the atlas.
struct Fills {
    ImDrawList& list;
    ImVec2 white;

    void rect(float x0, float y0, float x1, float y1, Color c) const {
        if (c.a == 0 || !(x1 > x0) || !(y1 > y0)) {
            return;
        }
        list.PrimReserve(6, 4);
        list.PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), white, white, im_color(c));
    }
};

// Only rows near the clip rectangle are painted: a paragraph of megabytes would otherwise add
// every glyph it has in every frame. A row keeps a margin of its own height for glyphs and
// strokes that reach beyond its box.
struct ShownRows {
    Vec2 origin;
    bool clipped = false;
    float clip_top = 0;
    float clip_bottom = 0;

    ShownRows(const ImDrawList& list, Vec2 at)
        : origin(at), clipped(list._ClipRectStack.Size > 0),
          clip_top(clipped ? list._ClipRectStack.back().y : 0.0f),
          clip_bottom(clipped ? list._ClipRectStack.back().w : 0.0f) {}

    bool operator()(const Row& row) const {
        if (!clipped) {
            return true;
        }
        float margin = std::max(row.rect.height(), 0.0f);
        return origin.y + row.rect.max.y + margin >= clip_top &&
               origin.y + row.rect.min.y - margin <= clip_bottom;
    }
};

// The recoloured range of every character of the painted rows, the last one given winning (the
// galley's own, then the extra ones). Looked up per character and glyph, so a paragraph with
// thousands of find matches stays linear.
class RecolorIndex {
  public:
    RecolorIndex(const Galley& galley, std::span<const Recolor> extra, const ShownRows& shown)
        : galley_(galley), extra_(extra), own_(galley.recolors.size()),
          total_(own_ + extra.size()) {
        if (total_ == 0) {
            return;
        }
        std::size_t lo = galley.char_count, hi = 0;
        for (const Row& row : galley.rows) {
            if (shown(row)) {
                lo = std::min(lo, row.char_start);
                hi = std::max(hi, row.char_start + row.char_count);
            }
        }
        if (lo < hi) {
            indexed_from_ = lo;
            index_.assign(hi - lo, NONE);
            for (std::size_t i = 0; i < total_; ++i) {
                const Recolor& r = at(i);
                for (std::size_t ch = std::max(r.start, lo); ch < std::min(r.end, hi); ++ch) {
                    index_[ch - lo] = static_cast<std::uint32_t>(i);
                }
            }
        }
    }

    // The range that recolours character `ch`; null when none does.
    const Recolor* of(std::size_t ch) const {
        if (total_ == 0) {
            return nullptr;
        }
        if (ch >= indexed_from_ && ch - indexed_from_ < index_.size()) {
            std::uint32_t i = index_[ch - indexed_from_];
            return i == NONE ? nullptr : &at(i);
        }
        // A glyph whose character lies outside the painted rows (not expected): look it up.
        const Recolor* found = nullptr;
        for (std::size_t i = 0; i < total_; ++i) {
            const Recolor& r = at(i);
            if (ch >= r.start && ch < r.end) {
                found = &r;
            }
        }
        return found;
    }

  private:
    static constexpr std::uint32_t NONE = ~std::uint32_t{0};

    const Recolor& at(std::size_t i) const {
        return i < own_ ? galley_.recolors[i] : extra_[i - own_];
    }

    const Galley& galley_;
    std::span<const Recolor> extra_;
    std::size_t own_;
    std::size_t total_;
    std::size_t indexed_from_ = 0;
    std::vector<std::uint32_t> index_;
};

// Backgrounds: the sections' own, or a recoloured range's; one quad per run of a colour.
void paint_backgrounds(const Fills& fills, const Galley& galley, Vec2 origin,
                       const ShownRows& shown, const RecolorIndex& recolor) {
    for (const Row& row : galley.rows) {
        if (!shown(row)) {
            continue;
        }
        std::size_t c = 0;
        while (c < row.char_count) {
            auto bg_of = [&](std::size_t col) {
                std::size_t ch = row.char_start + col;
                const Recolor* r = recolor.of(ch);
                return r ? r->background : format_of(galley, ch).background;
            };
            Color bg = bg_of(c);
            std::size_t e = c + 1;
            while (e < row.char_count && bg_of(e) == bg) {
                ++e;
            }
            fills.rect(origin.x + row.boundaries[c], origin.y + row.rect.min.y,
                       origin.x + row.boundaries[e], origin.y + row.rect.max.y, bg);
            c = e;
        }
    }
}

// Glyphs, each from the atlas (`glyph_of` finds or rasterises it), in its section's colour or a
// recoloured range's.
template <class GlyphOf>
void paint_glyphs(ImDrawList& list, const Galley& galley, Vec2 origin, float ppp,
                  const ShownRows& shown, const RecolorIndex& recolor, GlyphOf&& glyph_of) {
    for (const Row& row : galley.rows) {
        if (!shown(row)) {
            continue;
        }
        for (std::size_t k = row.glyph_begin; k < row.glyph_end; ++k) {
            const Glyph& gl = galley.glyphs[k];
            float px = gl.size * ppp;
            if (!(px > 0) || px > 4096) {
                continue;
            }
            const auto& face = galley.faces[gl.face];
            // Pens rounded to whole pixels make the gaps between letters uneven at text sizes;
            // glyphs are rendered at quarter-pixel offsets instead, so spacing follows the
            // shaper's advances while the baseline stays on the pixel grid.
            const float exact_x = (origin.x + gl.pos.x) * ppp;
            float pen_x = std::floor(exact_x);
            auto quarter = static_cast<std::int32_t>(std::lround((exact_x - pen_x) * 4));
            if (quarter == 4) {
                pen_x += 1;
                quarter = 0;
            }
            GlyphKey key{face.get(), gl.id, static_cast<std::int32_t>(std::lround(px * 64)),
                         quarter};
            const AtlasGlyph& ag = glyph_of(key, face, gl.id);
            if (!ag.visible) {
                continue;
            }
            // The baseline snaps to whole pixels so that glyphs stay crisp.
            float base_y = std::round((origin.y + gl.pos.y) * ppp);
            float x0 = (pen_x + static_cast<float>(ag.left)) / ppp;
            float y0 = (base_y - static_cast<float>(ag.top)) / ppp;
            float x1 = x0 + static_cast<float>(ag.width) / ppp;
            float y1 = y0 + static_cast<float>(ag.height) / ppp;
            // The glyph's colour: its section's, or a recoloured range's.
            Color color = galley.job->sections[gl.section].format.color;
            if (const Recolor* r = recolor.of(gl.ch)) {
                color = r->text.value_or(color);
            }
            list.PrimReserve(6, 4);
            list.PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), ag.uv0, ag.uv1, im_color(color));
        }
    }
}

// Underline and strike-through strokes, per character, merged by the GPU as adjacent quads.
void paint_strokes(const Fills& fills, const Galley& galley, Vec2 origin, float ppp,
                   const ShownRows& shown) {
    auto snap = [&](float v) { return std::round(v * ppp) / ppp; };
    std::vector<float> baselines;
    std::vector<const detail::Face*> faces;
    for (const Row& row : galley.rows) {
        if (!shown(row)) {
            continue;
        }
        // The baseline of each character: its glyph's, else its left neighbour's.
        baselines.assign(row.char_count, std::nanf(""));
        faces.assign(row.char_count, nullptr);
        for (std::size_t k = row.glyph_begin; k < row.glyph_end; ++k) {
            const Glyph& gl = galley.glyphs[k];
            if (gl.ch >= row.char_start && gl.ch < row.char_end()) {
                baselines[gl.ch - row.char_start] = gl.pos.y;
                faces[gl.ch - row.char_start] = galley.faces[gl.face].get();
            }
        }
        for (std::size_t c = 0; c < row.char_count; ++c) {
            if (std::isnan(baselines[c])) {
                baselines[c] = c > 0
                                   ? baselines[c - 1]
                                   : row.rect.max.y - 0.2f * format_of(galley, row.char_start).size;
            }
        }
        // One stroke per run of characters of one section on one baseline.
        std::size_t c = 0;
        while (c < row.char_count) {
            std::uint32_t section = galley.section_of(row.char_start + c);
            std::size_t e = c + 1;
            while (e < row.char_count && galley.section_of(row.char_start + e) == section &&
                   baselines[e] == baselines[c]) {
                ++e;
            }
            const TextFormat& f = galley.job->sections[section].format;
            float x0 = origin.x + row.boundaries[c];
            float x1 = origin.x + row.boundaries[e];
            float base = origin.y + baselines[c];
            const detail::Face* face = nullptr;
            for (std::size_t k = c; k < e && !face; ++k) {
                face = faces[k];
            }
            float under = face ? face->underline_offset : 0.1f;
            float strike = face ? face->strikeout_offset : 0.3f;
            if (f.underline.visible()) {
                float y = snap(base + std::max(1.0f, under * f.size));
                fills.rect(x0, y, x1, y + f.underline.width, f.underline.color);
            }
            if (f.strikethrough.visible()) {
                float w = f.strikethrough.width;
                float y = snap(base - strike * f.size);
                fills.rect(x0, y - w / 2, x1, y + w / 2, f.strikethrough.color);
            }
            c = e;
        }
    }
}

} // namespace

struct GlyphAtlas::Impl {
    FT_Library library = nullptr;
    struct LoadedFace {
        std::shared_ptr<const detail::Face> face; // keeps the bytes FreeType reads alive
        FT_Face ft = nullptr;
        std::int32_t size_26_6 = 0;
    };
    std::map<const detail::Face*, LoadedFace> faces;
    std::map<GlyphKey, AtlasGlyph> glyphs;
    // The first shelf starts right of the white block in the corner.
    int shelf_x = 4 + PADDING, shelf_y = 0, shelf_h = 0;

    Impl() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        }
    }
    ~Impl() {
        clear_faces();
        if (library) {
            FT_Done_FreeType(library);
        }
    }
    void clear_faces() {
        for (auto& [k, f] : faces) {
            if (f.ft) {
                FT_Done_Face(f.ft);
            }
        }
        faces.clear();
    }

    // Faces that only the atlas still holds (their fonts were replaced and no galley uses them)
    // are let go with their glyphs, so old documents' fonts do not stay in memory.
    void release_unused_faces() {
        for (auto it = faces.begin(); it != faces.end();) {
            if (it->second.face.use_count() > 1) {
                ++it;
                continue;
            }
            const detail::Face* gone = it->first;
            std::erase_if(glyphs, [&](const auto& entry) { return entry.first.face == gone; });
            if (it->second.ft) {
                FT_Done_Face(it->second.ft);
            }
            it = faces.erase(it);
        }
    }

    FT_Face ft_face(const std::shared_ptr<const detail::Face>& face) {
        auto it = faces.find(face.get());
        if (it != faces.end()) {
            return it->second.ft;
        }
        LoadedFace lf;
        lf.face = face;
        if (library) {
            const auto& bytes = *face->data.bytes;
            if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                                   static_cast<FT_Long>(face->data.index), &lf.ft) != 0) {
                lf.ft = nullptr;
            }
        }
        faces.emplace(face.get(), lf);
        return lf.ft;
    }

    // The glyph of `key` in the atlas, rasterised into it the first time it is asked for.
    const AtlasGlyph& glyph(const GlyphKey& key, const std::shared_ptr<const detail::Face>& face,
                            std::uint32_t id, AtlasPixels& atlas) {
        auto it = glyphs.find(key);
        if (it == glyphs.end()) {
            it = glyphs.emplace(key, rasterise(ft_face(face), key, id, atlas)).first;
        }
        return it->second;
    }

    // Renders glyph `id` of `ft` as `key` asks and copies it onto the current shelf of the atlas;
    // invisible when it cannot be rendered or has no room.
    AtlasGlyph rasterise(FT_Face ft, const GlyphKey& key, std::uint32_t id, AtlasPixels& atlas) {
        AtlasGlyph ag;
        // A glyph whose outline is already larger than the atlas takes is not rendered:
        // rasterising it at thousands of pixels would cost much and show nothing.
        auto fits = [](const FT_GlyphSlot slot) {
            constexpr FT_Pos limit = FT_Pos{MAX_GLYPH_SIDE} * 64;
            return slot->format != FT_GLYPH_FORMAT_OUTLINE ||
                   (slot->metrics.width <= limit && slot->metrics.height <= limit);
        };
        if (ft && FT_Set_Char_Size(ft, 0, key.size_26_6, 72, 72) == 0 &&
            FT_Load_Glyph(ft, id, FT_LOAD_TARGET_LIGHT) == 0 && fits(ft->glyph) &&
            (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || key.subpixel == 0 ||
             (FT_Outline_Translate(&ft->glyph->outline, key.subpixel * 16, 0), true)) &&
            FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = ft->glyph->bitmap;
            int w = static_cast<int>(bm.width);
            int h = static_cast<int>(bm.rows);
            if (w > 0 && h > 0 && w <= MAX_GLYPH_SIDE && h <= MAX_GLYPH_SIDE &&
                bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                if (shelf_x + w + PADDING > atlas.width) {
                    shelf_x = 0;
                    shelf_y += shelf_h + PADDING;
                    shelf_h = 0;
                }
                if (shelf_y + h + PADDING > atlas.height) {
                    // Left out this frame, and kept as such so that its other occurrences are
                    // not rasterised again only to be dropped: the atlas starts afresh, with
                    // more room, at the next frame.
                    atlas.overflowed = true;
                } else {
                    copy_bitmap(atlas.pixels, atlas.width, bm, shelf_x, shelf_y);
                    ag.visible = true;
                    ag.left = ft->glyph->bitmap_left;
                    ag.top = ft->glyph->bitmap_top;
                    ag.width = w;
                    ag.height = h;
                    ag.uv0 = ImVec2(static_cast<float>(shelf_x) / atlas.width,
                                    static_cast<float>(shelf_y) / atlas.height);
                    ag.uv1 = ImVec2(static_cast<float>(shelf_x + w) / atlas.width,
                                    static_cast<float>(shelf_y + h) / atlas.height);
                    shelf_x += w + PADDING;
                    shelf_h = std::max(shelf_h, h);
                    atlas.dirty = true;
                }
            }
        }
        return ag;
    }
};

GlyphAtlas::GlyphAtlas(TextureUploader uploader, int initial_size)
    : impl_(std::make_unique<Impl>()), uploader_(std::move(uploader)) {
    width_ = height_ = std::clamp(initial_size, 64, MAX_ATLAS_SIZE);
    clear_atlas(pixels_, width_, height_);
}

GlyphAtlas::~GlyphAtlas() {
    if (texture_ && uploader_.destroy) {
        uploader_.destroy(texture_);
    }
}

std::size_t GlyphAtlas::glyph_count() const {
    return impl_->glyphs.size();
}

void GlyphAtlas::begin_frame() {
    for (ImTextureID old : retired_) {
        if (uploader_.destroy) {
            uploader_.destroy(old);
        }
    }
    retired_.clear();
    repaint_ = false;
    impl_->release_unused_faces();
    if (!overflowed_) {
        restarted_at_max_ = false;
        return;
    }
    overflowed_ = false;
    // Two frames in a row that do not fit even the largest atlas: the text of one frame needs
    // more room than there is, and repainting would not help.
    gave_up_ = restarted_at_max_ && width_ == MAX_ATLAS_SIZE;
    restarted_at_max_ = width_ == MAX_ATLAS_SIZE;
    int size = std::min(width_ * 2, MAX_ATLAS_SIZE);
    if (texture_ && uploader_.destroy) {
        uploader_.destroy(texture_);
    }
    texture_ = nullptr;
    impl_ = std::make_unique<Impl>();
    width_ = height_ = size;
    clear_atlas(pixels_, width_, height_);
    dirty_ = true;
}

void GlyphAtlas::upload(ImDrawData* frame) {
    if (!dirty_) {
        return;
    }
    dirty_ = false;
    if (!texture_) {
        if (uploader_.create) {
            texture_ = uploader_.create(width_, height_, pixels_);
        }
        return;
    }
    if (uploader_.update) {
        uploader_.update(texture_, width_, height_, pixels_);
        return;
    }
    if (!uploader_.create) {
        return;
    }
    ImTextureID old = texture_;
    texture_ = uploader_.create(width_, height_, pixels_);
    retired_.push_back(old);
    if (frame == nullptr) {
        repaint_ = true;
        return;
    }
    for (int l = 0; l < frame->CmdListsCount; ++l) {
        for (ImDrawCmd& cmd : frame->CmdLists[l]->CmdBuffer) {
            if (cmd.TextureId == old) {
                cmd.TextureId = texture_;
            }
        }
    }
}

void GlyphAtlas::paint(ImDrawList& list, const Galley& galley, Vec2 origin,
                       float pixels_per_point) {
    paint(list, galley, origin, pixels_per_point, {});
}

void GlyphAtlas::paint(ImDrawList& list, const Galley& galley, Vec2 origin, float pixels_per_point,
                       std::span<const Recolor> recolors) {
    if (!(pixels_per_point > 0) || !std::isfinite(pixels_per_point)) {
        pixels_per_point = 1;
    }
    if (!texture_ && uploader_.create) {
        texture_ = uploader_.create(width_, height_, pixels_);
        dirty_ = false;
    }
    const float ppp = pixels_per_point;
    const Fills fills{
        list, ImVec2(1.5f / static_cast<float>(width_), 1.5f / static_cast<float>(height_))};
    AtlasPixels atlas{pixels_, width_, height_, dirty_, overflowed_};

    list.PushTextureID(texture_);
    const ShownRows shown(list, origin);
    const RecolorIndex recolor(galley, recolors, shown);
    paint_backgrounds(fills, galley, origin, shown, recolor);
    paint_glyphs(
        list, galley, origin, ppp, shown, recolor,
        [&](const GlyphKey& key, const std::shared_ptr<const detail::Face>& face,
            std::uint32_t id) -> const AtlasGlyph& { return impl_->glyph(key, face, id, atlas); });
    paint_strokes(fills, galley, origin, ppp, shown);
    list.PopTextureID();
}

} // namespace text
