/*
 * Checks a font file and writes the part of it a document uses as PDF objects, with HarfBuzz
 * reading the tables and cutting the subset. Font::from_bytes() fills a FontData with metrics,
 * advances and, for CID-keyed CFF fonts, the CID of each glyph. While text is drawn,
 * FontUsage::code_for() gives each pair of glyph and text a two-byte code and records it. At the
 * end write_font() turns those records into the embedded program, the widths and the ToUnicode
 * map, so every code must have been handed out before it runs.
 */
#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <hb-ot.h>
#include <hb-subset.h>
#include <set>

namespace pdf {

std::string_view font_error_text(FontError error) {
    switch (error) {
    case FontError::Unreadable:
        return "the font cannot be read";
    case FontError::NoGlyphs:
        return "the font has no glyphs";
    case FontError::ZeroUnitsPerEm:
        return "the font gives 0 units per em";
    case FontError::NoOutlines:
        return "the font has no glyph outlines";
    case FontError::BitmapOrSvgOnly:
        return "the font has only bitmap or SVG glyphs";
    case FontError::Cff2Outlines:
        return "the font has CFF2 outlines, which PDF 1.7 cannot embed";
    }
    return "the font cannot be read";
}

namespace {

// Holds one font table for as long as it is read. The destructor gives back the blob reference
// taken by the constructor, and copying is disabled because two copies would release it twice.
// `data` points into the blob and must not outlive this object.
struct Table {
    hb_blob_t* blob;
    const std::uint8_t* data;
    unsigned size;
    // HarfBuzz returns an empty blob for a table the face does not have, so a missing table shows
    // up as size 0 and needs no separate error.
    Table(hb_face_t* face, const char* tag)
        : blob(hb_face_reference_table(face, hb_tag_from_string(tag, 4))) {
        data = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob, &size));
    }
    ~Table() { hb_blob_destroy(blob); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    bool has(unsigned offset, unsigned len) const {
        return data != nullptr && offset + len <= size;
    }
    // Font tables are big-endian: the bytes 03 E8 give 1000. A read past the end gives 0, so
    // from_bytes() can read fields of missing or short tables and treat 0 as not given.
    std::uint16_t u16(unsigned o) const {
        return has(o, 2) ? static_cast<std::uint16_t>((data[o] << 8) | data[o + 1]) : 0;
    }
    // The same two bytes read as a signed number: FF 38 gives -200.
    std::int16_t i16(unsigned o) const { return static_cast<std::int16_t>(u16(o)); }
    std::uint32_t u32(unsigned o) const {
        return has(o, 4) ? (std::uint32_t{u16(o)} << 16) | u16(o + 2) : 0;
    }
};

// A table that is present but empty counts as missing.
bool has_table(hb_face_t* face, const char* tag) {
    Table t(face, tag);
    return t.size > 0;
}

// Keeps ASCII letters, digits, hyphens and underscores, which need no escaping in a PDF name: "My
// Font#2" becomes "MyFont2". When nothing is left, "Font" keeps the name from being empty.
std::string sanitise_name(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            out.push_back(c);
        }
    }
    return out.empty() ? std::string("Font") : out;
}

} // namespace

