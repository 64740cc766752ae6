#pragma once
// The flow's tuning, its layout steps below layout_blocks, and the painting and scrolling
// helpers its modules share.

#include "gui/layout.hpp"
#include "gui/widgets.hpp"
#include "lumo-ui/flow.hpp"

#include <cfloat>
#include <imgui.h>

namespace lumo::flow {

using style::DEFAULT_FONT_SIZE;
inline constexpr float SCREEN_SUPERSCRIPT_SCALE = style::SCRIPT_SCALE;
inline constexpr float DECORATION_WIDTH_FACTOR = 0.06f;
inline constexpr float PAGE_BREAK_SPACE = 8.0f;
inline constexpr float LABEL_GAP = 5.0f;
inline constexpr text::Color FIND_MATCH_COLOR{250, 220, 90, 255};
inline constexpr text::Color CURRENT_MATCH_COLOR{255, 150, 40, 255};
inline constexpr std::size_t MAX_SPACES_SHOWN = 256;
inline constexpr std::string_view TAB_TEXT = "    ";
inline constexpr float NOTE_CITATION_SCALE = style::CITATION_SCALE;
using style::LIST_INDENT_STEP;
using style::LIST_LABEL_WIDTH;
// Repetitions of one table cell beyond this many are not laid out.
inline constexpr std::size_t MAX_REPEATED_CELLS = 1024;
inline constexpr float MIN_COLUMN_WIDTH = 16.0f;
inline constexpr float MIN_CELL_WIDTH = 8.0f;
using style::DEFAULT_CELL_PADDING;
inline constexpr float TABLE_SPACING = 4.0f;
inline constexpr float TEXT_BOX_INSET = 16.0f;
inline constexpr float PICTURE_PLACEHOLDER_HEIGHT = 48.0f;
// Blocks and inline elements nested deeper than this are not shown.
inline constexpr std::size_t MAX_LAYOUT_DEPTH = 256;
// The cursor rectangle is grown by this much on every side before it is scrolled into view.
inline constexpr float CURSOR_SCROLL_MARGIN = 4.0f;
// The editor's cursor blinks as the toolkit's text fields do: shown for the first part of every
// period, counted from the last input that moved it.
inline constexpr double CURSOR_BLINK_ON = 0.8;
inline constexpr double CURSOR_BLINK_PERIOD = 1.2;

// What a run inherits from its enclosing elements.
struct RunStyle {
    TextProperties props;
    text::TextFormat format;
    float size = DEFAULT_FONT_SIZE;
    text::Color text_color;
    text::Color link_color;
    bool counts = true;
};

// One child of a block container, by the rules of the block walk: paragraphs, lists, page
// breaks, tables, frames and nested containers; anything else takes no space.
void layout_child(FlowContext& context, const Element& child, ListCounters& counters, float width);

float size_in(const std::optional<FontSize>& size, float enclosing);

// A list item's label, and what is drawn instead when no installed font has some character of it
// (empty: nothing is).
struct ItemLabel {
    std::string text;
    std::string_view stand_in;
};
void layout_paragraph(FlowContext& context, const Element& element,
                      const std::optional<ItemLabel>& label, float width);
bool is_link_target(const Element& element, std::string_view target);

// Frames met in the text are appended to `frames`: elements of the document, valid while it is.
void layout_spans(FlowContext& context, const Element& element, const RunStyle& style,
                  richedit::MappedLayoutJob& job, std::vector<const Element*>& frames);
void push_run(bool counts, const text::TextFormat& format, richedit::MappedLayoutJob& job,
              std::string_view text, std::size_t model_length);
// The toolkit family for a document family in a style; the default proportional family when the
// registry does not hold that name.
text::FontFamily font_family_name(const text::FontRegistry& fonts, std::string_view family,
                                  bool bold, bool italic);

void layout_list(FlowContext& context, const Element& list, std::uint64_t level,
                 const std::optional<std::string>& inherited_style, float width,
                 ListCounters& counters);
// One item of a list whose effective style is `effective`: counted, with its label, and its
// blocks laid out.
void layout_list_item(FlowContext& context, const Element& item, std::uint64_t level,
                      const std::optional<std::string>& effective, float width,
                      ListCounters& counters);
// List numbering and column widths are the document model's, shared with the PDF export.
using style::count_list_item;
using style::list_label;

// The paragraph just laid out as a block of the accessibility tree's document area (when one is
// open): its box and text origin on the screen, as painted.
void describe_paragraph(FlowContext& context, const Element& element,
                        const screen_text::CachedParagraph& paragraph, const text::Rect& box,
                        text::Vec2 origin);
// The text a paragraph shows, as its layout job holds it (tabs as shown, the capped space count,
// note citations), at nesting depth `depth` below the body; empty for an empty paragraph. The
// frames standing in the text are appended to `frames` when given.
void append_shown_text(const Element& paragraph, std::size_t depth, std::string& out,
                       std::vector<const Element*>* frames = nullptr);
// A heading's level for assistive technologies, from its outline level attribute.
std::uint8_t accessible_level(const Element& heading);
// The part of the editor's selection in the block at `path` as characters of its laid-out text
// ({caret, anchor}, each -1 when not there): the caret when the editor has the focus and the
// cursor is in the block, and the anchor when it is in the block too, else the caret again.
std::pair<std::int32_t, std::int32_t>
accessible_selection(const richedit::EditorState* editor, bool focused,
                     const richedit::BlockPath& path,
                     const std::vector<richedit::MappedSpan>& spans, std::size_t shown_characters);

void layout_table(FlowContext& context, const Element& table, float width);
using style::collect_column_widths;
// Column widths in screen units for an available width.
std::vector<float> scale_column_widths(const std::vector<std::optional<float>>& widths, float zoom,
                                       float available);
void layout_table_rows(FlowContext& context, const Element& element,
                       const std::vector<float>& columns);
// One child of a table or of a group of its rows: a row of cells, or a group laid out in turn;
// anything else takes no space.
void layout_table_child(FlowContext& context, const Element& child,
                        const std::vector<float>& columns);
void layout_frame(FlowContext& context, const Element& frame, float width);

// Colours and the text's appearance.
text::Color opaque(Rgb rgb);
text::Color faded(text::Color color, float factor);
// The minimum contrast text is painted with where the context keeps text readable, against
// `background` when one is painted right behind the text, else the context's backdrop.
std::optional<text::MinimumContrast> readable_over(const FlowContext& context,
                                                   const std::optional<Rgb>& background);

} // namespace lumo::flow

