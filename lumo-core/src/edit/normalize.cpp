/*
 * Rewrites the inline content of a paragraph into the ODF white-space form: at most one literal
 * space in a row, further spaces as text:s elements, tabs and line feeds as elements, and no
 * carriage returns. normalize_paragraph first settles the prefixes for new elements, then
 * normalize_inline walks the tree and hands each text that breaks the form to rewrite_text, which
 * uses flush_spaces to write out a run of spaces. One after_space flag passes through all of these
 * steps, so a run of spaces is recognised even where it crosses from one node or container into
 * the next.
 */
#include "edit/edit_detail.hpp"
#include "lumo-core/edit.hpp"

#include <algorithm>
#include <string>

namespace lumo::edit {
namespace {

using detail::Leaf;

Element new_text_element(const SpaceNames& names, std::string_view local) {
    return xml::new_element(QName{Namespace(Ns::Text), std::string(local), names.element_prefix});
}

// Merges each run of adjacent text nodes into its first and drops empty text nodes; a CDATA
// section interrupts a run.
void merge_text_nodes(Element& element) {
    auto& children = element.children;
    std::size_t write = 0;
    for (std::size_t read = 0; read < children.size(); ++read) {
        Node& node = children[read];
        if (node.kind == NodeKind::Text) {
            if (node.text.empty()) {
                // Leaving write where it is lets the texts on both sides of an empty one still
                // meet: "a", "", "b" becomes "ab".
                continue;
            }
            if (write > 0 && children[write - 1].kind == NodeKind::Text) {
                children[write - 1].text += node.text;
                continue;
            }
        }
        // Until something has been dropped or merged, both indices name the same node, which must
        // not be moved onto itself.
        if (write != read) {
            children[write] = std::move(node);
        }
        ++write;
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(write), children.end());
}

// Tells whether a text breaks the form, so that one already in it keeps its node, CDATA sections
// included. The state before the text matters only for its first character: " a" passes after a
// letter but not after a space, while "a  b" fails in either case.
bool needs_rewrite(std::string_view text, bool after_space) {
    if (after_space && !text.empty() && text.front() == ' ') {
        return true;
    }
    // One pass: find_first_of looks up every character in the set, which is slow on a text of
    // megabytes.
    bool space = false;
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && space)) {
            return true;
        }
        space = c == ' ';
    }
    return false;
}

void emit_buffer(std::vector<Node>& out, std::string& buffer) {
    if (!buffer.empty()) {
        out.push_back(Node::make_text(std::move(buffer)));
        // A moved-from string has an unspecified value, and the caller goes on filling this one.
        buffer.clear();
    }
}

// The nodes that stand for one text in the ODF white-space form.
std::vector<Node> rewrite_text(std::string_view text, const SpaceNames& names, bool& after_space) {
    std::vector<Node> out;
    std::string buffer;
    std::uint64_t pending = 0;
    for (char c : text) {
        switch (c) {
        case '\t':
        case '\n':
            flush_spaces(names, out, buffer, pending, after_space);
            emit_buffer(out, buffer);
            out.push_back(
                Node::make_element(new_text_element(names, c == '\t' ? "tab" : "line-break")));
            after_space = true;
            break;
        // The pending count is left alone, so spaces on both sides of a carriage return form one
        // run: "a \r b" gives "a ", one text:s and "b".
        case '\r':
            break;
        case ' ':
            ++pending;
            break;
        default:
            flush_spaces(names, out, buffer, pending, after_space);
            buffer += c;
            after_space = false;
            break;
        }
    }
    flush_spaces(names, out, buffer, pending, after_space);
    emit_buffer(out, buffer);
    return out;
}

} // namespace

// Chooses the prefixes for new text:s, text:tab and text:line-break elements and for the text:c
// attribute. They are kept apart because an element can take its namespace from a default
// declaration while an unprefixed attribute has no namespace. When the paragraph is itself an
// unprefixed text-namespace element and has no prefixed text attribute, count_prefix stays unset
// and text:c is not written.
SpaceNames space_names_for(const Element& paragraph) {
    SpaceNames names;
    if (paragraph.name.ns.tag == Ns::Text) {
        names.element_prefix = paragraph.name.prefix;
    }
    if (names.element_prefix && !names.element_prefix->empty()) {
        names.count_prefix = names.element_prefix;
        return names;
    }
    // A prefixed text-namespace attribute of the paragraph shows a prefix bound in its scope.
    for (const Attribute& attribute : paragraph.attributes) {
        if (attribute.name.ns.tag == Ns::Text && attribute.name.prefix &&
            !attribute.name.prefix->empty()) {
            names.count_prefix = attribute.name.prefix;
            // A paragraph already in the text namespace shows that its own unprefixed form works
            // for elements, so only the count needs the prefix found here.
            if (paragraph.name.ns.tag != Ns::Text) {
                names.element_prefix = attribute.name.prefix;
            }
            return names;
        }
    }
    if (paragraph.name.ns.tag != Ns::Text) {
        names.element_prefix = "text";
        names.count_prefix = "text";
    }
    return names;
}

