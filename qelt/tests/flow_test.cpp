// The screen flow in the headless harness: what each paragraph was laid out as, what was painted
// around it and where the view was asked to scroll.

#include "flow/flow_internal.hpp"
#include "view_support.hpp"

#include <algorithm>
#include <cmath>

namespace qelt::testing {
namespace {

using lumo::flow::TracedParagraph;
using richedit::MappedSpan;

// Gives a braced list its vector type, so that an expected map can stand inside EXPECT_EQ, where
// bare braces would not compile.
std::vector<MappedSpan> spans(std::initializer_list<MappedSpan> list) {
    return list;
}

// Lays out a body that must give exactly one paragraph and returns a copy of it, since the view
// and its trace end with this function. A fatal ASSERT cannot stand in a function that returns a
// value, so a wrong count is only recorded, and an empty trace yields a default paragraph instead
// of an index out of range.
TracedParagraph only_paragraph(std::string_view body, std::string_view styles = "") {
    ViewFixture view;
    view.open(make_document(body, styles));
    view.frame();
    view.frame();
    EXPECT_EQ(view.trace.paragraphs.size(), 1u);
    return view.trace.paragraphs.empty() ? TracedParagraph{} : view.paragraph(0);
}

// The test sets the flag once and never takes it back. The page can show in the second frame only
// if the first one, besides drawing nothing, ended the state the flag stands for.
TEST(Flow, FirstFrameAfterAnOpenShowsNothingThenThePage) {
    ViewFixture view;
    view.open(make_document("<text:p>Hello</text:p>"));
    view.shell->document_just_opened = true;
    view.frame();
    EXPECT_TRUE(view.trace.paragraphs.empty());
    view.frame();
    ASSERT_EQ(view.trace.paragraphs.size(), 1u);
    EXPECT_EQ(view.paragraph(0).text, "Hello");
    EXPECT_EQ(view.paragraph(0).path, (richedit::BlockPath{0}));
}

// Checks that stepping over blocks changes neither the numbering nor the positions. The top-level
// blocks are the paragraphs 0 to 299, the first list at 300, "between" at 301 and the continuing
// list at 302.
TEST(Flow, BlocksAwayFromTheViewAreEstimatedAndSteppedOver) {
    // Three hundred paragraphs, a list whose numbering continues after them, and more text.
    std::string body;
    for (int i = 0; i < 300; ++i) {
        body += "<text:p>Paragraph " + std::to_string(i) + "</text:p>";
    }
    // The one item here takes number 1, so the continuing list must show "2.". That holds only if
    // the first list's items are counted even when it is stepped over without a layout.
    std::string list = "<text:list text:style-name=\"N\"><text:list-item><text:p>item</text:p>"
                       "</text:list-item></text:list>";
    body += list + "<text:p>between</text:p>" +
            "<text:list text:style-name=\"N\" text:continue-numbering=\"true\">"
            "<text:list-item><text:p>next</text:p></text:list-item></text:list>";
    std::string styles =
        "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" "
        "style:num-format=\"1\" style:num-suffix=\".\"/></text:list-style>";
    ViewFixture view;
    view.open(make_document(body, styles));
    view.frame();
    // The first frame lays out the first screen only; the rest is estimated.
    std::vector<TracedParagraph> first = view.trace.paragraphs;
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), 100u);
    EXPECT_EQ(first.front().path, (richedit::BlockPath{0}));
    EXPECT_GT(view.shell->screen_text->paragraphs.index.unmeasured, 0u);
    // At the end of the document the list continues its numbering from the one stepped over.
    view.frame();
    view.frame_scrolled_to(-1.0f, 1.0f);
    view.frame();
    std::vector<TracedParagraph> at_end = view.trace.paragraphs;
    ASSERT_FALSE(at_end.empty());
    EXPECT_EQ(at_end.back().text, "next");
    EXPECT_EQ(at_end.back().label, std::optional<std::string>("2."));
    // Once every block is measured, the top of the page is where the first frame put it.
    for (int i = 0; i < 100 && view.shell->screen_text->paragraphs.index.unmeasured > 0; ++i) {
        view.frame();
    }
    EXPECT_EQ(view.shell->screen_text->paragraphs.index.unmeasured, 0u);
    view.frame_scrolled_to(0.0f);
    view.frame();
    // Tops and bottoms are compared exactly. The first screen was laid out while the blocks below
    // it were still guesses, and replacing those guesses must not move it by even a fraction of a
    // point.
    for (const TracedParagraph& p : first) {
        const TracedParagraph* again = view.traced(p.path);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->box.min.y, p.box.min.y);
        EXPECT_EQ(again->box.max.y, p.box.max.y);
    }
}