namespace detail {

// The blob borrows the font's bytes. Members are destroyed after this body has run, so the bytes
// are still there while HarfBuzz lets go of them.
FontData::~FontData() {
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

// Converts an advance to thousandths of an em, the unit of PDF widths: 1024 units at 2048 per em
// give 500.
double FontData::width1000(std::uint32_t glyph) const {
    if (glyph >= advances.size() || upem == 0) {
        return 0;
    }
    return advances[glyph] * 1000.0 / upem;
}

// Returns the code to write for a glyph drawn for the given text. A code can have only one text in
// the ToUnicode map, so the same glyph with another text needs another code. `exact` is false when
// none could be given; the code then draws the right glyph but maps back to the earlier text.
std::uint16_t FontUsage::code_for(std::uint32_t glyph, const std::string& text, bool& exact) {
    exact = true;
    if (auto it = by_glyph_text.find({glyph, text}); it != by_glyph_text.end()) {
        return it->second;
    }
    const std::uint16_t primary = font->primary_code(glyph);
    auto taken = by_code.find(primary);
    // The first text a glyph is drawn for gets the primary code. Both maps are filled together:
    // one finds the code again on later calls, the other is what write_font() walks.
    if (taken == by_code.end()) {
        by_code.emplace(primary, Code{glyph, text});
        by_glyph_text.emplace(std::pair{glyph, text}, primary);
        return primary;
    }
    // The glyph already stands for another text. A TrueType font can give it a second code
    // through the CID-to-glyph map; a CFF font's codes are its glyph ids, so it cannot.
    if (!font->cff) {
        // Extra codes start above the glyph ids so that they cannot collide with them. In a
        // TrueType font of 500 glyphs the first extra code is 500 and the next 501; write_font()
        // recognises them by this limit.
        if (next_extra < font->glyph_count) {
            next_extra = font->glyph_count;
        }
        // Codes are two bytes long, so once 65535 has been given out the glyph falls back to its
        // primary code.
        if (next_extra <= 0xFFFF) {
            const auto code = static_cast<std::uint16_t>(next_extra++);
            by_code.emplace(code, Code{glyph, text});
            by_glyph_text.emplace(std::pair{glyph, text}, code);
            return code;
        }
    }
    exact = false;
    return primary;
}

namespace {

// Reads big-endian numbers from a CFF table with bounds checks. A failed read gives 0 and clears
// `ok`, which is never set again, so callers can make several reads and test once.
struct CffReader {
    std::span<const std::uint8_t> d;
    bool ok = true;

    std::uint32_t u(std::size_t pos, int size) {
        if (pos + static_cast<std::size_t>(size) > d.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            v = (v << 8) | d[pos + static_cast<std::size_t>(i)];
        }
        return v;
    }

    // An INDEX at pos: the data range of its first item, and the position after the INDEX.
    std::size_t index(std::size_t pos, std::size_t& first_start, std::size_t& first_end) {
        const std::uint32_t count = u(pos, 2);
        // An empty INDEX consists of its two-byte count alone, without an offset size or offsets.
        if (count == 0) {
            first_start = first_end = pos + 2;
            return pos + 2;
        }
        const int off_size = static_cast<int>(u(pos + 2, 1));
        if (off_size < 1 || off_size > 4) {
            ok = false;
            return d.size();
        }
        const std::size_t offsets = pos + 3;
        // INDEX offsets count from the byte before the data, so the first is 1; hence the -1. For
        // an INDEX at 4 with one item and one-byte offsets, the offsets lie at 7 and 8, `base` is
        // 8 and the first item starts at 9.
        const std::size_t base = offsets + (count + 1) * static_cast<std::size_t>(off_size) - 1;
        first_start = base + u(offsets, off_size);
        first_end = base + u(offsets + static_cast<std::size_t>(off_size), off_size);
        // There is one offset more than there are items, and the last marks the end of the data.
        const std::size_t end =
            base + u(offsets + count * static_cast<std::size_t>(off_size), off_size);
        if (first_start > first_end || first_end > d.size() || end > d.size()) {
            ok = false;
        }
        return end;
    }
};

} // namespace

// Gives the CID of each glyph, indexed by glyph id, for a CID-keyed font. A font that is not
// CID-keyed gives an empty vector, which is a success and not an error.
std::expected<std::vector<std::uint16_t>, std::string>
cff_glyph_cids(std::span<const std::uint8_t> cff, std::uint32_t glyph_count) {
    CffReader r{cff};
    if (cff.size() < 4) {
        return std::unexpected("the CFF table is truncated");
    }
    std::size_t s = 0;
    std::size_t e = 0;
    // Byte 2 of the header holds the header's size, which is where the Name INDEX begins.
    std::size_t pos = r.index(r.u(2, 1), s, e); // Name INDEX
    r.index(pos, s, e);                         // Top DICT INDEX: its first DICT
    if (!r.ok) {
        return std::unexpected("the CFF table's indexes cannot be read");
    }
    // Walk the Top DICT for ROS (12 30), which marks a CID-keyed font, and charset (15).
    bool cid_keyed = false;
    long charset = 0;
    std::vector<long> operands;
    // In a DICT the operands come before their operator, so numbers are gathered until an operator
    // byte (0 to 21) uses them.
    for (std::size_t i = s; i < e;) {
        const std::uint8_t b = cff[i];
        if (b <= 21) {
            int op = b;
            ++i;
            if (b == 12) {
                if (i >= e) {
                    break;
                }
                // Two-byte operators are folded into one number apart from the single-byte ones:
                // 12 30 becomes 1230.
                op = 1200 + cff[i++];
            }
            if (op == 1230) {
                cid_keyed = true;
            } else if (op == 15 && !operands.empty()) {
                charset = operands.back();
            }
            operands.clear();
        } else if (b == 28) {
            operands.push_back(static_cast<std::int16_t>(r.u(i + 1, 2)));
            i += 3;
        } else if (b == 29) {
            operands.push_back(static_cast<std::int32_t>(r.u(i + 1, 4)));
            i += 5;
        } else if (b == 30) {
            ++i; // a real number: nibbles up to an 0xF nibble
            // Each byte holds two nibbles, and the number ends at the byte where either one is F.
            // Its value is not needed, so 0 is pushed to stand for the operand.
            while (i < e && (cff[i] & 0x0F) != 0x0F && (cff[i] & 0xF0) != 0xF0) {
                ++i;
            }
            ++i;
            operands.push_back(0);
        } else if (b >= 32 && b <= 246) {
            // One-byte integers: 139 is 0, 32 is -107 and 246 is 107.
            operands.push_back(b - 139);
            ++i;
        } else if (b >= 247 && b <= 250) {
            // Two-byte positive integers: 247 followed by 0 is 108, and 250 followed by 255 is
            // 1131.
            operands.push_back((b - 247) * 256 + static_cast<long>(r.u(i + 1, 1)) + 108);
            i += 2;
        } else if (b >= 251 && b <= 254) {
            // The negative counterpart: 251 followed by 0 is -108, and 254 followed by 255 is
            // -1131.
            operands.push_back(-(b - 251) * 256 - static_cast<long>(r.u(i + 1, 1)) - 108);
            i += 2;
        } else {
            ++i;
        }
    }
    if (!r.ok) {
        return std::unexpected("the CFF table's top dictionary cannot be read");
    }
    if (!cid_keyed) {
        return std::vector<std::uint16_t>{};
    }
    // Values 0 to 2 name predefined charsets and are not offsets, and they are not meant for
    // CID-keyed fonts. A missing charset operator leaves 0 and ends here too, as does a negative
    // offset.
    if (charset <= 2 || static_cast<std::size_t>(charset) >= cff.size()) {
        return std::unexpected("the CID-keyed CFF font has no charset");
    }
    std::vector<std::uint16_t> cids(glyph_count, 0);
    const auto at = static_cast<std::size_t>(charset);
    const std::uint32_t format = r.u(at, 1);
    std::size_t p = at + 1;
    // The charset leaves out glyph 0, whose CID is always 0, so filling starts at glyph 1.
    std::uint32_t gid = 1;
    if (format == 0) {
        // Format 0 lists one CID per glyph.
        for (; gid < glyph_count && r.ok; ++gid, p += 2) {
            cids[gid] = static_cast<std::uint16_t>(r.u(p, 2));
        }
    } else if (format == 1 || format == 2) {
        const int left_size = format == 1 ? 1 : 2;
        while (gid < glyph_count && r.ok) {
            const std::uint32_t first = r.u(p, 2);
            // A range gives its first CID and how many follow it: first 10 with 2 left covers CIDs
            // 10, 11 and 12. The number left takes one byte in format 1 and two in format 2.
            const std::uint32_t left = r.u(p + 2, left_size);
            p += 2 + static_cast<std::size_t>(left_size);
            // The glyph limit stops a range that runs past the last glyph. Each range fills at
            // least one glyph, so the outer loop always ends.
            for (std::uint32_t k = 0; k <= left && gid < glyph_count; ++k) {
                cids[gid++] = static_cast<std::uint16_t>(first + k);
            }
        }
    } else {
        return std::unexpected("the CFF charset has an unknown format");
    }
    if (!r.ok) {
        return std::unexpected("the CFF charset is truncated");
    }
    return cids;
}

namespace {

// Makes the six capital letters that precede a subset font's name. They are derived from the font
// name and the used codes with their glyphs, so the same usage gives the same tag on every run,
// while different subsets of a font can be told apart.
std::string subset_tag(const FontUsage& usage) {
    std::string key = usage.font->postscript_name;
    for (const auto& [code, entry] : usage.by_code) {
        key += std::to_string(code) + ":" + std::to_string(entry.glyph) + ";";
    }
    const auto h = hash128(key);
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        // The remainder picks the letter: a byte of 27 leaves 1 and gives B.
        tag.push_back(static_cast<char>('A' + h[static_cast<std::size_t>(i)] % 26));
    }
    return tag;
}

// Returns a complete font file with the given glyphs, or a message. The input, the resulting face
// and its blob belong to this function and are released before it returns.
std::expected<std::vector<std::uint8_t>, std::string> subset(const FontData& font,
                                                             const std::set<std::uint32_t>& gids) {
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) {
        return std::unexpected("out of memory");
    }
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    // Glyph 0 is the one shown for missing characters, and a font needs it even if the document
    // never draws it.
    hb_set_add(glyphs, 0);
    for (std::uint32_t g : gids) {
        hb_set_add(glyphs, g);
    }
    // Glyph ids stay as they are, so codes and widths need no remapping. Layout tables are of
    // no use inside a PDF.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort",
                            "kerx", "DSIG", "vhea", "vmtx", "VORG"}) {
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    }
    hb_face_t* result = hb_subset_or_fail(font.face, input);
    hb_subset_input_destroy(input);
    if (result == nullptr) {
        return std::unexpected("hb-subset failed");
    }
    hb_blob_t* blob = hb_face_reference_blob(result);
    unsigned len = 0;
    const char* data = hb_blob_get_data(blob, &len);
    // Copied out because the data belongs to the blob, which is released next.
    std::vector<std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(data),
                                  reinterpret_cast<const std::uint8_t*>(data) + len);
    hb_blob_destroy(blob);
    hb_face_destroy(result);
    if (out.empty()) {
        return std::unexpected("hb-subset gave an empty font");
    }
    return out;
}

