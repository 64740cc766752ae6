#pragma once
// What the model's builders share: the state of a build, the builders that call one another,
// name tests, clamped lengths and the depth guard.

#include "lumo-pdf/model.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::pdf::model {

// A draw:frame or text:note met inside a paragraph's text, turned into blocks after the
// paragraph. The element is borrowed from the document, which does not change during a build.
struct DeferredElement {
    const Element* element = nullptr;
    edit::ContentPath path;
};

// The state of one build, passed to every builder.
struct ModelContext {
    const Document& document;
    edit::ContentPath path;       // of the element being read; push before a child, pop after
    std::vector<NoteBlock> notes; // in the order their notes were finished
    std::size_t depth = 0;
    std::size_t cell_copies = 0;
    // Pictures read from their headers, by package part name (none: the part cannot be read).
    std::unordered_map<std::string, std::optional<::pdf::Image>> pictures;
    std::set<edit::ContentPath> left_out; // frames counted in Model::left_out_pictures

    explicit ModelContext(const Document& d) : document(d) {}
};

// Appends the blocks made from the element children of `container`.
void collect_blocks(ModelContext& context, const Element& container, std::vector<Block>& blocks,
                    ListCounters& counters);
// Appends the paragraph's block, then the blocks of the frames anchored in it; adds its notes
// to the context.
void paragraph_block(ModelContext& context, const Element& element, std::vector<Block>& blocks);
// Reads the children of `element` into the paragraph's text, runs and links. `properties` apply
// here, `size` is the font size before any superscript factor, `path` names `element` (children
// are pushed and popped on it).
void inline_runs(ModelContext& context, const Element& element, const TextProperties& properties,
                 std::optional<std::size_t> link, ParagraphBlock& content, float size,
                 std::vector<DeferredElement>& deferred, edit::ContentPath& path);
// Appends a piece of text in a style: upper-cased first when asked (full case mapping, root
// locale), then without controls other than U+000A and without zero-width and invisible
// formatting characters; extends the last run when the style is the same.
void transform_text(ParagraphBlock& content, std::string_view piece, const RunStyle& style,
                    bool upper_case);

void list_block(ModelContext& context, const Element& element, std::uint64_t level,
                const std::optional<std::string>& inherited_style, ListCounters& counters,
                std::vector<Block>& blocks);
// Appends a picture or a text box for the draw:frame, or nothing.
void frame_block(ModelContext& context, const Element& element, std::vector<Block>& blocks);
TableBlock table_block(ModelContext& context, const Element& element);
void table_columns(ModelContext& context, const Element& element,
                   std::vector<std::optional<float>>& columns);
void table_rows(ModelContext& context, const Element& element, bool in_header, TableBlock& table);

} // namespace lumo::pdf::model

namespace lumo::pdf::model::detail {

inline bool is(const Element& e, Ns ns, std::string_view local) {
    return e.name.ns.tag == ns && e.name.local == local;
}

// A length or offset that may be negative (margins, indents, shifts).
inline float clamp_length(float v) {
    return std::isfinite(v) ? std::clamp(v, -MAX_LENGTH, MAX_LENGTH) : 0.0f;
}
// A size, width, height, padding or border width.
inline float clamp_size(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, MAX_LENGTH) : 0.0f;
}
inline std::optional<float> clamp_size(std::optional<float> v) {
    return v ? std::optional<float>(clamp_size(*v)) : std::nullopt;
}
Borders clamp_borders(Borders borders);

// The font size a FontSize gives inside an enclosing size.
float font_size(const std::optional<FontSize>& size, float enclosing);
// The run style of text properties at a size (before any superscript factor).
RunStyle run_style(const TextProperties& properties, float size, std::optional<std::size_t> link);

// One level of nesting for as long as it lives; `ok` is false below MAX_DEPTH.
struct DepthGuard {
    ModelContext& context;
    bool ok;
    explicit DepthGuard(ModelContext& c) : context(c), ok(c.depth < MAX_DEPTH) { ++context.depth; }
    ~DepthGuard() { --context.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

} // namespace lumo::pdf::model::detail
