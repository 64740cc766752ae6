/*
 * Turns a paragraph's inline tree into a flat list of runs and keeps nodes valid when they move
 * between elements. The run path starts at classify, which sorts a node into a leaf kind;
 * leaf_length gives that kind its character count, and append_runs adds the counts up into offsets
 * while recording each run's child-index path. Nesting is measured separately, so split_paragraph,
 * for one, refuses deep content before it builds runs. The remaining helpers deal with identifiers
 * and namespace declarations on elements that are copied or moved.
 */
#include "edit/edit_detail.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace lumo::edit::detail {

// The path is relative to base, and an empty one is refused because base cannot remove itself.
// Later siblings shift down by one: after removing {0}, the node that was at {1} is at {0}, so
// paths held across the call go stale.
bool remove_at(Element& base, std::span<const std::size_t> path) {
    if (path.empty()) {
        return false;
    }
    Element* parent = xml::element_at(base, path.first(path.size() - 1));
    if (parent == nullptr || path.back() >= parent->children.size()) {
        return false;
    }
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(path.back()));
    return true;
}

namespace {

// The prefixes the names below an element use: "" stands for the default namespace of an
// unprefixed element name. Attributes without a prefix use none.
std::set<std::string> used_prefixes(const Element& top) {
    std::set<std::string> used;
    auto add = [&](const Element& e) {
        used.insert(std::string(e.name.prefix.value_or("")));
        for (const Attribute& a : e.attributes) {
            // Declarations are skipped because they bind a prefix rather than use one.
            if (a.name.prefix && a.name.ns.tag != Ns::Xmlns) {
                used.insert(a.name.prefix->str());
            }
        }
    };
    add(top);
    xml::walk(top, [&](const Node& child, std::size_t) {
        if (child.is_element()) {
            add(child.as_element());
        }
    });
    return used;
}

// The prefix a declaration binds; "" for the default namespace.
std::string declared_prefix(const Attribute& declaration) {
    // In xmlns:a="..." the bound prefix is the local name, a; a plain xmlns="..." has no prefix
    // and binds the default namespace.
    return declaration.name.prefix ? declaration.name.local.str() : std::string();
}

} // namespace

// Copies onto the moved element those declarations of the elements in left that its subtree uses.
// The elements are read from last to first and the first binding found for a prefix wins, so the
// innermost must come last. With left = {outer, inner} both declaring a, the value from inner is
// taken.
void carry_declarations(Node& moved, std::span<const Element* const> left) {
    if (!moved.is_element() || left.empty()) {
        return;
    }
    Element& element = moved.as_element();
    // Seeded with the element's own declarations, which must not be overridden or repeated.
    std::set<std::string> declared;
    for (const Attribute& a : element.attributes) {
        if (a.name.ns.tag == Ns::Xmlns) {
            declared.insert(declared_prefix(a));
        }
    }
    std::set<std::string> used;
    bool walked = false;
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
        for (const Attribute& a : (*it)->attributes) {
            if (a.name.ns.tag != Ns::Xmlns) {
                continue;
            }
            const std::string prefix = declared_prefix(a);
            if (declared.contains(prefix)) {
                continue;
            }
            // The subtree is walked at most once, and not at all if left has no new prefix to
            // offer.
            if (!walked) {
                used = used_prefixes(element);
                walked = true;
            }
            if (used.contains(prefix)) {
                element.attributes.push_back(Attribute{a.name, a.value});
                declared.insert(prefix);
            }
        }
    }
}

bool is_text_element(const Element& element, std::string_view local) {
    return element.name.ns.tag == Ns::Text && element.name.local == local;
}

void demote_cdata_if_unwritable(Node& node) {
    // The sequence ]]> would end a CDATA section early, whereas a text node can carry it escaped.
    if (node.kind == NodeKind::CData && node.text.find("]]>") != std::string::npos) {
        node.kind = NodeKind::Text;
    }
}

bool is_id_attribute(const Attribute& attribute) {
    if (attribute.name.local != "id") {
        return false;
    }
    // The text namespace is matched by its tag, so its prefix may vary; xml is a reserved prefix
    // and can be compared directly.
    return attribute.name.ns.tag == Ns::Text || attribute.name.prefix == "xml";
}

void remove_ids(Element& element) {
    // Touches the element's own attributes, not those of its descendants; split_paragraph handles
    // the inner containers through drop_copied_ids.
    std::erase_if(element.attributes, is_id_attribute);
}

Leaf classify(const Node& node) {
    switch (node.kind) {
    case NodeKind::Text:
    case NodeKind::CData:
        return Leaf::Text;
    case NodeKind::Comment:
    case NodeKind::ProcessingInstruction:
        return Leaf::Markup;
    case NodeKind::Element:
        break;
    }
    const Element& e = node.as_element();
    if (e.name.ns.tag == Ns::Text) {
        if (e.name.local == "s") {
            return Leaf::Spaces;
        }
        if (e.name.local == "tab") {
            return Leaf::Tab;
        }
        if (e.name.local == "line-break") {
            return Leaf::LineBreak;
        }
        // An inline container without children has nothing to descend into, so it falls through to
        // Other and counts as a leaf of length zero.
        if (!e.children.empty() && is_inline_container(e)) {
            return Leaf::OpenContainer;
        }
    }
    return Leaf::Other;
}

