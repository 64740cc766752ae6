// Rich paste of copied paragraphs: several blocks inserted at once as one undo step, with the
// automatic styles they name.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"

#include <memory>
#include <set>
#include <span>

namespace lumo::edit {

using namespace detail_bridge;

namespace {

// Text in a fragment obeys the same rule as any text entering the document.
void sanitize_nodes(std::vector<Node>& nodes) {
    // Element names and attributes stay as they are; character content is rewritten in place at
    // whatever depth it sits.
    xml::walk_nodes(nodes, [](Node& node, std::size_t) {
        if (node.kind == NodeKind::Text || node.kind == NodeKind::CData) {
            node.text = sanitize_text(node.text);
        }
    });
}

// The names of every style a fragment's elements point at.
std::set<std::string> style_names(const std::vector<Element>& blocks) {
    std::set<std::string> names;
    // The match is on namespace tag and local name, so the prefix a document binds to that
    // namespace does not matter. The set takes a name used by several elements once.
    auto add = [&](const Element& element) {
        for (const Attribute& attribute : element.attributes) {
            if (attribute.name.ns.tag == Ns::Text && attribute.name.local == "style-name") {
                names.insert(attribute.value);
            }
        }
    };
    for (const Element& block : blocks) {
        add(block);
        xml::walk(block, [&](const Node& child, std::size_t) {
            if (child.is_element()) {
                add(child.as_element());
            }
        });
    }
    return names;
}

// The any_cast asks for the exact type `make_fragment` stores, so an empty value or one holding
// another type gives null. The pointer is borrowed: it stays valid while `value` keeps its shared
// pointer.
const Fragment* fragment_of(const richedit::CopiedFragment& value) {
    const auto* held = std::any_cast<std::shared_ptr<const Fragment>>(&value);
    return held != nullptr ? held->get() : nullptr;
}

// Gives back the automatic styles a pasted fragment names that the document no longer defines
// (an undo may have taken them out since the copy), each under the name the paste gave it.
void restore_missing_styles(EditorModel& model, std::vector<Element> missing) {
    if (!missing.empty()) {
        // Read before the styles go in, because adding them can create the automatic-styles
        // element and the follow-up has to know whether it was there already.
        const bool had = has_automatic_styles(model.root);
        format::add_pasted_styles(model.root, model.sheet, std::move(missing));
        follow_new_automatic_styles(model, had);
    }
}

// Inserts the fragment's blocks at `e` of the block at `at`; the cursor after the pasted content.
// `filled` receives the paths of the blocks that took pasted content.
std::optional<richedit::EditorPosition> paste_blocks(EditorModel& model, Element& root,
                                                     const richedit::BlockPath& at_path,
                                                     std::size_t e, const std::vector<Node>& blocks,
                                                     std::vector<richedit::BlockPath>& filled) {
    const std::size_t n = blocks.size();
    if (n == 0) {
        return richedit::EditorPosition{at_path, e};
    }
    Element* target = resolve_block(model, at_path);
    filled.push_back(at_path);
    // A single block gives its children to the target, which keeps its own name and attributes.
    // With `e` at 4 and three characters pasted, the cursor lands at 7.
    if (n == 1) {
        const Element& only = blocks.front().as_element();
        if (!insert_inline_nodes(*target, e, only.children)) {
            return std::nullopt;
        }
        return richedit::EditorPosition{at_path, e + char_count(only)};
    }
    // From here a refusal leaves the tree half changed, and the caller has to cancel the edit.
    // Pasting A, B and C at the bar in "ab|cd" gives "abA", "B" and "Ccd": the first block ends
    // the first half, the last one opens the second half.
    if (!split_block(root, at_path, e)) {
        return std::nullopt;
    }
    // Looked up again by path, since the split has changed the tree since `target` was resolved.
    Element* head = resolve_block(model, at_path);
    extend_with_copies(head->children, blocks.front().as_element().children);
    // An element with children must lose its empty-element mark.
    if (!head->children.empty()) {
        head->empty = false;
    }
    normalize_paragraph(*head);

    // `c` is the path of the block filled last; each block between goes right after it. With two
    // blocks the loop does not run.
    richedit::BlockPath c = at_path;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        Element copy = xml::clone_element(blocks[k].as_element());
        // Taken before the insertion, while it still leads to the second half. The copy then takes
        // that place and pushes the second half on: with `c` at {2} and the second half at {3},
        // the copy becomes {3} and the second half {4}.
        std::optional<ContentPath> next = following_block_path(root, c);
        const richedit::BlockPath parent_path(c.begin(), c.end() - 1);
        Element* parent = xml::element_at(root, parent_path);
        if (!next || parent == nullptr) {
            return std::nullopt;
        }
        // Inside a list item the copy gets an item of its own, placed in the list after the
        // current item. A non-empty parent path guarantees the two levels that are cut off to
        // reach the list.
        if (is_text_element(*parent, "list-item") && !parent_path.empty()) {
            Element item = xml::new_element(parent->name);
            xml::append_child(item, std::move(copy));
            Element* list = xml::element_at(root, richedit::BlockPath(c.begin(), c.end() - 2));
            if (list == nullptr) {
                return std::nullopt;
            }
            list->children.insert(list->children.begin() +
                                      static_cast<std::ptrdiff_t>(parent_path.back() + 1),
                                  Node::make_element(std::move(item)));
            list->empty = false;
        } else {
            parent->children.insert(parent->children.begin() +
                                        static_cast<std::ptrdiff_t>(c.back() + 1),
                                    Node::make_element(std::move(copy)));
            parent->empty = false;
        }
        c = std::move(*next);
        filled.push_back(c);
    }
    // Nothing follows `c` but the second half of the split, moved along by each insertion.
    std::optional<ContentPath> tail_path = following_block_path(root, c);
    Element* tail = tail_path ? resolve_block(model, *tail_path) : nullptr;
    if (tail == nullptr) {
        return std::nullopt;
    }
    const Element& last = blocks.back().as_element();
    // The pasted children are cloned because the fragment may be pasted again; the tail's own
    // nodes can be moved, as their vector is replaced right after.
    std::vector<Node> children = xml::clone_nodes(last.children);
    for (Node& node : tail->children) {
        children.push_back(std::move(node));
    }
    tail->children = std::move(children);
    if (!tail->children.empty()) {
        tail->empty = false;
    }
    normalize_paragraph(*tail);
    filled.push_back(*tail_path);
    // Counted on the pasted block, not on the tail: "xyz" put before "cd" leaves the cursor at 3,
    // between the two.
    return richedit::EditorPosition{std::move(*tail_path), char_count(last)};
}

} // namespace

