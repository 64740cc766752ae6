// A long generated book in the window: the first frame shows its first page, and the end, the
// last heading and a word of the last page are each reached and shown from the start, before
// the blocks in between were ever laid out.

#include "big_doc.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/find_bar.hpp"
#include "view_support.hpp"

#include <algorithm>

namespace qelt::testing {
namespace {

#ifdef QELT_SANITIZED
constexpr std::size_t PAGES = 200;
#else
constexpr std::size_t PAGES = 2'000;
#endif

constexpr float WINDOW_HEIGHT = 760.0f;

struct Book : ViewFixture {
    std::size_t blocks = 0;
    std::vector<lumo::edit::OutlineEntry> outline;

    Book() {
        auto document =
            lumo::package::load_document(big_doc::make_package(big_doc::Shape::Book, PAGES));
        EXPECT_TRUE(document.has_value());
        open(std::move(*document));
        const lumo::Element& body = *lumo::edit::body_text(shell->document->content);
        blocks = body.children.size();
        lumo::edit::collect_outline(body, outline);
    }

    // Whether the last frame showed a paragraph holding `text` inside the window.
    const lumo::flow::TracedParagraph* shown(std::string_view text) const {
        for (const auto& p : trace.paragraphs) {
            if (p.text.find(text) != std::string::npos && p.box.max.y > 0.0f &&
                p.box.min.y < WINDOW_HEIGHT) {
                return &p;
            }
        }
        return nullptr;
    }
    bool shows_block(std::size_t block) const {
        return std::any_of(trace.paragraphs.begin(), trace.paragraphs.end(), [&](const auto& p) {
            return p.path.front() == block && p.box.max.y > 0.0f && p.box.min.y < WINDOW_HEIGHT;
        });
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            frame();
        }
    }
};

TEST(FirstScreen, TheFirstFrameShowsTheFirstPageOnly) {
    Book book;
    book.frame();
    ASSERT_FALSE(book.trace.paragraphs.empty());
    EXPECT_EQ(book.trace.paragraphs.front().path, (richedit::BlockPath{0}));
    EXPECT_EQ(book.trace.paragraphs.front().text, "Chapter 1: the fox and the dog");
    // A page of the book is a heading, 32 paragraphs, a list and a table: the first frame lays
    // out none of the pages after it.
    for (const auto& p : book.trace.paragraphs) {
        EXPECT_LT(p.path.front(), 35u);
    }
    EXPECT_GT(book.shell->screen_text->paragraphs.index.unmeasured, book.blocks / 2);
}

TEST(FirstScreen, OutlineJumpsReachTheLastHeadingAndBack) {
    Book book;
    book.frame();
    ASSERT_FALSE(book.outline.empty());
    const std::string& last = book.outline.back().text;
    book.shell->view.outline_request = book.outline.size() - 1;
    book.settle();
    const lumo::flow::TracedParagraph* heading = book.shown(last);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text, last);
    // Brought to the top of the view.
    EXPECT_LT(heading->box.min.y, 100.0f);
    book.shell->view.outline_request = 0;
    book.settle();
    const lumo::flow::TracedParagraph* first = book.shown("Chapter 1: the fox and the dog");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path, (richedit::BlockPath{0}));
}

TEST(FirstScreen, FindShowsAWordOfTheLastPage) {
    Book book;
    book.frame();
    const std::string word = "see page " + std::to_string(PAGES);
    book.shell->find_bar.open = true;
    book.shell->find_bar.query = word;
    book.settle();
    ASSERT_FALSE(book.shell->find_highlights.matches.empty());
    const lumo::flow::TracedParagraph* found = book.shown(word);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->highlights.empty());
    EXPECT_GT(found->path.front(), book.blocks - 40);
}

TEST(FirstScreen, CtrlEndShowsTheEndOfTheBook) {
    Book book;
    book.shell->edit_mode = true;
    book.frame();
    book.frame();
    const richedit::LaidOutBlock& first = book.shell->editor.recording.at({1});
    book.harness.click(ImVec2(first.origin.x + 2.0f, first.origin.y + 4.0f), book.update());
    book.harness.press(SDLK_END, gui::Modifiers{true, false, false});
    book.settle();
    ASSERT_TRUE(book.shell->editor.selection.has_value());
    EXPECT_EQ(book.shell->editor.selection->cursor.path.front(), book.blocks - 1);
    EXPECT_TRUE(book.shows_block(book.blocks - 1));
}

