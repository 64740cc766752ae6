#pragma once
// The screen flow: the body of the open document laid out and painted from its element trees
// in every frame, one block under the other in a single column, into the current GUI window.
// Sizes are screen points: document points times the zoom.

#include "gui/gui.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/screen_text.hpp"
#include "lumo-ui/shell.hpp"
#include "richedit/span_map.hpp"
#include "text/layout.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

using BlockPath = std::vector<std::size_t>;
// List numbering and column widths are the document model's, shared with the PDF export.
using lumo::ListCounters;
using style::collect_column_widths;
using style::count_list_item;
using style::list_label;

// What a flow did, for tests and measurements: every paragraph laid out, every shape painted
// and every scroll asked for.
struct TracedParagraph {
    BlockPath path;
    std::string text;
    std::vector<richedit::MappedSpan> spans;
    std::vector<text::LayoutSection> sections;
    text::Rect box;
    text::Vec2 origin;
    float wrap_width = 0;
    text::HAlign halign = text::HAlign::Left;
    std::optional<std::string> label;
    bool read_only = false;
    std::vector<std::pair<std::size_t, std::size_t>> highlights; // display ranges
};
struct TracedShape {
    std::string kind; // rule, background, border, cell-background, cell-border, picture,
                      // placeholder, text-box
    text::Rect rect;
    text::Color color;
    float width = 0;
};
struct TracedScroll {
    text::Rect rect;
    float ratio = 0; // 0 top, 0.5 centre
};
struct FlowTrace {
    std::vector<TracedParagraph> paragraphs;
    std::vector<TracedShape> shapes;
    std::vector<TracedScroll> scrolls;
};

struct FlowContext {
    const Document& document;
    pictures::PictureTextureCache& textures;
    gui::Frame& frame;
    screen_text::ScreenText& screen;
    BlockPath block_path;
    float zoom = 1.0f;
    text::Color text_color = text::Color::black();
    text::Color link_color{26, 95, 180, 255};
    std::optional<std::size_t> heading_target;
    std::size_t heading_count = 0;
    std::optional<std::string> jump_target;
    std::optional<std::string> clicked_target;
    const shell::FindHighlights* find = nullptr;
    shell::EditorState* editor = nullptr;
    bool read_only = false;
    // Whether headings met now are those the outline lists (office:text and its sections).
    bool outline_scope = true;
    std::size_t depth = 0;
    FlowTrace* trace = nullptr;

    FlowContext(const Document& d, pictures::PictureTextureCache& t, gui::Frame& f,
                screen_text::ScreenText& s)
        : document(d), textures(t), frame(f), screen(s) {}
};

// What a run inherits from its enclosing elements.
struct RunStyle {
    TextProperties props;
    text::TextFormat format;
    float size = DEFAULT_FONT_SIZE;
    text::Color text_color;
    text::Color link_color;
    bool counts = true;
};

void layout_blocks(FlowContext& context, const Element& container, ListCounters& counters,
                   float width);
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

void layout_table(FlowContext& context, const Element& table, float width);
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
