// The page and the keyboard without the pointer, in the headless harness: in edit mode the page
// holds the keyboard with its cursor whenever no text field, menu or dialog does; Escape lets it go
// until a key that no widget takes; the menu bar and its menus work from the keyboard.

#include "gui/widgets.hpp"
#include "view_support.hpp"

namespace qelt::testing {
namespace {

using richedit::EditorPosition;
using richedit::EditorSelection;

constexpr gui::Modifiers NONE{};
constexpr gui::Modifiers CTRL{true, false, false};
constexpr gui::Modifiers ALT{false, false, true};

struct KeyboardView : ViewFixture {
    explicit KeyboardView(std::string_view body, bool editing = true) {
        open(make_document(body));
        shell->edit_mode = editing;
        frame();
        frame();
    }

    void press(gui::Key key, gui::Modifiers modifiers = NONE) {
        harness.press(key, modifiers);
        frame();
    }
    void type(std::string text) {
        harness.type(std::move(text));
        frame();
    }

    bool page_has_keyboard() { return focus() == shell->editor.id; }

    // Whether the menu bar or one of its menus has the keyboard, seen in a frame.
    bool menus() {
        bool have = false;
        harness.run_frame([&](gui::Frame& f) {
            update()(f);
            have = gui::menus_have_keyboard();
        });
        return have;
    }

