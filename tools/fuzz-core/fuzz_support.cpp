/*
 * Supplies the seed bytes, tree checks, query runs and save comparison that the fuzz drivers call,
 * and turns a broken invariant into an abort. Control ends in one of two ways: a check returns, or
 * it reaches fail, which prints and does not come back. The two fault finders differ in that they
 * hand back a text and leave the decision to the caller. The seed list is the one piece of shared
 * state, built on first use and kept for the life of the process. Results of most queries are
 * thrown away, since running them without a crash is the point.
 */
#include "fuzz_support.hpp"

#include "invariant_test_support.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/block.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/style.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef QELT_CORPUS_DIR
#error "QELT_CORPUS_DIR must name the test corpus"
#endif

namespace fuzz_core {

using namespace lumo;

// The views need not end in a zero byte, so the format takes an explicit length, which printf
// expects as an int.
void fail(std::string_view what, std::string_view context) {
    std::fprintf(stderr, "\n=== fuzz-core invariant broken: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    if (!context.empty()) {
        std::fprintf(stderr, "=== context: %.*s\n", static_cast<int>(context.size()),
                     context.data());
    }
    // abort does not promise to flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

void dump(const char* file, std::string_view bytes) {
    // Just the presence of the variable counts; an empty value switches the dump on as well.
    if (std::getenv("FUZZ_CORE_DUMP") == nullptr) {
        return;
    }
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::fprintf(stderr, "=== written to %s\n", file);
}

// The list is a function-local static, so the folder is read on the first call and later calls
// return a reference to the same strings.
const std::vector<std::string>& seed_packages() {
    static const std::vector<std::string> seeds = [] {
        std::vector<std::string> paths;
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::path(QELT_CORPUS_DIR) / "odfdo";
        // If the folder cannot be opened, the error code form yields an end iterator instead of
        // throwing, so the loop is skipped and the list stays empty.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().extension() == ".odt") {
                paths.push_back(entry.path().string());
            }
        }
        // Directory order is unspecified. Sorting keeps a seed's index stable between runs on the
        // same corpus, which matters because fuzz inputs name a seed by its index.
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> bytes;
        for (const std::string& p : paths) {
            bytes.push_back(invariant_test::read_file(p));
        }
        return bytes;
    }();
    return seeds;
}

namespace {

using invariant_test::valid_xml_text;

// Walks with its own stack instead of recursion, so a deeply nested tree cannot exhaust the call
// stack. The root is visited too. Children are pushed left to right and popped from the end, so
// the last child comes first and the visit is not in document order. The tree must not change
// during the walk, because the stack holds pointers into it.
template <class Visit>
void for_each_element(const Element& root, Visit&& visit) {
    std::vector<const Element*> stack{&root};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        visit(*e);
        for (const Node& n : e->children) {
            if (n.is_element()) {
                stack.push_back(&n.as_element());
            }
        }
    }
}

} // namespace

std::string structure_fault(const Element& root) {
    std::string fault;
    for_each_element(root, [&](const Element& e) {
        // The walk cannot be stopped early, so once a fault is recorded the remaining visits do
        // nothing and the first text is kept.
        if (!fault.empty()) {
            return;
        }
        if (e.empty && !e.children.empty()) {
            fault = "element with children keeps the empty mark: " + e.name.local;
            return;
        }
        for (const Attribute& a : e.attributes) {
            if (!valid_xml_text(a.value)) {
                fault = "forbidden character in an attribute of " + e.name.local;
                return;
            }
        }
        for (const Node& n : e.children) {
            if (n.is_element()) {
                continue;
            }
            // Comments and processing instructions are exempt from the character check; text and
            // CDATA are held to it.
            if (n.kind != NodeKind::Comment && n.kind != NodeKind::ProcessingInstruction &&
                !valid_xml_text(n.text)) {
                fault = "forbidden character in " + e.name.local;
                return;
            }
            // The sequence "]]>" ends a CDATA section, so a node holding "a]]>b" would close after
            // "a" when written. A lone "]]" is fine.
            if (n.kind == NodeKind::CData && n.text.find("]]>") != std::string::npos) {
                fault = "unwritable CDATA in " + e.name.local;
                return;
            }
        }
    });
    return fault;
}

std::string text_node_fault(const Element& root) {
    std::string fault;
    for_each_element(root, [&](const Element& e) {
        // The fault text doubles as the stop condition, here and across elements. With children
        // Text "a" and Text "b", the fault is found at i = 1 by looking back at i = 0. Text,
        // CDATA, Text passes, as the two texts are not neighbours.
        for (std::size_t i = 0; fault.empty() && i < e.children.size(); ++i) {
            const Node& n = e.children[i];
            if (n.kind != NodeKind::Text) {
                continue;
            }
            if (n.text.empty()) {
                fault = "empty text node in " + e.name.local;
            } else if (i > 0 && e.children[i - 1].kind == NodeKind::Text) {
                fault = "adjacent text nodes in " + e.name.local;
            }
        }
    });
    return fault;
}

