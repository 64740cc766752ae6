// Table columns: the widths a table's column elements give its grid.

#include "lumo-core/style.hpp"

#include <algorithm>

namespace lumo::style {

// Appends one entry per grid column, in document order. A column without a style name gets an
// empty width but still takes its place, so positions stay aligned.
void collect_column_widths(const StyleSheet& sheet, const Element& element,
                           std::vector<std::optional<float>>& widths) {
    // Column groups may nest as deep as the reader accepts.
    xml::walk(element, [&](const Node& node, std::size_t) {
        if (!node.is_element() || node.as_element().name.ns.tag != Ns::Table) {
            return xml::Walk::Over;
        }
        const Element& child = node.as_element();
        const std::string_view local = child.name.local;
        if (local == "table-column") {
            std::uint64_t repeat =
                xml::attribute_usize(child.attributes, Ns::Table, "number-columns-repeated")
                    .value_or(1);
            // A repeat count of 0 still makes one column, and a huge one is cut to
            // MAX_REPEATED_COLUMNS.
            repeat = std::clamp<std::uint64_t>(repeat, 1, MAX_REPEATED_COLUMNS);
            std::optional<float> width;
            if (auto name = xml::attribute(child.attributes, Ns::Table, "style-name")) {
                width = resolve_style(sheet, StyleFamilyTag::TableColumn, *name)->column_width;
            }
            // The second limit counts what widths already holds, so many repeated columns together
            // can't pass MAX_TABLE_COLUMNS.
            for (std::uint64_t i = 0; i < repeat && widths.size() < MAX_TABLE_COLUMNS; ++i) {
                widths.push_back(width);
            }
        } else if (local == "table-columns" || local == "table-header-columns" ||
                   local == "table-column-group") {
            return xml::Walk::Into;
        }
        // Rows and other table elements are stepped over, so columns of tables nested in cells
        // aren't counted.
        return xml::Walk::Over;
    });
}

} // namespace lumo::style
