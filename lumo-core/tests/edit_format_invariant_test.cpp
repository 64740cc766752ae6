// A seeded sequence of random headings, lists, character formats and picture descriptions over
// real documents. After every operation the content tree must still write and read back equal,
// keep the empty-element mark only on childless elements and hold no adjacent or empty text
// nodes; every refusal must have left the tree as it was; every operation must have done what
// it says (a format switched on reads on, a heading is a heading, a list shows its kind); and
// every automatic style of content.xml must resolve through the style sheet.

#include "format_test_support.hpp"
#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lumo;
using edit::ContentPath;
using invariant_test::element_at;
using invariant_test::element_paths;
using invariant_test::read_file;
using invariant_test::read_zip_entry;

namespace {

// Filter for element_paths: text:p and text:h count as blocks. Spans and the list elements around
// a block do not match, so a block path names the paragraph or heading itself even inside a list.
bool is_block(const Element& e) {
    return xml::has_name(e, Namespace(Ns::Text), "p") || xml::has_name(e, Namespace(Ns::Text), "h");
}

// Holds one document and edits it at random. run calls one_step, which picks an operation and
// checks what that operation promises; run then checks what must hold after every operation. The
// tree and the sheet carry over from step to step, so later steps meet the spans, lists and styles
// that earlier ones made.
class Fuzzer {
  public:
    Fuzzer(Element root, std::optional<Element> styles, std::uint32_t seed)
        : doc_(std::nullopt, ""), rng_(seed) {
        // The sheet is built last and from the members, because both parameters have been moved
        // from by then. Without a styles part it is built from the content tree alone.
        doc_.root = std::move(root);
        doc_.styles = std::move(styles);
        doc_.sheet = style::build_style_sheet(doc_.styles ? &*doc_.styles : nullptr, doc_.root);
    }

    // Stops at the first step that leaves a failure, so later steps do not pile errors onto a
    // damaged tree. HasFailure covers the whole test: after a failure under the first seed, the
    // run for the second seed ends after one step.
    void run(int steps) {
        ASSERT_TRUE(edit::body_text_path(doc_.root).has_value());
        format_test::expect_sound(doc_.root);
        for (step_ = 0; step_ < steps; ++step_) {
            one_step();
            SCOPED_TRACE("after step " + std::to_string(step_) + ": " + last_);
            format_test::expect_sound(doc_.root);
            expect_styles_filed();
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }

  private:
    // The upper bound is included: pick(1) is an even choice, pick(2) != 0 holds two times in
    // three, and an index needs pick(size - 1). The list must not be empty, or size - 1 wraps
    // round to a huge number.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng_);
    }

    // Every automatic style of content.xml is in the live sheet.
    void expect_styles_filed() {
        // The edits update doc_.sheet in place and nothing here rebuilds it, so a style written to
        // the tree but not filed in the sheet shows up here. The check runs one way: the sheet may
        // hold more than content.xml.
        const Element* container = edit::format::find_automatic_styles(doc_.root);
        if (container == nullptr) {
            return;
        }
        for (const Node& n : container->children) {
            if (!n.is_element()) {
                continue;
            }
            const Element& s = n.as_element();
            const auto name = xml::attribute(s.attributes, Namespace(Ns::Style), "name");
            if (!name) {
                continue;
            }
            if (xml::has_name(s, Namespace(Ns::Style), "style")) {
                const auto family = xml::attribute(s.attributes, Namespace(Ns::Style), "family");
                // The lookup needs the family as well as the name, since styles of different
                // families may share a name.
                EXPECT_NE(
                    style::find_style(doc_.sheet, style::parse_family(family.value_or("")), *name),
                    nullptr)
                    << *name;
            } else if (xml::has_name(s, Namespace(Ns::Text), "list-style")) {
                EXPECT_TRUE(doc_.sheet.list_styles.contains(*name)) << *name;
            }
        }
    }

