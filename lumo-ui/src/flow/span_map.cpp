/*
 * Builds the text to lay out together with spans that tie displayed characters to model
 * characters, and converts positions between the two. Both push functions start a new span where
 * the last one ended, so spans built through them follow each other without gaps on either side.
 * Counts are UTF-8 characters, not bytes. In plain spans the sides match one to one; an atomic
 * span may differ in length and is entered only at its ends.
 */
#include "lumo-ui/span_map.hpp"

namespace lumo::span_map {

std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes belong to the character before them.
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

void push_text(MappedLayoutJob& job, std::string_view text, const text::TextFormat& format) {
    std::size_t n = char_count(text);
    if (n == 0) {
        return;
    }
    job.job.append(text, 0.0f, format);
    // Following plain text extends the last plain span, as both sides grow by the same count;
    // after an atomic span a new one is needed.
    if (!job.spans.empty() && !job.spans.back().atomic) {
        job.spans.back().display_end += n;
        job.spans.back().model_end += n;
        return;
    }
    MappedSpan span;
    span.display_start = job.spans.empty() ? 0 : job.spans.back().display_end;
    span.model_start = job.spans.empty() ? 0 : job.spans.back().model_end;
    span.display_end = span.display_start + n;
    span.model_end = span.model_start + n;
    job.spans.push_back(span);
}

void push_atomic(MappedLayoutJob& job, std::string_view text, std::size_t model_length,
                 const text::TextFormat& format) {
    std::size_t n = char_count(text);
    // One side alone may be empty: model content that shows nothing, or shown text that has no
    // model characters.
    if (n == 0 && model_length == 0) {
        return;
    }
    if (n > 0) {
        job.job.append(text, 0.0f, format);
    }
    MappedSpan span;
    span.display_start = job.spans.empty() ? 0 : job.spans.back().display_end;
    span.model_start = job.spans.empty() ? 0 : job.spans.back().model_end;
    span.display_end = span.display_start + n;
    span.model_end = span.model_start + model_length;
    span.atomic = true;
    job.spans.push_back(span);
}

std::size_t display_to_model(const std::vector<MappedSpan>& spans, std::size_t index) {
    for (const MappedSpan& s : spans) {
        // An index on the border of two spans belongs to the later one.
        if (s.display_end > index) {
            std::size_t into = index > s.display_start ? index - s.display_start : 0;
            if (!s.atomic) {
                return s.model_start + into;
            }
            // Inside an atomic span the nearer end wins, with the middle going to the start: of 4
            // displayed characters, 2 gives the model start and 3 the model end.
            return 2 * into <= s.display_end - s.display_start ? s.model_start : s.model_end;
        }
    }
    return spans.empty() ? 0 : spans.back().model_end;
}

std::size_t model_to_display(const std::vector<MappedSpan>& spans, std::size_t offset) {
    for (const MappedSpan& s : spans) {
        if (!s.atomic) {
            // Both ends count as inside, so an offset on a border is answered by the earlier plain
            // span.
            if (s.model_start <= offset && s.model_end >= offset) {
                return s.display_start + (offset - s.model_start);
            }
        } else if (offset == s.model_start) {
            return s.display_start;
        } else if (offset > s.model_start && offset < s.model_end) {
            return s.display_end;
        }
    }
    return spans.empty() ? 0 : spans.back().display_end;
}

} // namespace lumo::span_map
