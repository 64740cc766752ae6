// Lists with finished labels, frames as pictures or text boxes, tables as a grid of cells.

#include "lumo-core/list_labels.hpp"
#include "model_internal.hpp"

#include <algorithm>
#include <span>

namespace lumo::pdf::model {

using detail::clamp_size;
using detail::is;

namespace {

::pdf::ListNumbering numbering_of(const Element* level_style) {
    // Anything but a number style, including no level style at all, gives a disc.
    if (level_style == nullptr || !is(*level_style, Ns::Text, "list-level-style-number")) {
        return ::pdf::ListNumbering::Disc;
    }
    // An absent format counts as "1" and gives decimal numbers, while one that is present but
    // empty gives no number. The two cases must stay apart.
    const std::string_view format =
        xml::attribute(level_style->attributes, Ns::Style, "num-format").value_or("1");
    if (format.empty()) {
        return ::pdf::ListNumbering::None;
    }
    // Only the first character decides, and one that is not listed falls back to decimal.
    switch (format.front()) {
    case 'A':
        return ::pdf::ListNumbering::UpperAlpha;
    case 'a':
        return ::pdf::ListNumbering::LowerAlpha;
    case 'I':
        return ::pdf::ListNumbering::UpperRoman;
    case 'i':
        return ::pdf::ListNumbering::LowerRoman;
    default:
        return ::pdf::ListNumbering::Decimal;
    }
}

// The picture in the bytes of a package part, from its header alone: its pixels are decoded when
// the page that draws it is written, at the size it is drawn. The model borrows the bytes from
// the document.
std::optional<::pdf::Image> read_picture(std::span<const std::uint8_t> bytes) {
    std::expected<::pdf::Image, ::pdf::ImageError> image = ::pdf::Image::from_encoded(bytes);
    if (!image) {
        return std::nullopt;
    }
    return std::move(*image);
}

// The picture a draw:image names inside the package; each part is read once per build.
std::optional<::pdf::Image> picture_of(ModelContext& context, const Element& image) {
    std::optional<std::string_view> href = xml::attribute(image.attributes, Ns::Xlink, "href");
    if (!href) {
        return std::nullopt;
    }
    std::string_view name = *href;
    // Both "./Pictures/a.png" and "Pictures/a.png" become the same name, so they find the same
    // part and share one cache entry.
    if (name.starts_with("./")) {
        name.remove_prefix(2);
    }
    // An address with a scheme points outside the package and is never looked up.
    if (name.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    // Failures are cached as well: an entry holding none is a hit, so a missing or unreadable part
    // is not tried again for the next frame that names it.
    auto cached = context.pictures.find(std::string(name));
    if (cached != context.pictures.end()) {
        return cached->second;
    }
    std::optional<::pdf::Image> picture;
    if (const Part* part = package::find_part(context.document.package.parts, name)) {
        picture = read_picture(
            std::span(reinterpret_cast<const std::uint8_t*>(part->data.data()), part->data.size()));
    }
    context.pictures.emplace(std::string(name), picture);
    return picture;
}

std::optional<float> length_attribute(const Element& element, Ns ns, std::string_view local) {
    // An absent attribute stays none instead of becoming 0, so the two remain distinguishable in
    // the block.
    if (auto text = xml::attribute(element.attributes, ns, local)) {
        return clamp_size(value::parse_length(*text));
    }
    return std::nullopt;
}

// A count attribute that is at least 1 (an absent, unreadable or zero count gives 1).
std::uint64_t count_attribute(const Element& element, std::string_view local,
                              std::uint64_t most = UINT64_MAX) {
    const std::uint64_t n = xml::attribute_usize(element.attributes, Ns::Table, local).value_or(1);
    return std::clamp<std::uint64_t>(n, 1, most);
}

void table_row(ModelContext& context, const Element& row_element, std::vector<CellBlock>& row) {
    // `column` is the grid position, which differs from the index in `row` once cells are covered.
    // A cell spanning two columns, its covered cell and another cell give blocks at columns 0 and
    // 2.
    std::uint64_t column = 0;
    for (std::size_t i = 0; i < row_element.children.size(); ++i) {
        const Node& node = row_element.children[i];
        if (!node.is_element()) {
            continue;
        }
        const Element& cell = node.as_element();
        const bool covered = is(cell, Ns::Table, "covered-table-cell");
        if (!covered && !is(cell, Ns::Table, "table-cell")) {
            continue;
        }
        const std::uint64_t repeat =
            count_attribute(cell, "number-columns-repeated", style::MAX_REPEATED_COLUMNS);
        // A covered cell makes no block but still takes up its columns, so that the cells after it
        // keep their place.
        if (covered) {
            column += repeat;
            continue;
        }
        const ResolvedStyleHandle style = style::resolve_style(
            context.document.sheet, StyleFamilyTag::TableCell, style::element_style_name(cell));
        const std::uint64_t column_span = count_attribute(cell, "number-columns-spanned");
        const std::uint64_t row_span = count_attribute(cell, "number-rows-spanned");
        for (std::uint64_t copy = 0; copy < repeat; ++copy, ++column) {
            // Each copy is built anew; past the budget the copies are left out.
            if (context.cell_copies >= MAX_CELL_COPIES) {
                continue;
            }
            ++context.cell_copies;
            CellBlock block;
            // Every copy uses the same index, so pictures in the copies share a path. The
            // duplicate checks in undescribed_pictures and in the set of left-out frames depend on
            // that.
            context.path.push_back(i);
            // New counters for each copy give the lists in all copies the same labels.
            ListCounters counters;
            collect_blocks(context, cell, block.blocks, counters);
            context.path.pop_back();
            block.borders = detail::clamp_borders(style->cell_borders);
            block.column = column;
            block.column_span = column_span;
            block.row_span = row_span;
            block.background = style->cell_background;
            block.padding = clamp_size(style->cell_padding.left.value_or(DEFAULT_CELL_PADDING));
            row.push_back(std::move(block));
        }
    }
}

} // namespace

void list_block(ModelContext& context, const Element& element, std::uint64_t level,
                const std::optional<std::string>& inherited_style, ListCounters& counters,
                std::vector<Block>& blocks) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    const StyleSheet& sheet = context.document.sheet;
    // A list's own style name wins over the one from the enclosing list, and the result is handed
    // on to the lists nested in it.
    std::optional<std::string> style_name = inherited_style;
    if (auto own = xml::attribute(element.attributes, Ns::Text, "style-name")) {
        style_name = std::string(*own);
    }
    // This is a view into `style_name`, which must therefore stay unchanged for the rest of the
    // function.
    const std::string_view name = style_name ? std::string_view(*style_name) : std::string_view();

