#pragma once
// The screen flow: the body of the open document laid out and painted from its element trees
// in every frame, one block under the other in a single column, into the current GUI window.
// Sizes are screen points: document points times the zoom.

#include "a11y/tree.hpp"
#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/find_bar.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/screen_text.hpp"
#include "richedit/editor.hpp"
#include "richedit/span_map.hpp"
#include "text/layout.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::flow {

// List numbering is the document model's, shared with the PDF export.
using lumo::ListCounters;

// What a flow did, for tests and measurements: every paragraph laid out, every shape painted
// and every scroll asked for.
struct TracedParagraph {
    richedit::BlockPath path;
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
    // The display range painted as selected: the editor's (in edit mode while it has the
    // keyboard focus) or the page's. The editor's cursor rectangle on screen when the cursor is
    // in this paragraph, with whether the blink showed it in this frame.
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    std::optional<text::Rect> cursor;
    bool cursor_shown = false;
    std::shared_ptr<const text::Galley> galley; // the laid-out text
};
struct TracedShape {
    std::string kind; // rule, background, border, cell-background, cell-border, picture,
                      // picture-waiting (its decoding waits for a later frame), placeholder,
                      // text-box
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

// Text selected with the pointer where the editor does not act: on the page in view mode and in
// read-only paragraphs in edit mode. Never the editor's selection.
struct TextSelection {
    richedit::EditorPosition anchor;
    richedit::EditorPosition cursor;
    bool dragging = false; // from a press until the primary button is up
};

// The keyboard focus while the page's selection holds it in edit mode (taken from the editor by
// a press on a read-only paragraph), so that Ctrl+C copies it.
inline constexpr ImGuiID PAGE_SELECTION_ID = 0x5e1ec7edu;

// The document area of the frame's accessibility tree: the paragraphs and headings of the body in
// document order. Those the flow lays out on the visible part of the page, and those that hold the
// editor's cursor, are described as laid out, with their places; the others come from a
// description of the whole body, marked as off the screen. That description is made again when
// the document's text changes, a slice in each frame (the old one serves meanwhile), so that no
// frame waits for a long document. Blocks are placed in the coordinates of the area's content, so
// that scrolling moves only its origin, and named by their paths and the open document, so that
// an assistive technology keeps its place across frames.
class AccessibleBlocks {
  public:
    AccessibleBlocks();
    ~AccessibleBlocks();
    AccessibleBlocks(AccessibleBlocks&&) noexcept;
    AccessibleBlocks& operator=(AccessibleBlocks&&) noexcept;

    // A document was opened: its blocks are new ones.
    void document_opened() { ++serial_; }

    // Opens the area `area` in `tree` for a frame of the body `text_root` of `document`, whose
    // text `text_key` names (a new key when it changed); the area's content has its origin at
    // `origin` (window coordinates).
    void begin(a11y::TreeBuilder& tree, const a11y::NodeView& area, const Document& document,
               const Element& text_root, std::uint64_t text_key, text::Vec2 origin);
    // A block laid out in this frame, in document order; a block out of that order or met again
    // (a repeated table cell) is left out.
    void add(const richedit::BlockPath& path, const a11y::NodeView& block);
    // The blocks after the last one laid out, and the area's end.
    void end();

    // Whether the description of the whole body is being made: later frames go on with it.
    bool describing() const { return walk_ != nullptr; }
    // How long a frame goes on with the description (at least a few dozen blocks).
    void set_describing_time(std::chrono::microseconds time) { describing_time_ = time; }
    bool open() const { return tree_ != nullptr; }
    text::Vec2 origin() const { return origin_; }
    a11y::NodeId id(const richedit::BlockPath& path) const;
    // Rows the flow may fill for the block it describes next (storage kept between frames).
    std::vector<a11y::TextRow>& scratch_rows() { return rows_; }

    // The blocks of a described body in document order, with their paths one after the other.
    struct Described {
        a11y::NodeRun nodes;
        std::vector<std::size_t> path_items;
        std::vector<std::size_t> path_ends; // of each block's path in `path_items`
        std::size_t size() const { return path_ends.size(); }
        std::span<const std::size_t> path(std::size_t i) const;
    };

  private:
    class BodyWalk;

    // Hands the tree the described blocks whose paths come before `path` (all when null).
    void far_blocks_before(const richedit::BlockPath* path);