// Takes over the blocks and styles and cleans the text once, before the fragment becomes const.
// Copies of the returned value share that one fragment, so whoever pastes it must clone what it
// inserts or renames.
richedit::CopiedFragment make_fragment(std::vector<Element> blocks, std::vector<Element> styles) {
    auto fragment = std::make_shared<Fragment>();
    for (Element& block : blocks) {
        fragment->blocks.push_back(Node::make_element(std::move(block)));
    }
    sanitize_nodes(fragment->blocks);
    fragment->styles = std::move(styles);
    return richedit::CopiedFragment{std::shared_ptr<const Fragment>(std::move(fragment))};
}

// Cuts the selection into one piece per block, then collects the automatic styles those pieces
// name. No ranges or no pieces gives nullopt; a document without automatic styles still gives a
// fragment, with an empty style list.
std::optional<richedit::CopiedFragment> copy_fragment(EditorModel& model,
                                                      const richedit::EditorPosition& start,
                                                      const richedit::EditorPosition& end) {
    auto ranges = selected_block_ranges(model, start, end);
    if (!ranges) {
        return std::nullopt;
    }
    std::vector<Element> blocks;
    for (const BlockRange& range : *ranges) {
        const Element* block = resolve_block(model, range.path);
        if (block == nullptr) {
            continue;
        }
        auto piece = extract_fragment(*block, range.start, range.end);
        if (piece) {
            blocks.push_back(std::move(*piece));
        }
    }
    if (blocks.empty()) {
        return std::nullopt;
    }
    // Copies of the automatic styles the pieces name, for a paste after an undo took them out.
    const std::set<std::string> names = style_names(blocks);
    std::vector<Element> styles;
    if (const Element* automatic = format::find_automatic_styles(model.root)) {
        for (const Node& node : automatic->children) {
            if (!node.is_element()) {
                continue;
            }
            const Element& style = node.as_element();
            const auto name = xml::attribute(style.attributes, Ns::Style, "name");
            // Just style:style elements are kept; other children of the automatic styles, such as
            // list styles, are passed over even when a name matches.
            if (xml::has_name(style, Ns::Style, "style") && name &&
                names.contains(std::string(*name))) {
                styles.push_back(xml::clone_element(style));
            }
        }
    }
    return make_fragment(std::move(blocks), std::move(styles));
}

