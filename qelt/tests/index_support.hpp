#pragma once
// What the tests of the block indexes of sections, lists and tables share: the height a Fenwick
// tree sums before a record, and the run of edits (typing, Enter, a join, undo, undo, redo) after
// each of which an index must agree with its records.

#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/screen_text.hpp"
#include "view_support.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace qelt::testing {

inline double tree_height_before(const std::vector<double>& sums, std::size_t i) {
    double sum = 0;
    for (std::size_t k = i; k > 0; k -= k & (~k + 1)) {
        sum += sums[k];
    }
    return sum;
}

// The index agrees with the records of its container's children: each height, the sums before
// every record as a fresh sum gives them, and the records still to measure and to count.
inline void expect_heights_agree(const lumo::screen_text::BlockIndex& index,
                                 const std::vector<lumo::screen_text::CachedBlock>& records) {
    const std::size_t n = records.size();
    ASSERT_EQ(index.heights.size(), n);
    ASSERT_EQ(index.sums.size(), n + 1);
    double height = 0;
    std::size_t unmeasured = 0;
    std::size_t guessed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(index.heights[i], records[i].height) << i;
        EXPECT_NEAR(tree_height_before(index.sums, i), height, 1e-6) << i;
        height += records[i].height;
        unmeasured += records[i].estimated ? 1 : 0;
        guessed += records[i].guessed ? 1 : 0;
    }
    EXPECT_NEAR(tree_height_before(index.sums, n), height, 1e-6);
    EXPECT_EQ(index.unmeasured, unmeasured);
    EXPECT_EQ(index.guessed, guessed);
}

// Scrolls the view to the middle of the document and runs the frames that measure and show it;
// the first paragraph then in view (of a window `window_height` tall), null when there is none.
inline const lumo::flow::TracedParagraph* first_in_view_at_middle(ViewFixture& view,
                                                                  float window_height) {
    view.frame_scrolled_to(-1.0f, 0.5f);
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    const auto& traced = view.trace.paragraphs;
    const auto middle = std::find_if(traced.begin(), traced.end(), [&](const auto& p) {
        return p.box.max.y > 0.0f && p.box.min.y < window_height;
    });
    return middle != traced.end() ? &*middle : nullptr;
}

// Opens the document of `view`, as saved and read back, in `fresh`, in edit mode, with its first
// frame drawn: a fresh build of the same document to compare with.
inline void open_saved_copy(ViewFixture& view, ViewFixture& fresh) {
    auto saved = lumo::package::save_to_bytes(*view.shell->document);
    ASSERT_TRUE(saved.has_value());
    auto reread = lumo::package::load_document(*saved);
    ASSERT_TRUE(reread.has_value());
    fresh.open(std::move(*reread));
    fresh.shell->edit_mode = true;
    fresh.frame();
}

struct IndexEditStep {
    const char* name;
    std::function<void()> run;
    bool one_block_more; // than before the first step
};

// Typing and Enter in the paragraph at `here`, a join of `first` and `second` (the two
// paragraphs Enter left, or two side by side), then undo twice and redo.
inline std::vector<IndexEditStep> index_edit_steps(ViewFixture& view, richedit::BlockPath here,
                                                   richedit::BlockPath first,
                                                   richedit::BlockPath second) {
    auto edit = [&view](richedit::EditorCommand command) {
        auto model = lumo::edit::make_editor_model(*view.shell->document, view.shell->history);
        ASSERT_TRUE(model.has_value());
        model->apply(std::move(command), true);
    };
    return {
        {"typing",
         [=] {
             edit(richedit::ReplaceCommand{{here, 0}, {here, 0}, "typed "});
         },
         false},
        {"enter",
         [=] {
             edit(richedit::SplitBlockCommand{{here, 3}});
         },
         true},
        {"join",
         [=] {
             edit(richedit::ReplaceCommand{{first, 2}, {second, 1}, ""});
         },
         false},
        {"undo", [&view] { lumo::shell::undo(*view.shell); }, true},
        {"undo again", [&view] { lumo::shell::undo(*view.shell); }, false},
        {"redo", [&view] { lumo::shell::redo(*view.shell); }, true},
    };
}

} // namespace qelt::testing
