#pragma once
// The style sheet of a document: every named style, default style, page layout, master page,
// list style, gradient, fill image and font declaration, filed from styles.xml and then
// content.xml; style resolution with its cache; list numbers and heading styles.
//
// The sheet holds copies of elements, never references into the document's trees. Nothing
// here reports an error: an unreadable value is skipped by the rule given for it.

#include "lumo-core/value.hpp"
#include "lumo-core/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo {

struct Document;

// --- families and keys ---------------------------------------------------------------------

enum class StyleFamilyTag : std::uint8_t {
    Paragraph = 0,
    Text = 1,
    Section = 2,
    Table = 3,
    TableColumn = 4,
    TableRow = 5,
    TableCell = 6,
    Graphic = 7,
    Presentation = 8,
    DrawingPage = 9,
    Chart = 10,
    Ruby = 11,
    Other = 12,
};

// The family of a style: a tag, and for `Other` the text of style:family as written.
struct StyleFamily {
    StyleFamilyTag tag = StyleFamilyTag::Other;
    std::string other; // only meaningful for StyleFamilyTag::Other

    StyleFamily() = default;
    StyleFamily(StyleFamilyTag t) : tag(t) {} // NOLINT: a bare tag is a family
    static StyleFamily named(std::string text) {
        StyleFamily f(StyleFamilyTag::Other);
        f.other = std::move(text);
        return f;
    }

    friend bool operator==(const StyleFamily& a, const StyleFamily& b) {
        return a.tag == b.tag && (a.tag != StyleFamilyTag::Other || a.other == b.other);
    }
};

// A (family, name) key of the style tables, and the same key borrowed for lookups.
struct StyleKey {
    StyleFamily family;
    std::string name;
};
struct StyleKeyView {
    const StyleFamily* family;
    std::string_view name;
};

struct StyleKeyHash {
    using is_transparent = void;
    std::size_t operator()(const StyleFamily& family, std::string_view name) const noexcept;
    std::size_t operator()(const StyleKey& k) const noexcept { return (*this)(k.family, k.name); }
    std::size_t operator()(const StyleKeyView& k) const noexcept {
        return (*this)(*k.family, k.name);
    }
};
struct StyleKeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return family_of(a) == family_of(b) && name_of(a) == name_of(b);
    }

  private:
    static const StyleFamily& family_of(const StyleKey& k) { return k.family; }
    static const StyleFamily& family_of(const StyleKeyView& k) { return *k.family; }
    static std::string_view name_of(const StyleKey& k) { return k.name; }
    static std::string_view name_of(const StyleKeyView& k) { return k.name; }
};
struct StyleFamilyHash {
    std::size_t operator()(const StyleFamily& f) const noexcept;
};
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

template <class V>
using StyleMap = std::unordered_map<StyleKey, V, StyleKeyHash, StyleKeyEqual>;
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// --- records of the sheet ------------------------------------------------------------------

struct StyleEntry {
    StyleFamily family;
    std::string name;
    std::optional<std::string> display_name;
    std::optional<std::string> parent;
    // The style:style element: one of the trees the sheet was filed from, or the sheet's own copy.
    const Element* element = nullptr;
};

inline constexpr float DEFAULT_PAGE_WIDTH = 612.0f;
inline constexpr float DEFAULT_PAGE_HEIGHT = 792.0f;
inline constexpr float DEFAULT_PAGE_MARGIN = 72.0f;

struct PageLayout {
    float width = DEFAULT_PAGE_WIDTH;
    float height = DEFAULT_PAGE_HEIGHT;
    Sides margins; // all four sides set in every layout this module produces

    static PageLayout default_page() {
        PageLayout p;
        p.margins = {DEFAULT_PAGE_MARGIN, DEFAULT_PAGE_MARGIN, DEFAULT_PAGE_MARGIN,
                     DEFAULT_PAGE_MARGIN};
        return p;
    }
    friend bool operator==(const PageLayout&, const PageLayout&) = default;
};