// Corrected heights above the view would push its content up or down unless the scroll position is
// changed by the same amount. This test follows one paragraph through the corrections and demands
// that its top never moves.
TEST(Flow, TheBlockLookedAtStaysPutWhileEstimatesAboveItAreCorrected) {
    // Paragraphs of one to five lines, which the estimates do not get exactly.
    std::string body;
    for (int i = 0; i < 400; ++i) {
        body += "<text:p>" + std::to_string(i);
        // The number of words goes 0, 7, 14, 21, 28, 35, 2, 9 and so on. As 7 and 40 share no
        // factor, each count from 0 to 39 comes up once in 40 paragraphs, and neighbours differ in
        // height.
        for (int w = 0; w < (i * 7) % 40; ++w) {
            body += " wording";
        }
        body += "</text:p>";
    }
    ViewFixture view;
    view.open(make_document(body));
    // Input in a frame keeps it from measuring ahead: only what comes near the view is measured,
    // and the blocks above it stay estimated. (A frame without input measures ahead for as long
    // as its time allows, which with warm caches may be all of them. A pointer that moves is no
    // input event: Shift pressed and released is.)
    view.harness.key_down(SDLK_LSHIFT);
    view.frame();
    // The press falls into the frame before and the release into the scrolled one, so both frames
    // have an input event and neither measures ahead.
    view.harness.key_up(SDLK_LSHIFT);
    view.frame_scrolled_to(6000.0f);
    const lumo::flow::TracedParagraph* middle = nullptr;
    // Paragraphs are traced from the top down, so the last one that starts at or above 380 is the
    // one lying across that height, well inside the view.
    for (const auto& p : view.trace.paragraphs) {
        if (p.box.min.y <= 380.0f) {
            middle = &p;
        }
    }
    ASSERT_NE(middle, nullptr);
    // The path and the height are copied out here because `middle` points into the trace, which
    // the next frame replaces.
    const richedit::BlockPath path = middle->path;
    const float y = middle->box.min.y;
    // Both are references into the view's own state, not copies: the loop's condition and
    // height_above() see the values as the later frames change them.
    const auto& index = view.shell->screen_text->paragraphs.index;
    const auto& records = view.shell->screen_text->paragraphs.blocks.at(
        lumo::edit::body_text(view.shell->document->content));
    // Adds up the recorded heights of the top-level blocks before the chosen one, whether measured
    // or still guessed. The first step of the path is the index among the body's children, which
    // is also the index into the records.
    auto height_above = [&] {
        double sum = 0;
        for (std::size_t i = 0; i < path.front(); ++i) {
            sum += records[i].height;
        }
        return sum;
    };
    const double above = height_above();
    // If nothing were left to measure, the loop below would not run and the test would pass
    // without having checked anything.
    ASSERT_GT(index.unmeasured, 0u);
    for (int i = 0; i < 100 && index.unmeasured > 0; ++i) {
        view.frame();
        // Looked up by path in each frame, since the paragraph's place in the trace depends on
        // which blocks were laid out around it.
        const lumo::flow::TracedParagraph* again = view.traced(path);
        ASSERT_NE(again, nullptr) << "frame " << i;
        EXPECT_EQ(again->box.min.y, y) << "frame " << i;
    }
    EXPECT_EQ(index.unmeasured, 0u);
    // The estimates above it were corrected.
    EXPECT_NE(height_above(), above);
}

// Percentages are taken of the inherited size, and a paragraph without any size gets 12 points.
// The colour on the span gives "b" a section of its own, so that the two sizes can be read
// separately.
TEST(Flow, SizesFromPercentAndDefault) {
    std::string styles =
        R"(<style:style style:name="Big" style:family="paragraph"><style:text-properties fo:font-size="150%"/></style:style>)"
        R"(<style:style style:name="Plain" style:family="text"><style:text-properties fo:color="#ff0000"/></style:style>)";
    TracedParagraph big = only_paragraph(
        R"(<text:p text:style-name="Big">a<text:span text:style-name="Plain">b</text:span></text:p>)",
        styles);
    ASSERT_EQ(big.sections.size(), 2u);
    // 150% of the default 12 points is 18. The span below takes 150% of that 18, which gives 27.
    EXPECT_FLOAT_EQ(big.sections[0].format.size, 18.0f);
    // The span inherits the percentage and applies it again to the paragraph's size.
    EXPECT_FLOAT_EQ(big.sections[1].format.size, 27.0f);
    EXPECT_EQ(big.sections[1].format.color, (text::Color{255, 0, 0, 255}));
    TracedParagraph plain = only_paragraph("<text:p>x</text:p>");
    EXPECT_FLOAT_EQ(plain.sections.at(0).format.size, 12.0f);
    EXPECT_EQ(plain.sections.at(0).format.color, text::Color::black());
}

// An empty paragraph still needs a line with a height, for the cursor to stand in. The space shown
// for it covers 0 to 1 in the laid out text but 0 to 0 in the document, so it adds no position
// that could be edited.
TEST(Flow, EmptyParagraphIsOneAtomicSpace) {
    TracedParagraph p = only_paragraph("<text:p/>");
    EXPECT_EQ(p.text, " ");
    EXPECT_EQ(p.spans, spans({{0, 1, 0, 0, true}}));
    EXPECT_GT(p.box.height(), 10.0f);
}

// One row of the table below. In a span the first two numbers are a range of the shown text, the
// next two the range of document positions it stands for, and the flag marks a piece that counts
// as a whole. A tab after "a" is {1, 5, 1, 2, true}: four spaces on the screen, one position in
// the document.
struct SpanCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    const char* body;
    const char* text;
    std::vector<MappedSpan> spans;
};

class SpanMaps : public ::testing::TestWithParam<SpanCase> {};

// Text and map are checked together because the spans index into this very text: an edit lands in
// the right place only if both agree.
TEST_P(SpanMaps, TextAndMap) {
    TracedParagraph p = only_paragraph(GetParam().body);
    EXPECT_EQ(p.text, GetParam().text);
    EXPECT_EQ(p.spans, GetParam().spans);
}

