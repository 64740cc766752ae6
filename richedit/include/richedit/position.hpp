#pragma once
// Positions, selections and the commands the editor sends to its model. A position names a
// block by its path from the edit root and counts characters (Unicode scalar values) of the
// block's plain text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace richedit {

// Child indices from the edit root down to a block; every child node counts.
using BlockPath = std::vector<std::size_t>;

struct BlockPathHash {
    std::size_t operator()(const BlockPath& path) const noexcept {
        std::size_t h = path.size();
        for (std::size_t index : path) {
            h ^= std::hash<std::size_t>{}(index) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        }
        return h;
    }
};

struct EditorPosition {
    BlockPath path;
    std::size_t offset = 0;
    friend bool operator==(const EditorPosition&, const EditorPosition&) = default;
};

// `anchor` stays put, `cursor` moves; collapsed when both are equal.
struct EditorSelection {
    EditorPosition anchor;
    EditorPosition cursor;
    bool collapsed() const { return anchor == cursor; }
    friend bool operator==(const EditorSelection&, const EditorSelection&) = default;
};

enum class CharFormat : std::uint8_t { Bold = 0, Italic = 1, Underline = 2, Strikethrough = 3 };

// The answer of a format question over a range; Mixed also when it cannot be answered.
enum class FormatState : std::uint8_t { Off = 0, On = 1, Mixed = 2 };

// Replace [start, end) with `text`; an empty text deletes.
struct ReplaceCommand {
    EditorPosition start;
    EditorPosition end;
    std::string text;
};

// Split the block at a position (Enter).
struct SplitBlockCommand {
    EditorPosition at;
};

// Switch a character format on or off over [start, end).
struct ToggleFormatCommand {
    EditorPosition start;
    EditorPosition end;
    bool on = true;
    CharFormat format = CharFormat::Bold;
};

using EditorCommand = std::variant<ReplaceCommand, SplitBlockCommand, ToggleFormatCommand>;

} // namespace richedit