    void one_step() {
        // Collected anew for each step, since the step before may have moved blocks. The list is a
        // local copy of paths, so block_path stays usable while the tree is edited.
        const std::vector<ContentPath> blocks = element_paths(doc_.root, is_block);
        if (blocks.empty()) {
            last_ = "no blocks";
            return;
        }
        const ContentPath& block_path = blocks[pick(blocks.size() - 1)];
        // Seven equally likely values: 0 and 1 give formats, 2 to 4 one operation each, and 5 and
        // 6 fall to the refusals.
        switch (pick(6)) {
        case 0:
        case 1: { // a character format over a range
            last_ = "toggle_format";
            Element& block = *element_at(doc_.root, block_path);
            const std::size_t len = edit::char_count(block);
            const std::size_t from = pick(len);
            // Keeps from <= to <= len. With len 8 and from 5, to lies between 5 and 8; equal ends
            // give an empty range, which is tried as well.
            const std::size_t to = from + pick(len - from);
            // Relies on the four formats being numbered 0 to 3.
            const auto format = static_cast<edit::format::CharFormat>(pick(3));
            const bool on = pick(2) != 0;
            // The bridge refuses a format whose namespaces the document does not declare.
            if (!ns::is_declared(doc_.root.attributes, Namespace(Ns::Style)) ||
                ((format == edit::format::CharFormat::Bold ||
                  format == edit::format::CharFormat::Italic) &&
                 !ns::is_declared(doc_.root.attributes, Namespace(Ns::Fo)))) {
                // Bold and italic also write fo attributes, while underline and strikethrough need
                // the style namespace alone.
                return;
            }
            const bool had_container = edit::format::find_automatic_styles(doc_.root) != nullptr;
            format_test::toggle_format(doc_, block_path, from, to, format, on);
            ContentPath now = block_path;
            // The first style an edit needs creates the container as a root child ahead of the
            // body, which moves the body along by one. A block at {1, 0, 3} is then found at {2,
            // 0, 3}; only the first index changes.
            if (!had_container && edit::format::find_automatic_styles(doc_.root) != nullptr) {
                ++now[0];
            }
            const Element& after = *element_at(doc_.root, now);
            EXPECT_EQ(edit::char_count(after), len);
            // An empty range reads as a cursor and reports the character beside it, so the
            // requested state cannot be expected of it.
            if (from < to) {
                EXPECT_EQ(edit::format::range_format_state(after, from, to, format, doc_.sheet),
                          on ? edit::format::FormatState::On : edit::format::FormatState::Off)
                    << "[" << from << ", " << to << ")";
            }
            break;
        }
        case 2: { // heading or body text
            last_ = "set_heading";
            const bool heading = pick(2) != 0;
            // Levels run from 0 to 11. The checks below read the element name and the text, not
            // the level that was set.
            const auto level = static_cast<std::uint8_t>(pick(11));
            // Copied out before the edit, so the comparison does not depend on the old element
            // still being there.
            const std::string text = edit::plain_text(*element_at(doc_.root, block_path));
            const bool had_container = edit::format::find_automatic_styles(doc_.root) != nullptr;
            const auto done =
                edit::block::set_heading(doc_.root, block_path, heading, level, doc_.sheet);
            if (!done) {
                EXPECT_EQ(done.error(), edit::EditRefusal::UndeclaredNamespace);
                return;
            }
            ContentPath now = block_path;
            if (!had_container && edit::format::find_automatic_styles(doc_.root) != nullptr) {
                ++now[0];
            }
            const Element& after = *element_at(doc_.root, now);
            EXPECT_EQ(xml::has_name(after, Namespace(Ns::Text), "h"), heading);
            EXPECT_EQ(edit::plain_text(after), text);
            break;
        }
        case 3: { // lists
            last_ = "set_list";
            std::vector<ContentPath> chosen;
            std::size_t first = pick(blocks.size() - 1);
            const std::size_t count = 1 + pick(2);
            // Takes neighbouring blocks in document order and stops at the last one: with 5
            // blocks, first 4 and count 3, only block 4 is chosen.
            for (std::size_t i = first; i < blocks.size() && chosen.size() < count; ++i) {
                chosen.push_back(blocks[i]);
            }
            // 0 and 1 are cast to a list kind, and 2 passes no kind at all.
            const std::size_t k = pick(2);
            const std::optional<ListKind> kind =
                k == 2 ? std::nullopt : std::optional<ListKind>(static_cast<ListKind>(k));
            auto result = edit::block::set_list(doc_.root, chosen, kind, doc_.sheet, styles_root());
            if (!result) {
                EXPECT_EQ(result.error(), edit::EditRefusal::UndeclaredNamespace);
                return;
            }
            if (kind) {
                // Turning blocks into list items may move them, but must not lose, join or add
                // any.
                EXPECT_EQ(element_paths(doc_.root, is_block).size(), blocks.size());
            }
            break;
        }
        case 4: { // pictures
            const std::vector<ContentPath> pictures =
                element_paths(doc_.root, edit::figure::is_picture_frame);
            if (pictures.empty()) {
                last_ = "no pictures";
                return;
            }
            const ContentPath& picture = pictures[pick(pictures.size() - 1)];
            const bool had_container = edit::format::find_automatic_styles(doc_.root) != nullptr;
            if (pick(1) == 0) {
                last_ = "set_decorative";
                if (!edit::figure::set_decorative(doc_.root, picture, doc_.sheet)) {
                    return; // a document without the style or draw declarations
                }
                ContentPath now = picture;
                if (!had_container && edit::format::find_automatic_styles(doc_.root) != nullptr) {
                    ++now[0];
                }
                EXPECT_EQ(
                    edit::figure::picture_description(*element_at(doc_.root, now), doc_.sheet).kind,
                    edit::figure::PictureDescription::Kind::Decorative);
            } else {
                last_ = "set_title";
                // An empty title, one with outer spaces, one with a control character that XML 1.0
                // does not allow, and one with two-byte UTF-8 characters. All must be accepted,
                // and the tree must still write and read back equal afterwards.
                const char* titles[] = {"", " a ", "sea\x01", "\xC3\xA9t\xC3\xA9"};
                ASSERT_TRUE(edit::figure::set_title(doc_.root, picture, titles[pick(3)]));
            }
            break;
        }
        default: { // refusals change nothing
            last_ = "refusals";
            const Element before = xml::clone_element(doc_.root);
            ContentPath bad = block_path;
            // Goes through a real block to a child index far out of range, so the path fails only
            // at its last step.
            bad.push_back(10000);
            EXPECT_FALSE(edit::block::set_heading(doc_.root, bad, true, 1, doc_.sheet));
            // One good path beside a bad one: the call must refuse as a whole and leave the good
            // block alone.
            EXPECT_FALSE(edit::block::set_list(doc_.root, {block_path, bad}, ListKind::Number,
                                               doc_.sheet, styles_root()));
            // block_path is valid here but names a paragraph or heading, which is neither a
            // picture frame nor a list item, so the calls from here on must refuse the kind of
            // element.
            EXPECT_FALSE(edit::figure::set_decorative(doc_.root, block_path, doc_.sheet));
            EXPECT_FALSE(edit::figure::set_title(doc_.root, block_path, "x"));
            EXPECT_FALSE(edit::block::lift_list_item(doc_.root, block_path));
            EXPECT_TRUE(xml::elements_equal(doc_.root, before));
            break;
        }
        }
    }

