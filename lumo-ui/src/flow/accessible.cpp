// The document area of the accessibility tree: the paragraphs the flow lays out on the visible
// part of the page, and a description of the whole body for the blocks between them.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <imgui_internal.h>
#include <limits>

namespace lumo::flow {

using detail::is;

namespace {

std::int32_t to_offset(std::size_t n) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// The whole body as blocks off the screen, in document order, with the paths the flow gives
// them. The walk follows the flow's own: the same containers, the same child indices and the
// same depth below which nothing is shown.
class BodyWalk {
  public:
    BodyWalk(const StyleSheet& sheet, std::uint64_t serial, std::vector<a11y::Node>& nodes,
             std::vector<richedit::BlockPath>& paths)
        : sheet_(sheet), serial_(serial), nodes_(nodes), paths_(paths) {}

    void blocks(const Element& container, std::size_t depth) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return;
        }
        for (std::size_t i = 0; i < container.children.size(); ++i) {
            if (!container.children[i].is_element()) {
                continue;
            }
            const Element& child = container.children[i].as_element();
            path_.push_back(i);
            if (is(child, Ns::Text, "list")) {
                list(child, depth + 1);
            } else if (edit::is_block_container(child)) {
                blocks(child, depth + 1);
            } else {
                block(child, depth + 1);
            }
            path_.pop_back();
        }
    }

  private:
    // A paragraph, heading, table or frame.
    void block(const Element& element, std::size_t depth) {
        if (is(element, Ns::Text, "p") || is(element, Ns::Text, "h")) {
            paragraph(element, depth);
        } else if (is(element, Ns::Table, "table")) {
            // A table without columns is not shown.
            widths_.clear();
            collect_column_widths(sheet_, element, widths_);
            if (depth < MAX_LAYOUT_DEPTH && !widths_.empty()) {
                rows(element, depth + 1);
            }
        } else if (is(element, Ns::Draw, "frame")) {
            frame(element, depth);
        }
    }

    void paragraph(const Element& element, std::size_t depth) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return;
        }
        text_.clear();
        append_shown_text(element, depth + 1, text_);
        bool heading = is(element, Ns::Text, "h");
        nodes_.push_back(
            a11y::make_node({.id = a11y::block_id(serial_, path_),
                             .role = heading ? a11y::Role::Heading : a11y::Role::Paragraph,
                             .level = heading ? accessible_level(element) : std::uint8_t{0},
                             .states = {.offscreen = true},
                             .text = text_}));
        paths_.push_back(path_);
    }

    void list(const Element& element, std::size_t depth) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return;
        }
        for (std::size_t i = 0; i < element.children.size(); ++i) {
            const Node& node = element.children[i];
            if (!node.is_element() || !(is(node.as_element(), Ns::Text, "list-item") ||
                                        is(node.as_element(), Ns::Text, "list-header"))) {
                continue;
            }
            const Element& item = node.as_element();
            path_.push_back(i);
            for (std::size_t j = 0; j < item.children.size(); ++j) {
                if (!item.children[j].is_element()) {
                    continue;
                }
                const Element& child = item.children[j].as_element();
                path_.push_back(j);
                if (is(child, Ns::Text, "list")) {
                    list(child, depth + 1);
                } else {
                    block(child, depth + 1);
                }
                path_.pop_back();
            }
            path_.pop_back();
        }
    }

    // The rows of a table or of a group of rows, and the blocks of their cells (each cell once,
    // however often it repeats).
    void rows(const Element& element, std::size_t depth) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return;
        }
        for (std::size_t i = 0; i < element.children.size(); ++i) {
            const Node& node = element.children[i];
            if (!node.is_element() || node.as_element().name.ns.tag != Ns::Table) {
                continue;
            }
            const Element& child = node.as_element();
            path_.push_back(i);
            if (child.name.local == "table-row") {
                for (std::size_t k = 0; k < child.children.size(); ++k) {
                    const Node& cell = child.children[k];
                    if (cell.is_element() && is(cell.as_element(), Ns::Table, "table-cell")) {
                        path_.push_back(k);
                        blocks(cell.as_element(), depth + 1);
                        path_.pop_back();
                    }
                }
            } else if (child.name.local == "table-header-rows" ||
                       child.name.local == "table-rows" || child.name.local == "table-row-group") {
                rows(child, depth + 1);
            }
            path_.pop_back();
        }
    }

    // A frame's first text box, unless a picture stands for the frame.
    void frame(const Element& element, std::size_t depth) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return;
        }
        for (const Node& node : element.children) {
            if (node.is_element() && is(node.as_element(), Ns::Draw, "image") &&
                xml::attribute(node.as_element().attributes, Ns::Xlink, "href")) {
                return;
            }
        }
        for (std::size_t i = 0; i < element.children.size(); ++i) {
            const Node& node = element.children[i];
            if (node.is_element() && is(node.as_element(), Ns::Draw, "text-box")) {
                path_.push_back(i);
                blocks(node.as_element(), depth + 1);
                path_.pop_back();
                return;
            }
        }
    }

    const StyleSheet& sheet_;
    std::uint64_t serial_;
    std::vector<a11y::Node>& nodes_;
    std::vector<richedit::BlockPath>& paths_;
    richedit::BlockPath path_;
    std::string text_;
    std::vector<std::optional<float>> widths_;
};

