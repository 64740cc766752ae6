// One paragraph of a megabyte in the window: its rows are measured over many frames, while the
// window keeps answering keys from the first frames on, and the editor's cursor and a find match
// at its end are reached and shown. Frames are counted, never timed.

#include "big_doc.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/find_bar.hpp"
#include "view_support.hpp"

#include <algorithm>

namespace qelt::testing {
namespace {

#ifdef QELT_SANITIZED
constexpr std::size_t BYTES = 400'000;
#else
constexpr std::size_t BYTES = 1'000'000;
#endif

constexpr float WINDOW_HEIGHT = 760.0f;
constexpr int MAX_FRAMES = 2'000;

struct HugeParagraph : ViewFixture {
    explicit HugeParagraph(big_doc::Shape shape = big_doc::Shape::HugeParagraph,
                           std::size_t count = BYTES) {
        auto document = lumo::package::load_document(big_doc::make_package(shape, count));
        EXPECT_TRUE(document.has_value());
        open(std::move(*document));
    }

    const lumo::screen_text::ParagraphPieces* pieces() const {
        for (const auto& [element, paragraph] : shell->screen_text->paragraphs.entries) {
            if (paragraph.pieces) {
                return paragraph.pieces.get();
            }
        }
        return nullptr;
    }
    const lumo::flow::TracedParagraph& traced() const { return trace.paragraphs.at(0); }
    std::string model_text() const {
        std::string text;
        lumo::edit::append_plain_text(
            lumo::edit::body_text(shell->document->content)->children.front().as_element(), text);
        return text;
    }
    // Frames until `done` holds (at most MAX_FRAMES); the frames run.
    template <class F>
    int frames_until(F done) {
        for (int i = 1; i <= MAX_FRAMES; ++i) {
            frame();
            if (done()) {
                return i;
            }
        }
        return MAX_FRAMES + 1;
    }
    void click_start() {
        frame();
        const richedit::LaidOutBlock& block = shell->editor.recording.at({0});
        harness.click(ImVec2(block.origin.x + 1.0f, block.origin.y + 4.0f), update());
    }
};

bool inside_window(const text::Rect& r) {
    return r.min.y >= 0.0f && r.max.y <= WINDOW_HEIGHT;
}

TEST(HugeParagraphView, AnswersAKeyWithinAFrameWhileItsRowsAreStillMeasured) {
    HugeParagraph view;
    view.shell->edit_mode = true;
    view.frame();
    ASSERT_NE(view.pieces(), nullptr);
    EXPECT_FALSE(view.pieces()->done);
    // Only the rows near the view are laid out with their glyphs.
    EXPECT_LT(view.traced().galley->rows.size(), 200u);
    EXPECT_LT(view.traced().galley->glyphs.size(), 40'000u);
    view.click_start();
    ASSERT_NE(view.pieces(), nullptr);
    EXPECT_FALSE(view.pieces()->done);
    view.harness.type("Q");
    view.frame();
    // The edit is made in this frame; the page shows it from the next one.
    EXPECT_EQ(view.model_text().front(), 'Q');
    view.frame();
    EXPECT_EQ(view.traced().text.front(), 'Q');
    ASSERT_TRUE(view.traced().cursor.has_value());
    EXPECT_TRUE(inside_window(*view.traced().cursor));
    // The next key, again in the next frame, while the rows are still being measured.
    view.harness.type("R");
    view.frame();
    EXPECT_EQ(view.model_text().substr(0, 2), "QR");
    view.frame();
    ASSERT_NE(view.pieces(), nullptr);
    EXPECT_FALSE(view.pieces()->done);
    // Scrolled away from the cursor while rows are still measured, the view stays there, showing
    // the rows laid out for it.
    view.frame_scrolled_to(3000.0f);
    const float scrolled = view.frame_reading_scroll();
    EXPECT_NEAR(scrolled, 3000.0f, 1.0f);
    view.frame();
    EXPECT_NEAR(view.frame_reading_scroll(), scrolled, 1.0f);
    EXPECT_FALSE(view.pieces()->done);
    const text::Galley& galley = *view.traced().galley;
    EXPECT_LE(view.traced().origin.y + galley.rows.front().rect.min.y, 0.0f);
    EXPECT_GE(view.traced().origin.y + galley.rows.back().rect.max.y, WINDOW_HEIGHT);
}

TEST(HugeParagraphView, CtrlEndReachesAndShowsTheEndAndTypesThere) {
    HugeParagraph view;
    view.shell->edit_mode = true;
    view.click_start();
    view.harness.press(SDLK_END, gui::Modifiers{true, false, false});
    const std::size_t end = view.model_text().size(); // ASCII: characters are bytes
    auto cursor_shown = [&] {
        return view.shell->editor.selection &&
               view.shell->editor.selection->cursor.offset == view.model_text().size() &&
               !view.trace.paragraphs.empty() && !view.traced().galley->more_below &&
               view.traced().cursor && inside_window(*view.traced().cursor);
    };
    EXPECT_LE(view.frames_until(cursor_shown), MAX_FRAMES);
    EXPECT_EQ(view.shell->editor.selection->cursor.offset, end);
    // The last row is laid out and painted where the cursor stands.
    const text::Galley& galley = *view.traced().galley;
    EXPECT_FALSE(galley.more_below);
    EXPECT_EQ(galley.rows.back().char_end(), view.pieces()->char_count);
    EXPECT_NEAR(view.traced().cursor->max.y, view.traced().origin.y + galley.rows.back().rect.max.y,
                1.0f);
    view.harness.type("Z");
    view.frame(); // the frame of the edit
    // The rows before the edit are kept: the end is shown again at once, not after measuring
    // the whole paragraph again.
    EXPECT_LE(view.frames_until(cursor_shown), 2);
    EXPECT_EQ(view.model_text().back(), 'Z');
    EXPECT_EQ(view.model_text().size(), end + 1);
    // And they are the rows measuring the edited text from its start gives.
    const lumo::screen_text::ParagraphPieces& pieces = *view.pieces();
    EXPECT_TRUE(pieces.done);
    std::vector<text::RowMeasure> fresh;
    text::MeasuredRows m;
    do {
        m = text::measure_rows(view.shell->screen_text->fonts, pieces.job, m.next_byte, m.next_char,
                               m.next_top, 4096);
        fresh.insert(fresh.end(), m.rows.begin(), m.rows.end());
    } while (!m.done);
    ASSERT_EQ(fresh.size(), pieces.rows.size());
    for (std::size_t r = 0; r < fresh.size(); ++r) {
        ASSERT_EQ(fresh[r].char_start, pieces.rows[r].char_start) << r;
        ASSERT_EQ(fresh[r].top, pieces.rows[r].top) << r;
    }
}

TEST(HugeParagraphView, DownStepsRowByRowPastTheRowsLaidOutFirst) {
    HugeParagraph view;
    view.shell->edit_mode = true;
    view.click_start();
    const std::size_t first_rows = view.pieces()->window_end;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < first_rows + 40; ++i) {
        view.harness.press(SDLK_DOWN);
        view.frame();
        ASSERT_TRUE(view.shell->editor.selection.has_value());
        const std::size_t now = view.shell->editor.selection->cursor.offset;
        ASSERT_GT(now, offset) << i;
        offset = now;
    }
    view.frame();
    ASSERT_TRUE(view.traced().cursor.has_value());
    EXPECT_TRUE(inside_window(*view.traced().cursor));
    EXPECT_TRUE(view.traced().galley->more_above);
}

TEST(HugeParagraphView, SpaceRunsCountAsCharactersAndAreMeasuredInPiecesToo) {
    // A small file: each run stands for 256 spaces.
    constexpr std::size_t RUNS = 4'000;
    HugeParagraph view(big_doc::Shape::SpacedParagraph, RUNS);
    view.frame();
    ASSERT_NE(view.pieces(), nullptr);
    EXPECT_EQ(view.pieces()->char_count, RUNS * 257);
    EXPECT_FALSE(view.pieces()->done);
    EXPECT_LT(view.traced().galley->rows.size(), 200u);
    EXPECT_LE(view.frames_until([&] { return view.pieces()->done; }), MAX_FRAMES);
    // Spaces hang at a row's end: the first run makes a row, then each letter with the run
    // after it, and the last letter.
    EXPECT_EQ(view.pieces()->rows.size(), RUNS + 1);
}

TEST(HugeParagraphView, FindShowsTheLastMatch) {
    HugeParagraph view;
    view.frame();
    const std::string text = view.model_text();
    const std::size_t last_item = text.rfind("Item ");
    ASSERT_NE(last_item, std::string::npos);
    const std::string query = text.substr(last_item, text.find(':', last_item) - last_item + 1);
    view.shell->find_bar.open = true;
    view.shell->find_bar.query = query;
    auto match_shown = [&] {
        if (view.trace.paragraphs.empty() || view.traced().highlights.empty()) {
            return false;
        }
        const auto [a, b] = view.traced().highlights.back();
        const text::Galley& galley = *view.traced().galley;
        if (a < galley.rows.front().char_start || b > galley.rows.back().char_end()) {
            return false;
        }
        text::Rect r = galley.cursor_rect(a, false);
        r.min.y += view.traced().origin.y;
        r.max.y += view.traced().origin.y;
        return inside_window(r);
    };
    EXPECT_LE(view.frames_until(match_shown), MAX_FRAMES);
    EXPECT_EQ(view.shell->find_highlights.matches.size(), 1u);
}

} // namespace
} // namespace qelt::testing