    ListBlock list;
    const Element* level_style = style::list_level_style(sheet, name, level);
    list.numbering = numbering_of(level_style);
    list.label_stand_in = style::label_stand_in(level_style);
    // Levels start at 0, so the outermost list is indented by one step plus the label width, and
    // level 2 by three steps plus the label width.
    const float indent =
        clamp_size((static_cast<float>(level) + 1.0f) * LIST_INDENT_STEP + LIST_LABEL_WIDTH);
    for (std::size_t i = 0; i < element.children.size(); ++i) {
        const Node& node = element.children[i];
        if (!node.is_element()) {
            continue;
        }
        const Element& item = node.as_element();
        const bool header = is(item, Ns::Text, "list-header");
        if (!header && !is(item, Ns::Text, "list-item")) {
            continue;
        }
        context.path.push_back(i);
        ListItem out;
        out.indent = indent;
        // A list header is kept as an item without a label and does not advance the count, so the
        // item after it gets the number it would have had anyway.
        if (!header) {
            // Counting comes first, because the label is made from the counters.
            style::count_list_item(sheet, name, level, counters);
            out.label = style::list_label(sheet, name, level, counters);
        }
        for (std::size_t j = 0; j < item.children.size(); ++j) {
            const Node& child_node = item.children[j];
            if (!child_node.is_element()) {
                continue;
            }
            const Element& child = child_node.as_element();
            // A block in an item lies two steps below the list, the item's index and then its own,
            // and each is popped at the end of its loop.
            context.path.push_back(j);
            if (is(child, Ns::Text, "list")) {
                // The nested list becomes a block of this item. It works on the same counters, so
                // the outer levels' counts are at hand when its labels are made.
                list_block(context, child, level + 1, style_name, counters, out.blocks);
            } else if (is(child, Ns::Text, "p") || is(child, Ns::Text, "h")) {
                paragraph_block(context, child, out.blocks);
            } else if (is(child, Ns::Table, "table")) {
                // As in collect_blocks, the depth is tested first so that a refused table leaves
                // no empty block.
                if (context.depth < MAX_DEPTH) {
                    out.blocks.emplace_back(table_block(context, child));
                }
            } else if (is(child, Ns::Draw, "frame")) {
                frame_block(context, child, out.blocks);
            }
            context.path.pop_back();
        }
        list.items.push_back(std::move(out));
        context.path.pop_back();
    }
    blocks.emplace_back(std::move(list));
}

void frame_block(ModelContext& context, const Element& element, std::vector<Block>& blocks) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    // This separates a frame whose pictures all failed from one that never had any; only the
    // former is counted as left out.
    bool has_image = false;
    for (const Node& node : element.children) {
        if (!node.is_element() || !is(node.as_element(), Ns::Draw, "image")) {
            continue;
        }
        has_image = true;
        // The first image that can be read wins, and later alternatives are not looked at.
        if (std::optional<::pdf::Image> image = picture_of(context, node.as_element())) {
            // The path is that of the frame, not of the image inside it, as no step was pushed.
            // Description, width and height are read from the frame too.
            PictureBlock picture{context.path,
                                 edit::figure::picture_description(element, context.document.sheet),
                                 length_attribute(element, Ns::Svg, "width"),
                                 length_attribute(element, Ns::Svg, "height"), std::move(*image)};
            blocks.emplace_back(std::move(picture));
            return;
        }
    }
    // A frame's children are alternatives: the text box stands in for pictures that cannot be
    // shown.
    for (std::size_t i = 0; i < element.children.size(); ++i) {
        const Node& node = element.children[i];
        if (!node.is_element() || !is(node.as_element(), Ns::Draw, "text-box")) {
            continue;
        }
        TextBoxBlock box;
        context.path.push_back(i);
        // Lists in a text box number apart from the text around the frame.
        ListCounters counters;
        collect_blocks(context, node.as_element(), box.blocks, counters);
        context.path.pop_back();
        box.width = length_attribute(element, Ns::Svg, "width");
        blocks.emplace_back(std::move(box));
        return;
    }
    // Reached only when no image could be read and there is no text box to stand in.
    if (has_image) {
        context.left_out.insert(context.path);
    }
}

