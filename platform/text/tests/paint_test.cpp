#include "text/paint.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace text;

namespace {

// An ImGui frame with a draw list to paint into; no renderer is needed to inspect vertices.
class Paint : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        // Tests run in parallel from one folder: a shared settings file would be read while
        // another test writes it.
        io.IniFilename = nullptr;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(ctx);
    }
    ImGuiContext* ctx = nullptr;
    FontRegistry fonts;
    int creates = 0, updates = 0;
    TextureUploader uploader() {
        return {[this](int, int, std::span<const std::uint8_t>) {
                    ++creates;
                    return reinterpret_cast<ImTextureID>(std::intptr_t{42});
                },
                [this](ImTextureID, int, int, std::span<const std::uint8_t>) { ++updates; },
                [](ImTextureID) {}};
    }
    static std::size_t count_color(const ImDrawList& list, Color c) {
        ImU32 want = IM_COL32(c.r, c.g, c.b, c.a);
        std::size_t n = 0;
        for (const ImDrawVert& v : list.VtxBuffer) {
            n += v.col == want ? 1 : 0;
        }
        return n;
    }
};

TEST_F(Paint, GlyphQuadsFromTheAtlasAndRecolouring) {
    LayoutJob job;
    TextFormat f;
    f.size = 16;
    f.color = Color{10, 20, 30, 255};
    job.append("abcd", 0, f);
    Galley g = *layout(fonts, job);
    g.recolor(1, 3, Color{200, 0, 0, 255}, Color{0, 0, 200, 255});

    GlyphAtlas atlas(uploader());
    ImDrawList* list = ImGui::GetForegroundDrawList();
    atlas.paint(*list, g, {10, 10}, 1.0f);
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(atlas.glyph_count(), 4u);
    // Two recoloured glyphs, two in the section's colour, one background quad behind the range.
    EXPECT_EQ(count_color(*list, Color{200, 0, 0, 255}), 8u);
    EXPECT_EQ(count_color(*list, Color{10, 20, 30, 255}), 8u);
    EXPECT_EQ(count_color(*list, Color{0, 0, 200, 255}), 4u);
    atlas.upload();
    EXPECT_EQ(updates, 1); // the new glyphs
    atlas.upload();
    EXPECT_EQ(updates, 1); // nothing new

    // Coverage pixels were written into the atlas.
    std::size_t inked = 0;
    for (std::size_t i = 3; i < atlas.pixels().size(); i += 4) {
        inked += atlas.pixels()[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(inked, 50u);
    // The same glyphs at another zoom are rasterised again at their exact size.
    atlas.paint(*list, g, {10, 10}, 2.0f);
    EXPECT_EQ(atlas.glyph_count(), 8u);
}

TEST_F(Paint, AMinimumContrastChangesOnlyTextThatWouldNotReadWell) {
    // Navy text and its underline, a second run on a light highlight, a third that reads well.
    LayoutJob job;
    TextFormat navy;
    navy.size = 16;
    navy.color = Color{0, 0, 128, 255};
    navy.underline = {1.0f, navy.color};
    TextFormat highlighted;
    highlighted.size = 16;
    highlighted.color = Color{255, 255, 200, 255};
    highlighted.background = Color{255, 255, 0, 255};
    TextFormat plain;
    plain.size = 16;
    plain.color = Color{212, 212, 212, 255};
    job.append("ab", 0, navy);
    job.append("cd", 0, highlighted);
    job.append("ef", 0, plain);
    auto g = layout(fonts, job);
    GlyphAtlas atlas(uploader());
    const Color page{30, 30, 30, 255};
    const Color lighter_navy = with_contrast(navy.color, page);
    const Color darker_yellow = with_contrast(highlighted.color, highlighted.background);
    ASSERT_NE(lighter_navy, navy.color);
    ASSERT_NE(darker_yellow, highlighted.color);

    ImDrawList as_is(ImGui::GetDrawListSharedData());
    as_is._ResetForNewFrame();
    atlas.paint(as_is, *g, {0, 0}, 1.0f, {});
    EXPECT_EQ(count_color(as_is, navy.color), 3u * 4u); // two glyphs and the underline
    EXPECT_EQ(count_color(as_is, highlighted.color), 2u * 4u);

    ImDrawList readable(ImGui::GetDrawListSharedData());
    readable._ResetForNewFrame();
    atlas.paint(readable, *g, {0, 0}, 1.0f, {}, MinimumContrast{page});
    EXPECT_EQ(count_color(readable, navy.color), 0u);
    EXPECT_EQ(count_color(readable, lighter_navy), 3u * 4u);
    EXPECT_EQ(count_color(readable, highlighted.color), 0u);
    EXPECT_EQ(count_color(readable, darker_yellow), 2u * 4u);
    EXPECT_EQ(count_color(readable, plain.color), 2u * 4u);
    // The highlight itself is painted as it is.
    EXPECT_EQ(count_color(readable, highlighted.background), 4u);

    // A recoloured range is judged against its own background laid over the backdrop: selected
    // navy text on a translucent blue.
    ImDrawList selected(ImGui::GetDrawListSharedData());
    selected._ResetForNewFrame();
    const std::vector<Recolor> selection{{0, 2, std::nullopt, Color{66, 150, 250, 89}}};
    atlas.paint(selected, *g, {0, 0}, 1.0f, selection, MinimumContrast{page});
    const Color behind = composite(selection[0].background, page);
    EXPECT_GE(count_color(selected, with_contrast(navy.color, behind)), 2u * 4u);
}

TEST_F(Paint, RowsOutsideTheClipRectangleAreLeftOutAndRecoloursGoOnTop) {
    // Forty rows of 20 points; a clip rectangle over the first two leaves the rest out.
    LayoutJob job;
    TextFormat f;
    f.size = 16;
    f.line_height = 20.0f;
    f.color = Color{10, 20, 30, 255};
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += i == 0 ? "ab" : "\nab";
    }
    job.append(text, 0, f);
    auto g = layout(fonts, job);
    ASSERT_EQ(g->rows.size(), 40u);
    GlyphAtlas atlas(uploader());

    ImDrawList whole(ImGui::GetDrawListSharedData());
    whole._ResetForNewFrame();
    whole.PushClipRect(ImVec2(0, 0), ImVec2(800, 10000));
    atlas.paint(whole, *g, {0, 0}, 1.0f);
    EXPECT_EQ(count_color(whole, f.color), 40u * 2u * 4u);

    ImDrawList part(ImGui::GetDrawListSharedData());
    part._ResetForNewFrame();
    part.PushClipRect(ImVec2(0, 0), ImVec2(800, 30));
    // Recolours given to the painter apply over the galley's own, the last one winning.
    std::vector<Recolor> extra{{0, 1, Color{200, 0, 0, 255}, Color::transparent()},
                               {0, 1, Color{0, 200, 0, 255}, Color::transparent()}};
    atlas.paint(part, *g, {0, 0}, 1.0f, extra);
    // Row 0 and row 1 (within a row's height of the clip) and row 2 (its margin reaches it).
    std::size_t kept = count_color(part, f.color) + count_color(part, Color{0, 200, 0, 255});
    EXPECT_LT(kept, 40u * 2u * 4u / 4u);
    EXPECT_GE(kept, 2u * 2u * 4u);
    EXPECT_EQ(count_color(part, Color{0, 200, 0, 255}), 4u);
    EXPECT_EQ(count_color(part, Color{200, 0, 0, 255}), 0u);
}

TEST_F(Paint, WithoutInPlaceUpdatesTheFramePointsAtTheNewTexture) {
    std::vector<std::intptr_t> made, freed;
    TextureUploader up{
        [&](int, int, std::span<const std::uint8_t>) {
            made.push_back(static_cast<std::intptr_t>(made.size() + 1));
            return reinterpret_cast<ImTextureID>(made.back());
        },
        nullptr, [&](ImTextureID id) { freed.push_back(reinterpret_cast<std::intptr_t>(id)); }};
    GlyphAtlas atlas(up);
    LayoutJob job;
    job.append("glyphs", 0, TextFormat{});
    auto g = layout(fonts, job);
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    atlas.paint(list, *g, {0, 0}, 1.0f);
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    atlas.upload(&data);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(atlas.texture(), reinterpret_cast<ImTextureID>(made.back()));
    bool uses_new = false;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        EXPECT_NE(cmd.TextureId, reinterpret_cast<ImTextureID>(made.front()));
        uses_new = uses_new || cmd.TextureId == atlas.texture();
    }
    EXPECT_TRUE(uses_new);
    EXPECT_TRUE(freed.empty()); // freed between frames only
    atlas.begin_frame();
    EXPECT_EQ(freed, std::vector<std::intptr_t>{1});
    EXPECT_FALSE(atlas.needs_repaint());
}