// One table of many rows, one list of many items, a body inside one section: a frame in the
// middle of it looks at the few blocks near the view, with the editor's cursor there too.
TEST(FirstScreen, OneHugeContainerCostsWhatIsShown) {
    constexpr std::size_t COUNT = 1'500;
    struct Case {
        big_doc::Shape shape;
        richedit::BlockPath cursor; // of a block in the middle
    };
    const std::vector<Case> cases{
        {big_doc::Shape::Table, {0, COUNT / 2 + 1, 1, 0}},
        {big_doc::Shape::OneList, {0, COUNT / 2, 0}},
        {big_doc::Shape::OneSection, {0, COUNT / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(big_doc::shapes()[static_cast<std::size_t>(c.shape)].name);
        ViewFixture view;
        auto document = lumo::package::load_document(big_doc::make_package(c.shape, COUNT));
        ASSERT_TRUE(document.has_value());
        view.open(std::move(*document));
        view.frame();
        view.frame();
        view.frame_scrolled_to(-1.0f, 0.5f);
        for (int i = 0; i < 4; ++i) {
            view.frame();
        }
        const std::size_t all = view.shell->screen_text->paragraphs.stepped;
        view.frame();
        EXPECT_LT(view.shell->screen_text->paragraphs.stepped, 100u) << "of " << all;
        // What the view shows is the middle of the document.
        const auto middle = std::find_if(
            view.trace.paragraphs.begin(), view.trace.paragraphs.end(),
            [](const auto& p) { return p.box.max.y > 0.0f && p.box.min.y < WINDOW_HEIGHT; });
        ASSERT_NE(middle, view.trace.paragraphs.end());
        const std::size_t shown = std::stoul(middle->text.substr(middle->text.find(' ') + 1));
        const std::size_t items = c.shape == big_doc::Shape::Table ? 3 * COUNT : COUNT;
        EXPECT_GT(shown, items / 4);
        EXPECT_LT(shown, items * 3 / 4);

        // With the editor's cursor in the middle, that block is laid out too.
        view.shell->edit_mode = true;
        const richedit::EditorPosition at{c.cursor, 0};
        view.shell->editor.selection = richedit::EditorSelection{at, at};
        view.frame();
        view.frame();
        EXPECT_LT(view.shell->screen_text->paragraphs.stepped, 100u);
        EXPECT_TRUE(view.traced(c.cursor));
    }
}

// A narrower window keeps the blocks' heights as guesses and counts again only what comes near
// the view: the view stays on the blocks it showed, and a huge table is not laid out again whole.
TEST(FirstScreen, AResizeCountsAgainWhatIsShown) {
    constexpr std::size_t COUNT = 1'500;
    for (const big_doc::Shape shape : {big_doc::Shape::Paragraphs, big_doc::Shape::Table}) {
        SCOPED_TRACE(big_doc::shapes()[static_cast<std::size_t>(shape)].name);
        ViewFixture view;
        auto document = lumo::package::load_document(big_doc::make_package(shape, COUNT));
        ASSERT_TRUE(document.has_value());
        view.open(std::move(*document));
        view.frame();
        view.frame();
        view.frame_scrolled_to(-1.0f, 0.5f);
        const auto& index = view.shell->screen_text->paragraphs.index;
        for (int i = 0; i < 200 && index.unmeasured > 0; ++i) {
            view.frame();
        }
        view.frame();
        auto first_shown = [&]() -> std::size_t {
            for (const auto& p : view.trace.paragraphs) {
                if (p.box.max.y > 0.0f && p.box.min.y < WINDOW_HEIGHT) {
                    return std::stoul(p.text.substr(p.text.find(' ') + 1));
                }
            }
            return 0;
        };
        const std::size_t before = first_shown();
        ASSERT_GT(before, 0u);

        const float width = index.width;
        // The window made narrower than the page.
        view.harness.run_frame([&](gui::Frame& f) {
            ImGui::GetIO().DisplaySize = ImVec2(400.0f, WINDOW_HEIGHT);
            view.update()(f);
        });
        view.frame();
        EXPECT_NE(index.width, width);
        EXPECT_LT(view.shell->screen_text->paragraphs.stepped, 100u);
        if (shape == big_doc::Shape::Paragraphs) {
            // Counted in the frames without input that follow.
            EXPECT_GT(index.guessed, COUNT / 2);
        }
        view.frame();
        EXPECT_LT(view.shell->screen_text->paragraphs.stepped, 100u);
        if (shape == big_doc::Shape::Paragraphs) {
            EXPECT_NEAR(static_cast<double>(first_shown()), static_cast<double>(before), 2.0);
        } else {
            EXPECT_GT(first_shown(), before - before / 4);
            EXPECT_LT(first_shown(), before + before / 4);
        }
    }
}

} // namespace
} // namespace qelt::testing