    std::string text(std::size_t i) {
        frame();
        return paragraph(i).text;
    }
    std::optional<EditorSelection> selection() const { return shell->editor.selection; }
};

EditorSelection at(std::size_t block, std::size_t offset) {
    return {{{block}, offset}, {{block}, offset}};
}

TEST(PageKeyboard, ADocumentOpenedInEditModeTakesKeysAtTheStartOfItsBody) {
    KeyboardView view("<text:p>Hello</text:p><text:p>world</text:p>");
    EXPECT_EQ(view.selection(), at(0, 0));
    EXPECT_TRUE(view.page_has_keyboard());
    // The cursor is painted without a click.
    EXPECT_TRUE(view.paragraph(0).cursor.has_value());
    view.type("A");
    EXPECT_EQ(view.text(0), "AHello");
    view.press(SDLK_END, CTRL);
    view.type("!");
    EXPECT_EQ(view.text(1), "world!");
    view.press(SDLK_HOME, CTRL);
    view.press(SDLK_TAB);
    EXPECT_EQ(view.selection(), at(0, 1));
}

TEST(PageKeyboard, EditModeSwitchedOnTakesTheKeysWhereTheCursorWas) {
    KeyboardView view("<text:p>Hello</text:p><text:p>world</text:p>", false);
    EXPECT_FALSE(view.selection());
    view.press(SDLK_e, CTRL);
    view.frame();
    EXPECT_EQ(view.selection(), at(0, 0));
    EXPECT_TRUE(view.page_has_keyboard());
    view.press(SDLK_DOWN);
    view.press(SDLK_RIGHT);
    EXPECT_EQ(view.selection(), at(1, 1));
    // Off and on again: the cursor comes back where it was.
    view.press(SDLK_e, CTRL);
    view.frame();
    EXPECT_FALSE(view.selection());
    view.press(SDLK_e, CTRL);
    view.frame();
    view.type("-");
    EXPECT_EQ(view.text(1), "w-orld");
}

TEST(PageKeyboard, EscapeLetsTheKeyboardGoUntilAKeyNoWidgetTakes) {
    struct Case {
        const char* name;
        std::function<void(KeyboardView&)> key;
        EditorSelection after;
        std::string first;
    };
    const Case cases[] = {
        {"typing", [](KeyboardView& v) { v.type("x"); }, at(0, 3), "abxcd"},
        {"an arrow", [](KeyboardView& v) { v.press(SDLK_RIGHT); }, at(0, 3), "abcd"},
        {"End", [](KeyboardView& v) { v.press(SDLK_END); }, at(0, 4), "abcd"},
        {"Page Down", [](KeyboardView& v) { v.press(SDLK_PAGEDOWN); }, at(1, 2), "abcd"},
    };
    for (const Case& c : cases) {
        KeyboardView view("<text:p>abcd</text:p><text:p>ef</text:p>");
        view.press(SDLK_RIGHT);
        view.press(SDLK_RIGHT);
        ASSERT_TRUE(view.page_has_keyboard()) << c.name;
        view.press(SDLK_ESCAPE);
        EXPECT_EQ(view.focus(), 0u) << c.name;
        view.frame();
        EXPECT_FALSE(view.paragraph(0).cursor) << c.name;
        c.key(view);
        EXPECT_TRUE(view.page_has_keyboard()) << c.name;
        EXPECT_EQ(view.selection(), c.after) << c.name;
        EXPECT_EQ(view.text(0), c.first) << c.name;
    }
}

TEST(PageKeyboard, ClosingTheFindBarGivesThePageTheKeyboardBack) {
    KeyboardView view("<text:p>abc abc</text:p>");
    view.press(SDLK_RIGHT);
    view.press(SDLK_f, CTRL);
    view.harness.key_up(SDLK_LCTRL, NONE);
    // The field takes the keyboard over the next frames.
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    view.type("bc");
    view.frame();
    EXPECT_EQ(view.shell->find_bar.query, "bc");
    EXPECT_NE(view.focus(), view.shell->editor.id);
    view.press(SDLK_ESCAPE);
    EXPECT_FALSE(view.shell->find_bar.open);
    view.type("Z");
    EXPECT_EQ(view.text(0), "aZbc abc");
}

TEST(PageKeyboard, F10OpensTheMenusAndEscapeGivesThePageTheKeyboardBack) {
    KeyboardView view("<text:p>abc</text:p>");
    view.press(SDLK_F10);
    EXPECT_TRUE(view.menus());
    EXPECT_NE(view.focus(), view.shell->editor.id);
    // The arrows move in the menus, not in the document.
    view.press(SDLK_DOWN);
    view.press(SDLK_DOWN);
    EXPECT_TRUE(view.menus());
    view.press(SDLK_ESCAPE);
    view.press(SDLK_ESCAPE);
    view.frame();
    EXPECT_FALSE(view.menus());
    EXPECT_EQ(view.selection(), at(0, 0));
    view.type("x");
    EXPECT_EQ(view.text(0), "xabc");
}

TEST(PageKeyboard, EnterChoosesAMenuEntryFromTheKeyboard) {
    KeyboardView view("<text:p>abc</text:p>");
    view.type("x");
    ASSERT_TRUE(view.shell->has_unsaved_changes());
    // Edit is the second menu; Undo its first entry.
    view.press(SDLK_F10);
    view.press(SDLK_RIGHT);
    view.press(SDLK_DOWN);
    view.press(SDLK_RETURN);
    view.frame();
    EXPECT_FALSE(view.shell->has_unsaved_changes());
    EXPECT_FALSE(view.menus());
    EXPECT_EQ(view.text(0), "abc");
    EXPECT_TRUE(view.page_has_keyboard());
}

TEST(PageKeyboard, AltAloneFocusesTheMenuBarAndAltWithALetterTypesNothing) {
    KeyboardView view("<text:p>abc</text:p>");
    view.harness.key_down(SDLK_LALT, ALT);
    view.frame();
    view.harness.key_up(SDLK_LALT, NONE);
    view.frame();
    EXPECT_TRUE(view.menus());
    view.press(SDLK_F10);
    view.frame();
    EXPECT_FALSE(view.menus());
    EXPECT_TRUE(view.page_has_keyboard());

    view.harness.key_down(SDLK_LALT, ALT);
    view.harness.key_down(SDLK_f, ALT);
    view.harness.type("f", ALT);
    view.harness.key_up(SDLK_f, ALT);
    view.harness.key_up(SDLK_LALT, NONE);
    view.frame();
    EXPECT_EQ(view.text(0), "abc");
    EXPECT_FALSE(view.menus());
}

} // namespace
} // namespace qelt::testing
