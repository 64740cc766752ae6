// Bold, italic, underline and strike-through over a range of one paragraph.

#include "lumo-core/edit/format.hpp"

#include "edit/format_tree.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumo::edit::format {
namespace {

using edit::is_open_container;
using format_detail::declared_attribute;
using format_detail::declared_name;
using format_detail::is_text_element;

// An attribute with the value that switches a format on or off. Each pair used below also stands
// in the list of controlled attributes of its format, so stripping those takes out everything that
// was written.
struct WrittenAttribute {
    Ns ns;
    std::string_view local;
    std::string_view value;
};

// The controlled attributes of each format: all that is cleared when the format is set or removed.
// Weight and style exist three times because OpenDocument keeps separate values for Western, Asian
// and complex scripts.
constexpr std::array<FormatAttribute, 3> BOLD_ATTRIBUTES{{
    {Ns::Fo, "font-weight"},
    {Ns::Style, "font-weight-asian"},
    {Ns::Style, "font-weight-complex"},
}};
constexpr std::array<FormatAttribute, 3> ITALIC_ATTRIBUTES{{
    {Ns::Fo, "font-style"},
    {Ns::Style, "font-style-asian"},
    {Ns::Style, "font-style-complex"},
}};
constexpr std::array<FormatAttribute, 5> UNDERLINE_ATTRIBUTES{{
    {Ns::Style, "text-underline-type"},
    {Ns::Style, "text-underline-style"},
    {Ns::Style, "text-underline-width"},
    {Ns::Style, "text-underline-color"},
    {Ns::Style, "text-underline-mode"},
}};
constexpr std::array<FormatAttribute, 7> STRIKETHROUGH_ATTRIBUTES{{
    {Ns::Style, "text-line-through-type"},
    {Ns::Style, "text-line-through-style"},
    {Ns::Style, "text-line-through-width"},
    {Ns::Style, "text-line-through-color"},
    {Ns::Style, "text-line-through-text"},
    {Ns::Style, "text-line-through-text-style"},
    {Ns::Style, "text-line-through-mode"},
}};

constexpr std::array<WrittenAttribute, 3> BOLD_ON{{
    {Ns::Fo, "font-weight", "bold"},
    {Ns::Style, "font-weight-asian", "bold"},
    {Ns::Style, "font-weight-complex", "bold"},
}};
constexpr std::array<WrittenAttribute, 3> BOLD_OFF{{
    {Ns::Fo, "font-weight", "normal"},
    {Ns::Style, "font-weight-asian", "normal"},
    {Ns::Style, "font-weight-complex", "normal"},
}};
constexpr std::array<WrittenAttribute, 3> ITALIC_ON{{
    {Ns::Fo, "font-style", "italic"},
    {Ns::Style, "font-style-asian", "italic"},
    {Ns::Style, "font-style-complex", "italic"},
}};
constexpr std::array<WrittenAttribute, 3> ITALIC_OFF{{
    {Ns::Fo, "font-style", "normal"},
    {Ns::Style, "font-style-asian", "normal"},
    {Ns::Style, "font-style-complex", "normal"},
}};
// Type and mode are controlled but not written, so set_format_properties removes them: a double
// underline switched on again becomes a plain single one.
constexpr std::array<WrittenAttribute, 3> UNDERLINE_ON{{
    {Ns::Style, "text-underline-style", "solid"},
    {Ns::Style, "text-underline-width", "auto"},
    {Ns::Style, "text-underline-color", "font-color"},
}};
// Off is an explicit "none", since merely leaving the attribute out would let an underline from a
// parent style or the paragraph show through.
constexpr std::array<WrittenAttribute, 1> UNDERLINE_OFF{{
    {Ns::Style, "text-underline-style", "none"},
}};
constexpr std::array<WrittenAttribute, 1> STRIKETHROUGH_ON{{
    {Ns::Style, "text-line-through-style", "solid"},
}};
constexpr std::array<WrittenAttribute, 1> STRIKETHROUGH_OFF{{
    {Ns::Style, "text-line-through-style", "none"},
}};

// The first branch of each choice is turned into a span by name because the two arrays can differ
// in size, as 3 and 1 for underline, and would have no common type.
std::span<const WrittenAttribute> written_attributes(CharFormat format, bool on) {
    switch (format) {
    case CharFormat::Bold:
        return on ? std::span<const WrittenAttribute>(BOLD_ON) : BOLD_OFF;
    case CharFormat::Italic:
        return on ? std::span<const WrittenAttribute>(ITALIC_ON) : ITALIC_OFF;
    case CharFormat::Underline:
        return on ? std::span<const WrittenAttribute>(UNDERLINE_ON) : UNDERLINE_OFF;
    case CharFormat::Strikethrough:
        return on ? std::span<const WrittenAttribute>(STRIKETHROUGH_ON) : STRIKETHROUGH_OFF;
    }
    return {};
}

Element* first_text_properties(Element& style) {
    return xml::find_child(style, Namespace(Ns::Style), "text-properties");
}

// A new, empty text style: style:style with style:family "text".
Element new_text_style(const std::vector<Attribute>& root_attributes) {
    Element style = xml::new_element(declared_name(root_attributes, Ns::Style, "style"));
    style.attributes.push_back(declared_attribute(root_attributes, Ns::Style, "family", "text"));
    return style;
}

std::optional<std::string_view> span_style_name(const Element& span) {
    return xml::attribute(span.attributes, Namespace(Ns::Text), "style-name");
}

// The name of a new text:style-name. An attribute without a prefix is in no namespace, so a
// paragraph written in the default namespace lends its spans no prefix: the root's is taken.
QName style_name_attribute(const FormatContext& context) {
    // An empty `context.prefix` is the case of the default namespace. Elements may go without a
    // prefix there, but attributes may not.
    if (!context.prefix.empty()) {
        return ns::new_qname(context.prefix, "style-name", Namespace(Ns::Text));
    }
    QName declared = declared_name(context.root_attributes, Ns::Text, "style-name");
    // With no prefix to be had from the root, "text" is used; bind_style_name_prefix then declares
    // it on the span itself.
    if (!declared.prefix) {
        declared.prefix = "text";
    }
    return declared;
}

// Whether the root binds a prefix to the text namespace.
bool root_binds_text_prefix(const std::vector<Attribute>& root_attributes) {
    // A default declaration, xmlns without a prefix, does not count here, as it never applies to
    // attributes.
    const std::string_view uri = ns::uri_of(Namespace(Ns::Text));
    return std::any_of(root_attributes.begin(), root_attributes.end(), [&](const Attribute& a) {
        return a.name.ns.tag == Ns::Xmlns && a.name.prefix && a.value == uri;
    });
}

// A span of a paragraph in the default namespace takes its text:style-name with a prefix of the
// root; where the root binds none, the standard prefix would stand unbound, so the span binds
// it itself and the attribute reads back in the text namespace.
void bind_style_name_prefix(Element& span, const FormatContext& context) {
    // Nothing to bind when the paragraph has a prefix of its own or the root supplies one.
    if (!context.prefix.empty() || root_binds_text_prefix(context.root_attributes)) {
        return;
    }
    const QName name = style_name_attribute(context);
    const auto& attributes = span.attributes;
    // An attribute that was already there may carry another prefix than the one a new name would
    // get; the declaration would then serve nothing.
    const bool uses = std::any_of(attributes.begin(), attributes.end(), [&](const Attribute& a) {
        return a.name.ns.tag == Ns::Text && a.name.local == "style-name" &&
               a.name.prefix == name.prefix;
    });
    // A second declaration of the same prefix on one element would make the XML malformed.
    const bool binds = std::any_of(attributes.begin(), attributes.end(), [&](const Attribute& a) {
        return a.name.ns.tag == Ns::Xmlns && a.name.prefix && a.name.local == name.prefix;
    });
    if (uses && !binds && name.prefix) {
        span.attributes.push_back(
            Attribute{ns::new_qname("xmlns", *name.prefix, Namespace(Ns::Xmlns)),
                      std::string(ns::uri_of(Namespace(Ns::Text)))});
    }
}

// Sets the span's text:style-name whatever its prefix, else appends a new one.
void set_span_style_name(Element& span, const FormatContext& context, std::string name) {
    // The attribute is set first, because bind_style_name_prefix looks for it to decide whether a
    // declaration is needed.
    format_detail::set_attribute_by_local(span, style_name_attribute(context), std::move(name));
    bind_style_name_prefix(span, context);
}

// Empties `from` explicitly, so that the caller can go on filling the same vector.
void move_nodes(std::vector<Node>& from, std::vector<Node>& to) {
    for (Node& n : from) {
        to.push_back(std::move(n));
    }
    from.clear();
}

} // namespace