// Checks in a fixed order: the output parses, the parsed tree equals the original, and writing
// that tree gives the same bytes. The last step catches differences that tree equality does not
// see.
std::string check_write_read_back(const Element& root, std::string_view part) {
    std::string written(xml::XML_DECLARATION);
    xml::write_xml(written, root);
    auto reread = xml::parse_xml(written, part);
    if (!reread) {
        fail("a written tree does not read back",
             std::string(part) + ": " + package::describe_error(reread.error()));
    }
    if (!xml::elements_equal(*reread, root)) {
        // The dump has to come before fail, which does not return.
        dump("fuzz-core-written.xml", written);
        fail("a written tree reads back different", part);
    }
    std::string again(xml::XML_DECLARATION);
    xml::write_xml(again, *reread);
    require(again == written, "a tree read back writes different bytes", part);
    return written;
}

namespace {

// Maps an element to the style family its style name is looked up in. Matching uses the namespace
// tag and local name, so the prefix in the document does not matter. Elements outside the listed
// ones, such as text:list or table:covered-table-cell, get a named family, so lookups also run
// with a family that is not built in.
StyleFamily family_for(const Element& e) {
    if (e.name.ns.tag == Ns::Text) {
        if (e.name.local == "p" || e.name.local == "h") {
            return StyleFamilyTag::Paragraph;
        }
        if (e.name.local == "span" || e.name.local == "a") {
            return StyleFamilyTag::Text;
        }
        if (e.name.local == "section") {
            return StyleFamilyTag::Section;
        }
    }
    if (e.name.ns.tag == Ns::Table) {
        if (e.name.local == "table") {
            return StyleFamilyTag::Table;
        }
        if (e.name.local == "table-column") {
            return StyleFamilyTag::TableColumn;
        }
        if (e.name.local == "table-row") {
            return StyleFamilyTag::TableRow;
        }
        if (e.name.local == "table-cell") {
            return StyleFamilyTag::TableCell;
        }
    }
    if (e.name.ns.tag == Ns::Draw) {
        return StyleFamilyTag::Graphic;
    }
    return StyleFamily::named("fuzz");
}

void exercise_style_queries(const StyleSheet& sheet) {
    // Keys are copied out first, so the lookups below do not run inside an iteration over the
    // style map.
    std::vector<std::pair<StyleFamily, std::string>> keys;
    for (const auto& [key, entry] : sheet.styles) {
        keys.emplace_back(key.family, key.name);
    }
    for (const auto& [family, name] : keys) {
        ResolvedStyleHandle resolved = style::resolve_style(sheet, family, name);
        // These names come from the sheet itself, so a null result is a fault. Names taken from
        // content are not held to this, as they may refer to a style that is not there.
        require(resolved != nullptr, "resolve_style gave no style", name);
        (void)style::family_text(family);
        (void)style::overlay_text_properties(resolved->text_properties, {});
    }
    // Goes one step below and one above the levels 1 to 10 that outline entries may have.
    for (std::uint8_t level = 0; level <= 11; ++level) {
        (void)style::heading_style_name(sheet, level);
    }
    for (const auto& [name, list] : sheet.list_styles) {
        (void)style::list_style_kind(sheet, name);
        for (const Node& node : list->children) {
            if (!node.is_element()) {
                continue;
            }
            const auto& attrs = node.as_element().attributes;
            const std::string format(xml::attribute(attrs, Ns::Style, "num-format").value_or("1"));
            const std::uint64_t start =
                xml::attribute_usize(attrs, Ns::Text, "start-value").value_or(1);
            // A start value of 5 formats 5, 6 and 7. The addition saturates, so a start near the
            // top of the range stays at the maximum instead of wrapping to 0.
            for (std::uint64_t k = 0; k < 3; ++k) {
                (void)style::format_list_number(xml::saturating_add(start, k), format);
            }
            (void)style::format_list_number(UINT64_MAX, format);
        }
    }
    // Layout names and master page names live in separate maps, so this loop can ask for names
    // that match no master page.
    for (const auto& [name, layout] : sheet.page_layouts) {
        (void)style::master_page_layout(sheet, name);
        (void)layout;
    }
    for (const auto& [name, master] : sheet.master_pages) {
        (void)style::master_page_layout(sheet, name);
        (void)master;
    }
}

} // namespace

