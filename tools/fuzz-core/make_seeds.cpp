// Writes the seed inputs of every fuzz target from the test corpus: XML parts, whole packages,
// seed-and-part records for the part target and edit scripts for the edit target.
//
//   fuzz-core-seeds OUT_DIR
//
// Creates OUT_DIR/{xml,package,load,part,edit}. The large manual is left out: its size would
// slow every run of the fuzzers down.

#include "fuzz_support.hpp"
#include "lumo-core/package.hpp"
#include "odf_namespaces.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the bytes exact on platforms that translate line ends. An existing file is
// replaced, so a second run overwrites the seeds of the first. The folder must already exist; main
// creates them before writing.
void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Hand-made content.xml documents with the shapes real files rarely have: default and local
// namespace declarations, deep nesting, odd space counts, CDATA, comments, lists, tables and
// pictures side by side.
constexpr std::string_view DECLARATIONS = odf_test::NAMESPACES;

// Joins the pieces as raw text without escaping, so the arguments must already be markup. The
// declarations follow the root's name directly and therefore need a leading space. An empty
// automatic part leaves out the whole automatic-styles element instead of writing an empty one.
std::string content_with(std::string_view automatic, std::string_view body,
                         std::string_view declarations = DECLARATIONS) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    out += declarations;
    out += " office:version=\"1.3\">";
    if (!automatic.empty()) {
        out += "<office:automatic-styles>";
        out += automatic;
        out += "</office:automatic-styles>";
    }
    out += "<office:body><office:text>";
    out += body;
    out += "</office:text></office:body></office:document-content>";
    return out;
}

