// The formatting toolbar: what it shows selected for a selection, what a click reports, the
// inactive row, and its labels and hover texts in both languages.

#include "bridge_test_support.hpp"
#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "lumo-ui/i18n.hpp"
#include "richedit/input.hpp"
#include "scoped_catalogue.hpp"
#include "toolbar/toolbar_internal.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using namespace lumo;
using bridge_test::Doc;
using richedit::CharFormat;
using richedit::EditorPosition;
using richedit::EditorSelection;
using richedit::EditorState;
using toolbar::ToolbarLook;

// The bodies below refer to this style by its name T1; without it their spans would not be bold.
constexpr std::string_view BOLD_STYLE =
    R"(<style:style style:name="T1" style:family="text">)"
    R"(<style:text-properties fo:font-weight="bold"/></style:style>)";

// The ends are kept in the order given, so range(1, 1, 0, 0) is a selection made backwards, from
// the second block to the first. Equal ends make a bare cursor.
EditorSelection range(std::size_t a_block, std::size_t a, std::size_t c_block, std::size_t c) {
    return {{{a_block}, a}, {{c_block}, c}};
}

// In "ab" plus bold "cd", the range 0 to 4 is mixed and must leave Bold off, while 2 to 4 is bold
// throughout and turns it on. Kinds work the same way: two level 2 headings select H2, a heading
// together with a body paragraph selects none.
struct LookCase {
    const char* name;
    const char* body;
    std::optional<EditorSelection> selection;
    bool pending_bold = false; // Ctrl+B at the collapsed cursor first
    ToolbarLook expected;
};