namespace lumo::flow::detail {

inline ImU32 im_color(text::Color c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}
inline text::Rect rect_of(ImVec2 min, ImVec2 max) {
    return text::Rect{{min.x, min.y}, {max.x, max.y}};
}
inline bool is(const Element& e, Ns ns, std::string_view local) {
    return e.name.ns.tag == ns && e.name.local == local;
}

// Adds vertical space (nothing for zero or less).
void add_space(float height);
// Takes an area of exactly that size at the cursor; returns its rectangle.
text::Rect allocate(float width, float height);

// What the pointer did on a paragraph's box in this frame.
// What the primary button did on the box: went down on it, is held after that, was let go over it.
using BoxPointer = gui::ItemPointer;
// Takes an area like `allocate` that is also an item of the toolkit under `id`, sensing presses
// and drags of the primary button.
text::Rect allocate_interactive(float width, float height, ImGuiID id, BoxPointer& pointer);

// The editor's part of a paragraph laid out in edit mode: the pointer's effect on the selection
// before the text is painted (with the selection's recolouring appended to `recolors`), and the
// cursor after it. `traced` (may be null) records what was painted.
struct EditedParagraph {
    const screen_text::CachedParagraph& paragraph;
    text::Rect box;
    BoxPointer pointer;
    text::Vec2 origin;
    TracedParagraph* traced = nullptr;
    // False when the rows to scroll to were measured after the paragraph's box was taken (a
    // paragraph in pieces): a scroll made now may fall short, so it is made again next frame.
    bool settled = true;
};

// A paragraph laid out in pieces (see pieces.cpp). Paragraphs whose laid-out text is at least
// this long are laid out so; shorter ones whole.
inline constexpr std::size_t PIECES_MIN_BYTES = 64 * 1024;
// Measures the first rows of `job` and lays them out as the paragraph's galley.
void start_pieces(FlowContext& context, screen_text::CachedParagraph& paragraph,
                  text::LayoutJob job);
// The paragraph's height: its measured rows, and an estimate for the rest.
float pieces_height(const screen_text::ParagraphPieces& pieces);
// Measures more rows (within the frame's budget, asking for another frame while rows are left)
// and lays out those near the view at `origin`, near the display index `cursor` when it is near
// them, and around what is to be scrolled to: the pending find match, else the cursor when
// `reveal_cursor`.
// True when the rows of what is to be scrolled to were measured in this frame: the box taken
// before may be too short for the scroll to reach them.
bool follow_view(FlowContext& context, screen_text::CachedParagraph& paragraph, text::Vec2 origin,
                 std::optional<std::size_t> cursor, bool reveal_cursor);
// Whether the paragraph's galley holds display boundary `display` (always for a whole one).
bool window_holds(const screen_text::CachedParagraph& paragraph, std::size_t display);
// The model end of the paragraph: the end of its last span.
std::size_t paragraph_end(const std::vector<richedit::MappedSpan>& spans);
// A point on screen as a place in the paragraph: the nearest boundary of the laid-out text,
// moved out of the cluster it falls into, in display characters and in model characters.
struct PointHit {
    text::Hit display;
    std::size_t offset = 0;
};
PointHit hit_at(const EditedParagraph& edited, ImVec2 point);
bool inside(const text::Rect& box, ImVec2 point);
// The display range [start, end) of the word of letters, digits and "_" around boundary `d` of
// the laid-out text (empty when none touches it).
std::pair<std::size_t, std::size_t> word_around(const text::Galley& galley, std::size_t d);
// The theme's background of selected text.
text::Color selection_background();

void edit_before_painting(FlowContext& context, const EditedParagraph& edited,
                          std::vector<text::Recolor>& recolors);
void edit_after_painting(FlowContext& context, const EditedParagraph& edited);
// The page's text selection on a paragraph the editor does not act on: the pointer's effect on
// it (press, shift-press, drag, double click), its painting, and the copy of its part.
void select_before_painting(FlowContext& context, const EditedParagraph& paragraph,
                            std::vector<text::Recolor>& recolors);
// The links of a paragraph under the pointer: the pointing hand, the target as a tooltip, and a
// click that follows it (in edit mode only with Ctrl held).
void follow_links(FlowContext& context, const EditedParagraph& paragraph, bool editing);
// An activation of the paragraph by an assistive technology, as a click at the cursor (edit mode;
// at the start when the cursor is elsewhere, and the cursor goes there) or at the paragraph's
// start (view mode): the editor takes the keyboard, and a link there is followed as a click
// follows it.
void activate_paragraph(FlowContext& context, const EditedParagraph& paragraph, bool editing);
void line(FlowContext& context, const char* kind, text::Vec2 a, text::Vec2 b, text::Color color,
          float width);
void fill(FlowContext& context, const char* kind, const text::Rect& rect, text::Color color);
void scroll_to(FlowContext& context, const text::Rect& rect, float ratio);

// The blocks of the body, or of a large section within it, laid out where the view is: those
// near the visible part in place, the others stepped over by their measured or estimated
// heights, with blocks coming near the view and some more in idle frames measured ahead.
// Measures taken above the block at the top of the view keep that block where it was on screen.
void layout_indexed_blocks(FlowContext& context, const Element& container, ListCounters& counters,
                           float width);
// Whether a container within the body is laid out so (a section of many blocks), rather than
// walked block by block.
bool lays_out_by_index(const FlowContext& context, const Element& container);

// Whether a list is laid out by an index of its own items (a long list), as a large section is.
bool lays_out_list_by_index(const FlowContext& context, const Element& list);
// The items of such a list laid out where the view is, as the blocks of a large section are;
// each item's numbering is found from the items counted before it when it is laid out.
void layout_indexed_list(FlowContext& context, const Element& list, std::uint64_t level,
                         std::string_view style_name, float width, ListCounters& counters);

// Whether the rows of a table (or of a group of its rows) are laid out by an index of their own (a
// long table), as the blocks of a large section are.
bool lays_out_rows_by_index(const FlowContext& context, const Element& element);
// The rows of such a table laid out where the view is, `width` wide (its columns together).
void layout_indexed_rows(FlowContext& context, const Element& element,
                         const std::vector<float>& columns, float width);

// Guards the nesting depth of one layout step; `ok` is false below the deepest level shown.
struct DepthGuard {
    FlowContext& context;
    bool ok;
    explicit DepthGuard(FlowContext& c) : context(c), ok(c.depth < MAX_LAYOUT_DEPTH) {
        ++context.depth;
    }
    ~DepthGuard() { --context.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Which children of a container its walk lays out.
enum class StepKind : std::uint8_t { Blocks, ListItems, Rows };

// Steps over children of one container that earlier frames laid out, while they stay far from
// the visible part: the cursor moves, the window's reach grows, and the outline headings and the
// list counters change as laying them out did. Children in a row stepped over make one item.
// In a container of many children, a run of them far from the view is stepped over at once.
class BlockSteps {
  public:
    BlockSteps(FlowContext& context, const Element& container, StepKind kind = StepKind::Blocks);
    ~BlockSteps();
    BlockSteps(const BlockSteps&) = delete;
    BlockSteps& operator=(const BlockSteps&) = delete;

    // Goes through the children the container's kind lays out, each with its index on the
    // context's block path: stepped over while far from the view, else laid out by
    // `lay_out(child)` and measured for the frames to come.
    template <class LayOut>
    void walk(float width, ListCounters& counters, LayOut&& lay_out);

  private:
    // The child after the run from child `i` on (whose path is the context's) that lies far
    // from the view and was stepped over at once; `i` itself when there is none.
    std::size_t skip(std::size_t i, ListCounters& counters);
    // Whether child `i` was stepped over; when not, it is to be laid out between begin and end.
    bool step_over(std::size_t i, float width, ListCounters& counters);
    void begin(const ListCounters& counters);
    void end(std::size_t i, float width, const ListCounters& counters);
    void flush();
    bool laid_out(const Node& child) const;
    screen_text::BlockSums* sums();

    FlowContext& context_;
    const Element& container_;
    StepKind kind_;
    bool sums_tried_ = false;
    screen_text::BlockSums* sums_ = nullptr;
    std::vector<screen_text::CachedBlock>* known_ = nullptr;
    float height_ = 0;
    float extent_ = -FLT_MAX; // nothing reached yet
    gui::MeasureStart measure_;
    std::size_t headings_ = 0;
    ListCounters counters_before_;
};

template <class LayOut>
void BlockSteps::walk(float width, ListCounters& counters, LayOut&& lay_out) {
    const std::vector<Node>& children = container_.children;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!laid_out(children[i])) {
            continue;
        }
        context_.block_path.push_back(i);
        if (const std::size_t next = skip(i, counters); next != i) {
            context_.block_path.pop_back();
            i = next - 1;
            continue;
        }
        if (step_over(i, width, counters)) {
            context_.block_path.pop_back();
            continue;
        }
        begin(counters);
        lay_out(children[i].as_element());
        context_.block_path.pop_back();
        end(i, width, counters);
    }
}

} // namespace lumo::flow::detail