std::span<const FormatAttribute> format_attributes(CharFormat format) {
    switch (format) {
    case CharFormat::Bold:
        return BOLD_ATTRIBUTES;
    case CharFormat::Italic:
        return ITALIC_ATTRIBUTES;
    case CharFormat::Underline:
        return UNDERLINE_ATTRIBUTES;
    case CharFormat::Strikethrough:
        return STRIKETHROUGH_ATTRIBUTES;
    }
    return {};
}

// An empty result means the properties say nothing about the format, which is not the same as
// false: callers then fall back on the surrounding value.
std::optional<bool> text_format_value(const TextProperties& text, CharFormat format) {
    switch (format) {
    case CharFormat::Bold:
        return text.bold;
    case CharFormat::Italic:
        return text.italic;
    case CharFormat::Underline:
        return text.underline;
    case CharFormat::Strikethrough:
        return text.line_through;
    }
    return std::nullopt;
}

// Gives a definite answer: a paragraph without a style name is read as "Standard", and a format
// the style leaves open counts as off.
bool paragraph_format_value(const Element& paragraph, CharFormat format, const StyleSheet& sheet) {
    const auto name = xml::attribute(paragraph.attributes, Namespace(Ns::Text), "style-name")
                          .value_or("Standard");
    const auto resolved = style::resolve_style(sheet, StyleFamily(StyleFamilyTag::Paragraph), name);
    return text_format_value(resolved->text_properties, format).value_or(false);
}