// Writes out the pending spaces and resets the count. The first becomes a literal space unless one
// came just before, and the rest become text:s. With three pending after a letter, the buffer
// gains ' ' and one text:s with a count of 2 follows; after a space, the text:s has a count of 3.
void flush_spaces(const SpaceNames& names, std::vector<Node>& out, std::string& buffer,
                  std::uint64_t& pending, bool& after_space) {
    if (pending == 0) {
        return;
    }
    if (!after_space) {
        buffer += ' ';
        if (pending == 1) {
            pending = 0;
            after_space = true;
            return;
        }
        --pending;
    }
    // The text gathered so far, with its literal space, has to precede the text:s elements in the
    // output.
    emit_buffer(out, buffer);
    // One text:s stands for at most MAX_SPACE_COUNT spaces, and without a prefix for text:c
    // for one; longer runs take several, so every space typed is counted.
    const std::uint64_t chunk = names.count_prefix ? xml::MAX_SPACE_COUNT : 1;
    while (pending > 0) {
        const std::uint64_t count = std::min(pending, chunk);
        Element s = new_text_element(names, "s");
        // A text:s without text:c already stands for one space.
        if (count > 1) {
            s.attributes.push_back(
                {QName{Namespace(Ns::Text), "c", names.count_prefix}, std::to_string(count)});
        }
        out.push_back(Node::make_element(std::move(s)));
        pending -= count;
    }
    after_space = true;
}

// Walks the tree with an explicit stack instead of recursion. A frame's element pointer stays
// valid because a parent's child list is not changed while a frame for one of its containers is
// open.
void normalize_inline(Element& element, const SpaceNames& names, bool& after_space) {
    struct Frame {
        Element* element;
        std::size_t next;
    };
    std::vector<Frame> stack;
    // Merging first puts spaces that were split between neighbouring text nodes into one string,
    // where needs_rewrite can see them side by side.
    merge_text_nodes(element);
    stack.push_back({&element, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        auto& children = top.element->children;
        if (top.next >= children.size()) {
            // Rewriting a CDATA section or dropping a text of carriage returns can leave text
            // nodes side by side; the after-space flag keeps their join in the ODF form.
            merge_text_nodes(*top.element);
            stack.pop_back();
            if (!stack.empty()) {
                ++stack.back().next;
            }
            continue;
        }
        Node& child = children[top.next];
        switch (detail::classify(child)) {
        case Leaf::Text: {
            if (needs_rewrite(child.text, after_space)) {
                // The replacement is built before the erase, since child refers into the vector
                // being changed.
                std::vector<Node> emitted = rewrite_text(child.text, names, after_space);
                const auto at = children.begin() + static_cast<std::ptrdiff_t>(top.next);
                children.erase(at);
                const std::size_t count = emitted.size();
                children.insert(children.begin() + static_cast<std::ptrdiff_t>(top.next),
                                std::make_move_iterator(emitted.begin()),
                                std::make_move_iterator(emitted.end()));
                // The new nodes are already in the form and are stepped over. A text of carriage
                // returns alone yields none, and the next sibling then sits at the same index.
                top.next += count;
                continue;
            }
            // An empty CDATA section can still be here, as merging drops only plain text nodes; it
            // leaves the flag as it was.
            if (!child.text.empty()) {
                after_space = child.text.back() == ' ';
            }
            break;
        }
        case Leaf::OpenContainer: {
            Element& container = child.as_element();
            merge_text_nodes(container);
            if (!container.children.empty()) {
                stack.push_back({&container, 0});
                // The push may have reallocated the stack, so top must not be used after it; the
                // parent moves on when this frame is popped.
                continue;
            }
            break;
        }
        case Leaf::Spaces:
        case Leaf::Tab:
        case Leaf::LineBreak:
            after_space = true;
            break;
        case Leaf::Other:
        case Leaf::Markup:
            break;
        }
        ++top.next;
    }
}

void normalize_paragraph(Element& paragraph) {
    const SpaceNames names = space_names_for(paragraph);
    // Starting as if after a space turns a leading space into text:s, since a literal one at the
    // start of a paragraph would be collapsed away.
    bool after_space = true;
    normalize_inline(paragraph, names, after_space);
}

// Sets how many spaces a text:s stands for, capped at MAX_SPACE_COUNT. A count of 0 is treated
// like 1, so a caller that wants no spaces has to remove the element itself. Returns false, with
// the element unchanged, when a new text:c is needed but the element has no prefix to give it.
bool set_space_count(Element& element, std::uint64_t count) {
    count = std::min(count, xml::MAX_SPACE_COUNT);
    if (count <= 1) {
        take_attribute(element, Ns::Text, "c");
        return true;
    }
    for (Attribute& attribute : element.attributes) {
        if (attribute.name.ns.tag == Ns::Text && attribute.name.local == "c") {
            attribute.value = std::to_string(count);
            return true;
        }
    }
    if (element.name.ns.tag != Ns::Text || !element.name.prefix || element.name.prefix->empty()) {
        return false;
    }
    set_attribute(element, QName{Namespace(Ns::Text), "c", element.name.prefix},
                  std::to_string(count));
    return true;
}

} // namespace lumo::edit
