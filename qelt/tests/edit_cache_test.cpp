// Edits keep what they did not touch: the laid-out paragraphs and block measures of the screen
// survive an edit elsewhere, and what survives is what a fresh layout of the edited document
// gives.

#include "lumo-ui/edit.hpp"
#include "view_support.hpp"

#include <string>
#include <string_view>

namespace qelt::testing {
namespace {

// Edits a 125-block body in one window and looks at the screen's paragraph entries and block
// records afterwards. Two tests follow single entries through typing, undo and redo, one compares
// the editor's block index, and the last runs a chain of edits in which every step works on the
// body the earlier ones left. After each step of that chain a second window lays out a clone of
// the body and the two are compared. Entries and records are looked up by element address, so a
// lookup must use an element of the same window. Key input shows in the caches and the text once
// frames have run.
constexpr gui::Modifiers SHIFT{false, true, false};
constexpr gui::Modifiers CTRL{true, false, false};

// The 120 paragraphs and five other blocks make 125 top-level elements. Each insertion goes in
// before the paragraph of its number: the list stands at 40, paragraph 40 at 41, the heading at
// 61, and the table, section and second list at 82, 83 and 84. Up to 39 a paragraph's text names
// its own index, which the tests that click paragraph 3 rely on.
std::string long_body() {
    std::string body;
    for (int i = 0; i < 120; ++i) {
        if (i == 40) {
            body += "<text:list><text:list-item><text:p>item one</text:p></text:list-item>"
                    "<text:list-item><text:p>item two</text:p></text:list-item></text:list>";
        }
        if (i == 60) {
            body += "<text:h text:outline-level=\"1\">A heading</text:h>";
        }
        // The list at the end of this group continues the numbering of the one 44 blocks above it,
        // so a change in the number of items there has to reach the counters here.
        if (i == 80) {
            body += "<table:table><table:table-column/><table:table-row><table:table-cell>"
                    "<text:p>cell one</text:p><text:p>cell two</text:p></table:table-cell>"
                    "</table:table-row></table:table>"
                    "<text:section><text:h text:outline-level=\"2\">In a section</text:h>"
                    "<text:p>section text</text:p></text:section>"
                    "<text:list text:continue-numbering=\"true\"><text:list-item>"
                    "<text:p>item three</text:p></text:list-item></text:list>";
        }
        body += "<text:p>paragraph " + std::to_string(i) + " with some words in it</text:p>";
    }
    return body;
}

// The reference is into the live document, and its address is the key under which the window's
// block records are found. The document must have a text body, as the result is dereferenced
// unchecked.
const lumo::Element& text_root(ViewFixture& view) {
    return *lumo::edit::body_text(view.shell->document->content);
}

// The document of `view` laid out afresh in another window, every block measured, and scrolled
// as the edited one is.
struct Fresh {
    ViewFixture view;
    explicit Fresh(ViewFixture& edited) {
        const float scroll = edited.frame_reading_scroll();
        lumo::Document copy;
        // A clone has elements at other addresses, so nothing the edited window stored by address
        // can be found for it.
        copy.content = lumo::xml::clone_element(edited.shell->document->content);
        copy.sheet = lumo::style::build_style_sheet(nullptr, copy.content);
        view.open(std::move(copy));
        view.shell->edit_mode = true;
        // The first frame lays out what it shows; the frames after it, without input, measure
        // the rest.
        view.frame();
        // The limit of 100 frames keeps the loop finite should the count of unmeasured blocks not
        // reach zero.
        for (int i = 0; i < 100 && view.shell->screen_text->paragraphs.index.unmeasured > 0; ++i) {
            view.frame();
        }
        // The scroll comes after the measuring and matches the edited window's, because the
        // paragraphs traced there are looked for in this window's trace.
        view.frame_scrolled_to(scroll);
        view.frame();
    }
};

// What the edited window kept agrees with the fresh layout: every paragraph it lays out has the
// text and map of the fresh one, and every block measure it kept for office:text is the fresh
// one's.
void expect_agrees(ViewFixture& edited, const std::string& step) {
    Fresh fresh(edited);
    for (const auto& p : edited.trace.paragraphs) {
        const auto match =
            std::find_if(fresh.view.trace.paragraphs.begin(), fresh.view.trace.paragraphs.end(),
                         [&](const auto& q) { return q.path == p.path; });
        // A failure here leaves this function but not the calling test, which goes on to its next
        // step.
        ASSERT_NE(match, fresh.view.trace.paragraphs.end())
            << step << " " << p.path.front() << " of " << fresh.view.trace.paragraphs.size();
        EXPECT_EQ(p.text, match->text) << step;
        EXPECT_EQ(p.spans, match->spans) << step;
    }
    // The index the edits moved is the one a fresh walk of the edited body's records makes.
    const lumo::screen_text::BlockIndex& index = edited.shell->screen_text->paragraphs.index;
    const auto& records = edited.shell->screen_text->paragraphs.blocks.at(&text_root(edited));
    ASSERT_EQ(index.heights.size(), records.size()) << step;
    // Builds the expected prefix-sum tree (a Fenwick tree) from the records. Positions count from
    // 1 and slot 0 stays 0. The expression i & (~i + 1) is the lowest set bit of i: for i = 6 it
    // is 2, so slot 6 is added into slot 8, and slot 3 goes into slot 4. Slots are visited
    // upwards, so a slot is complete before it is passed on. The result is compared exactly,
    // without a tolerance for rounding.
    std::vector<double> sums(records.size() + 1, 0.0);
    for (std::size_t i = 1; i <= records.size(); ++i) {
        EXPECT_EQ(index.heights[i - 1], records[i - 1].height) << step << " block " << i - 1;
        EXPECT_EQ(index.headings[i - 1], records[i - 1].headings) << step << " block " << i - 1;
        sums[i] += records[i - 1].height;
        if (const std::size_t up = i + (i & (~i + 1)); up <= records.size()) {
            sums[up] += sums[i];
        }
        // Counters form a chain: a block starts with those the block before it left. The first
        // block has no predecessor, and i - 2 would wrap around for it.
        if (i > 1) {
            EXPECT_EQ(records[i - 1].counters_before, records[i - 2].counters_after) << step;
        }
    }
    EXPECT_EQ(index.sums, sums) << step;
    EXPECT_EQ(index.headings_before,
              fresh.view.shell->screen_text->paragraphs.index.headings_before)
        << step;
    const auto& kept = edited.shell->screen_text->paragraphs.blocks.at(&text_root(edited));
    const auto& measured =
        fresh.view.shell->screen_text->paragraphs.blocks.at(&text_root(fresh.view));
    // The sizes must agree before the loop uses one index for both vectors.
    ASSERT_EQ(kept.size(), measured.size()) << step;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A block the edited window has not measured yet is passed over, since its record has no
        // measure to hold against the fresh one.
        if (kept[i].measured) {
            EXPECT_EQ(kept[i].height, measured[i].height) << step << " block " << i;
            EXPECT_EQ(kept[i].headings, measured[i].headings) << step << " block " << i;
            EXPECT_EQ(kept[i].counters_after, measured[i].counters_after) << step << " " << i;
        }
    }
}

struct EditWindow : ViewFixture {
    EditWindow() {
        open(make_document(long_body()));
        shell->edit_mode = true;
        frame();
        frame();
    }
    // The layout gives the cursor's rectangle relative to the paragraph, so the block's origin is
    // added. The click aims at the middle of the row's height, away from the border to a
    // neighbouring row. The block has to be in the editor's recording, so it must have been laid
    // out.
    void click_paragraph(std::size_t block, std::size_t index) {
        const richedit::LaidOutBlock& laid = shell->editor.recording.at({block});
        const text::Rect r = laid.text_layout->cursor_rect(index, false);
        harness.click(ImVec2(laid.origin.x + r.min.x, laid.origin.y + (r.min.y + r.max.y) / 2),
                      update());
        frame();
    }
    // The cursor in the first item of the list, wherever the edits so far put the list.
    [[nodiscard]] bool cursor_in_list(std::size_t offset) {
        const auto& children = text_root(*this).children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].is_element() && children[i].as_element().name.local == "list") {
                const richedit::EditorPosition at{{i, 0, 0}, offset};
                shell->editor.selection = richedit::EditorSelection{at, at};
                return true;
            }
        }
        return false;
    }
    // The cursor in the block at `inside` of the first `kind` of the body.
    [[nodiscard]] bool cursor_in(std::string_view kind, richedit::BlockPath inside,
                                 std::size_t offset) {
        const auto& children = text_root(*this).children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].is_element() && children[i].as_element().name.local == kind) {
                inside.insert(inside.begin(), i);
                const richedit::EditorPosition at{inside, offset};
                shell->editor.selection = richedit::EditorSelection{at, at};
                return true;
            }
        }
        return false;
    }
    void settle() {
        frame();
        frame();
    }
};

