// Pictures in frames: sizes, the search among a frame's pictures, and the texture cache.

#include "image/image.hpp"
#include "view_support.hpp"

#include <fstream>

namespace qelt::testing {
namespace {

// A document of `body` that keeps the package (and so the picture) of the welcome sample.
lumo::Document with_welcome_pictures(std::string_view body) {
    // Binary mode keeps the bytes of the zip package as they are on platforms that translate line
    // endings.
    std::ifstream in(QELT_SAMPLES_DIR "/welcome.odt", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces make the end-of-stream iterator.
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto welcome = lumo::package::load_document(bytes);
    EXPECT_TRUE(welcome.has_value());
    lumo::Document document = make_document(body);
    document.package = std::move(welcome->package);
    return document;
}

// Reads the size from the picture itself, apart from the page's own loading, so the expected sizes
// follow the sample if its picture is replaced.
image::Size picture_size() {
    std::ifstream in(QELT_SAMPLES_DIR "/welcome.odt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto package = lumo::package::open_package(bytes);
    const lumo::Part* part = lumo::package::find_part(package->parts, "Pictures/pages.png");
    // The span only views the part's bytes, so the package has to stay alive until the size is
    // read.
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(part->data.data()),
                                       part->data.size());
    return *image::read_size(data, image::Format::Png);
}

// Placeholders are kept beside pictures so that a frame with nothing to show still holds its
// place, and the tests can index the result in the order of the frames.
std::vector<lumo::flow::TracedShape> pictures(const ViewFixture& view) {
    std::vector<lumo::flow::TracedShape> out;
    for (const auto& s : view.trace.shapes) {
        if (s.kind == "picture" || s.kind == "placeholder") {
            out.push_back(s);
        }
    }
    return out;
}

TEST(Pictures, SizesFromTheFrameOrTheNaturalProportions) {
    ViewFixture view;
    view.open(with_welcome_pictures(
        R"(<draw:frame><draw:image xlink:href="Pictures/pages.png"/></draw:frame>)"
        R"(<draw:frame svg:width="20in" svg:height="1in"><draw:image xlink:href="Pictures/pages.png"/></draw:frame>)"
        R"(<draw:frame svg:width="1in"><draw:image xlink:href="Pictures/pages.png"/></draw:frame>)"));
    view.frame();
    image::Size natural = picture_size();
    // Height per unit of width: a width times this gives the height that keeps the proportions.
    float ratio = static_cast<float>(natural.height) / static_cast<float>(natural.width);
    auto shapes = pictures(view);
    ASSERT_EQ(shapes.size(), 3u);
    for (const auto& s : shapes) {
        EXPECT_EQ(s.kind, "picture");
    }
    // A frame that gives no size gets the full column width here, and its height follows from the
    // ratio, rounded up.
    EXPECT_FLOAT_EQ(shapes[0].rect.width(), 468.0f);
    EXPECT_FLOAT_EQ(shapes[0].rect.height(), std::ceil(468.0f * ratio));
    // Width limited by the column, height as the frame says: not the natural proportions.
    EXPECT_FLOAT_EQ(shapes[1].rect.width(), 468.0f);
    // An inch is 72 units, so the 20in asked for would be 1440 and is cut to 468, while the 1in
    // height stays 72.
    EXPECT_FLOAT_EQ(shapes[1].rect.height(), 72.0f);
    EXPECT_FLOAT_EQ(shapes[2].rect.width(), 72.0f);
    EXPECT_FLOAT_EQ(shapes[2].rect.height(), std::ceil(72.0f * ratio));
}

TEST(Pictures, FirstLoadablePictureAndCachedFailures) {
    ViewFixture view;
    // The first frame falls through to its second image, the second has no image that can be
    // shown, and the third names the same part as the first without the leading ./.
    view.open(with_welcome_pictures(
        R"(<draw:frame svg:width="1in" svg:height="1in"><draw:image xlink:href="Pictures/missing.png"/>)"
        R"(<draw:image xlink:href="./Pictures/pages.png"/></draw:frame>)"
        R"(<draw:frame svg:width="1in" svg:height="1in"><draw:image xlink:href="https://example.org/a.png"/>)"
        R"(<draw:image xlink:href="content.xml"/></draw:frame>)"
        R"(<draw:frame svg:width="1in" svg:height="1in"><draw:image xlink:href="Pictures/pages.png"/></draw:frame>)"));
    view.frame();
    auto shapes = pictures(view);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].kind, "picture");
    EXPECT_EQ(shapes[1].kind, "placeholder");
    EXPECT_EQ(shapes[2].kind, "picture");
    const auto& entries = view.shell->picture_textures.entries;
    // One entry for each link as written: two from the first frame, two from the second and one
    // from the third. Links that failed are counted too.
    ASSERT_EQ(entries.size(), 5u);
    for (const char* unshowable :
         {"Pictures/missing.png", "https://example.org/a.png", "content.xml"}) {
        EXPECT_FALSE(entries.at(unshowable).size.has_value()) << unshowable;
        EXPECT_FALSE(entries.at(unshowable).texture.has_value()) << unshowable;
    }
    // The same part under two links: two textures, both premultiplied.
    const auto& dotted = entries.at("./Pictures/pages.png").texture;
    const auto& plain = entries.at("Pictures/pages.png").texture;
    ASSERT_TRUE(dotted.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(dotted->id, plain->id);
    EXPECT_TRUE(plain->premultiplied);
    // Later frames answer from the cache.
    view.frame();
    EXPECT_EQ(view.shell->picture_textures.entries.size(), 5u);
}

TEST(Pictures, OneLinkDrawnSmallAndLargeSettlesOnOneTextureLargeEnoughForBoth) {
    ViewFixture view;
    view.open(with_welcome_pictures(
        R"(<draw:frame svg:width="0.5in"><draw:image xlink:href="Pictures/pages.png"/></draw:frame>)"
        R"(<draw:frame svg:width="6in"><draw:image xlink:href="Pictures/pages.png"/></draw:frame>)"));
    // Both frames share one cache entry, so the counts are taken only after a few frames have let
    // its texture settle.
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    // A reference, so cache.decodes further down reads the live count, while decodes and texture
    // are copies taken here.
    const lumo::pictures::PictureTextureCache& cache = view.shell->picture_textures;
    const std::uint64_t decodes = cache.decodes;
    const gui::Texture texture = *cache.entries.at("Pictures/pages.png").texture;
    const image::Size natural = picture_size();
    // The wider use decides: 6in at 72 to the inch is 432 pixels, against 36 for 0.5in. A picture
    // narrower than 432 keeps its own width.
    EXPECT_EQ(static_cast<std::uint32_t>(texture.width), std::min(natural.width, 432u));
    // Later frames decode nothing more.
    view.frame();
    view.frame();
    EXPECT_EQ(cache.decodes, decodes);
    ASSERT_EQ(pictures(view).size(), 2u);
    EXPECT_EQ(pictures(view)[0].kind, "picture");
    EXPECT_EQ(pictures(view)[1].kind, "picture");
}

} // namespace
} // namespace qelt::testing
