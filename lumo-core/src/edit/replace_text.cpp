#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <string>

namespace lumo::edit {
namespace {

using xml::node_at;

std::span<const std::size_t> parent_path(const ContentPath& path) {
    return std::span<const std::size_t>(path).first(path.empty() ? 0 : path.size() - 1);
}

// Removes the node of a run and the inline containers that this leaves empty.
void remove_run_node(Element& paragraph, const TextRun& run) {
    if (detail::remove_at(paragraph, run.path)) {
        const auto parent = parent_path(run.path);
        prune_empty_containers(paragraph, parent, parent.size());
    }
}

void delete_from_run(Element& paragraph, const TextRun& run, std::size_t lo, std::size_t hi) {
    Node* node = node_at(paragraph, run.path);
    if (node == nullptr) {
        return;
    }
    switch (run.kind) {
    case RunKind::Other:
        return;
    case RunKind::Tab:
    case RunKind::LineBreak:
        remove_run_node(paragraph, run);
        return;
    case RunKind::Spaces: {
        if (!node->is_element()) {
            return;
        }
        const std::size_t remaining = run.length - (hi - lo);
        if (remaining == 0) {
            remove_run_node(paragraph, run);
        } else {
            set_space_count(node->as_element(), remaining);
        }
        return;
    }
    case RunKind::Text: {
        if (!detail::is_text_like(*node)) {
            return;
        }
        std::string& text = node->text;
        const std::size_t from = utf8::byte_offset(text, lo - run.start);
        const std::size_t to = utf8::byte_offset(text, hi - run.start);
        text.erase(from, to - from);
        if (text.empty()) {
            remove_run_node(paragraph, run);
        } else {
            detail::demote_cdata_if_unwritable(*node);
        }
        return;
    }
    }
}

// Inserts a new text node holding `text` at `index` among the children of the element at
// `parent` (below the paragraph).
bool insert_text_node(Element& paragraph, std::span<const std::size_t> parent, std::size_t index,
                      std::string_view text) {
    Element* element = xml::element_at(paragraph, parent);
    if (element == nullptr || index > element->children.size()) {
        return false;
    }
    element->children.insert(element->children.begin() + static_cast<std::ptrdiff_t>(index),
                             Node::make_text(std::string(text)));
    element->empty = false;
    return true;
}

// Splits a text:s whose run covers `at` strictly inside, and puts the text between the halves.
bool split_spaces_around(Element& paragraph, const TextRun& run, std::size_t at,
                         std::string_view text) {
    Node* node = node_at(paragraph, run.path);
    if (node == nullptr || !node->is_element()) {
        return false;
    }
    Element second = xml::clone_element(node->as_element());
    const std::size_t before = at - run.start;
    const std::size_t after = run.length - before;
    // Both halves have counts the element's own text:c can carry: the run had at least 2.
    if (!set_space_count(second, after) || !set_space_count(node->as_element(), before)) {
        return false;
    }
    Element* parent = xml::element_at(paragraph, parent_path(run.path));
    const auto index = static_cast<std::ptrdiff_t>(run.path.back());
    auto& children = parent->children;
    children.insert(children.begin() + index + 1, Node::make_element(std::move(second)));
    children.insert(children.begin() + index + 1, Node::make_text(std::string(text)));
    return true;
}

// Places `text` at `start` of a paragraph whose runs are given, by the first rule that applies.
void place_text(Element& paragraph, const std::vector<TextRun>& runs, std::size_t start,
                std::string_view text) {
    auto followable = [&](const TextRun& run) { return node_at(paragraph, run.path) != nullptr; };
    // (a) inside a text node
    for (const TextRun& run : runs) {
        if (run.kind == RunKind::Text && run.start < start && start < run.start + run.length &&
            followable(run)) {
            insert_into_text_node(paragraph, run.path, start - run.start, text);
            return;
        }
    }
    // (b) at the end of a text node: typing continues the text before the cursor
    for (const TextRun& run : runs) {
        if (run.kind == RunKind::Text && run.start + run.length == start && followable(run)) {
            insert_into_text_node(paragraph, run.path, run.length, text);
            return;
        }
    }
    // (c) at the start of a text node
    for (const TextRun& run : runs) {
        if (run.kind == RunKind::Text && run.start == start && followable(run)) {
            insert_into_text_node(paragraph, run.path, 0, text);
            return;
        }
    }
    // Between the spaces of one text:s: split it so the text lands at `start`.
    for (const TextRun& run : runs) {
        if (run.kind == RunKind::Spaces && run.start < start && start < run.start + run.length) {
            if (split_spaces_around(paragraph, run, start, text)) {
                return;
            }
            break;
        }
    }
    // (d) a new text node after the last run ending at `start`, else before the first run
    // starting at or after it, else as the paragraph's last child.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->start + it->length == start && followable(*it)) {
            if (insert_text_node(paragraph, parent_path(it->path), it->path.back() + 1, text)) {
                return;
            }
        }
    }
    for (const TextRun& run : runs) {
        if (run.start >= start && followable(run)) {
            if (insert_text_node(paragraph, parent_path(run.path), run.path.back(), text)) {
                return;
            }
        }
    }
    xml::append_child(paragraph, Node::make_text(std::string(text)));
}

