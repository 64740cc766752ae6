// Tables and frames on screen: column widths, rows of cells with their backgrounds and borders,
// pictures, text boxes and placeholders.

#include "flow_internal.hpp"
#include "lumo-core/value.hpp"

#include <algorithm>
#include <cmath>

namespace lumo::flow {

using detail::is;

namespace {

// A cell's horizontal extent and style, kept until the whole row is laid out, because its
// background and borders need the bottom edge of the tallest cell.
struct PaintedCell {
    float left;
    float right;
    ResolvedStyleHandle style;
};

// Lays out a cell's blocks under the cell's own index in the block path. The path and the
// read-only state are put back afterwards, as the next cells of the row use the same context.
void layout_cell_content(FlowContext& context, const Element& cell, std::size_t index,
                         std::size_t repetition, float cell_width, float padding) {
    detail::add_space(padding);
    context.block_path.push_back(index);
    bool read_only = context.read_only;
    // Copies of a repeated cell come from the same element and have the same block path, so only
    // the first one keeps the context's editing state.
    if (repetition >= 1) {
        context.read_only = true;
    }
    ListCounters counters;
    // The lower bound keeps the blocks' width usable when the padding takes up the whole cell.
    layout_blocks(context, cell, counters, std::max(cell_width - 2.0f * padding, MIN_CELL_WIDTH));
    context.read_only = read_only;
    context.block_path.pop_back();
    detail::add_space(padding);
}

// The cells of one row side by side; returns the painted cells and the row's bottom edge.
float layout_table_row(FlowContext& context, const Element& row, const std::vector<float>& columns,
                       std::vector<PaintedCell>& painted) {
    const float z = context.zoom;
    ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    float bottom = start.y;
    // Counts table columns, not child nodes: after a first cell repeated 3 times, the next cell
    // stands in column 3 though it may be the second child.
    std::size_t column = 0;
    for (std::size_t i = 0; i < row.children.size(); ++i) {
        if (!row.children[i].is_element()) {
            continue;
        }
        const Element& cell = row.children[i].as_element();
        bool covered = is(cell, Ns::Table, "covered-table-cell");
        if (!covered && !is(cell, Ns::Table, "table-cell")) {
            continue;
        }
        std::uint64_t repeat =
            xml::attribute_usize(cell.attributes, Ns::Table, "number-columns-repeated").value_or(1);
        // A count of 0 still gives one cell, and the upper limit bounds the work a single cell
        // element can cause.
        repeat = std::clamp<std::uint64_t>(repeat, 1, MAX_REPEATED_CELLS);
        std::uint64_t span = std::max<std::uint64_t>(
            xml::attribute_usize(cell.attributes, Ns::Table, "number-columns-spanned").value_or(1),
            1);
        for (std::uint64_t r = 0; r < repeat; ++r, ++column) {
            // A covered cell only moves the column on, since the spanning cell already took its
            // width. With columns of 100, 50 and 80, a cell spanning two is 150 wide, the covered
            // cell steps over column 1, and the next cell is 80 wide and starts 150 from the left.
            if (covered) {
                continue;
            }
            float w = MIN_CELL_WIDTH;
            // Cells beyond the known columns get the minimum width, and a span reaching past the
            // last column adds up only the columns that exist.
            if (column < columns.size()) {
                float sum = 0;
                for (std::uint64_t c = column; c < column + span && c < columns.size(); ++c) {
                    sum += columns[static_cast<std::size_t>(c)];
                }
                w = std::max(sum, MIN_CELL_WIDTH);
            }
            ResolvedStyleHandle style = style::resolve_style(
                context.document.sheet, StyleFamilyTag::TableCell, style::element_style_name(cell));
            float padding = 0;
            const Sides& p = style->cell_padding;
            // One padding for all sides: the first side the style sets.
            std::optional<float> set = p.top     ? p.top
                                       : p.left  ? p.left
                                       : p.right ? p.right
                                                 : p.bottom;
            padding = set.value_or(DEFAULT_CELL_PADDING) * z;
            ImGui::SetCursorScreenPos(ImVec2(x, start.y));
            ImGui::BeginGroup();
            // An item without height that gives the group at least the cell's full width, even
            // when the content is narrower.
            ImGui::Dummy(ImVec2(w, 0.0f));
            // The cell's text stands on the cell's background.
            const std::optional<text::Color> backdrop = context.backdrop;
            if (backdrop && style->cell_background) {
                context.backdrop = opaque(*style->cell_background);
            }
            layout_cell_content(context, cell, i, static_cast<std::size_t>(r), w, padding);
            context.backdrop = backdrop;
            ImGui::EndGroup();
            // The group just ended is the last item, so its rectangle tells how far down this cell
            // reaches; the row ends at the lowest of them.
            bottom = std::max(bottom, ImGui::GetItemRectMax().y);
            painted.push_back({x, x + w, style});
            x += w;
        }
    }
    // Puts the cursor back at the row's left edge below its tallest cell. The empty item then
    // reports the full row width to ImGui, which moving the cursor alone does not do.
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(x - start.x, 0.0f));
    return bottom;
}

} // namespace

