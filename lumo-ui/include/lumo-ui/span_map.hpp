#pragma once
// The map between the characters of a paragraph's laid-out text and the character offsets of
// its plain text. The screen flow fills it while it builds a layout job; the editor translates
// pointer and cursor positions through it.

#include "text/layout.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumo::span_map {

// Character indices [display_start, display_end) of the laid-out text stand for the offsets
// [model_start, model_end) of the plain text; the cursor never stops inside an atomic span.
struct MappedSpan {
    std::size_t display_start = 0;
    std::size_t display_end = 0;
    std::size_t model_start = 0;
    std::size_t model_end = 0;
    bool atomic = false;
    friend bool operator==(const MappedSpan&, const MappedSpan&) = default;
};

// A layout job and the spans of its text; the spans are contiguous on both sides from 0 and 0.
struct MappedLayoutJob {
    text::LayoutJob job;
    std::vector<MappedSpan> spans;
};

// The number of Unicode scalar values of UTF-8 text (each invalid byte counts one).
std::size_t char_count(std::string_view utf8);

// Appends text that stands for itself; joins a plain last span.
void push_text(MappedLayoutJob& job, std::string_view text, const text::TextFormat& format);
// Appends a run the cursor cannot enter, standing for `model_length` characters.
void push_atomic(MappedLayoutJob& job, std::string_view text, std::size_t model_length,
                 const text::TextFormat& format);

std::size_t display_to_model(const std::vector<MappedSpan>& spans, std::size_t index);
std::size_t model_to_display(const std::vector<MappedSpan>& spans, std::size_t offset);

} // namespace lumo::span_map
