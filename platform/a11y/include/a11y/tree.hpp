#pragma once
// The accessibility tree the GUI thread describes in each frame: plain node records, the immutable
// snapshot handed to the accessibility bridge, and the builder that the window, the shell and the
// text view fill while they draw.
//
// Coordinates are the window's (the unit of the GUI toolkit, origin at the window's top-left),
// except for the blocks of the document area, which lie in the coordinates of the document's
// content: the area's content origin (in window coordinates) is added to them. Scrolling then moves
// only that origin, and the nodes of blocks that did not change stay equal from frame to frame.
//
// Text offsets (caret, anchor, row starts) count Unicode characters of the node's text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace a11y {

// A node's identity, stable across frames for the same widget or block. The toolkit's 32-bit widget
// ids can be used as they are; `block_id` sets the top bit, the window's own ids the next one.
using NodeId = std::uint64_t;

inline constexpr NodeId FRAME_ID = 0x4000'0000'0000'0001;
inline constexpr NodeId DOCUMENT_ID = 0x4000'0000'0000'0002;

// The id of a block of the document from its path of child indices and the document's generation
// (a new one for each document opened), so a reader's place survives repaints.
NodeId block_id(std::uint64_t generation, std::span<const std::size_t> path);

// A heading's level from its outline level attribute: the value when it is below 256, else 1;
// absent or unreadable: 1.
std::uint8_t heading_level(std::optional<std::uint64_t> outline_level);

enum class Role : std::uint8_t {
    Frame,
    MenuBar,
    Menu,
    MenuItem,
    PushButton,
    Entry, // a one-line text field
    Label,
    Dialog,
    Panel, // a group of widgets, such as the find bar
    Document,
    Paragraph,
    Heading,
    List,     // a list of choices, such as the outline
    ListItem, // one choice of a list
};

struct States {
    bool focused : 1 = false;   // has the keyboard focus
    bool focusable : 1 = false; // can take the keyboard focus
    bool disabled : 1 = false;  // shown but not usable
    bool offscreen : 1 = false; // outside the visible part of the window (far-off blocks)
    bool editable : 1 = false;  // text the user can change
    bool checkable : 1 = false; // a menu item with a check mark
    bool checked : 1 = false;
    bool expanded : 1 = false; // an open menu
    bool modal : 1 = false;    // a dialog that blocks the rest of the window
    bool active : 1 = false;   // the frame of the window that has the input focus
    friend bool operator==(const States&, const States&) = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One row of laid-out text: the offset of its first character, its box (in the coordinates of the
// node's bounds) and, when known, the x of each character boundary of the row from its first
// character on (in the same coordinates). Without boundaries, or where they run out, character
// places are spread evenly over the row's width.
struct TextRow {
    std::int32_t start = 0;
    Rect box{};
    std::vector<float> edges{};
    friend bool operator==(const TextRow&, const TextRow&) = default;
};

struct Node {
    NodeId id = 0;
    Role role = Role::Paragraph;
    std::uint8_t level = 0; // headings: 1 to 255
    States states{};
    Rect bounds{};
    std::string name{};     // the label of a widget, the title of the frame or a dialog
    std::string text{};     // the text of a paragraph, heading, label or text field, as shown
    std::string shortcut{}; // the key that triggers a menu item, as shown
    std::vector<TextRow> rows{};
    std::int32_t caret = -1;  // the text cursor's offset, -1 when the cursor is not in this node
    std::int32_t anchor = -1; // the other end of the selection in this node, -1 when none
    friend bool operator==(const Node&, const Node&) = default;
};

// A node as a producer describes it, pointing at text it owns; the builder copies what it needs.
struct NodeView {
    NodeId id = 0;
    Role role = Role::Paragraph;
    std::uint8_t level = 0;
    States states{};
    Rect bounds{};
    std::string_view name{};
    std::string_view text{};
    std::string_view shortcut{};
    std::span<const TextRow> rows{};
    std::int32_t caret = -1;
    std::int32_t anchor = -1;
};

Node make_node(const NodeView& from);

// Nodes shared between frames: the view keeps the nodes of the far-off blocks in one run until the
// document changes, and each frame refers to parts of it instead of copying them.
using NodeRun = std::shared_ptr<const std::vector<Node>>;

// A part [begin, end) of a run of block nodes.
struct BlockSpan {
    NodeRun nodes{};
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// One frame's tree, never changed once built. `widgets` holds the frame and its descendants in
// document order (the frame first); the document area's children are its blocks.
struct Snapshot {
    Rect window{}; // the window's place on the screen (origin unknown on some desktops: 0, 0)
    std::vector<Node> widgets{};
    std::vector<std::uint32_t> parents{};     // of each widget; the frame's is itself
    std::vector<std::uint32_t> child_start{}; // children of widget i: child_list[child_start[i] ..
    std::vector<std::uint32_t> child_list{};  //   child_start[i + 1])
    std::optional<std::uint32_t> document{};  // the widget index of the document area
    float content_x = 0;                      // the document content's origin in window coordinates
    float content_y = 0;
    std::vector<BlockSpan> blocks{};
    std::vector<std::uint32_t> block_start{}; // the first block index of each span; back() = count

    std::size_t block_count() const { return block_start.empty() ? 0 : block_start.back(); }
    const Node& block(std::size_t index) const;
};

// Filled once a frame on the GUI thread, in drawing order, like the toolkit's own widgets. Its
// storage is reused from frame to frame, so describing an unchanged window allocates nothing.
class TreeBuilder {
  public:
    // Starts a new tree with the window's frame open.
    void begin();
    // The frame: the window's title, its place on the screen and whether it has the input focus.
    void set_window(std::string_view title, Rect screen, bool active);

    // A container (menu bar, menu, dialog, panel): the nodes added until the matching `close` are
    // its children. An unmatched `close` does nothing; containers left open end with the tree.
    void open(const NodeView& node);
    void close();
    void add(const NodeView& node);

    // The document area (at most one a tree): only blocks go into it, in document order, until
    // `close_document`. Widgets added meanwhile are left out.
    void open_document(const NodeView& area, float content_x, float content_y);
    void add_block(const NodeView& block);
    void add_blocks(const NodeRun& run, std::size_t begin, std::size_t end);
    void close_document();

    bool same_as(const Snapshot& snapshot) const;
    Snapshot make_snapshot() const;

  private:
    Node& next_widget(const NodeView& from);

    struct Span {
        NodeRun shared{}; // null: fresh_[begin, end)
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };

    Rect window_;
    std::vector<Node> widgets_; // slots reused; the first widget_count_ are this frame's
    std::size_t widget_count_ = 0;
    std::vector<std::uint32_t> parents_;
    std::vector<std::uint32_t> open_;
    std::vector<Node> fresh_; // blocks described this frame; slots reused
    std::size_t fresh_count_ = 0;
    std::vector<Span> spans_;
    std::optional<std::uint32_t> document_;
    bool in_document_ = false;
    float content_x_ = 0;
    float content_y_ = 0;
};

} // namespace a11y
