// Replacing many ranges of one paragraph at once gives the tree that replacing them one by one
// from the last to the first gives, whatever the paragraph, the ranges and the replacement.

#include "edit_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lumo;
using edit_test::parse;
using edit_test::write;

namespace {

struct Paragraph {
    const char* name;
    const char* xml;
};

// Plain and formatted text, spaces already in their written form and not yet, tabs, line breaks,
// a CDATA section, marks without characters, and characters of several bytes.
const Paragraph PARAGRAPHS[] = {
    {"Plain", "<text:p>the quick fox jumps over the lazy fox and the fox</text:p>"},
    {"Spans", "<text:p>fox <text:span text:style-name=\"T1\">a fox</text:span> fox<text:span "
              "text:style-name=\"T2\"> fox </text:span>fox</text:p>"},
    {"WrittenSpaces", "<text:p>fox<text:s/>a <text:s text:c=\"3\"/>fox fox<text:tab/>fox "
                      "<text:line-break/>fox</text:p>"},
    {"UnwrittenSpaces", "<text:p>fox  a   fox\tfox\nfox  </text:p>"},
    {"LeadingSpace", "<text:p> fox fox </text:p>"},
    {"Marks", "<text:p>fo<text:bookmark text:name=\"b\"/>x fox<text:note text:note-class="
              "\"footnote\"><text:note-body><text:p>fox</text:p></text:note-body></text:note> "
              "fox</text:p>"},
    {"Cdata", "<text:p>fox <![CDATA[a fox]]> fox</text:p>"},
    {"Wide", "<text:p>ünïcödé fox ✓ fox 𝄞fox𝄞 fox</text:p>"},
    {"Adjacent", "<text:p>xxxxxxxxx x xx</text:p>"},
    {"LinksAndNesting", "<text:p><text:a xlink:href=\"u\">fox<text:span>fox "
                        "fox</text:span></text:a> fox</text:p>"},
};

// Every occurrence of `query` in the paragraph's plain text, in character offsets.
std::vector<edit::CharRange> occurrences(const Element& p, std::string_view query) {
    const std::string text = edit::plain_text(p);
    std::vector<edit::CharRange> ranges;
    for (std::size_t at = text.find(query); at != std::string::npos;
         at = text.find(query, at + query.size())) {
        const std::size_t start = utf8::count(std::string_view(text).substr(0, at));
        ranges.push_back({start, start + utf8::count(query)});
    }
    return ranges;
}

void expect_one_by_one(const Element& p, const std::vector<edit::CharRange>& ranges,
                       std::string_view text) {
    Element one_by_one = xml::clone_element(p);
    std::size_t expected = 0;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (edit::replace_text(one_by_one, it->start, it->end, text)) {
            ++expected;
        }
    }
    Element at_once = xml::clone_element(p);
    EXPECT_EQ(edit::replace_ranges(at_once, ranges, text), expected);
    EXPECT_EQ(write(at_once), write(one_by_one));
    EXPECT_TRUE(xml::elements_equal(at_once, one_by_one));
}

class ReplaceRanges : public ::testing::TestWithParam<Paragraph> {};

TEST_P(ReplaceRanges, AsOneByOneForEveryQueryAndReplacement) {
    const Element p = parse(GetParam().xml);
    for (const char* query : {"fox", "o", " ", "x", "xx", "f", "x ", " f"}) {
        for (const char* text : {"", "wolf", " ", "a b", " w", "w ", "a  b", "\t", "\n", "é✓"}) {
            SCOPED_TRACE(testing::Message() << "\"" << query << "\" by \"" << text << "\"");
            expect_one_by_one(p, occurrences(p, query), text);
        }
    }
}

// Ranges of any length and place, some side by side, some reaching over marks and formats.
TEST_P(ReplaceRanges, AsOneByOneForRandomRanges) {
    const Element p = parse(GetParam().xml);
    const std::size_t chars = edit::char_count(p);
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        std::vector<edit::CharRange> ranges;
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, 3)(random);
        while (at < chars) {
            const std::size_t length = 1 + std::uniform_int_distribution<std::size_t>(0, 3)(random);
            ranges.push_back({at, std::min(at + length, chars)});
            at = ranges.back().end + std::uniform_int_distribution<std::size_t>(0, 5)(random);
        }
        const char* texts[] = {"", "z", " z", "z ", "y y"};
        const char* text = texts[round % 5];
        SCOPED_TRACE(testing::Message() << "round " << round);
        expect_one_by_one(p, ranges, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Paragraphs, ReplaceRanges, ::testing::ValuesIn(PARAGRAPHS),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ReplaceRangesBadInput, DeepParagraphRefusesEveryRange) {
    Element p = xml::new_element(ns::new_qname("text", "p", Ns::Text));
    Element* at = &p;
    for (int i = 0; i < 300; ++i) {
        xml::append_child(*at, xml::new_element(ns::new_qname("text", "span", Ns::Text)));
        at = &at->children.back().as_element();
    }
    xml::append_child(*at, Node::make_text("fox fox"));
    const Element before = xml::clone_element(p);
    const std::vector<edit::CharRange> ranges{{0, 3}, {4, 7}};
    EXPECT_EQ(edit::replace_ranges(p, ranges, "wolf"), 0u);
    EXPECT_TRUE(xml::elements_equal(p, before));
    EXPECT_EQ(edit::replace_ranges(p, {}, "wolf"), 0u);
}

// Ranges out of order or overlapping are still replaced as one by one from the last would.
TEST(ReplaceRangesBadInput, UnorderedOrOutsideRanges) {
    const Element p = parse("<text:p>one two three</text:p>");
    for (const std::vector<edit::CharRange>& ranges : std::vector<std::vector<edit::CharRange>>{
             {{4, 7}, {0, 3}}, {{0, 5}, {2, 7}}, {{3, 3}}, {{5, 2}}, {{8, 40}}, {{40, 50}}}) {
        expect_one_by_one(p, ranges, "x");
    }
}

} // namespace