// Plain characters, counted spaces and line breaks map one to one and join into a single span,
// while an atomic piece splits it. A note's citation and a field's text are shown but take no
// position, as in {1, 2, 1, 1, true}, so the "b" after a note keeps position 1. A field gives one
// such piece for each text node. A space count of 0 shows nothing, and one that is not a number
// counts as 1.
INSTANTIATE_TEST_SUITE_P(
    Flow, SpanMaps,
    ::testing::Values(
        SpanCase{
            "spaces", R"(<text:p>a<text:s text:c="3"/>b</text:p>)", "a   b", {{0, 5, 0, 5, false}}},
        // Counts above 256 are capped the same way as by the editing operations.
        SpanCase{
            "many_spaces",
            R"(<text:p><text:s text:c="300"/></text:p>)",
            "                                                                                      "
            "                                                                                      "
            "                                                                                    ",
            {{0, 256, 0, 256, false}}},
        SpanCase{"zero_spaces",
                 R"(<text:p>a<text:s text:c="0"/>b</text:p>)",
                 "ab",
                 {{0, 2, 0, 2, false}}},
        SpanCase{"unreadable_count",
                 R"(<text:p>a<text:s text:c="x"/>b</text:p>)",
                 "a b",
                 {{0, 3, 0, 3, false}}},
        SpanCase{"tab",
                 "<text:p>a<text:tab/>b</text:p>",
                 "a    b",
                 {{0, 1, 0, 1, false}, {1, 5, 1, 2, true}, {5, 6, 2, 3, false}}},
        SpanCase{
            "line_break", "<text:p>a<text:line-break/>b</text:p>", "a\nb", {{0, 3, 0, 3, false}}},
        SpanCase{"note",
                 "<text:p>a<text:note><text:note-citation>1</text:note-citation><text:note-body>"
                 "<text:p>body</text:p></text:note-body></text:note>b</text:p>",
                 "a1b",
                 {{0, 1, 0, 1, false}, {1, 2, 1, 1, true}, {2, 3, 1, 2, false}}},
        SpanCase{"date_field",
                 "<text:p>a<text:date>today<text:span>x</text:span></text:date></text:p>",
                 "atodayx",
                 {{0, 1, 0, 1, false}, {1, 6, 1, 1, true}, {6, 7, 1, 1, true}}},
        SpanCase{"skipped",
                 "<text:p>a<text:soft-page-break/><office:annotation><text:p>n</text:p>"
                 "</office:annotation>b</text:p>",
                 "ab",
                 {{0, 2, 0, 2, false}}}),
    [](const auto& test) { return std::string(test.param.name); });

// The citation is shown at 0.7 of the text around it, 8.4 points here. That product is not exact
// in floating point, hence the tolerance. The size is cut on top of the alignment, so the citation
// needs a section of its own.
TEST(Flow, NoteCitationIsSmallerAndRaised) {
    TracedParagraph p = only_paragraph(
        "<text:p>a<text:note><text:note-citation>1</text:note-citation></text:note></text:p>");
    ASSERT_EQ(p.sections.size(), 2u);
    EXPECT_NEAR(p.sections[1].format.size, 12.0f * 0.7f, 1e-4);
    EXPECT_EQ(p.sections[1].format.valign, text::VAlign::Top);
}

// The link's colour wins even over a colour its own text style sets: the red of the style must not
// appear, neither in the text nor in the underline.
TEST(Flow, LinksTakeTheLinkColourAndAnUnderline) {
    std::string styles =
        R"(<style:style style:name="Red" style:family="text"><style:text-properties fo:color="#ff0000"/></style:style>)";
    TracedParagraph p = only_paragraph(
        R"(<text:p><text:a xlink:href="https://x.org" text:style-name="Red">link</text:a></text:p>)",
        styles);
    ASSERT_EQ(p.sections.size(), 1u);
    EXPECT_EQ(p.sections[0].format.color, (text::Color{26, 95, 180, 255}));
    EXPECT_EQ(p.sections[0].format.underline, (text::Stroke{1.0f, {26, 95, 180, 255}}));
}

TEST(Flow, MarginsIndentAlignmentAndBorders) {
    std::string styles =
        R"(<style:style style:name="P" style:family="paragraph"><style:paragraph-properties)"
        R"( fo:margin-left="20pt" fo:margin-right="10pt" fo:margin-top="6pt" fo:text-indent="5pt")"
        R"( fo:text-align="center" fo:border-left="0.1pt solid #00ff00" fo:background-color="#ffff00"/></style:style>)";
    ViewFixture view;
    view.open(make_document(R"(<text:p text:style-name="P">x</text:p>)", styles));
    view.frame();
    const TracedParagraph& p = view.paragraph(0);
    // Page width 612 with 72-point margins: a 468-point column.
    EXPECT_FLOAT_EQ(p.box.width(), 468.0f);
    // Left and right margins take 20 + 10 points and the positive indent another 5, so 433 points
    // are left for the words. The box itself keeps the full column width, as the check above
    // shows.
    EXPECT_FLOAT_EQ(p.wrap_width, 468.0f - 30.0f - 5.0f);
    // For centred text the origin is the middle of the space for the words, not its left end: 20
    // of margin, 5 of indent and half of 433 give 241.5 points from the box's edge.
    EXPECT_FLOAT_EQ(p.origin.x, p.box.min.x + 25.0f + p.wrap_width / 2.0f);
    EXPECT_EQ(p.halign, text::HAlign::Center);
    // The loop checks only the shapes it meets. These two flags make the test fail when a border
    // or a background was not painted at all.
    bool border = false;
    bool background = false;
    for (const auto& s : view.trace.shapes) {
        if (s.kind == "border") {
            border = true;
            EXPECT_FLOAT_EQ(s.rect.min.x, p.box.min.x); // on the box's edge, not at the margin
            // The style asks for 0.1 points; a border is never thinner on the screen than one, or
            // it would hardly be seen.
            EXPECT_FLOAT_EQ(s.width, 1.0f);
            EXPECT_EQ(s.color, (text::Color{0, 255, 0, 255}));
        }
        if (s.kind == "background") {
            background = true;
            EXPECT_EQ(s.rect, p.box);
        }
    }
    EXPECT_TRUE(border);
    EXPECT_TRUE(background);
}

