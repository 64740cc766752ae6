// Lists on screen: numbering, labels, indents and the label column.

#include "flow_internal.hpp"
#include "lumo-core/list_labels.hpp"

namespace lumo::flow {

using detail::is;

// Recurses through layout_list_item, which calls back here with level + 1 for a nested list; the
// depth guard ends that recursion.
void layout_list(FlowContext& context, const Element& list, std::uint64_t level,
                 const std::optional<std::string>& inherited_style, float width,
                 ListCounters& counters) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    // `effective` and `style_name` may refer to this string, so it has to live until the items are
    // laid out. A list naming its own style overrides the enclosing one for itself and the lists
    // nested in it.
    std::optional<std::string> own;
    if (auto name = xml::attribute(list.attributes, Ns::Text, "style-name")) {
        own = std::string(*name);
    }
    const std::optional<std::string>& effective = own ? own : inherited_style;
    const std::string_view style_name = effective ? std::string_view(*effective) : "";

    if (detail::lays_out_list_by_index(context, list)) {
        detail::layout_indexed_list(context, list, level, style_name, width, counters);
        return;
    }
    detail::BlockSteps steps(context, list, detail::StepKind::ListItems);
    // The same counters go to the walk and to each item, so items stepped over far from the view
    // still advance the numbering of those laid out after them.
    steps.walk(width, counters, [&](const Element& item) {
        layout_list_item(context, item, level, effective, width, counters);
    });
}

void layout_list_item(FlowContext& context, const Element& item, std::uint64_t level,
                      const std::optional<std::string>& effective, float width,
                      ListCounters& counters) {
    const StyleSheet& sheet = context.document.sheet;
    const std::string_view style_name = effective ? std::string_view(*effective) : "";
    // The column grows with the level: one indent step plus the label width at level 0, three
    // steps plus the label width at level 2. It is the full distance from the outermost list's
    // left edge, not an addition to the enclosing item's column.
    const float column = (static_cast<float>(level) + 1.0f) * LIST_INDENT_STEP * context.zoom +
                         LIST_LABEL_WIDTH * context.zoom;
    const float inner_width = width - column;
    const std::string_view stand_in =
        style::label_stand_in(style::list_level_style(sheet, style_name, level));
    bool header = is(item, Ns::Text, "list-header");
    std::string label;
    // A list header neither advances the numbering nor gets a label. For other items the count
    // comes first, since the label is made from the counters.
    if (!header) {
        count_list_item(sheet, style_name, level, counters);
        label = list_label(sheet, style_name, level, counters);
    }
    // The label goes to the item's first paragraph or heading, unless a table or frame comes
    // before it and uses up the turn. A nested list leaves it pending for a later paragraph.
    bool label_pending = true;
    for (std::size_t j = 0; j < item.children.size(); ++j) {
        if (!item.children[j].is_element()) {
            continue;
        }
        const Element& block = item.children[j].as_element();
        // The index counts all children, text nodes included, so that the path leads to the block
        // in the document. It is popped after every element, even one that takes no space.
        context.block_path.push_back(j);
        if (is(block, Ns::Text, "list")) {
            // Called outside the indent and with the full width, because the nested items work out
            // their whole column from their level; indenting here as well would count it twice.
            layout_list(context, block, level + 1, effective, width, counters);
        } else if (is(block, Ns::Text, "p") || is(block, Ns::Text, "h") ||
                   is(block, Ns::Table, "table") || is(block, Ns::Draw, "frame")) {
            ImGui::Indent(column);
            if (is(block, Ns::Table, "table")) {
                layout_table(context, block, inner_width);
            } else if (is(block, Ns::Draw, "frame")) {
                layout_frame(context, block, inner_width);
            } else {
                std::optional<ItemLabel> shown;
                if (label_pending && !label.empty()) {
                    shown = ItemLabel{label, stand_in};
                }
                layout_paragraph(context, block, shown, inner_width);
            }
            ImGui::Unindent(column);
            label_pending = false;
        }
        context.block_path.pop_back();
    }
}

} // namespace lumo::flow
