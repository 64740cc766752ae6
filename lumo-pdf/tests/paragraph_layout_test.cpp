// Paragraph layout for the PDF: lines, alignment, metrics, links, headings and labels.

#include "export_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace lumo::pdf {

using namespace layout;
using qelt_test::family;
using qelt_test::ops_of;
using qelt_test::paragraph;
using qelt_test::width_of;

namespace {

// Lays one paragraph model at a time into blocks of draw operations, one block per line, and
// checks the text, places, glyphs, tag nodes and marked-content ids that come out. The font cache
// is declared before the layout state because the state is built from it. Calls on one fixture
// share that state, so open headings, nodes and ids carry over from paragraph to paragraph. A test
// that lays twice clears the laid blocks in between, to see the second result alone. Helpers pick
// operations out of a block by type and turn them into text for comparison.
struct Layout {
    fonts::FontCache cache{qelt_test::export_font_set()};
    PdfLayoutState state{cache};
    std::vector<LaidBlock> laid;

    [[nodiscard]] LayoutResult lay(const model::ParagraphBlock& p, float width = 400,
                                   std::optional<Label> label = std::nullopt) {
        return layout_paragraph(state, p, std::nullopt, label, 50, width, laid);
    }
};

// Joins the texts in the order the operations were added, which is reading order. In lines of
// mixed direction this differs from the order on the page, which texts_by_x gives.
std::string line_text(const LaidBlock& block) {
    std::string out;
    for (const TextOp* t : ops_of<TextOp>(block)) {
        out += t->text;
    }
    return out;
}

// With no glyphs to measure, the height has to come from the paragraph's own style, and the
// background and borders are still drawn around it.
TEST(ParagraphLayout, EmptyParagraphMeasuresItsOwnStyle) {
    Layout l;
    model::ParagraphBlock p = paragraph("", family("DejaVu Sans", 10));
    p.background = Rgb{1, 2, 3};
    p.borders.left = p.borders.right = p.borders.top = p.borders.bottom = Border{1, {}};
    ASSERT_TRUE(l.lay(p));
    ASSERT_EQ(l.laid.size(), 1u);
    const LaidBlock& b = l.laid[0];
    EXPECT_TRUE(ops_of<TextOp>(b).empty());
    // Ascent 1901 plus descent 483, in units of 2048 to the em, at size 10: 2384 / 2048 * 10 =
    // 11.64.
    EXPECT_NEAR(b.height, (1901.0f + 483.0f) / 2048 * 10, 1e-4);
    EXPECT_EQ(ops_of<RectOp>(b).size(), 1u);
    EXPECT_EQ(ops_of<LineOp>(b).size(), 4u);
    // The paragraph keeps its place in the structure tree, but with nothing drawn as text its node
    // has no content to refer to.
    ASSERT_EQ(l.state.nodes.size(), 1u);
    EXPECT_TRUE(l.state.nodes[0].children.empty());
}

TEST(ParagraphLayout, LineFeedEndsALineAndDrawsNothing) {
    Layout l;
    ASSERT_TRUE(l.lay(paragraph("a\nb")));
    ASSERT_EQ(l.laid.size(), 2u);
    EXPECT_EQ(line_text(l.laid[0]), "a");
    EXPECT_EQ(line_text(l.laid[1]), "b");
    // Ids count from 0, one for each line's text; the line feed uses none, so the next free id is
    // 2.
    EXPECT_EQ(l.state.next_mcid, 2u);
}

// A tab is four spaces in the model; a paragraph of many tabs between line breaks gives one line
// per break, each set exactly as the first.
TEST(ParagraphLayout, TabsBetweenLineBreaksKeepTheirPlaces) {
    constexpr std::size_t PAIRS = 300;
    struct Case {
        std::string piece;
        std::string drawn; // the text of each line's one text operation
    };
    // The second case has lines of nothing but spaces: they are trailing spaces, yet their glyphs
    // are still drawn. In both cases the text ends with a line feed, which must not open one more,
    // empty line; hence exactly PAIRS blocks.
    for (const Case& c : {Case{"a    b\n", "a    b"}, Case{"    \n", "    "}}) {
        Layout l;
        std::string text;
        for (std::size_t i = 0; i < PAIRS; ++i) {
            text += c.piece;
        }
        ASSERT_TRUE(l.lay(paragraph(text)));
        ASSERT_EQ(l.laid.size(), PAIRS) << c.drawn;
        const TextOp& first = *ops_of<TextOp>(l.laid[0])[0];
        // Comparing glyphs with bytes works because the text is ASCII and is expected to give one
        // glyph per character: 6 for the first case, 4 for the second.
        ASSERT_EQ(first.glyphs.size(), c.drawn.size());
        for (std::size_t i = 0; i < PAIRS; ++i) {
            const auto texts = ops_of<TextOp>(l.laid[i]);
            ASSERT_EQ(texts.size(), 1u) << i;
            const TextOp& t = *texts[0];
            EXPECT_EQ(t.text, c.drawn) << i;
            EXPECT_EQ(t.x, 50) << i;
            EXPECT_EQ(t.baseline, first.baseline) << i;
            ASSERT_EQ(t.glyphs.size(), first.glyphs.size()) << i;
            for (std::size_t g = 0; g < t.glyphs.size(); ++g) {
                EXPECT_EQ(t.glyphs[g].x_advance, first.glyphs[g].x_advance) << i << " " << g;
            }
            EXPECT_EQ(l.laid[i].height, l.laid[0].height) << i;
        }
        EXPECT_EQ(l.state.next_mcid, PAIRS);
    }
}

TEST(ParagraphLayout, WordsWiderThanTheLineAreCutBetweenGlyphs) {
    Layout l;
    // Each "m" of Liberation Sans 12 is about 10 wide: three fit into 31, the first always stays.
    ASSERT_TRUE(l.lay(paragraph("mmmmmmm"), 31));
    std::vector<std::string> lines;
    for (const LaidBlock& b : l.laid) {
        lines.push_back(line_text(b));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"mmm", "mmm", "m"}));
    l.laid.clear();
    // A width of 1 is less than a single glyph. Each line must still take one, or the cutting
    // would never get to the end of the word.
    ASSERT_TRUE(l.lay(paragraph("mm"), 1));
    lines.clear();
    for (const LaidBlock& b : l.laid) {
        lines.push_back(line_text(b));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"m", "m"}));
}

