/*
 * Gives XML elements their storage and release, and offers the lookup, path, text, copy, compare
 * and append operations on the trees they form. In ordinary builds elements made with new come
 * from a process-wide slot pool guarded by a mutex; sanitizer builds use the global heap instead.
 * Copying, comparing and destroying keep their own stack of pending elements, so the depth of a
 * document does not become depth of calls. Lookups return pointers or views into the tree they
 * were given, which last only as long as that part of the tree is left alone.
 */
#include "huge_pages.hpp"
#include "lumo-core/xml.hpp"

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace lumo {
namespace {

// Moves the element children out of `nodes` so they can be released one by one.
void take_elements(std::vector<Node>& nodes, std::vector<std::unique_ptr<Element>>& pending) {
    // The nodes stay in the vector with a null element pointer, so a later look at the same vector
    // finds no element child.
    for (Node& n : nodes) {
        if (n.element) {
            pending.push_back(std::move(n.element));
        }
    }
}

// Lets the destructor return at once for leaves, for elements holding only text, and for elements
// whose children were already taken.
bool has_element_child(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
        if (n.element) {
            return true;
        }
    }
    return false;
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_ELEMENTS_WATCHED 1
#endif
#endif
#if defined(QELT_SANITIZED) || defined(__SANITIZE_ADDRESS__)
// Both conditions may hold in one build; defining the macro again with the same value is allowed.
#define LUMO_ELEMENTS_WATCHED 1
#endif

#ifndef LUMO_ELEMENTS_WATCHED
namespace {

// Slots for elements. Freed slots are kept for the next element, so a long editing session
// reuses what it frees; the slabs stay for the life of the process, as much as the largest
// set of elements ever held at once.
class ElementSlots {
  public:
    // Prefers the most recently freed slot, then the unused rest of the newest slab, and maps a
    // new slab when both are exhausted.
    void* take() {
        const std::scoped_lock lock(mutex_);
        ++in_use_;
        if (free_ != nullptr) {
            // The link lies in the slot's own first bytes, so it must be read before the slot is
            // handed out and overwritten.
            Free* slot = free_;
            free_ = slot->next;
            return slot;
        }
        // Both pointers start out null and therefore equal, so the first call maps the first slab
        // through this same branch.
        if (next_ == slab_end_) {
            // Not cleared: every slot is written by the element put in it.
            next_ = static_cast<Slot*>(memory::map_huge_aligned(SLAB_BYTES));
            slab_end_ = next_ + SLOTS_PER_SLAB;
            ++slabs_;
        }
        return next_++;
    }
    // The element must already be destroyed: its bytes are reused for the free-list link. The old
    // head is read into the new link before free_ is changed, so the list stays whole.
    void give_back(void* p) {
        const std::scoped_lock lock(mutex_);
        --in_use_;
        free_ = ::new (p) Free{free_};
    }
    std::size_t in_use() {
        const std::scoped_lock lock(mutex_);
        return in_use_;
    }
    std::size_t slabs() {
        const std::scoped_lock lock(mutex_);
        return slabs_;
    }

  private:
    struct Free {
        Free* next;
    };
    // Sized and aligned like an Element, so neighbouring slots in a slab need no padding and a
    // freed one has room for the link.
    struct Slot {
        alignas(Element) std::byte bytes[sizeof(Element)];
    };

  public:
    // A large document takes hundreds of thousands of elements: their slabs come as huge pages
    // where the kernel gives them.
    static constexpr std::size_t SLAB_BYTES = memory::HUGE_PAGE_BYTES;
    // The division rounds down, so a tail shorter than one slot stays unused. With a slab of 1000
    // bytes and slots of 300, there would be 3 slots and 100 spare bytes.
    static constexpr std::size_t SLOTS_PER_SLAB = SLAB_BYTES / sizeof(Slot);

  private:
    std::mutex mutex_;
    Free* free_ = nullptr;
    // The range from next_ to slab_end_ is the part of the newest slab not yet handed out; freed
    // slots go to free_ and do not return to this range.
    Slot* next_ = nullptr;
    Slot* slab_end_ = nullptr;
    std::size_t slabs_ = 0;
    std::size_t in_use_ = 0;
};

ElementSlots& element_slots() {
    // Never destroyed: elements of static trees may go after it would.
    static ElementSlots* slots = new ElementSlots();
    return *slots;
}

} // namespace

// A class derived from Element may ask for a different size, which would not fit the slots, so
// that request goes to the global heap.
void* Element::operator new(std::size_t size) {
    if (size != sizeof(Element)) {
        return ::operator new(size);
    }
    return element_slots().take();
}

// Must make the same size test as operator new, because a heap block put on the free list, or a
// slot passed to the heap, would corrupt either one.
void Element::operator delete(void* p, std::size_t size) noexcept {
    if (p == nullptr) {
        return;
    }
    if (size != sizeof(Element)) {
        ::operator delete(p);
        return;
    }
    element_slots().give_back(p);
}

// Counts elements obtained through operator new; one held by value, as a local or a member, takes
// no slot.
std::size_t xml::element_slot_bytes() {
    return element_slots().in_use() * sizeof(Element);
}

// Does not fall when elements are freed, since slabs are kept. The gap to element_slot_bytes is
// memory waiting for reuse, apart from slab tails.
std::size_t xml::element_slab_bytes() {
    return element_slots().slabs() * ElementSlots::SLAB_BYTES;
}
#else
// The sanitizers watch every element on its own.
void* Element::operator new(std::size_t size) {
    return ::operator new(size);
}
void Element::operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}

// There are no slots or slabs in this build, so both figures are zero however many elements exist.
std::size_t xml::element_slot_bytes() {
    return 0;
}

std::size_t xml::element_slab_bytes() {
    return 0;
}
#endif

Element::~Element() {
    // Released without recursion: a chain as deep as the reader accepts must not overflow.
    if (!has_element_child(children)) {
        return;
    }
    std::vector<std::unique_ptr<Element>> pending;
    take_elements(children, pending);
    while (!pending.empty()) {
        // The popped element loses its element children to the list before it is destroyed at the
        // end of the round, so its own destructor returns at the first check. For a chain a > b >
        // c, destroying a queues b, then b's round queues c, and c's round queues nothing.
        std::unique_ptr<Element> e = std::move(pending.back());
        pending.pop_back();
        take_elements(e->children, pending);
    }
}

Element& Element::operator=(Element&& other) noexcept {
    if (this != &other) {
        // Emptying this element first also keeps `other` alive when it lies inside this element's
        // own subtree: `old` holds that subtree until the fields below have been taken.
        Element old(std::move(*this)); // released iteratively when it goes out of scope
        name = std::move(other.name);
        attributes = std::move(other.attributes);
        children = std::move(other.children);
        empty = other.empty;
    }
    return *this;
}

namespace xml {

// The prefix plays no part in the match, and the first hit wins. An attribute with an empty value
// gives an empty view, distinct from the nullopt of an absent one. The view points into the
// attribute's own string.
std::optional<std::string_view> attribute(const std::vector<Attribute>& attributes,
                                          const Namespace& ns, std::string_view local) {
    for (const Attribute& a : attributes) {
        if (a.name.local == local && a.name.ns == ns) {
            return std::string_view(a.value);
        }
    }
    return std::nullopt;
}

namespace {

// Unicode white space, as trimmed from both ends of numbers and media types.
std::size_t white_space_length(std::string_view s, std::size_t i, bool backwards) {
    // Returns the byte length of the white-space character starting (or ending) at i, or 0.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Reads the byte at i unchecked, so the caller must pass i below the size. Longer sequences
    // check that their remaining bytes exist, so a truncated one at the end counts as no white
    // space.
    if (!backwards) {
        unsigned char c = byte(i);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            return 1;
        }
        if (c == 0xC2 && i + 1 < s.size() && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) {
            return 2;
        }
        if (c == 0xE1 && i + 2 < s.size() && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) {
            return 3;
        }
        // Covers U+2000 to U+200A, U+2028, U+2029, U+202F and U+205F. The zero-width space U+200B,
        // bytes E2 80 8B, falls just outside the range.
        if (c == 0xE2 && i + 2 < s.size()) {
            unsigned char b1 = byte(i + 1), b2 = byte(i + 2);
            if (b1 == 0x80 &&
                ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
                return 3;
            }
            if (b1 == 0x81 && b2 == 0x9F) {
                return 3;
            }
        }
        if (c == 0xE3 && i + 2 < s.size() && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) {
            return 3;
        }
        return 0;
    }
    // backwards: i is one past the end of the candidate
    if (i >= 1) {
        unsigned char c = byte(i - 1);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            return 1;
        }
    }
    if (i >= 2 && byte(i - 2) == 0xC2 && (byte(i - 1) == 0x85 || byte(i - 1) == 0xA0)) {
        return 2;
    }
    // Runs the forward test on the last three bytes, so the list of three-byte characters is kept
    // in one place.
    if (i >= 3 && white_space_length(s, i - 3, false) == 3) {
        return 3;
    }
    return 0;
}

} // namespace