// Formats: Bold, Italic, Underline, Strikethrough; kinds: body, H1, H2, H3, bulleted, numbered.
const LookCase LOOK_CASES[] = {
    {"NoSelection",
     "<text:p><text:span text:style-name=\"T1\">abc</text:span></text:p>",
     std::nullopt,
     false,
     {}},
    {"PartlyBold",
     "<text:p>ab<text:span text:style-name=\"T1\">cd</text:span></text:p>",
     range(0, 0, 0, 4),
     false,
     {{}, {true, false, false, false, false, false}}},
    {"AllBold",
     "<text:p>ab<text:span text:style-name=\"T1\">cd</text:span></text:p>",
     range(0, 2, 0, 4),
     false,
     {{true, false, false, false}, {true, false, false, false, false, false}}},
    {"PendingBoldAtCursor",
     "<text:p>abc</text:p>",
     range(0, 1, 0, 1),
     true,
     {{true, false, false, false}, {true, false, false, false, false, false}}},
    {"TwoLevelTwoHeadings",
     "<text:h text:outline-level=\"2\">a</text:h><text:h text:outline-level=\"2\">b</text:h>",
     range(1, 1, 0, 0),
     false,
     {{}, {false, false, true, false, false, false}}},
    {"HeadingAndBody",
     "<text:h text:outline-level=\"2\">a</text:h><text:p>b</text:p>",
     range(0, 0, 1, 1),
     false,
     {{}, {false, false, false, false, false, false}}},
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, it would dump
// the bytes of the struct.
void PrintTo(const LookCase& c, std::ostream* out) {
    *out << c.name;
}

class Look : public ::testing::TestWithParam<LookCase> {};

TEST_P(Look, ShowsTheSelectionsFormatsAndKinds) {
    const LookCase& c = GetParam();
    Doc doc(c.body, BOLD_STYLE);
    edit::EditorModel model = doc.model();
    EditorState state;
    state.selection = c.selection;
    if (c.pending_bold) {
        richedit::editor::toggle_format(state, model, richedit::CharFormat::Bold);
        // At a bare cursor there is no text to change, so the toggle is kept as pending. The
        // assertion makes sure the case really tests that.
        ASSERT_TRUE(state.pending);
    }
    const FormatMenuState shown = edit::format_menu_state(state, model);
    // The look is worked out in two steps: the menu state from the selection, then the toolbar's
    // look from that state. The second argument says whether the row is active, which here means
    // that there is a selection.
    EXPECT_EQ(toolbar::toolbar_look(shown, state.selection.has_value()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Toolbar, Look, ::testing::ValuesIn(LOOK_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ToolbarLook, NothingSelectedWhileInactive) {
    FormatMenuState shown;
    shown.formats_on = {CharFormat::Bold};
    shown.kinds_active = {{ParagraphKind::Heading, 2}};
    // The same state is used twice, so the empty look can only come from the row being inactive.
    // When active, kinds[2] is heading 2, since body and heading 1 come before it.
    EXPECT_EQ(toolbar::toolbar_look(shown, false), ToolbarLook{});
    ToolbarLook on = toolbar::toolbar_look(shown, true);
    EXPECT_TRUE(on.formats[0]);
    EXPECT_TRUE(on.kinds[2]);
}

// The toolbar drawn alone at the top of a window, with the centres of its buttons found by
// moving the pointer along the row.
class ToolbarWindow : public ::testing::Test {
  protected:
    // Draws one frame and returns what the toolbar reported. The ids are read before End, because
    // GetID depends on the window being built at that moment.
    ToolbarRequest frame(const FormatMenuState& shown, bool enabled) {
        ToolbarRequest request;
        harness_.run_frame([&](gui::Frame&) {
            // Position and size are fixed so that the same pointer coordinates hit the same button
            // in every frame.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 100));
            ImGui::Begin("toolbar-test", nullptr, ImGuiWindowFlags_NoDecoration);
            request = toolbar::format_toolbar(shown, enabled);
            hovered_ = gui::hovered_id();
            row_id_ = ImGui::GetID("format-toolbar");
            // This is the name ImGui gives its first tooltip window. The window does not exist
            // until a tooltip has been shown, hence the test for presence before reading it.
            const auto tip = gui::find_window("##Tooltip_00");
            tooltip_ = tip && tip->shown;
            ImGui::End();
        });
        return request;
    }

    // Button ids are derived from the row's id, so this only works after a frame has set row_id_.
    ImGuiID button_id(const char* id) const { return gui::id_in(row_id_, id); }

    // Finds where the buttons are, in an active row.
    [[nodiscard]] ::testing::AssertionResult find_buttons() {
        FormatMenuState shown;
        // Moves along the row in steps of 3 pixels at a fixed height and stops once all 10
        // buttons, 4 formats and 6 kinds, are found.
        for (float x = 2; x < 600 && centres_.size() < 10; x += 3) {
            harness_.mouse_move(ImVec2(x, 15));
            // Two frames per position: ImGui works out the window under the pointer from the
            // windows of the frame before, so the hovered id is dependable only after the second.
            frame(shown, true);
            frame(shown, true);
            for (const auto& entry : toolbar::FORMAT_ENTRIES) {
                if (hovered_ == button_id((std::string("##") + entry.id).c_str())) {
                    // try_emplace keeps the first hit, so the stored point lies within 3 pixels of
                    // the button's left edge and not at its middle. click makes up for this by
                    // moving 3 pixels further in.
                    centres_.try_emplace(entry.id, x, 15.0f);
                }
            }
            for (const auto& entry : toolbar::KIND_ENTRIES) {
                if (hovered_ == button_id((std::string("##") + entry.id).c_str())) {
                    centres_.try_emplace(entry.id, x, 15.0f);
                }
            }
        }
        if (centres_.size() != 10u) {
            return ::testing::AssertionFailure() << centres_.size() << " of the 10 buttons found";
        }
        return ::testing::AssertionSuccess();
    }

    ToolbarRequest click(const char* id, const FormatMenuState& shown, bool enabled) {
        // Throws if find_buttons has not found this button, so a test must call that first.
        ImVec2 at = centres_.at(id);
        at.x += 3; // off the button's left edge
        harness_.mouse_move(at);
        frame(shown, enabled);
        // Hover, press and release each get a frame of their own, as ImGui needs to see the
        // changes one after the other.
        harness_.mouse_button(true);
        ToolbarRequest pressed = frame(shown, enabled);
        harness_.mouse_button(false);
        ToolbarRequest released = frame(shown, enabled);
        // The request may come with the press or with the release, so whichever frame carried one
        // is returned.
        return pressed.format || pressed.kind ? pressed : released;
    }

    gui::Harness harness_{ImVec2(800, 600)};
    // These three hold what the last frame saw and are overwritten by each call of frame.
    ImGuiID hovered_ = 0;
    ImGuiID row_id_ = 0;
    bool tooltip_ = false;
    std::map<std::string, ImVec2> centres_;
};

TEST_F(ToolbarWindow, AClickReportsItsFormatOrKind) {
    ASSERT_TRUE(find_buttons());
    FormatMenuState shown;
    for (const auto& entry : toolbar::FORMAT_ENTRIES) {
        ToolbarRequest r = click(entry.id, shown, true);
        // An empty format is not equal to the entry's value, so a click that reports nothing fails
        // here too.
        EXPECT_EQ(r.format, entry.format) << entry.id;
        EXPECT_FALSE(r.kind) << entry.id;
    }
    for (const auto& entry : toolbar::KIND_ENTRIES) {
        ToolbarRequest r = click(entry.id, shown, true);
        EXPECT_EQ(r.kind, entry.kind) << entry.id;
        EXPECT_FALSE(r.format) << entry.id;
    }
}

TEST_F(ToolbarWindow, AnInactiveRowReportsNothing) {
    ASSERT_TRUE(find_buttons());
    FormatMenuState shown;
    // The positions were found in an active row, so the inactive row must keep the same layout for
    // this click to land on the button.
    EXPECT_EQ(click("bold", shown, false), ToolbarRequest{});
    EXPECT_EQ(click("heading-2", shown, false), ToolbarRequest{});
}

TEST_F(ToolbarWindow, HoveringAButtonShowsItsName) {
    ASSERT_TRUE(find_buttons());
    FormatMenuState shown;
    harness_.mouse_move(centres_.at("italic"));
    // A tooltip may appear only after a delay, so up to 40 frames are drawn, stopping as soon as
    // it shows.
    for (int i = 0; i < 40 && !tooltip_; ++i) {
        frame(shown, true);
    }
    EXPECT_TRUE(tooltip_);
}

TEST(ToolbarTexts, EnglishHoverTextsCarryTheShortcut) {
    EXPECT_EQ(toolbar::format_hover_text(toolbar::FORMAT_ENTRIES[0]), "Bold (Ctrl+B)");
    EXPECT_EQ(toolbar::format_hover_text(toolbar::FORMAT_ENTRIES[1]), "Italic (Ctrl+I)");
    EXPECT_EQ(toolbar::format_hover_text(toolbar::FORMAT_ENTRIES[2]), "Underline (Ctrl+U)");
    // Strikethrough has no shortcut, so its text must not end in empty brackets.
    EXPECT_EQ(toolbar::format_hover_text(toolbar::FORMAT_ENTRIES[3]), "Strikethrough");
}

TEST(ToolbarTexts, GermanLabelsAndHoverTexts) {
    std::ifstream in(QELT_CATALOGUE_FILE);
    std::stringstream po;
    po << in.rdbuf();
    test_support::ScopedCatalogue german(po.str());
    // Stops the test here if no catalogue is in place, as the comparisons below would then fail
    // only because nothing is translated.
    ASSERT_TRUE(i18n::catalogue_installed());
    std::string letters;
    for (const auto& entry : toolbar::FORMAT_ENTRIES) {
        letters += i18n::tr(entry.letter);
    }
    // One letter per entry in the order of FORMAT_ENTRIES, so a swapped translation shows up as
    // well as a missing one.
    EXPECT_EQ(letters, "FKUD");
    EXPECT_EQ(toolbar::format_hover_text(toolbar::FORMAT_ENTRIES[0]), "Fett (Ctrl+B)");
    EXPECT_EQ(toolbar::format_hover_text(toolbar::FORMAT_ENTRIES[3]), "Durchgestrichen");
    // The kind glyphs are no catalogue keys.
    EXPECT_STREQ(toolbar::KIND_ENTRIES[1].glyph, "H1");
}

} // namespace