// A negative indent counts as none. Taken literally, it would start the text 10 points left of the
// box and widen the wrapping to 478.
TEST(Flow, NegativeIndentDoesNotShift) {
    std::string styles =
        R"(<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:text-indent="-10pt"/></style:style>)";
    TracedParagraph p = only_paragraph(R"(<text:p text:style-name="P">x</text:p>)", styles);
    EXPECT_FLOAT_EQ(p.origin.x, p.box.min.x);
    EXPECT_FLOAT_EQ(p.wrap_width, 468.0f);
}

class PageBreaks : public ::testing::TestWithParam<gui::Theme> {};

// Two breaks in a row must give two rules and not be merged into one, with the same spacing in
// both themes. Only the colour depends on the theme.
TEST_P(PageBreaks, TwoRulesWithSpaceAroundEach) {
    ViewFixture view(GetParam());
    view.open(make_document(
        "<text:p>a</text:p><text:soft-page-break/><text:soft-page-break/><text:p>b</text:p>"));
    view.frame();
    std::vector<lumo::flow::TracedShape> rules;
    for (const auto& s : view.trace.shapes) {
        if (s.kind == "rule") {
            rules.push_back(s);
        }
    }
    ASSERT_EQ(rules.size(), 2u);
    text::Color expected =
        GetParam() == gui::Theme::Dark ? text::Color{64, 64, 64, 77} : text::Color{0, 0, 0, 77};
    EXPECT_EQ(rules[0].color, expected);
    // Each break takes a strip 17 points high with its rule at the middle: 8.5 points from the
    // paragraph to the first rule, 17 from rule to rule and 8.5 down to the next paragraph, 34 in
    // all.
    EXPECT_FLOAT_EQ(rules[0].rect.min.y - view.paragraph(0).box.max.y, 8.5f);
    EXPECT_FLOAT_EQ(rules[1].rect.min.y - rules[0].rect.min.y, 17.0f);
    EXPECT_FLOAT_EQ(view.paragraph(1).box.min.y - rules[1].rect.min.y, 8.5f);
}

INSTANTIATE_TEST_SUITE_P(Flow, PageBreaks, ::testing::Values(gui::Theme::Light, gui::Theme::Dark),
                         [](const auto& test) {
                             return std::string(test.param == gui::Theme::Light ? "light" : "dark");
                         });

// The request is an index into the outline, which counts headings inside a section but not those
// inside a list. Index 1 is therefore "Two", though it is the third paragraph laid out. Counting
// the list's heading as well would scroll to paragraph 1 instead.
TEST(Flow, OutlineRequestScrollsToTheHeadingSkippingNestedOnes) {
    ViewFixture view;
    view.open(make_document(
        R"(<text:h text:outline-level="1">One</text:h>)"
        R"(<text:list><text:list-item><text:h>In a list</text:h></text:list-item></text:list>)"
        R"(<text:section><text:h text:outline-level="2">Two</text:h></text:section>)"));
    view.shell->view.outline_request = 1;
    view.frame();
    ASSERT_EQ(view.trace.scrolls.size(), 1u);
    EXPECT_EQ(view.trace.scrolls[0].rect, view.paragraph(2).box);
    EXPECT_EQ(view.paragraph(2).text, "Two");
    EXPECT_EQ(view.trace.scrolls[0].ratio, 0.0f);
    // The frame that scrolls also takes the request. If it stayed set, each later frame would pull
    // the view back to the heading and the user could not scroll away.
    EXPECT_FALSE(view.shell->view.outline_request.has_value());
    view.frame();
    EXPECT_TRUE(view.trace.scrolls.empty());
}

// A plain name looks for a bookmark, here one nested in a span of the fourth paragraph, and
// scrolls to the paragraph around it. A name ending in "|outline" looks for a heading by its text.
TEST(Flow, JumpTargets) {
    ViewFixture view;
    view.open(make_document(
        R"(<text:p>a</text:p><text:h> Title </text:h>)"
        R"(<text:p>Title</text:p><text:p><text:span><text:bookmark-start text:name="bm"/>b</text:span></text:p>)"));
    view.shell->view.pending_jump = "bm";
    view.frame();
    ASSERT_EQ(view.trace.scrolls.size(), 1u);
    EXPECT_EQ(view.trace.scrolls[0].rect, view.paragraph(3).box);
    // Spaces around the text are ignored on both sides, so "Title " finds the heading " Title ".
    // The plain paragraph with the same word comes later and is no heading, so it must not be the
    // target.
    view.shell->view.pending_jump = "Title |outline";
    view.frame();
    ASSERT_EQ(view.trace.scrolls.size(), 1u);
    EXPECT_EQ(view.trace.scrolls[0].rect, view.paragraph(1).box);
}

