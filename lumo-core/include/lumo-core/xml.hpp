#pragma once
// The XML element tree every part of a document lives in, with its reader and writer.
//
// Trees keep what the writer needs to give a part back as it was read: prefixes, attribute
// order, comments, CDATA sections, processing instructions and the empty-element form.
// Every walk over a tree (destroying, cloning, comparing, writing, collecting text) is
// iterative, so a tree as deep as the reader accepts never exhausts the stack; xml::walk is the
// one depth-first walk the other modules use.

#include "lumo-core/document_error.hpp"
#include "lumo-core/namespace.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lumo {

enum class NodeKind : std::uint8_t {
    Element = 0,
    Text = 1,
    CData = 2,
    Comment = 3,
    ProcessingInstruction = 4,
};

struct Element;

// One child of an element: an element, or a text, CDATA, comment or processing instruction
// holding one string.
struct Node {
    NodeKind kind = NodeKind::Text;
    std::unique_ptr<Element> element; // set exactly when kind == Element
    std::string text;                 // the string of the other kinds

    static Node make_element(Element e);
    static Node make_text(std::string s);
    static Node make_cdata(std::string s);
    static Node make_comment(std::string s);
    static Node make_pi(std::string s);

    bool is_element() const { return kind == NodeKind::Element; }
    Element& as_element() { return *element; }
    const Element& as_element() const { return *element; }
};

struct Element {
    QName name;
    std::vector<Attribute> attributes;
    std::vector<Node> children;
    bool empty = false; // read as "<x/>"; written so only while it has no children

    Element() = default;
    explicit Element(QName n, bool empty_form = false) : name(std::move(n)), empty(empty_form) {}
    Element(Element&&) noexcept = default;
    Element& operator=(Element&& other) noexcept;
    Element(const Element&) = delete; // copies are deep and explicit: xml::clone_element
    Element& operator=(const Element&) = delete;
    ~Element();

