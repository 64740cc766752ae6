// The document area of the accessibility tree: the paragraphs the flow lays out on the visible
// part of the page, and a description of the whole body for the blocks between them.

#include "flow_internal.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace lumo::flow {

using detail::is;

namespace {

std::int32_t to_offset(std::size_t n) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// Whether the editor widget has the keyboard focus in this frame.
bool editor_focused(const FlowContext& context) {
    return context.editor != nullptr && context.editor->id != 0 &&
           context.frame.keyboard_focus() == context.editor->id;
}

} // namespace

void append_shown_text(const Element& paragraph, std::size_t depth, std::string& out,
                       std::vector<const Element*>* frames) {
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
            append_shown_text(child, depth + 1, out, frames);
        } else if (is(child, Ns::Text, "note")) {
            if (const Element* citation = xml::find_child(child, Ns::Text, "note-citation")) {
                out += xml::text_content(*citation);
            }
        } else if (is(child, Ns::Draw, "frame")) {
            if (frames != nullptr) {
                frames->push_back(&child);
            }
        } else if (edit::is_inline_field(child)) {
            append_shown_text(child, depth + 1, out, frames);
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
    const gui::ScreenRect clip = gui::clip_rect();
    const bool visible = box.max.y >= clip.min.y && box.min.y <= clip.max.y &&
                         box.max.x >= clip.min.x && box.min.x <= clip.max.x;
    if (!visible && caret < 0) {
        return;
    }
    // An empty paragraph is laid out as one space that stands for nothing.
    const bool empty = galley.job->text == " " &&
                       (paragraph.spans.empty() || paragraph.spans.back().model_end == 0);
    std::string_view text = empty ? std::string_view() : std::string_view(galley.job->text);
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

// The whole body as blocks off the screen, in document order, with the paths the flow gives them:
// the walk follows the flow's own, through the same containers, with the same child indices, down
// to the same depth. It stops when its time in a frame is up and goes on in the next frame, while
// the document stays as it was.
class AccessibleBlocks::BodyWalk {
  public:
    BodyWalk(const StyleSheet& sheet, const Element& root, std::uint64_t serial,
             std::size_t expected)
        : sheet_(sheet), serial_(serial) {
        nodes_->reserve(expected);
        if (MAX_LAYOUT_DEPTH > 0) {
            push(Kind::Blocks, root, 0, 0);
        }
    }

    // Walks on until the end or until `until`; true at the end.
    bool run(std::chrono::steady_clock::time_point until) {
        constexpr std::size_t CLOCK_EVERY = 32;
        std::size_t since_clock = 0;
        while (!stack_.empty()) {
            Step& step = stack_.back();
            if (step.next >= step.end) {
                path_.resize(step.restore);
                stack_.pop_back();
                continue;
            }
            const std::size_t i = step.next++;
            if (step.kind == Kind::Frames) {
                frame(*frames_[i], step.depth, std::nullopt);
                continue;
            }
            const Node& node = step.element->children[i];
            if (!node.is_element()) {
                continue;
            }
            if (enter(step.kind, step.depth, node.as_element(), i) &&
                ++since_clock == CLOCK_EVERY) {
                since_clock = 0;
                if (std::chrono::steady_clock::now() >= until) {
                    return false;
                }
            }
        }
        return true;
    }

    Described take() {
        Described out;
        out.nodes = std::move(nodes_);
        out.path_items = std::move(path_items_);
        out.path_ends = std::move(path_ends_);
        return out;
    }

  private:
    // What a step walks: the children of a container, or (Frames) the frames standing in the
    // text of a paragraph, [next, end) of `frames_`.
    enum class Kind : std::uint8_t { Blocks, List, Item, Rows, Cells, Frames };

    // A container being walked, at the flow's nesting depth, and the path's length before it.
    struct Step {
        const Element* element;
        Kind kind;
        std::size_t next;
        std::size_t end;
        std::size_t depth;
        std::size_t restore;
    };

    void push(Kind kind, const Element& element, std::size_t depth, std::size_t restore) {
        stack_.push_back(Step{&element, kind, 0, element.children.size(), depth, restore});
    }

    // Child `i` of a container of that kind; true when it was a paragraph or heading.
    bool enter(Kind kind, std::size_t depth, const Element& child, std::size_t i) {
        const std::size_t restore = path_.size();
        switch (kind) {
        case Kind::Blocks:
            if (is(child, Ns::Text, "list")) {
                return descend(Kind::List, child, depth + 1, i, restore);
            }
            if (edit::is_block_container(child)) {
                return descend(Kind::Blocks, child, depth + 1, i, restore);
            }
            return block(child, depth + 1, i);
        case Kind::List:
            if (is(child, Ns::Text, "list-item") || is(child, Ns::Text, "list-header")) {
                path_.push_back(i);
                push(Kind::Item, child, depth, restore);
            }
            return false;
        case Kind::Item:
            if (is(child, Ns::Text, "list")) {
                return descend(Kind::List, child, depth + 1, i, restore);
            }
            return block(child, depth + 1, i);
        case Kind::Rows:
            if (child.name.ns.tag == Ns::Table) {
                if (child.name.local == "table-row") {
                    path_.push_back(i);
                    push(Kind::Cells, child, depth, restore);
                } else if (child.name.local == "table-header-rows" ||
                           child.name.local == "table-rows" ||
                           child.name.local == "table-row-group") {
                    descend(Kind::Rows, child, depth + 1, i, restore);
                }
            }
            return false;
        case Kind::Cells:
            // Each cell once, however often it repeats.
            if (is(child, Ns::Table, "table-cell")) {
                descend(Kind::Blocks, child, depth + 1, i, restore);
            }
            return false;
        case Kind::Frames:
            return false;
        }
        return false;
    }

    // A container to walk at `depth`, unless that is below the deepest level shown.
    bool descend(Kind kind, const Element& element, std::size_t depth, std::size_t i,
                 std::size_t restore) {
        if (depth < MAX_LAYOUT_DEPTH) {
            path_.push_back(i);
            push(kind, element, depth, restore);
        }
        return false;
    }

    // A paragraph, heading, table or frame at `depth`, child `i` of its container.
    bool block(const Element& element, std::size_t depth, std::size_t i) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return false;
        }
        if (is(element, Ns::Text, "p") || is(element, Ns::Text, "h")) {
            path_.push_back(i);
            paragraph(element, depth);
            return true;
        }
        if (is(element, Ns::Table, "table")) {
            // A table without columns is not shown.
            widths_.clear();
            collect_column_widths(sheet_, element, widths_);
            if (!widths_.empty()) {
                descend(Kind::Rows, element, depth + 1, i, path_.size());
            }
        } else if (is(element, Ns::Draw, "frame")) {
            frame(element, depth, i);
        }
        return false;
    }

    // A frame at `depth`: its first text box, unless a picture stands for the frame. A frame of
    // the body is child `index` of its container; a frame standing in a paragraph's text is laid
    // out below the paragraph, its text box named as a child of the paragraph.
    void frame(const Element& element, std::size_t depth, std::optional<std::size_t> index) {
        if (depth >= MAX_LAYOUT_DEPTH) {
            return;
        }
        for (const Node& node : element.children) {
            if (node.is_element() && is(node.as_element(), Ns::Draw, "image") &&
                xml::attribute(node.as_element().attributes, Ns::Xlink, "href")) {
                return;
            }
        }
        for (std::size_t t = 0; t < element.children.size(); ++t) {
            const Node& node = element.children[t];
            if (node.is_element() && is(node.as_element(), Ns::Draw, "text-box")) {
                const std::size_t restore = path_.size();
                const std::size_t steps = stack_.size();
                if (index) {
                    path_.push_back(*index);
                }
                descend(Kind::Blocks, node.as_element(), depth + 1, t, restore);
                if (stack_.size() == steps) {
                    path_.resize(restore); // too deep to be shown
                }
                return;
            }
        }
    }

    // The paragraph at the end of the path; the path stays until the frames standing in its text
    // are walked.
    void paragraph(const Element& element, std::size_t depth) {
        text_.clear();
        inline_frames_.clear();
        append_shown_text(element, depth + 1, text_, &inline_frames_);
        // A path met again (frames in one paragraph name their text boxes alike) is left out,
        // as the flow leaves it out.
        const std::size_t n = path_ends_.size();
        const std::size_t from = n > 1 ? path_ends_[n - 2] : 0;
        auto last = path_items_.begin() + static_cast<std::ptrdiff_t>(from);
        if (n == 0 ||
            std::lexicographical_compare(last, path_items_.end(), path_.begin(), path_.end())) {
            const bool heading = is(element, Ns::Text, "h");
            nodes_->push_back(
                a11y::make_node({.id = a11y::block_id(serial_, path_),
                                 .role = heading ? a11y::Role::Heading : a11y::Role::Paragraph,
                                 .level = heading ? accessible_level(element) : std::uint8_t{0},
                                 .states = {.offscreen = true},
                                 .text = text_}));
            path_items_.insert(path_items_.end(), path_.begin(), path_.end());
            path_ends_.push_back(path_items_.size());
        }
        const std::size_t restore = path_.size() - 1;
        if (inline_frames_.empty()) {
            path_.resize(restore);
            return;
        }
        const std::size_t begin = frames_.size();
        frames_.insert(frames_.end(), inline_frames_.begin(), inline_frames_.end());
        stack_.push_back(Step{&element, Kind::Frames, begin, frames_.size(), depth + 1, restore});
    }

    const StyleSheet& sheet_;
    std::uint64_t serial_;
    std::vector<Step> stack_;
    richedit::BlockPath path_;
    std::shared_ptr<std::vector<a11y::Node>> nodes_ = std::make_shared<std::vector<a11y::Node>>();
    std::vector<std::size_t> path_items_;
    std::vector<std::size_t> path_ends_;
    std::string text_;
    std::vector<std::optional<float>> widths_;
    std::vector<const Element*> inline_frames_;
    std::vector<const Element*> frames_; // of the Frames steps
};