// Tests the rule behind the jumps without a view. Heading text is compared after trimming and only
// for headings. A bookmark may stand at any depth checked here, such as inside a link, and its
// name must match in case.
TEST(Flow, IsLinkTarget) {
    auto doc = make_document(R"(<text:h>  Intro </text:h><text:p>Intro</text:p>)"
                             R"(<text:p><text:a><text:bookmark text:name="x"/></text:a></text:p>)");
    const lumo::Element* text_root = lumo::edit::body_text(doc.content);
    ASSERT_NE(text_root, nullptr);
    const auto& h = text_root->children[0].as_element();
    const auto& p = text_root->children[1].as_element();
    const auto& b = text_root->children[2].as_element();
    EXPECT_TRUE(lumo::flow::is_link_target(h, "Intro|outline"));
    EXPECT_FALSE(lumo::flow::is_link_target(p, "Intro|outline"));
    EXPECT_TRUE(lumo::flow::is_link_target(b, "x"));
    EXPECT_FALSE(lumo::flow::is_link_target(b, "X"));
    EXPECT_FALSE(lumo::flow::is_link_target(p, "x"));
}

// Builds a list style whose first level counts in digits and whose second in letters. The extra
// strings go into the elements as they are, so they must be whole attributes, and must not repeat
// one already written here, which XML does not allow.
std::string numbered_list_style(std::string_view extra_level1, std::string_view extra_level2) {
    std::string s = R"(<text:list-style style:name="L">)";
    s += R"(<text:list-level-style-number text:level="1" style:num-format="1" )";
    s += extra_level1;
    s += "/>";
    s += R"(<text:list-level-style-number text:level="2" style:num-format="a" )";
    s += extra_level2;
    s += "/>";
    s += R"(<text:list-level-style-bullet text:level="3" text:bullet-char=""/>)";
    s += "</text:list-style>";
    return s;
}

// One label for each traced paragraph in layout order, with "-" where there is none, so that a
// missing label keeps its place in the comparison.
std::vector<std::string> labels(const ViewFixture& view) {
    std::vector<std::string> out;
    for (const auto& p : view.trace.paragraphs) {
        out.push_back(p.label.value_or("-"));
    }
    return out;
}

TEST(Lists, LabelsWithPrefixSuffixLevelsAndDisplayLevels) {
    ViewFixture view;
    view.open(make_document(
        R"(<text:list text:style-name="L">)"
        R"(<text:list-item><text:p>a</text:p></text:list-item>)"
        R"(<text:list-item><text:p>b</text:p><text:list><text:list-item><text:p>b1</text:p></text:list-item>)"
        R"(<text:list-item><text:p>b2</text:p><text:list><text:list-item><text:p>deep</text:p></text:list-item></text:list></text:list-item></text:list></text:list-item>)"
        R"(<text:list-header><text:p>head</text:p></text:list-header>)"
        R"(<text:list-item><text:list><text:list-item><text:p>c1</text:p></text:list-item></text:list><text:p>c</text:p></text:list-item>)"
        R"(</text:list>)",
        numbered_list_style(
            R"x(style:num-prefix="(" style:num-suffix=")")x",
            R"(style:num-suffix="." text:display-levels="2" text:start-value="3")")));
    view.frame();
    // The second level shows two numbers, both in its own letters and without the first level's
    // brackets: under item 2, starting at 3, that gives "b.c." and then "b.d.". A nested list
    // starts again at 3, hence "c.c." under item 3. The header takes no number, so the item after
    // it is 3. In that item the nested list comes first, yet "(3)" still goes to the item's own
    // paragraph.
    EXPECT_EQ(labels(view),
              (std::vector<std::string>{"(1)", "(2)", "b.c.", "b.d.", "-", "-", "c.c.", "(3)"}));
    // Level 0 items stand one indent and the label column in; level 1 one indent further.
    float left = view.paragraph(4).box.min.x - (3 * 18.0f + 20.0f);
    EXPECT_FLOAT_EQ(view.paragraph(0).box.min.x - left, 38.0f);
    EXPECT_FLOAT_EQ(view.paragraph(2).box.min.x - left, 56.0f);
    EXPECT_FLOAT_EQ(view.paragraph(0).box.width(), 468.0f - 38.0f);
}

// Six lists follow each other. The second starts again at 1, the third goes on with 2, and the
// fourth with 3, although no list here has the id its continue-list names. "TRUE" is not the value
// "true", so the fifth starts again. The last has no style and gets a bullet.
TEST(Lists, ContinueNumberingAndDefaultBullets) {
    std::string item = "<text:list-item><text:p>x</text:p></text:list-item>";
    ViewFixture view;
    view.open(make_document(
        R"(<text:list text:style-name="L">)" + item + item + "</text:list>" +
            R"(<text:list text:style-name="L">)" + item + "</text:list>" +
            R"(<text:list text:style-name="L" text:continue-numbering="true">)" + item +
            "</text:list>" + R"(<text:list text:style-name="L" text:continue-list="x">)" + item +
            "</text:list>" + R"(<text:list text:style-name="L" text:continue-numbering="TRUE">)" +
            item + "</text:list>" + "<text:list>" + item + "</text:list>",
        numbered_list_style("", "")));
    view.frame();
    EXPECT_EQ(labels(view), (std::vector<std::string>{"1", "2", "1", "2", "3", "1", "\u2022"}));
}

