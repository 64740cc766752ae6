// A seeded sequence of random editing operations over real documents and over fixtures whose
// names are bound on inner elements or by a default namespace; after every operation the content
// tree must still save and write and read back equal, keep the empty-element mark only on
// childless elements, hold no adjacent or empty text nodes and no character XML forbids, and
// every refusal must have left the tree as it was.

#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/xml.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lumo;
using edit::ContentPath;
using invariant_test::chars;
using invariant_test::element_at;
using invariant_test::read_file;
using invariant_test::read_zip_entry;
using invariant_test::tree_fault;

namespace {

// --- helpers ---

bool is_block_element(const Element& e) {
    // Goes by the namespace and not the prefix, so paragraphs written with another prefix or in a
    // default namespace count as blocks too.
    return e.name.ns.tag == Ns::Text && (e.name.local == "p" || e.name.local == "h");
}

bool is_block(const Node& node) {
    return node.is_element() && is_block_element(node.as_element());
}

// Mixes ordinary text with white space, markup characters and bytes that XML text cannot hold as
// they are, so that typing also exercises the sanitizing.
const char* const PIECES[] = {
    "a",    "b",    "\xC3\xA9", " ",   "  ",           "\t",           "\n",           "\r",
    "\x01", "\xFF", "]]>",      "<&>", "\xEF\xBF\xBF", "\xED\xA0\x80", "\xE2\x82\xAC", "word",
    ">"};

// Owns one content tree and applies random edits to it. The seed fixes the sequence, so a failure
// can be repeated with the same standard library; another library may draw other numbers, since
// the standard does not fix the output of uniform_int_distribution.
class Fuzzer {
  public:
    Fuzzer(Element root, std::uint32_t seed) : root_(std::move(root)), rng_(seed) {}

    // The path to the body is found once and reused for the whole run, so no operation may move
    // the body element itself.
    void run(int steps) {
        auto body = edit::body_text_path(root_);
        ASSERT_TRUE(body.has_value());
        body_ = *body;
        // Checked before the first step so that a fault already in the source is not blamed on an
        // edit.
        ASSERT_EQ(tree_fault(root_), "") << "before any edit";
        for (step_ = 0; step_ < steps; ++step_) {
            one_step();
            const std::string broken = tree_fault(root_);
            ASSERT_EQ(broken, "") << "after step " << step_ << ": " << last_;
            // Every accepted edit leaves a document that saves.
            ASSERT_EQ(invariant_test::save_fault(root_), "")
                << "after step " << step_ << ": " << last_;
            // A failed ASSERT in one_step returns from one_step only, so the loop has to look for
            // it here. Stopping on plain EXPECT failures too keeps one broken edit from causing a
            // trail of later reports.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
                return;
            }
        }
    }

