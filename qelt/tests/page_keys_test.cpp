// Page Up, Page Down, Up and Down in a long body, in the headless harness: every press of a page
// key moves the cursor about a view's height, whatever the body's shape and wherever the view
// is; Up and Down from a cursor scrolled out of view keep its column.

#include "view_support.hpp"

#include <cmath>
#include <functional>
#include <string>

namespace qelt::testing {
namespace {

constexpr std::size_t COUNT = 400;

std::string numbered(std::string_view prefix, std::size_t i) {
    std::string n = std::to_string(i);
    return std::string(prefix) + std::string(3 - std::min<std::size_t>(n.size(), 3), '0') + n;
}

// One shape of the body: its XML, and where its i-th paragraph stands.
struct Shape {
    const char* name;
    std::string body;
    std::function<richedit::BlockPath(std::size_t)> path;
    std::function<std::size_t(const richedit::BlockPath&)> number;
};

std::vector<Shape> shapes() {
    std::string paragraphs;
    for (std::size_t i = 0; i < COUNT; ++i) {
        paragraphs += "<text:p>" + numbered("P", i) + " of the long body</text:p>";
    }
    std::string table = "<table:table table:name=\"Long\"><table:table-column/>";
    for (std::size_t i = 0; i < COUNT; ++i) {
        table += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
                 numbered("R", i) + " of the long table</text:p></table:table-cell>" +
                 "</table:table-row>";
    }
    table += "</table:table>";
    return {
        {"paragraphs", paragraphs, [](std::size_t i) { return richedit::BlockPath{i}; },
         [](const richedit::BlockPath& p) { return p.front(); }},
        {"section", "<text:section text:name=\"All\">" + paragraphs + "</text:section>",
         [](std::size_t i) {
             return richedit::BlockPath{0, i};
         },
         [](const richedit::BlockPath& p) { return p.size() > 1 ? p[1] : 0; }},
        // The table's column comes before its rows.
        {"table", table,
         [](std::size_t i) {
             return richedit::BlockPath{0, i + 1, 0, 0};
         },
         [](const richedit::BlockPath& p) { return p.size() > 1 ? p[1] - 1 : 0; }},
    };
}

struct PageView : ViewFixture {
    const Shape& shape;

    explicit PageView(const Shape& s) : shape(s) {
        open(make_document(shape.body));
        shell->edit_mode = true;
        frame();
        frame();
    }

    richedit::EditorState& editor() { return shell->editor; }

    // Where display boundary `index` of the i-th paragraph stands on screen, in its row's middle.
    ImVec2 at(std::size_t i, std::size_t index) {
        const richedit::LaidOutBlock& block = editor().recording.at(shape.path(i));
        const text::Rect r = block.text_layout->cursor_rect(index, false);
        return ImVec2(block.origin.x + r.min.x, block.origin.y + (r.min.y + r.max.y) / 2);
    }

    // The paragraphs a view's height holds: the page's height over the distance between the
    // tops of two neighbouring paragraphs.
    double per_page() {
        const richedit::LaidOutBlock& first = editor().recording.at(shape.path(0));
        const richedit::LaidOutBlock& second = editor().recording.at(shape.path(1));
        return editor().page_height / (second.origin.y - first.origin.y);
    }

    std::size_t cursor() const { return shape.number(shell->editor.selection.value().cursor.path); }

    void press(SDL_Keycode key) {
        harness.press(key);
        frame();
        frame();
    }
};

TEST(PageKeys, EveryPressMovesAboutOnePage) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        PageView view(shape);
        view.harness.click(view.at(0, 2), view.update());
        view.frame();
        ASSERT_TRUE(view.editor().selection);
        ASSERT_EQ(view.cursor(), 0u);
        const double page = view.per_page();
        ASSERT_GT(page, 10.0);

        std::size_t before = 0;
        for (int press = 0; press < 3; ++press) {
            view.press(SDLK_PAGEDOWN);
            const std::size_t now = view.cursor();
            EXPECT_NEAR(static_cast<double>(now - before), page, 2.0) << "press " << press;
            before = now;
        }
        for (int press = 0; press < 3; ++press) {
            view.press(SDLK_PAGEUP);
            const std::size_t now = view.cursor();
            EXPECT_NEAR(static_cast<double>(before) - static_cast<double>(now), page, 2.0)
                << "press " << press;
            before = now;
        }
        // Each press kept the column.
        EXPECT_EQ(view.editor().selection->cursor.offset, 2u);
    }
}

// The view scrolled away from the cursor: Down and Up go to the neighbouring paragraph at the
// cursor's column, and Page Down a page from the cursor, not from the view.
TEST(PageKeys, KeysFromACursorOutOfViewKeepItsColumnAndPlace) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        PageView view(shape);
        view.harness.click(view.at(10, 6), view.update());
        view.frame();
        ASSERT_EQ(view.cursor(), 10u);
        ASSERT_EQ(view.editor().selection->cursor.offset, 6u);
        const double page = view.per_page();
        view.frame_scrolled_to(-1.0f, 0.5f);
        for (int i = 0; i < 3; ++i) {
            view.frame();
        }
        // Nothing near the cursor is in view.
        for (const auto& p : view.trace.paragraphs) {
            if (p.box.max.y > 0.0f && p.box.min.y < 760.0f) {
                EXPECT_GT(view.shape.number(p.path), 100u);
            }
        }

        view.press(SDLK_DOWN);
        EXPECT_EQ(view.cursor(), 11u);
        EXPECT_EQ(view.editor().selection->cursor.offset, 6u);
        view.frame_scrolled_to(-1.0f, 0.5f);
        view.frame();
        view.press(SDLK_UP);
        EXPECT_EQ(view.cursor(), 10u);
        EXPECT_EQ(view.editor().selection->cursor.offset, 6u);

        view.frame_scrolled_to(-1.0f, 0.5f);
        view.frame();
        view.press(SDLK_PAGEDOWN);
        EXPECT_NEAR(static_cast<double>(view.cursor()) - 10.0, page, 2.0);
        EXPECT_EQ(view.editor().selection->cursor.offset, 6u);
    }
}

} // namespace
} // namespace qelt::testing
