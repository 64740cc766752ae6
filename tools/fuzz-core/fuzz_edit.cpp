// Fuzz target: editing operations at fuzz-chosen places of a document, then the save.
//
// Input: one byte choosing the seed document that lends styles.xml and the other parts, one
// byte giving the number of operations (at most 16), eight bytes for each operation, and the
// rest as content.xml. After each operation: a refusal must have left the content tree as it
// was; an accepted edit must leave a tree that writes and reads back equal, with no character
// XML forbids, no empty mark on an element with children and no adjacent or empty text nodes,
// and with the text the operation promises. After the last, the document must save and load.

#include "fuzz_support.hpp"
#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

using namespace lumo;
using edit::ContentPath;
using fuzz_core::fail;
using fuzz_core::require;
using invariant_test::chars;
using invariant_test::element_at;
using invariant_test::element_paths;

namespace {

// --- seeds ---

struct Seed {
    // The parts kept from the package, moved out of it, so this is the seed's own copy; each run
    // copies them into its document.
    std::vector<Part> parts;
    // Stays empty when the package has no styles.xml or it does not parse; the seed is still used,
    // and the run then works without a styles tree.
    std::optional<Element> styles;
    Metadata meta;
};

// Built once, on the first call, and read-only afterwards, so runs share the seeds and must copy
// whatever they want to change. Packages that do not open are skipped, so the list can be empty
// and callers must check before taking a remainder by its size.
const std::vector<Seed>& seeds() {
    static const std::vector<Seed> all = [] {
        std::vector<Seed> out;
        for (const std::string& bytes : fuzz_core::seed_packages()) {
            auto package = package::open_package(bytes);
            if (!package) {
                continue;
            }
            Seed seed;
            for (Part& part : package->parts) {
                // Pictures and thumbnails only slow the save down.
                if (part.data.size() <= 64 * 1024 || part.name.ends_with(".xml") ||
                    part.name == "mimetype") {
                    part.stored = true; // deflating every run only slows the fuzzer down
                    seed.parts.push_back(std::move(part));
                }
            }
            // The search goes through seed.parts because the loop above has moved the parts out of
            // the package. An .xml part is kept at whatever size, so the size limit cannot hide
            // styles.xml or meta.xml from these lookups.
            if (const Part* styles = package::find_part(seed.parts, "styles.xml")) {
                if (auto root = xml::parse_xml(styles->data, "styles.xml")) {
                    seed.styles = std::move(*root);
                }
            }
            if (const Part* meta = package::find_part(seed.parts, "meta.xml")) {
                if (auto root = xml::parse_xml(meta->data, "meta.xml")) {
                    seed.meta = meta::read_metadata(root->children);
                }
            }
            out.push_back(std::move(seed));
        }
        return out;
    }();
    return all;
}

// --- text helpers ---

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

// Indexed by a fuzz byte modulo kTextCount, so inserting or reordering entries changes what
// existing inputs do. The entry with a NUL needs its explicit length of 2: built from the bare
// literal, the view would end at the NUL and be empty.
const std::string_view kTexts[] = {
    "",
    "a",
    "\xC3\xA9",
    " ",
    "  ",
    "   x  ",
    "\t",
    "\n",
    "\r",
    "\r\n",
    std::string_view("\0x", 2),
    "\x01",
    "\xFF",
    "]]>",
    "<&>\"'",
    "\xEF\xBF\xBF",
    "\xED\xA0\x80",
    "\xE2\x82\xAC",
    "word",
    "a\tb\nc  d",
    "\xF0\x9F\x98\x80",
    "\xCC\x81",
    "\xC3",
    "                                                                                        "
    "                                                                                        "
    "                                                                                        "
    "                 ",
};
constexpr std::size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

// --- walking the tree ---

bool is_text_named(const Element& e, std::string_view local) {
    return e.name.ns.tag == Ns::Text && e.name.local == local;
}

bool is_block(const Element& e) {
    return is_text_named(e, "p") || is_text_named(e, "h");
}

// Each operation picks among at most this many places, so a huge document does not make one
// run walk the whole tree over and over.
constexpr std::size_t kPathLimit = 256;

// Stops collecting at kPathLimit, so in a larger tree the places beyond the first 256 found are
// not picked.
std::vector<ContentPath> limited_paths(const Element& from, auto&& wanted) {
    return element_paths(from, wanted, kPathLimit);
}

// Equal paths count as prefixes of each other, and an empty path is a prefix of every path. The
// size test must come first, since std::equal would otherwise read past the end of b. For example
// {0, 2} is a prefix of {0, 2, 1}, but not the other way round.
bool is_prefix(const ContentPath& a, const ContentPath& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// --- one run ---

struct Op {
    // One decoded operation: 1 + 1 + 1 + 2 + 2 + 1 = 8 bytes of input. The handlers share the
    // fields: a and b mostly choose places, x and y offsets, and t a text or flag bits, but some
    // handlers use them otherwise.
    std::uint8_t kind;
    std::uint8_t a;
    std::uint8_t b;
    std::uint16_t x;
    std::uint16_t y;
    std::uint8_t t;
};

// Turns a fuzz value into a character offset that may lie outside the text. Most values land in 0
// to count + 2, so up to two past the end; with count 5, 15 gives 15 % 8 = 7. Values from 0xF000
// up give one of the eight largest std::size_t values, which would show an overflow in offset
// arithmetic. Adding 3 also keeps the divisor from being zero for an empty block.
std::size_t pick_offset(std::uint16_t v, std::size_t count) {
    if ((v & 0xF000) == 0xF000) {
        return SIZE_MAX - (v & 7);
    }
    return v % (count + 3);
}

std::string describe(const Op& op) {
    return "op " + std::to_string(op.kind) + " a " + std::to_string(op.a) + " b " +
           std::to_string(op.b) + " x " + std::to_string(op.x) + " y " + std::to_string(op.y) +
           " t " + std::to_string(op.t);
}

// Used as a gate before the first operation: a later mismatch after writing and reading can then
// be put down to an edit and not to the input.
bool writes_back(const Element& root) {
    std::string written(xml::XML_DECLARATION);
    xml::write_xml(written, root);
    auto reread = xml::parse_xml(written, "content.xml");
    return reread && xml::elements_equal(*reread, root);
}

// Applies operations one after the other to the document it was given. It keeps references into
// that document, so the document must outlive it and its content must not be replaced by another
// object.
class Run {
  public:
    explicit Run(Document& document) : doc_(document), root_(document.content) {
        // The fuzz input may itself be malformed. These flags record whether the tree was free of
        // each kind of fault at the start; they are not computed again, and a check is made only
        // where the starting tree passed it, so an edit is not blamed for a fault it inherited.
        text_nodes_clean_ = fuzz_core::text_node_fault(root_).empty();
        structure_clean_ = fuzz_core::structure_fault(root_).empty();
    }

    // A handler's return value decides which check follows: false demands a tree equal to the
    // snapshot, true demands a well-formed one. A handler that has altered the tree and then gives
    // up must therefore put it back before returning false.
    void apply(const Op& op) {
        context_ = describe(op);
        // Taken before every operation. The snapshot serves to judge refusals, to restore the tree
        // in handlers of several steps, and to show that read-only calls changed nothing.
        before_ = xml::clone_element(root_);
        const bool changed = dispatch(op);
        // Setting this variable prints the tree after every operation, before the checks, so the
        // state that fails a check is still shown.
        if (std::getenv("FUZZ_CORE_TRACE") != nullptr) {
            std::string tree;
            xml::write_xml(tree, root_);
            std::fprintf(stderr, "--- %s (%s)\n%s\n", context_.c_str(),
                         changed ? "changed" : "refused or read-only", tree.c_str());
        }
        if (!changed) {
            require(xml::elements_equal(before_, root_), "a refused edit changed the tree",
                    context_);
            return;
        }
        check_tree();
    }

  private:
    void check_tree() {
        if (structure_clean_) {
            if (const std::string fault = fuzz_core::structure_fault(root_); !fault.empty()) {
                fail("an edit left a broken tree", context_ + ": " + fault);
            }
        }
        if (text_nodes_clean_) {
            if (const std::string fault = fuzz_core::text_node_fault(root_); !fault.empty()) {
                fail("an edit left stray text nodes", context_ + ": " + fault);
            }
        }
        // Runs whatever the two flags say, since the starting tree was already required to survive
        // a write and a read.
        fuzz_core::check_write_read_back(root_, context_);
    }

    // Collected afresh by each handler, because an edit can shift child indexes and make older
    // paths point elsewhere. The result can hold nested blocks, such as a paragraph inside a frame
    // that itself sits in a paragraph.
    std::vector<ContentPath> blocks() const { return limited_paths(root_, is_block); }

    // Returns whether the operation reported a change; a refusal returns false.
    bool dispatch(const Op& op) {
        // Kinds 0 and 1 both replace text, which gives that operation a double share. The default
        // stands for remainder 14 alone: kind 16 gives 1 and replaces, kind 29 gives 14 and
        // queries. Changing the divisor gives stored inputs a new meaning.
        switch (op.kind % 15) {
        case 0:
        case 1:
            return replace(op);
        case 2:
            return split(op);
        case 3:
            return join(op);
        case 4:
            return fragment(op);
        case 5:
            return heading(op);
        case 6:
            return list(op);
        case 7:
            return lift(op);
        case 8:
            return toggle_format(op);
        case 9:
            return figure_op(op);
        case 10:
            return split_paragraph_only(op);
        case 11:
            return normalize(op);
        case 12:
            return join_same(op);
        case 13:
            return replace_across(op);
        default:
            return query(op);
        }
    }

    // A replacement from one block into a later one, as the editor does it: the end block
    // loses its head, everything between goes, the start block loses its tail and takes the
    // new text, then the rest of the end block is joined to it. Ranges through a table or a
    // frame are the editor's other path and are not tried.
    bool replace_across(const Op& op) {
        const auto paths = blocks();
        if (paths.size() < 2) {
            return false;
        }
        std::size_t i = op.a % paths.size();
        std::size_t j = op.b % paths.size();
        if (i == j) {
            return false;
        }
        // The later of the two becomes the end block, so the order of a and b in the input does
        // not matter.
        if (i > j) {
            std::swap(i, j);
        }
        const ContentPath sp = paths[i];
        const ContentPath ep = paths[j];
        // The depth at which the two paths part. For {0, 2, 1} and {0, 4} it is 1: the common
        // ancestor is at {0}, and the blocks lie under its children s = 2 and e = 4.
        const std::size_t d = static_cast<std::size_t>(
            std::mismatch(sp.begin(), sp.end(), ep.begin(), ep.end()).first - sp.begin());
        // If d reaches the end of a path, one block contains the other and there is no range
        // between them. Those two tests must come first, as they keep sp[d] and ep[d] within
        // bounds. Nothing has been changed yet, so no restore is needed here.
        if (d >= sp.size() || d >= ep.size() || sp[d] >= ep[d] ||
            edit::range_crosses_table_or_frame(root_, d, sp, ep)) {
            return false;
        }
        Element* ancestor = element_at(root_, ContentPath(sp.begin(), sp.begin() + d));
        auto& children = ancestor->children;
        const std::size_t s = sp[d];
        const std::size_t e = ep[d];
        // Both texts are read before the first change, because the offsets and the expected result
        // are stated in terms of the old text.
        const std::string start_text = edit::plain_text(*element_at(root_, sp));
        const std::string end_text = edit::plain_text(*element_at(root_, ep));
        const std::size_t start_offset = pick_offset(op.x, utf8::count(start_text));
        const std::size_t end_offset = pick_offset(op.y, utf8::count(end_text));
        const std::string_view text = kTexts[op.t % kTextCount];

        Element* end_block = element_at(root_, ep);
        // Cuts the head off the end block. From here on a refusal has to restore the tree; the
        // snapshot is cloned, not moved, because apply still compares it with the tree afterwards.
        if (!edit::replace_text(*end_block, 0, end_offset, "")) {
            root_ = xml::clone_element(before_);
            return false;
        }
        // A nameless holder that carries the remaining content of the end block, so that the block
        // itself can be erased before the join.
        Element rest;
        rest.children = std::move(end_block->children);
        end_block->children.clear();
        const std::string rest_text = edit::plain_text(rest);
        // An end block directly under the ancestor is simply erased. A deeper one has what comes
        // before it dropped inside child e, and that child goes too when drop_before_path returns
        // true. For ep {0, 4, 1} with d = 1 the path handed on is {1}.
        if (ep.size() == d + 1) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(e));
        } else if (edit::drop_before_path(children[e].as_element(),
                                          std::span<const std::size_t>(ep).subspan(d + 1))) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(e));
        }
        // Removes the children strictly between s and e; with s = 2 and e = 5 those are 3 and 4,
        // and with e = s + 1 none. The index e still fits after the step above, which erased at e
        // itself and nothing before it.
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(s) + 1,
                       children.begin() + static_cast<std::ptrdiff_t>(e));
        // Only needed when the start block lies deeper than child s: whatever follows it inside
        // that child also belongs to the range. Removing later nodes leaves the path sp valid.
        if (sp.size() > d + 1) {
            edit::drop_after_path(children[s].as_element(),
                                  std::span<const std::size_t>(sp).subspan(d + 1));
        }
        Element* start_block = element_at(root_, sp);
        require(start_block != nullptr, "drop_after_path lost the start block", context_);
        // Replaces from the start offset to the end of the block, which cuts the tail and inserts
        // the text in one call. The rest of the end block must be joined after this, or it would
        // be cut away with the tail.
        auto outcome =
            edit::replace_text(*start_block, start_offset, edit::char_count(*start_block), text);
        if (!outcome || !edit::join_paragraphs(*start_block, rest)) {
            root_ = xml::clone_element(before_);
            return false;
        }
        // An offset past the end counts as the end. With start text "abcd" cut at 2, new text
        // "word" and end text "wxyz" cut at 3, the expected result is "ab" + "word" + "z", that is
        // "abwordz".
        const std::size_t f = std::min(start_offset, utf8::count(start_text));
        const std::string expected =
            without_cr(chars(start_text, 0, f) + without_cr(edit::sanitize_text(text)) + rest_text);
        require(edit::plain_text(*start_block) == expected,
                "a replacement across blocks gave another text", context_);
        // White space between the blocks may now meet as two text nodes in a parent: the
        // editor's concern, not the model's; merge them so the checks look at the model.
        merge_white_space(root_);
        return true;
    }

    // Walks with its own stack instead of recursion, so a deeply nested tree does not use up the
    // call stack. Pointers to children are pushed only after their vector has been merged, since
    // an erase would shift the elements under them.
    static void merge_white_space(Element& root) {
        std::vector<Element*> stack{&root};
        while (!stack.empty()) {
            Element* e = stack.back();
            stack.pop_back();
            auto& c = e->children;
            // Adjacent text nodes inside a paragraph, heading or inline container are left as they
            // are, so that check_tree can still report them as a fault of the edit.
            const bool inline_content = is_block(*e) || edit::is_inline_container(*e);
            auto blank = [](const std::string& t) {
                return t.find_first_not_of(" \t\n\r") == std::string::npos;
            };
            // The index stays put after a merge, so a run of three blank nodes ends up as one.
            // Writing k + 1 < c.size() instead of subtracting from the size keeps an empty child
            // list from wrapping around.
            for (std::size_t k = 0; k + 1 < c.size();) {
                if (!inline_content && c[k].kind == NodeKind::Text &&
                    c[k + 1].kind == NodeKind::Text && blank(c[k].text) && blank(c[k + 1].text)) {
                    c[k].text += c[k + 1].text;
                    c.erase(c.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                } else {
                    ++k;
                }
            }
            for (Node& n : c) {
                if (n.is_element()) {
                    stack.push_back(&n.as_element());
                }
            }
        }
    }

    bool replace(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        Element& block = *element_at(root_, paths[op.a % paths.size()]);
        const std::string old_text = edit::plain_text(block);
        const std::size_t count = edit::char_count(block);
        const std::size_t from = pick_offset(op.x, count);
        const std::size_t to = pick_offset(op.y, count);
        const std::string_view text = kTexts[op.t % kTextCount];
        auto outcome = edit::replace_text(block, from, to, text);
        if (!outcome) {
            return false;
        }
        // Offsets are clamped to the text, and a range that ends before it starts removes nothing.
        // For "abcd", from 1 and to 6 give 1 and 4, replacing "bcd"; from 3 and to 1 give 3 and 3,
        // a plain insertion before "d".
        const std::size_t f = std::min(from, count);
        const std::size_t e = std::max(f, std::min(to, count));
        const std::string inserted = without_cr(edit::sanitize_text(text));
        // The paragraph is normalised afterwards, which drops carriage returns anywhere in it.
        const std::string expected =
            without_cr(chars(old_text, 0, f) + inserted + chars(old_text, e, count));
        require(outcome->start == f, "replace_text reports another start", context_);
        // The length is counted in characters, not bytes, and after sanitising and dropping
        // carriage returns, so it can be smaller than that of the text passed in.
        require(outcome->inserted == utf8::count(inserted),
                "replace_text reports another inserted length", context_);
        require(edit::plain_text(block) == expected, "replace_text gave another text", context_);
        return true;
    }

    bool split(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        const ContentPath& path = paths[op.a % paths.size()];
        const std::string old_text = edit::plain_text(*element_at(root_, path));
        const std::size_t offset = pick_offset(op.x, utf8::count(old_text));
        auto next = edit::split_block(root_, path, offset);
        if (!next) {
            return false;
        }
        // Both blocks are looked up by path after the split, since adding a sibling can move the
        // elements of the parent's child list and leave earlier pointers dangling. The first half
        // is expected at the old path.
        Element* head = element_at(root_, path);
        Element* tail = element_at(root_, *next);
        require(head != nullptr && tail != nullptr && head != tail,
                "split_block gave a path that leads nowhere", context_);
        // Both halves are normalised, which drops carriage returns.
        require(edit::plain_text(*head) + edit::plain_text(*tail) == without_cr(old_text),
                "split_block lost or added text", context_);
        return true;
    }

    // Joins two blocks the way a deletion across blocks does: the second is taken out of the
    // tree, then its content moves to the end of the first.
    bool join(const Op& op) {
        const auto paths = blocks();
        if (paths.size() < 2) {
            return false;
        }
        const ContentPath first_path = paths[op.a % paths.size()];
        const ContentPath second_path = paths[op.b % paths.size()];
        // Blocks inside one another cannot be joined, as taking out the outer one would take the
        // inner with it. The test also turns away an empty path, being a prefix of every other, so
        // back() and end() - 1 below are valid.
        if (first_path == second_path || is_prefix(first_path, second_path) ||
            is_prefix(second_path, first_path)) {
            return false;
        }
        Element* second = element_at(root_, second_path);
        const std::string second_text = edit::plain_text(*second);
        // The children are moved out before the second block is erased; otherwise they would be
        // destroyed with it.
        Element rest;
        rest.children = std::move(second->children);
        second->children.clear();
        // Taking the second out may move the first when they share a parent.
        Element* parent =
            element_at(root_, ContentPath(second_path.begin(), second_path.end() - 1));
        auto& siblings = parent->children;
        const std::size_t gap = second_path.back();
        siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(gap));
        // White space around the block taken out would otherwise meet as two text nodes; the
        // shift of the first block's path below assumes they do not, so skip such a case.
        if (gap > 0 && gap < siblings.size() && siblings[gap - 1].kind == NodeKind::Text &&
            siblings[gap].kind == NodeKind::Text) {
            siblings[gap - 1].text += siblings[gap].text;
            siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(gap));
            // The merge took away a second sibling, so a first block after the gap has moved by
            // two places, not one. With children text, second, text, first, the first goes from
            // index 3 to 1. That case is undone and reported as a refusal.
            if (second_path.size() <= first_path.size() &&
                std::equal(second_path.begin(), second_path.end() - 1, first_path.begin()) &&
                first_path[second_path.size() - 1] > gap) {
                root_ = xml::clone_element(before_);
                return false;
            }
        }
        ContentPath adjusted = first_path;
        // Erasing the second block moves later siblings down by one. If the first block's path
        // runs through the same parent at a higher index, that one step is lowered: with the
        // second at {0, 2}, {0, 5, 1} becomes {0, 4, 1}. Blocks under another parent, or before
        // the gap, keep their path.
        if (second_path.size() <= adjusted.size() &&
            std::equal(second_path.begin(), second_path.end() - 1, adjusted.begin()) &&
            adjusted[second_path.size() - 1] > second_path.back()) {
            --adjusted[second_path.size() - 1];
        }
        Element* first = element_at(root_, adjusted);
        require(first != nullptr, "fuzz driver: lost the first block", context_);
        const std::string first_text = edit::plain_text(*first);
        auto joined = edit::join_paragraphs(*first, rest);
        if (!joined) {
            // The driver changed the tree itself; the join alone must not have.
            fail("join_paragraphs refused two different blocks", context_);
        }
        require(rest.children.empty(), "join_paragraphs left children in the second", context_);
        require(edit::plain_text(*first) == without_cr(first_text + second_text),
                "join_paragraphs gave another text", context_);
        return true;
    }

    // Passing one block as both arguments must be refused. Returning false makes apply compare the
    // tree with the snapshot, so the refusal must also have left the block alone.
    bool join_same(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        Element& block = *element_at(root_, paths[op.a % paths.size()]);
        auto joined = edit::join_paragraphs(block, block);
        require(!joined, "join_paragraphs accepted one paragraph twice", context_);
        return false;
    }

    // Copies a range out of one block and inserts it into another, or into the same one when a and
    // b choose alike. Extraction is checked first, while the tree must still equal the snapshot;
    // the insertion then counts as the edit.
    bool fragment(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        const Element& source = *element_at(root_, paths[op.a % paths.size()]);
        const std::string source_text = edit::plain_text(source);
        const std::size_t count = edit::char_count(source);
        const std::size_t from = pick_offset(op.x, count);
        const std::size_t to = pick_offset(op.y, count);
        auto piece = edit::extract_fragment(source, from, to);
        if (!piece) {
            return false;
        }
        require(xml::elements_equal(before_, root_), "extract_fragment changed the tree", context_);
        // A piece cut from a tree that was already faulty may carry the fault along, so it is
        // examined only when the starting tree was sound.
        if (const std::string fault = structure_clean_ ? fuzz_core::structure_fault(*piece) : "";
            !fault.empty()) {
            fail("extract_fragment built a broken fragment", context_ + ": " + fault);
        }
        const std::size_t f = std::min(from, count);
        const std::size_t e = std::max(f, std::min(to, count));
        require(edit::plain_text(*piece) == without_cr(chars(source_text, f, e)),
                "extract_fragment gave another text", context_);

        Element& target = *element_at(root_, paths[op.b % paths.size()]);
        const std::string target_text = edit::plain_text(target);
        const std::size_t target_count = edit::char_count(target);
        // Combines both offsets into a third, as the operation has no field left for it. Equal x
        // and y give 0, an insertion at the start.
        const std::size_t at = pick_offset(op.y ^ op.x, target_count);
        // Kept in a const vector of its own so that the same nodes are still there after the
        // insertion, when the expected text is computed from them.
        const std::vector<Node> nodes = std::move(piece->children);
        auto inserted = edit::insert_inline_nodes(target, at, nodes);
        if (!inserted) {
            return false;
        }
        const std::size_t a = std::min(at, target_count);
        Element holder;
        holder.children = xml::clone_nodes(nodes);
        require(edit::plain_text(target) ==
                    without_cr(chars(target_text, 0, a) + edit::plain_text(holder) +
                               chars(target_text, a, target_count)),
                "insert_inline_nodes gave another text", context_);
        return true;
    }

    bool heading(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        const ContentPath& path = paths[op.a % paths.size()];
        const std::string old_text = edit::plain_text(*element_at(root_, path));
        // The low byte of x is passed on unclamped, so every value from 0 to 255 can reach
        // set_heading, and it is for that call to refuse or accept it. The outcome is judged by
        // the tree checks in apply.
        auto result = edit::block::set_heading(root_, path, op.t & 1,
                                               static_cast<std::uint8_t>(op.x), doc_.sheet);
        if (!result) {
            return false;
        }
        // The block may have moved when automatic styles were created in front of the body.
        (void)old_text;
        return true;
    }

    bool list(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        std::set<ContentPath> chosen;
        const std::size_t n = 1 + op.y % 4;
        for (std::size_t k = 0; k < n; ++k) {
            // Chooses one to four blocks at a stride of one to three, wrapping at the end of the
            // list. With five blocks, a = 1, b = 1 and y = 3, the picks are 1, 3, 0 and 2.
            // Wrapping can hit a block twice; the set drops the duplicate.
            chosen.insert(paths[(op.a + k * (1 + op.b % 3)) % paths.size()]);
        }
        // The set compares paths step by step, so the list comes out in document order, with a
        // containing block before those inside it.
        std::vector<ContentPath> ordered(chosen.begin(), chosen.end());
        // Left empty when x % 3 is 0, so that set_list is also tried without a list kind.
        std::optional<ListKind> kind;
        if (op.x % 3 == 1) {
            kind = ListKind::Bullet;
        } else if (op.x % 3 == 2) {
            kind = ListKind::Number;
        }
        const Element* styles = doc_.styles ? &*doc_.styles : nullptr;
        auto result = edit::block::set_list(root_, ordered, kind, doc_.sheet, styles);
        return result.has_value();
    }

    bool lift(const Op& op) {
        const auto items = limited_paths(root_, [](const Element& e) {
            return is_text_named(e, "list-item") || is_text_named(e, "list-header");
        });
        if (items.empty()) {
            return false;
        }
        auto result = edit::block::lift_list_item(root_, items[op.a % items.size()]);
        return result.has_value();
    }

    // Character formatting as the editor applies it: a copy of the block is cut at the range
    // ends, the runs inside are marked, formatted, normalised and put in place.
    bool toggle_format(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        // The low two bits of t choose the format and the bit worth 4 says whether to switch it
        // on; t = 6 gives format 2, on.
        const auto format = static_cast<edit::format::CharFormat>(op.t % 4);
        const bool needs_fo =
            format == edit::format::CharFormat::Bold || format == edit::format::CharFormat::Italic;
        // New styles need the style namespace, and bold and italic are written with fo attributes.
        // A root that does not declare them is turned away before anything has been touched.
        if (!ns::is_declared(root_.attributes, Ns::Style) ||
            (needs_fo && !ns::is_declared(root_.attributes, Ns::Fo))) {
            return false;
        }
        const ContentPath& path = paths[op.a % paths.size()];
        Element& block = *element_at(root_, path);
        const std::size_t n = edit::char_count(block);
        // The end is clamped to the text first and the start then to the end, so from <= to <= n
        // holds. With n = 5, picks of 7 and 6 both become 5, an empty range with nothing to
        // format.
        const std::size_t to = std::min(pick_offset(op.y, n), n);
        const std::size_t from = std::min(pick_offset(op.x, n), to);
        if (from == to) {
            return false;
        }
        const std::string old_text = edit::plain_text(block);
        // All the steps up to the assignment below work on this copy, so the block in the tree is
        // still the old one until the formatted text has been checked.
        Element copy = xml::clone_element(block);
        edit::format::split_runs_at(copy, from);
        edit::format::split_runs_at(copy, to);
        require(edit::plain_text(copy) == old_text, "split_runs_at changed the text", context_);
        std::set<ContentPath> selected;
        for (const edit::TextRun& run : edit::paragraph_runs(copy)) {
            // After both cuts, a run with text is chosen if it lies wholly in the range. An empty
            // run must lie strictly inside: for 2 to 5, a run of length 3 at 2 is chosen, an empty
            // run at 3 too, but an empty one at 2 or 5 is not.
            const bool inside = run.length > 0 ? (from <= run.start && run.start + run.length <= to)
                                               : (from < run.start && run.start < to);
            if (inside) {
                selected.insert(run.path);
            }
        }
        edit::format::FormatContext context{
            .root_attributes = xml::clone_attributes(root_.attributes),
            // Empty for a paragraph in the default namespace, as the context asks.
            .prefix = std::string(copy.name.prefix.value_or("")),
            .sheet = doc_.sheet,
            .format = format,
            .on = (op.t & 4) != 0,
            .selected = std::move(selected),
            .known_text_styles = edit::format::known_text_styles(root_),
            .new_styles = {},
        };
        // Read before the runs are changed: it is the value the paragraph gives the format, passed
        // along with the per-run changes.
        const bool inherited = edit::format::paragraph_format_value(copy, format, doc_.sheet);
        ContentPath leaf;
        edit::format::apply_char_format(context, copy, leaf, inherited);
        // Must come after the formatting, because the selected paths refer to the runs as they
        // were cut, and normalising may change the child list those paths index.
        edit::normalize_paragraph(copy);
        require(edit::plain_text(copy) == without_cr(old_text), "formatting changed the text",
                context_);
        block = std::move(copy);
        if (!context.new_styles.empty()) {
            edit::format::append_automatic_styles(root_, std::move(context.new_styles));
        }
        // The block stays where it is in memory when a new container moves the body.
        (void)edit::format::range_format_state(block, from, to, format, doc_.sheet);
        return true;
    }

    bool figure_op(const Op& op) {
        const auto frames = limited_paths(root_, [](const Element& e) {
            return e.name.ns.tag == Ns::Draw && e.name.local == "frame";
        });
        if (frames.empty()) {
            return false;
        }
        const ContentPath& path = frames[op.a % frames.size()];
        if (op.t & 1) {
            return edit::figure::set_decorative(root_, path, doc_.sheet).has_value();
        }
        // The text is chosen by b here, because the low bit of t already decides between the two
        // figure operations.
        const std::string_view text = kTexts[op.b % kTextCount];
        return edit::figure::set_title(root_, path, text).has_value();
    }

    bool split_paragraph_only(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        const Element& block = *element_at(root_, paths[op.a % paths.size()]);
        const std::string old_text = edit::plain_text(block);
        auto halves = edit::split_paragraph(block, pick_offset(op.x, utf8::count(old_text)));
        if (!halves) {
            return false;
        }
        require(xml::elements_equal(before_, root_), "split_paragraph changed the tree", context_);
        require(edit::plain_text(halves->first) + edit::plain_text(halves->second) ==
                    without_cr(old_text),
                "split_paragraph lost or added text", context_);
        for (const Element* half : {&halves->first, &halves->second}) {
            if (const std::string fault = structure_clean_ ? fuzz_core::structure_fault(*half) : "";
                !fault.empty()) {
                fail("split_paragraph built a broken half", context_ + ": " + fault);
            }
        }
        // The halves are separate elements and the tree is untouched, so even a successful split
        // reports no change, and apply compares the tree with the snapshot.
        return false;
    }

    bool normalize(const Op& op) {
        const auto paths = blocks();
        if (paths.empty()) {
            return false;
        }
        Element& block = *element_at(root_, paths[op.a % paths.size()]);
        const std::string old_text = edit::plain_text(block);
        edit::normalize_paragraph(block);
        require(edit::plain_text(block) == without_cr(old_text),
                "normalize_paragraph changed the text", context_);
        // Reports a change even if the block was already normal, so the full tree checks run on
        // the result every time.
        return true;
    }

    // Calls the read-only functions on the collected paths and ignores their answers; what is
    // tested is that they cope with the tree and leave it unchanged.
    bool query(const Op& op) {
        const auto paths = blocks();
        for (const ContentPath& path : paths) {
            (void)edit::following_block_path(root_, path);
            (void)edit::block::list_kind_at(root_, path, doc_.sheet);
        }
        (void)edit::block::list_item_paths(paths, root_);
        if (paths.size() >= 2) {
            const ContentPath& s = paths[op.a % paths.size()];
            const ContentPath& e = paths[op.b % paths.size()];
            const std::size_t d = static_cast<std::size_t>(
                std::mismatch(s.begin(), s.end(), e.begin(), e.end()).first - s.begin());
            // Meets the same condition as in replace_across: neither block contains the other and
            // the first comes before the second. Pairs in the wrong order are skipped here, not
            // swapped.
            if (d < s.size() && d < e.size() && s[d] < e[d]) {
                (void)edit::range_crosses_table_or_frame(root_, d, s, e);
            }
        }
        require(xml::elements_equal(before_, root_), "a query changed the tree", context_);
        return false;
    }

    Document& doc_;
    // Refers to the document's content, so assigning to it overwrites the tree in place and the
    // reference stays valid.
    Element& root_;
    Element before_;
    // Describes the current operation and goes into every failure message, so the failing step can
    // be told from the others of the run.
    std::string context_;
    bool text_nodes_clean_ = true;
    bool structure_clean_ = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& all = seeds();
    // Without a seed there is nothing to choose from, and the remainder below would divide by
    // zero.
    if (all.empty()) {
        return 0;
    }
    fuzz_core::ByteReader in(data, size);
    const Seed& seed = all[in.u8() % all.size()];
    // Larger values are cut to 16, not wrapped, so 200 means 16 operations. All of them are read
    // before the content, which takes whatever bytes are left.
    const std::size_t op_count = std::min<std::size_t>(in.u8(), 16);
    std::vector<Op> ops;
    for (std::size_t i = 0; i < op_count; ++i) {
        Op op{};
        // Each field is read in its own statement, because the order of these reads defines the
        // input layout; swapping two would change the meaning of every stored input.
        op.kind = in.u8();
        op.a = in.u8();
        op.b = in.u8();
        op.x = in.u16();
        op.y = in.u16();
        op.t = in.u8();
        ops.push_back(op);
    }
    auto content = xml::parse_xml(in.rest(), "content.xml");
    if (!content || !writes_back(*content)) {
        return 0; // the XML target answers for trees that do not survive a plain write
    }
    Document document;
    document.content = std::move(*content);
    if (seed.styles) {
        // The seed is shared by all runs, so the document gets a deep copy that this run may
        // alter.
        document.styles = xml::clone_element(*seed.styles);
    }
    document.package.parts = seed.parts;
    document.meta = seed.meta;
    document.package.media_type = std::string(package::TEXT_MEDIA_TYPE);
    // Built last, since it draws on both the styles tree and the content, and before the first
    // operation, because the handlers read the sheet from the document.
    document.sheet =
        style::build_style_sheet(document.styles ? &*document.styles : nullptr, document.content);

    Run run(document);
    for (const Op& op : ops) {
        run.apply(op);
    }
    // Also runs when there were no operations or each was refused, so every content tree that gets
    // this far is saved and loaded at least once.
    fuzz_core::check_save_round_trip(document, "after edits");
    return 0;
}
