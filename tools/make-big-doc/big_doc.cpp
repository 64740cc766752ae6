/*
 * Builds large OpenDocument text packages of a chosen shape and size in memory, with generated PNG
 * pictures where the shape needs them. For most shapes make_package has content_xml write the body
 * through small helpers that append to a string, then adds manifest, styles, metadata and pictures
 * and hands the parts to the package builder. Two shapes instead repeat the body of a manual read
 * from disk and keep the rest of its package. Style names, picture paths and bookmarks are written
 * in one function and referred to in another, so they must change in step.
 */
#include "big_doc.hpp"

#include "lumo-core/package.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace big_doc {

namespace {

// Follows directly on the root element's name in content, styles and metadata, hence the leading
// space in each piece. A prefix used in one of these parts must be declared here, or the XML is
// not namespace-valid.
constexpr std::string_view NAMESPACES =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
    R"( xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/")";

constexpr std::string_view SENTENCE = "the quick brown fox jumps over the lazy dog";

// A 1x1 opaque PNG.
constexpr unsigned char PNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
    0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
    0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The number tells otherwise equal sentences apart. The text holds no markup characters, so
// callers can append it to XML without escaping.
void sentence(std::string& out, std::size_t n) {
    out += "Item ";
    out += std::to_string(n);
    out += ": ";
    out += SENTENCE;
    out += '.';
}

void paragraph(std::string& out, std::size_t n) {
    out += "<text:p>";
    sentence(out, n);
    out += "</text:p>";
}

// Writes one item and, inside it, a list with the next one, down to ten levels (depth 0 to 9). `n`
// and `left` are shared through the recursion: each item numbers itself and takes one off `left`.
// With 25 left, three calls from the top give chains of 10, 10 and 5. `left` must be above 0 on
// entry, or the decrement wraps round.
void nested_item(std::string& out, std::size_t& n, std::size_t depth, std::size_t& left) {
    out += "<text:list-item>";
    paragraph(out, n++);
    --left;
    // Tested after the decrement, so no empty list is opened behind the last item.
    if (depth + 1 < 10 && left > 0) {
        out += "<text:list>";
        nested_item(out, n, depth + 1, left);
        out += "</text:list>";
    }
    out += "</text:list-item>";
}

// Paragraphs each holding a frame of the picture Pictures/<prefix><i>.png; `anchor` is the
// anchor type, optionally followed by the frame's further attributes.
void picture_paragraphs(std::string& body, std::size_t count, std::string_view anchor,
                        std::string_view prefix) {
    for (std::size_t i = 0; i < count; ++i) {
        body += "<text:p>";
        sentence(body, i);
        body += "<draw:frame draw:name=\"Picture" + std::to_string(i) + "\" text:anchor-type=\"";
        // Lands inside an open attribute value: quotes within `anchor` may close it and start
        // further attributes, and the last value is closed by the quote that follows.
        body += anchor;
        body += "\"><draw:image xlink:href=\"Pictures/";
        body += prefix;
        // Must match the path under which make_package stores the picture of this number.
        body += std::to_string(i) + ".png\" xlink:type=\"simple\"/></draw:frame></text:p>";
    }
}

// Most significant byte first, as PNG wants: 640 (0x280) becomes 00 00 02 80.
void put32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// A PNG chunk is length, type, data and checksum. The length counts the data alone while the
// checksum covers the type too, hence the joined string.
void chunk(std::string& out, std::string_view type, std::string_view data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    out += typed;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                static_cast<uInt>(typed.size()))));
}

// The automatic styles one page of a book brings: a paragraph style, two text styles and a cell
// style, each numbered by the page.
void book_styles(std::string& out, std::size_t page) {
    // Page 0 brings P1, T1a, T1b and C1. book_paragraph and book_page build the same names; the
    // cell style is used only on pages with a table.
    const std::string n = std::to_string(page + 1);
    out += "<style:style style:name=\"P" + n +
           "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
           "<style:paragraph-properties fo:margin-top=\"0.1cm\" fo:margin-bottom=\"0.2cm\"/>"
           "</style:style>";
    out += "<style:style style:name=\"T" + n +
           "a\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
           "</style:style>";
    out += "<style:style style:name=\"T" + n +
           "b\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\" "
           "style:font-name=\"Liberation Mono\"/></style:style>";
    out += "<style:style style:name=\"C" + n +
           "\" style:family=\"table-cell\"><style:table-cell-properties fo:padding=\"0.1cm\" "
           "fo:border=\"0.5pt solid #000000\"/></style:style>";
}