TableBlock table_block(ModelContext& context, const Element& element) {
    detail::DepthGuard guard(context);
    TableBlock table;
    // At the depth limit the table comes back with no columns and no rows.
    if (!guard.ok) {
        return table;
    }
    table_columns(context, element, table.columns);
    table_rows(context, element, false, table);
    return table;
}

void table_columns(ModelContext& context, const Element& element,
                   std::vector<std::optional<float>>& columns) {
    // Only the widths appended by this call are clamped; entries already in the vector are left as
    // they are. A column without a width stays without one.
    const std::size_t first = columns.size();
    style::collect_column_widths(context.document.sheet, element, columns);
    for (std::size_t i = first; i < columns.size(); ++i) {
        columns[i] = clamp_size(columns[i]);
    }
}

// Row groups are walked by recursion but their rows all land in the one flat `table.rows`, in
// document order.
void table_rows(ModelContext& context, const Element& element, bool in_header, TableBlock& table) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    for (std::size_t i = 0; i < element.children.size(); ++i) {
        const Node& node = element.children[i];
        if (!node.is_element() || node.as_element().name.ns.tag != Ns::Table) {
            continue;
        }
        const Element& child = node.as_element();
        const std::string_view local = child.name.local;
        context.path.push_back(i);
        if (local == "table-row") {
            std::vector<CellBlock> row;
            table_row(context, child, row);
            // Only header rows at the very top count. With a header row, a body row and another
            // header row, the first raises the count to 1; at the third, 1 differs from the two
            // rows already present, so it stays an ordinary row. The test must come before the row
            // is added.
            if (in_header && table.header_rows == table.rows.size()) {
                ++table.header_rows;
            }
            table.rows.push_back(std::move(row));
        } else if (local == "table-header-rows") {
            table_rows(context, child, true, table);
        } else if (local == "table-rows" || local == "table-row-group") {
            // The flag is passed on unchanged, so a group nested inside header rows still yields
            // header rows.
            table_rows(context, child, in_header, table);
        }
        context.path.pop_back();
    }
}

} // namespace lumo::pdf::model
