// The collected structure tree and its conversion into the writer's tag tree.

#include "lumo-pdf/tags.hpp"
#include "pdf/document.hpp"

#include <gtest/gtest.h>

namespace lumo::pdf {

using ::pdf::TagKind;

namespace {

// The structure collected by one layout pass.
struct Tree {
    // Nodes are named by their index here, never by reference: a push may move the vector's
    // elements.
    std::vector<tags::TagNode> nodes;
    std::vector<std::size_t> roots;
    tags::ContentId next_id = 0;

    // Without a parent the new node is also listed in roots. The index that comes back is what
    // later calls take as parent or as the node to fill.
    std::size_t add(std::optional<std::size_t> parent, ::pdf::Tag tag) {
        return tags::push_node(nodes, roots, parent, std::move(tag));
    }
    // Ties a new identifier to the node.
    void content(std::size_t node) { nodes[node].children.emplace_back(next_id++); }
};

// Every identifier drawn, as marked content on page 0 with the identifier as its number.
tags::ContentMap all_drawn(const Tree& tree) {
    // The map is read by position, so entry n must belong to identifier n. Pushing in ascending
    // order from 0 keeps that, and using the same number as the handle's lets the expected strings
    // show identifiers directly.
    tags::ContentMap map;
    for (tags::ContentId id = 0; id < tree.next_id; ++id) {
        map.emplace_back(::pdf::ContentHandle{0, static_cast<std::uint32_t>(id)});
    }
    return map;
}

// The group as text: kinds with their children in brackets, content as its number.
std::string shape(const ::pdf::TagGroup& group) {
    // The names stand in the order of the TagKind enumerators, since the kind is cast straight to
    // an index. A kind added in the middle of the enumeration must be added here at the same
    // place, or later kinds print under wrong names; one added at the end without a name reads
    // past the array.
    static const char* names[] = {"P",  "H",  "L",  "LI",     "Lbl", "LBody", "Table",
                                  "TR", "TH", "TD", "Figure", "Div", "Note",  "Link"};
    std::string out = names[static_cast<int>(group.tag.kind)];
    out += "[";
    for (std::size_t i = 0; i < group.children.size(); ++i) {
        if (i > 0) {
            out += " ";
        }
        const ::pdf::TagChild& child = group.children[i];
        // A child is one of three things: marked content prints its bare number, an annotation its
        // index after an "a", and a group recurses. The page of a handle is not printed, so
        // content 0 on page 1 and content 0 on page 0 look alike.
        if (const auto* content = std::get_if<::pdf::ContentHandle>(&child)) {
            out += std::to_string(content->mcid);
        } else if (const auto* annotation = std::get_if<::pdf::AnnotationHandle>(&child)) {
            out += "a" + std::to_string(annotation->index);
        } else {
            out += shape(std::get<::pdf::TagGroup>(child));
        }
    }
    return out + "]";
}

// Keeps "no group at all" apart from a group without children, which would print as "P[]".
std::string shape(const std::optional<::pdf::TagGroup>& group) {
    return group ? shape(*group) : "nothing";
}

} // namespace

TEST(Tags, ANoteNumberIsContentOfTheNoteBeforeItsParagraphs) {
    Tree s;
    const std::size_t note = s.add(std::nullopt, ::pdf::Tag::simple(TagKind::Note));
    // Under a note the label node carries no tag. It only holds a place before the paragraphs, and
    // the conversion puts its content straight into the note, hence "Note[0 P[1]]" and not a group
    // around the 0.
    const std::size_t label = tags::push_label(s.nodes, note);
    EXPECT_FALSE(s.nodes[label].tag.has_value());
    const std::size_t p = s.add(note, ::pdf::Tag::p());
    s.content(label); // the citation
    s.content(p);     // the first line
    EXPECT_EQ(shape(tags::build_tag_tree(s.nodes, note, all_drawn(s))), "Note[0 P[1]]");
    // A note whose body begins with something else has no number: nothing of the holder.
    Tree t;
    const std::size_t bare = t.add(std::nullopt, ::pdf::Tag::simple(TagKind::Note));
    tags::push_label(t.nodes, bare);
    const std::size_t table = t.add(bare, ::pdf::Tag::simple(TagKind::Table));
    const std::size_t row = t.add(table, ::pdf::Tag::simple(TagKind::TR));
    const std::size_t cell = t.add(row, ::pdf::Tag::data_cell());
    t.content(cell);
    EXPECT_EQ(shape(tags::build_tag_tree(t.nodes, bare, all_drawn(t))), "Note[Table[TR[TD[0]]]]");
    // Only a node added without a parent becomes a root; neither the label holder nor the nested
    // nodes are listed.
    EXPECT_EQ(t.roots, (std::vector<std::size_t>{bare}));
}

TEST(Tags, ListItemsHoldTheirLabelThenTheirBody) {
    Tree s;
    const std::size_t list =
        s.add(std::nullopt, ::pdf::Tag::list(::pdf::ListNumbering::LowerRoman));
    // The first item draws its label and the second does not, so the identifiers are 0 for the
    // label, 1 for the first paragraph and 2 for the second.
    for (bool drawn_label : {true, false}) {
        const std::size_t item = s.add(list, ::pdf::Tag::simple(TagKind::LI));
        // The same call as for a note, but under a list item the label node gets a tag of its own,
        // Lbl.
        const std::size_t label = tags::push_label(s.nodes, item);
        ASSERT_TRUE(s.nodes[label].tag.has_value());
        EXPECT_EQ(s.nodes[label].tag->kind, TagKind::Lbl);
        const std::size_t body = s.add(item, ::pdf::Tag::simple(TagKind::LBody));
        if (drawn_label) {
            // The label is filled after the body was added, yet comes out first: the order of the
            // nodes decides, not the time at which content arrives.
            s.content(label);
        }
        const std::size_t p = s.add(body, ::pdf::Tag::p());
        s.content(p);
    }
    const auto tree = tags::build_tag_tree(s.nodes, list, all_drawn(s));
    // The second label has a node but nothing drawn in it, so its Lbl disappears while the item
    // and its body stay.
    EXPECT_EQ(shape(tree), "L[LI[Lbl[0] LBody[P[1]]] LI[LBody[P[2]]]]");
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->tag.numbering, ::pdf::ListNumbering::LowerRoman);
}

