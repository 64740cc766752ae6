// A long list: its items are laid out by an index of their own, as the blocks of a large section
// are, so that its first screen and its edits cost what the same paragraphs at the top level do.
// Each item's numbering is found from the items counted before it when it is laid out, and must
// be what numbering every item one by one gives.

#include "big_doc.hpp"
#include "flow/flow_internal.hpp"
#include "index_support.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

namespace qelt::testing {
namespace {

constexpr float WINDOW_HEIGHT = 760.0f;

using lumo::screen_text::BlockIndex;
using lumo::screen_text::CachedBlock;

const BlockIndex& index_of(const lumo::screen_text::ParagraphCache& cache,
                           const lumo::Element& list) {
    const auto it = cache.indexes.find(&list);
    EXPECT_NE(it, cache.indexes.end());
    return it->second;
}

// The list's index agrees with its records and its items: each height, the sums before every
// item as a fresh sum gives them, the items still to count and measure, and the numbered items
// before each item.
void expect_agrees(const lumo::screen_text::ParagraphCache& cache, const lumo::Element& list) {
    ASSERT_TRUE(cache.indexes.contains(&list));
    const BlockIndex& index = cache.indexes.at(&list);
    ASSERT_TRUE(index.items);
    const std::vector<CachedBlock>& records = cache.blocks.at(&list);
    const std::size_t n = list.children.size();
    ASSERT_EQ(records.size(), n);
    expect_heights_agree(index, records);
    ASSERT_EQ(index.numbered_before.size(), n + 1);
    std::size_t numbered = 0;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(index.numbered_before[i], numbered) << i;
        numbered +=
            list.children[i].is_element() && list.children[i].as_element().name.local == "list-item"
                ? 1
                : 0;
    }
    EXPECT_EQ(index.numbered_before[n], numbered);
}

// The labels numbering every item of the body one by one gives, by the paths of the items'
// first paragraphs.
class Numbering {
  public:
    explicit Numbering(const lumo::Document& document) : sheet_(document.sheet) {
        const lumo::Element& body = *lumo::edit::body_text(document.content);
        lumo::ListCounters counters;
        for (std::size_t i = 0; i < body.children.size(); ++i) {
            if (!body.children[i].is_element()) {
                continue;
            }
            const lumo::Element& list = body.children[i].as_element();
            if (list.name.local != "list") {
                continue;
            }
            if (lumo::xml::attribute(list.attributes, lumo::Ns::Text, "continue-numbering") !=
                std::optional<std::string_view>("true")) {
                counters.clear();
            }
            count(list, 0, "", {i}, counters);
        }
    }
    const std::map<richedit::BlockPath, std::string>& labels() const { return labels_; }

  private:
    void count(const lumo::Element& list, std::uint64_t level, std::string inherited,
               const richedit::BlockPath& path, lumo::ListCounters& counters) {
        const std::string style =
            std::string(lumo::xml::attribute(list.attributes, lumo::Ns::Text, "style-name")
                            .value_or(inherited));
        for (std::size_t i = 0; i < list.children.size(); ++i) {
            const lumo::Element& item = list.children[i].as_element();
            richedit::BlockPath at = path;
            at.push_back(i);
            std::string label;
            if (item.name.local == "list-item") {
                lumo::style::count_list_item(sheet_, style, level, counters);
                label = lumo::style::list_label(sheet_, style, level, counters);
            }
            bool first = true;
            for (std::size_t j = 0; j < item.children.size(); ++j) {
                const lumo::Element& block = item.children[j].as_element();
                richedit::BlockPath inner = at;
                inner.push_back(j);
                if (block.name.local == "list") {
                    count(block, level + 1, style, inner, counters);
                } else {
                    labels_[inner] = first ? label : "";
                    first = false;
                }
            }
        }
    }

    const lumo::StyleSheet& sheet_;
    std::map<richedit::BlockPath, std::string> labels_;
};

// Every list item laid out in the last frame shows the label numbering one by one gives; how many
// were compared.
std::size_t expect_labels(ViewFixture& view) {
    const Numbering numbering(*view.shell->document);
    std::size_t compared = 0;
    for (const auto& p : view.trace.paragraphs) {
        const auto it = numbering.labels().find(p.path);
        if (it == numbering.labels().end()) {
            continue;
        }
        EXPECT_EQ(p.label.value_or(""), it->second) << p.text;
        ++compared;
    }
    return compared;
}

const lumo::Element& body_child(ViewFixture& view, std::size_t i) {
    return lumo::edit::body_text(view.shell->document->content)->children.at(i).as_element();
}

TEST(ListIndex, TheFirstScreenOfALongListLaysOutWhatItShows) {
    constexpr std::size_t COUNT = 3'000;
    ViewFixture view;
    auto document =
        lumo::package::load_document(big_doc::make_package(big_doc::Shape::OneList, COUNT));
    ASSERT_TRUE(document.has_value());
    view.open(std::move(*document));
    view.frame();
    view.frame();
    ASSERT_FALSE(view.trace.paragraphs.empty());
    EXPECT_EQ(view.trace.paragraphs.front().path, (richedit::BlockPath{0, 0, 0}));
    EXPECT_LT(view.trace.paragraphs.size(), 100u);
    for (const auto& p : view.trace.paragraphs) {
        EXPECT_LT(p.path[1], 100u);
    }
    const lumo::Element& list = body_child(view, 0);
    const auto& cache = view.shell->screen_text->paragraphs;
    EXPECT_GT(index_of(cache, list).unmeasured, COUNT / 2);
    expect_agrees(cache, list);

    const lumo::flow::TracedParagraph* middle = first_in_view_at_middle(view, WINDOW_HEIGHT);
    ASSERT_NE(middle, nullptr);
    EXPECT_GT(middle->path[1], COUNT / 4);
    EXPECT_LT(middle->path[1], COUNT * 3 / 4);
    expect_agrees(cache, list);
}

constexpr std::string_view NUMBERED_STYLES =
    "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" "
    "style:num-format=\"1\" style:num-suffix=\".\" text:start-value=\"3\"/>"
    "<text:list-level-style-number text:level=\"2\" style:num-format=\"1\" "
    "style:num-suffix=\")\" text:display-levels=\"2\"/></text:list-style>";

std::string items(std::size_t from, std::size_t count, std::string_view name) {
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) {
        out += "<text:list-item><text:p>" + std::string(name) + " item " + std::to_string(i) +
               "</text:p></text:list-item>";
    }
    return out;
}

