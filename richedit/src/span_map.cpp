/*
 * Builds a block's displayed text piece by piece and translates offsets between it and the model.
 * The push functions append to the layout job and the span list together, each new span starting
 * where the last one ended. The lookups walk the list in order and rely on its having no gaps.
 */
#include "richedit/span_map.hpp"

#include "utf8/utf8.hpp"

namespace richedit::span_map {

namespace {

// The ends of the last span; (0, 0) when there is none.
std::pair<std::size_t, std::size_t> last_ends(const std::vector<MappedSpan>& spans) {
    if (spans.empty()) {
        return {0, 0};
    }
    return {spans.back().display_end, spans.back().model_end};
}

} // namespace

void push_text(MappedLayoutJob& job, std::string_view text, const text::TextFormat& format) {
    const std::size_t n = utf8::count(text);
    if (n == 0) {
        return;
    }
    job.job.append(text, 0.0f, format);
    // Neighbouring plain pieces share one span even when their formats differ; an atomic span is
    // never widened, since its two lengths are unrelated.
    if (!job.spans.empty() && !job.spans.back().atomic) {
        job.spans.back().display_end += n;
        job.spans.back().model_end += n;
        return;
    }
    const auto [display, model] = last_ends(job.spans);
    job.spans.push_back(MappedSpan{display, display + n, model, model + n, false});
}

void push_atomic(MappedLayoutJob& job, std::string_view text, std::size_t model_len,
                 const text::TextFormat& format) {
    const std::size_t n = utf8::count(text);
    if (n == 0 && model_len == 0) {
        return;
    }
    if (n > 0) {
        job.job.append(text, 0.0f, format);
    }
    const auto [display, model] = last_ends(job.spans);
    job.spans.push_back(MappedSpan{display, display + n, model, model + model_len, true});
}

std::size_t display_to_model(const std::vector<MappedSpan>& spans, std::size_t display) {
    for (const MappedSpan& span : spans) {
        // An offset on the border of two spans belongs to the later one, and a span that displays
        // nothing is passed over.
        if (display >= span.display_end) {
            continue;
        }
        const std::size_t k = display > span.display_start ? display - span.display_start : 0;
        if (!span.atomic) {
            return span.model_start + k;
        }
        const std::size_t len = span.display_end - span.display_start;
        // The nearer end wins and a tie goes to the start: for a tab shown as 4 spaces, k = 2
        // gives model_start and k = 3 gives model_end.
        return 2 * k <= len ? span.model_start : span.model_end;
    }
    return last_ends(spans).second;
}

std::size_t model_to_display(const std::vector<MappedSpan>& spans, std::size_t model) {
    for (const MappedSpan& span : spans) {
        if (span.atomic) {
            if (model == span.model_start) {
                return span.display_start;
            }
            // An offset strictly inside the model characters of an atomic span is shown after its
            // generated text.
            if (model < span.model_end) {
                return span.display_end;
            }
            continue;
        }
        if (model <= span.model_end) {
            return span.display_start + (model > span.model_start ? model - span.model_start : 0);
        }
    }
    return last_ends(spans).first;
}

} // namespace richedit::span_map
