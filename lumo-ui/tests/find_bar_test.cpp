// The find bar's matching, search, counter and replacing.

#include "find_bar/find_bar_internal.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/shell.hpp"
#include "odf_snippets.hpp"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// expected holds start and end pairs with the end exclusive, counted in characters and not bytes.
// In "Café CAFÉ" the matches are {3, 4} and {8, 9}; counted in UTF-8 bytes they would be {3, 5}
// and {9, 11}.
struct FindCase {
    const char* name;
    const char* text;
    const char* query;
    Pairs expected;
};

class FindAll : public ::testing::TestWithParam<FindCase> {};

// The search goes on at the end of the last match, so "aaaa" gives {0, 2} and {2, 4} but not {1,
// 3}, and the single "a" left over in "aaa" is dropped.
TEST_P(FindAll, LeftmostNonOverlapping) {
    EXPECT_EQ(find_bar::find_all(GetParam().text, GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    FindBar, FindAll,
    ::testing::Values(FindCase{"RepeatsDoNotOverlap", "aaaa", "aa", {{0, 2}, {2, 4}}},
                      FindCase{"ARemainderIsNoMatch", "aaa", "aa", {{0, 2}}},
                      FindCase{"EmptyQuery", "abc", "", {}},
                      FindCase{"QueryLongerThanTheText", "ab", "abc", {}},
                      FindCase{"AccentedLetterInBothCases", "Café CAFÉ", "é", {{3, 4}, {8, 9}}},
                      FindCase{"DottedCapitalI", "\u0130stanbul", "i", {{0, 1}}},
                      FindCase{"SharpSIsNoDoubleS", "Stra\u00DFe", "ss", {}},
                      FindCase{"CapitalQuery", "x\u00E9y \u00C9", "\u00C9", {{1, 2}, {4, 5}}},
                      FindCase{"CaseIgnored", "ABC abc", "b", {{1, 2}, {5, 6}}}),
    [](const auto& test) { return std::string(test.param.name); });

// Positions found in the lowercased text are used in the original, so no character may become two.
// Full Unicode lowercasing turns U+0130 into i plus a combining dot, which would shift every later
// position by one. "[" comes right after "Z" in ASCII and checks the upper edge of the letter
// range.
TEST(FindBar, LowercaseKeepsOneCharacterPerCharacter) {
    std::vector<char32_t> chars = find_bar::lowercase_chars("A\u0130\u00C9[");
    EXPECT_EQ(chars, (std::vector<char32_t>{U'a', U'i', 0xE9, U'['}));
}

// The shell holds the document, the bar, the highlights and the undo history that the find
// functions work on. A test calls open before search, because search dereferences the optional
// document.
struct FindFixture : ::testing::Test {
    shell::Shell shell{shell::DocumentKind{"qelt", "odt", "OpenDocument Text", {}}};

    void open(std::string_view body) {
        shell.document.emplace(odf_test::make_document(body));
        shell.find_bar.open = true;
    }
    void search(std::string query) {
        shell.find_bar.query = std::move(query);
        find_bar::search(shell.find_bar, shell.find_highlights, &*shell.document, shell.history);
    }
    // Each block's text ends in "|", so a string such as "dog dog|a dog|" also shows that the
    // paragraphs stayed separate. The blocks are the children of the first child of the content's
    // first child, and each is expected to be an element.
    std::string body_text() {
        std::string out;
        const Element& text =
            shell.document->content.children[0].as_element().children[0].as_element();
        for (const Node& node : text.children) {
            out += xml::text_content(node.as_element());
            out += '|';
        }
        return out;
    }
};

TEST_F(FindFixture, SearchesParagraphsListsAndCellsButNotCoveredCells) {
    open("<text:p>one two</text:p><text:list><text:list-item><text:p>two</text:p></text:list-item>"
         "</text:list><table:table><table:table-row><table:table-cell><text:p>two</text:p>"
         "</table:table-cell><table:covered-table-cell><text:p>two</text:p></"
         "table:covered-table-cell>"
         "</table:table-row></table:table>");
    search("TWO");
    const auto& matches = shell.find_highlights.matches;
    // The text holds "two" four times; the one in the covered cell is not counted.
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0], (find_bar::FindMatch{{0}, 4, 7, 0}));
    // The path goes down by child index: block 1, list item 0, paragraph 0. The table match below
    // has one step more, for row and cell. The offsets count from the start of the paragraph,
    // which is why "two" after "one " stands at 4 to 7.
    EXPECT_EQ(matches[1], (find_bar::FindMatch{{1, 0, 0}, 0, 3, 0}));
    EXPECT_EQ(matches[2], (find_bar::FindMatch{{2, 0, 0, 0}, 0, 3, 0}));
    EXPECT_EQ(shell.find_bar.match_count, 3u);
    // A new search makes the first match the current one and asks the view to scroll to it.
    EXPECT_EQ(shell.find_highlights.highlighted, 0u);
    EXPECT_TRUE(shell.find_highlights.scroll_to_current);
}

