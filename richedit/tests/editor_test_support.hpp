/*
 * Lets the input pass run without a window: handle_input finds blocks and their text through
 * FakeModel, while FakePort answers questions about focus, pointer and time from plain fields and
 * records requests. Tests set those fields and put blocks from lay_out into the state, run a pass,
 * then check the state and the records. The pieces go through the real span map and text layout,
 * so offsets and coordinates are the ones the editor's own code computes.
 */
#pragma once
// A model of plain blocks that answers what movement asks (and refuses every edit), a port that
// records what the input pass asked of the toolkit, and blocks laid out with the built-in fonts
// as the screen layout records them.

#include "richedit/input.hpp"
#include "richedit/span_map.hpp"
#include "text/layout.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace editor_test {

using namespace richedit;

struct FakeModel {
    std::vector<std::pair<BlockPath, std::string>> blocks; // in document order

    // Signed, so that a missing path can be -1 and a negative step can be added without wrapping
    // round.
    std::ptrdiff_t find(const BlockPath& path) const {
        auto it = std::find_if(blocks.begin(), blocks.end(),
                               [&](const auto& block) { return block.first == path; });
        return it == blocks.end() ? -1 : it - blocks.begin();
    }
    std::optional<std::string> block_text(const BlockPath& path) {
        std::ptrdiff_t i = find(path);
        return i < 0 ? std::nullopt
                     : std::optional<std::string>(blocks[static_cast<std::size_t>(i)].second);
    }
    std::optional<BlockPath> first_block() {
        return blocks.empty() ? std::nullopt : std::optional<BlockPath>(blocks.front().first);
    }
    std::optional<BlockPath> last_block() {
        return blocks.empty() ? std::nullopt : std::optional<BlockPath>(blocks.back().first);
    }
    std::optional<BlockPath> neighbour_block(const BlockPath& path, std::ptrdiff_t step) {
        std::ptrdiff_t i = find(path);
        // The sum is checked while still signed: from the first block a step of -1 gives -1 and no
        // neighbour, as does a step of 1 from the last block.
        if (i < 0 || i + step < 0 || i + step >= static_cast<std::ptrdiff_t>(blocks.size())) {
            return std::nullopt;
        }
        return blocks[static_cast<std::size_t>(i + step)].first;
    }
    std::optional<CopiedFragment> copy_fragment(const EditorPosition&, const EditorPosition&) {
        return std::nullopt;
    }
    std::optional<EditorPosition> apply(EditorCommand, bool) { return std::nullopt; }
    std::optional<EditorPosition> insert_fragment(const EditorPosition&, const CopiedFragment&,
                                                  bool) {
        return std::nullopt;
    }
    FormatState char_format_state(const EditorPosition&, const EditorPosition&, CharFormat) {
        return FormatState::Off;
    }
};

static_assert(RichTextModel<FakeModel>);

struct FakePort {
    // The page height and drag-scroll values expected by the input pass tests depend on this
    // height of 400.
    text::Rect visible{{0, 0}, {600, 400}};
    bool focused = true;
    std::optional<text::Vec2> pointer_at;
    bool clipboard_takes = true;
    std::optional<std::string> clipboard;
    std::vector<float> scrolled;
    int repaints = 0;
    int focus_requests = 0;
    int sensed = 0;
    // Not 0, so that a test can tell a pass that stored the time from one that left input_time at
    // 0.
    double now = 10.0;

    text::Rect visible_rect() { return visible; }
    void sense_focus(std::uint32_t) { ++sensed; }
    void take_focus(std::uint32_t) {
        ++focus_requests;
        // The focus arrives at once, so the keys of the same pass are already handled.
        focused = true;
    }
    bool has_focus(std::uint32_t) { return focused; }
    std::optional<text::Vec2> pointer() { return pointer_at; }
    void scroll_by(float dy) { scrolled.push_back(dy); }
    void request_repaint() { ++repaints; }
    bool copy_text(const std::string& text) {
        if (clipboard_takes) {
            clipboard = text;
        }
        return clipboard_takes;
    }
    double time() { return now; }
};

static_assert(EditorPort<FakePort>);

// One piece of a block's displayed text: plain text, or generated text standing for `model`
// characters.
struct Piece {
    Piece(std::string plain) : text(std::move(plain)) {}
    // Needed beside the std::string constructor for lists such as {"abcdef"}: a literal would
    // otherwise take two user-defined conversions, which C++ does not chain implicitly.
    Piece(const char* plain) : text(plain) {}
    Piece(std::string generated, std::size_t stands_for)
        : text(std::move(generated)), model(stands_for) {}

    std::string text;
    // Zero is not the same as unset: it marks generated text that stands for no model characters.
    std::optional<std::size_t> model; // set: atomic
};

inline text::FontRegistry& fonts() {
    // Built on first use and shared by every later call, so blocks of different tests are laid out
    // with the same registry.
    static text::FontRegistry registry;
    return registry;
}

inline text::TextFormat format() {
    text::TextFormat f;
    f.size = 20;
    return f;
}

// The block as the screen layout records it, laid out `wrap` points wide at `origin`.
inline LaidOutBlock lay_out(const std::vector<Piece>& pieces, text::Vec2 origin, std::size_t order,
                            float wrap = std::numeric_limits<float>::infinity()) {
    MappedLayoutJob job;
    job.job.wrap_width = wrap;
    for (const Piece& piece : pieces) {
        if (piece.model) {
            span_map::push_atomic(job, piece.text, *piece.model, format());
        } else {
            span_map::push_text(job, piece.text, format());
        }
    }
    auto galley = text::layout(fonts(), job.job);
    return LaidOutBlock{std::move(job.spans), std::move(galley), origin, order};
}

inline gui::InputEvent key(gui::Key k, gui::Modifiers mods = {}) {
    gui::InputEvent e;
    // The pressed flag keeps its default; a test that wants a release or a repeat changes the
    // returned event.
    e.key = k;
    e.modifiers = mods;
    return e;
}

inline gui::InputEvent event(gui::EventKind kind, std::string text = {}) {
    gui::InputEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

// The flags are positional, in the order control, shift, alt; reordering the fields of
// gui::Modifiers would change these constants without an error.
inline constexpr gui::Modifiers SHIFT{false, true, false};
inline constexpr gui::Modifiers CTRL{true, false, false};
inline constexpr gui::Modifiers CTRL_SHIFT{true, true, false};
inline constexpr gui::Modifiers ALT{false, false, true};

} // namespace editor_test