// One body paragraph of a book page: three sentences with a bold and an italic span, a link
// and a bookmark.
void book_paragraph(std::string& out, std::size_t page, std::size_t n) {
    // Bookmarks count pages from 0, styles and visible text from 1: paragraph 2 of page 4 holds
    // b4_2, uses P5 and links to b4_0, the page's first paragraph.
    const std::string p = std::to_string(page + 1);
    out += "<text:p text:style-name=\"P" + p + "\">";
    out += "<text:bookmark text:name=\"b" + std::to_string(page) + "_" + std::to_string(n) + "\"/>";
    sentence(out, n);
    out += " <text:span text:style-name=\"T" + p + "a\">";
    out += SENTENCE;
    out += "</text:span>, and <text:a xlink:type=\"simple\" xlink:href=\"#b";
    out += std::to_string(page);
    out += "_0\">see page ";
    out += p;
    out += "</text:a> where <text:span text:style-name=\"T" + p + "b\">function_";
    out += std::to_string(n);
    out += "</text:span> is described. ";
    out += SENTENCE;
    out += "; ";
    out += SENTENCE;
    out += ".</text:p>";
}

// A page is 32 paragraphs and a list of three items, with a heading on every fourth page and a
// table of 4 rows by 3 columns on every third. It is only a unit of content: no page break is
// written.
void book_page(std::string& out, std::size_t page) {
    if (page % 4 == 0) {
        // Levels cycle through 1, 2 and 3: page 20 starts chapter 6 at level 1 + 5 % 3 = 3.
        out += "<text:h text:outline-level=\"" + std::to_string(1 + page / 4 % 3) + "\">Chapter " +
               std::to_string(page / 4 + 1) + ": the fox and the dog</text:h>";
    }
    for (std::size_t n = 0; n < 32; ++n) {
        book_paragraph(out, page, n);
    }
    out += "<text:list>";
    for (std::size_t n = 0; n < 3; ++n) {
        out += "<text:list-item>";
        paragraph(out, n);
        out += "</text:list-item>";
    }
    out += "</text:list>";
    if (page % 3 == 0) {
        const std::string c = std::to_string(page + 1);
        out += "<table:table table:name=\"Table" + c +
               "\"><table:table-column table:number-columns-repeated=\"3\"/>";
        for (std::size_t row = 0; row < 4; ++row) {
            out += "<table:table-row>";
            for (std::size_t cell = 0; cell < 3; ++cell) {
                out += "<table:table-cell table:style-name=\"C" + c +
                       "\" office:value-type=\"string\">";
                paragraph(out, row * 3 + cell);
                out += "</table:table-cell>";
            }
            out += "</table:table-row>";
        }
        out += "</table:table>";
    }
}

// `body` with "-<copy>" appended to every text:name and to every link target inside the
// document, so the bookmarks of a copy are its own.
std::string renamed(std::string_view body, std::size_t copy) {
    const std::string suffix = "-" + std::to_string(copy);
    std::string out;
    // Allows about 2% for the suffixes; a body with more names merely reallocates.
    out.reserve(body.size() + body.size() / 50);
    std::size_t at = 0;
    for (;;) {
        const std::size_t name = body.find("text:name=\"", at);
        const std::size_t link = body.find("xlink:href=\"#", at);
        // npos is the largest value, so this is the nearer match, and npos only if neither is
        // left.
        const std::size_t next = std::min(name, link);
        if (next == std::string_view::npos) {
            break;
        }
        // 11 and 13 are the lengths of the two search strings, which leads to the first character
        // of the value.
        const std::size_t value = next + (next == name ? 11 : 13);
        const std::size_t quote = body.find('"', value);
        if (quote == std::string_view::npos) {
            break;
        }
        // The suffix goes in front of the closing quote: in copy 1, b0 becomes b0-1. The search
        // then goes on from that quote, behind the value just handled.
        out += body.substr(at, quote - at);
        out += suffix;
        at = quote;
    }
    // What follows the last match, or starts at an attribute without a closing quote, is kept
    // unchanged.
    out += body.substr(at);
    return out;
}