  private:
    // The upper bound is included: pick(9) has ten outcomes. Callers that index a container pass
    // its size less one and must make sure it is not empty, or the subtraction wraps around.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng_);
    }

    // Resolved again from the path on each call and dereferenced without a check, so run has to
    // set body_ first.
    Element& text() { return *element_at(root_, body_); }

    // Joins zero to five pieces; an empty result turns the replacement into a plain deletion.
    std::string random_text() {
        std::string s;
        const std::size_t pieces = pick(5);
        for (std::size_t i = 0; i < pieces; ++i) {
            s += PIECES[pick(std::size(PIECES) - 1)];
        }
        return s;
    }

    // The caller clones the whole root before the attempt, so a change outside the chosen block
    // shows as well.
    void expect_refusal_changed_nothing(const Element& before, const char* what) {
        EXPECT_TRUE(xml::elements_equal(root_, before)) << what << " refused but changed the tree";
    }

    // Block paths are collected anew for each step because splits, joins and pastes shift them. Of
    // the ten equally likely draws, three replace text, two compare the views, and the other five
    // operations get one each. An early return skips the operation, and run still checks the tree
    // afterwards.
    void one_step() {
        const auto blocks = invariant_test::element_paths(text(), is_block_element);
        if (blocks.empty()) {
            last_ = "no blocks";
            return;
        }
        const ContentPath& path = blocks[pick(blocks.size() - 1)];
        Element& block = *element_at(text(), path);
        // The length and text from before the edit are what the results below are measured
        // against.
        const std::size_t len = edit::char_count(block);
        const std::string plain = edit::plain_text(block);
        switch (pick(9)) {
        case 0:
        case 1:
        case 2: { // typing, deleting, replacing
            // Offsets may lie up to two past the end. One time in five the end is drawn on its own
            // and can come before the start; otherwise it lies zero to three characters after it.
            const std::size_t from = pick(len + 2);
            const std::size_t to = pick(4) == 0 ? pick(len + 2) : from + pick(3);
            const std::string typed = random_text();
            last_ = "replace_text";
            auto done = edit::replace_text(block, from, to, typed);
            ASSERT_TRUE(done.has_value());
            // The block should gain the sanitized text without its carriage returns.
            std::string entered = edit::sanitize_text(typed);
            std::erase(entered, '\r');
            // Mirrors the clamping expected of replace_text. With a length of 5, the range 4 to 2
            // becomes 4 to 4 and deletes nothing, and the range 6 to 8 becomes 5 to 5 and appends.
            const std::size_t start = std::min(from, len);
            const std::size_t end = std::min(std::max(to, start), len);
            EXPECT_EQ(done->start, start);
            EXPECT_EQ(edit::plain_text(block),
                      chars(plain, 0, start) + entered + chars(plain, end, len))
                << "step " << step_;
            // Uses the count that replace_text returns, since the size of the typed string is in
            // bytes and not in characters.
            EXPECT_EQ(edit::char_count(block), len - (end - start) + done->inserted);
            break;
        }
        case 3: { // Enter
            last_ = "split_block";
            const std::size_t offset = pick(len + 1);
            auto next = edit::split_block(text(), path, offset);
            ASSERT_TRUE(next.has_value());
            // Both halves are looked up by path, because the split inserts into the tree and the
            // earlier reference to the block may no longer hold.
            Element* head = element_at(text(), path);
            Element* tail = element_at(text(), *next);
            ASSERT_TRUE(head != nullptr && tail != nullptr);
            EXPECT_EQ(edit::plain_text(*head) + edit::plain_text(*tail), plain);
            break;
        }
        case 4: { // join with the next block among its siblings, as the bridge does
            last_ = "join_paragraphs";
            Element* parent = element_at(text(), ContentPath(path.begin(), path.end() - 1));
            const std::size_t index = path.back();
            std::size_t next = index + 1;
            // White space and comments between siblings are stepped over; the join goes ahead only
            // if the first element after them is a block.
            while (next < parent->children.size() && !parent->children[next].is_element()) {
                ++next;
            }
            if (next >= parent->children.size() || !is_block(parent->children[next])) {
                return;
            }
            Element& second = parent->children[next].as_element();
            const std::string expected = plain + edit::plain_text(second);
            // The join brings over the content but leaves the second block in its parent, so the
            // caller erases it. With the first at index 2 and the second at 4, children 3 and 4
            // go.
            ASSERT_TRUE(edit::join_paragraphs(block, second).has_value());
            // The second block goes with the white space between the two.
            parent->children.erase(
                parent->children.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                parent->children.begin() + static_cast<std::ptrdiff_t>(next) + 1);
            EXPECT_EQ(edit::plain_text(*element_at(text(), path)), expected);
            break;
        }
        case 5: { // copy a piece of one block and paste it into another
            last_ = "extract_fragment + insert_inline_nodes";
            // The source may be the target block itself, which works because the fragment is a
            // separate copy.
            const ContentPath& source_path = blocks[pick(blocks.size() - 1)];
            const Element& source = *element_at(text(), source_path);
            const std::size_t source_len = edit::char_count(source);
            // The start is at most one past the end, so the subtraction for the second bound
            // cannot wrap. For a length of 4 and a start of 3, the end falls between 3 and 5.
            const std::size_t from = pick(source_len + 1);
            const std::size_t to = from + pick(source_len + 1 - from);
            auto fragment = edit::extract_fragment(source, from, to);
            ASSERT_TRUE(fragment.has_value());
            EXPECT_EQ(edit::plain_text(*fragment), chars(edit::plain_text(source), from, to));
            EXPECT_EQ(tree_fault(*fragment, false), "");
            Element& target = *element_at(text(), path);
            const std::size_t offset = pick(len + 1);
            ASSERT_TRUE(edit::insert_inline_nodes(target, offset, fragment->children).has_value());
            // As the editing bridge does after a paste: the copied names may use prefixes that
            // were declared around their source only.
            ContentPath target_path = body_;
            // Block paths start at the body but bind_names_at counts from the root, so the two are
            // joined: body {1} and block {0, 2} give {1, 0, 2}.
            target_path.insert(target_path.end(), path.begin(), path.end());
            edit::bind_names_at(root_, target_path);
            EXPECT_EQ(edit::plain_text(target), chars(plain, 0, offset) +
                                                    edit::plain_text(*fragment) +
                                                    chars(plain, offset, len));
            break;
        }
        case 6: { // a split that cannot be done
            last_ = "split_block refused";
            const Element before = xml::clone_element(root_);
            // A good path is bent in one of four ways. Some results can still name a real block,
            // so a success is let through and only a refusal is checked.
            ContentPath bad = path;
            switch (pick(3)) {
            case 0:
                bad.push_back(pick(3)); // inside the block
                break;
            case 1:
                bad.back() += 10000; // past the children
                break;
            case 2:
                bad.clear();
                break;
            default:
                bad.pop_back(); // the block's container
                if (const Element* container = element_at(text(), bad);
                    container != nullptr && is_block_element(*container)) {
                    return; // a note's paragraph sits in a block, which splits fine
                }
                break;
            }
            auto next = edit::split_block(text(), bad, pick(len + 1));
            if (next) {
                return; // a block nested in a block (a note's paragraph) can be split
            }
            EXPECT_EQ(next.error(), edit::EditRefusal::NothingToEdit);
            expect_refusal_changed_nothing(before, "split_block");
            break;
        }
        case 7: { // trim a block before or after one of its leaves
            last_ = "drop_before_path / drop_after_path";
            const auto runs = edit::paragraph_runs(block);
            if (runs.empty()) {
                return;
            }
            // The leaf path belongs to the separate list of runs, so it stays valid while the
            // block is being trimmed.
            const ContentPath& leaf = runs[pick(runs.size() - 1)].path;
            if (pick(1) == 0) {
                edit::drop_after_path(block, leaf);
            } else {
                edit::drop_before_path(block, leaf);
            }
            // Trimming is followed by normalizing because run then checks the tree, which may hold
            // no empty or adjacent text nodes.
            edit::normalize_paragraph(block);
            break;
        }
        default: { // read-only views must agree with one another
            last_ = "views";
            const auto runs = edit::paragraph_runs(block);
            std::size_t end = 0;
            // Runs must tile the block without gaps or overlaps: lengths 3, 1 and 2 start at 0, 3
            // and 4 and end at 6, the character count.
            for (const auto& run : runs) {
                EXPECT_EQ(run.start, end);
                end += run.length;
            }
            EXPECT_EQ(end, len);
            EXPECT_EQ(edit::char_count(block), len);
            std::size_t offset = 0;
            std::vector<edit::LinkRange> links;
            // The offset is advanced by the call over the whole block, so starting from 0 it must
            // end at the block's length.
            edit::collect_links(block, offset, links);
            EXPECT_EQ(offset, len);
            for (const auto& link : links) {
                EXPECT_LE(link.start, link.end);
                EXPECT_LE(link.end, len);
            }
            break;
        }
        }
    }

    Element root_;
    std::mt19937 rng_;
    ContentPath body_;
    int step_ = 0;
    // Set before each operation is tried, so that the failure message names the one that broke the
    // tree.
    std::string last_;
};