// Works in two stages: one walk over the content resolves style names and collects paragraphs and
// headings, then the slower text queries run on the collected blocks. The collected pointers refer
// into the document, which must stay unchanged until the end.
void exercise_queries(const Document& document) {
    const StyleSheet& sheet = document.sheet;
    exercise_style_queries(sheet);
    (void)style::page_layout(document);

    const Element& root = document.content;
    (void)edit::block::body_style_name(root);
    std::vector<std::pair<const Element*, edit::ContentPath>> blocks;
    invariant_test::for_each_element_path(
        root, [&](const Element& e, const edit::ContentPath& path) {
            if (auto name = xml::attribute(e.attributes, Ns::Text, "style-name")) {
                (void)style::resolve_style(sheet, family_for(e), *name);
                (void)style::find_resolved(sheet, family_for(e), *name);
            }
            if (auto name = xml::attribute(e.attributes, Ns::Draw, "style-name")) {
                (void)style::resolve_style(sheet, StyleFamilyTag::Graphic, *name);
            }
            if (auto name = xml::attribute(e.attributes, Ns::Table, "style-name")) {
                (void)style::resolve_style(sheet, family_for(e), *name);
            }
            if (auto name = xml::attribute(e.attributes, Ns::Text, "style-name");
                name && e.name.ns.tag == Ns::Text && e.name.local == "list") {
                (void)style::list_style_kind(sheet, *name);
            }
            if (e.name.ns.tag == Ns::Draw && e.name.local == "frame") {
                (void)edit::figure::is_picture_frame(e);
                (void)edit::figure::picture_description(e, sheet);
            }
            if (e.name.ns.tag == Ns::Text && (e.name.local == "p" || e.name.local == "h")) {
                // Caps the per-block work, so an input with thousands of paragraphs does not stall
                // the fuzzer.
                if (blocks.size() < 200) {
                    blocks.emplace_back(&e, path);
                }
            }
            return true;
        });

    for (const auto& [block, block_path] : blocks) {
        const std::string text = edit::plain_text(*block);
        const std::size_t count = edit::char_count(*block);
        const auto runs = edit::paragraph_runs(*block);
        std::size_t sum = 0;
        // Runs must tile the paragraph from 0 without gaps or overlaps. Lengths 3 and 4 need
        // starts 0 and 3, and their sum 7 must equal the character count.
        for (const edit::TextRun& run : runs) {
            require(run.start == sum, "paragraph runs leave a gap");
            sum += run.length;
        }
        require(sum == count, "paragraph runs do not add up to the character count");
        std::size_t offset = 0;
        std::vector<edit::LinkRange> links;
        edit::collect_links(*block, offset, links);
        for (const edit::LinkRange& link : links) {
            // The end may equal the count, so a link over the last three of seven characters is 4
            // to 7. An empty link is accepted.
            require(link.start <= link.end && link.end <= count,
                    "a link range leaves its paragraph");
        }
        (void)edit::block::list_kind_at(root, block_path, sheet);
        // Each format is asked for the whole paragraph and for an empty range in the middle, like
        // a caret. A count of 7 gives 3 to 3; an empty paragraph gives 0 to 0 both times.
        for (std::uint8_t f = 0; f < 4; ++f) {
            const auto format = static_cast<edit::format::CharFormat>(f);
            (void)edit::format::range_format_state(*block, 0, count, format, sheet);
            (void)edit::format::range_format_state(*block, count / 2, count / 2, format, sheet);
            (void)edit::format::paragraph_format_value(*block, format, sheet);
        }
        (void)text;
    }
    std::vector<edit::OutlineEntry> outline;
    if (auto body = edit::body_text_path(root)) {
        const Element* office_text = &root;
        // The path is a list of child indexes from the root down, and each index must land on an
        // element. Without a body path the outline stays empty and the level check has nothing to
        // test.
        for (std::size_t i : *body) {
            office_text = &office_text->children[i].as_element();
        }
        edit::collect_outline(*office_text, outline);
    }
    for (const edit::OutlineEntry& entry : outline) {
        require(entry.level >= 1 && entry.level <= 10, "an outline level out of range");
    }
    const Metadata& meta = document.meta;
    (void)meta.title.value_or("");
    (void)meta.language.value_or("");
}

// Compares against the document as it stands after the save, so any change the save itself makes
// to the document is part of the expected result.
void check_save_round_trip(Document& document, std::string_view context) {
    auto saved = package::save_to_bytes(document);
    if (!saved) {
        fail("saving a loaded document failed",
             std::string(context) + ": " + package::describe_error(saved.error()));
    }
    auto reloaded = package::load_document(*saved);
    if (!reloaded) {
        fail("a saved document does not open",
             std::string(context) + ": " + package::describe_error(reloaded.error()));
    }
    require(xml::elements_equal(reloaded->content, document.content),
            "content.xml reads back different after a save", context);
    // Presence is compared before content, so the dereference of the reloaded styles below cannot
    // hit an empty optional.
    require(reloaded->styles.has_value() == document.styles.has_value(),
            "styles.xml appears or vanishes in a save", context);
    if (document.styles) {
        require(xml::elements_equal(*reloaded->styles, *document.styles),
                "styles.xml reads back different after a save", context);
    }
    require(reloaded->meta == document.meta, "the metadata reads back different after a save",
            context);
}

} // namespace fuzz_core