    a11y::TreeBuilder* tree_ = nullptr;
    std::uint64_t serial_ = 0;
    std::uint64_t key_ = 0;
    std::uint64_t described_serial_ = 0;
    const Element* root_ = nullptr;
    Described far_;
    std::unique_ptr<BodyWalk> walk_; // the description being made
    std::chrono::microseconds describing_time_{250};
    std::size_t next_far_ = 0;
    richedit::BlockPath last_;
    bool any_added_ = false;
    text::Vec2 origin_;
    std::vector<a11y::TextRow> rows_;
};

// What the text view keeps between frames, held for it by the shell: the requests that wait for
// the page's next flow, where that flow records, and the outline as last collected.
struct ViewState {
    std::optional<std::size_t> outline_request; // outline row clicked, waiting for the flow
    std::optional<std::string> pending_jump;    // internal link target, waiting for the flow
    FlowTrace* trace = nullptr;                 // when set, the page's flow records into it
    // The outline's headings, and the content tree and history generation they were collected
    // from.
    std::vector<edit::OutlineEntry> outline;
    // Where each heading of the outline stands: its path below the body (office:text).
    std::vector<richedit::BlockPath> outline_paths;
    bool outline_one_line = true; // no title of the outline holds a line break
    const void* outline_content = nullptr;
    std::uint64_t outline_generation = 0;
    // How many times the outline was collected from the whole body (edits of text are followed
    // instead).
    std::uint64_t outline_collections = 0;
    // The text selected on the page, and the content tree, history generation and mode it was
    // made in: it is dropped when any of them changes.
    std::optional<TextSelection> selection;
    const void* selection_content = nullptr;
    std::uint64_t selection_generation = 0;
    bool selection_edit_mode = false;
    // What the toolbar and the Format menu show for the editor's selection.
    edit::FormatAnswers format_answers;
    // In edit mode the page holds the keyboard whenever no other widget, menu or dialog does:
    // whether it held it at the end of the last frame, and whether Escape let it go (until a key
    // that no widget takes). The cursor edit mode was left with, where it comes back.
    bool page_had_keyboard = false;
    bool page_released = false;
    bool menus_had_keyboard = false; // a menu or the menu bar, at the end of the last frame
    std::optional<richedit::EditorPosition> resume_cursor;
    AccessibleBlocks accessible;
};

struct FlowContext {
    const Document& document;
    pictures::PictureTextureCache& textures;
    gui::Frame& frame;
    screen_text::ScreenText& screen;
    richedit::BlockPath block_path;
    float zoom = 1.0f;
    text::Color text_color = text::Color::black();
    text::Color link_color{26, 95, 180, 255};
    // The opaque colour painted behind the blocks laid out now (the page, a cell's background)
    // when text is to stay readable against what is behind it: text too faint against it is
    // painted lighter or darker. None: text is painted in the document's own colours.
    std::optional<text::Color> backdrop;
    std::optional<std::size_t> heading_target;
    std::size_t heading_count = 0;
    std::optional<std::string> jump_target;
    std::optional<std::string> clicked_target;
    const find_bar::FindHighlights* find = nullptr;
    richedit::EditorState* editor = nullptr;
    // The page's text selection (null: none is kept), and when set, where the selected text of
    // every paragraph laid out goes, for a copy.
    std::optional<TextSelection>* selection = nullptr;
    std::vector<std::string>* copied = nullptr;
    bool read_only = false;
    // Whether headings met now are those the outline lists (office:text and its sections).
    bool outline_scope = true;
    std::size_t depth = 0;
    FlowTrace* trace = nullptr;
    // Whether paragraphs laid out now keep their laid-out text for later frames: not while blocks
    // are only measured ahead of time.
    bool keep_paragraphs = true;
    // The document area of the accessibility tree, when an assistive technology listens.
    AccessibleBlocks* accessible = nullptr;
    // Ranges of the screen (top, bottom) whose blocks are laid out wherever the view is: around
    // the editor's cursor and a view's height above and below it, where the next frame's Up,
    // Down, Page Up and Page Down go.
    std::vector<std::pair<float, float>> cursor_bands;
    // Whether blocks are laid out now only to be measured, below everything the window shows.
    bool measuring_ahead = false;
    // How far the large sections laid out so far in this frame move the scroll from the next
    // frame on: the body keeps that much room below the view, as for its own blocks.
    double sections_shift = 0;

    FlowContext(const Document& d, pictures::PictureTextureCache& t, gui::Frame& f,
                screen_text::ScreenText& s)
        : document(d), textures(t), frame(f), screen(s) {}
};

// Lays out and paints the blocks of a container (office:text, a section, a cell, a text box)
// one under the other, `width` wide.
void layout_blocks(FlowContext& context, const Element& container, ListCounters& counters,
                   float width);

// In edit mode, after the page's blocks were laid out in the current window: a press of the
// primary button on blank page space (between blocks, below the last one, beside them) puts the
// cursor at the nearest place: in the block at that height, else at the end of the block above,
// else at the start of the first block; with Shift it extends the selection there.
void press_outside_blocks(FlowContext& context);

} // namespace lumo::flow