AccessibleBlocks::AccessibleBlocks() = default;
AccessibleBlocks::~AccessibleBlocks() = default;
AccessibleBlocks::AccessibleBlocks(AccessibleBlocks&&) noexcept = default;
AccessibleBlocks& AccessibleBlocks::operator=(AccessibleBlocks&&) noexcept = default;

std::span<const std::size_t> AccessibleBlocks::Described::path(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : path_ends[i - 1];
    return std::span<const std::size_t>(path_items).subspan(from, path_ends[i] - from);
}

a11y::NodeId AccessibleBlocks::id(const richedit::BlockPath& path) const {
    return a11y::block_id(serial_, path);
}

void AccessibleBlocks::begin(a11y::TreeBuilder& tree, const a11y::NodeView& area,
                             const Document& document, const Element& text_root,
                             std::uint64_t text_key, text::Vec2 origin) {
    if (key_ != text_key || root_ != &text_root || described_serial_ != serial_ ||
        (far_.nodes == nullptr && walk_ == nullptr)) {
        if (described_serial_ != serial_) {
            far_ = Described{}; // another document's blocks
        }
        walk_ = std::make_unique<BodyWalk>(document.sheet, text_root, serial_, far_.size());
        key_ = text_key;
        root_ = &text_root;
        described_serial_ = serial_;
    }
    // A slice of the description in each frame, so that a long document's frames stay short.
    if (walk_ != nullptr && walk_->run(std::chrono::steady_clock::now() + describing_time_)) {
        far_ = walk_->take();
        walk_.reset();
    }
    tree_ = &tree;
    origin_ = origin;
    next_far_ = 0;
    any_added_ = false;
    tree.open_document(area, origin.x, origin.y);
}

void AccessibleBlocks::far_blocks_before(const richedit::BlockPath* path) {
    const std::size_t from = next_far_;
    if (path == nullptr) {
        next_far_ = far_.size();
    } else {
        // The described blocks are in document order, which is the order of their paths.
        auto before = [&](std::size_t i) {
            std::span<const std::size_t> p = far_.path(i);
            return std::lexicographical_compare(p.begin(), p.end(), path->begin(), path->end());
        };
        std::size_t count = far_.size() - next_far_;
        while (count > 0) {
            std::size_t half = count / 2;
            if (before(next_far_ + half)) {
                next_far_ += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
    }
    tree_->add_blocks(far_.nodes, from, next_far_);
}

void AccessibleBlocks::add(const richedit::BlockPath& path, const a11y::NodeView& block) {
    if (tree_ == nullptr || (any_added_ && !(last_ < path))) {
        return;
    }
    far_blocks_before(&path);
    if (next_far_ < far_.size() && std::ranges::equal(far_.path(next_far_), path)) {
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
