#pragma once
// The span map: which stretch of a block's displayed characters stands for which stretch of its
// model characters. Generated text (note citations, the space of an empty paragraph, the four
// spaces of a tab) is pushed as atomic spans that the cursor cannot enter.

#include "richedit/position.hpp"
#include "text/layout.hpp"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace richedit {

struct MappedSpan {
    std::size_t display_start = 0; // characters of the laid-out text, end exclusive
    std::size_t display_end = 0;
    std::size_t model_start = 0; // model character offsets of the block, end exclusive
    std::size_t model_end = 0;
    bool atomic = false; // lengths independent; the cursor never stops inside
    friend bool operator==(const MappedSpan&, const MappedSpan&) = default;
};

// A layout job and the spans covering exactly its text.
struct MappedLayoutJob {
    text::LayoutJob job;
    std::vector<MappedSpan> spans;
};

// One laid-out paragraph or heading as the screen layout records it for the editor.
struct LaidOutBlock {
    std::vector<MappedSpan> spans;
    std::shared_ptr<const text::Galley> text_layout;
    text::Vec2 origin;     // top-left corner of the laid-out text on the screen, in points
    std::size_t order = 0; // blocks recorded before it in the same frame
};

namespace span_map {

// Appends text that maps character for character onto the model.
void push_text(MappedLayoutJob& job, std::string_view text, const text::TextFormat& format);
// Appends displayed text (possibly empty) standing for `model_len` model characters (possibly 0).
void push_atomic(MappedLayoutJob& job, std::string_view text, std::size_t model_len,
                 const text::TextFormat& format);

std::size_t display_to_model(const std::vector<MappedSpan>& spans, std::size_t display);
std::size_t model_to_display(const std::vector<MappedSpan>& spans, std::size_t model);

} // namespace span_map
} // namespace richedit