// No value both for elements other than spans and links and for a style that leaves the format
// open. In either case the content shows what surrounds the element.
std::optional<bool> span_format_value(const Element& element, CharFormat format,
                                      const StyleSheet& sheet) {
    if (!is_text_element(element, "span") && !is_text_element(element, "a")) {
        return std::nullopt;
    }
    const auto name = span_style_name(element).value_or("Standard");
    const auto resolved = style::resolve_style(sheet, StyleFamily(StyleFamilyTag::Text), name);
    return text_format_value(resolved->text_properties, format);
}

// Cuts the text or space run that has `offset` strictly inside it, so that a range can begin or
// end between two nodes. An offset on the border of two runs changes nothing. At most one run is
// cut, and the run list is out of date afterwards.
void split_runs_at(Element& paragraph, std::size_t offset) {
    const std::vector<edit::TextRun> runs = edit::paragraph_runs(paragraph);
    for (const edit::TextRun& run : runs) {
        if (run.kind != edit::RunKind::Text && run.kind != edit::RunKind::Spaces) {
            continue;
        }
        // Testing the start first keeps the subtraction from wrapping below zero. With runs 0 to 5
        // and 5 to 9, offset 5 matches neither, while offset 7 cuts the second with a head of 2.
        if (!(run.start < offset && offset - run.start < run.length)) {
            continue;
        }
        const std::size_t head = offset - run.start;
        if (run.path.empty()) {
            return;
        }
        edit::ContentPath parent_path(run.path.begin(), run.path.end() - 1);
        Element* parent = xml::element_at(paragraph, parent_path);
        const std::size_t index = run.path.back();
        if (parent == nullptr || index >= parent->children.size()) {
            return;
        }
        Node& leaf = parent->children[index];
        const auto at = parent->children.begin() + static_cast<std::ptrdiff_t>(index) + 1;
        if (run.kind == edit::RunKind::Text) {
            if (leaf.kind != NodeKind::Text && leaf.kind != NodeKind::CData) {
                return;
            }
            // Offsets count characters but the string holds UTF-8 bytes: a head of 2 in "aéb" is a
            // cut at byte 3.
            const std::size_t cut = utf8::byte_offset(leaf.text, head);
            // The tail takes the kind of the leaf, so a CDATA section gives two CDATA sections.
            // The leaf is shortened before the insertion, which may move the children and leave
            // the reference dangling.
            Node tail{leaf.kind, nullptr, leaf.text.substr(cut)};
            leaf.text.resize(cut);
            parent->children.insert(at, std::move(tail));
        } else {
            if (!leaf.is_element()) {
                return;
            }
            // Both halves are made first: a count that cannot be written leaves the leaf whole.
            Element first = xml::clone_element(leaf.as_element());
            Element second = xml::clone_element(leaf.as_element());
            // The counts add up to the old one: a run of 5 spaces with a head of 2 becomes
            // elements of 2 and 3.
            if (!edit::set_space_count(first, head) ||
                !edit::set_space_count(second, run.length - head)) {
                return;
            }
            leaf.as_element() = std::move(first);
            parent->children.insert(at, Node::make_element(std::move(second)));
        }
        return;
    }
}