TEST_F(Paint, FacesNobodyUsesAreReleasedBetweenFrames) {
    GlyphAtlas atlas(uploader());
    ImDrawList* list = ImGui::GetForegroundDrawList();
    {
        FontRegistry other; // its faces go away with it
        LayoutJob job;
        job.append("abc", 0, TextFormat{});
        auto g = layout(other, job);
        atlas.paint(*list, *g, {0, 0}, 1.0f);
        EXPECT_EQ(atlas.glyph_count(), 3u);
        atlas.begin_frame();
        EXPECT_EQ(atlas.glyph_count(), 3u); // the galley still holds the face
    }
    atlas.begin_frame();
    EXPECT_EQ(atlas.glyph_count(), 0u);
}

TEST_F(Paint, TextThatCannotFitStopsAskingForRepaints) {
    LayoutJob job;
    TextFormat f;
    f.size = 1000;
    job.append("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 0, f);
    auto g = layout(fonts, job);
    GlyphAtlas atlas(uploader(), 4096);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    std::vector<bool> asked;
    for (int frame = 0; frame < 4; ++frame) {
        atlas.begin_frame();
        atlas.paint(*list, *g, {0, 0}, 1.0f);
        asked.push_back(atlas.needs_repaint());
    }
    EXPECT_EQ(asked, (std::vector<bool>{true, true, false, false}));
}

TEST_F(Paint, AGlyphWithoutRoomIsRasterisedOncePerFrameNotAtEveryOccurrence) {
    // Two large glyphs thousands of times over, in an atlas too small for either: each is
    // remembered as left out (at each quarter-pixel offset it meets), not rasterised again at
    // every occurrence only to be dropped.
    LayoutJob job;
    TextFormat f;
    f.size = 200;
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "AB";
    }
    job.append(text, 0, f);
    auto g = layout(fonts, job);
    GlyphAtlas atlas(uploader(), 64);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    atlas.paint(*list, *g, {0, 0}, 1.0f);
    EXPECT_TRUE(atlas.needs_repaint());
    EXPECT_GE(atlas.glyph_count(), 2u);
    EXPECT_LE(atlas.glyph_count(), 8u);
    // The next frames grow the atlas until both fit.
    for (int frame = 0; frame < 8 && atlas.needs_repaint(); ++frame) {
        atlas.begin_frame();
        atlas.paint(*list, *g, {0, 0}, 1.0f);
    }
    EXPECT_FALSE(atlas.needs_repaint());
}

