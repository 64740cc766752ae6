// The block index: which paragraphs and headings the editor can reach, in document order, the
// selection queries built on that list, and the index kept between frames while the edits leave
// it valid.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <utility>

namespace lumo::edit {

namespace detail_bridge {

// Moves the paths of an index of the blocks under office:text `text`, kept to those below
// `scope_prefix`, over one change of the tree: the blocks inside the replaced children go, those
// inside the new ones come in their place, and the blocks behind them in the same parent move by
// the difference. False when the change cannot be followed so.
bool follow_in_index(const Element* text, const richedit::BlockPath& scope_prefix,
                     const TreeChange& change, std::vector<richedit::BlockPath>& paths);

bool is_text_element(const Element& element, std::string_view local) {
    return element.name.ns.tag == Ns::Text && element.name.local == local;
}

bool is_block_element(const Element& element) {
    return is_text_element(element, "p") || is_text_element(element, "h");
}

Element* edit_root(EditorModel& model) {
    return xml::element_at(model.root, model.base_path);
}

void follow_new_automatic_styles(EditorModel& model, bool had_automatic_styles) {
    if (!had_automatic_styles && has_automatic_styles(model.root) && !model.base_path.empty()) {
        ++model.base_path.front();
    }
}

namespace {

// Whether the index finds the same blocks at the same places in `now` as in `was`: both are
// blocks, or they hold elements of the same names at the same places around their blocks (what
// lies inside a block the index does not look at). A list or table whose paragraphs alone were
// formatted keeps its blocks so.
bool same_blocks(const Element& was, const Element& now) {
    std::vector<std::pair<const Element*, const Element*>> pending{{&was, &now}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        const bool a_block = is_block_element(*a);
        if (a_block != is_block_element(*b) || !(a->name.ns == b->name.ns) ||
            a->name.local != b->name.local) {
            return false;
        }
        if (a_block) {
            continue;
        }
        if (a->children.size() != b->children.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a->children.size(); ++i) {
            const Node& x = a->children[i];
            const Node& y = b->children[i];
            if (x.is_element() != y.is_element()) {
                return false;
            }
            if (x.is_element()) {
                pending.emplace_back(&x.as_element(), &y.as_element());
            }
        }
    }
    return true;
}

} // namespace

bool keeps_block_index(const Element& root, const ContentPath& base,
                       std::span<const ChangedRange> changes) {
    const Element* text = xml::element_at(root, base);
    if (text == nullptr || base.empty()) {
        return false;
    }
    for (const ChangedRange& change : changes) {
        const ContentPath& parent = change.parent;
        if (parent.empty()) {
            // The root's attributes, or its children in a run that keeps its length and leaves
            // office:body out.
            const bool body_inside =
                base.front() >= change.first && base.front() < change.first + change.count;
            if (change.count == change.nodes.size() && !body_inside) {
                continue;
            }
            return false;
        }
        if (parent.front() != base.front()) {
            continue;
        }
        if (parent.size() < base.size() || !std::equal(base.begin(), base.end(), parent.begin())) {
            return false;
        }
        const Element* element = text;
        bool inside_block = false;
        for (std::size_t k = base.size(); k < parent.size() && !inside_block; ++k) {
            if (parent[k] >= element->children.size() ||
                !element->children[parent[k]].is_element()) {
                return false;
            }
            element = &element->children[parent[k]].as_element();
            inside_block = is_block_element(*element);
        }
        if (inside_block) {
            continue;
        }
        // Blocks changed in place, one for one (a format over several paragraphs).
        if (change.count != change.nodes.size() ||
            change.first + change.count > element->children.size()) {
            return false;
        }
        for (std::size_t i = 0; i < change.count; ++i) {
            const Node& was = change.nodes[i];
            const Node& now = element->children[change.first + i];
            if (was.is_element() != now.is_element() ||
                (was.is_element() && !same_blocks(was.as_element(), now.as_element()))) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// The kept index moved over a change of the tree under `root`; it is changed in place when no
// model holds it.
bool shift_kept_index(const Element& root, KeptBlockIndex& kept, const TreeChange& change) {
    if (!kept.paths) {
        return false;
    }
    if (kept.paths.use_count() > 1) {
        kept.paths = std::make_shared<std::vector<richedit::BlockPath>>(*kept.paths);
    }
    return follow_in_index(xml::element_at(root, kept.base_path), kept.scope_prefix, change,
                           *kept.paths);
}

// Whether `inner` changed the children of an element inside the children [first, first + count)
// of `outer`'s parent, reached the way `outer` reached that parent.
bool lies_within(const TreeChange& inner, const TreeChange& outer, std::size_t first,
                 std::size_t count) {
    const std::size_t depth = outer.enclosing.size();
    if (inner.enclosing.size() <= depth ||
        !std::equal(outer.enclosing.begin(), outer.enclosing.end(), inner.enclosing.begin())) {
        return false;
    }
    const auto& [container, index] = inner.enclosing[depth];
    return container == outer.parent && index >= first && index < first + count;
}

// Follows the kept index over the changes the screen was told of for the edit from generation
// `from`, folded into one run of children that the edit replaced. Changes inside paragraphs and
// headings leave every block where it was; a change inside children that an earlier change made,
// or that a later one replaced, is part of that one; changes of one parent replaced the span from
// the first to the last child any of them touched. The walk of the tree as it now stands tells
// what the run holds. False when the changes do not fold so.
bool follow_changes_since(const EditHistory& history, const Element& root, KeptBlockIndex& kept,
                          std::uint64_t from) {
    // Changes beside office:body (automatic styles an undo takes away, the root's attributes)
    // move no block.
    auto beside_body = [&](const TreeChange& change) {
        if (change.parent == &root) {
            return change.before == 0 && change.after == 0;
        }
        return !kept.base_path.empty() && !change.enclosing.empty() &&
               change.enclosing.front().first == &root &&
               change.enclosing.front().second != kept.base_path.front();
    };
    std::optional<TreeChange> run;
    for (const TreeChange& change : history.changes) {
        if (change.from != from || (change.in_block && change.parent != nullptr) ||
            (change.parent != nullptr && beside_body(change))) {
            continue;
        }
        if (change.parent == nullptr) {
            return false;
        }
        if (!run || lies_within(*run, change, change.first, change.before)) {
            run = TreeChange{change.from,   change.to,    change.parent,    change.first,
                             change.before, change.after, change.enclosing, {},
                             false};
            continue;
        }
        if (lies_within(change, *run, run->first, run->after)) {
            continue;
        }
        if (change.parent != run->parent || change.enclosing != run->enclosing) {
            return false;
        }
        // Both runs as the children stood between the two changes.
        const std::size_t start = std::min(run->first, change.first);
        const std::size_t end = std::max(run->first + run->after, change.first + change.before);
        run->before = end - run->after + run->before - start;
        run->after = end - change.before + change.after - start;
        run->first = start;
    }
    return !run || shift_kept_index(root, kept, *run);
}

} // namespace

void carry_kept_index(EditorModel& model, std::optional<KeptBlockIndex> kept, std::uint64_t from,
                      bool blocks_stayed) {
    bool kept_fits = kept && kept->generation == from && kept->root == &model.root &&
                     kept->base_path == model.base_path;
    if (!blocks_stayed) {
        model.index.reset();
        // Blocks split or joined: the kept index follows the change instead of a walk of the
        // whole body.
        kept_fits = kept_fits && kept->scope_prefix == model.scope_prefix &&
                    follow_changes_since(model.history, model.root, *kept, from);
    }
    if (kept_fits) {
        keep_index(model.history, std::move(*kept));
    }
}

std::optional<KeptBlockIndex> take_index_kept_over(EditHistory& history, const Element& root,
                                                   std::span<const ChangedRange> changes,
                                                   std::uint64_t generation, bool& blocks_stay) {
    std::optional<KeptBlockIndex> kept = std::exchange(history.block_index, std::nullopt);
    if (kept && (kept->generation != generation || kept->root != &root)) {
        kept.reset();
    }
    blocks_stay = kept && keeps_block_index(root, kept->base_path, changes);
    return kept;
}

bool follow_swaps(const EditHistory& history, const Element& root, KeptBlockIndex& kept,
                  std::uint64_t generation) {
    return follow_changes_since(history, root, kept, generation);
}

void keep_index(EditHistory& history, KeptBlockIndex kept) {
    kept.generation = history.generation;
    history.block_index = std::move(kept);
}

ContentPath content_path(const EditorModel& model, const richedit::BlockPath& path) {
    return join_paths(model.base_path, path);
}

} // namespace detail_bridge

using detail_bridge::is_block_element;
using detail_bridge::is_text_element;

namespace {

bool is_element(const Element& e, Ns ns, std::string_view local) {
    return e.name.ns.tag == ns && e.name.local == local;
}

// Which children of an element the walk looks at.
enum class Walk : std::uint8_t { All, ListItems, Cells, FirstTextBox };

bool starts_with(const richedit::BlockPath& path, const richedit::BlockPath& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::optional<std::size_t> index_of(const std::vector<richedit::BlockPath>& index,
                                    const richedit::BlockPath& path) {
    // The walk reaches blocks in document order, which is the order of their paths: a search
    // halves the list, so stepping through a long selection stays linear.
    if (const auto found = std::lower_bound(index.begin(), index.end(), path);
        found != index.end() && *found == path) {
        return static_cast<std::size_t>(found - index.begin());
    }
    const auto it = std::find(index.begin(), index.end(), path);
    if (it == index.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - index.begin());
}

// The walk of the children [first, end) of `element`, entered as `walk` says.
void collect_paths(const Element& element, Walk walk, std::size_t first, std::size_t end,
                   richedit::BlockPath& path, std::vector<richedit::BlockPath>& out) {
    // Iterative: block containers may nest as deep as the reader accepts.
    struct Frame {
        const Element* element;
        std::size_t next;
        std::size_t end;
        Walk walk;
    };
    const std::size_t base_depth = path.size();
    std::vector<Frame> stack{{&element, first, std::min(end, element.children.size()), walk}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Element& current = *top.element;
        if (top.next >= top.end) {
            stack.pop_back();
            if (path.size() > base_depth) {
                path.pop_back();
            }
            continue;
        }
        const std::size_t i = top.next++;
        const Node& node = current.children[i];
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        std::optional<Walk> enter;
        switch (top.walk) {
        case Walk::ListItems:
            if (is_text_element(child, "list-item") || is_text_element(child, "list-header")) {
                enter = Walk::All;
            }
            break;
        case Walk::Cells:
            if (is_element(child, Ns::Table, "table-cell")) {
                enter = Walk::All;
            }
            break;
        case Walk::FirstTextBox:
            if (is_element(child, Ns::Draw, "text-box")) {
                enter = Walk::All;
                top.next = top.end; // only the first text box
            }
            break;
        case Walk::All:
            if (is_block_element(child)) {
                path.push_back(i);
                out.push_back(path);
                path.pop_back();
            } else if (is_text_element(child, "list")) {
                enter = Walk::ListItems;
            } else if (is_element(child, Ns::Table, "table") ||
                       is_element(child, Ns::Table, "table-header-rows") ||
                       is_element(child, Ns::Table, "table-rows") ||
                       is_element(child, Ns::Table, "table-row-group")) {
                enter = Walk::All;
            } else if (is_element(child, Ns::Table, "table-row")) {
                enter = Walk::Cells;
            } else if (is_element(child, Ns::Draw, "frame")) {
                enter = Walk::FirstTextBox;
            } else if (child.name.ns.tag == Ns::Draw || is_block_container(child)) {
                enter = Walk::All;
            }
            break;
        }
        if (enter) {
            path.push_back(i);
            stack.push_back({&child, 0, child.children.size(), *enter});
        }
    }
}

// How the walk enters the children of an element it reached.
Walk walk_into(const Element& element) {
    if (is_text_element(element, "list")) {
        return Walk::ListItems;
    }
    if (is_element(element, Ns::Table, "table-row")) {
        return Walk::Cells;
    }
    if (is_element(element, Ns::Draw, "frame")) {
        return Walk::FirstTextBox;
    }
    return Walk::All;
}

} // namespace

namespace detail_bridge {

bool follow_in_index(const Element* text, const richedit::BlockPath& scope_prefix,
                     const TreeChange& change, std::vector<richedit::BlockPath>& paths) {
    if (text == nullptr || change.parent == nullptr) {
        return false;
    }
    // The changed children's parent, by the path the change came down.
    richedit::BlockPath prefix;
    prefix.reserve(change.enclosing.size() + 1);
    const Element* parent = text;
    // The screen's account of a change may start at the document's root: the index starts at
    // office:text.
    auto below_text = std::find_if(change.enclosing.begin(), change.enclosing.end(),
                                   [&](const auto& step) { return step.first == text; });
    for (const auto& [container, index] :
         std::ranges::subrange(below_text, change.enclosing.end())) {
        if (container != parent || index >= parent->children.size() ||
            !parent->children[index].is_element()) {
            return false;
        }
        prefix.push_back(index);
        parent = &parent->children[index].as_element();
    }
    // A frame's walk takes its first text box only, which a change among its children may move.
    const Walk walk = walk_into(*parent);
    if (parent != change.parent || walk == Walk::FirstTextBox ||
        change.first + change.after > parent->children.size()) {
        return false;
    }
    // A change above the blocks the model is kept to may move them all.
    if (prefix.size() < scope_prefix.size() || !starts_with(prefix, scope_prefix)) {
        return false;
    }
    const std::size_t depth = prefix.size();
    prefix.push_back(change.first);
    const auto from = std::lower_bound(paths.begin(), paths.end(), prefix);
    prefix.back() = change.first + change.before;
    const auto to = std::lower_bound(from, paths.end(), prefix);
    prefix.pop_back();
    // The blocks behind the changed children in the same parent move with them.
    const std::ptrdiff_t moved =
        static_cast<std::ptrdiff_t>(change.after) - static_cast<std::ptrdiff_t>(change.before);
    if (moved != 0) {
        for (auto it = to; it != paths.end() && starts_with(*it, prefix); ++it) {
            (*it)[depth] =
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>((*it)[depth]) + moved);
        }
    }
    std::vector<richedit::BlockPath> added;
    collect_paths(*parent, walk, change.first, change.first + change.after, prefix, added);
    const auto place = from - paths.begin();
    const auto removed = to - from;
    const auto common =
        std::min<std::ptrdiff_t>(removed, static_cast<std::ptrdiff_t>(added.size()));
    std::move(added.begin(), added.begin() + common, paths.begin() + place);
    if (removed > common) {
        paths.erase(paths.begin() + place + common, paths.begin() + place + removed);
    } else {
        paths.insert(paths.begin() + place + common,
                     std::make_move_iterator(added.begin() + common),
                     std::make_move_iterator(added.end()));
    }
    return true;
}

} // namespace detail_bridge

Element* resolve_block(EditorModel& model, const richedit::BlockPath& path) {
    Element* root = detail_bridge::edit_root(model);
    if (root == nullptr) {
        return nullptr;
    }
    Element* block = xml::element_at(*root, path);
    return block != nullptr && is_block_element(*block) ? block : nullptr;
}

void collect_block_paths(const Element& element, richedit::BlockPath& path,
                         std::vector<richedit::BlockPath>& out) {
    collect_paths(element, Walk::All, 0, element.children.size(), path, out);
}

const std::vector<richedit::BlockPath>& block_index(EditorModel& model) {
    if (model.index) {
        return *model.index;
    }
    // A frame makes a new model; walking a long body for each would cost every frame as much as
    // an edit. Nothing changes the tree without moving the generation (an edit taken back drops
    // the kept index, since its walk may have seen the tree half way).
    if (const std::optional<KeptBlockIndex>& kept = model.history.block_index;
        kept && kept->generation == model.history.generation && kept->root == &model.root &&
        kept->base_path == model.base_path && kept->scope_prefix == model.scope_prefix) {
        model.index = kept->paths;
        return *model.index;
    }
    std::vector<richedit::BlockPath> paths;
    if (const Element* root = detail_bridge::edit_root(model)) {
        richedit::BlockPath accumulator;
        collect_block_paths(*root, accumulator, paths);
        if (!model.scope_prefix.empty()) {
            std::erase_if(paths, [&](const richedit::BlockPath& p) {
                return !starts_with(p, model.scope_prefix);
            });
        }
    }
    auto kept = std::make_shared<std::vector<richedit::BlockPath>>(std::move(paths));
    model.index = kept;
    model.history.block_index =
        KeptBlockIndex{model.history.generation, &model.root, model.base_path, model.scope_prefix,
                       std::move(kept)};
    return *model.index;
}

std::optional<std::string> block_text(EditorModel& model, const richedit::BlockPath& path) {
    const Element* block = resolve_block(model, path);
    if (block == nullptr) {
        return std::nullopt;
    }
    std::string text;
    append_plain_text(*block, text);
    return text;
}

std::optional<richedit::BlockPath> first_block(EditorModel& model) {
    const auto& index = block_index(model);
    if (index.empty()) {
        return std::nullopt;
    }
    return index.front();
}

std::optional<richedit::BlockPath> last_block(EditorModel& model) {
    const auto& index = block_index(model);
    if (index.empty()) {
        return std::nullopt;
    }
    return index.back();
}

std::optional<richedit::BlockPath>
neighbour_block(EditorModel& model, const richedit::BlockPath& path, std::ptrdiff_t step) {
    const auto& index = block_index(model);
    const auto at = index_of(index, path);
    if (!at) {
        return std::nullopt;
    }
    const auto target = static_cast<std::ptrdiff_t>(*at) + step;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(index.size())) {
        return std::nullopt;
    }
    return index[static_cast<std::size_t>(target)];
}

std::vector<richedit::BlockPath> block_paths_between(EditorModel& model, std::size_t first,
                                                     std::size_t count) {
    const auto& index = block_index(model);
    first = std::min(first, index.size());
    count = std::min(count, index.size() - first);
    return {index.begin() + static_cast<std::ptrdiff_t>(first),
            index.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

std::optional<std::pair<std::size_t, std::size_t>>
block_places(EditorModel& model, const richedit::BlockPath& a, const richedit::BlockPath& b) {
    const auto& index = block_index(model);
    const auto i = index_of(index, a);
    const auto j = index_of(index, b);
    if (!i || !j) {
        return std::nullopt;
    }
    return std::pair{std::min(*i, *j), std::max(*i, *j)};
}

std::optional<std::vector<richedit::BlockPath>>
selected_block_paths(EditorModel& model, const richedit::EditorSelection& selection) {
    const auto& index = block_index(model);
    const auto i = index_of(index, selection.anchor.path);
    const auto j = index_of(index, selection.cursor.path);
    if (!i || !j) {
        return std::nullopt;
    }
    const std::size_t lo = std::min(*i, *j);
    return block_paths_between(model, lo, std::max(*i, *j) + 1 - lo);
}

std::optional<std::vector<BlockRange>> selected_block_ranges(EditorModel& model,
                                                             const richedit::EditorPosition& start,
                                                             const richedit::EditorPosition& end) {
    const auto& index = block_index(model);
    const auto i = index_of(index, start.path);
    const auto j = index_of(index, end.path);
    if (!i || !j) {
        return std::nullopt;
    }
    if (*j + 1 < *i) {
        return std::nullopt; // the end lies two or more blocks before the start
    }
    const std::size_t n = *j + 1 - *i;
    std::vector<BlockRange> ranges;
    ranges.reserve(n);
    // Each path is copied once and each block found from office:text, found once: a selection
    // of a whole long document asks this of every block.
    const Element* root = detail_bridge::edit_root(model);
    for (std::size_t k = *i; k < *i + n; ++k) {
        const richedit::BlockPath& path = index[k];
        std::size_t length = 0;
        if (const Element* block = root != nullptr ? xml::element_at(*root, path) : nullptr;
            block != nullptr && is_block_element(*block)) {
            length = char_count(*block);
        }
        BlockRange range{path, path == start.path ? start.offset : 0,
                         path == end.path ? end.offset : length};
        range.end = std::max(range.end, range.start);
        ranges.push_back(std::move(range));
    }
    return ranges;
}

std::vector<std::size_t> join_paths(const std::vector<std::size_t>& prefix,
                                    const std::vector<std::size_t>& path) {
    std::vector<std::size_t> joined;
    joined.reserve(prefix.size() + path.size());
    joined.insert(joined.end(), prefix.begin(), prefix.end());
    joined.insert(joined.end(), path.begin(), path.end());
    return joined;
}

} // namespace lumo::edit
