/*
 * Turns a layout model into indented text by walking its tree of blocks. `blocks` picks the
 * `write` overload for each block's type, and the overloads of containers call `blocks` again with
 * a greater depth, so the nesting of the output follows that of the model. All of them append to
 * the one string in Writer, in document order.
 */
#include "model_text.hpp"

#include <algorithm>

namespace odt_to_pdf {

using namespace lumo;
using namespace lumo::pdf::model;

namespace {

const char* numbering_name(::pdf::ListNumbering n) {
    switch (n) {
    case ::pdf::ListNumbering::None:
        return "None";
    case ::pdf::ListNumbering::Disc:
        return "Disc";
    case ::pdf::ListNumbering::Circle:
        return "Circle";
    case ::pdf::ListNumbering::Square:
        return "Square";
    case ::pdf::ListNumbering::Decimal:
        return "Decimal";
    case ::pdf::ListNumbering::LowerRoman:
        return "LowerRoman";
    case ::pdf::ListNumbering::UpperRoman:
        return "UpperRoman";
    case ::pdf::ListNumbering::LowerAlpha:
        return "LowerAlpha";
    case ::pdf::ListNumbering::UpperAlpha:
        return "UpperAlpha";
    }
    // Reached for a value outside the listed enumerators. Without a default case in the switch,
    // compilers can warn when an enumerator is added but not handled.
    return "?";
}

struct Writer {
    std::string out;

    // Two spaces for each level: depth 3 indents by six. The line break is added here, so callers
    // pass text without one.
    void line(int depth, const std::string& text) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += text;
        out += '\n';
    }

    void blocks(const std::vector<Block>& list, int depth) {
        for (const Block& b : list) {
            // A block type without a matching `write` overload fails to compile, so a new one
            // cannot be left out of the output unnoticed.
            std::visit([&](const auto& block) { write(block, depth); }, b);
        }
    }

    void write(const ParagraphBlock& p, int depth) {
        std::string text = p.text;
        // A line break within a paragraph would split its entry in two and break the rule of one
        // line per block, so the copy gets spaces instead. A level 2 heading then reads "H2 |
        // text".
        std::replace(text.begin(), text.end(), '\n', ' ');
        line(depth, (p.heading ? "H" + std::to_string(p.level) : std::string("P")) + " | " + text);
    }

    void write(const ListBlock& l, int depth) {
        line(depth, std::string("List ") + numbering_name(l.numbering));
        for (const ListItem& item : l.items) {
            // An item without a label is shown as "Header". The item has its own line one level
            // below the list, so its blocks go two levels below.
            line(depth + 1, item.label ? "Item \"" + *item.label + "\"" : "Header");
            blocks(item.blocks, depth + 2);
        }
    }

    void write(const TableBlock& t, int depth) {
        line(depth, "Table " + std::to_string(t.columns.size()) + " columns, " +
                        std::to_string(t.header_rows) +
                        (t.header_rows == 1 ? " header row" : " header rows"));
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            // Rows are shown counting from 1 but compared counting from 0: with one header row, r
            // = 0 gives "Row 1 (header)" and r = 1 gives "Row 2".
            line(depth + 1,
                 "Row " + std::to_string(r + 1) + (r < t.header_rows ? " (header)" : ""));
            for (const CellBlock& cell : t.rows[r]) {
                // The column is printed as the model holds it, without the 1 added to rows. Spans
                // are columns by rows, so "2x1" is a cell two columns wide and one row high.
                line(depth + 2, "Cell column " + std::to_string(cell.column) + ", spans " +
                                    std::to_string(cell.column_span) + "x" +
                                    std::to_string(cell.row_span));
                blocks(cell.blocks, depth + 3);
            }
        }
    }

    void write(const PictureBlock& p, int depth) {
        std::string what;
        switch (p.description.kind) {
        case edit::figure::PictureDescription::Kind::Text:
            what = "text \"" + p.description.text + "\"";
            break;
        case edit::figure::PictureDescription::Kind::Decorative:
            what = "decorative";
            break;
        case edit::figure::PictureDescription::Kind::Missing:
            what = "missing";
            break;
        }
        // The size is that of the image in pixels, not the size at which the page shows it.
        line(depth, "Picture " + what + ", " + std::to_string(p.image.width()) + "x" +
                        std::to_string(p.image.height()) + " pixels");
    }

    void write(const TextBoxBlock& b, int depth) {
        line(depth, "TextBox");
        blocks(b.blocks, depth + 1);
    }

    void write(const NoteBlock& n, int depth) {
        line(depth, "Note \"" + n.citation + "\"");
        blocks(n.blocks, depth + 1);
    }
};

} // namespace

std::string model_text(const Model& model) {
    Writer w;
    w.blocks(model.blocks, 0);
    // `w.out` is a member, so returning it plainly would copy the text; the move hands it over,
    // and `w` is not used afterwards.
    return std::move(w.out);
}

} // namespace odt_to_pdf