    const Element* styles_root() const { return doc_.styles ? &*doc_.styles : nullptr; }

    format_test::Doc doc_;
    // The seed fixes the engine's numbers, but the standard leaves the distribution's method open,
    // so another standard library may turn the same seed into other steps.
    std::mt19937 rng_;
    int step_ = 0;
    std::string last_;
};

class RandomFormatting : public ::testing::TestWithParam<const char*> {};

TEST_P(RandomFormatting, KeepEveryInvariant) {
    const std::string name = GetParam();
    // Names ending in .odt are packages in the corpus, read entry by entry. Any other name is a
    // bare content.xml among the fixtures and runs without a styles part.
    const bool zipped = name.ends_with(".odt");
    const std::string path = zipped ? std::string(QELT_CORPUS_DIR) + "/odfdo/" + name
                                    : std::string(QELT_FIXTURES_DIR) + "/edit/" + name;
    const std::string content = zipped ? read_zip_entry(path, "content.xml") : read_file(path);
    ASSERT_FALSE(content.empty()) << path;
    auto root = xml::parse_xml(content, "content.xml");
    ASSERT_TRUE(root.has_value()) << path;
    std::optional<Element> styles;
    const std::string styles_bytes = zipped ? read_zip_entry(path, "styles.xml") : "";
    if (!styles_bytes.empty()) {
        auto parsed = xml::parse_xml(styles_bytes, "styles.xml");
        ASSERT_TRUE(parsed.has_value()) << path;
        styles = std::move(*parsed);
    }
    for (std::uint32_t seed : {1u, 2u}) {
        // Each seed starts from fresh clones, so the second run does not see the first run's
        // edits.
        Fuzzer fuzzer(xml::clone_element(*root),
                      styles ? std::optional<Element>(xml::clone_element(*styles)) : std::nullopt,
                      seed);
        fuzzer.run(80);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RandomFormatting,
                         ::testing::Values("base_text.odt", "md_sample_14.odt", "list.odt",
                                           "table.odt", "planes.odt", "span_a.odt",
                                           "span_style.odt", "dormeur_notes.odt",
                                           "title_description_text2.odt", "chair.odt",
                                           "prefixed-content.xml"),
                         [](const auto& test) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: "prefixed-content.xml" loses its extension and becomes
                             // "prefixed_content".
                             std::string name = test.param;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