// Column widths of 216 and 144 points, and a cell style without padding. With no padding a
// paragraph's box begins at its cell's edge, which lets the test of spans compare the two
// directly.
std::string table_styles() {
    return R"(<style:style style:name="C3" style:family="table-column"><style:table-column-properties style:column-width="3in"/></style:style>)"
           R"(<style:style style:name="C2" style:family="table-column"><style:table-column-properties style:column-width="2in"/></style:style>)"
           R"(<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:padding="0pt" fo:border="0.1pt solid #ff0000" fo:background-color="#00ff00"/></style:style>)";
}

TEST(Tables, ColumnWidthsScaleDownNeverUp) {
    using lumo::flow::scale_column_widths;
    // Columns without a width of their own share the space evenly, but none gets less than 16
    // points: 30 points for three columns would be 10 each, so they become 16 and the table grows
    // wider than its space.
    std::vector<std::optional<float>> none(3);
    EXPECT_EQ(scale_column_widths(none, 1.0f, 300.0f), (std::vector<float>{100, 100, 100}));
    EXPECT_EQ(scale_column_widths(none, 1.0f, 30.0f), (std::vector<float>{16, 16, 16}));
    // Together 360 points. Into 180 both are halved, which keeps their proportion; with 500
    // available they stay as they are and the rest is left empty.
    std::vector<std::optional<float>> set{216.0f, 144.0f};
    EXPECT_EQ(scale_column_widths(set, 1.0f, 180.0f), (std::vector<float>{108, 72}));
    EXPECT_EQ(scale_column_widths(set, 1.0f, 500.0f), (std::vector<float>{216, 144}));
}

// The repeat of 5000 is cut to 1024 and the repeat of 0 still counts as one column, 1025 together.
// The second column also shows that columns inside a group are collected.
TEST(Tables, RepeatedColumnsAreCapped) {
    auto doc = make_document(
        R"(<table:table><table:table-column table:number-columns-repeated="5000"/>)"
        R"(<table:table-columns><table:table-column table:number-columns-repeated="0"/></table:table-columns></table:table>)");
    std::vector<std::optional<float>> widths;
    lumo::flow::collect_column_widths(
        doc.sheet, lumo::edit::body_text(doc.content)->children[0].as_element(), widths);
    EXPECT_EQ(widths.size(), 1025u);
}

// The trace holds "span", "third", "taller" and "extra", then the three copies of "r". The second
// cell of the first row has two paragraphs, so it sets the row's height and the spanning cell is
// the short one.
TEST(Tables, SpansCoveredCellsBordersAndRepeats) {
    ViewFixture view;
    view.open(make_document(
        R"(<table:table><table:table-column table:style-name="C3"/><table:table-column table:style-name="C2"/>)"
        R"(<table:table-column table:style-name="C2"/>)"
        R"(<table:table-row><table:table-cell table:style-name="Cell" table:number-columns-spanned="2"><text:p>span</text:p></table:table-cell>)"
        R"(<table:covered-table-cell/><table:table-cell table:style-name="Cell"><text:p>third</text:p><text:p>taller</text:p></table:table-cell>)"
        R"(<table:table-cell><text:p>extra</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row><table:table-cell table:number-columns-repeated="3"><text:p>r</text:p></table:table-cell></table:table-row>)"
        R"(</table:table>)",
        table_styles()));
    view.frame();
    ASSERT_EQ(view.trace.paragraphs.size(), 7u);
    // 3 in + 2 in + 2 in = 504 points, scaled into the 468-point column.
    float s = 468.0f / 504.0f;
    const auto& span = view.paragraph(0);
    const auto& third = view.paragraph(1);
    const auto& extra = view.paragraph(3);
    EXPECT_NEAR(span.box.width(), 360.0f * s, 1e-3);
    EXPECT_NEAR(third.box.min.x - span.box.min.x, 360.0f * s, 1.0f); // snapped to whole points
    // The table is block 0, the row its child 3 after the three column elements, and the cell
    // child 2 of the row: the covered cell shows nothing but still counts, since a path follows
    // the document's elements.
    EXPECT_EQ(third.path, (richedit::BlockPath{0, 3, 2, 0}));
    // A fourth cell in a table of three columns is not dropped. It starts where the last column
    // ends, 468 points in, and gets a narrow box.
    EXPECT_NEAR(extra.box.min.x - span.box.min.x, 468.0f, 1.0f);
    EXPECT_FLOAT_EQ(extra.box.width(), 8.0f);
    // Repeated copies: all laid out side by side, only the first one editable.
    EXPECT_FALSE(view.paragraph(4).read_only);
    EXPECT_TRUE(view.paragraph(5).read_only);
    EXPECT_TRUE(view.paragraph(6).read_only);
    // All copies come from one element and so share one path. Were more than one editable, a
    // single path would stand for several places on the screen.
    EXPECT_EQ(view.paragraph(5).path, view.paragraph(4).path);
    // The short cell's background and side borders span the whole row, down to where the next
    // row (whose cells have 2 points of padding) begins.
    float row_top = span.box.min.y;
    float row_bottom = view.paragraph(4).box.min.y - 2.0f;
    int borders = 0;
    for (const auto& shape : view.trace.shapes) {
        // Two cells have a background; the left edge picks out the spanning one.
        if (shape.kind == "cell-background" && shape.rect.min.x == span.box.min.x) {
            EXPECT_FLOAT_EQ(shape.rect.min.y, row_top);
            EXPECT_FLOAT_EQ(shape.rect.max.y, row_bottom);
            EXPECT_EQ(shape.color, (text::Color{0, 255, 0, 255}));
        }
        if (shape.kind == "cell-border") {
            ++borders;
            EXPECT_FLOAT_EQ(shape.width, 1.0f);
        }
    }
    // Two cells carry the style, with four sides each. The covered cell and the cells without a
    // style add none.
    EXPECT_EQ(borders, 8);
}