struct Source {
    const char* name;
    std::string path;
    // If set, the path is a package whose content.xml entry is read; otherwise the file is itself
    // the XML.
    bool zipped;
};

void PrintTo(const Source& source, std::ostream* os) {
    *os << source.name;
}

class RandomEdits : public ::testing::TestWithParam<Source> {};

TEST_P(RandomEdits, KeepEveryInvariant) {
    const Source& source = GetParam();
    const std::string bytes =
        source.zipped ? read_zip_entry(source.path, "content.xml") : read_file(source.path);
    ASSERT_FALSE(bytes.empty()) << source.path;
    auto root = xml::parse_xml(bytes, "content.xml");
    ASSERT_TRUE(root.has_value()) << source.path;
    for (std::uint32_t seed : {1u, 2u}) {
        // Each seed gets its own clone, so the second run starts from the parsed document and not
        // from what the first one left.
        Fuzzer fuzzer(xml::clone_element(*root), seed);
        fuzzer.run(120);
    }
}

const std::string CORPUS = std::string(QELT_CORPUS_DIR) + "/odfdo/";

INSTANTIATE_TEST_SUITE_P(
    Corpus, RandomEdits,
    ::testing::Values(
        Source{"plain", CORPUS + "base_text.odt", true},
        Source{"indented", CORPUS + "md_sample_14.odt", true},
        Source{"lists", CORPUS + "list.odt", true}, Source{"tables", CORPUS + "table.odt", true},
        Source{"frames", CORPUS + "planes.odt", true}, Source{"spans", CORPUS + "span_a.odt", true},
        Source{"notes", CORPUS + "dormeur_notes.odt", true},
        Source{"prefixes", std::string(QELT_FIXTURES_DIR) + "/edit/prefixed-content.xml", false},
        Source{"inner_namespaces",
               std::string(QELT_FIXTURES_DIR) + "/edit/inner-namespaces-content.xml", false},
        Source{"default_namespace",
               std::string(QELT_FIXTURES_DIR) + "/edit/default-namespace-content.xml", false}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
