#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The paragraph as normalize_paragraph leaves it.
bool is_normalized(const Element& paragraph) {
    Element copy = xml::clone_element(paragraph);
    normalize_paragraph(copy);
    return xml::elements_equal(copy, paragraph);
}

std::size_t replace_one_by_one(Element& paragraph, std::span<const CharRange> ranges,
                               std::string_view text) {
    std::size_t replaced = 0;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (replace_text(paragraph, it->start, it->end, text)) {
            ++replaced;
        }
    }
    return replaced;
}

// The texts of the paragraph's text nodes with the ranges replaced, when every range lies inside
// one text node, apart from the others, and its replacement leaves the node in the normalised
// form without looking at anything around it (no spaces side by side, no space gained or lost at
// the node's ends): replacing the ranges one by one would then only have changed those texts, and
// each normalisation between them would have found nothing to do. None otherwise.
std::optional<std::vector<std::pair<Node*, std::string>>>
replaced_texts(Element& paragraph, std::span<const CharRange> ranges, std::string_view clean) {
    if (clean.find_first_of("\t\n") != std::string_view::npos ||
        clean.find("  ") != std::string_view::npos) {
        return std::nullopt;
    }
    const bool starts_with_space = !clean.empty() && clean.front() == ' ';
    const bool ends_with_space = !clean.empty() && clean.back() == ' ';
    const std::vector<TextRun> runs = paragraph_runs(paragraph);
    std::vector<std::pair<Node*, std::string>> texts;
    std::size_t r = 0;
    std::size_t previous_end = 0;
    // Within the node being rewritten: how far its text is copied, in bytes and characters.
    Node* node = nullptr;
    std::size_t copied_byte = 0;
    std::size_t copied_char = 0;
    auto finish_node = [&] {
        if (node != nullptr) {
            texts.back().second.append(node->text, copied_byte);
        }
    };
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const CharRange range = ranges[i];
        if (range.start >= range.end || (i > 0 && range.start <= previous_end)) {
            return std::nullopt;
        }
        previous_end = range.end;
        while (r < runs.size() && runs[r].start + runs[r].length <= range.start) {
            ++r;
        }
        if (r == runs.size() || runs[r].kind != RunKind::Text || runs[r].start > range.start ||
            range.end > runs[r].start + runs[r].length) {
            return std::nullopt;
        }
        Node* in = node_at(paragraph, runs[r].path);
        if (in == nullptr || in->kind != NodeKind::Text) {
            return std::nullopt;
        }
        if (in != node) {
            finish_node();
            node = in;
            copied_byte = 0;
            copied_char = 0;
            texts.emplace_back(node, std::string());
        }
        const std::string& text = node->text;
        const std::size_t from =
            copied_byte + utf8::byte_offset(std::string_view(text).substr(copied_byte),
                                            range.start - runs[r].start - copied_char);
        const std::size_t to =
            from + utf8::byte_offset(std::string_view(text).substr(from), range.end - range.start);
        // A space is one byte that is never part of another character.
        const std::optional<bool> left =
            from > 0 ? std::optional<bool>(text[from - 1] == ' ') : std::nullopt;
        const std::optional<bool> right =
            to < text.size() ? std::optional<bool>(text[to] == ' ') : std::nullopt;
        const std::optional<bool> first = clean.empty() ? right : starts_with_space;
        const std::optional<bool> last = clean.empty() ? left : ends_with_space;
        if (!first || !last || (left.value_or(false) && *first) ||
            (right.value_or(false) && *last)) {
            return std::nullopt; // the node would empty, or spaces would meet
        }
        if ((from == 0 && *first) || (to == text.size() && *last != (text.back() == ' '))) {
            return std::nullopt; // what comes before or after the node would matter
        }
        texts.back().second.append(text, copied_byte, from - copied_byte);
        texts.back().second.append(clean);
        copied_byte = to;
        copied_char = range.end - runs[r].start;
    }
    finish_node();
    return texts;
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

std::size_t replace_ranges(Element& paragraph, std::span<const CharRange> ranges,
                           std::string_view text) {
    if (ranges.empty()) {
        return 0;
    }
    if (detail::too_deep(paragraph)) {
        return replace_one_by_one(paragraph, ranges, text);
    }
    std::size_t replaced = 0;
    if (!is_normalized(paragraph)) {
        // The first replacement normalises the whole paragraph; the rest start from that form.
        if (replace_text(paragraph, ranges.back().start, ranges.back().end, text)) {
            ++replaced;
        }
        ranges = ranges.first(ranges.size() - 1);
    }
    const std::string clean = entering_text(text);
    auto texts = replaced_texts(paragraph, ranges, clean);
    if (!texts) {
        return replaced + replace_one_by_one(paragraph, ranges, text);
    }
    for (auto& [node, replacement] : *texts) {
        node->text = std::move(replacement);
    }
    return replaced + ranges.size();
}

} // namespace lumo::edit