// Tells how much of a node is selected by looking up its leaves in `context.selected`. `path` has
// to lead to `node` on entry; it is lengthened for each child and is back to its old value on
// return.
SelectionState selection_state(const FormatContext& context, const Node& node,
                               edit::ContentPath& path) {
    if (node.kind == NodeKind::Comment || node.kind == NodeKind::ProcessingInstruction) {
        return SelectionState::Neutral;
    }
    // From the depth limit on, a container is looked up like a leaf, which bounds the recursion.
    if (is_open_container(node) && path.size() < edit::MAX_INLINE_DEPTH) {
        bool any_selected = false;
        bool any_unselected = false;
        const auto& children = node.as_element().children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            path.push_back(i);
            const SelectionState s = selection_state(context, children[i], path);
            path.pop_back();
            // Neutral children set neither flag, so a comment between two selected texts does not
            // make the container partly selected.
            if (s == SelectionState::Selected) {
                any_selected = true;
            } else if (s == SelectionState::PartlySelected) {
                any_selected = true;
                any_unselected = true;
            } else if (s == SelectionState::NotSelected) {
                any_unselected = true;
            }
        }
        // Also the result for a container that holds only comments or processing instructions.
        if (!any_selected) {
            return SelectionState::NotSelected;
        }
        return any_unselected ? SelectionState::PartlySelected : SelectionState::Selected;
    }
    return context.selected.contains(path) ? SelectionState::Selected : SelectionState::NotSelected;
}

// Makes the style state the wanted value outright. Controlled attributes that are not written are
// removed first, since a leftover could contradict the new value; other text properties stay.
void set_format_properties(const FormatContext& context, Element& style) {
    Element* props = first_text_properties(style);
    if (props == nullptr) {
        xml::append_child(style, xml::new_element(declared_name(context.root_attributes, Ns::Style,
                                                                "text-properties")));
        props = &style.children.back().as_element();
    }
    const auto written = written_attributes(context.format, context.on);
    for (const FormatAttribute& controlled : format_attributes(context.format)) {
        bool is_written = false;
        for (const WrittenAttribute& w : written) {
            is_written = is_written || (w.ns == controlled.ns && w.local == controlled.local);
        }
        if (!is_written) {
            format_detail::remove_attributes(*props, Namespace(controlled.ns), controlled.local);
        }
    }
    for (const WrittenAttribute& w : written) {
        format_detail::set_attribute_by_local(
            *props, declared_name(context.root_attributes, w.ns, w.local), std::string(w.value));
    }
}