// The text as it enters the document: sanitised, carriage returns dropped.
std::string entering_text(std::string_view text) {
    std::string clean = sanitize_text(text);
    std::erase(clean, '\r');
    return clean;
}

} // namespace

namespace detail {

void delete_range(Element& paragraph, const std::vector<TextRun>& runs, std::size_t start,
                  std::size_t end, ZeroLength zero, std::size_t cut) {
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const TextRun& run = *it;
        if (run.kind == RunKind::Other) {
            const bool drop = (zero == ZeroLength::DropAfter && run.start > cut) ||
                              (zero == ZeroLength::DropAtOrBefore && run.start <= cut);
            if (drop && node_at(paragraph, run.path) != nullptr) {
                remove_run_node(paragraph, run);
            }
            continue;
        }
        const std::size_t lo = std::max(start, run.start);
        const std::size_t hi = std::min(xml::saturating_add(run.start, run.length), end);
        if (lo < hi) {
            delete_from_run(paragraph, run, lo, hi);
        }
    }
}

} // namespace detail

void insert_into_text_node(Element& paragraph, std::span<const std::size_t> path,
                           std::size_t offset, std::string_view text) {
    Node* node = node_at(paragraph, path);
    if (node == nullptr || !detail::is_text_like(*node)) {
        return;
    }
    node->text.insert(utf8::byte_offset(node->text, offset), text);
    detail::demote_cdata_if_unwritable(*node);
}

void prune_empty_containers(Element& paragraph, std::span<const std::size_t> path,
                            std::size_t depth) {
    depth = std::min(depth, path.size());
    for (std::size_t k = depth; k >= 1; --k) {
        const auto prefix = path.first(k);
        const Node* node = node_at(paragraph, prefix);
        if (node == nullptr || !is_inline_container(*node) ||
            !node->as_element().children.empty()) {
            return;
        }
        detail::remove_at(paragraph, prefix);
    }
}

std::expected<ReplaceOutcome, EditRefusal> replace_text(Element& paragraph, std::size_t from,
                                                        std::size_t to, std::string_view text) {
    if (detail::too_deep(paragraph)) {
        return std::unexpected(EditRefusal::NothingToEdit);
    }
    const std::string clean = entering_text(text);
    const std::size_t len = char_count(paragraph);
    std::size_t start = std::min(from, len);
    std::size_t end = std::min(std::max(to, start), len);
    const std::size_t n = utf8::count(clean);

    std::vector<TextRun> runs = paragraph_runs(paragraph);
    if (start < end && n > 0) {
        // Insert first: the new text takes the formatting of the first character replaced,
        // even when all of its node's old text goes.
        for (const TextRun& run : runs) {
            if (run.kind == RunKind::Text && run.start <= start && start < run.start + run.length &&
                node_at(paragraph, run.path) != nullptr) {
                insert_into_text_node(paragraph, run.path, start - run.start, clean);
                runs = paragraph_runs(paragraph);
                detail::delete_range(paragraph, runs, start + n, end + n, detail::ZeroLength::Keep,
                                     0);
                normalize_paragraph(paragraph);
                return ReplaceOutcome{start, n};
            }
        }
    }
    detail::delete_range(paragraph, runs, start, end, detail::ZeroLength::Keep, 0);
    if (n > 0) {
        runs = paragraph_runs(paragraph);
        place_text(paragraph, runs, start, clean);
    }
    normalize_paragraph(paragraph);
    return ReplaceOutcome{start, n};
}

} // namespace lumo::edit