enum class GradientStyle : std::uint8_t {
    Linear = 0,
    Axial = 1,
    Radial = 2,
    Ellipsoid = 3,
    Square = 4,
    Rectangular = 5,
};

struct Gradient {
    GradientStyle gradient_style = GradientStyle::Linear;
    Rgb start{0, 0, 0};
    Rgb end{255, 255, 255};
    float angle = 0.0f;  // degrees
    float border = 0.0f; // fraction
    float cx = 0.0f;     // fractions of width and height
    float cy = 0.0f;

    friend bool operator==(const Gradient&, const Gradient&) = default;
};

// --- resolved properties -------------------------------------------------------------------

struct FontSize {
    enum class Kind : std::uint8_t { Points = 0, Percent = 1 };
    Kind kind = Kind::Points;
    float value = 0.0f; // points, or the number written before "%"

    static FontSize points(float v) { return {Kind::Points, v}; }
    static FontSize percent(float v) { return {Kind::Percent, v}; }
    friend bool operator==(const FontSize&, const FontSize&) = default;
};

struct LineHeight {
    enum class Kind : std::uint8_t { Points = 0, Percent = 1 };
    Kind kind = Kind::Points;
    float value = 0.0f;

    static LineHeight points(float v) { return {Kind::Points, v}; }
    static LineHeight percent(float v) { return {Kind::Percent, v}; }
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

enum class TextPosition : std::uint8_t { Normal = 0, Super = 1, Sub = 2 };
enum class TextAlign : std::uint8_t { Start = 0, End = 1, Center = 2, Justify = 3 };
enum class BreakKind : std::uint8_t { None = 0, Page = 1, Column = 2 };
enum class VerticalAlign : std::uint8_t { Top = 0, Middle = 1, Bottom = 2 };
enum class FillKind : std::uint8_t { None = 0, Solid = 1, Gradient = 2, Bitmap = 3, Hatch = 4 };

inline constexpr float DEFAULT_BORDER_WIDTH = 0.5f;

struct Border {
    float width = DEFAULT_BORDER_WIDTH;
    Rgb color{0, 0, 0};
    friend bool operator==(const Border&, const Border&) = default;
};

struct Borders {
    std::optional<Border> left;
    std::optional<Border> right;
    std::optional<Border> top;
    std::optional<Border> bottom;
    friend bool operator==(const Borders&, const Borders&) = default;
};

// The character group. Every field is optional: none means no style in the chain set it.
struct TextProperties {
    std::optional<std::string> font_family;
    std::optional<FontSize> font_size;
    std::optional<Rgb> color;
    std::optional<Rgb> background;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> line_through;
    std::optional<bool> uppercase;
    std::optional<TextPosition> position;
    std::optional<bool> hidden; // text:display: "none" hides, "true" shows

    friend bool operator==(const TextProperties&, const TextProperties&) = default;
};

// The merged properties of one style: default style, parent chain farthest first, the style.
struct ResolvedStyle {
    // character group
    TextProperties text_properties;
    // paragraph group
    Sides margins;
    std::optional<float> text_indent;
    Borders borders;
    Sides padding;
    std::optional<LineHeight> line_height;
    std::optional<Rgb> background;
    std::optional<BreakKind> break_before;
    std::optional<BreakKind> break_after;
    std::optional<TextAlign> text_align;
    // style:writing-mode: rl-tb and rl set it, the other horizontal and vertical modes clear
    // it; "page" (follow the page) leaves it unset
    std::optional<bool> right_to_left;
    // table cell group
    Borders cell_borders;
    Sides cell_padding;
    std::optional<Rgb> cell_background;
    std::optional<bool> wrap;
    std::optional<VerticalAlign> cell_vertical_align;
    // table column and row
    std::optional<float> column_width;
    std::optional<float> row_height;
    // graphic group
    std::optional<FillKind> fill;
    std::optional<Rgb> fill_color;
    std::optional<std::string> fill_gradient_name;
    std::optional<std::string> fill_image_name; // only a stretched fill image
    std::optional<Rgb> stroke_color;
    std::optional<float> stroke_width;
    std::optional<float> opacity; // 0 to 1
    std::optional<VerticalAlign> textarea_vertical_align;
    std::optional<bool> decorative;
    // drawing-page group
    std::optional<bool> background_visible;
    std::optional<bool> background_objects_visible;

