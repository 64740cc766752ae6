// Typed table cells under edits: a cell whose value type is not "string" carries its value
// beside its text, and the office suites show the value. Once an edit changes the text, the
// value would contradict what the user sees and typed, so the cell becomes a text cell.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace lumo::edit::detail_bridge {

namespace {

bool is_cell(const Element& element) {
    return element.name.ns.tag == Ns::Table && element.name.local == "table-cell";
}

// A cell with a typed value the text has to agree with.
bool holds_typed_value(const Element& element) {
    if (!is_cell(element)) {
        return false;
    }
    const std::optional<std::string_view> type =
        xml::attribute(element.attributes, Ns::Office, "value-type");
    return type && *type != "string";
}

// The attributes that say what a typed cell holds, besides its text.
bool is_value_attribute(const Attribute& attribute) {
    static constexpr std::array<std::string_view, 7> OFFICE = {
        "value-type",    "value",        "date-value", "time-value",
        "boolean-value", "string-value", "currency"};
    if (attribute.name.ns.tag == Ns::Office) {
        return std::find(OFFICE.begin(), OFFICE.end(), attribute.name.local) != OFFICE.end();
    }
    // The calculation program's copy of the value type.
    return attribute.name.ns.tag == Ns::Calcext && attribute.name.local == "value-type";
}

// The text of each block in the cell, one line each.
std::string cell_text(const Element& cell) {
    std::vector<richedit::BlockPath> blocks;
    richedit::BlockPath accumulator;
    collect_block_paths(cell, accumulator, blocks);
    std::string text;
    for (const richedit::BlockPath& path : blocks) {
        if (const Element* block = xml::element_at(cell, path)) {
            append_plain_text(*block, text);
        }
        text += '\n';
    }
    return text;
}

} // namespace

std::vector<TypedCell> typed_cells(EditorModel& model,
                                   std::span<const richedit::BlockPath> blocks) {
    std::vector<TypedCell> cells;
    const Element* root = edit_root(model);
    if (root == nullptr) {
        return cells;
    }
    // Replace all may pass every cell of a large table.
    std::set<richedit::BlockPath> seen;
    for (const richedit::BlockPath& block : blocks) {
        const Element* element = root;
        for (std::size_t depth = 0; depth + 1 < block.size(); ++depth) {
            const std::size_t index = block[depth];
            if (index >= element->children.size() || !element->children[index].is_element()) {
                break;
            }
            element = &element->children[index].as_element();
            if (!holds_typed_value(*element)) {
                continue;
            }
            richedit::BlockPath cell(block.begin(),
                                     block.begin() + static_cast<std::ptrdiff_t>(depth + 1));
            if (seen.insert(cell).second) {
                cells.push_back({std::move(cell), cell_text(*element)});
            }
        }
    }
    return cells;
}

std::vector<TypedCell> typed_cells_between(EditorModel& model,
                                           const richedit::EditorPosition& start,
                                           const richedit::EditorPosition& end) {
    if (start.path == end.path) {
        return typed_cells(model, std::span(&start.path, 1));
    }
    // The blocks between, read in place: deleting a long selection need not copy their paths.
    const std::vector<richedit::BlockPath>& index = block_index(model);
    const auto i = std::find(index.begin(), index.end(), start.path);
    const auto j = std::find(index.begin(), index.end(), end.path);
    if (i == index.end() || j == index.end()) {
        return {};
    }
    const auto [first, last] = std::minmax(i, j);
    return typed_cells(model, std::span(first, last + 1));
}

void drop_stale_values(EditorModel& model, StepRecording& step,
                       const std::vector<TypedCell>& cells) {
    for (const TypedCell& cell : cells) {
        Element* root = edit_root(model);
        Element* element = root != nullptr ? xml::element_at(*root, cell.path) : nullptr;
        if (element == nullptr || !holds_typed_value(*element) ||
            cell_text(*element) == cell.text) {
            continue;
        }
        std::vector<Attribute> kept;
        for (const Attribute& attribute : element->attributes) {
            if (!is_value_attribute(attribute)) {
                kept.push_back(attribute);
            }
        }
        (void)set_attributes(step, content_path(model, cell.path), std::move(kept));
    }
}

} // namespace lumo::edit::detail_bridge
