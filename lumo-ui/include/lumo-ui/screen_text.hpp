#pragma once
// The window's text machinery for the document: the installed screen fonts, the cache of laid-out
// paragraphs, and the glyph atlas the galleys are painted from. One per window, used on the GUI
// thread only.

#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/style.hpp"
#include "lumo-ui/edit.hpp"
#include "richedit/span_map.hpp"
#include "text/layout.hpp"
#include "text/paint.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo::screen_text {

// A paragraph too long to lay out whole: its rows measured stretch by stretch from the top, over
// as many frames as it takes, and only the rows near the view (or near what must be scrolled to)
// laid out with their glyphs. The rows not measured yet are estimated.
struct ParagraphPieces {
    std::shared_ptr<const text::LayoutJob> job;
    std::size_t char_count = 0; // of the laid-out text
    std::vector<text::RowMeasure> rows;
    std::size_t next_byte = 0; // where the first row not measured yet starts
    std::size_t next_char = 0;
    float next_top = 0;
    bool done = false;
    // The rows the paragraph's galley holds.
    std::size_t window_first = 0;
    std::size_t window_end = 0;
    // A display range to scroll to once its rows are measured (the current find match).
    std::optional<std::pair<std::size_t, std::size_t>> reveal;
};

// A paragraph as it was laid out, kept while nothing it depends on changes: the document, the
// zoom, the page colours and the installed fonts make the key of the whole cache; edits drop
// what they touched (see `key_paragraph_cache`); the width is checked per paragraph.
struct CachedParagraph {
    float width = 0;
    ResolvedStyleHandle style;
    // The whole laid-out text, or for a paragraph laid out in pieces the rows near the view.
    std::shared_ptr<const text::Galley> galley;
    std::shared_ptr<ParagraphPieces> pieces; // set when laid out in pieces
    std::vector<richedit::MappedSpan> spans;
    std::vector<edit::LinkRange> links; // in model offsets
    std::string label;
    std::shared_ptr<const text::Galley> label_galley;
    std::uint64_t used = 0; // the frame that last laid it out
};

// What laying out one block of a block container did, kept under the same key as the
// paragraphs, so that a block far from the visible part can be stepped over in later frames:
// its height, how far right it reached, the outline headings it counted, and the list counters
// before and after it.
struct CachedBlock {
    bool measured = false;
    float width = 0;
    float height = 0;
    bool reaches = false; // whether it put anything on the window at all
    float extent = 0;     // the furthest point it reached, from its left edge
    std::size_t headings = 0;
    std::vector<std::uint64_t> counters_before;
    std::vector<std::uint64_t> counters_after;
    // Not measured yet: `height` and `headings` were estimated at `width` from cheap counts, or
    // the height only guessed from the block's kind while the counts are still to be taken.
    bool estimated = false;
    bool guessed = false;
};

// The blocks of the body, or of a large section within it, as one column of heights, measured
// or estimated, summed for finding a block by its height and the height above a block without
// walking the blocks; and the outline headings before each block. Edits of the container's
// blocks mark the records they replaced (see `changed_from`); the next frame estimates those and
// carries the list counters on from them.
struct BlockIndex {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    const void* container = nullptr;
    float width = 0;
    bool stale = true;
    // The records edits replaced since the last frame lie in [changed_from, size - unchanged_tail).
    std::size_t changed_from = NONE;
    std::size_t unchanged_tail = NONE;
    std::vector<double> sums;                 // a Fenwick tree over the blocks' heights
    std::vector<std::size_t> headings_before; // one more than there are blocks
    // The records' heights and outline headings side by side, so that summing them again after
    // an edit reads no more than they take.
    std::vector<float> heights;
    std::vector<std::size_t> headings;
    float extent = 0; // the furthest any measured block reached
    bool reaches = false;
    std::size_t unmeasured = 0; // blocks still estimated
    std::size_t next_idle = 0;  // where measuring in idle frames goes on
    std::size_t guessed = 0;    // blocks whose height is still guessed
    std::size_t next_count = 0; // where estimating in idle frames goes on
    float paragraph_guess = 0;  // the height guessed for a paragraph not yet counted
    // The blocks the last frame laid out in place, in order, with their tops on the screen then:
    // where the editor's cursor stood within its block.
    std::vector<std::pair<std::size_t, float>> placed;
    // The list counters before the first block, as the blocks before the container left them.
    std::vector<std::uint64_t> counters_in;
    // The frame that last counted every block afresh (when the width changed too).
    std::uint64_t rebuilt_at = NONE;
    // For the items of a long list: its level and style, and the numbered items (not headers)
    // before each item, one more than there are items. The records' list counters then hold only
    // the levels below the list's (its own and those above read 0): an item's numbers follow
    // from those, the counters before the list and the numbered items before it, so that an item
    // added or taken away leaves the records after it as they were.
    bool items = false;
    std::uint64_t level = 0;
    std::string list_style;
    std::vector<std::size_t> numbered_before;
    // For the rows of a long table (or of a group of its rows): the widths of its columns.
    bool rows = false;
    std::vector<float> columns;
};