TEST(ParagraphLayout, JustifiedLinesFillTheWidth) {
    Layout l;
    model::ParagraphBlock p = paragraph("aa bb cc dd ee ff gg hh\nii jj");
    p.align = TextAlign::Justify;
    ASSERT_TRUE(l.lay(p, 60));
    ASSERT_GE(l.laid.size(), 4u);
    for (std::size_t i = 0; i < l.laid.size(); ++i) {
        const auto texts = ops_of<TextOp>(l.laid[i]);
        ASSERT_EQ(texts.size(), 1u);
        const TextOp& t = *texts[0];
        EXPECT_EQ(t.x, 50) << i;
        const std::string& s = t.text;
        const bool full = s.find(' ') != std::string::npos && i != 2 && i + 1 != l.laid.size();
        // The trimmed line: its trailing space's glyph is not counted.
        float trimmed = width_of(t);
        // The space at which the line was broken stays in the operation's text and glyphs, though
        // it lies outside the justified width. Glyph advances are stored per unit of font size, so
        // they are multiplied by the size to get a width.
        if (s.back() == ' ') {
            trimmed -= t.glyphs.back().x_advance * t.size;
        }
        if (full) {
            EXPECT_NEAR(trimmed, 60, 1e-3) << s;
        } else {
            EXPECT_LT(trimmed, 60) << s;
        }
    }
    EXPECT_EQ(line_text(l.laid[2]), "hh"); // ends with the line break: not widened
}

// The right edge of "b" has to meet the line's end at 50 + 100 = 150; the three spaces hang out
// beyond it. If they were counted, the letters would stand too far left.
TEST(ParagraphLayout, TrailingSpacesCountInNoAlignment) {
    Layout l;
    model::ParagraphBlock p = paragraph("ab   ");
    p.align = TextAlign::End;
    ASSERT_TRUE(l.lay(p, 100));
    const TextOp& t = *ops_of<TextOp>(l.laid[0])[0];
    const float ab = (t.glyphs[0].x_advance + t.glyphs[1].x_advance) * t.size;
    EXPECT_NEAR(t.x + ab, 150, 1e-3);
}