// Returns a view into `s`. For input that is all white space the first loop reaches the end, the
// second does not run, and the result is empty.
std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t n = white_space_length(s, begin, false);
        if (n == 0) {
            break;
        }
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t n = white_space_length(s, end, true);
        // A match reaching back before `begin` is refused, which keeps `end - begin` from wrapping
        // around.
        if (n == 0 || end - n < begin) {
            break;
        }
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// Accepts surrounding white space and one leading plus sign, so " +42 " gives 42. An empty text, a
// lone "+", "-1", "++4" and "1 2" all give nullopt.
std::optional<std::uint64_t> parse_usize(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    if (t.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a digit of 5 passes and gives exactly UINT64_MAX, while a digit of 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// An absent attribute and one that is not a number give the same nullopt; a caller that must tell
// them apart needs attribute() itself.
std::optional<std::uint64_t> attribute_usize(const std::vector<Attribute>& attributes,
                                             const Namespace& ns, std::string_view local) {
    auto v = attribute(attributes, ns, local);
    if (!v) {
        return std::nullopt;
    }
    return parse_usize(*v);
}

bool has_name(const Element& element, const Namespace& ns, std::string_view local) {
    return element.name.local == local && element.name.ns == ns;
}

// Looks at direct children only and returns the first match in document order.
const Element* find_child(const std::vector<Node>& children, const Namespace& ns,
                          std::string_view local) {
    for (const Node& n : children) {
        if (n.element && has_name(*n.element, ns, local)) {
            return n.element.get();
        }
    }
    return nullptr;
}

Element* find_child(std::vector<Node>& children, const Namespace& ns, std::string_view local) {
    for (Node& n : children) {
        if (n.element && has_name(*n.element, ns, local)) {
            return n.element.get();
        }
    }
    return nullptr;
}

const Element* find_child(const Element& parent, const Namespace& ns, std::string_view local) {
    return find_child(parent.children, ns, local);
}

Element* find_child(Element& parent, const Namespace& ns, std::string_view local) {
    return find_child(parent.children, ns, local);
}

// Each path entry is an index among all children, text and comments included: {1, 0} is the first
// child of the second child of `base`. An empty path gives nullptr because `base` is an Element
// and not a Node.
const Node* node_at(const Element& base, std::span<const std::size_t> path) {
    if (path.empty()) {
        return nullptr;
    }
    const Element* current = &base;
    const Node* node = nullptr;
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (current == nullptr || path[k] >= current->children.size()) {
            return nullptr;
        }
        node = &current->children[path[k]];
        // A node that is not an element may end the path; if another step follows, the null
        // pointer makes the next round fail.
        current = node->is_element() ? &node->as_element() : nullptr;
    }
    return node;
}

Node* node_at(Element& base, std::span<const std::size_t> path) {
    // Casting away const is allowed here because `base` came in as a mutable element.
    return const_cast<Node*>(node_at(static_cast<const Element&>(base), path));
}

// Here an empty path means `base` itself, unlike in node_at. A path ending at text or a comment
// gives nullptr.
const Element* element_at(const Element& base, std::span<const std::size_t> path) {
    if (path.empty()) {
        return &base;
    }
    const Node* node = node_at(base, path);
    return node != nullptr && node->is_element() ? &node->as_element() : nullptr;
}

Element* element_at(Element& base, std::span<const std::size_t> path) {
    return const_cast<Element*>(element_at(static_cast<const Element&>(base), path));
}

// A missing or unreadable count means one space, while an explicit 0 means none. The cap bounds
// how much text a single element can make append_text_content produce.
std::uint64_t space_count(const Element& s) {
    auto c = attribute_usize(s.attributes, Ns::Text, "c");
    if (!c) {
        return 1;
    }
    return *c < MAX_SPACE_COUNT ? *c : MAX_SPACE_COUNT;
}

// Adds no separator between elements, so two paragraphs "a" and "b" come out as "ab".
void append_text_content(const Element& element, std::string& out) {
    walk(element, [&](const Node& n, std::size_t) {
        switch (n.kind) {
        case NodeKind::Text:
        case NodeKind::CData:
            out += n.text;
            return Walk::Over;
        case NodeKind::Comment:
        case NodeKind::ProcessingInstruction:
            return Walk::Over;
        case NodeKind::Element:
            break;
        }
        const Element& e = *n.element;
        // Names are special only in the text namespace; an "s" or "note" in another one is entered
        // like any other element.
        if (e.name.ns.tag == Ns::Text) {
            if (e.name.local == "s") {
                out.append(space_count(e), ' ');
                return Walk::Over;
            }
            if (e.name.local == "tab") {
                out += '\t';
                return Walk::Over;
            }
            if (e.name.local == "line-break") {
                out += '\n';
                return Walk::Over;
            }
            // A note is skipped with everything in it, so its text does not mix into the text
            // around it.
            if (e.name.local == "note") {
                return Walk::Over;
            }
        }
        return Walk::Into;
    });
}

std::string text_content(const Element& element) {
    std::string out;
    append_text_content(element, out);
    return out;
}

std::vector<Attribute> clone_attributes(const std::vector<Attribute>& attributes) {
    return attributes; // attributes own plain strings: a copy is deep
}

namespace {

Element shallow_copy(const Element& e) {
    Element c(e.name, e.empty);
    c.attributes = e.attributes;
    return c;
}

// Copies the children of `src` into `dst`, descending without recursion.
void clone_children_into(const Element& src, Element& dst) {
    // The pointers stay valid while the child vectors fill, because each copied child lives in its
    // own allocation. Parents are filled last-in first-out, yet child order is kept, since one
    // round appends all children of a parent.
    std::vector<std::pair<const Element*, Element*>> stack;
    stack.emplace_back(&src, &dst);
    while (!stack.empty()) {
        auto [from, to] = stack.back();
        stack.pop_back();
        to->children.reserve(from->children.size());
        for (const Node& n : from->children) {
            if (n.element) {
                // Made in its slot, not moved there from a copy.
                auto copy = std::make_unique<Element>(n.element->name, n.element->empty);
                copy->attributes = n.element->attributes;
                stack.emplace_back(n.element.get(), copy.get());
                to->children.push_back(Node{NodeKind::Element, std::move(copy), {}});
            } else {
                to->children.push_back(Node{n.kind, nullptr, n.text});
            }
        }
    }
}

} // namespace

Element clone_element(const Element& element) {
    Element copy = shallow_copy(element);
    clone_children_into(element, copy);
    return copy;
}

Node clone_node(const Node& node) {
    if (node.element) {
        return Node::make_element(clone_element(*node.element));
    }
    return Node{node.kind, nullptr, node.text};
}

std::vector<Node> clone_nodes(const std::vector<Node>& nodes) {
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (const Node& n : nodes) {
        out.push_back(clone_node(n));
    }
    return out;
}

namespace {

// Stricter than has_name: the prefix counts too, so the same name written with another prefix is a
// difference.
bool qnames_equal(const QName& a, const QName& b) {
    return a.prefix == b.prefix && a.local == b.local && a.ns == b.ns;
}

// Attribute order matters, and so does the `empty` flag, which tells "<a/>" from "<a></a>". Equal
// child counts are checked here because elements_equal indexes both child lists with one counter.
bool headers_equal(const Element& a, const Element& b) {
    if (a.empty != b.empty || !qnames_equal(a.name, b.name) ||
        a.attributes.size() != b.attributes.size() || a.children.size() != b.children.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.attributes.size(); ++i) {
        if (!qnames_equal(a.attributes[i].name, b.attributes[i].name) ||
            a.attributes[i].value != b.attributes[i].value) {
            return false;
        }
    }
    return true;
}

} // namespace

bool elements_equal(const Element& a, const Element& b) {
    std::vector<std::pair<const Element*, const Element*>> stack;
    stack.emplace_back(&a, &b);
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (!headers_equal(*x, *y)) {
            return false;
        }
        for (std::size_t i = 0; i < x->children.size(); ++i) {
            const Node& m = x->children[i];
            const Node& n = y->children[i];
            // Text and CDATA with the same characters count as different, because the kind is
            // compared before the text.
            if (m.kind != n.kind) {
                return false;
            }
            if (m.kind == NodeKind::Element) {
                stack.emplace_back(m.element.get(), n.element.get());
            } else if (m.text != n.text) {
                return false;
            }
        }
    }
    return true;
}

// Starts in the empty-element form; append_child clears the flag when content arrives.
Element new_element(QName name) {
    return Element(std::move(name), true);
}

// May reallocate the child vector, so references to Node objects in it can go stale, while
// pointers to the child elements themselves remain good.
void append_child(Element& parent, Node child) {
    parent.children.push_back(std::move(child));
    parent.empty = false;
}

void append_child(Element& parent, Element child) {
    append_child(parent, Node::make_element(std::move(child)));
}

} // namespace xml
} // namespace lumo
