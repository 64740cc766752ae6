// The many-large-pictures document, scaled down, scrolled end to end in the headless window with a
// small picture budget: the textures never hold more than the budget, the process's memory does not
// grow with the pictures, only pictures near the view are decoded, and a picture dropped to make
// room is decoded and drawn again when it comes back into view.

#include "image/image.hpp"
#include "lumo-core/package.hpp"
#include "stages.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr std::size_t PICTURES = 12;
constexpr std::uint32_t SIDE = 640;
constexpr std::size_t MIB = std::size_t{1} << 20;

// Resident memory of this process in bytes, from /proc.
std::size_t resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return static_cast<std::size_t>(std::atoll(line.c_str() + 6)) * 1024;
        }
    }
    return 0;
}

struct PicturesWindow {
    big_doc::Window window;
    lumo::flow::FlowTrace trace;
    std::size_t most_held = 0;
    std::size_t most_resident = 0;

    explicit PicturesWindow(std::size_t budget) {
        window.shell.show_side_panel = false;
        window.shell.picture_textures.budget = budget;
        EXPECT_TRUE(big_doc::open(
            window, big_doc::make_package(big_doc::Shape::LargePictures, PICTURES, SIDE)));
    }

    const lumo::pictures::PictureTextureCache& cache() const {
        return window.shell.picture_textures;
    }

    bool waiting() const {
        return std::ranges::any_of(trace.shapes,
                                   [](const auto& s) { return s.kind == "picture-waiting"; });
    }

    void record() {
        most_held = std::max(most_held, cache().held);
        most_resident = std::max(most_resident, resident());
    }

    // Frames until no picture near the view waits for its decoding.
    void settle() {
        for (int i = 0; i < 4 * static_cast<int>(PICTURES); ++i) {
            trace = {};
            window.shell.view.trace = &trace;
            window.frame();
            window.shell.view.trace = nullptr;
            record();
            if (!waiting()) {
                return;
            }
        }
        ADD_FAILURE() << "pictures still wait for decoding";
    }

    void scroll_to(float fraction) {
        window.scroll_to(fraction);
        record();
        settle();
    }

    bool held(std::size_t i) const {
        auto found = cache().entries.find("Pictures/large" + std::to_string(i) + ".png");
        return found != cache().entries.end() && found->second.texture.has_value();
    }
};

TEST(LargePictures, GeneratedPicturesAreDistinctAndReadable) {
    std::string a = big_doc::large_png(SIDE, 0);
    std::string b = big_doc::large_png(SIDE, 1);
    EXPECT_NE(a, b);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    auto decoded = image::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, SIDE);
    EXPECT_EQ(decoded->height, SIDE);
}

TEST(LargePictures, OnlyPicturesNearTheViewAreDecodedAtTheSizeTheyAreDrawn) {
    PicturesWindow view(lumo::pictures::DEFAULT_BUDGET);
    view.settle();
    EXPECT_GE(view.cache().decodes, 1u);
    EXPECT_LE(view.cache().decodes, 4u);
    EXPECT_TRUE(view.held(0));
    EXPECT_FALSE(view.held(PICTURES - 1));
    // Every picture's place is known without decoding it: the page is as tall as all of them.
    std::size_t known = 0;
    for (const auto& [link, entry] : view.cache().entries) {
        known += entry.size == lumo::pictures::PixelSize{SIDE, SIDE} ? 1 : 0;
    }
    EXPECT_EQ(known, PICTURES);
    // Drawn 16 cm wide at zoom 1: smaller than the picture itself.
    const gui::Texture& first = *view.cache().entries.at("Pictures/large0.png").texture;
    EXPECT_LT(first.width, static_cast<int>(SIDE));
    EXPECT_GE(first.width, 400);
    EXPECT_EQ(first.width, first.height);
}

TEST(LargePictures, ZoomingInUploadsThePictureLargerUpToItsOwnSize) {
    PicturesWindow view(lumo::pictures::DEFAULT_BUDGET);
    view.settle();
    auto first = [&] { return *view.cache().entries.at("Pictures/large0.png").texture; };
    const int at_one = first().width;
    view.window.shell.zoom = 1.25f;
    view.settle();
    // A little larger is drawn from the same texture.
    EXPECT_EQ(first().width, at_one);
    view.window.shell.zoom = 2.0f;
    view.settle();
    EXPECT_EQ(first().width, static_cast<int>(SIDE));
    EXPECT_LE(view.most_held, lumo::pictures::DEFAULT_BUDGET);
}

TEST(LargePictures, ScrolledEndToEndStaysWithinTheBudgetAndDrawsDroppedPicturesAgain) {
    // Room for about three pictures as drawn: scrolling through twelve must drop some.
    const std::size_t budget = 3 * MIB;
    PicturesWindow view(budget);
    view.settle();
    const std::size_t start = resident();
    ASSERT_TRUE(view.held(0));
    for (int step = 1; step <= 20; ++step) {
        view.scroll_to(static_cast<float>(step) / 20.0f);
    }
    EXPECT_TRUE(view.held(PICTURES - 1));
    EXPECT_FALSE(view.held(0)) << "the first picture should have been dropped to make room";
    EXPECT_LE(view.most_held, budget);
    EXPECT_GE(view.cache().decodes, PICTURES);
    // What the pictures cost while scrolling stays near the budget, not near all the pictures
    // decoded (12 x 1.6 MiB); the slack covers the page's own caches.
#ifndef QELT_SANITIZED
    // (The address sanitizer keeps freed memory aside for a while, so it is not measured there.)
    EXPECT_LT(view.most_resident, start + budget + 24 * MIB);
#else
    (void)start;
#endif

    const std::uint64_t decodes = view.cache().decodes;
    view.scroll_to(0.0f);
    EXPECT_TRUE(view.held(0));
    EXPECT_GT(view.cache().decodes, decodes);
    const auto& shapes = view.trace.shapes;
    EXPECT_TRUE(std::ranges::any_of(shapes, [](const auto& s) { return s.kind == "picture"; }));
    EXPECT_LE(view.most_held, budget);
}

} // namespace