    friend bool operator==(const ResolvedStyle&, const ResolvedStyle&) = default;
};

// A resolved style shared read-only by everyone who asked for the same family and name. A
// handle stays valid and unchanged after its cache entry was dropped or the sheet is gone.
using ResolvedStyleHandle = std::shared_ptr<const ResolvedStyle>;

// --- the sheet ------------------------------------------------------------------------------

// The sheet refers to the style, list style, default style and master page elements of the trees
// it was filed from instead of copying them: whatever removes or replaces such an element in a tree
// files the sheet again (build_style_sheet), as every undo, redo and restore does. Elements filed
// one by one (add_style_element, replace_style_element) are copied into the sheet, since they
// usually go into a tree only after. A sheet is moved with its trees, never copied.
struct StyleSheet {
    StyleMap<StyleEntry> styles;
    std::unordered_map<StyleFamily, const Element*, StyleFamilyHash> default_styles;
    NameMap<PageLayout> page_layouts;
    NameMap<const Element*> master_pages;
    NameMap<const Element*> list_styles;
    NameMap<Gradient> gradients;
    NameMap<std::string> fill_images;       // draw:name -> xlink:href as written
    NameMap<std::string> font_declarations; // style:name -> font family
    // Filled through a read-only sheet by resolve_style; entries are dropped only by
    // replace_style_element. Not for use from two threads.
    mutable StyleMap<ResolvedStyleHandle> resolved;
    // The copies of elements filed one by one; an entry filed again lets go of its copy.
    std::vector<std::unique_ptr<const Element>> own_elements;
};

enum class ListKind : std::uint8_t { Bullet = 0, Number = 1 };

// Numbering state of lists: one counter per level (index 0 outermost), 0 while a level has not
// begun.
using ListCounters = std::vector<std::uint64_t>;

namespace style {

// --- filing ---

// Filled from the styles.xml root (when the document has one), then the content.xml root;
// a later declaration of the same key replaces an earlier one. The sheet refers to elements of
// both trees: it must be filed again before any of them is removed, replaced or moved into a new
// element (moving a root itself is fine).
StyleSheet build_style_sheet(const Element* styles_root, const Element& content_root);
// Files one child of office:styles or office:automatic-styles; unknown kinds are ignored. The
// sheet keeps its own copy of the element.
void add_style_element(StyleSheet& sheet, const Element& element);
void insert_string_by_name(NameMap<std::string>& table, std::string_view name, std::string value);
void insert_gradient(NameMap<Gradient>& table, std::string_view name, Gradient value);

StyleFamily parse_family(std::string_view text);
// The style:family text of a family ("paragraph", ...; the carried text for Other).
std::string_view family_text(const StyleFamily& family);
Gradient parse_gradient(const std::vector<Attribute>& attributes);

// --- page geometry ---

// The layout named by the first master page of styles.xml; the default page otherwise.
PageLayout page_layout(const Document& document);
PageLayout page_layout(const StyleSheet& sheet, const Element* styles_root);
const PageLayout* master_page_layout(const StyleSheet& sheet, std::string_view master_name);

// --- resolution ---

const StyleEntry* find_style_bucket(const StyleSheet& sheet, const StyleKeyView& key);
const StyleEntry* find_style(const StyleSheet& sheet, const StyleFamily& family,
                             std::string_view name);
ResolvedStyleHandle find_resolved(const StyleSheet& sheet, const StyleFamily& family,
                                  std::string_view name);
// The style an element names: its text:style-name, else its table:style-name, else "Standard".
std::string_view element_style_name(const Element& element);
// Never fails: a missing style gives its family's default properties.
ResolvedStyleHandle resolve_style(const StyleSheet& sheet, const StyleFamily& family,
                                  std::string_view name);
// Field by field, `inner` (a span's) when set, else `outer` (its paragraph's).
TextProperties overlay_text_properties(const TextProperties& inner, const TextProperties& outer);
// Files a new or changed style element again and drops the cached resolution of exactly that
// (family, name); handles already given out keep the old properties.
void replace_style_element(StyleSheet& sheet, const Element& element);
// Lays the property groups among `children` (of one style element) over `style`.
void parse_properties(ResolvedStyle& style, const std::vector<Node>& children,
                      const NameMap<std::string>& font_declarations);
void parse_borders(const std::vector<Attribute>& attributes, Borders& borders);

// --- lists and headings ---

// The number part of a list label for a style:num-format: "a"/"A" letters, "i"/"I" roman
// numerals, anything else decimal digits; an empty format gives an empty text.
std::string format_list_number(std::uint64_t number, std::string_view format);
// Bijective base 26 starting at `first_letter` ('a' or 'A'); 0 gives the empty text.
std::string alphabetic_number(std::uint64_t number, char first_letter);
// Upper-case roman numerals for 1 to 3999, decimal digits otherwise.
std::string roman_number(std::uint64_t number);
// The paragraph style used for headings of `level`, borrowed from the sheet.
std::optional<std::string_view> heading_style_name(const StyleSheet& sheet, std::uint8_t level);
std::optional<ListKind> list_style_kind(const StyleSheet& sheet, std::string_view name);

// The level style for `level` (0 outermost) of the list style of that name: its first child whose
// text:level is level + 1; none without such a list style or child.
const Element* list_level_style(const StyleSheet& sheet, std::string_view style_name,
                                std::uint64_t level);
// The label of an item that no number or bullet style gives one.
inline constexpr std::string_view DEFAULT_BULLET = "\u2022";
// Counts an item at `level` (0 outermost) of a list with that style name: the level starts at
// its level style's start value or goes on by one, and every deeper level starts again.
void count_list_item(const StyleSheet& sheet, std::string_view style_name, std::uint64_t level,
                     ListCounters& counters);
// The label of a list item at `level` with the counters after it was counted: a bullet, or
// prefix, the numbers of the levels shown and suffix.
std::string list_label(const StyleSheet& sheet, std::string_view style_name, std::uint64_t level,
                       const ListCounters& counters);

// --- tables ---

// At most this many columns come from one table:table-column.
inline constexpr std::size_t MAX_REPEATED_COLUMNS = 1024;
// At most this many columns of one table are collected.
inline constexpr std::size_t MAX_TABLE_COLUMNS = std::size_t{1} << 20;

// Measures the screen and the PDF export share, so that both lay a document out alike: the font
// size of text that names none, the size of raised or lowered text and of note citations against
// their paragraph's, the indent of each list level and the room of its label, and a table cell's
// padding where its style names none.
inline constexpr float DEFAULT_FONT_SIZE = 12.0f;
inline constexpr float SCRIPT_SCALE = 0.58f;
inline constexpr float CITATION_SCALE = 0.7f;
inline constexpr float LIST_INDENT_STEP = 18.0f;
inline constexpr float LIST_LABEL_WIDTH = 20.0f;
inline constexpr float DEFAULT_CELL_PADDING = 2.0f;
// Appends the widths of the columns under a table or column group: one entry per column, the
// column width of its TableColumn style, or none.
void collect_column_widths(const StyleSheet& sheet, const Element& element,
                           std::vector<std::optional<float>>& widths);

} // namespace style
} // namespace lumo