// Gives the span a style in which the format has the wanted value. Two candidates are built:
// `with` states the value, `without` leaves it to the parent style or the surroundings. True means
// that the span has lost its last attribute and the caller may put its children in its place.
bool restyle_span(FormatContext& context, Element& span, bool inherited) {
    const auto own_name = span_style_name(span);
    std::optional<Element> base;
    if (own_name) {
        // An automatic style is copied with all its properties, so the span keeps its colour or
        // font while only this format changes.
        for (const Element& known : context.known_text_styles) {
            if (xml::attribute(known.attributes, Namespace(Ns::Style), "name") == own_name) {
                base = xml::clone_element(known);
                break;
            }
        }
    }
    // A name not among the known styles becomes the parent of a fresh style, so what it sets is
    // still inherited.
    if (!base) {
        base = new_text_style(context.root_attributes);
        if (own_name) {
            base->attributes.push_back(declared_attribute(
                context.root_attributes, Ns::Style, "parent-style-name", std::string(*own_name)));
        }
    }

    Element with = xml::clone_element(*base);
    set_format_properties(context, with);

    // `base` is given up here, which is why `with` had to be cloned from it before.
    Element without = std::move(*base);
    if (Element* props = first_text_properties(without)) {
        for (const FormatAttribute& controlled : format_attributes(context.format)) {
            format_detail::remove_attributes(*props, Namespace(controlled.ns), controlled.local);
        }
    }
    // Properties left without attributes and children are dropped, or the style would still look
    // as if it set something.
    std::erase_if(without.children, [](const Node& n) {
        return n.is_element() &&
               xml::has_name(n.as_element(), Namespace(Ns::Style), "text-properties") &&
               n.as_element().attributes.empty() && n.as_element().children.empty();
    });

    const auto parent =
        xml::attribute(without.attributes, Namespace(Ns::Style), "parent-style-name");
    const auto parent_resolved =
        style::resolve_style(context.sheet, StyleFamily(StyleFamilyTag::Text), parent.value_or(""));
    // What the text would show if the span said nothing: the parent's value if it has one, else
    // that of the surroundings.
    const bool fallback =
        text_format_value(parent_resolved->text_properties, context.format).value_or(inherited);

    Element* chosen = &with;
    // The explicit value can be spared only when the fallback is already the wanted one. To unbold
    // a span in a plain paragraph it is enough to remove the weight; in a bold paragraph "normal"
    // has to be written.
    if (fallback == context.on) {
        bool has_child_element = false;
        for (const Node& n : without.children) {
            has_child_element = has_child_element || n.is_element();
        }
        // No parent and no properties: the style would say nothing, so the span does without one.
        if (!parent && !has_child_element) {
            edit::take_attribute(span, Namespace(Ns::Text), "style-name");
            return span.attributes.empty();
        }
        // A style that exists is preferred to a new one, the shorter form first; only when neither
        // is known is `without` added.
        if (find_equal_text_style(context.known_text_styles, without)) {
            chosen = &without;
        } else if (find_equal_text_style(context.known_text_styles, with)) {
            chosen = &with;
        } else {
            chosen = &without;
        }
    }
    std::string name =
        find_or_add_text_style(context.sheet, context.root_attributes, context.known_text_styles,
                               context.new_styles, std::move(*chosen));
    set_span_style_name(span, context, std::move(name));
    return false;
}

// Moves a group of neighbouring nodes to `output`, inside a span if they need one to show the
// wanted value. `inherited` is the value that applies where the group stands.
void wrap_selected_nodes(FormatContext& context, std::vector<Node> group, std::vector<Node>& output,
                         bool inherited) {
    if (group.empty()) {
        return;
    }
    if (inherited == context.on) {
        move_nodes(group, output);
        return;
    }
    // A lone span is restyled in place, which avoids nesting a second span around it.
    if (group.size() == 1 && is_text_element(group.front(), "span")) {
        Element& span = group.front().as_element();
        // A span that leaves the format open compares unequal to both true and false, so it is
        // restyled too.
        if (span_format_value(span, context.format, context.sheet) != context.on) {
            restyle_span(context, span, inherited);
        }
        move_nodes(group, output);
        return;
    }
    // Made when the first group needs it and kept in the context, so later groups share one style
    // name.
    if (!context.wrap_style) {
        Element style = new_text_style(context.root_attributes);
        set_format_properties(context, style);
        context.wrap_style =
            find_or_add_text_style(context.sheet, context.root_attributes,
                                   context.known_text_styles, context.new_styles, std::move(style));
    }
    Element span = xml::new_element(ns::new_qname(context.prefix, "span", Namespace(Ns::Text)));
    span.attributes.push_back(Attribute{style_name_attribute(context), *context.wrap_style});
    bind_style_name_prefix(span, context);
    span.children.reserve(group.size());
    for (Node& n : group) {
        xml::append_child(span, std::move(n));
    }
    output.push_back(Node::make_element(std::move(span)));
}