    // Every element of a tree is a node of its own: they come from slabs of equal slots, with
    // no header each, and a freed slot is the next one handed out.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

inline Node Node::make_element(Element e) {
    return {NodeKind::Element, std::make_unique<Element>(std::move(e)), {}};
}
inline Node Node::make_text(std::string s) {
    return {NodeKind::Text, nullptr, std::move(s)};
}
inline Node Node::make_cdata(std::string s) {
    return {NodeKind::CData, nullptr, std::move(s)};
}
inline Node Node::make_comment(std::string s) {
    return {NodeKind::Comment, nullptr, std::move(s)};
}
inline Node Node::make_pi(std::string s) {
    return {NodeKind::ProcessingInstruction, nullptr, std::move(s)};
}

namespace xml {

// --- walking a tree ------------------------------------------------------------------------

// Where a walk goes after a node was entered.
enum class Walk : std::uint8_t {
    Into, // into the node's children (an element's; other nodes have none)
    Over, // on to the node's next sibling, past its children
    Stop, // nowhere: the walk ends
};

namespace walk_detail {

template <class NodeT, class Enter, class Leave>
bool walk_impl(std::span<NodeT> nodes, Enter& enter, Leave& leave) {
    using ElementT = std::conditional_t<std::is_const_v<NodeT>, const Element, Element>;
    struct Frame {
        ElementT* element; // null for the nodes the walk began with
        std::span<NodeT> children;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({nullptr, nodes, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.children.size()) {
            ElementT* done = top.element;
            stack.pop_back();
            if (done != nullptr) {
                leave(*done);
            }
            continue;
        }
        const std::size_t index = top.next++;
        NodeT& node = top.children[index];
        Walk next = Walk::Into;
        if constexpr (std::is_void_v<std::invoke_result_t<Enter&, NodeT&, std::size_t>>) {
            enter(node, index);
        } else {
            next = enter(node, index);
        }
        if (next == Walk::Stop) {
            return false;
        }
        // The children are taken after `enter`, which may have changed them; `top` is not used
        // after the push.
        if (next == Walk::Into && node.is_element()) {
            ElementT& element = node.as_element();
            stack.push_back({&element, std::span<NodeT>(element.children), 0});
        }
    }
    return true;
}

struct NoLeave {
    void operator()(const Element&) const {}
};

} // namespace walk_detail

// Visits the nodes below `root` (not `root` itself) depth first in document order, without
// recursion, so a tree as deep as the reader accepts never exhausts the stack:
// `enter(node, index)` for every node it reaches, `index` being the node's place among its
// siblings, and `leave(element)` after the children of every element it went into. `enter`
// returns where to go next (Walk::Into when it returns nothing). While the walk is below an
// element, `enter` and `leave` may change the nodes they are handed but not the child lists
// that hold them. False when `enter` stopped the walk.
template <class Enter, class Leave = walk_detail::NoLeave>
bool walk(const Element& root, Enter&& enter, Leave&& leave = {}) {
    return walk_detail::walk_impl(std::span<const Node>(root.children), enter, leave);
}
template <class Enter, class Leave = walk_detail::NoLeave>
bool walk(Element& root, Enter&& enter, Leave&& leave = {}) {
    return walk_detail::walk_impl(std::span<Node>(root.children), enter, leave);
}
// The same walk over a list of sibling nodes, themselves included.
template <class Enter, class Leave = walk_detail::NoLeave>
bool walk_nodes(std::span<const Node> nodes, Enter&& enter, Leave&& leave = {}) {
    return walk_detail::walk_impl(nodes, enter, leave);
}
template <class Enter, class Leave = walk_detail::NoLeave>
bool walk_nodes(std::span<Node> nodes, Enter&& enter, Leave&& leave = {}) {
    return walk_detail::walk_impl(nodes, enter, leave);
}
template <class Enter, class Leave = walk_detail::NoLeave>
bool walk_nodes(const std::vector<Node>& nodes, Enter&& enter, Leave&& leave = {}) {
    return walk_detail::walk_impl(std::span<const Node>(nodes), enter, leave);
}
template <class Enter, class Leave = walk_detail::NoLeave>
bool walk_nodes(std::vector<Node>& nodes, Enter&& enter, Leave&& leave = {}) {
    return walk_detail::walk_impl(std::span<Node>(nodes), enter, leave);
}

// The line written before every rewritten XML part.
inline constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The most spaces one text:s stands for; larger counts are capped wherever text is counted.
inline constexpr std::uint64_t MAX_SPACE_COUNT = 256;

// --- queries -----------------------------------------------------------------------------

// `s` without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view s);
// An unsigned decimal number after trimming: an optional "+", one or more ASCII digits,
// at most 2^64 - 1.
std::optional<std::uint64_t> parse_usize(std::string_view text);

std::optional<std::string_view> attribute(const std::vector<Attribute>& attributes,
                                          const Namespace& ns, std::string_view local);
std::optional<std::uint64_t> attribute_usize(const std::vector<Attribute>& attributes,
                                             const Namespace& ns, std::string_view local);
bool has_name(const Element& element, const Namespace& ns, std::string_view local);

const Element* find_child(const std::vector<Node>& children, const Namespace& ns,
                          std::string_view local);
Element* find_child(std::vector<Node>& children, const Namespace& ns, std::string_view local);
const Element* find_child(const Element& parent, const Namespace& ns, std::string_view local);
Element* find_child(Element& parent, const Namespace& ns, std::string_view local);

// The node that child indices lead to from `base` (every child node counts), or null when one
// does not; null for the empty path.
const Node* node_at(const Element& base, std::span<const std::size_t> path);
Node* node_at(Element& base, std::span<const std::size_t> path);
// The element that child indices lead to from `base` (`base` itself for the empty path), or null
// when they lead to no element.
const Element* element_at(const Element& base, std::span<const std::size_t> path);
Element* element_at(Element& base, std::span<const std::size_t> path);

// The number of spaces a text:s element stands for: its text:c (1 when absent or
// unreadable), capped at MAX_SPACE_COUNT. The one count every counter of characters uses.
std::uint64_t space_count(const Element& s);
// a + b, saturating instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

void append_text_content(const Element& element, std::string& out);
std::string text_content(const Element& element);

// The bytes the elements alive now take in their slots, and the bytes of the slabs holding those
// slots, which stay for reuse; 0 in a sanitizer build, where each element is allocated on its
// own. The slabs are mapped apart from malloc: its figures count neither. For measuring.
std::size_t element_slot_bytes();
std::size_t element_slab_bytes();

// --- copies and comparison ---------------------------------------------------------------

Element clone_element(const Element& element);
std::vector<Attribute> clone_attributes(const std::vector<Attribute>& attributes);
std::vector<Node> clone_nodes(const std::vector<Node>& nodes);
Node clone_node(const Node& node);
bool elements_equal(const Element& a, const Element& b);

// --- building ------------------------------------------------------------------------------

// A new element in the empty-element form, with no attributes and no children.
Element new_element(QName name);
// Appends a child and clears the empty-element mark, so the element is written with an end tag.
void append_child(Element& parent, Node child);
void append_child(Element& parent, Element child);

// --- namespaces in a tree ------------------------------------------------------------------

// The namespace declarations (xmlns attributes) in force where the node at `path` below `root`
// stands: those of `root` and of every element on the way down to it, outermost first, the node's
// own not included. A path that cannot be followed gives those of the part that can.
std::vector<Attribute> declarations_in_scope(const Element& root,
                                             std::span<const std::size_t> path);

// Makes every name of `element` and of everything below it read back in the namespace it holds,
// where `in_scope` (xmlns attributes, outermost first) are the declarations in force around the
// element. A name whose prefix is bound to another namespace there, or to none, takes a prefix
// that is bound to its namespace, or else its prefix is declared on the element that uses it.
// Nothing changes in a subtree whose names all read back already.
void bind_names(Element& element, const std::vector<Attribute>& in_scope);

// --- reading and writing -------------------------------------------------------------------

// Parses one package part; `part_name` serves only in the error.
std::expected<Element, DocumentError> parse_xml(std::string_view bytes, std::string_view part_name);

void write_qname(std::string& out, const QName& name);
void write_xml(std::string& out, const Element& element);

} // namespace xml

namespace ns {
// declare_namespace on a root element's attributes.
inline bool declare_namespace(Element& root, const Namespace& n) {
    return declare_namespace(root.attributes, n);
}
} // namespace ns
} // namespace lumo