std::size_t leaf_length(const Node& node, Leaf leaf) {
    switch (leaf) {
    case Leaf::Text:
        return utf8::count(node.text);
    case Leaf::Spaces:
        // One element can stand for several characters, so an offset may fall inside it.
        return static_cast<std::size_t>(xml::space_count(node.as_element()));
    case Leaf::Tab:
    case Leaf::LineBreak:
        return 1;
    case Leaf::Other:
    case Leaf::Markup:
    case Leaf::OpenContainer:
        return 0;
    }
    return 0;
}

// Returns 0 for an element without children, and 2 for one holding a container with text in it.
// Past the limit the walk stops at once and the result is limit + 1, whatever the real depth.
std::size_t inline_depth(const Element& element, std::size_t limit) {
    // The depth of the children the walk reaches next: `element`'s own are at depth 1.
    std::size_t depth = 1;
    std::size_t deepest = 0;
    const bool whole = xml::walk(
        element,
        [&](const Node& child, std::size_t) {
            deepest = std::max(deepest, depth);
            if (deepest > limit) {
                return xml::Walk::Stop;
            }
            if (!is_open_container(child)) {
                return xml::Walk::Over;
            }
            // Raised on entering a container and lowered by the leave callback, so siblings are
            // measured at the same depth.
            ++depth;
            return xml::Walk::Into;
        },
        [&](const Element&) { --depth; });
    return whole ? deepest : limit + 1;
}

bool too_deep(const Element& paragraph) {
    return inline_depth(paragraph, MAX_INLINE_DEPTH) > MAX_INLINE_DEPTH;
}

bool too_deep(std::span<const Node> nodes) {
    for (const Node& node : nodes) {
        // These nodes will become children of a paragraph, one level further down, hence >= here:
        // content already MAX_INLINE_DEPTH deep inside a container would end up one past the
        // limit.
        if (is_open_container(node) &&
            inline_depth(node.as_element(), MAX_INLINE_DEPTH) >= MAX_INLINE_DEPTH) {
            return true;
        }
    }
    return false;
}

namespace {

RunKind run_kind(Leaf leaf) {
    switch (leaf) {
    case Leaf::Text:
        return RunKind::Text;
    case Leaf::Spaces:
        return RunKind::Spaces;
    case Leaf::Tab:
        return RunKind::Tab;
    case Leaf::LineBreak:
        return RunKind::LineBreak;
    case Leaf::Other:
    case Leaf::Markup:
    case Leaf::OpenContainer:
        break;
    }
    return RunKind::Other;
}

} // namespace

// Continues from the caller's prefix and offset: prefix is restored on return, while offset is
// advanced past the element. Text "ab", a tab and "c" starting at 0 give runs at 0, 2 and 3 and
// leave offset at 4.
void append_runs(const Element& element, ContentPath& prefix, std::size_t& offset,
                 std::vector<TextRun>& runs, MarkupRuns markup) {
    walk_inline(
        element,
        [&](const Node& node, Leaf kind, std::size_t index) {
            // Skipping a node leaves the indexes of its siblings unchanged, so the paths of the
            // other runs still hold.
            if (kind == Leaf::Markup && markup == MarkupRuns::Skip) {
                return;
            }
            const std::size_t length = leaf_length(node, kind);
            prefix.push_back(index);
            runs.push_back({run_kind(kind), length, prefix, offset});
            prefix.pop_back();
            // Saturates so that a huge space count cannot wrap and make later offsets smaller than
            // earlier ones.
            offset = xml::saturating_add(offset, length);
        },
        [&](const Element&, std::size_t index) { prefix.push_back(index); },
        [&](const Element&) { prefix.pop_back(); });
}

std::vector<TextRun> split_runs(const Element& paragraph) {
    std::vector<TextRun> runs;
    ContentPath prefix;
    std::size_t offset = 0;
    // Markup is listed too, as zero-length runs. The paths index into the paragraph's current
    // children and stop matching once those change.
    append_runs(paragraph, prefix, offset, runs, MarkupRuns::List);
    return runs;
}

} // namespace lumo::edit::detail

namespace lumo::edit {

bool nests_too_deep(const Element& paragraph) {
    return detail::too_deep(paragraph);
}

void bind_names_at(Element& root, std::span<const std::size_t> path) {
    Element* element = xml::element_at(root, path);
    if (element == nullptr) {
        return;
    }
    // The declarations are gathered along the path from root, since a prefix used here may be
    // bound on an ancestor.
    xml::bind_names(*element, xml::declarations_in_scope(root, path));
}

} // namespace lumo::edit
