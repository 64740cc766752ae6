// The embedding rules of a face's OS/2 table, and whether the PDF writer takes a face.

#include "font_fixture.hpp"
#include "lumo-fonts/fonts.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace lumo::fonts;

namespace {

std::vector<std::uint8_t> table(std::size_t size,
                                std::vector<std::pair<std::size_t, std::int32_t>> values) {
    std::vector<std::uint8_t> t(size, 0);
    for (auto [offset, value] : values) {
        t[offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        t[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return t;
}

TEST(FontEmbedding, RulesByVersionAndBits) {
    struct Case {
        std::uint16_t version;
        std::uint16_t fs_type;
        std::optional<EmbeddingRefusal> want;
    };
    const Case cases[] = {
        {1, 0x0000, std::nullopt},
        {1, 0x0002, EmbeddingRefusal::Restricted},
        {1, 0x0006, std::nullopt}, // preview and print beside the restricted bit
        {0, 0x0008, std::nullopt},
        {2, 0x0001, EmbeddingRefusal::Restricted}, // an unknown usage without 4 or 8
        {4, 0x0002, EmbeddingRefusal::Restricted},
        {4, 0x0006, std::nullopt}, // from version 3 on only the value 2 restricts
        {3, 0x0001, std::nullopt},
        {2, 0x0100, EmbeddingRefusal::NoSubsetting},
        {4, 0x0104, EmbeddingRefusal::NoSubsetting},
        {1, 0x0100, std::nullopt}, // no-subsetting is only read from version 2 on
        {4, 0x0200, std::nullopt}, // bitmap-only is not examined
    };
    for (const Case& c : cases) {
        const auto os2 = table(96, {{0, c.version}, {8, c.fs_type}});
        EXPECT_EQ(embedding_refusal(os2), c.want) << c.version << " " << c.fs_type;
    }
    EXPECT_EQ(embedding_refusal(std::nullopt), EmbeddingRefusal::NoTable);
    // A table too short for fsType reads it as 0.
    EXPECT_EQ(embedding_refusal(table(8, {{0, 4}})), std::nullopt);
}

TEST(FontEmbedding, PermissionAndThePdfWritersOutlines) {
    const std::vector<std::uint8_t> dejavu =
        qelt_test::read_bytes(std::string(qelt_test::DEJAVU) + "DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool permitted;
        bool embeddable;
    };
    const Case cases[] = {
        {"as installed", dejavu, true, true},
        {"without OS/2", qelt_test::with_table_renamed(dejavu, "OS/2", "XS/2"), false, false},
        {"without head", qelt_test::with_table_renamed(dejavu, "head", "xead"), false, false},
        // Colour bitmaps only: the face itself allows embedding, the PDF writer takes no outlines.
        {"bitmaps only", qelt_test::with_table_renamed(dejavu, "glyf", "CBDT"), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(embedding_permitted(c.bytes, 0), c.permitted) << c.name;
        const FontBytes shared = std::make_shared<const std::vector<std::uint8_t>>(c.bytes);
        EXPECT_EQ(embeddable_face(shared, 0), c.embeddable) << c.name;
    }
    EXPECT_FALSE(embeddable_face(nullptr, 0));
}

} // namespace
