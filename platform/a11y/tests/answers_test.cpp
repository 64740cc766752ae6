/*
 * Checks the answers computed for accessibility requests, from text, geometry, children and
 * actions to AT-SPI paths, roles and states, mostly through tables of inputs and expected results.
 * Tests of text alone ask a single node from make_node; tests that need positions, parents or ids
 * set up a sample::Window first, turn it into a Tree, and then look places up in it. Offsets count
 * characters, not bytes, and the end of a range is exclusive. A refused request holds no value,
 * which differs from a value meaning no hit or not done, so the checks tell the two apart.
 */
#include "answers.hpp"
#include "atspi.hpp"
#include "node_text.hpp"
#include "sample.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace a11y {
namespace {

using answer::Box;
using answer::Fault;
using answer::Piece;

// Dereferences the lookup unchecked, so the id must be in the tree: a menu item, for example, is
// there only if the window's menu was open when the tree was built.
Place place_of(const Tree& tree, NodeId id) {
    return *tree.find(id);
}

TEST(Answers, TextRangesWithinTheTextAndErrorsOutsideIt) {
    Node node = make_node({.text = "Grüße aus Köln."});
    struct Case {
        std::int32_t start;
        std::int32_t end;
        const char* text; // null: an error
    };
    // An end of -1 means the end of the text, and no other negative end is accepted. A start equal
    // to the length, 15, gives an empty string, while 16 is an error even with an end of -1.
    // Reversed ranges and ends past the text are refused, not swapped or clipped.
    const Case cases[] = {
        {0, -1, "Grüße aus Köln."},
        {2, 5, "üße"},
        {15, 15, ""},
        {15, -1, ""},
        {-1, 2, nullptr},
        {3, 2, nullptr},
        {0, 16, nullptr},
        {16, -1, nullptr},
        {0, -2, nullptr},
        {std::numeric_limits<std::int32_t>::max(), -1, nullptr},
    };
    // ü, ß and ö take two bytes each, so the string is 18 bytes long but has 15 characters.
    EXPECT_EQ(answer::character_count(node), 15);
    for (const Case& c : cases) {
        auto got = answer::text(node, c.start, c.end);
        if (c.text == nullptr) {
            // This has to be an assertion, since the next line reads error(), which is there only
            // when no value is.
            ASSERT_FALSE(got) << c.start << ".." << c.end;
            EXPECT_EQ(got.error().fault, Fault::InvalidArgs);
        } else {
            ASSERT_TRUE(got) << c.start << ".." << c.end;
            EXPECT_EQ(*got, c.text);
        }
    }
}

TEST(Answers, BrokenUtf8IsCountedAndSentAsReplacementCharacters) {
    // The literal is split because b and c are hex digits and would be read as part of the escape
    // before them. The zero byte is appended as a char, since a plain literal would end at it.
    Node node = make_node({.text = std::string("a\xff"
                                               "b\xe2\x82"
                                               "c",
                                               6) +
                                   '\0' + "d"});
    // a, U+FFFD, b, one U+FFFD for the cut sequence, c, U+FFFD for the zero byte, d
    EXPECT_EQ(answer::character_count(node), 7);
    EXPECT_EQ(*answer::text(node, 0, -1), "a\xef\xbf\xbd"
                                          "b\xef\xbf\xbd"
                                          "c"
                                          "\xef\xbf\xbd"
                                          "d");
    // The cut sequence e2 82 takes one offset, 3, although it is two bytes, so c is at 4. Counting
    // a replacement for each byte would shift every offset after it.
    EXPECT_EQ(*answer::text(node, 3, 5), "\xef\xbf\xbd"
                                         "c");
    // Offset 5 is the zero byte, which is replaced as broken bytes are.
    EXPECT_EQ(*answer::character_at(node, 5), 0xfffd);
    EXPECT_EQ(node_text::sendable("ok ü"), "ok ü");
}

TEST(Answers, SelectionAndCaretOfAParagraph) {
    struct Case {
        std::int32_t caret;
        std::int32_t anchor;
        std::int32_t selections;
    };
    // -1 stands for no caret or no anchor. An anchor equal to the caret selects nothing, and a
    // selection made backwards, caret 4 and anchor 9, gives the same ordered pair (4, 9) as one
    // made forwards.
    const Case cases[] = {{-1, -1, 0}, {4, -1, 0}, {4, 4, 0}, {9, 4, 1}, {4, 9, 1}};
    for (const Case& c : cases) {
        Node node =
            make_node({.text = "The first paragraph.", .caret = c.caret, .anchor = c.anchor});
        EXPECT_EQ(answer::caret_offset(node), c.caret);
        EXPECT_EQ(answer::selection_count(node), c.selections);
        if (c.selections == 1) {
            EXPECT_EQ(*answer::selection(node, 0), std::pair(4, 9));
        } else {
            EXPECT_FALSE(answer::selection(node, 0));
        }
        // A paragraph has at most one selection, so index 1 is refused even where index 0 has an
        // answer.
        EXPECT_FALSE(answer::selection(node, 1));
        EXPECT_FALSE(answer::selection(node, -1));
    }
}

TEST(Answers, ExtentsInEachCoordinateType) {
    Tree tree = sample::tree_of(sample::default_window()); // window at (100, 50) on the screen
    Place heading = place_of(tree, sample::block(0));      // (10, 0) in content at origin (0, 60)
    Place find = place_of(tree, sample::FIND_FIELD);
    // Type 0 is relative to the screen, 1 to the window and 2 to the parent. The heading's content
    // position (10, 0) plus the origin (0, 60) gives (10, 60) in the window, and the window's
    // (100, 50) added to that gives (110, 110).
    EXPECT_EQ(*answer::extents(tree, heading, 0), (Box{110, 110, 500, 30}));
    EXPECT_EQ(*answer::extents(tree, heading, 1), (Box{10, 60, 500, 30}));
    EXPECT_EQ(*answer::extents(tree, heading, 2), (Box{10, 10, 500, 30})); // document at y 50
    // The find field's parent is the frame, so its parent coordinates are its window coordinates.
    EXPECT_EQ(*answer::extents(tree, find, 2), (Box{500, 25, 200, 20}));
    // The frame has no widget above it to be relative to, so type 2 gives its place on the screen.
    EXPECT_EQ(*answer::extents(tree, place_of(tree, FRAME_ID), 2), (Box{100, 50, 800, 600}));
    auto unknown = answer::extents(tree, heading, 3);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().fault, Fault::InvalidArgs);