TEST(ParagraphLayout, OnlyWebAndMailLinksAreTagged) {
    Layout l;
    model::ParagraphBlock p;
    // The anchor and the upper-case scheme are the two targets that must get no link area: the
    // scheme is matched by its exact lower-case spelling.
    p.links = {"#anchor", "mailto:a@example.org", "MAILTO:b@example.org", "https://example.org"};
    p.text = "a b c d";
    for (std::size_t i = 0; i < 4; ++i) {
        model::RunStyle s;
        s.link = i;
        // Each run covers a letter and the space after it: 0-2, 2-4, 4-6. The last would be 6-8,
        // but the text is 7 bytes long, so its end is cut to 7.
        p.runs.push_back({s, 2 * i, std::min<std::size_t>(2 * i + 2, p.text.size())});
    }
    ASSERT_TRUE(l.lay(p));
    std::vector<std::string> areas;
    for (const LinkAreaOp* a : ops_of<LinkAreaOp>(l.laid[0])) {
        areas.push_back(a->target);
    }
    EXPECT_EQ(areas, (std::vector<std::string>{"mailto:a@example.org", "https://example.org"}));
    EXPECT_EQ(ops_of<LineOp>(l.laid[0]).size(), 2u); // underlines of the linked runs only
    // The colour is the same for the four runs, also for the two whose targets are not tagged; the
    // target decides only the underline, the area and the tag.
    for (const TextOp* t : ops_of<TextOp>(l.laid[0])) {
        EXPECT_EQ(t->color, (Rgb{26, 95, 180}));
    }
    std::size_t link_nodes = 0;
    for (const tags::TagNode& n : l.state.nodes) {
        link_nodes += n.tag && n.tag->kind == ::pdf::TagKind::Link ? 1 : 0;
    }
    EXPECT_EQ(link_nodes, 2u);
}

// What a laid line draws, as text: every operation's kind, place and content.
std::string drawn(const LaidBlock& block) {
    // Numbers are written with the six decimals of std::to_string, so two blocks compare equal
    // when they agree to that precision. A difference shows up as readable text in the failure
    // message.
    std::string out = "height " + std::to_string(block.height) + " before " +
                      std::to_string(block.space_before) + " after " +
                      std::to_string(block.space_after) + "\n";
    for (const DrawOp& op : block.ops) {
        if (const auto* t = std::get_if<TextOp>(&op)) {
            // An operation without an id reads the same as one with id 0.
            out += "text " + std::to_string(t->x) + " " + std::to_string(t->baseline) + " " +
                   std::to_string(t->id.value_or(0)) + " " + t->text + " [";
            for (const ::pdf::Glyph& g : t->glyphs) {
                out += std::to_string(g.id) + ":" + std::to_string(g.x_advance) + " ";
            }
            out += "]\n";
        } else if (const auto* l = std::get_if<LineOp>(&op)) {
            out += "line " + std::to_string(l->x1) + " " + std::to_string(l->x2) + "\n";
        } else if (const auto* a = std::get_if<LinkAreaOp>(&op)) {
            out += "link " + a->target + " " + std::to_string(a->x) + " " + std::to_string(a->id) +
                   "\n";
        } else {
            out += "other\n";
        }
    }
    return out;
}