// Builds the map from codes back to text that lets a reader search and copy. It has one line for
// each code handed out by code_for(), extra codes included.
std::string to_unicode_cmap(const FontUsage& usage) {
    std::string s = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = usage.by_code.begin();
    while (it != usage.by_code.end()) {
        std::size_t n = 0;
        auto end = it;
        // A bfchar block may hold at most 100 entries, so 250 codes are written as blocks of 100,
        // 100 and 50.
        while (end != usage.by_code.end() && n < 100) {
            ++end;
            ++n;
        }
        s += std::to_string(n) + " beginbfchar\n";
        for (; it != end; ++it) {
            s += '<';
            put_hex16(s, it->first);
            s += "> <";
            // A code may stand for several UTF-16 units: a ligature drawn for "fi" maps to
            // 00660069, and a character beyond U+FFFF to its surrogate pair.
            for (char16_t u : utf16(it->second.text)) {
                put_hex16(s, u);
            }
            s += ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

} // namespace

// Writes all objects of one font and returns the number of the Type0 font, the one that page
// resources refer to.
std::expected<int, std::string> write_font(ObjectWriter& w, const FontUsage& usage) {
    const FontData& font = *usage.font;
    std::set<std::uint32_t> gids;
    for (const auto& [code, entry] : usage.by_code) {
        gids.insert(entry.glyph);
    }
    // Done before any object number is reserved, so a font that cannot be subset leaves no
    // reserved but unwritten object behind.
    auto program = subset(font, gids);
    if (!program) {
        return std::unexpected(program.error());
    }
    const std::string base = subset_tag(usage) + "+" + sanitise_name(font.postscript_name);
    // Converts font units to thousandths of an em. from_bytes() refuses a font with 0 units per
    // em, so this cannot divide by zero.
    const double scale = 1000.0 / font.upem;

    // The numbers are reserved up front because the dictionaries refer to objects that are written
    // after them.
    const int type0 = w.reserve();
    const int cid = w.reserve();
    const int descriptor = w.reserve();
    const int file = w.reserve();
    const int tounicode = w.reserve();
    // The codes are sorted, so looking at the last one is enough. A code at or above the glyph
    // count in a TrueType font is an extra one from code_for(). CFF fonts are excluded below,
    // since they have no such codes.
    const bool extra_codes =
        !usage.by_code.empty() && usage.by_code.rbegin()->first >= font.glyph_count;
    // 0 means that no map is written and the identity mapping is used.
    const int cidmap = (!font.cff && extra_codes) ? w.reserve() : 0;

    auto& out = w.out();
    w.begin(type0);
    out += "<</Type /Font /Subtype /Type0 /BaseFont " + name(base) +
           " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cid) + " 0 R] /ToUnicode " +
           std::to_string(tounicode) + " 0 R>>";
    w.end();

    w.begin(cid);
    out += "<</Type /Font /Subtype ";
    out += font.cff ? "/CIDFontType0" : "/CIDFontType2";
    out += " /BaseFont " + name(base) +
           " /CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>>"
           " /FontDescriptor " +
           std::to_string(descriptor) + " 0 R /DW 0";
    if (!font.cff) {
        out += cidmap != 0 ? " /CIDToGIDMap " + std::to_string(cidmap) + " 0 R"
                           : std::string(" /CIDToGIDMap /Identity");
    }
    // Codes 5, 6 and 9 with widths 500, 600 and 250 are written as "5 [500 600] 9 [250]". Codes
    // not listed fall back to the default width of 0 set by /DW.
    out += " /W [";
    // Runs of consecutive codes share one array.
    auto it = usage.by_code.begin();
    while (it != usage.by_code.end()) {
        out += std::to_string(it->first) + " [";
        std::uint32_t expected = it->first;
        bool first = true;
        while (it != usage.by_code.end() && it->first == expected) {
            if (!first) {
                out += ' ';
            }
            first = false;
            // The width is looked up by glyph and not by code, so an extra code gets the width of
            // the glyph it draws.
            put_num(out, font.width1000(it->second.glyph));
            ++expected;
            ++it;
        }
        out += "] ";
    }
    out += "]>>";
    w.end();

    int flags = 4; // symbolic: the glyphs are addressed by CID, not by a standard encoding
    // Flag values are added as bits: 1 for fixed pitch and 64 for italic, so a fixed-pitch italic
    // font has 69.
    if (font.fixed_pitch) {
        flags |= 1;
    }
    if (font.italic) {
        flags |= 64;
    }
    w.begin(descriptor);
    out += "<</Type /FontDescriptor /FontName " + name(base) + " /Flags " + std::to_string(flags) +
           " /FontBBox [";
    for (int i = 0; i < 4; ++i) {
        // Metrics are rounded to whole thousandths of an em: -200 at 2048 units per em becomes
        // -98.
        put_num(out, std::round(font.bbox[i] * scale));
        out += i < 3 ? " " : "";
    }
    out += "] /ItalicAngle ";
    put_num(out, font.italic_angle);
    out += " /Ascent ";
    put_num(out, std::round(font.ascent * scale));
    out += " /Descent ";
    put_num(out, std::round(font.descent * scale));
    out += " /CapHeight ";
    put_num(out, std::round(font.cap_height * scale));
    out += " /StemV 80 ";
    out += font.cff ? "/FontFile3 " : "/FontFile2 ";
    out += std::to_string(file) + " 0 R>>";
    w.end();

    const auto packed = deflate(std::span<const std::uint8_t>(*program), 6);
    std::string dict = "/Filter /FlateDecode ";
    // A CFF font is embedded as a whole OpenType file and has to say so. A TrueType program needs
    // /Length1, its size before compression.
    if (font.cff) {
        dict += "/Subtype /OpenType ";
    } else {
        dict += "/Length1 " + std::to_string(program->size()) + " ";
    }
    w.stream(file, dict, std::span<const std::uint8_t>(packed));

    w.stream(tounicode, "/Filter /FlateDecode ",
             std::span<const std::uint8_t>(deflate(to_unicode_cmap(usage), 6)));

    if (cidmap != 0) {
        const std::uint32_t last = usage.by_code.rbegin()->first;
        // The map holds two bytes per code, high byte first, up to the highest code used. Code 500
        // drawing glyph 7 puts 0 and 7 at bytes 1000 and 1001.
        std::vector<std::uint8_t> map((last + 1) * 2, 0);
        // Starts from the identity for ordinary glyph ids; the loop below then sets each used code
        // to its glyph, which is what gives the extra codes their meaning.
        for (std::uint32_t c = 0; c < std::min<std::uint32_t>(last + 1, font.glyph_count); ++c) {
            map[2 * c] = static_cast<std::uint8_t>(c >> 8);
            map[2 * c + 1] = static_cast<std::uint8_t>(c);
        }
        for (const auto& [code, entry] : usage.by_code) {
            map[2 * code] = static_cast<std::uint8_t>(entry.glyph >> 8);
            map[2 * code + 1] = static_cast<std::uint8_t>(entry.glyph);
        }
        w.stream(cidmap, "/Filter /FlateDecode ",
                 std::span<const std::uint8_t>(deflate(std::span<const std::uint8_t>(map), 6)));
    }
    return type0;
}

} // namespace detail

