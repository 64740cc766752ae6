#pragma once
// Character formatting through automatic styles.
//
// Formatting never changes a style the document already has: content is pointed at an
// automatic style of content.xml, an equal one when there is one, else a new one ("P", "T",
// "gr" followed by a number). Every new style is filed in the StyleSheet the moment it is
// named, so it resolves at once, and is appended to office:automatic-styles by the operation
// that made it, after the content has been changed.

#include "lumo-core/edit.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::edit::format {

enum class CharFormat : std::uint8_t {
    Bold = 0,
    Italic = 1,
    Underline = 2,
    Strikethrough = 3,
};

enum class FormatState : std::uint8_t {
    Off = 0,
    On = 1,
    Mixed = 2,
};

enum class SelectionState : std::uint8_t {
    Selected = 0,       // the node and everything in it
    PartlySelected = 1, // an inline container holding selected and unselected content
    NotSelected = 2,
    Neutral = 3, // a comment or processing instruction: takes the state of its surroundings
};

// One style attribute a format controls.
struct FormatAttribute {
    Ns ns;
    std::string_view local;
};

// What one character-format operation carries through all its steps.
struct FormatContext {
    // Copy of the content root's attributes: the namespace prefixes of new styles.
    std::vector<Attribute> root_attributes;
    // Prefix of the paragraph being formatted, given to new spans and their style names. Empty
    // for a paragraph written in the default namespace: its new spans take no prefix either,
    // and their style names the prefix the root declares for the text namespace.
    std::string prefix = "text";
    StyleSheet& sheet;
    CharFormat format = CharFormat::Bold;
    bool on = true;
    // Leaf paths (relative to the paragraph) marked as selected.
    std::set<edit::ContentPath> selected;
    // Copies of content.xml's automatic text styles, growing during the operation.
    std::vector<Element> known_text_styles;
    // Text styles made during the operation, in the order made; the caller appends them.
    std::vector<Element> new_styles;
    // The style a run of wholly selected content is wrapped in, once found or made: every such
    // run of the operation takes the same one.
    std::optional<std::string> wrap_style = std::nullopt;
};

// --- automatic styles ----------------------------------------------------------------------

// The first office:automatic-styles child of the content root, created (in front of
// office:body or office:master-styles, else last) when there is none.
Element& automatic_styles(Element& root);
// The first office:automatic-styles child of the content root, or none. Never creates it.
const Element* find_automatic_styles(const Element& root);

// Whether two style elements are equal once each has lost its style:name.
bool styles_equal_without_name(const Element& a, const Element& b);

// Index of the first child at or after `from` that is a style:style whose style:family equals
// `family` (none: only a child without style:family) and that equals `candidate` apart from
// style:name; none when there is none.
std::optional<std::size_t> find_equal_style(const Element& candidate,
                                            std::optional<std::string_view> family,
                                            const std::vector<Node>& children,
                                            std::size_t from = 0);

struct AutomaticStyle {
    std::string name;
    std::optional<Element> new_style; // set when the style is new; the caller appends it
};

// Names `candidate` (a style:style) after the "P"/"gr" rule: an equal named automatic style of
// content.xml gives its name; else the prefix and the first number whose name is free in the
// sheet for `family`. A new style is filed in the sheet before it is returned.
AutomaticStyle find_or_add_automatic_style(const Element& root, StyleSheet& sheet,
                                           Element candidate, const StyleFamily& family,
                                           std::string_view prefix);

// The next deep copy of a style:style child of family "text", starting at `index`, which is
// moved past it. `children` is the container's child list (empty when there is no container).
std::optional<Element> next_text_style(const std::vector<Node>& children, std::size_t& index);
// Copies of every automatic text style of content.xml, in document order.
std::vector<Element> known_text_styles(const Element& root);

// The namespace declarations among the content root's attributes that decide the prefixes of the
// names a format operation makes: for each namespace its first prefixed and its first default
// declaration, the text, style and fo namespaces first. A `FormatContext` given these instead of
// all the root's attributes makes the same names in a few steps.
std::vector<Attribute> naming_declarations(const std::vector<Attribute>& root_attributes);

// The style:name of the first known style equal to `candidate` apart from style:name.
std::optional<std::string> find_equal_text_style(const std::vector<Element>& known,
                                                 const Element& candidate);

// Names a text style after the "T" rule; a new style is filed in the sheet, added to `known`
// and appended to `new_styles`.
std::string find_or_add_text_style(StyleSheet& sheet, const std::vector<Attribute>& root_attributes,
                                   std::vector<Element>& known, std::vector<Element>& new_styles,
                                   Element candidate);

// Appends new styles as the last children of the container (created when missing).
void append_automatic_styles(Element& root, std::vector<Element> styles);

// --- automatic styles that come with pasted content --------------------------------------------

// A style name that pasted content must use in place of the one it was copied with.
struct StyleRename {
    StyleFamily family;
    std::string from;
    std::string to;
};

// Where the automatic styles copied with a clipboard fragment go in the document it is pasted
// into. A copied style whose name is free is added under it, and one whose name names the same
// style already there needs nothing; one whose name is taken by a different style (an undo may
// have removed it and a later edit reused the name) is renamed to an equal automatic style of the
// document, or else added under a fresh name (its name's letters and the first free number).
struct PastedStyles {
    std::vector<Element> added; // each under the name it is to have
    std::vector<StyleRename> renamed;
};
PastedStyles place_pasted_styles(const Element& root, const StyleSheet& sheet,
                                 std::span<const Element> copied);

// Points every text:style-name in `nodes` at the new names: that of a paragraph or heading names a
// paragraph style, that of any other element a text style.
void rename_style_references(std::vector<Node>& nodes, std::span<const StyleRename> renamed);

// Files the placed styles in the sheet and appends them to office:automatic-styles.
void add_pasted_styles(Element& root, StyleSheet& sheet, std::vector<Element> added);

// --- character formatting -----------------------------------------------------------------

// Makes a run boundary at `offset`, splitting a text, CDATA or text:s leaf.
void split_runs_at(Element& paragraph, std::size_t offset);

// Formats the selected content of `element` (the paragraph or an inline container in it).
// `path` is the element's leaf path from the paragraph; it is restored before returning.
void apply_char_format(FormatContext& context, Element& element, edit::ContentPath& path,
                       bool inherited);

SelectionState selection_state(const FormatContext& context, const Node& node,
                               edit::ContentPath& path);

void wrap_selected_nodes(FormatContext& context, std::vector<Node> group, std::vector<Node>& output,
                         bool inherited);

// The value a text:span or text:a gives through its style; unset for every other node.
std::optional<bool> span_format_value(const Element& element, CharFormat format,
                                      const StyleSheet& sheet);

// Gives a wholly selected span a style that shows the wanted value. True when the caller is to
// replace the span by its children (it no longer has any attribute).
bool restyle_span(FormatContext& context, Element& span, bool inherited);

// Writes the wanted value of the format into the style's first style:text-properties.
void set_format_properties(const FormatContext& context, Element& style);

// The attributes a format controls.
std::span<const FormatAttribute> format_attributes(CharFormat format);

// Value of a format in resolved character properties.
std::optional<bool> text_format_value(const TextProperties& text, CharFormat format);

// The paragraph style's value of the format (unset counts as off).
bool paragraph_format_value(const Element& paragraph, CharFormat format, const StyleSheet& sheet);

// --- query ---------------------------------------------------------------------------------

FormatState range_format_state(const Element& paragraph, std::size_t from, std::size_t to,
                               CharFormat format, const StyleSheet& sheet);

} // namespace lumo::edit::format