// Set widths are zoomed and shrunk together when they don't fit, but never stretched; columns
// without a width share what is left. Widths of 100, none and 200 at zoom 2 in 900 give 200, 300
// and 400. In 300, the set ones halve to 100 and 200 and the other gets MIN_COLUMN_WIDTH, so the
// sum can exceed the available width.
std::vector<float> scale_column_widths(const std::vector<std::optional<float>>& widths, float zoom,
                                       float available) {
    float set_sum = 0;
    std::size_t unset = 0;
    for (const std::optional<float>& w : widths) {
        if (w) {
            set_sum += *w;
        } else {
            ++unset;
        }
    }
    float total = set_sum * zoom;
    // Asking for a positive total avoids a division by zero when no column has a width.
    float scale = available < total && total > 0 ? available / total : 1.0f;
    float others = 0;
    if (unset > 0) {
        others =
            std::max((available - total * scale) / static_cast<float>(unset), MIN_COLUMN_WIDTH);
    }
    std::vector<float> out;
    out.reserve(widths.size());
    for (const std::optional<float>& w : widths) {
        out.push_back(w ? *w * zoom * scale : others);
    }
    return out;
}

void layout_table(FlowContext& context, const Element& table, float width) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    std::vector<std::optional<float>> collected;
    std::vector<std::optional<float>>* kept = nullptr;
    // Tables in frames standing in paragraphs are copies made anew in every frame.
    if (!context.read_only) {
        // The widths are collected once for each table element and found again by its address.
        // They are stored before zoom and scaling, so a change of zoom or window width needs no
        // new collection.
        auto [it, added] = context.screen.paragraphs.columns.try_emplace(&table);
        kept = &it->second;
        if (added) {
            collect_column_widths(context.document.sheet, table, *kept);
        }
    } else {
        collect_column_widths(context.document.sheet, table, collected);
    }
    const std::vector<std::optional<float>>& widths = kept != nullptr ? *kept : collected;
    // Without columns nothing is laid out, not even the spacing around the table.
    if (widths.empty()) {
        return;
    }
    std::vector<float> columns = scale_column_widths(widths, context.zoom, width);
    detail::add_space(std::round(TABLE_SPACING * context.zoom));
    layout_table_rows(context, table, columns);
    detail::add_space(std::round(TABLE_SPACING * context.zoom));
}

// Calls itself through layout_table_child for groups of rows inside groups, so the depth guard is
// taken at each level and a nesting that is too deep is left out.
void layout_table_rows(FlowContext& context, const Element& element,
                       const std::vector<float>& columns) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    // Rows are stepped over as blocks are; the columns make their width.
    float width = 0;
    for (float column : columns) {
        width += column;
    }
    if (detail::lays_out_rows_by_index(context, element)) {
        detail::layout_indexed_rows(context, element, columns, width);
        return;
    }
    // The block walk asks for list counters, which rows have no use for.
    ListCounters none;
    detail::BlockSteps steps(context, element, detail::StepKind::Rows);
    steps.walk(width, none,
               [&](const Element& child) { layout_table_child(context, child, columns); });
}

// Draws a row, or goes into a group of rows with the same columns. Other children of a table draw
// nothing here.
void layout_table_child(FlowContext& context, const Element& child,
                        const std::vector<float>& columns) {
    if (child.name.ns.tag != Ns::Table) {
        return;
    }
    const float z = context.zoom;
    if (child.name.local == "table-row") {
        // The cells' backgrounds and borders go beneath their content.
        ImDrawList* list = ImGui::GetWindowDrawList();
        ImDrawListSplitter splitter;
        // The content goes into channel 1 first, because the height of the backgrounds is known
        // only after it. Channel 0 is filled afterwards, and the merge puts it beneath.
        splitter.Split(list, 2);
        splitter.SetCurrentChannel(list, 1);
        // Read before the cells are laid out, since that moves the cursor to the row's bottom.
        float top = ImGui::GetCursorScreenPos().y;
        std::vector<PaintedCell> painted;
        float bottom = layout_table_row(context, child, columns, painted);
        splitter.SetCurrentChannel(list, 0);
        // Every cell is painted down to the row's common bottom, so a short cell fills its row
        // too. They are painted from left to right, so where two cells meet, the later one's
        // background and left border lie over the earlier one's right border.
        for (const PaintedCell& cell : painted) {
            const ResolvedStyle& st = *cell.style;
            if (st.cell_background) {
                detail::fill(context, "cell-background", {{cell.left, top}, {cell.right, bottom}},
                             opaque(*st.cell_background));
            }
            // A border the style doesn't set is skipped, and a set one stays at least 1 wide
            // however far the page is zoomed out.
            auto side = [&](const std::optional<Border>& b, text::Vec2 a, text::Vec2 c) {
                if (b) {
                    detail::line(context, "cell-border", a, c, opaque(b->color),
                                 std::max(b->width * z, 1.0f));
                }
            };
            side(st.cell_borders.left, {cell.left, top}, {cell.left, bottom});
            side(st.cell_borders.right, {cell.right, top}, {cell.right, bottom});
            side(st.cell_borders.top, {cell.left, top}, {cell.right, top});
            side(st.cell_borders.bottom, {cell.left, bottom}, {cell.right, bottom});
        }
        splitter.Merge(list);
    } else if (child.name.local == "table-header-rows" || child.name.local == "table-rows" ||
               child.name.local == "table-row-group") {
        layout_table_rows(context, child, columns);
    }
}