// A short list, a paragraph, the long list (body block 2) and a list after it, numbered on from
// one to the next or not; the long list with a header, and an item holding a nested list, itself
// long or not.
struct ListCase {
    const char* name;
    bool continued;
    std::size_t nested;
};

std::string list_body(const ListCase& c, std::size_t count) {
    const std::string continues = c.continued ? " text:continue-numbering=\"true\"" : "";
    std::string body = "<text:list text:style-name=\"N\">" + items(0, 2, "short") +
                       "</text:list><text:p>between</text:p>";
    body += "<text:list text:style-name=\"N\"" + continues + ">";
    body += "<text:list-header><text:p>header</text:p></text:list-header>";
    body += items(1, 9, "long");
    body += "<text:list-item><text:p>holding</text:p><text:list>" + items(0, c.nested, "nested") +
            "</text:list></text:list-item>";
    body += items(11, count - 11, "long");
    body += "</text:list><text:list text:style-name=\"N\"" + continues + ">" +
            items(0, 1, "after") + "</text:list>";
    return body;
}

// Typing, Enter, joining two items, undo and redo in the middle of the long list: after each,
// with its frames, the index agrees with its items, every item laid out shows the label
// numbering one by one gives (those around the edit, the nested ones and the list after it), and
// the heights measured are those a fresh build of the same document measures.
void expect_numbering_follows_edits(const ListCase& c) {
    constexpr std::size_t COUNT = 1'500;
    const std::size_t k = COUNT / 2;
    auto at = [](std::size_t item) { return richedit::BlockPath{2, item, 0}; };
    ViewFixture view;
    view.open(make_document(list_body(c, COUNT), NUMBERED_STYLES));
    view.shell->edit_mode = true;
    view.frame();
    view.frame();
    EXPECT_GT(expect_labels(view), 10u);
    view.frame_scrolled_to(-1.0f, 0.5f);
    view.frame();
    const auto& cache = view.shell->screen_text->paragraphs;
    view.shell->editor.selection = richedit::EditorSelection{{at(k), 0}, {at(k), 0}};
    view.frame();
    view.frame();
    expect_agrees(cache, body_child(view, 2));

    const auto steps = index_edit_steps(view, at(k), at(k - 1), at(k));
    for (const IndexEditStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        view.frame();
        const lumo::Element& list = body_child(view, 2);
        EXPECT_EQ(list.children.size(), COUNT + (step.one_block_more ? 1 : 0));
        expect_agrees(cache, list);
        EXPECT_TRUE(view.traced(at(k)));
        EXPECT_TRUE(view.traced(at(k + 1)));
        EXPECT_GT(expect_labels(view), 10u);
        view.frame();
        expect_agrees(cache, list);
        EXPECT_GT(expect_labels(view), 10u);
    }

    // The top of the list (its header and nested list) and the list after it.
    view.frame_scrolled_to(0.0f);
    view.frame();
    view.frame();
    EXPECT_GT(expect_labels(view), 10u);
    EXPECT_TRUE(view.traced({2, 10, 1, 0, 0}));
    view.frame_scrolled_to(-1.0f, 1.0f);
    view.frame();
    view.frame();
    EXPECT_GT(expect_labels(view), 0u);
    EXPECT_TRUE(view.traced({3, 0, 0}));

    // Measured to the end, the heights are a fresh build's, item by item.
    const BlockIndex& index = index_of(cache, body_child(view, 2));
    for (int i = 0; i < 2'000 && index.unmeasured > 0; ++i) {
        view.frame();
    }
    EXPECT_EQ(index.unmeasured, 0u);
    expect_agrees(cache, body_child(view, 2));
    ViewFixture fresh;
    ASSERT_NO_FATAL_FAILURE(open_saved_copy(view, fresh));
    const BlockIndex& fresh_index =
        index_of(fresh.shell->screen_text->paragraphs, body_child(fresh, 2));
    for (int i = 0; i < 2'000 && fresh_index.unmeasured > 0; ++i) {
        fresh.frame();
    }
    ASSERT_EQ(fresh_index.heights.size(), index.heights.size());
    EXPECT_EQ(fresh_index.heights, index.heights);
    EXPECT_EQ(fresh_index.numbered_before, index.numbered_before);
    EXPECT_EQ(
        fresh.shell->screen_text->paragraphs.blocks.at(&body_child(fresh, 2)).back().counters_after,
        cache.blocks.at(&body_child(view, 2)).back().counters_after);
}

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListNumbering : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListNumbering, FollowsEditsOfALongList) {
    expect_numbering_follows_edits(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ListIndex, ListNumbering,
                         ::testing::Values(ListCase{"continued", true, 3},
                                           ListCase{"started", false, 3},
                                           ListCase{"nested_long", true, 100}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace qelt::testing