TEST(EditCache, TypingKeepsTheOtherParagraphs) {
    EditWindow view;
    view.click_paragraph(3, 4);
    const auto& entries = view.shell->screen_text->paragraphs.entries;
    const auto& root = text_root(view);
    // These addresses serve as keys into the live cache, while the two galleys below are copies
    // taken before the typing, to compare with what the cache holds later.
    const lumo::Element* other = &root.children[5].as_element();
    const lumo::Element* edited = &root.children[3].as_element();
    const auto kept = entries.at(other).galley;
    const auto replaced = entries.at(edited).galley;
    view.harness.type("x");
    view.settle();
    EXPECT_EQ(entries.at(other).galley, kept);
    EXPECT_NE(entries.at(edited).galley, replaced);
    // Index 4 lies after "para", so the typed letter lands between "para" and "graph".
    EXPECT_EQ(view.paragraph(3).text, "paraxgraph 3 with some words in it");
}

TEST(EditCache, UndoAndRedoKeepTheOtherParagraphs) {
    EditWindow view;
    view.click_paragraph(3, 4);
    view.harness.press(SDLK_RETURN);
    view.settle();
    const auto& entries = view.shell->screen_text->paragraphs.entries;
    const auto& root = text_root(view);
    // After the split, paragraph 3 fills blocks 3 and 4, so block 6 is the original paragraph 5.
    // Undo moves it back to index 5, yet its entry must still be found under the same address.
    const lumo::Element* other = &root.children[6].as_element();
    const auto kept = entries.at(other).galley;
    // Counted with the split in place: undo must give one block fewer, and redo this number again.
    const auto blocks = root.children.size();
    // An entry no paragraph has: it stays while the screen keeps its cache, and goes when the
    // screen starts over (where a galley found again by its text would hide it).
    static const int marker = 0;
    view.shell->screen_text->paragraphs.entries.emplace(&marker,
                                                        lumo::screen_text::CachedParagraph{});
    view.harness.press(SDLK_z, CTRL);
    view.settle();
    ASSERT_EQ(root.children.size(), blocks - 1);
    EXPECT_EQ(entries.at(other).galley, kept);
    EXPECT_EQ(view.paragraph(3).text, "paragraph 3 with some words in it");
    view.harness.press(SDLK_y, CTRL);
    view.settle();
    ASSERT_EQ(root.children.size(), blocks);
    EXPECT_EQ(entries.at(other).galley, kept);
    EXPECT_EQ(view.paragraph(3).text, "para");
    EXPECT_EQ(view.paragraph(4).text, "graph 3 with some words in it");
    EXPECT_TRUE(entries.contains(&marker));
}