TEST_F(Paint, UnderlineAndStrikeThroughStrokes) {
    LayoutJob job;
    TextFormat f;
    f.size = 16;
    f.underline = Stroke{1.5f, Color{0, 255, 0, 255}};
    f.strikethrough = Stroke{1.0f, Color{0, 0, 255, 255}};
    job.append("ab", 0, f);
    auto g = layout(fonts, job);
    GlyphAtlas atlas(uploader());
    ImDrawList* list = ImGui::GetForegroundDrawList();
    atlas.paint(*list, *g, {0, 0}, 1.0f);
    EXPECT_EQ(count_color(*list, Color{0, 255, 0, 255}), 4u); // one stroke under the run
    EXPECT_EQ(count_color(*list, Color{0, 0, 255, 255}), 4u);
}

TEST_F(Paint, AFullAtlasGrowsBetweenFrames) {
    LayoutJob job;
    TextFormat f;
    f.size = 60;
    std::string many;
    for (char c = '!'; c <= '~'; ++c) {
        many.push_back(c);
    }
    job.append(many, 0, f);
    auto g = layout(fonts, job);
    GlyphAtlas atlas(uploader(), 64);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    atlas.paint(*list, *g, {0, 0}, 1.0f);
    EXPECT_TRUE(atlas.needs_repaint());
    for (int frame = 0; frame < 8 && atlas.needs_repaint(); ++frame) {
        atlas.begin_frame();
        atlas.paint(*list, *g, {0, 0}, 1.0f);
    }
    EXPECT_FALSE(atlas.needs_repaint());
    EXPECT_GE(atlas.width(), 512);
}

} // namespace