// The position in the returned list becomes the file name and the first byte of the part record in
// main, so new documents are best added at the end.
std::vector<std::string> hand_made_contents() {
    std::vector<std::string> out;
    // Three ways to reach or miss the text namespace: another prefix, a default namespace, and the
    // usual prefix rebound to a foreign namespace. The last span looks like a text span by prefix
    // but is not one.
    out.push_back(content_with(
        "", "<t:p xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
            "<t:span t:style-name=\"T1\">one two</t:span></t:p>"
            "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">three<s c=\"3\"/>four</p>"
            "<text:p>five<text:span xmlns:text=\"urn:other\">six</text:span></text:p>"));
    std::string deep;
    // Both loops must run the same number of times, or the markup would not be well formed.
    for (int i = 0; i < 300; ++i) {
        deep += "<text:span>";
    }
    deep += "deep";
    for (int i = 0; i < 300; ++i) {
        deep += "</text:span>";
    }
    out.push_back(content_with("", "<text:p>a" + deep + "b</text:p><text:p>c</text:p>"));
    // Values at and past the edges: space counts of 1000, 0 and a non-number, and an outline level
    // of 99 where the queries accept 1 to 10. The CDATA holds "]]" without the closing ">", which
    // is legal. The carriage return is a character reference because a raw one would be turned
    // into a line feed by an XML reader.
    out.push_back(content_with(
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style>",
        "<text:p>x<text:s text:c=\"1000\"/>y<text:s text:c=\"0\"/>z<text:s text:c=\"q\"/>"
        "<text:tab/><text:line-break/><![CDATA[c]]d]]><!--note--><?pi x?>"
        "<text:span text:style-name=\"T1\" xml:id=\"s1\" text:id=\"t1\">bold "
        "<text:a xlink:href=\"http://x\">link</text:a></text:span>&#13;end</text:p>"
        "<text:h text:outline-level=\"99\">head</text:h>"));
    // Puts paragraphs inside other containers: a list header, a list nested in an item, a table
    // cell, a section and a ruby base. The covered cell has no paragraph at all, and the frame has
    // text after it in the same paragraph.
    out.push_back(content_with(
        "",
        "<text:list><text:list-header><text:p>h</text:p></text:list-header>"
        "<text:list-item><text:p>one</text:p><text:list><text:list-item><text:p>two</text:p>"
        "</text:list-item></text:list></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>cell</text:p>"
        "</table:table-cell><table:covered-table-cell/></table:table-row></table:table>"
        "<text:p><draw:frame draw:style-name=\"fr1\"><draw:image xlink:href=\"Pictures/a.png\"/>"
        "<svg:title>t</svg:title></draw:frame>after</text:p>"
        "<text:section><text:p>in section</text:p></text:section>"
        "<text:p><text:ruby><text:ruby-base>base</text:ruby-base><text:ruby-text>r"
        "</text:ruby-text></text:ruby></text:p>"));
    // No prefix bound to the text namespace anywhere: paragraphs in the default namespace.
    out.push_back(content_with(
        "",
        "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">plain <span>span</span>"
        "<a xmlns:xl=\"http://www.w3.org/1999/xlink\" xl:href=\"x\">link</a></p>"
        "<h xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">head</h>",
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""));
    // The office prefix bound only below the root.
    out.push_back(
        content_with("", "<text:p>one</text:p>",
                     " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                     " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                     " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""));
    return out;
}

// The index into this table is written as the part byte of a record, so the order must match the
// table in fuzz_part.cpp.
constexpr std::string_view kPartNames[] = {"content.xml", "styles.xml", "meta.xml",
                                           "META-INF/manifest.xml", "mimetype"};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-core-seeds OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const char* sub : {"xml", "package", "load", "part", "edit"}) {
        std::filesystem::create_directories(out / sub);
    }
    const auto& seeds = fuzz_core::seed_packages();
    // A fixed seed and the raw generator output, which the standard defines exactly, give the same
    // edit scripts on every run over the same corpus. Adding a draw earlier in the program shifts
    // all scripts after it.
    std::mt19937 rng(20261217);
    int written = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string tag = std::to_string(i);
        // The package and load targets both take a whole file as raw bytes, so they share the same
        // seeds.
        write(out / "package" / (tag + ".odt"), seeds[i]);
        write(out / "load" / (tag + ".odt"), seeds[i]);
        written += 2;
        auto package = lumo::package::open_package(seeds[i]);
        // A file that does not open still serves as a seed for those two targets, but has no parts
        // to split out.
        if (!package) {
            continue;
        }
        for (std::size_t p = 0; p < std::size(kPartNames); ++p) {
            const lumo::Part* part = lumo::package::find_part(package->parts, kPartNames[p]);
            if (part == nullptr) {
                continue;
            }
            // The mimetype part is not XML, so it goes to the part target alone.
            if (part->name.ends_with(".xml")) {
                write(out / "xml" / (tag + "-" + std::to_string(p) + ".xml"), part->data);
                ++written;
            }
            // Follows the layout fuzz_part.cpp reads: a seed byte, a part byte, then the part
            // itself. Seed 2 with styles.xml starts with the bytes 2 and 1.
            std::string record;
            record += static_cast<char>(i);
            record += static_cast<char>(p);
            record += part->data;
            write(out / "part" / (tag + "-" + std::to_string(p)), record);
            ++written;
        }
        const lumo::Part* content = lumo::package::find_part(package->parts, "content.xml");
        if (content == nullptr) {
            continue;
        }
        for (int script = 0; script < 4; ++script) {
            std::string record;
            record += static_cast<char>(i);
            // The remainder is 0 to 7, so a script has 1 to 8 operations and its count is never
            // zero. Eight random bytes follow for each one: 3 operations take 24 bytes, and the
            // content starts at offset 26.
            const int ops = 1 + static_cast<int>(rng() % 8);
            record += static_cast<char>(ops);
            for (int k = 0; k < ops * 8; ++k) {
                record += static_cast<char>(rng() & 0xFF);
            }
            record += content->data;
            write(out / "edit" / (tag + "-" + std::to_string(script)), record);
            ++written;
        }
    }
    const auto made = hand_made_contents();
    for (std::size_t k = 0; k < made.size(); ++k) {
        // The prefix keeps these names apart from the plain numbers used for corpus files in the
        // same folders.
        const std::string tag = "made-" + std::to_string(k);
        write(out / "xml" / (tag + ".xml"), made[k]);
        for (int script = 0; script < 4; ++script) {
            std::string record;
            // There is no corpus index for a hand-made document, so the script number fills the
            // seed byte and the four scripts start with 0 to 3.
            record += static_cast<char>(script);
            const int ops = 1 + static_cast<int>(rng() % 8);
            record += static_cast<char>(ops);
            for (int i = 0; i < ops * 8; ++i) {
                record += static_cast<char>(rng() & 0xFF);
            }
            record += made[k];
            write(out / "edit" / (tag + "-" + std::to_string(script)), record);
        }
        std::string part;
        part += static_cast<char>(k);
        // Part byte 0 selects content.xml. It is added as a character, because an empty-looking
        // string literal would append nothing.
        part += '\0';
        part += made[k];
        write(out / "part" / tag, part);
        // One XML file, four edit scripts and one part record.
        written += 6;
    }
    std::printf("%d seeds written to %s\n", written, out.c_str());
    return 0;
}