// Without columns the table's cells are not laid out and it takes no height, so "b" begins exactly
// where "a" ends.
TEST(Tables, TableWithoutColumnsShowsNothing) {
    ViewFixture view;
    view.open(make_document(
        "<text:p>a</text:p><table:table><table:table-row><table:table-cell><text:p>x</text:p>"
        "</table:table-cell></table:table-row></table:table><text:p>b</text:p>"));
    view.frame();
    ASSERT_EQ(view.trace.paragraphs.size(), 2u);
    EXPECT_FLOAT_EQ(view.paragraph(1).box.min.y, view.paragraph(0).box.max.y);
}

// The copies are cut to 1024. The table has a single column, so the limit is on the repeat itself
// and does not come from the number of columns.
TEST(Tables, HugeCellRepeatIsCapped) {
    ViewFixture view;
    view.open(make_document(
        R"(<table:table><table:table-column/><table:table-row>)"
        R"(<table:table-cell table:number-columns-repeated="1000000"><text:p>r</text:p></table:table-cell>)"
        R"(</table:table-row></table:table>)"));
    view.frame();
    EXPECT_EQ(view.trace.paragraphs.size(), 1024u);
}

TEST(Frames, PlaceholderTextBoxAndInlineFrames) {
    ViewFixture view;
    view.open(make_document(
        R"(<draw:frame svg:width="2in" svg:height="1in"><draw:image xlink:href="Pictures/missing.png"/></draw:frame>)"
        R"(<draw:frame svg:width="20in"/>)"
        R"(<draw:frame svg:width="3in" svg:height="9in"><draw:text-box><text:p>boxed</text:p></draw:text-box></draw:frame>)"
        R"(<text:p>one <draw:frame svg:width="1in" svg:height="1in"/>two</text:p>)"));
    view.frame();
    // Nothing is filtered out here, so the count below also shows that the four frames paint one
    // shape each and nothing else.
    std::vector<lumo::flow::TracedShape> shapes;
    for (const auto& s : view.trace.shapes) {
        shapes.push_back(s);
    }
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].kind, "placeholder");
    EXPECT_FLOAT_EQ(shapes[0].rect.width(), 144.0f);
    EXPECT_FLOAT_EQ(shapes[0].rect.height(), 72.0f);
    EXPECT_EQ(shapes[0].color, (text::Color{0, 0, 0, 77}));
    // 20 inches would be 1440 points, so the width is cut to the column's 468. The frame gives no
    // height and gets 48.
    EXPECT_FLOAT_EQ(shapes[1].rect.width(), 468.0f);
    EXPECT_FLOAT_EQ(shapes[1].rect.height(), 48.0f);
    EXPECT_EQ(shapes[2].kind, "text-box");
    EXPECT_FLOAT_EQ(shapes[2].rect.width(), 216.0f);
    // The 9 inches asked for would be 648 points. A text box takes the height of its content
    // instead, and the paragraph after it follows directly.
    EXPECT_LT(shapes[2].rect.height(), 100.0f);
    EXPECT_EQ(view.paragraph(1).box.min.y, shapes[2].rect.max.y);
    EXPECT_FLOAT_EQ(view.paragraph(0).box.width(), 216.0f - 16.0f);
    // The frame in the paragraph stands below it; the paragraph's words stay one line.
    EXPECT_EQ(view.paragraph(1).text, "one two");
    EXPECT_FLOAT_EQ(shapes[3].rect.min.y, view.paragraph(1).box.max.y);
}

// Spans nested beyond a limit are left out with their text, so that recursion cannot use up the
// stack. Only the deep part is lost: the text after the spans closes is back at the paragraph's
// own level and is shown.
TEST(Flow, DeepNestingStopsWithoutCrashing) {
    std::string body = "<text:p>";
    for (int i = 0; i < 20000; ++i) {
        body += "<text:span>";
    }
    body += "deep";
    for (int i = 0; i < 20000; ++i) {
        body += "</text:span>";
    }
    body += "shallow</text:p>";
    TracedParagraph p = only_paragraph(body);
    EXPECT_EQ(p.text, "shallow");
}

// A body without a text element has nothing to lay out. The document is put together by hand here
// because the body must stay empty.
TEST(View, EmptyDocumentNoticeAndNoOutline) {
    ViewFixture view;
    auto root = lumo::xml::parse_xml(std::string("<office:document-content") +
                                         std::string(odf_test::NAMESPACES) +
                                         "><office:body/></office:document-content>",
                                     "content.xml");
    lumo::Document doc;
    doc.content = std::move(*root);
    // Built from `doc.content` after the move, since the content no longer stands in `root`.
    doc.sheet = lumo::style::build_style_sheet(nullptr, doc.content);
    view.open(std::move(doc));
    view.shell->show_side_panel = true;
    view.frame();
    EXPECT_TRUE(view.trace.paragraphs.empty());
    // The side panel was asked for, and the frame itself turns it off.
    EXPECT_FALSE(view.shell->show_side_panel);
}