// The blocks of one container summed, once every one was laid out with the list counters
// running on from block to block: where each starts below the first, and the outline headings
// before it, so that a frame steps over a run of them far from the view at once. Blocks laid out
// at another width (before the window was resized) stand at the height they had until they come
// near the view. Summed again in the next frame once a record of theirs changed.
struct BlockSums {
    bool stale = false;
    std::vector<double> tops;               // one more than there are blocks
    std::vector<std::size_t> headings;      // before each block, and all of them last
    std::vector<std::size_t> last_laid_out; // the block laid out last before each (+1; 0: none)
    bool reaches = false;
    float extent = 0; // the furthest any of them reached
};

struct ParagraphCache {
    std::uint64_t key = 0;
    std::uint64_t generation = 0; // of the edit history, when the entries were last checked
    std::unordered_map<const void*, CachedParagraph> entries;
    // By container, one record for each of its children.
    std::unordered_map<const void*, std::vector<CachedBlock>> blocks;
    // By container, for those with many blocks.
    std::unordered_map<const void*, BlockSums> sums;
    // The column widths of tables as their styles give them, by table: a table of many rows is
    // not walked for its columns in every frame.
    std::unordered_map<const void*, std::vector<std::optional<float>>> columns;
    BlockIndex index; // of the body's own blocks
    // Of the containers within the body laid out by an index of their own (large sections).
    std::unordered_map<const void*, BlockIndex> indexes;
    // The galleys of the entries a new key threw out, by the hash of their jobs, kept until the
    // end of that frame: an edit changes one paragraph, and the others find their galleys here
    // instead of being shaped again. Only galleys made with the fonts of `fonts_generation`.
    std::unordered_multimap<std::size_t, std::shared_ptr<const text::Galley>> retired;
    // Likewise the measured rows of paragraphs in pieces: an edit in one keeps the rows before it.
    std::vector<std::shared_ptr<ParagraphPieces>> retired_pieces;
    std::uint64_t fonts_generation = 0;
    std::uint64_t frame = 0; // counts the frames
    std::size_t stepped = 0; // blocks of containers the frame looked at one by one
};

// Beyond this many kept paragraphs, those not laid out in the last frame are let go: scrolling
// through a long document keeps what is near the view, not everything it passed.
inline constexpr std::size_t MAX_KEPT_PARAGRAPHS = 8192;

struct ScreenText {
    text::FontRegistry fonts;
    text::GalleyCache galleys;
    text::GlyphAtlas atlas;
    ParagraphCache paragraphs;
    float pixels_per_point = 1.0f;

    explicit ScreenText(text::TextureUploader uploader);
};

// Textures of the atlas made through the window's services (straight alpha).
text::TextureUploader uploader_for(gui::Services& services);

// Around every frame: install pending fonts and grow the atlas before; hand new glyphs to the GUI,
// drop galleys not asked for and ask for another frame when glyphs were left out after.
void begin_frame(ScreenText& screen);
void end_frame(ScreenText& screen, gui::Frame& frame);

// Empties the paragraph cache when its key differs from `key`. While it stays, the edits made
// since the cache last looked drop the paragraphs and block measures they touched, and the
// whole cache goes when the history cannot say what changed. Takes the history's changes.
void key_paragraph_cache(ScreenText& screen, std::uint64_t key, EditHistory& history);

// Lays out through the cache.
std::shared_ptr<const text::Galley> layout(ScreenText& screen, const text::LayoutJob& job);

// Paints a galley with its top-left at `origin` into the current window, unless it lies outside
// the visible part of the window.
void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin);
// The same with `recolors` applied over the galley's own (find highlights).
void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin,
           std::span<const text::Recolor> recolors);
// The same, with text kept readable against what is behind it when `contrast` is given.
void paint(ScreenText& screen, const text::Galley& galley, text::Vec2 origin,
           std::span<const text::Recolor> recolors,
           const std::optional<text::MinimumContrast>& contrast);

} // namespace lumo::screen_text