TEST(Tags, NodesWithoutDrawnContentAreLeftOut) {
    Tree s;
    // An empty text box, a table without rows, a paragraph whose only identifier was never
    // drawn, and a paragraph holding a link.
    const std::size_t div = s.add(std::nullopt, ::pdf::Tag::simple(TagKind::Div));
    s.add(div, ::pdf::Tag::simple(TagKind::Table));
    const std::size_t undrawn = s.add(div, ::pdf::Tag::p());
    s.content(undrawn);
    const std::size_t p = s.add(std::nullopt, ::pdf::Tag::p());
    const std::size_t link = s.add(p, ::pdf::Tag::simple(TagKind::Link));
    s.content(link);
    s.content(link);
    s.content(p);

    // One empty entry for each of the four identifiers. Entry 0, the paragraph in the box, stays
    // empty. The others get numbers that differ from their identifiers, so the expected text shows
    // that the handles come from the map.
    tags::ContentMap map(s.next_id);
    map[1] = ::pdf::ContentHandle{0, 7};
    map[2] = ::pdf::AnnotationHandle{0, 3};
    map[3] = ::pdf::ContentHandle{1, 0};
    // Leaving out works upwards: the table has no children, the paragraph's only content is
    // undrawn, and with both gone the box itself has nothing left.
    EXPECT_EQ(shape(tags::build_tag_tree(s.nodes, div, map)), "nothing");
    EXPECT_EQ(shape(tags::build_tag_tree(s.nodes, p, map)), "P[Link[7 a3] 0]");
    // An identifier past the end of the map was never drawn either.
    EXPECT_EQ(shape(tags::build_tag_tree(s.nodes, p, {})), "nothing");
    // Roots are listed as they were added, whether or not anything of them is drawn later.
    EXPECT_EQ(s.roots, (std::vector<std::size_t>{div, p}));
}

// The conversion in steps of a single child gives what the conversion at once gives, with
// holders, undrawn content, empty nodes and links on the way; a holder root gives nothing.
TEST(Tags, ConvertedInStepsAsAtOnce) {
    // The identifiers run in the order of the calls: 0 in the label, 1 to 5 in the note's
    // paragraph, 6 in the link, 7 in the second paragraph and 8 in the box itself.
    Tree s;
    const std::size_t div = s.add(std::nullopt, ::pdf::Tag::simple(TagKind::Div));
    const std::size_t note = s.add(div, ::pdf::Tag::simple(TagKind::Note));
    const std::size_t label = tags::push_label(s.nodes, note);
    s.content(label);
    const std::size_t p = s.add(note, ::pdf::Tag::p());
    for (int i = 0; i < 5; ++i) {
        s.content(p);
    }
    s.add(div, ::pdf::Tag::simple(TagKind::Table)); // empty
    const std::size_t q = s.add(div, ::pdf::Tag::p());
    const std::size_t link = s.add(q, ::pdf::Tag::simple(TagKind::Link));
    s.content(link);
    s.content(q);
    s.content(div);
    tags::ContentMap map = all_drawn(s);
    map[3].reset(); // never drawn
    map[7] = ::pdf::AnnotationHandle{0, 2};
    const std::string at_once = "Div[Note[0 P[1 2 4 5]] P[Link[6] a2] 8]";
    ASSERT_EQ(shape(tags::build_tag_tree(s.nodes, div, map)), at_once);
    for (const std::size_t root : {div, note, p, label}) {
        SCOPED_TRACE(root);
        // The build keeps its position between calls, so the nodes and the map must stay unchanged
        // until it reports that it is done.
        tags::TagTreeBuild build = tags::start_tag_tree(s.nodes, root);
        int steps = 0;
        while (!tags::continue_tag_tree(s.nodes, map, build, 1)) {
            // Ends the test with a failure, instead of hanging, should the conversion never report
            // its end.
            ASSERT_LT(++steps, 100);
        }
        EXPECT_EQ(shape(build.result), shape(tags::build_tag_tree(s.nodes, root, map)));
        EXPECT_TRUE(build.levels.empty());
        if (root == div) {
            // The nodes under div have 15 children between them: 4 in the box, 2 in the note, 1 in
            // the label, 5 and 2 in the paragraphs and 1 in the link. A conversion that took far
            // more than one child a call would stay under 12.
            EXPECT_GE(steps, 12);
        }
    }
}

