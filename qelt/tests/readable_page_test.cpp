// The page read in either colour scheme: in the dark one the document's own colours give way on
// screen where they would vanish against what is behind them; bullets no font has are drawn as
// the default bullet.

#include "text/contrast.hpp"
#include "view_support.hpp"

#include <imgui.h>

namespace qelt::testing {
namespace {

constexpr text::Color DARK_PAGE{30, 30, 30, 255};
constexpr text::Color DARK_TEXT{212, 212, 212, 255};
constexpr text::Color NAVY{0, 0, 128, 255};
constexpr text::Color PALE_YELLOW{255, 255, 200, 255};
constexpr text::Color YELLOW{255, 255, 0, 255};
constexpr text::Color LIGHT_CELL{240, 240, 240, 255};
constexpr text::Color CREAM{255, 255, 204, 255};

// How many vertices of the frame's draw data have colour `c`.
std::size_t painted_in(text::Color c) {
    const ImU32 want = IM_COL32(c.r, c.g, c.b, c.a);
    std::size_t n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
            n += v.col == want ? 1 : 0;
        }
    }
    return n;
}

const std::string STYLES =
    R"(<style:style style:name="Navy" style:family="text"><style:text-properties fo:color="#000080"/></style:style>)"
    R"(<style:style style:name="Marked" style:family="text"><style:text-properties fo:color="#ffffc8" fo:background-color="#ffff00"/></style:style>)"
    R"(<style:style style:name="Cream" style:family="paragraph"><style:paragraph-properties fo:background-color="#ffffcc"/></style:style>)"
    R"(<style:style style:name="Light" style:family="table-cell"><style:table-cell-properties fo:background-color="#f0f0f0"/></style:style>)";

const std::string BODY =
    R"(<text:p>plain <text:span text:style-name="Navy">navy</text:span></text:p>)"
    R"(<text:p><text:span text:style-name="Marked">marked</text:span></text:p>)"
    R"(<text:p text:style-name="Cream">on cream</text:p>)"
    R"(<table:table><table:table-column/><table:table-row>)"
    R"(<table:table-cell table:style-name="Light"><text:p>in a light cell</text:p></table:table-cell>)"
    R"(</table:table-row></table:table>)";

TEST(ReadablePage, DarkSchemeDrawsFaintTextLighterOrDarkerOnScreenOnly) {
    ViewFixture view(gui::Theme::Dark);
    view.open(make_document(BODY, STYLES));
    view.frame();
    view.frame();
    ASSERT_EQ(view.trace.paragraphs.size(), 4u);

    // Navy on the dark page becomes a lighter blue; the page's own text colour reads well and
    // stays.
    const text::Color light_navy = text::with_contrast(NAVY, DARK_PAGE);
    EXPECT_NE(light_navy, NAVY);
    EXPECT_GT(painted_in(light_navy), 0u);
    EXPECT_EQ(painted_in(NAVY), 0u);
    EXPECT_GT(painted_in(DARK_TEXT), 0u);
    // Pale text on its yellow highlight, the page's light text on a cream paragraph and on a
    // light cell become darker, each against what is right behind it.
    for (const auto& [color, behind] : {std::pair{PALE_YELLOW, YELLOW}, std::pair{DARK_TEXT, CREAM},
                                        std::pair{DARK_TEXT, LIGHT_CELL}}) {
        const text::Color shown = text::with_contrast(color, behind);
        EXPECT_NE(shown, color);
        EXPECT_GT(painted_in(shown), 0u);
    }
    EXPECT_EQ(painted_in(PALE_YELLOW), 0u);

    // The laid-out text and the document keep the document's colours.
    EXPECT_EQ(view.paragraph(0).sections.back().format.color, NAVY);
    EXPECT_EQ(view.paragraph(1).sections.back().format.color, PALE_YELLOW);
    const auto navy =
        lumo::style::resolve_style(view.shell->document->sheet, lumo::StyleFamilyTag::Text, "Navy");
    ASSERT_TRUE(navy->text_properties.color);
    EXPECT_EQ(navy->text_properties.color->blue, 128);
}

TEST(ReadablePage, LightSchemeDrawsTheDocumentsColours) {
    ViewFixture view(gui::Theme::Light);
    view.open(make_document(BODY, STYLES));
    view.frame();
    view.frame();
    ASSERT_EQ(view.trace.paragraphs.size(), 4u);
    EXPECT_GT(painted_in(NAVY), 0u);
    // Even where it reads badly: the light scheme is the document's own paper.
    EXPECT_GT(painted_in(PALE_YELLOW), 0u);
    EXPECT_EQ(painted_in(text::with_contrast(PALE_YELLOW, YELLOW)), 0u);
}

std::string bullets_style(std::string_view level1, std::string_view level2) {
    return std::string(R"(<text:list-style style:name="L">)") +
           R"(<text:list-level-style-bullet text:level="1" text:bullet-char=")" +
           std::string(level1) + R"("/>)" +
           R"(<text:list-level-style-number text:level="2" style:num-format="1" style:num-prefix=")" +
           std::string(level2) + R"("/>)" + "</text:list-style>";
}

// Labels as the trace recorded them, one per paragraph ("-" for none).
std::vector<std::string> labels(const ViewFixture& view) {
    std::vector<std::string> out;
    for (const auto& p : view.trace.paragraphs) {
        out.push_back(p.label.value_or("-"));
    }
    return out;
}

TEST(ReadablePage, BulletsNoFontHasAreDrawnAsTheDefaultBullet) {
    const std::string list =
        R"(<text:list text:style-name="L"><text:list-item><text:p>a</text:p>)"
        R"(<text:list><text:list-item><text:p>b</text:p></text:list-item></text:list>)"
        R"(</text:list-item></text:list>)";
    struct Case {
        const char* bullet;
        const char* prefix;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // Bullets of symbol fonts that are not installed (nor is any font that has them).
        {"\uF0B7", "", {"\u2022", "1"}},
        {"\uF095", "", {"\u2022", "1"}},
        // A bullet some font has is drawn as it is.
        {"\u2013", "", {"\u2013", "1"}},
        // A number has no stand-in: its label is drawn as it is.
        {"\uF0B7", "\uF095", {"\u2022", "\uF0951"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bullet);
        ViewFixture view;
        view.open(make_document(list, bullets_style(c.bullet, c.prefix)));
        view.frame();
        view.frame();
        EXPECT_EQ(labels(view), c.want);
    }
}

} // namespace
} // namespace qelt::testing