// Tries three things in order and stops at the first that works: a picture whose size can be read,
// a text box, a placeholder. An image without a link or a readable size is passed over, so a later
// image in the same frame can take its place.
void layout_frame(FlowContext& context, const Element& frame, float width) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    const float z = context.zoom;
    std::optional<float> svg_width;
    std::optional<float> svg_height;
    if (auto w = xml::attribute(frame.attributes, Ns::Svg, "width")) {
        svg_width = value::parse_length(*w);
    }
    if (auto h = xml::attribute(frame.attributes, Ns::Svg, "height")) {
        svg_height = value::parse_length(*h);
    }
    float w = svg_width ? std::min(*svg_width * z, width) : width;
    w = std::max(w, 0.0f);

    // A picture that can be shown stands for the frame.
    for (const Node& node : frame.children) {
        if (!node.is_element() || !is(node.as_element(), Ns::Draw, "image")) {
            continue;
        }
        auto href = xml::attribute(node.as_element().attributes, Ns::Xlink, "href");
        if (!href) {
            continue;
        }
        // The header gives the proportions: nothing is decoded for a picture out of view.
        std::string link(*href);
        std::optional<pictures::PixelSize> natural =
            pictures::picture_size(context.textures, context.frame, context.document, link);
        if (!natural) {
            continue;
        }
        // Without a height of its own the frame follows the picture's proportions: at a width of
        // 300, a picture of 600 by 400 becomes 200 high.
        float h = svg_height ? *svg_height * z
                             : w * static_cast<float>(natural->height) /
                                   static_cast<float>(natural->width);
        // The room is taken whether or not the picture can be painted yet, so the blocks below
        // don't move when it appears.
        text::Rect r = detail::allocate(w, h);
        pictures::Painted painted =
            pictures::paint_picture(context.textures, context.frame, context.document, link,
                                    ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y));
        if (context.trace != nullptr) {
            // Only a waiting picture is traced as such; one too far out of view to be loaded is
            // traced as a plain picture.
            const char* kind =
                painted == pictures::Painted::Waiting ? "picture-waiting" : "picture";
            context.trace->shapes.push_back({kind, r, {255, 255, 255, 255}, 0.0f});
        }
        return;
    }
    // Else its first text box, with the blocks inside it.
    for (std::size_t i = 0; i < frame.children.size(); ++i) {
        const Node& node = frame.children[i];
        if (!node.is_element() || !is(node.as_element(), Ns::Draw, "text-box")) {
            continue;
        }
        const float inner_margin = 6.0f;
        ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        detail::add_space(inner_margin);
        ImGui::Indent(inner_margin);
        // The path takes the text box's index among all children of the frame, not among its text
        // boxes.
        context.block_path.push_back(i);
        ListCounters counters;
        bool outline_scope = context.outline_scope;
        // Blocks inside the text box are laid out with the outline scope off; the saved value is
        // put back for what follows the frame.
        context.outline_scope = false;
        layout_blocks(context, node.as_element(), counters, std::max(w - TEXT_BOX_INSET * z, 1.0f));
        context.outline_scope = outline_scope;
        context.block_path.pop_back();
        ImGui::Unindent(inner_margin);
        detail::add_space(inner_margin);
        ImGui::EndGroup();
        // The ended group is the last item here, so this bottom edge includes both inner margins.
        // The outline takes its height from the content and its width from the frame.
        float bottom = ImGui::GetItemRectMax().y;
        text::Rect r{{start.x, start.y}, {start.x + w, bottom}};
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y),
                                            ImGui::GetColorU32(ImGuiCol_Border),
                                            style.FrameRounding);
        if (context.trace != nullptr) {
            context.trace->shapes.push_back({"text-box", r, {}, 1.0f});
        }
        return;
    }
    // Else a placeholder as large as the frame.
    float h = svg_height ? *svg_height * z : PICTURE_PLACEHOLDER_HEIGHT * z;
    text::Rect r = detail::allocate(w, h);
    text::Color outline = faded(context.text_color, 0.3f);
    ImGui::GetWindowDrawList()->AddRect(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y),
                                        detail::im_color(outline), 2.0f, 0, 1.0f);
    if (context.trace != nullptr) {
        context.trace->shapes.push_back({"placeholder", r, outline, 1.0f});
    }
}

} // namespace lumo::flow