TEST_F(FindFixture, CounterWrapsBothWays) {
    open("<text:p>x x x</text:p>");
    search("x");
    // The counter starts at 0, so 2 is the last of the three matches and Next has to wrap to 0.
    shell.find_bar.current = 2;
    find_bar::navigate(shell.find_bar, shell.find_highlights, find_bar::Navigation::Next);
    EXPECT_EQ(shell.find_bar.current, 0u);
    find_bar::navigate(shell.find_bar, shell.find_highlights, find_bar::Navigation::Previous);
    EXPECT_EQ(shell.find_bar.current, 2u);
    EXPECT_EQ(shell.find_highlights.highlighted, 2u);
}

TEST_F(FindFixture, EmptyQueryFindsNothing) {
    open("<text:p>abc</text:p>");
    search("");
    // An empty query must give no matches at all, rather than one at every position.
    EXPECT_TRUE(shell.find_highlights.matches.empty());
    EXPECT_EQ(shell.find_bar.match_count, 0u);
}

TEST_F(FindFixture, ReplaceAllIsOneUndoStep) {
    open("<text:p>cat cat</text:p><text:p>a cat</text:p>");
    search("cat");
    shell.find_bar.replacement = "dog";
    // Replacing has to raise this number, because that is how the next search notices that its
    // matches are out of date.
    std::uint64_t generation = shell.history.generation;
    find_bar::replace(shell.find_bar, shell.find_highlights, &*shell.document, shell.history,
                      find_bar::ReplaceRequest::All);
    EXPECT_EQ(body_text(), "dog dog|a dog|");
    EXPECT_EQ(shell.history.undo.size(), 1u);
    EXPECT_GT(shell.history.generation, generation);
    EXPECT_EQ(shell.find_bar.status, "3 replaced");
    // The changed generation runs the search again with the same query: no matches, status kept.
    find_bar::search(shell.find_bar, shell.find_highlights, &*shell.document, shell.history);
    EXPECT_EQ(shell.find_bar.match_count, 0u);
    EXPECT_EQ(shell.find_bar.status, "3 replaced");
    // The one step brings everything back.
    shell::undo(shell);
    EXPECT_EQ(body_text(), "cat cat|a cat|");
}

TEST_F(FindFixture, ReplaceWithTheQueryInsideMovesCounterAndHighlight) {
    open("<text:p>ab ab ab</text:p>");
    search("ab");
    // The replacement contains the query, so the new text matches again. If the counter stayed at
    // 0, the next replace would hit the same place and make "xxab".
    shell.find_bar.replacement = "xab";
    find_bar::replace(shell.find_bar, shell.find_highlights, &*shell.document, shell.history,
                      find_bar::ReplaceRequest::One);
    EXPECT_EQ(body_text(), "xab ab ab|");
    EXPECT_EQ(shell.find_bar.current, 1u);
    EXPECT_EQ(shell.find_highlights.highlighted, 1u);
    find_bar::search(shell.find_bar, shell.find_highlights, &*shell.document, shell.history);
    // The highlight now stands on the match the counter shows, the one after the replaced text.
    ASSERT_EQ(shell.find_highlights.matches.size(), 3u);
    // In "xab ab ab" the matches start at 1, 4 and 7. Number 1 is therefore the first one the user
    // has not replaced yet.
    EXPECT_EQ(shell.find_highlights.matches[1].start, 4u);
    EXPECT_EQ(shell.find_highlights.highlighted, 1u);
}

TEST_F(FindFixture, ReplaceWithoutMatchReportsZero) {
    open("<text:p>abc</text:p>");
    search("zzz");
    find_bar::replace(shell.find_bar, shell.find_highlights, &*shell.document, shell.history,
                      find_bar::ReplaceRequest::One);
    EXPECT_EQ(shell.find_bar.status, "0 replaced");
    // A replace that changes nothing must not leave an undo step that would seem to do nothing.
    EXPECT_TRUE(shell.history.undo.empty());
}

TEST_F(FindFixture, ChangedQueryClearsStatusAnEditKeepsIt) {
    open("<text:p>abc abc</text:p>");
    search("abc");
    shell.find_bar.status = "1 replaced";
    // Searching again with the same query leaves the status alone; only the different query
    // further down clears it.
    find_bar::search(shell.find_bar, shell.find_highlights, &*shell.document, shell.history);
    EXPECT_EQ(shell.find_bar.status, "1 replaced");
    search("ab");
    EXPECT_FALSE(shell.find_bar.status.has_value());
}

// Works in place on four bytes per pixel with alpha last. Each colour becomes colour times alpha
// over 255, so 255 at alpha 128 gives 128. Alpha 0 wipes the colour, alpha 255 leaves it as it
// was, and alpha itself never changes.
TEST(Pictures, PremultipliedHalfTransparentWhite) {
    std::vector<std::uint8_t> px{255, 255, 255, 128, 10, 20, 30, 0, 1, 2, 3, 255};
    pictures::premultiply(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{128, 128, 128, 128, 0, 0, 0, 0, 1, 2, 3, 255}));
}

} // namespace
} // namespace lumo