TEST(Tags, HasContentLooksDepthFirst) {
    Tree s;
    const std::size_t cell = s.add(std::nullopt, ::pdf::Tag::data_cell());
    const std::size_t a = s.add(cell, ::pdf::Tag::p());
    s.add(a, ::pdf::Tag::simple(TagKind::Link));
    EXPECT_FALSE(tags::has_content(s.nodes, tags::NodeRef{cell}));
    // An identifier counts as content by itself, even one that no node holds.
    EXPECT_TRUE(tags::has_content(s.nodes, tags::ContentId{5}));
    // The first paragraph leads down to an empty link, so the search must come back up and try
    // this second one to find the content.
    const std::size_t b = s.add(cell, ::pdf::Tag::p());
    s.content(b);
    EXPECT_TRUE(tags::has_content(s.nodes, tags::NodeRef{cell}));
}

TEST(Tags, AttributesAreTheWritersOwn) {
    Tree s;
    const std::size_t row = s.add(std::nullopt, ::pdf::Tag::simple(TagKind::TR));
    const std::size_t th = s.add(row, ::pdf::Tag::header_cell(::pdf::TableHeaderScope::Column, 3));
    // Each node here is given content, because a group without any would not be built and there
    // would be no attributes to read.
    s.content(th);
    const std::size_t h = s.add(std::nullopt, ::pdf::Tag::heading(2, "Title"));
    s.content(h);
    const std::size_t figure = s.add(std::nullopt, ::pdf::Tag::figure("A chair"));
    s.content(figure);
    const tags::ContentMap map = all_drawn(s);

    // Taken as a copy: the tree is a temporary that is gone after this statement, and a reference
    // into it would dangle.
    const ::pdf::TagGroup cell =
        std::get<::pdf::TagGroup>(tags::build_tag_tree(s.nodes, row, map)->children[0]);
    EXPECT_EQ(cell.tag.scope, ::pdf::TableHeaderScope::Column);
    EXPECT_EQ(cell.tag.col_span, 3u);
    EXPECT_EQ(cell.tag.row_span, 1u);
    const auto heading = tags::build_tag_tree(s.nodes, h, map);
    EXPECT_EQ(heading->tag.level, 2);
    EXPECT_EQ(heading->tag.title, "Title");
    EXPECT_EQ(tags::build_tag_tree(s.nodes, figure, map)->tag.alt, "A chair");
}

// The writer takes a note with its number as content, before its paragraph.
TEST(Tags, TheWriterAcceptsANoteNumberedWithoutALabel) {
    Tree s;
    const std::size_t note = s.add(std::nullopt, ::pdf::Tag::simple(TagKind::Note));
    const std::size_t label = tags::push_label(s.nodes, note);
    const std::size_t p = s.add(note, ::pdf::Tag::p());
    s.content(label);
    s.content(p);

    ::pdf::Document document;
    document.set_metadata({"Notes", "Lumo Text", "en"});
    ::pdf::Page page = document.start_page(200, 200);
    // The handles come from the page itself this time. They are pushed in drawing order, so entry
    // 0 is the note's number and entry 1 its paragraph, matching the order of the content calls
    // above.
    tags::ContentMap map;
    for (int i = 0; i < 2; ++i) {
        map.emplace_back(*page.surface().start_marked(::pdf::ContentTag::Content));
        page.surface().end_marked();
    }
    // The surface is closed before its page, and the page before the document is serialised.
    page.surface().finish();
    page.finish();
    ::pdf::TagTree tree;
    tree.lang = "en";
    tree.children.push_back(*tags::build_tag_tree(s.nodes, note, map));
    document.set_tag_tree(std::move(tree));
    auto bytes = std::move(document).serialise();
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : ::pdf::to_string(bytes.error()));
}

} // namespace lumo::pdf