// A paragraph laid a window of text at a time is laid as it is at once: the same lines with the
// same drawing, the same structure and the same identifiers, also with a link, bold runs and
// line breaks crossing the windows' edges.
TEST(ParagraphLayout, LongParagraphLaidByWindowsIsLaidTheSame) {
    model::ParagraphBlock p;
    p.links = {"https://example.org"};
    p.text_indent = 30;
    p.align = TextAlign::Justify;
    std::string text;
    for (int i = 0; i < 120; ++i) {
        text += "Sentence " + std::to_string(i) + " of a paragraph that goes on";
        // A line feed follows sentences 16, 33, 50 and so on up to 118, seven in all, so the
        // paragraph has both justified lines and lines that end early.
        text += i % 17 == 16 ? "\n" : " ";
    }
    p.text = text;
    // The runs are 97 bytes long while a sentence takes 39 to 41, so style changes fall at
    // shifting places, often inside words. Runs 1, 4, 7 and so on are bold; runs 3, 10, 17 and so
    // on are linked, and run 10 is both. Cutting at any byte is allowed because the text is ASCII.
    for (std::size_t start = 0; start < text.size(); start += 97) {
        model::RunStyle style = family("DejaVu Sans");
        style.bold = start / 97 % 3 == 1;
        if (start / 97 % 7 == 3) {
            style.link = 0;
        }
        p.runs.push_back({style, start, std::min(start + 97, text.size())});
    }
    // The text is 4810 bytes long. A window of 1 is far shorter than a line, 150 is a few lines at
    // most, and 1000 takes in many lines but not the whole paragraph.
    for (const std::size_t window : {std::size_t{1}, std::size_t{150}, std::size_t{1000}}) {
        SCOPED_TRACE(window);
        Layout whole;
        Layout windows;
        // The window has to be set before the paragraph is laid; the other fixture keeps the
        // default and gives the result to compare with.
        windows.state.paragraph_window = window;
        ASSERT_TRUE(whole.lay(p));
        ASSERT_TRUE(windows.lay(p));
        // Makes sure that the paragraph is long enough for the comparison to cross many window
        // edges.
        ASSERT_GT(whole.laid.size(), 20u);
        ASSERT_EQ(windows.laid.size(), whole.laid.size());
        for (std::size_t i = 0; i < whole.laid.size(); ++i) {
            EXPECT_EQ(drawn(windows.laid[i]), drawn(whole.laid[i])) << "line " << i;
        }
        EXPECT_EQ(windows.state.next_mcid, whole.state.next_mcid);
        ASSERT_EQ(windows.state.nodes.size(), whole.state.nodes.size());
        for (std::size_t n = 0; n < whole.state.nodes.size(); ++n) {
            // The children tie the structure to the drawn content. Equal drawing alone would not
            // show a link that was split into two elements at a window's edge.
            EXPECT_EQ(windows.state.nodes[n].children, whole.state.nodes[n].children);
        }
    }
}

// The link element is made once for the linked run and then gathers content from line after line.
// One element per line would present a single link as several.
TEST(ParagraphLayout, LinkOverTwoLinesIsOneLinkElement) {
    Layout l;
    model::ParagraphBlock p = paragraph("visit example here");
    p.links = {"https://example.org"};
    p.runs[0].style.link = 0;
    ASSERT_TRUE(l.lay(p, 45));
    ASSERT_GE(l.laid.size(), 2u);
    std::vector<const tags::TagNode*> links;
    for (const tags::TagNode& n : l.state.nodes) {
        if (n.tag && n.tag->kind == ::pdf::TagKind::Link) {
            links.push_back(&n);
        }
    }
    ASSERT_EQ(links.size(), 1u);
    // A text and a link area per line.
    EXPECT_EQ(links[0]->children.size(), 2 * l.laid.size());
    // The clickable area cannot span lines, so the second line has one of its own.
    EXPECT_EQ(ops_of<LinkAreaOp>(l.laid[1]).size(), 1u);
}

// The tag level is the depth among the open headings, not the model's level. Level 2 opens at
// depth 1; 4 goes below it at 2; 3 closes the 4 and takes its place at 2; 1 closes them all and is
// back at 1; the last 3 goes below that 1, at 2.
TEST(ParagraphLayout, HeadingTagLevelsFollowTheOpenHeadings) {
    Layout l;
    std::vector<std::uint8_t> tags;
    for (auto [level, text] : std::vector<std::pair<int, std::string>>{
             {2, "a"}, {4, "b"}, {3, "c"}, {1, "d"}, {2, ""}, {3, " e "}}) {
        model::ParagraphBlock p = paragraph(text);
        p.heading = true;
        p.level = static_cast<std::uint8_t>(level);
        // Only the blocks are cleared. The state must stay, since it remembers which headings are
        // open.
        l.laid.clear();
        ASSERT_TRUE(l.lay(p));
        const ::pdf::Tag& tag = *l.state.nodes.back().tag;
        // Zero stands for a heading without an outline title, which keeps the empty heading apart
        // from real levels starting at 1.
        tags.push_back(l.laid[0].outline_title ? tag.level : 0);
        EXPECT_TRUE(l.laid[0].keep_with_next);
    }
    // The empty heading draws nothing and opens no level, so "e" follows "d" directly.
    EXPECT_EQ(tags, (std::vector<std::uint8_t>{1, 2, 2, 1, 0, 2}));
    // The title is " e " without its outer spaces, and the outline level is the tag's 2 rather
    // than the model's 3.
    EXPECT_EQ(*l.laid[0].outline_title, "e");
    EXPECT_EQ(l.laid[0].outline_level, 2);
}