TEST(EditCache, UndoingTypingKeepsTheEditorsBlockIndex) {
    EditWindow view;
    view.click_paragraph(3, 4);
    view.harness.type("x");
    view.settle();
    view.harness.press(SDLK_z, CTRL);
    view.settle();
    const auto& history = view.shell->history;
    ASSERT_TRUE(history.block_index.has_value());
    EXPECT_EQ(history.block_index->generation, history.generation);
    // A history of its own keeps the model built for comparison apart from the window's history
    // and the index stored there.
    lumo::EditHistory fresh_history;
    auto fresh = *lumo::edit::make_editor_model(*view.shell->document, fresh_history);
    EXPECT_EQ(*history.block_index->paths, lumo::edit::block_index(fresh));
    // Undoing a split moves blocks: the index is made again.
    view.harness.press(SDLK_RETURN);
    view.settle();
    view.harness.press(SDLK_z, CTRL);
    view.settle();
    // Either outcome passes: no index at all, or one made for the current generation. An index
    // left from an older generation fails.
    EXPECT_TRUE(!history.block_index || history.block_index->generation == history.generation);
    EXPECT_EQ(view.paragraph(3).text, "paragraph 3 with some words in it");
}

TEST(EditCache, WhatIsKeptAgreesWithAFreshLayout) {
    EditWindow view;
    view.click_paragraph(2, 3);
    struct Step {
        std::string name;
        std::function<void(EditWindow&)> act;
        // A list made of paragraphs of the body itself may join lists around them: what it
        // changed is watched from the root, and the screen starts over.
        bool described = true;
    };
    // The order matters: paths, undo counts and the cursor's place depend on the steps before.
    const std::vector<Step> steps{
        {"type", [](EditWindow& v) { v.harness.type("abc"); }},
        {"enter", [](EditWindow& v) { v.harness.press(SDLK_RETURN); }},
        {"two enters in one frame",
         [](EditWindow& v) {
             // No frame runs between these three inputs, so the screen has to take in two splits
             // and an insertion at once.
             v.harness.press(SDLK_RETURN);
             v.harness.type("q");
             v.harness.press(SDLK_RETURN);
         }},
        {"backspace joins",
         [](EditWindow& v) {
             // Home puts the cursor at the start of the row, where Backspace has no character to
             // its left and joins the paragraph to the one above.
             v.harness.press(SDLK_HOME);
             v.harness.press(SDLK_BACKSPACE);
         }},
        {"bold over a selection",
         [](EditWindow& v) {
             for (int i = 0; i < 3; ++i) {
                 v.harness.press(SDLK_RIGHT, SHIFT);
             }
             v.harness.press(SDLK_b, CTRL);
         }},
        {"delete across blocks",
         [](EditWindow& v) {
             for (int i = 0; i < 3; ++i) {
                 v.harness.press(SDLK_DOWN, SHIFT);
             }
             v.harness.press(SDLK_DELETE);
         }},
        {"enter in a list item",
         [](EditWindow& v) {
             ASSERT_TRUE(v.cursor_in_list(4));
             v.harness.press(SDLK_RETURN);
         }},
        {"paste lines",
         [](EditWindow& v) {
             v.harness.clipboard = "one\ntwo\nthree";
             v.harness.press(SDLK_v, CTRL);
         }},
        {"copy and paste inside",
         [](EditWindow& v) {
             v.harness.press(SDLK_DOWN, SHIFT);
             v.harness.press(SDLK_c, CTRL);
             v.harness.press(SDLK_RIGHT);
             v.harness.press(SDLK_v, CTRL);
         }},
        {"heading",
         [](EditWindow& v) {
             // The request waits in the shell until the frames of settle take it up.
             v.shell->menu_format_request = lumo::BlockKind{lumo::ParagraphKind::Heading, 2};
         }},
        {"bulleted list",
         [](EditWindow& v) {
             v.harness.press(SDLK_DOWN, SHIFT);
             // The selection has to be in place before the request is set, so frames run between
             // them.
             v.settle();
             v.shell->menu_format_request = lumo::BlockKind{lumo::ParagraphKind::Bulleted, 0};
         },
         false},
        {"paste of many lines",
         [](EditWindow& v) {
             v.harness.clipboard = "one\ntwo\n\nthree\nfour";
             v.harness.press(SDLK_v, CTRL);
         }},
        {"enter in a cell",
         [](EditWindow& v) {
             // Child 0 of the table is its column, so {1, 0, 1} is the row, its first cell and the
             // second paragraph there. Offset 4 splits "cell two" after "cell".
             ASSERT_TRUE(v.cursor_in("table", {1, 0, 1}, 4));
             v.harness.press(SDLK_RETURN);
         }},
        {"backspace in a cell", [](EditWindow& v) { v.harness.press(SDLK_BACKSPACE); }},
        {"enter before a heading in a section",
         [](EditWindow& v) {
             ASSERT_TRUE(v.cursor_in("section", {0}, 0));
             v.harness.press(SDLK_RETURN);
         }},
        {"join out of a section",
         [](EditWindow& v) {
             // The section began with a heading and one paragraph; Enter in the step before added
             // a block, which makes its text paragraph number 2.
             ASSERT_TRUE(v.cursor_in("section", {2}, 0));
             v.harness.press(SDLK_END);
             v.harness.press(SDLK_DELETE);
         }},
        {"join list items",
         [](EditWindow& v) {
             ASSERT_TRUE(v.cursor_in_list(0));
             v.harness.press(SDLK_END);
             v.harness.press(SDLK_DELETE);
         }},
        {"undo", [](EditWindow& v) { v.harness.press(SDLK_z, CTRL); }},
        {"undo twice",
         [](EditWindow& v) {
             v.harness.press(SDLK_z, CTRL);
             v.harness.press(SDLK_z, CTRL);
         }},
        {"redo", [](EditWindow& v) { v.harness.press(SDLK_y, CTRL); }},
        {"undo the rest",
         [](EditWindow& v) {
             // The steps before leave two undos standing, three made and one redone; these twelve
             // come on top, all before the next frame.
             for (int i = 0; i < 12; ++i) {
                 v.harness.press(SDLK_z, CTRL);
             }
         }},
        {"redo all",
         [](EditWindow& v) {
             // As many redos as the step before made undos. No edit may come between them, as a
             // new edit would end what can be redone.
             for (int i = 0; i < 12; ++i) {
                 v.harness.press(SDLK_y, CTRL);
             }
         }},
        {"far end",
         [](EditWindow& v) {
             // Moves far from the earlier edits, so the comparison now covers paragraphs near the
             // end of the body.
             v.harness.press(SDLK_END, CTRL);
             v.harness.type("end");
         }},
    };
    // An entry no paragraph has: it stays while the screen keeps its cache, so every step here
    // told the screen what it changed.
    static const int marker = 0;
    auto& entries = view.shell->screen_text->paragraphs.entries;
    for (const Step& step : steps) {
        // Puts the marker back if the last step made the screen start over; otherwise the entry is
        // still there and this changes nothing.
        entries.emplace(&marker, lumo::screen_text::CachedParagraph{});
        const std::uint64_t generation = view.shell->history.generation;
        // An ASSERT that fails inside a step leaves just its lambda; this wrapper makes it end the
        // test too.
        ASSERT_NO_FATAL_FAILURE(step.act(view)) << step.name;
        view.settle();
        // Shows that the step did edit the document, since a step without effect would pass the
        // comparison without testing anything.
        EXPECT_NE(view.shell->history.generation, generation) << step.name;
        EXPECT_EQ(entries.contains(&marker), step.described) << step.name;
        expect_agrees(view, step.name);
    }
}

} // namespace
} // namespace qelt::testing