// Rebuilds the children of `element` so that the selected leaves show the format. It works on
// whole leaves: a range that ends inside a text needs split_runs_at first, and `context.selected`
// has to hold the paths as they are after that. `inherited` is the value the children get from
// outside.
void apply_char_format(FormatContext& context, Element& element, edit::ContentPath& path,
                       bool inherited) {
    if (path.size() >= edit::MAX_INLINE_DEPTH) {
        return; // too deeply nested to rebuild: left as it is
    }
    std::vector<Node> old = std::move(element.children);
    element.children.clear();
    // All states are worked out before any child is moved, because the selected paths refer to the
    // old positions and not to those in `out`.
    std::vector<SelectionState> states(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        path.push_back(i);
        states[i] = selection_state(context, old[i], path);
        path.pop_back();
    }

    // Children of a ruby are its base and its annotation: they are never wrapped, only formatted
    // inside, or the ruby would no longer be one.
    const bool in_ruby = is_text_element(element, "ruby");
    std::vector<Node> out;
    out.reserve(old.size());
    // `group` collects selected neighbours for one span, `waiting` the comments that follow them.
    // Text, comment, text, all in the range, gives one span around the three; if the second text
    // is outside the range, the comment stays behind the span.
    std::vector<Node> group;
    std::vector<Node> waiting;
    // The waiting nodes go out after the group, which keeps the document order.
    auto close_group = [&] {
        wrap_selected_nodes(context, std::move(group), out, inherited);
        group.clear();
        move_nodes(waiting, out);
    };

    for (std::size_t i = 0; i < old.size(); ++i) {
        Node& child = old[i];
        const SelectionState state = states[i];
        path.push_back(i);
        const bool open = is_open_container(child);
        // The container's own value, written out as two flags (has one, and which).
        bool has_own = false;
        bool own_value = false;
        if (open) {
            if (const auto own =
                    span_format_value(child.as_element(), context.format, context.sheet)) {
                has_own = true;
                own_value = *own;
            }
        }
        const bool inside = has_own ? own_value : inherited;
        // The container states the contrary itself. A span around it would have no effect, as the
        // inner style wins, so the change has to be made inside or on its own style.
        const bool opposite = has_own && own_value != context.on;
        const bool ruby_base = open && is_text_element(child, "ruby-base");

        if (state == SelectionState::Selected && !opposite && !ruby_base && !in_ruby) {
            if (open) {
                // The value passed down is the wanted one, as the surroundings or the coming span
                // will supply it; only inner containers that state the contrary are changed.
                apply_char_format(context, child.as_element(), path, context.on);
            }
            // Another selected node follows, so the comments held back now belong inside the same
            // span.
            move_nodes(waiting, group);
            group.push_back(std::move(child));
        } else if (state == SelectionState::Neutral && !group.empty()) {
            waiting.push_back(std::move(child));
        } else {
            close_group();
            if (state == SelectionState::PartlySelected && child.is_element()) {
                // The container keeps its style, so its unselected content looks as before, and
                // the recursion wraps just the selected part.
                apply_char_format(context, child.as_element(), path, inside);
                out.push_back(std::move(child));
            } else if (state == SelectionState::Selected && opposite &&
                       is_text_element(child, "span")) {
                // The content is treated as if the span already had the wanted value, which
                // restyle_span then brings about.
                apply_char_format(context, child.as_element(), path, context.on);
                if (restyle_span(context, child.as_element(), inherited)) {
                    // A span left without attributes is dissolved. When bold is removed from a
                    // span that was nothing but bold in a plain paragraph, its children move up in
                    // its place.
                    move_nodes(child.as_element().children, out);
                } else {
                    out.push_back(std::move(child));
                }
            } else if (state == SelectionState::Selected && open) {
                // A link or other container whose own style differs, or a ruby base: its content
                // is formatted inside it and the container stays where it is.
                apply_char_format(context, child.as_element(), path, inside);
                out.push_back(std::move(child));
            } else {
                // Unselected nodes, comments with no group before them, and selected leaves
                // directly in a ruby pass through unchanged.
                out.push_back(std::move(child));
            }
        }
        path.pop_back();
    }
    // The last group has no later node to close it; without this call its nodes would be lost.
    close_group();
    element.children = std::move(out);
}

} // namespace lumo::edit::format