// The flag ties a line to the one below it, so the first two lines carry it and the last of
// several does not. A heading of one line, as in the test above, does carry it. The outline title
// is not repeated on the second line, which would list the heading twice.
TEST(ParagraphLayout, LongHeadingKeepsItsLinesTogether) {
    Layout l;
    model::ParagraphBlock p = paragraph("one two three");
    p.heading = true;
    p.level = 1;
    ASSERT_TRUE(l.lay(p, 30));
    ASSERT_EQ(l.laid.size(), 3u);
    EXPECT_TRUE(l.laid[0].keep_with_next);
    EXPECT_TRUE(l.laid[1].keep_with_next);
    EXPECT_FALSE(l.laid[2].keep_with_next);
    EXPECT_FALSE(l.laid[1].outline_title);
}

TEST(ParagraphLayout, FixedLineHeightAndNegativeIndent) {
    Layout l;
    model::ParagraphBlock p = paragraph("text", family("DejaVu Sans", 20));
    // At size 20 the font needs 2384 / 2048 * 20 = 23.28, but the line is only 10 high. Half of
    // the difference, about -6.64, goes above the text and pushes it over the block's top, while
    // the block's height stays at 10.
    p.line_height = LineHeight::points(10);
    p.text_indent = -15;
    p.margin_left = 20;
    ASSERT_TRUE(l.lay(p));
    const LaidBlock& b = l.laid[0];
    EXPECT_EQ(b.height, 10);
    const TextOp& t = *ops_of<TextOp>(b)[0];
    // The text reaches above the line's top: a negative half leading.
    EXPECT_LT(t.baseline - 20 * 1901.0f / 2048, 0);
    // The negative indent is taken from the margin: 50 + 20 - 15 = 55.
    EXPECT_EQ(t.x, 50 + 20 - 15);
}

TEST(ParagraphLayout, LabelsHangLeftOfTheFirstLine) {
    Layout l;
    // The node for the label must exist before the layout, because the label carries its index and
    // the drawn label text is attached there.
    const std::size_t lbl = tags::push_node(l.state.nodes, l.state.roots, std::nullopt,
                                            ::pdf::Tag::simple(::pdf::TagKind::Lbl));
    model::ParagraphBlock p = paragraph("first line of an item");
    p.align = TextAlign::Center;
    // A label in two faces: the snowman is not in Liberation Sans.
    ASSERT_TRUE(l.lay(p, 80, Label{"1\xE2\x98\x83", lbl}));
    const auto texts = ops_of<TextOp>(l.laid[0]);
    // Two operations for the label, one per face, come before those of the line's own text.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text, "1");
    EXPECT_EQ(texts[1]->text, "\xE2\x98\x83");
    EXPECT_NE(texts[0]->face, texts[1]->face);
    const float label = width_of(*texts[0]) + width_of(*texts[1]);
    // The label ends 5 before the place where the centred text really starts, not before the
    // paragraph's left edge, so it moves with the alignment.
    EXPECT_NEAR(texts[0]->x + label + 5, texts[2]->x, 1e-3);
    EXPECT_NEAR(texts[1]->x, texts[0]->x + width_of(*texts[0]), 1e-3);
    // Each face's piece is an operation with content of its own, and both belong to the one label
    // node.
    EXPECT_EQ(l.state.nodes[lbl].children.size(), 2u);
    EXPECT_TRUE(ops_of<TextOp>(l.laid[1]).size() == 1u); // no label on the second line
}

TEST(ParagraphLayout, RightToLeftTextKeepsAllItsText) {
    Layout l;
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
    ASSERT_TRUE(l.lay(paragraph(hebrew, family("DejaVu Sans"))));
    const auto texts = ops_of<TextOp>(l.laid[0]);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, hebrew);
    // The glyphs stand in visual order, so their byte ranges run backwards through the text.
    // Adding up the lengths works in any order: two words of 8 bytes and a space must give 17.
    std::size_t covered = 0;
    for (const ::pdf::Glyph& g : texts[0]->glyphs) {
        EXPECT_LT(g.text_start, g.text_end);
        covered += g.text_end - g.text_start;
    }
    EXPECT_EQ(covered, hebrew.size());
}