namespace {

// Draws the draw list's quads into a coverage canvas, sampling the atlas by nearest texel, as a
// GPU would with the same vertices; every quad of ours is an axis-aligned rectangle.
std::vector<float> rasterise(const ImDrawList& list, const GlyphAtlas& atlas, int w, int h) {
    std::vector<float> canvas(static_cast<std::size_t>(w) * h, 0.0f);
    const auto& vtx = list.VtxBuffer;
    for (int q = 0; q + 3 < vtx.Size; q += 4) {
        const ImDrawVert& a = vtx[q];
        const ImDrawVert& c = vtx[q + 2];
        float alpha = static_cast<float>((a.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
        int x0 = static_cast<int>(std::floor(a.pos.x)), x1 = static_cast<int>(std::ceil(c.pos.x));
        int y0 = static_cast<int>(std::floor(a.pos.y)), y1 = static_cast<int>(std::ceil(c.pos.y));
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
                float u = a.uv.x + (c.uv.x - a.uv.x) * ((x + 0.5f - a.pos.x) / (c.pos.x - a.pos.x));
                float v = a.uv.y + (c.uv.y - a.uv.y) * ((y + 0.5f - a.pos.y) / (c.pos.y - a.pos.y));
                int tx = std::clamp(static_cast<int>(u * atlas.width()), 0, atlas.width() - 1);
                int ty = std::clamp(static_cast<int>(v * atlas.height()), 0, atlas.height() - 1);
                float cover =
                    atlas.pixels()[(static_cast<std::size_t>(ty) * atlas.width() + tx) * 4 + 3] /
                    255.0f;
                float& px = canvas[static_cast<std::size_t>(y) * w + x];
                px = px + cover * alpha * (1 - px);
            }
        }
    }
    return canvas;
}

TEST_F(Paint, TextStaysInsideItsBoxAtEveryZoom) {
    for (float zoom : {0.4f, 1.0f, 4.0f}) {
        SCOPED_TRACE(zoom);
        LayoutJob job;
        TextFormat f;
        f.size = 12 * zoom;
        job.append("The quick brown fox jumps over the lazy dog, twice: the quick brown fox.", 0,
                   f);
        job.wrap_width = 200 * zoom;
        auto g = layout(fonts, job);
        ASSERT_GE(g->rows.size(), 2u);
        GlyphAtlas atlas(uploader());
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        Vec2 origin{7, 5};
        atlas.paint(list, *g, origin, 1.0f);
        int w = static_cast<int>(origin.x + g->rect.max.x) + 40;
        int h = static_cast<int>(origin.y + g->rect.max.y) + 40;
        auto canvas = rasterise(list, atlas, w, h);
        float minx = 1e9f, maxx = -1, miny = 1e9f, maxy = -1;
        std::vector<int> row_ink(g->rows.size(), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (canvas[static_cast<std::size_t>(y) * w + x] < 0.25f) {
                    continue;
                }
                minx = std::min<float>(minx, x), maxx = std::max<float>(maxx, x);
                miny = std::min<float>(miny, y), maxy = std::max<float>(maxy, y);
                for (std::size_t r = 0; r < g->rows.size(); ++r) {
                    if (y >= origin.y + g->rows[r].rect.min.y &&
                        y < origin.y + g->rows[r].rect.max.y) {
                        ++row_ink[r];
                    }
                }
            }
        }
        // Ink lies inside the galley's box (a pixel of rounding aside) and fills it.
        EXPECT_GE(minx, origin.x + g->rect.min.x - 1);
        EXPECT_LE(maxx, origin.x + g->rect.max.x + 1);
        EXPECT_GE(miny, origin.y + g->rect.min.y - 1);
        EXPECT_LE(maxy, origin.y + g->rect.max.y + 1);
        EXPECT_GT(maxx - minx, 0.8f * g->rect.width() - 2);
        for (std::size_t r = 0; r < row_ink.size(); ++r) {
            EXPECT_GT(row_ink[r], 0) << "row " << r;
        }
    }
}

} // namespace

namespace {

// Find highlights give one range per match: each character takes the last range over it, ranges
// past the text are cut, and text at a size no atlas holds paints no glyph.
TEST_F(Paint, ManyRecolouredRangesLastOneWins) {
    const Color red{200, 0, 0, 255}, blue{0, 0, 200, 255}, green{0, 150, 0, 255};
    LayoutJob job;
    TextFormat f;
    f.size = 16;
    job.append("abcdefgh", 0, f);
    Galley g = *layout(fonts, job);
    g.recolor(0, 8, red, red);
    g.recolor(2, 4, blue, blue);
    g.recolors.push_back({6, 100, green, green});
    GlyphAtlas atlas(uploader());
    ImDrawList* list = ImGui::GetForegroundDrawList();
    atlas.paint(*list, g, {0, 0}, 1.0f);
    // Backgrounds: red [0,2) and [4,6), blue [2,4), green [6,8); glyphs: 4 red, 2 blue, 2 green.
    EXPECT_EQ(count_color(*list, red), 2 * 4u + 4 * 4u);
    EXPECT_EQ(count_color(*list, blue), 4u + 2 * 4u);
    EXPECT_EQ(count_color(*list, green), 4u + 2 * 4u);

    LayoutJob huge;
    f.size = 3000;
    huge.append("WM", 0, f);
    std::size_t before = list->VtxBuffer.size();
    atlas.paint(*list, *layout(fonts, huge), {0, 0}, 1.0f);
    EXPECT_EQ(list->VtxBuffer.size(), before);
}

} // namespace
