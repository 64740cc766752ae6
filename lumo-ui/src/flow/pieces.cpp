// A paragraph too long to lay out whole in one frame: its rows are measured stretch by stretch
// (over several frames when needed, a bounded time in each), its height below the measured rows
// is estimated from those above, and only the rows near the view, the editor's cursor or a find
// match being scrolled to are laid out with their glyphs, as one galley the painter, the hit tests
// and the editor use like any other.

#include "flow_internal.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <chrono>

namespace lumo::flow::detail {

namespace {

// Characters shaped and broken in one go.
constexpr std::size_t STRETCH_CHARS = 4096;
// Measuring time in one frame: more while the view (or something to scroll to) waits for rows
// not measured yet, a little in the others until the whole paragraph is measured.
constexpr std::chrono::microseconds WAITING_BUDGET{12000};
constexpr std::chrono::microseconds IDLE_BUDGET{4000};
// Rows laid out beyond those wanted, so that small scrolls and cursor steps find them laid out.
constexpr std::size_t SPARE_ROWS = 24;
// Rows around the cursor laid out with the view's when the cursor is this near them.
constexpr std::size_t CURSOR_ROWS = 8;
constexpr std::size_t NEAR_CURSOR_ROWS = 128;

void measure_stretch(text::FontRegistry& fonts, screen_text::ParagraphPieces& pieces) {
    text::MeasuredRows m = text::measure_rows(fonts, pieces.job, pieces.next_byte, pieces.next_char,
                                              pieces.next_top, STRETCH_CHARS);
    pieces.rows.insert(pieces.rows.end(), m.rows.begin(), m.rows.end());
    pieces.next_byte = m.next_byte;
    pieces.next_char = m.next_char;
    pieces.next_top = m.next_top;
    pieces.done = m.done;
}

// The measured row holding display character `ch` (the last measured one past them).
std::size_t row_of_char(const screen_text::ParagraphPieces& pieces, std::size_t ch) {
    auto after = std::upper_bound(
        pieces.rows.begin(), pieces.rows.end(), ch,
        [](std::size_t c, const text::RowMeasure& row) { return c < row.char_start; });
    return after == pieces.rows.begin() ? 0
                                        : static_cast<std::size_t>(after - pieces.rows.begin()) - 1;
}

// The first measured row reaching below `y`.
std::size_t row_at(const screen_text::ParagraphPieces& pieces, float y) {
    auto it = std::lower_bound(
        pieces.rows.begin(), pieces.rows.end(), y,
        [](const text::RowMeasure& row, float v) { return row.top + row.height < v; });
    return static_cast<std::size_t>(it - pieces.rows.begin());
}

void lay_out_window(text::FontRegistry& fonts, screen_text::CachedParagraph& paragraph,
                    std::size_t first, std::size_t end) {
    screen_text::ParagraphPieces& pieces = *paragraph.pieces;
    const std::size_t n = pieces.rows.size();
    first = std::min(first, n - 1);
    end = std::clamp(end, first + 1, n);
    const text::RowMeasure& top = pieces.rows[first];
    const std::size_t byte_end = end < n ? pieces.rows[end].byte_start : pieces.next_byte;
    paragraph.galley = text::layout_piece(
        fonts, pieces.job, {top.byte_start, byte_end, top.char_start, top.top}, pieces.char_count);
    pieces.window_first = first;
    pieces.window_end = end;
}

// Bytes after a kept row's end that must be unchanged too: what decided where it ended.
constexpr std::size_t KEPT_ROW_MARGIN = 64;

// Where `job` starts to differ from `old` for their layouts: the first byte of the text or of a
// section that differs (0 when they are not laid out alike at all).
std::size_t same_up_to(const text::LayoutJob& old, const text::LayoutJob& job) {
    if (old.wrap_width != job.wrap_width || old.halign != job.halign ||
        old.justify != job.justify || old.break_on_newline != job.break_on_newline ||
        old.max_rows != job.max_rows) {
        return 0;
    }
    const std::size_t common = std::min(old.text.size(), job.text.size());
    auto [a, b] = std::mismatch(old.text.begin(), old.text.begin() + common, job.text.begin());
    std::size_t diff = static_cast<std::size_t>(a - old.text.begin());
    for (std::size_t i = 0; i < std::min(old.sections.size(), job.sections.size()); ++i) {
        const text::LayoutSection& x = old.sections[i];
        const text::LayoutSection& y = job.sections[i];
        if (std::min(x.byte_start, y.byte_start) >= diff) {
            break;
        }
        if (x.byte_start != y.byte_start || x.leading_space != y.leading_space ||
            x.format != y.format) {
            diff = std::min(x.byte_start, y.byte_start);
            break;
        }
        // The same section, ending elsewhere.
        if (x.byte_end != y.byte_end) {
            diff = std::min({diff, x.byte_end, y.byte_end});
        }
    }
    return diff;
}

// Takes over the rows of a paragraph laid out before an edit that end well before the first
// change; false when none.
bool take_rows(screen_text::ParagraphPieces& pieces, const screen_text::ParagraphPieces& old) {
    const std::size_t diff = same_up_to(*old.job, *pieces.job);
    std::size_t keep = 0;
    while (keep + 1 < old.rows.size() && old.rows[keep + 1].byte_start + KEPT_ROW_MARGIN <= diff) {
        ++keep;
    }
    if (keep == 0) {
        return false;
    }
    pieces.rows.assign(old.rows.begin(), old.rows.begin() + static_cast<std::ptrdiff_t>(keep));
    const text::RowMeasure& next = old.rows[keep];
    pieces.next_byte = next.byte_start;
    pieces.next_char = next.char_start;
    pieces.next_top = next.top;
    return true;
}

} // namespace

void start_pieces(FlowContext& context, screen_text::CachedParagraph& paragraph,
                  text::LayoutJob job) {
    auto pieces = std::make_shared<screen_text::ParagraphPieces>();
    pieces->char_count = utf8::count(job.text);
    pieces->job = std::make_shared<const text::LayoutJob>(std::move(job));
    auto& retired = context.screen.paragraphs.retired_pieces;
    for (auto it = retired.begin(); it != retired.end(); ++it) {
        if (take_rows(*pieces, **it)) {
            retired.erase(it);
            break;
        }
    }
    measure_stretch(context.screen.fonts, *pieces);
    paragraph.pieces = std::move(pieces);
    lay_out_window(context.screen.fonts, paragraph, 0, SPARE_ROWS);
}

float pieces_height(const screen_text::ParagraphPieces& pieces) {
    if (pieces.done || pieces.next_char == 0) {
        return pieces.next_top;
    }
    const double per_char = static_cast<double>(pieces.next_top) / pieces.next_char;
    return static_cast<float>(pieces.next_top +
                              per_char * static_cast<double>(pieces.char_count - pieces.next_char));
}

bool follow_view(FlowContext& context, screen_text::CachedParagraph& paragraph, text::Vec2 origin,
                 std::optional<std::size_t> cursor, bool reveal_cursor) {
    screen_text::ParagraphPieces& pieces = *paragraph.pieces;
    const ImDrawList* list = ImGui::GetWindowDrawList();
    float view_top = 0;
    float view_bottom = 0;
    if (list->_ClipRectStack.Size > 0) {
        const ImVec4& clip = list->_ClipRectStack.back();
        view_top = clip.y - origin.y;
        view_bottom = clip.w - origin.y;
    }
    const float view_height = std::max(view_bottom - view_top, 0.0f);
    // What must be laid out: the view's rows, and the row of whatever is to be scrolled to.
    std::optional<std::size_t> target;
    if (pieces.reveal) {
        target = pieces.reveal->first;
    } else if (reveal_cursor && cursor) {
        target = *cursor;
    }
    auto waiting = [&] {
        return !pieces.done && (pieces.next_top < view_bottom + view_height ||
                                (target && *target >= pieces.next_char));
    };
    const bool target_waited = target && *target >= pieces.next_char && !pieces.done;
    if (!pieces.done && context.keep_paragraphs) {
        const auto start = std::chrono::steady_clock::now();
        const auto budget = waiting() ? WAITING_BUDGET : IDLE_BUDGET;
        do {
            measure_stretch(context.screen.fonts, pieces);
        } while (!pieces.done && std::chrono::steady_clock::now() - start < budget);
        if (!pieces.done) {
            context.frame.request_repaint();
        }
    }

    const std::size_t n = pieces.rows.size();
    std::size_t first = row_at(pieces, view_top - view_height);
    std::size_t end = row_at(pieces, view_bottom + view_height) + 1;
    if (first >= n) {
        first = n - 1; // the view is below the measured rows: show their end
    }
    end = std::clamp(end, first + 1, n);
    const std::size_t rows_shown = end - first;
    if (target && (*target < pieces.next_char || pieces.done)) {
        const std::size_t t = row_of_char(pieces, *target);
        if (t + rows_shown < first || t > end + rows_shown) {
            // Far from the view, which is about to move there.
            first = t > rows_shown ? t - rows_shown : 0;
            end = std::min(t + rows_shown + 1, n);
        } else {
            first = std::min(first, t > CURSOR_ROWS ? t - CURSOR_ROWS : 0);
            end = std::max(end, std::min(t + CURSOR_ROWS + 1, n));
        }
    } else if (cursor && (*cursor < pieces.next_char || pieces.done)) {
        const std::size_t t = row_of_char(pieces, *cursor);
        if (t + NEAR_CURSOR_ROWS >= first && t <= end + NEAR_CURSOR_ROWS) {
            first = std::min(first, t > CURSOR_ROWS ? t - CURSOR_ROWS : 0);
            end = std::max(end, std::min(t + CURSOR_ROWS + 1, n));
        }
    }
    // The galley laid out before serves while it holds the rows wanted and is not much larger.
    const bool holds = pieces.window_first <= first && end <= pieces.window_end;
    const bool lean = pieces.window_end - pieces.window_first <= 3 * (end - first) + 4 * SPARE_ROWS;
    if (!(holds && lean)) {
        lay_out_window(context.screen.fonts, paragraph, first > SPARE_ROWS ? first - SPARE_ROWS : 0,
                       end + SPARE_ROWS);
    }
    return target_waited && (*target < pieces.next_char || pieces.done);
}

bool window_holds(const screen_text::CachedParagraph& paragraph, std::size_t display) {
    if (!paragraph.pieces) {
        return true;
    }
    const text::Galley& galley = *paragraph.galley;
    const std::size_t first = galley.rows.front().char_start;
    const std::size_t last = galley.rows.back().char_end();
    return display >= first && (display <= last);
}

} // namespace lumo::flow::detail