// Checks are made in order and the first failure is returned. The metrics are read once here, so
// that later questions about the font need no table access.
std::expected<Font, FontError>
Font::from_bytes(std::shared_ptr<const std::vector<std::uint8_t>> data, std::uint32_t index) {
    // An OpenType file header alone takes 12 bytes. The upper limit keeps the size within the
    // unsigned length passed to HarfBuzz below.
    if (!data || data->size() < 12 || data->size() > 0xFFFFFFFFu) {
        return std::unexpected(FontError::Unreadable);
    }
    auto font = std::make_shared<detail::FontData>();
    // The blob made below does not copy the bytes and has no release callback, so this shared
    // reference is what keeps them alive.
    font->bytes = data;
    font->index = index;
    font->blob = hb_blob_create(reinterpret_cast<const char*>(data->data()),
                                static_cast<unsigned>(data->size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    if (index >= hb_face_count(font->blob)) {
        return std::unexpected(FontError::Unreadable);
    }
    font->face = hb_face_create(font->blob, index);
    hb_face_t* face = font->face;

    Table head(face, "head");
    // The head table is 54 bytes long; with that checked, the fixed offsets read from it below are
    // all within range.
    if (!head.has(0, 54)) {
        return std::unexpected(FontError::Unreadable);
    }
    font->upem = head.u16(18);
    if (font->upem == 0) {
        return std::unexpected(FontError::ZeroUnitsPerEm);
    }
    font->glyph_count = hb_face_get_glyph_count(face);
    if (font->glyph_count == 0) {
        return std::unexpected(FontError::NoGlyphs);
    }
    // Outlines are looked for first, so a font that has colour or bitmap glyphs beside real
    // outlines is accepted and drawn with its outlines.
    if (has_table(face, "glyf") && has_table(face, "loca")) {
        font->cff = false;
    } else if (has_table(face, "CFF ")) {
        font->cff = true;
        Table cff(face, "CFF ");
        auto cids = detail::cff_glyph_cids(std::span(cff.data, cff.size), font->glyph_count);
        if (!cids) {
            return std::unexpected(FontError::Unreadable);
        }
        // Empty for a CFF font that is not CID-keyed.
        font->cid_of_glyph = std::move(*cids);
    } else if (has_table(face, "CFF2")) {
        return std::unexpected(FontError::Cff2Outlines);
    } else if (has_table(face, "CBDT") || has_table(face, "sbix") || has_table(face, "SVG ") ||
               has_table(face, "EBDT")) {
        return std::unexpected(FontError::BitmapOrSvgOnly);
    } else {
        return std::unexpected(FontError::NoOutlines);
    }

    // The box is xMin, yMin, xMax, yMax in font units; write_font() scales it.
    font->bbox[0] = head.i16(36);
    font->bbox[1] = head.i16(38);
    font->bbox[2] = head.i16(40);
    font->bbox[3] = head.i16(42);
    font->italic = (head.u16(44) & 2) != 0;
    {
        Table post(face, "post");
        // The angle is a signed 16.16 fixed-point number: FFF40000 gives -12. It is negative for
        // letters leaning to the right.
        font->italic_angle = static_cast<std::int32_t>(post.u32(4)) / 65536.0;
        font->fixed_pitch = post.u32(12) != 0;
        Table hhea(face, "hhea");
        font->ascent = hhea.i16(4);
        font->descent = hhea.i16(6);
        Table os2(face, "OS/2");
        // The OS/2 table has a cap height from version 2 on; for older or missing tables the
        // ascent takes its place.
        font->cap_height = os2.u16(0) >= 2 && os2.has(88, 2) ? os2.i16(88) : font->ascent;
        // A missing hhea table reads as zeros as well, and then the typographic ascender and
        // descender of OS/2 are used.
        if (font->ascent == 0 && font->descent == 0) {
            font->ascent = os2.i16(68);
            font->descent = os2.i16(70);
        }
    }
    font->italic_angle = std::round(font->italic_angle * 100) / 100;

    // The length goes in as the size of the buffer, terminator included, so a longer name is cut.
    // With no such name the result is empty, and sanitise_name() supplies "Font" when the font is
    // written.
    unsigned name_len = 128;
    char name_buf[128] = {};
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &name_len,
                        name_buf);
    font->postscript_name = name_buf;

    hb_font_t* hb = hb_font_create(face);
    // With the scale set to the units per em, HarfBuzz returns advances in the font's own units,
    // which is what width1000() divides by.
    hb_font_set_scale(hb, static_cast<int>(font->upem), static_cast<int>(font->upem));
    std::vector<hb_codepoint_t> ids(font->glyph_count);
    std::vector<hb_position_t> adv(font->glyph_count);
    for (std::uint32_t g = 0; g < font->glyph_count; ++g) {
        ids[g] = g;
    }
    hb_font_get_glyph_h_advances(hb, font->glyph_count, ids.data(), sizeof(hb_codepoint_t),
                                 adv.data(), sizeof(hb_position_t));
    font->advances.resize(font->glyph_count);
    for (std::uint32_t g = 0; g < font->glyph_count; ++g) {
        // Advances are stored in 16 bits without a sign, so a negative one becomes 0 and an
        // excessive one 65535.
        font->advances[g] = static_cast<std::uint16_t>(std::clamp(adv[g], 0, 0xFFFF));
    }
    font->nominal_char.assign(font->glyph_count, 0);
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(face, unicodes);
    // The invalid value makes hb_set_next() start at the lowest code point.
    hb_codepoint_t cp = HB_SET_VALUE_INVALID;
    while (hb_set_next(unicodes, &cp)) {
        hb_codepoint_t g = 0;
        // Code points come in ascending order and the first one to reach a glyph is kept: a glyph
        // shared by U+0020 and U+00A0 is recorded as U+0020. A 0 means that no character has been
        // found for the glyph.
        if (hb_font_get_nominal_glyph(hb, cp, &g) && g < font->glyph_count &&
            font->nominal_char[g] == 0) {
            font->nominal_char[g] = cp;
        }
    }
    hb_set_destroy(unicodes);
    hb_font_destroy(hb);
    return Font(std::move(font));
}

std::uint32_t Font::glyph_count() const {
    return data_->glyph_count;
}
std::uint32_t Font::units_per_em() const {
    return data_->upem;
}
bool Font::is_cff() const {
    return data_->cff;
}
const std::string& Font::postscript_name() const {
    return data_->postscript_name;
}
// Goes through width1000(), so layout and the written widths come from the same numbers: 500
// thousandths give 0.5 em.
float Font::advance(std::uint32_t glyph) const {
    return static_cast<float>(data_->width1000(glyph) / 1000.0);
}

} // namespace pdf