// The page keeps its width while it fits. Otherwise it gets the space less a margin of 24 on both
// sides, 300 - 48 = 252, but never under 80: for 100 the result would be 52.
TEST(View, PageContentWidth) {
    EXPECT_FLOAT_EQ(view::page_content_width(481.9f, 1000.0f, 24.0f), 481.9f);
    EXPECT_FLOAT_EQ(view::page_content_width(481.9f, 300.0f, 24.0f), 252.0f);
    EXPECT_FLOAT_EQ(view::page_content_width(481.9f, 100.0f, 24.0f), 80.0f);
}

// Outside edit mode a request is dropped instead of kept. Left in place, it would be carried out
// later, when editing starts, on whatever is selected then.
TEST(View, FormatStateIsClearedWithoutEditing) {
    ViewFixture view;
    view.open(make_document("<text:p>a</text:p>"));
    view.shell->menu_format_request = richedit::CharFormat::Bold;
    view.shell->format_controls.enabled = true;
    view.frame();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view.shell->menu_format_request));
    EXPECT_FALSE(view.shell->format_controls.enabled);
}

// Only paragraphs that can be edited are recorded. The one inside the text box is shown but gets
// no entry, and takes no number in the order.
TEST(View, EditModeRecordsParagraphsInOrder) {
    ViewFixture view;
    view.open(
        make_document("<text:p>a</text:p><text:p>b<draw:frame><draw:text-box><text:p>c</text:p>"
                      "</draw:text-box></draw:frame></text:p>"));
    view.shell->edit_mode = true;
    view.frame();
    view.frame();
    const auto& map = view.shell->editor.recording;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(view.shell->editor.blocks.size(), 2u);
    EXPECT_EQ(map.at({0}).order, 0u);
    EXPECT_EQ(map.at({1}).order, 1u);
    // The frame in the paragraph adds nothing to its map: the single span covers "b" alone.
    EXPECT_EQ(map.at({1}).spans, spans({{0, 1, 0, 1, false}}));
}

} // namespace
} // namespace qelt::testing

namespace qelt::testing {
namespace {

TEST(View, FormatMenuRequestIsTakenInEditMode) {
    ViewFixture view;
    view.open(make_document("<text:p>a</text:p>"));
    view.shell->edit_mode = true;
    view.shell->menu_format_request = lumo::BlockKind{lumo::ParagraphKind::Heading, 1};
    view.frame();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view.shell->menu_format_request));
    // Without a cursor nothing is selected: the menu stays inactive and the text unchanged.
    EXPECT_FALSE(view.shell->format_controls.enabled);
    EXPECT_EQ(view.paragraph(0).text, "a");
    EXPECT_TRUE(view.shell->history.undo.empty());
}

// The menu's state is kept while the selection and the document stay, and made again when
// either moves.
TEST(View, FormatStateFollowsTheSelectionAndTheDocument) {
    ViewFixture view;
    view.open(make_document("<text:p>ab</text:p><text:h text:outline-level=\"2\">cd</text:h>"));
    view.shell->edit_mode = true;
    const std::vector<lumo::BlockKind> body{{lumo::ParagraphKind::Body, 0}};
    const std::vector<lumo::BlockKind> heading{{lumo::ParagraphKind::Heading, 2}};
    // Selects the whole of one block, as both texts are two characters long, and runs the frames
    // in which the menu takes up the new selection.
    auto select = [&](std::size_t block) {
        view.shell->editor.selection = richedit::EditorSelection{{{block}, 0}, {{block}, 2}};
        view.frame();
        view.frame();
    };
    select(0);
    EXPECT_EQ(view.shell->format_controls.kinds_active, body);
    select(1);
    EXPECT_EQ(view.shell->format_controls.kinds_active, heading);
    // The selection stays on block 1 while the request turns its heading into body text. A state
    // kept by the selection alone would go on showing the heading.
    view.shell->menu_format_request = lumo::BlockKind{lumo::ParagraphKind::Body, 0};
    view.frame();
    EXPECT_EQ(view.shell->format_controls.kinds_active, body);
}

} // namespace
} // namespace qelt::testing

namespace qelt::testing {
namespace {

// Paragraphs are cached by their element's address: text boxes standing in two paragraphs each
// show their own text, in every frame.
TEST(FlowFaults, TextBoxesInParagraphsShowTheirOwnText) {
    ViewFixture view;
    view.open(make_document(
        R"(<text:p>a<draw:frame svg:width="2in"><draw:text-box><text:p>first box</text:p></draw:text-box></draw:frame></text:p>)"
        R"(<text:p>b<draw:frame svg:width="2in"><draw:text-box><text:p>second box</text:p></draw:text-box></draw:frame></text:p>)"));
    // More than one frame, because the first one fills the cache and the later ones can read from
    // it: a box taking the other's text might not show before then.
    for (int f = 0; f < 3; ++f) {
        view.frame();
        std::vector<std::string> texts;
        for (const TracedParagraph& p : view.trace.paragraphs) {
            texts.push_back(p.text);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"a", "first box", "b", "second box"}))
            << "frame " << f;
    }
}

} // namespace
} // namespace qelt::testing