// The offset in `inner` (the content of office:text) after its leading declarations, which
// belong to the whole document and stay outside the section.
std::size_t after_declarations(std::string_view inner) {
    constexpr std::array<std::string_view, 6> DECLARATIONS{
        "office:forms",        "text:tracked-changes",  "text:variable-decls",
        "text:sequence-decls", "text:user-field-decls", "table:calculation-settings"};
    std::size_t at = 0;
    // Passes repeat until one finds nothing, so the declarations may come in any order. Anything
    // else at `at`, white space included, ends the search.
    for (bool more = true; more;) {
        more = false;
        for (std::string_view name : DECLARATIONS) {
            // Compares only the start of the tag, so attributes may follow the name.
            if (inner.substr(at, name.size() + 1) != "<" + std::string(name)) {
                continue;
            }
            const std::size_t tag_end = inner.find('>', at);
            if (tag_end == std::string_view::npos) {
                return at;
            }
            // A self-closing tag ends at its own bracket. Otherwise all up to the closing tag goes
            // along, such as the paragraphs nested in tracked changes. If no end is found, the
            // offset stays in front of the declaration.
            if (inner[tag_end - 1] == '/') {
                at = tag_end + 1;
            } else {
                const std::string close = "</" + std::string(name) + ">";
                const std::size_t end = inner.find(close, tag_end);
                if (end == std::string_view::npos) {
                    return at;
                }
                at = end + close.size();
            }
            more = true;
        }
    }
    return at;
}

} // namespace

// Read from disk at the first call and kept for the life of the program, so the reference stays
// valid. A missing or empty file ends the process, so callers have no failure to handle.
const std::string& manual_package() {
    static const std::string bytes = [] {
        // The macro must expand to a string literal, since it is joined to the path at compile
        // time.
        std::ifstream in(QELT_CORPUS_DIR "/large/nettle-manual.odt", std::ios::binary);
        std::string read((std::istreambuf_iterator<char>(in)), {});
        if (read.empty()) {
            std::fprintf(stderr, "make-big-doc: cannot read %s\n",
                         QELT_CORPUS_DIR "/large/nettle-manual.odt");
            std::exit(1);
        }
        return read;
    }();
    return bytes;
}

