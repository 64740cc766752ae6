#include "text/paint.hpp"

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
    // Two recoloured glyphs, two in the section's colour, two background quads.
    EXPECT_EQ(count_color(*list, Color{200, 0, 0, 255}), 8u);
    EXPECT_EQ(count_color(*list, Color{10, 20, 30, 255}), 8u);
    EXPECT_EQ(count_color(*list, Color{0, 0, 200, 255}), 8u);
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
    EXPECT_EQ(count_color(*list, Color{0, 255, 0, 255}), 8u);
    EXPECT_EQ(count_color(*list, Color{0, 0, 255, 255}), 8u);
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