    EXPECT_TRUE(*answer::contains(tree, heading, 115, 115, 0));
    // On the screen the heading covers y 110 to 140, so 145 is just below it.
    EXPECT_FALSE(*answer::contains(tree, heading, 115, 145, 0));
    Place document = place_of(tree, DOCUMENT_ID);
    // Block 1 starts at content y 40, which is window y 100, and is 40 high, so (20, 105) falls in
    // it.
    EXPECT_EQ(*answer::accessible_at_point(tree, document, 20, 105, 1),
              place_of(tree, sample::block(1)));
    // The point is inside the document but right of the blocks, which end at x 510. That is a
    // successful answer holding no place, not an error.
    EXPECT_EQ(*answer::accessible_at_point(tree, document, 700, 105, 1), std::nullopt);
}

TEST(Answers, CharacterExtentsFromTheRowsOfLaidOutText) {
    sample::Window w = sample::default_window();
    Tree tree = sample::tree_of(w);
    // "The first paragraph." (20 characters): row one holds 0..9 over 400 units, row two 10..19.
    Place p = place_of(tree, sample::block(1));
    struct Case {
        std::int32_t offset;
        std::optional<Box> box; // window coordinates
    };
    // Without character boundaries a row's width is shared out evenly: 400 / 10 = 40 in row one,
    // so offset 3 starts at 10 + 3 * 40 = 130, and 200 / 10 = 20 in row two, so offset 19 starts
    // at 10 + 9 * 20 = 190. Offset 20, the end of the text, still has a box of zero width where a
    // caret would stand; 21 has none.
    const Case cases[] = {
        {0, Box{10, 100, 40, 20}},   {3, Box{130, 100, 40, 20}}, {10, Box{10, 120, 20, 20}},
        {19, Box{190, 120, 20, 20}}, {20, Box{210, 120, 0, 20}}, {21, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = answer::character_extents(tree, p, c.offset, 1);
        ASSERT_EQ(got.has_value(), c.box.has_value()) << c.offset;
        if (got) {
            EXPECT_EQ(*got, *c.box) << c.offset;
        }
    }
    // Characters 8 and 9 end row one at x 330 to 410, and 10 and 11 begin row two at x 10 to 50.
    // The answer is the one box around both parts, hence the full 400 by 40.
    EXPECT_EQ(*answer::range_extents(tree, p, 8, 12, 1), (Box{10, 100, 400, 40}));
    EXPECT_EQ(*answer::offset_at_point(tree, p, 135, 105, 1), 3);
    // (205 - 10) / 20 is 9.75, so the point is in the tenth character of row two, offset 10 + 9 =
    // 19.
    EXPECT_EQ(*answer::offset_at_point(tree, p, 205, 125, 1), 19);
    // A point beside the text succeeds with -1, whereas the range below, ending past character 20,
    // is an error.
    EXPECT_EQ(*answer::offset_at_point(tree, p, 600, 105, 1), -1);
    EXPECT_FALSE(answer::range_extents(tree, p, 5, 30, 1));
}

TEST(Answers, CharacterExtentsFromTheBoundariesOfLaidOutCharacters) {
    sample::Window w = sample::default_window();
    // "Grüße aus Köln." on two rows, "Grüße " and "aus Köln.", with characters of their own
    // widths; the second row's boundaries stop short of its last character.
    w.paragraphs[2].bounds = Rect{10, 90, 500, 40};
    // A row of n characters needs n + 1 boundaries. Row one has seven for its six characters; row
    // two has eight for nine, which covers offsets 6 to 12 only.
    w.paragraphs[2].rows = {
        TextRow{0, Rect{10, 90, 60, 20}, {10, 22, 30, 38, 46, 54, 70}},
        TextRow{6, Rect{10, 110, 90, 20}, {10, 18, 26, 34, 40, 52, 60, 68}},
    };
    Tree tree = sample::tree_of(w);
    Place p = place_of(tree, sample::block(2));
    // The cases are measured from the first character, so they don't depend on where the
    // document's content lies in the window.
    Box first = *answer::character_extents(tree, p, 0, 1);
    EXPECT_EQ(first.width, 12);
    struct Case {
        std::int32_t offset;
        Box box; // relative to the first character's
    };
    // Offset 5 spans boundaries 54 to 70, so it is 44 from the first character and 16 wide. Offset
    // 14 has no boundaries: the row's 90 units over nine characters give 10 each, and eight of
    // them lie before it, hence 80. Heights are not compared, so they are left at 0.
    const Case cases[] = {
        {1, {12, 0, 8, 0}},   {5, {44, 0, 16, 0}},   {6, {0, 20, 8, 0}},
        {12, {50, 20, 8, 0}}, {14, {80, 20, 10, 0}}, // past the boundaries: spread evenly
        {15, {90, 20, 0, 0}},
    };
    for (const Case& c : cases) {
        Box got = *answer::character_extents(tree, p, c.offset, 1);
        EXPECT_EQ(got.x - first.x, c.box.x) << c.offset;
        EXPECT_EQ(got.y - first.y, c.box.y) << c.offset;
        EXPECT_EQ(got.width, c.box.width) << c.offset;
    }
    // 13 units in is past the first character's width of 12, so the real boundaries decide. An
    // even split of row one, 10 units each, would also give 1 here, but 59 gives 5 in both ways
    // too; only the widths above tell the two apart.
    EXPECT_EQ(*answer::offset_at_point(tree, p, first.x + 13, first.y + 5, 1), 1);
    EXPECT_EQ(*answer::offset_at_point(tree, p, first.x + 59, first.y + 5, 1), 5);
    EXPECT_EQ(*answer::offset_at_point(tree, p, first.x + 1, first.y + 25, 1), 6);
}

TEST(Answers, BoundsThatAreNotNumbersGiveZeroNotACrash) {
    sample::Window w = sample::default_window();
    // Converting a float that is not finite or doesn't fit to an integer is undefined in C++, so
    // each value has to be checked first. NaN and infinity become 0, while finite values that are
    // too large stop at the integer limits.
    w.paragraphs[0].bounds =
        Rect{std::nanf(""), std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    Tree tree = sample::tree_of(w);
    Place heading = place_of(tree, sample::block(0));
    Box box = *answer::extents(tree, heading, 0);
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(box.height, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(answer::character_extents(tree, heading, 2, 0));
}

TEST(Answers, StringsAtAnOffsetByGranularity) {
    // The rectangles stay empty because only the rows' start offsets decide where a line begins
    // and ends.
    std::vector<TextRow> rows{{0, {}}, {10, {}}}; // the second row starts at "Köln"
    Node node = make_node({.text = "Grüße aus Köln. Bis bald!", .rows = rows});
    struct Case {
        std::int32_t offset;
        std::uint32_t granularity;
        Piece piece;
    };
    const Case cases[] = {
        {2, 0, {"ü", 2, 3}},
        {25, 0, {"", 25, 25}},
        {7, 1, {"aus", 6, 9}},
        {9, 1, {"aus", 6, 9}}, // just after a word: that word
        {10, 1, {"Köln", 10, 14}},
        {3, 2, {"Grüße aus Köln. ", 0, 16}},
        {18, 2, {"Bis bald!", 16, 25}},
        {20, 3, {"Köln. Bis bald!", 10, 25}},
        {5, 3, {"Grüße aus ", 0, 10}},
        {5, 4, {"Grüße aus Köln. Bis bald!", 0, 25}},
    };
    for (const Case& c : cases) {
        auto got = answer::string_at_offset(node, c.offset, c.granularity);
        ASSERT_TRUE(got) << c.offset << " " << c.granularity;
        EXPECT_EQ(*got, c.piece) << c.offset << " " << c.granularity;
    }
    // The text has 25 characters. Offset 25 is accepted above as an empty piece, 26 is outside,
    // and 5 is no known granularity.
    EXPECT_FALSE(answer::string_at_offset(node, 26, 0));
    EXPECT_FALSE(answer::string_at_offset(node, -1, 0));
    EXPECT_FALSE(answer::string_at_offset(node, 0, 5));
    EXPECT_EQ(*answer::character_at(node, 2), 0xfc);
    // Unlike string_at_offset, character_at has nothing to return at the end of the text, so the
    // length itself is refused.
    EXPECT_FALSE(answer::character_at(node, 25));
}

TEST(Answers, ChildrenByIndexAndHeadingLevels) {
    sample::Window w = sample::default_window();
    Tree tree = sample::tree_of(w);
    Place document = place_of(tree, DOCUMENT_ID);
    EXPECT_EQ(tree.id(*answer::child_at(tree, document, 2)), sample::block(2));
    EXPECT_FALSE(answer::child_at(tree, document, 3));
    EXPECT_FALSE(answer::child_at(tree, document, -1));
    // A default Place stands above the window: its single child is the first widget, and index 1
    // is refused.
    EXPECT_EQ(*answer::child_at(tree, Place{}, 0), (Place{Place::Kind::Widget, 0}));
    EXPECT_FALSE(answer::child_at(tree, Place{}, 1));

    using Attributes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(answer::attributes(tree.node(place_of(tree, sample::block(0)))),
              (Attributes{{"level", "2"}}));
    EXPECT_TRUE(answer::attributes(tree.node(place_of(tree, sample::block(1)))).empty());
    EXPECT_TRUE(answer::attributes(nullptr).empty());
}

TEST(Answers, ActionsQueueActivationsForTheGui) {
    sample::Window w = sample::default_window();
    // The menu must be open before the tree is built, or place_of would find neither item.
    w.menu_open = true;
    Tree tree = sample::tree_of(w);
    Publisher publisher;
    const Node& open = *tree.node(place_of(tree, sample::OPEN_ITEM));
    const Node& save = *tree.node(place_of(tree, sample::SAVE_ITEM));
    const Node& paragraph = *tree.node(place_of(tree, sample::block(1)));

    EXPECT_EQ(answer::action_count(open), 1);
    EXPECT_EQ(*answer::action_name(open, 0), "click");
    EXPECT_EQ(*answer::key_binding(open, 0), "Ctrl+O");
    EXPECT_TRUE(*answer::do_action(publisher, open, 0));
    // A disabled item answers false without an error; a wrong action index, as in the two lines
    // below, is an error.
    EXPECT_FALSE(*answer::do_action(publisher, save, 0)); // disabled
    EXPECT_FALSE(answer::do_action(publisher, open, 1));
    EXPECT_FALSE(answer::do_action(publisher, open, -1));
    // A paragraph is activated as a click on it.
    EXPECT_EQ(answer::action_count(paragraph), 1);
    EXPECT_EQ(*answer::action_name(paragraph, 0), "click");
    EXPECT_TRUE(*answer::do_action(publisher, paragraph, 0));
    // Only the two accepted actions are queued, in the order they were asked for; the refused ones
    // leave nothing behind.
    EXPECT_EQ(publisher.take_activations(),
              (std::vector<Activation>{{sample::OPEN_ITEM, 0}, {sample::block(1), 0}}));
}

TEST(Paths, RoundTripAndRefuseWhatTheBridgeNeverWrites) {
    // The last id has all bits set, the longest path there can be.
    for (NodeId id : {NodeId{1}, NodeId{0xabc}, sample::block(4), FRAME_ID, ~NodeId{0}}) {
        EXPECT_EQ(atspi::id_of_path(atspi::path_of(id)), id) << atspi::path_of(id);
    }
    // Each id has exactly one spelling: lower-case hex digits without leading zeros, directly
    // after the prefix. Zero, a number too large for a NodeId, a longer prefix and a further path
    // element are refused as well.
    for (const char* path :
         {"/org/a11y/atspi/accessible/root", "/org/a11y/atspi/accessible/",
          "/org/a11y/atspi/accessible", "/org/a11y/atspi/accessible/0",
          "/org/a11y/atspi/accessible/0abc", "/org/a11y/atspi/accessible/ABC",
          "/org/a11y/atspi/accessible/1ffffffffffffffff", "/org/a11y/atspi/accessiblex/12",
          "/org/a11y/atspi/accessible/12/3", "/other/12", ""}) {
        EXPECT_FALSE(atspi::id_of_path(path)) << path;
    }
}

TEST(Roles, ProtocolRolesStatesAndInterfaces) {
    Node heading = make_node({.role = Role::Heading, .level = 1});
    Node item = make_node({.role = Role::MenuItem, .states = {.checkable = true, .checked = true}});
    EXPECT_EQ(atspi::role_number(heading), 83u);
    EXPECT_EQ(atspi::role_name(heading), "heading");
    // The role depends on the states too: a checkable menu item has its own number in AT-SPI,
    // apart from that of a plain menu item.
    EXPECT_EQ(atspi::role_number(item), 8u);
    EXPECT_EQ(atspi::role_name(make_node({.role = Role::Document})), "document text");
    Node box = make_node({.role = Role::CheckBox, .states = {.checkable = true}});
    EXPECT_EQ(atspi::role_number(box), 7u);
    EXPECT_EQ(atspi::role_name(box), "check box");
    EXPECT_TRUE(atspi::has_interface(&box, atspi::ACTION));

    auto words = atspi::state_set(&item);
    // The set is two 32-bit words, low states first: state 41 is bit 41 - 32 = 9 of words[1].
    auto has = [&](std::uint32_t state) { return (words[state / 32] >> (state % 32)) & 1u; };
    EXPECT_TRUE(has(4));  // checked
    EXPECT_TRUE(has(41)); // checkable
    // The item sets neither enabled nor visible; both follow from its not being disabled or off
    // the screen.
    EXPECT_TRUE(has(8));  // enabled
    EXPECT_TRUE(has(30)); // visible
    words = atspi::state_set(nullptr);
    EXPECT_EQ(words[0] | words[1], 0u);

    EXPECT_TRUE(atspi::has_interface(&heading, atspi::TEXT));
    // A heading, as a paragraph, is activated as a click on it.
    EXPECT_TRUE(atspi::has_interface(&heading, atspi::ACTION));
    EXPECT_TRUE(atspi::has_interface(&item, atspi::ACTION));
    // No node stands for the application itself, which has no place on the screen and so no
    // component interface.
    EXPECT_TRUE(atspi::has_interface(nullptr, atspi::APPLICATION));
    EXPECT_FALSE(atspi::has_interface(nullptr, atspi::COMPONENT));
}

} // namespace
} // namespace a11y