namespace {

// Returns content.xml with the content of office:text written `copies` times, or an empty string
// if the package does not open, lacks that part or has no such element with an end tag. The result
// is everything up to and including the declarations, then the copies, then the rest from the
// closing tag on.
std::string repeated_body(const std::string& manual, std::size_t copies, bool in_section) {
    auto package = lumo::package::open_package(manual);
    if (!package) {
        return {};
    }
    const lumo::Part* part = lumo::package::find_part(package->parts, "content.xml");
    if (part == nullptr) {
        return {};
    }
    // This view and the slices cut from it point into the part, so `package` must live until `xml`
    // is finished.
    const std::string_view content = part->data;
    const std::size_t open = content.find("<office:text");
    const std::size_t close = content.rfind("</office:text>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    const std::size_t start = content.find('>', open) + 1;
    const std::string_view inner = content.substr(start, close - start);
    const std::size_t body = after_declarations(inner);
    std::string xml;
    xml.reserve(content.size() + (inner.size() + inner.size() / 50) * copies);
    xml += content.substr(0, start + body);
    // Opened after the declarations are written, which keeps them outside. Its own name is not
    // passed through renamed().
    if (in_section) {
        xml += "<text:section text:name=\"Manual\">";
    }
    for (std::size_t copy = 0; copy < copies; ++copy) {
        // The first copy keeps its names; the later ones get -1, -2 and so on, so that links stay
        // within their copy.
        if (copy == 0) {
            xml += inner.substr(body);
        } else {
            xml += renamed(inner.substr(body), copy);
        }
    }
    if (in_section) {
        xml += "</text:section>";
    }
    xml += content.substr(close);
    return xml;
}

} // namespace

// Puts all copies into one section, where manual_repeated leaves them directly in the text. For
// both, an empty result means failure.
std::string manual_in_one_section(const std::string& manual, std::size_t copies) {
    return repeated_body(manual, copies, true);
}

std::string manual_repeated(const std::string& manual, std::size_t copies) {
    return repeated_body(manual, copies, false);
}

// Returns a square RGB picture, compressed row by row so that the raw image is never held in
// memory: at side 4000 it would take 48 MB. The seed shifts red and blue, so that pictures differ.
std::string large_png(std::uint32_t side, std::size_t seed) {
    std::string header;
    put32(header, side);
    put32(header, side);
    // The length is given because the literal contains zero bytes, at which it would otherwise
    // end.
    header += std::string_view("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, not interlaced
    // Every row after the first is the one above plus one in green: the "up" filter makes them
    // all alike, so the data stays small and quick to write.
    const std::size_t row_bytes = std::size_t{side} * 3 + 1;
    // Byte 0 of a row is its PNG filter type. The 0 left here means the first row is stored as it
    // is.
    std::string row(row_bytes, '\0');
    std::string idat;
    z_stream z{};
    deflateInit(&z, 1);
    std::string out_buffer(1 << 16, '\0');
    // Calls deflate until it leaves room in the buffer, which shows that no output is pending, and
    // appends each round to `idat`. The last row must come with Z_FINISH, or the stream lacks its
    // end and checksum.
    auto feed = [&](const std::string& bytes, int flush) {
        // The cast only satisfies zlib's pointer type; deflate does not write to its input.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out_buffer.data());
            z.avail_out = static_cast<uInt>(out_buffer.size());
            deflate(&z, flush);
            idat.append(out_buffer.data(), out_buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    for (std::uint32_t x = 0; x < side; ++x) {
        // The masks let the gradients wrap at 256. With seed 1, pixel 8 gets red 21 and blue 38.
        row[1 + x * 3] = static_cast<char>((x + seed * 13) & 0xFF);
        row[2 + x * 3] = 0;
        row[3 + x * 3] = static_cast<char>((x / 8 + seed * 37) & 0xFF);
    }
    // A picture one pixel high has no further row, so this one ends the stream.
    feed(row, side == 1 ? Z_FINISH : Z_NO_FLUSH);
    std::string up(row_bytes, '\0');
    // Filter type 2 adds the row above to each byte. With a 1 in each green byte, green equals the
    // row number modulo 256: 44 in row 300.
    up[0] = 2;
    for (std::uint32_t x = 0; x < side; ++x) {
        up[2 + x * 3] = 1;
    }
    for (std::uint32_t y = 1; y < side; ++y) {
        feed(up, y + 1 == side ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

// shape_named searches this table, so a shape needs a row here to be found by name. The long and
// huge-paragraph shapes share one branch of content_xml and differ here only in their number.
const std::vector<ShapeInfo>& shapes() {
    static const std::vector<ShapeInfo> all{
        {Shape::Paragraphs, "paragraphs", 100'000},
        {Shape::LongParagraph, "long", 5'000'000},
        {Shape::HugeParagraph, "huge-paragraph", 10'000'000},
        {Shape::SpacedParagraph, "spaced-paragraph", 100'000},
        {Shape::Headings, "headings", 10'000},
        {Shape::Table, "table", 20'000},
        {Shape::Lists, "lists", 5'000},
        {Shape::Pictures, "pictures", 2'000},
        {Shape::Spans, "spans", 50'000},
        {Shape::Notes, "notes", 10'000},
        {Shape::LargePictures, "large-pictures", 40},
        {Shape::Book, "book", 2'000},
        {Shape::OneList, "one-list", 100'000},
        {Shape::OneSection, "one-section", 100'000},
        {Shape::ManualInOneSection, "manual-in-one-section", 13},
        {Shape::ManualRepeated, "manual-repeated", 13},
    };
    return all;
}

// Names must match exactly, case included; an unknown one gives nullopt.
std::optional<Shape> shape_named(std::string_view name) {
    for (const ShapeInfo& info : shapes()) {
        if (info.name == name) {
            return info.shape;
        }
    }
    return std::nullopt;
}

// The unit of `count` depends on the shape: paragraphs, rows, items, spans, notes or pictures, but
// pages for a book, bytes of body for the long paragraphs and copies for the manual. Each case
// fills `body`, and `styles` where it needs them, and the end of the function wraps both in one
// document. The manual shapes return early with a whole document, or an empty string on failure.
std::string content_xml(Shape shape, std::size_t count) {
    if (shape == Shape::ManualInOneSection) {
        return manual_in_one_section(manual_package(), count);
    }
    if (shape == Shape::ManualRepeated) {
        return manual_repeated(manual_package(), count);
    }
    std::string styles;
    std::string body;
    switch (shape) {
    case Shape::Paragraphs:
        for (std::size_t i = 0; i < count; ++i) {
            paragraph(body, i);
        }
        break;
    case Shape::SpacedParagraph:
        // A small file whose text counts 257 characters for every 24 bytes.
        body += "<text:p>";
        for (std::size_t i = 0; i < count; ++i) {
            body += "<text:s text:c=\"256\"/>x";
        }
        body += "</text:p>";
        break;
    case Shape::LongParagraph:
    case Shape::HugeParagraph:
        body += "<text:p>";
        // Counts markup as well as text, and stops at most one sentence past `count`.
        for (std::size_t i = 0; body.size() < count; ++i) {
            sentence(body, i);
            body += ' ';
        }
        body += "</text:p>";
        break;
    case Shape::Headings:
        for (std::size_t i = 0; i < count; ++i) {
            // Levels run from 1 to 4 and start again: heading 6 has level 3.
            std::size_t level = 1 + i % 4;
            body += "<text:h text:outline-level=\"" + std::to_string(level) + "\">Heading ";
            body += std::to_string(i);
            body += " about the fox</text:h>";
            paragraph(body, i);
        }
        break;
    case Shape::Table:
        body += "<table:table table:name=\"Big\"><table:table-column "
                "table:number-columns-repeated=\"3\"/>";
        for (std::size_t i = 0; i < count; ++i) {
            body += "<table:table-row>";
            for (int c = 0; c < 3; ++c) {
                body += "<table:table-cell>";
                // Cells are numbered across the rows: row 2, column 1 holds item 7.
                paragraph(body, i * 3 + static_cast<std::size_t>(c));
                body += "</table:table-cell>";
            }
            body += "</table:table-row>";
        }
        body += "</table:table>";
        break;
    case Shape::Lists: {
        std::size_t n = 0;
        std::size_t left = count;
        body += "<text:list>";
        // Each call takes up to ten items off `left`, so the loop ends; 5000 items make 500 chains
        // side by side in one list.
        while (left > 0) {
            nested_item(body, n, 0, left);
        }
        body += "</text:list>";
        break;
    }
    case Shape::Pictures:
        picture_paragraphs(body, count, "as-char\" svg:width=\"2cm\" svg:height=\"2cm", "p");
        break;
    case Shape::LargePictures:
        // No height: the page takes the proportions from the picture.
        picture_paragraphs(body, count, "paragraph\" svg:width=\"16cm", "large");
        break;
    case Shape::Spans:
        for (std::size_t i = 0; i < count; ++i) {
            // Every span has a style of its own, from 9 to 15pt. Span 1 gets T2 at 10pt, bold and
            // italic; span 6 gets T7 at 15pt with neither.
            std::string name = "T" + std::to_string(i + 1);
            styles += "<style:style style:name=\"" + name +
                      "\" style:family=\"text\"><style:text-properties fo:font-size=\"" +
                      std::to_string(9 + i % 7) + "pt\"" +
                      (i % 2 ? " fo:font-weight=\"bold\"" : "") +
                      (i % 3 ? " fo:font-style=\"italic\"" : "") + "/></style:style>";
            if (i % 10 == 0) {
                body += "<text:p>";
            }
            body += "<text:span text:style-name=\"" + name + "\">the span " + std::to_string(i) +
                    " </text:span>";
            // Ten spans make a paragraph. The second test closes a last, shorter one: 25 spans
            // give paragraphs of 10, 10 and 5.
            if (i % 10 == 9 || i + 1 == count) {
                body += "</text:p>";
            }
        }
        break;
    case Shape::Notes:
        for (std::size_t i = 0; i < count; ++i) {
            body += "<text:p>";
            sentence(body, i);
            body += "<text:note text:id=\"ftn" + std::to_string(i) +
                    "\" text:note-class=\"footnote\"><text:note-citation>" + std::to_string(i + 1) +
                    "</text:note-citation><text:note-body>";
            paragraph(body, i);
            body += "</text:note-body></text:note></text:p>";
        }
        break;
    case Shape::Book:
        for (std::size_t page = 0; page < count; ++page) {
            // Styles and body grow in the same pass, so that each page finds the styles it names.
            book_styles(styles, page);
            book_page(body, page);
        }
        break;
    case Shape::OneList:
        body += "<text:list>";
        for (std::size_t i = 0; i < count; ++i) {
            body += "<text:list-item>";
            paragraph(body, i);
            body += "</text:list-item>";
        }
        body += "</text:list>";
        break;
    case Shape::OneSection:
        body += "<text:section text:name=\"All\">";
        for (std::size_t i = 0; i < count; ++i) {
            paragraph(body, i);
        }
        body += "</text:section>";
        break;
    // Both have returned above; these cases only keep the switch complete.
    case Shape::ManualInOneSection:
    case Shape::ManualRepeated:
        break;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    xml += NAMESPACES;
    xml += " office:version=\"1.3\"><office:automatic-styles>";
    xml += styles;
    xml += "</office:automatic-styles><office:body><office:text>";
    xml += body;
    xml += "</office:text></office:body></office:document-content>";
    return xml;
}

// Returns the bytes of a finished package. A failed build ends the process with status 1, so
// callers get no error value. `picture_side` matters only to LargePictures.
std::string make_package(Shape shape, std::size_t count, std::uint32_t picture_side) {
    if (shape == Shape::ManualInOneSection || shape == Shape::ManualRepeated) {
        // The manual's own styles, settings and metadata, with the new body.
        auto package = lumo::package::open_package(manual_package());
        // Opens the manual once more for itself, as repeated_body hands back text only. An empty
        // string is its sign of failure, tested below together with `package`.
        std::string content = content_xml(shape, count);
        if (!package || content.empty()) {
            std::fprintf(stderr, "make-big-doc: the manual has no body to repeat\n");
            std::exit(1);
        }
        lumo::package::set_part(package->parts, "content.xml", std::move(content));
        auto built = lumo::package::build_package(package->parts);
        if (!built) {
            std::fprintf(stderr, "make-big-doc: the package could not be built\n");
            std::exit(1);
        }
        // `*built` is part of a larger object, so without the move the whole package would be
        // copied.
        return std::move(*built);
    }
    std::vector<lumo::Part> parts;
    // OpenDocument wants mimetype as the first entry of a package, so it heads the list.
    parts.push_back({"mimetype", std::string(lumo::package::TEXT_MEDIA_TYPE), true, false});
    std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>";
    // Pictures wait in a list of their own: the manifest must name them all before it is moved
    // into `parts`, ahead of them.
    std::vector<lumo::Part> pictures;
    if (shape == Shape::Pictures) {
        std::string png(reinterpret_cast<const char*>(PNG), sizeof PNG);
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = "Pictures/p" + std::to_string(i) + ".png";
            manifest += "<manifest:file-entry manifest:full-path=\"" + name +
                        "\" manifest:media-type=\"image/png\"/>";
            pictures.push_back({name, png, true, false});
        }
    }
    if (shape == Shape::LargePictures) {
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = "Pictures/large" + std::to_string(i) + ".png";
            manifest += "<manifest:file-entry manifest:full-path=\"" + name +
                        "\" manifest:media-type=\"image/png\"/>";
            // The index serves as the seed, which gives neighbouring pictures different colours.
            pictures.push_back({name, large_png(picture_side, i), true, false});
        }
    }
    manifest += "</manifest:manifest>";
    parts.push_back({"META-INF/manifest.xml", std::move(manifest), false, false});
    parts.push_back({"content.xml", content_xml(shape, count), false, false});
    std::string styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
    styles += NAMESPACES;
    // Defines Standard, which the paragraph styles of a book name as their parent.
    styles += " office:version=\"1.3\"><office:styles><style:style style:name=\"Standard\" "
              "style:family=\"paragraph\"/></office:styles></office:document-styles>";
    parts.push_back({"styles.xml", std::move(styles), false, false});
    std::string meta = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta";
    meta += NAMESPACES;
    meta += " office:version=\"1.3\"><office:meta><dc:title>Big document</dc:title>"
            "</office:meta></office:document-meta>";
    parts.push_back({"meta.xml", std::move(meta), false, false});
    for (lumo::Part& p : pictures) {
        parts.push_back(std::move(p));
    }
    auto built = lumo::package::build_package(parts);
    if (!built) {
        std::fprintf(stderr, "make-big-doc: the package could not be built\n");
        std::exit(1);
    }
    return std::move(*built);
}

} // namespace big_doc