// The texts of a laid block's text operations from left to right.
std::vector<std::string> texts_by_x(const LaidBlock& block) {
    std::vector<const TextOp*> ops = ops_of<TextOp>(block);
    // Sorts a list of pointers, so the block itself keeps its drawing order. The sort is stable:
    // operations at the same x stay in reading order.
    std::stable_sort(ops.begin(), ops.end(),
                     [](const TextOp* a, const TextOp* b) { return a->x < b->x; });
    std::vector<std::string> out;
    for (const TextOp* t : ops) {
        out.push_back(t->text);
    }
    return out;
}

TEST(ParagraphLayout, MixedDirectionsAreSetInVisualOrder) {
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string olam = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
    struct Case {
        const char* name;
        std::string text;
        std::optional<bool> right_to_left;
        std::vector<std::string> drawn; // text operations in drawing (reading) order
        std::vector<std::string> by_x;  // the same, left to right on the line
    };
    // A space between the two directions goes with the paragraph's direction: in the first case it
    // stays with the Hebrew, in the second it joins "hello". In the last case the number keeps its
    // own left-to-right order inside right-to-left text, so three operations are read from right
    // to left across the line.
    const Case cases[] = {
        {"right-to-left paragraph",
         shalom + " " + olam + " hello",
         true,
         {shalom + " " + olam + " ", "hello"},
         {"hello", shalom + " " + olam + " "}},
        {"left-to-right paragraph",
         shalom + " " + olam + " hello",
         false,
         {shalom + " " + olam, " hello"},
         {shalom + " " + olam, " hello"}},
        {"first letter decides",
         "hello " + shalom,
         std::nullopt,
         {"hello ", shalom},
         {"hello ", shalom}},
        {"number inside right-to-left text",
         shalom + " 12 " + olam,
         std::nullopt,
         {shalom + " ", "12", " " + olam},
         {" " + olam, "12", shalom + " "}},
    };
    for (const Case& c : cases) {
        Layout l;
        model::ParagraphBlock p = paragraph(c.text, family("DejaVu Sans"));
        p.right_to_left = c.right_to_left;
        ASSERT_TRUE(l.lay(p)) << c.name;
        ASSERT_EQ(l.laid.size(), 1u) << c.name;
        std::vector<std::string> drawn;
        float left = INFINITY;
        float right = -INFINITY;
        for (const TextOp* t : ops_of<TextOp>(l.laid[0])) {
            drawn.push_back(t->text);
            left = std::min(left, t->x);
            right = std::max(right, t->x + width_of(*t));
            // Left-to-right text stands for its characters in order.
            if (t->text == "hello" || t->text == " hello" || t->text == "12") {
                for (std::size_t i = 1; i < t->glyphs.size(); ++i) {
                    EXPECT_LT(t->glyphs[i - 1].text_start, t->glyphs[i].text_start) << c.name;
                }
            }
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(texts_by_x(l.laid[0]), c.by_x) << c.name;
        // Side by side, without gaps or overlaps.
        float total = 0;
        for (const TextOp* t : ops_of<TextOp>(l.laid[0])) {
            total += width_of(*t);
        }
        // The right-to-left cases also start at 50, since the alignment is left at its default. If
        // the span from the leftmost to the rightmost edge equals the sum of the widths, gaps or
        // overlaps would have to cancel out to go unnoticed.
        EXPECT_NEAR(left, 50.0f, 1e-3) << c.name;
        EXPECT_NEAR(right - left, total, 1e-3) << c.name;
    }
}

TEST(ParagraphLayout, SpaceAtTheLineEndStaysAtTheEnd) {
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    // The line breaks after the space that follows the first Hebrew word: that space, shaped
    // right to left with the words around it, goes to the end of the left-to-right line.
    Layout measure;
    ASSERT_TRUE(measure.lay(paragraph("abc " + shalom, family("DejaVu Sans"))));
    float width = 0;
    for (const TextOp* t : ops_of<TextOp>(measure.laid[0])) {
        width += width_of(*t);
    }
    Layout l;
    // The width measured for "abc" and one Hebrew word, plus 1 against rounding, has no room for
    // the second word. The space between the words need not fit, as it ends the line.
    ASSERT_TRUE(l.lay(paragraph("abc " + shalom + " " + shalom, family("DejaVu Sans")), width + 1));
    ASSERT_EQ(l.laid.size(), 2u);
    // The space becomes an operation of its own: left in the right-to-left piece, it would stand
    // to the left of the word, in the middle of the line. The reading order is unchanged by this.
    EXPECT_EQ(texts_by_x(l.laid[0]), (std::vector<std::string>{"abc ", shalom, " "}));
    EXPECT_EQ(line_text(l.laid[0]), "abc " + shalom + " ");
    EXPECT_EQ(line_text(l.laid[1]), shalom);
}

// Advances are kept per unit of font size, so at size 0 dividing by the size would give 0 / 0.
// They must come out as plain zeros, and no NaN may reach the height or the baseline.
TEST(ParagraphLayout, ZeroSizeTextHasNoNaN) {
    Layout l;
    ASSERT_TRUE(l.lay(paragraph("zero size", family("", 0))));
    for (const LaidBlock& b : l.laid) {
        EXPECT_FALSE(std::isnan(b.height));
        for (const TextOp* t : ops_of<TextOp>(b)) {
            EXPECT_FALSE(std::isnan(t->baseline));
            for (const ::pdf::Glyph& g : t->glyphs) {
                EXPECT_EQ(g.x_advance, 0);
            }
        }
    }
}

TEST(ParagraphLayout, ShapingFailureLeavesNoLaidBlock) {
    Layout l;
    // The "x" could be set on its own. That nothing is laid shows that a failure leaves no part of
    // the paragraph behind for the caller to draw.
    const LayoutResult done = layout_paragraph(l.state, paragraph("x\xF4\x8F\xBF\xBD"),
                                               std::nullopt, std::nullopt, 0, 100, l.laid);
    ASSERT_FALSE(done);
    EXPECT_TRUE(std::holds_alternative<writer::MissingCharacter>(done.error()));
    EXPECT_TRUE(l.laid.empty());
}

TEST(ParagraphLayout, MissingCharacterSaysWhereItStands) {
    const std::string missing = "\xF4\x8F\xBF\xBD"; // U+10FFFD, which no face has
    struct Case {
        const char* name;
        std::string text;
        bool heading;
        std::string where;
    };
    // The place is told by the paragraph's start: outer spaces are dropped, a line feed becomes a
    // space, and after 50 characters the rest is replaced by an ellipsis. With 60 letters the
    // missing character itself is therefore no longer in the quote. An accent does not count
    // separately from its letter, and a space just before the cut is dropped.
    const Case cases[] = {
        {"paragraph", " Sign " + missing + " here ", false, "Sign " + missing + " here"},
        {"heading", "Title " + missing, true, "Title " + missing},
        {"long paragraph", std::string(60, 'a') + missing, false, std::string(50, 'a') + "\u2026"},
        {"line break", "a\nb" + missing, false, "a b" + missing},
        // A letter keeps its accent when the start is cut after it.
        {"cut after a mark", std::string(49, 'a') + "e\u0301xyz" + missing, false,
         std::string(49, 'a') + "e\u0301\u2026"},
        {"space at the cut", std::string(49, 'a') + " xyz" + missing, false,
         std::string(49, 'a') + "\u2026"},
    };
    for (const Case& c : cases) {
        Layout l;
        model::ParagraphBlock p = paragraph(c.text);
        p.heading = c.heading;
        p.level = c.heading ? 1 : 0;
        const LayoutResult done =
            layout_paragraph(l.state, p, std::nullopt, std::nullopt, 0, 100, l.laid);
        ASSERT_FALSE(done) << c.name;
        const auto* error = std::get_if<writer::MissingCharacter>(&done.error());
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->character, U'\U0010FFFD') << c.name;
        EXPECT_EQ(error->where, c.where) << c.name;
        EXPECT_EQ(error->in_heading, c.heading) << c.name;
    }
}

} // namespace

} // namespace lumo::pdf
