/*
 * Checks the accessibility tree from its building to its handing over. A TreeBuilder is driven by
 * begin, open, add and close calls, either by hand or by describing the sample window; its
 * snapshot is then wrapped in a Tree and walked, or the builder goes to a Publisher. The Publisher
 * tests count callbacks in captured integers, so the order of their steps matters: an expected
 * count includes what the earlier steps caused.
 */
#include "a11y/publisher.hpp"
#include "sample.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace a11y {
namespace {

TEST(HeadingLevel, OutlineLevelBelow256IsTakenElseOne) {
    struct Case {
        std::optional<std::uint64_t> outline_level;
        std::uint8_t level;
    };
    // A level that does not fit eight bits must become 1, not be cut down: truncation would turn
    // 300 into 44 and 256 into 0.
    const Case cases[] = {
        {std::nullopt, 1}, {1, 1}, {6, 6}, {255, 255}, {256, 1}, {300, 1}, {1ull << 40, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heading_level(c.outline_level), c.level)
            << (c.outline_level ? std::to_string(*c.outline_level) : "absent");
    }
}

TEST(BlockId, StableForPathAndGenerationAndApartFromWindowIds) {
    std::size_t path[] = {3, 1, 4};
    std::size_t other[] = {3, 1, 5};
    // The same path one step shorter: a block and its container must not share an id.
    std::size_t prefix[] = {3, 1};
    NodeId id = block_id(7, path);
    EXPECT_EQ(id, block_id(7, path));
    EXPECT_NE(id, block_id(8, path));
    EXPECT_NE(id, block_id(7, other));
    EXPECT_NE(id, block_id(7, prefix));
    // A block id has the top bit set and the next bit clear, whatever the path gives for the rest.
    EXPECT_NE(id & 0x8000'0000'0000'0000, 0u);
    EXPECT_EQ(id & 0x4000'0000'0000'0000, 0u);
    EXPECT_NE(id, FRAME_ID);
}

TEST(TreeBuilder, NestsWidgetsAndJoinsVisibleAndFarOffBlocks) {
    sample::Window w = sample::default_window();
    w.menu_open = true;
    // These five follow the three blocks of the sample window's own document, hence the eight
    // children expected below, with "Far block 0" at index 3.
    w.far_off = sample::far_off_blocks(5);
    Tree tree = sample::tree_of(w);
    const Snapshot& s = tree.snapshot();

    ASSERT_EQ(s.widgets.size(), 7u); // frame, menu bar, menu, two items, find field, document
    EXPECT_EQ(s.widgets[0].role, Role::Frame);
    EXPECT_EQ(s.widgets[0].name, "report.odt — qelt");
    EXPECT_TRUE(s.widgets[0].states.active);
    EXPECT_EQ(s.widgets[0].bounds, (Rect{0, 0, 800, 600}));
    EXPECT_EQ(s.window, (Rect{100, 50, 800, 600}));

    Place frame{Place::Kind::Widget, 0};
    // A default Place stands above the frame, which is its one child. The counts are asserted, not
    // just expected, because the dereferences after them need those children to exist.
    ASSERT_EQ(tree.child_count(Place{}), 1u);
    ASSERT_EQ(tree.child_count(frame), 3u);
    EXPECT_EQ(tree.id(*tree.child(frame, 0)), sample::MENU_BAR);
    EXPECT_EQ(tree.id(*tree.child(frame, 1)), sample::FIND_FIELD);
    EXPECT_EQ(tree.id(*tree.child(frame, 2)), DOCUMENT_ID);
    Place menu = *tree.find(sample::FILE_MENU);
    ASSERT_EQ(tree.child_count(menu), 2u);
    EXPECT_EQ(tree.id(*tree.child(menu, 1)), sample::SAVE_ITEM);
    EXPECT_EQ(tree.index_in_parent(*tree.find(sample::SAVE_ITEM)), 1);
    EXPECT_EQ(tree.id(*tree.parent(menu)), sample::MENU_BAR);

    Place document = *tree.find(DOCUMENT_ID);
    ASSERT_EQ(tree.child_count(document), 8u);
    EXPECT_EQ(tree.node(*tree.child(document, 0))->text, "Results");
    EXPECT_EQ(tree.node(*tree.child(document, 3))->text, "Far block 0");
    EXPECT_EQ(tree.node(*tree.child(document, 7))->text, "Far block 4");
    // Index 5 lies past the three visible blocks, so finding by id, index and parent must also
    // work within the far-off run.
    Place far = *tree.find(sample::block(5));
    EXPECT_EQ(tree.index_in_parent(far), 5);
    EXPECT_EQ(*tree.parent(far), document);
    // Blocks lie in content coordinates; the content origin is (0, 60).
    EXPECT_EQ(tree.window_bounds(*tree.find(sample::block(0))), (Rect{10, 60, 500, 30}));
    // Index 8 is one past the last child; like an unknown id, it gives an empty result.
    EXPECT_FALSE(tree.child(document, 8));
    EXPECT_FALSE(tree.find(12345));
}

TEST(TreeBuilder, LeavesOutWhatDoesNotBelongWhereItIsAdded) {
    TreeBuilder builder;
    builder.begin();
    builder.close(); // nothing open but the frame: stays open
    // No document is open yet, so this block has nowhere to go and id 1 is not found later.
    builder.add_block({.id = 1, .text = "outside the document"});
    builder.open_document({.id = DOCUMENT_ID, .role = Role::Document}, 0, 0);
    // A widget added while the document is open is dropped, while the block after it is kept.
    builder.add({.id = 2, .role = Role::PushButton, .name = "inside the document"});
    builder.add_block({.id = 3, .text = "kept"});
    builder.add_blocks(nullptr, 0, 4);
    // Starts at index 1 of a run of two and asks for 99, so just "Far block 1" is added. The null
    // run before it adds nothing.
    builder.add_blocks(sample::far_off_blocks(2), 1, 99); // clamped to the run
    builder.close_document();
    // The second document becomes a widget of its own, but the block added inside it is dropped:
    // its child count is 0 and the block total stays 2.
    builder.open_document({.id = 4, .role = Role::Document}, 0, 0);
    builder.add_block({.id = 5, .text = "in a second document area"});
    builder.close_document();
    builder.add({.id = 6, .role = Role::PushButton, .name = "after"});
    Tree tree(std::make_shared<const Snapshot>(builder.make_snapshot()));

    // The frame, both documents and the button added last.
    ASSERT_EQ(tree.snapshot().widgets.size(), 4u);
    EXPECT_EQ(tree.snapshot().block_count(), 2u);
    EXPECT_EQ(tree.snapshot().block(0).text, "kept");
    EXPECT_EQ(tree.snapshot().block(1).text, "Far block 1");
    EXPECT_FALSE(tree.find(1));
    EXPECT_FALSE(tree.find(2));
    EXPECT_EQ(tree.child_count(*tree.find(4)), 0u);
    // With the documents closed, a new widget hangs from the frame again.
    EXPECT_EQ(tree.id(*tree.parent(*tree.find(6))), FRAME_ID);
}

TEST(Publisher, HandsOverOnlyWhatChanged) {
    Publisher publisher;
    int told = 0;
    publisher.set_reader([&] { ++told; });
    EXPECT_TRUE(publisher.has_reader());
    sample::Window w = sample::default_window();
    w.far_off = sample::far_off_blocks(50);
    TreeBuilder builder;

    sample::describe(w, builder);
    EXPECT_TRUE(publisher.publish(builder));
    auto first = publisher.latest();
    EXPECT_EQ(first->block_count(), 53u);

    // The same window described again, with the same far-off run.
    sample::describe(w, builder);
    EXPECT_FALSE(publisher.publish(builder));
    // A publish that finds no change leaves the latest snapshot in place.
    EXPECT_EQ(publisher.latest(), first);

    // A far-off run rebuilt with equal nodes is no change either.
    w.far_off = sample::far_off_blocks(50);
    sample::describe(w, builder);
    EXPECT_FALSE(publisher.publish(builder));

    // A moved caret, a scroll (the content origin) and a new title are changes.
    w.paragraphs[1].caret = 3;
    sample::describe(w, builder);
    EXPECT_TRUE(publisher.publish(builder));
    EXPECT_EQ(publisher.latest()->block(1).caret, 3);
    // Begin without a description leaves a tree that differs from the last one, so both this
    // publish and the return to the full window count as changes.
    builder.begin();
    EXPECT_TRUE(publisher.publish(builder)); // an empty window
    sample::describe(w, builder);
    EXPECT_TRUE(publisher.publish(builder));
    w.title = "other.odt — qelt";
    sample::describe(w, builder);
    EXPECT_TRUE(publisher.publish(builder));
    EXPECT_EQ(publisher.latest()->widgets[0].name, "other.odt — qelt");
    // Told once for each publish that returned true: the first, the caret, the empty window, the
    // full window again and the title. The two unchanged publishes do not count.
    EXPECT_EQ(told, 5);

    publisher.set_reader(nullptr);
    EXPECT_FALSE(publisher.has_reader());
    w.title = "third";
    sample::describe(w, builder);
    // Publishing does not depend on a reader: the change is still taken, and only the telling
    // falls away.
    EXPECT_TRUE(publisher.publish(builder));
    EXPECT_EQ(told, 5);
}

TEST(Publisher, WakesTheGuiForActivationsAndANewReader) {
    Publisher publisher;
    int woken = 0;
    publisher.set_gui_waker([&] { ++woken; });
    publisher.set_reader([] {});
    // Setting a reader wakes the GUI once; removing it does not.
    EXPECT_EQ(woken, 1);
    publisher.set_reader(nullptr);
    EXPECT_EQ(woken, 1);
    // Starts the count afresh, so that the 2 below stands for the two requests alone.
    woken = 0;
    EXPECT_TRUE(publisher.request_activation({sample::OPEN_ITEM, 0}));
    EXPECT_TRUE(publisher.request_activation({sample::FILE_MENU, 0}));
    EXPECT_EQ(woken, 2);
    // Activations come out in the order they were asked for, and taking them empties the queue.
    EXPECT_EQ(publisher.take_activations(),
              (std::vector<Activation>{{sample::OPEN_ITEM, 0}, {sample::FILE_MENU, 0}}));
    EXPECT_TRUE(publisher.take_activations().empty());

    for (std::size_t i = 0; i < Publisher::MAX_PENDING_ACTIVATIONS; ++i) {
        EXPECT_TRUE(publisher.request_activation({sample::OPEN_ITEM, 0}));
    }
    // The queue was empty before the loop, so it is now exactly full. The refused request is not
    // stored either: the size taken next is still the maximum.
    EXPECT_FALSE(publisher.request_activation({sample::OPEN_ITEM, 0}));
    EXPECT_EQ(publisher.take_activations().size(), Publisher::MAX_PENDING_ACTIVATIONS);
}

} // namespace
} // namespace a11y