// Whether the editor widget has the keyboard focus in this frame.
bool editor_focused(const FlowContext& context) {
    return context.editor != nullptr && context.editor->id != 0 &&
           context.frame.keyboard_focus() == context.editor->id;
}

} // namespace

void append_shown_text(const Element& paragraph, std::size_t depth, std::string& out) {
    if (depth >= MAX_LAYOUT_DEPTH) {
        return;
    }
    for (const Node& node : paragraph.children) {
        if (node.kind == NodeKind::Text || node.kind == NodeKind::CData) {
            out += node.text;
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        if (is(child, Ns::Text, "s")) {
            out.append(static_cast<std::size_t>(
                           std::min<std::uint64_t>(xml::space_count(child), MAX_SPACES_SHOWN)),
                       ' ');
        } else if (is(child, Ns::Text, "tab")) {
            out += TAB_TEXT;
        } else if (is(child, Ns::Text, "line-break")) {
            out += '\n';
        } else if (is(child, Ns::Text, "span") || is(child, Ns::Text, "a")) {
            append_shown_text(child, depth + 1, out);
        } else if (is(child, Ns::Text, "note")) {
            if (const Element* citation = xml::find_child(child, Ns::Text, "note-citation")) {
                out += xml::text_content(*citation);
            }
        } else if (!is(child, Ns::Draw, "frame") && edit::is_inline_field(child)) {
            append_shown_text(child, depth + 1, out);
        }
    }
}

std::uint8_t accessible_level(const Element& heading) {
    return a11y::heading_level(xml::attribute_usize(heading.attributes, Ns::Text, "outline-level"));
}

std::pair<std::int32_t, std::int32_t>
accessible_selection(const richedit::EditorState* editor, bool focused,
                     const richedit::BlockPath& path,
                     const std::vector<richedit::MappedSpan>& spans, std::size_t shown_characters) {
    if (editor == nullptr || !focused || !editor->selection ||
        editor->selection->cursor.path != path) {
        return {-1, -1};
    }
    auto shown = [&](std::size_t offset) {
        return to_offset(
            std::min(richedit::span_map::model_to_display(spans, offset), shown_characters));
    };
    const richedit::EditorSelection& selection = *editor->selection;
    std::int32_t caret = shown(selection.cursor.offset);
    std::int32_t anchor = selection.anchor.path == path ? shown(selection.anchor.offset) : caret;
    return {caret, anchor};
}

void describe_paragraph(FlowContext& context, const Element& element,
                        const screen_text::CachedParagraph& paragraph, const text::Rect& box,
                        text::Vec2 origin) {
    AccessibleBlocks* blocks = context.accessible;
    if (blocks == nullptr || !blocks->open()) {
        return;
    }
    const text::Galley& galley = *paragraph.galley;
    const bool editing = context.editor != nullptr && !context.read_only;
    auto [caret, anchor] =
        accessible_selection(editing ? context.editor : nullptr, editor_focused(context),
                             context.block_path, paragraph.spans, galley.char_count);
    // Blocks away from the visible part are left to the description of the whole body, unless
    // they hold the cursor.
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    const bool visible = box.max.y >= clip.Min.y && box.min.y <= clip.Max.y &&
                         box.max.x >= clip.Min.x && box.min.x <= clip.Max.x;
    if (!visible && caret < 0) {
        return;
    }
    // An empty paragraph is laid out as one space that stands for nothing.
    const bool empty = galley.job.text == " " &&
                       (paragraph.spans.empty() || paragraph.spans.back().model_end == 0);
    std::string_view text = empty ? std::string_view() : std::string_view(galley.job.text);
    const text::Vec2 to = blocks->origin();
    const float dx = origin.x - to.x;
    const float dy = origin.y - to.y;
    std::vector<a11y::TextRow>& rows = blocks->scratch_rows();
    rows.resize(galley.rows.size());
    for (std::size_t r = 0; r < galley.rows.size(); ++r) {
        const text::Row& row = galley.rows[r];
        a11y::TextRow& out = rows[r];
        out.start = to_offset(row.char_start);
        out.box = {row.rect.min.x + dx, row.rect.min.y + dy, row.rect.width(), row.rect.height()};
        std::size_t edges =
            empty ? std::min<std::size_t>(row.boundaries.size(), 1) : row.boundaries.size();
        out.edges.resize(edges);
        for (std::size_t k = 0; k < edges; ++k) {
            out.edges[k] = row.boundaries[k] + dx;
        }
    }
    const bool heading = is(element, Ns::Text, "h");
    blocks->add(context.block_path,
                {.id = blocks->id(context.block_path),
                 .role = heading ? a11y::Role::Heading : a11y::Role::Paragraph,
                 .level = heading ? accessible_level(element) : std::uint8_t{0},
                 .states = {.offscreen = !visible, .editable = editing},
                 .bounds = {box.min.x - to.x, box.min.y - to.y, box.width(), box.height()},
                 .text = text,
                 .rows = rows,
                 .caret = empty ? std::min(caret, 0) : caret,
                 .anchor = empty ? std::min(anchor, 0) : anchor});
}

a11y::NodeId AccessibleBlocks::id(const richedit::BlockPath& path) const {
    return a11y::block_id(serial_, path);
}

void AccessibleBlocks::begin(a11y::TreeBuilder& tree, const a11y::NodeView& area,
                             const Document& document, const Element& text_root,
                             std::uint64_t text_key, text::Vec2 origin) {
    if (far_ == nullptr || key_ != text_key || root_ != &text_root || built_serial_ != serial_) {
        auto nodes = std::make_shared<std::vector<a11y::Node>>();
        far_paths_.clear();
        BodyWalk(document.sheet, serial_, *nodes, far_paths_).blocks(text_root, 0);
        far_ = std::move(nodes);
        key_ = text_key;
        root_ = &text_root;
        built_serial_ = serial_;
    }
    tree_ = &tree;
    origin_ = origin;
    next_far_ = 0;
    any_added_ = false;
    tree.open_document(area, origin.x, origin.y);
}

void AccessibleBlocks::far_blocks_before(const richedit::BlockPath* path) {
    std::size_t from = next_far_;
    while (next_far_ < far_paths_.size() && (path == nullptr || far_paths_[next_far_] < *path)) {
        ++next_far_;
    }
    tree_->add_blocks(far_, from, next_far_);
}

void AccessibleBlocks::add(const richedit::BlockPath& path, const a11y::NodeView& block) {
    if (tree_ == nullptr || (any_added_ && !(last_ < path))) {
        return;
    }
    far_blocks_before(&path);
    if (next_far_ < far_paths_.size() && far_paths_[next_far_] == path) {
        ++next_far_;
    }
    tree_->add_block(block);
    last_ = path;
    any_added_ = true;
}

void AccessibleBlocks::end() {
    if (tree_ == nullptr) {
        return;
    }
    far_blocks_before(nullptr);
    tree_->close_document();
    tree_ = nullptr;
}

} // namespace lumo::flow