// Checks the fragment, sets the watch, settles style names, pastes, then binds prefixes and adds
// styles, all within one recording. A paste that fails half way is cancelled and gives nullopt.
std::optional<richedit::EditorPosition> insert_fragment(EditorModel& model,
                                                        const richedit::EditorPosition& at,
                                                        const richedit::CopiedFragment& value,
                                                        bool new_step) {
    const Fragment* fragment = fragment_of(value);
    if (fragment == nullptr) {
        return std::nullopt;
    }
    // Checked before the edit begins, because `paste_blocks` treats each node as an element
    // without asking.
    for (const Node& node : fragment->blocks) {
        if (!node.is_element() || !is_block_element(node.as_element())) {
            return std::nullopt;
        }
    }
    StepRecording step = begin_edit(model, {join_paths(model.undo_prefix, at.path), at.offset});
    Element* root = edit_root(model);
    Element* target = root != nullptr ? resolve_block(model, at.path) : nullptr;
    if (target == nullptr) {
        return std::nullopt;
    }
    // An offset beyond the text counts as its end: 12 in a block of nine characters becomes 9.
    const std::size_t e = std::min(at.offset, char_count(*target));
    // Kept for `cancel_edit`, which writes it back to the model.
    const ContentPath base_before = model.base_path;
    const std::vector<TypedCell> cells = typed_cells(model, std::span(&at.path, 1));
    // Several blocks split the target; in a list item the second half and the blocks between
    // become items of the list.
    const Element* parent =
        at.path.empty()
            ? nullptr
            : xml::element_at(*root,
                              std::span<const std::size_t>(at.path).first(at.path.size() - 1));
    const bool in_item = parent != nullptr && (is_text_element(*parent, "list-item") ||
                                               is_text_element(*parent, "list-header"));
    // Must come before the first change, since the watch clones the siblings and counts the
    // automatic styles as they are now. One level up, a block at {0,1,4,2,0} has items 1 to 3 of
    // the list {0,1,4} watched, so new items fall inside the watched run.
    watch_blocks(model, step, {&at.path}, fragment->blocks.size() >= 2 && in_item ? 1 : 0);
    // A copied style whose name now names another style keeps its look under another name.
    format::PastedStyles styles =
        format::place_pasted_styles(model.root, model.sheet, fragment->styles);
    const std::vector<Node>* blocks = &fragment->blocks;
    std::vector<Node> renamed;
    // Renaming works on a clone: the fragment is const and shared, and a later paste may need
    // other names.
    if (!styles.renamed.empty()) {
        renamed = xml::clone_nodes(fragment->blocks);
        format::rename_style_references(renamed, styles.renamed);
        blocks = &renamed;
    }
    std::vector<richedit::BlockPath> filled;
    std::optional<richedit::EditorPosition> cursor =
        paste_blocks(model, *root, at.path, e, *blocks, filled);
    if (!cursor) {
        cancel_edit(model, std::move(step), base_before);
        return std::nullopt;
    }
    // Pasted names may use prefixes that were declared around the copied blocks, not here.
    for (const richedit::BlockPath& path : filled) {
        bind_names_at(model.root, join_paths(model.base_path, path));
    }
    // Added after the last use of `filled`: an automatic-styles element created in front of the
    // body shifts the index the body is found under.
    restore_missing_styles(model, std::move(styles.added));
    drop_stale_values(model, step, cells);
    // Everything above must be done by now to belong to the step. With `new_step` false the
    // changes join the last undo step, unless there is none or it is where the document was saved.
    finish_edit(model, std::move(step), new_step);
    return cursor;
}

} // namespace lumo::edit
