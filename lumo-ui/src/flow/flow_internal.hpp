#pragma once
// The flow's tuning, its layout steps below layout_blocks, and the painting and scrolling
// helpers its modules share.

#include "lumo-ui/flow.hpp"

#include <cfloat>
#include <imgui.h>

namespace lumo::flow {

inline constexpr float DEFAULT_FONT_SIZE = 12.0f;
inline constexpr float SCREEN_SUPERSCRIPT_SCALE = 0.58f;
inline constexpr float DECORATION_WIDTH_FACTOR = 0.06f;
inline constexpr float PAGE_BREAK_SPACE = 8.0f;
inline constexpr float LABEL_GAP = 5.0f;
inline constexpr text::Color FIND_MATCH_COLOR{250, 220, 90, 255};
inline constexpr text::Color CURRENT_MATCH_COLOR{255, 150, 40, 255};
inline constexpr std::size_t MAX_SPACES_SHOWN = 256;
inline constexpr std::string_view TAB_TEXT = "    ";
inline constexpr float NOTE_CITATION_SCALE = 0.7f;
inline constexpr float LIST_INDENT_STEP = 18.0f;
inline constexpr float LIST_LABEL_WIDTH = 20.0f;
inline constexpr std::string_view DEFAULT_BULLET = "\u2022";
inline constexpr std::size_t MAX_REPEATED_COLUMNS = 1024;
// Repetitions of one table cell beyond this many are not laid out.
inline constexpr std::size_t MAX_REPEATED_CELLS = 1024;
inline constexpr float MIN_COLUMN_WIDTH = 16.0f;
inline constexpr float MIN_CELL_WIDTH = 8.0f;
inline constexpr float DEFAULT_CELL_PADDING = 2.0f;
inline constexpr float TABLE_SPACING = 4.0f;
inline constexpr float TEXT_BOX_INSET = 16.0f;
inline constexpr float PICTURE_PLACEHOLDER_HEIGHT = 48.0f;
// Blocks and inline elements nested deeper than this are not shown.
inline constexpr std::size_t MAX_LAYOUT_DEPTH = 256;

// What a run inherits from its enclosing elements.
struct RunStyle {
    TextProperties props;
    text::TextFormat format;
    float size = DEFAULT_FONT_SIZE;
    text::Color text_color;
    text::Color link_color;
    bool counts = true;
};

void layout_paragraph(FlowContext& context, const Element& element,
                      const std::optional<std::string>& label, float width);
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
// The label of a list item at `level` (0 outermost) with the counters after it was counted.
std::string list_label(const StyleSheet& sheet, std::string_view style_name, std::uint64_t level,
                       const ListCounters& counters);
// Counts an item at `level`: returns nothing, changes the counters.
void count_list_item(const StyleSheet& sheet, std::string_view style_name, std::uint64_t level,
                     ListCounters& counters);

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
void collect_column_widths(const StyleSheet& sheet, const Element& element,
                           std::vector<std::optional<float>>& widths);
// Column widths in screen units for an available width.
std::vector<float> scale_column_widths(const std::vector<std::optional<float>>& widths, float zoom,
                                       float available);
void layout_table_rows(FlowContext& context, const Element& element,
                       const std::vector<float>& columns);
void layout_frame(FlowContext& context, const Element& frame, float width);

// Colours and the text's appearance.
text::Color opaque(Rgb rgb);
text::Color faded(text::Color color, float factor);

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
void line(FlowContext& context, const char* kind, text::Vec2 a, text::Vec2 b, text::Color color,
          float width);
void fill(FlowContext& context, const char* kind, const text::Rect& rect, text::Color color);
void scroll_to(FlowContext& context, const text::Rect& rect, float ratio);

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

// Steps over children of one container that earlier frames laid out, while they stay far from
// the visible part: the cursor moves, the window's reach grows, and the outline headings and the
// list counters change as laying them out did. Children in a row stepped over make one item.
class BlockSteps {
  public:
    BlockSteps(FlowContext& context, const Element& container);
    ~BlockSteps();
    BlockSteps(const BlockSteps&) = delete;
    BlockSteps& operator=(const BlockSteps&) = delete;

    // Whether child `i` was stepped over; when not, it is to be laid out between begin and end.
    bool step_over(std::size_t i, float width, ListCounters& counters);
    void begin(const ListCounters& counters);
    void end(std::size_t i, float width, const ListCounters& counters);

  private:
    void flush();

    FlowContext& context_;
    std::vector<screen_text::CachedBlock>* known_ = nullptr;
    float height_ = 0;
    float extent_ = -FLT_MAX; // nothing reached yet
    float top_ = 0;
    float left_ = 0;
    float furthest_ = 0;
    std::size_t headings_ = 0;
    ListCounters counters_before_;
};

} // namespace lumo::flow::detail