namespace lumo::flow {

// Links: which targets are followed and how, and the character under the pointer.
inline constexpr std::string_view LINK_SCHEMES[] = {"http", "https", "mailto"};

enum class LinkKind : std::uint8_t { Internal, External, Ignored };
struct LinkTarget {
    LinkKind kind = LinkKind::Ignored;
    std::string_view jump; // for an internal target: the name after "#"
    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};
// "#name" is internal; "#" alone, a target without ":" and schemes other than the link schemes
// (in any ASCII case) are ignored; the rest is external, opened whole.
LinkTarget classify_link(std::string_view target);
// The display index of the character under a point (galley coordinates): the nearest boundary,
// or the one before it when that boundary lies right of the point.
std::size_t char_under(const text::Galley& galley, text::Vec2 point);
// The first link holding model offset `offset`, or null.
const edit::LinkRange* link_at(const std::vector<edit::LinkRange>& links, std::size_t offset);

// The page's text selection: the part of the paragraph at `path` it covers, in model offsets
// [start, end) (nothing when empty), with `paragraph_end` the paragraph's model length. Ends are
// ordered by block path, then offset, whichever of them is the anchor.
std::optional<std::pair<std::size_t, std::size_t>> selected_part(const TextSelection& selection,
                                                                 const richedit::BlockPath& path,
                                                                 std::size_t paragraph_end);
// The characters [start, end) of the laid-out text, as shown.
std::string shown_text(const text::Galley& galley, std::size_t start, std::size_t end);
// Whether the paragraph at `path` lies between the selection's ends (they included).
bool spans_paragraph(const TextSelection& selection, const richedit::BlockPath& path);

} // namespace lumo::flow
