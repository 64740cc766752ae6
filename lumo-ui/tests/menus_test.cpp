// The menu bar driven by the pointer in headless frames.

#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/i18n.hpp"
#include "shell/shell_internal.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace lumo;

namespace {

const shell::DocumentKind TEXT_KIND{"qelt", "odt", "OpenDocument Text", {}};

// The text is the key to translate; the second part is the fixed id that open() and open_menu_
// use, whatever the language.
constexpr std::pair<const char*, const char*> MENUS[] = {
    {"File", "file"}, {"Edit", "edit"}, {"Format", "format"}, {"View", "view"}};

Document load_corpus_document() {
    std::ifstream in(std::string(QELT_CORPUS_DIR) + "/odfdo/base_text.odt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    auto document = package::load_document(s.str());
    EXPECT_TRUE(document);
    return std::move(*document);
}

// Drives the real menu bar with a simulated pointer. frame() draws it and notes which menu is open
// and where its popup lies; open() and entry() work from those notes, so entry() is only
// meaningful after open() has succeeded.
class Menus : public ::testing::Test {
  protected:
    gui::FrameOutcome frame() {
        return harness_.run_frame([this](gui::Frame& f) {
            shell::menu_bar(shell_, f);
            const auto bar = gui::find_window("##MainMenuBar");
            open_menu_.clear();
            for (const auto& [text, id] : MENUS) {
                // The label is translated; another test may have installed the catalogue.
                const std::string label = std::string(i18n::tr(text)) + "##" + id;
                // Menu bars push "##menubar" on the ID stack before their menus.
                const ImGuiID seed = bar ? gui::id_in(bar->id, "##menubar") : 0;
                // ImGui hashes the whole label, the translated text included, on top of the seed.
                // Both must match what the menu bar passes, or an open menu would look closed
                // here.
                if (bar && gui::popup_open(gui::id_in(seed, label.c_str()))) {
                    open_menu_ = id;
                }
            }
            // ImGui gives a first-level menu popup this window name. Position and size keep their
            // last values once the popup is gone.
            const auto popup = gui::find_window("##Menu_00");
            if (popup && popup->shown) {
                popup_pos_ = popup->pos;
                popup_size_ = popup->size;
            }
            font_size_ = ImGui::GetFontSize();
            spacing_ = ImGui::GetStyle().ItemSpacing.y;
            padding_ = ImGui::GetStyle().WindowPadding.y;
        });
    }
    // Moving, pressing and releasing each get a frame of their own so that ImGui sees them as
    // separate steps. The outcome returned is that of the release, when an entry acts; the frame
    // after it lets open_menu_ catch up with a menu that has closed.
    gui::FrameOutcome click(ImVec2 pos) {
        harness_.mouse_move(pos);
        frame();
        harness_.mouse_button(true);
        frame();
        harness_.mouse_button(false);
        gui::FrameOutcome outcome = frame();
        frame();
        return outcome;
    }
    // Clicks along the menu bar until the menu of that label is open.
    [[nodiscard]] ::testing::AssertionResult open(const std::string& label) {
        // Label widths depend on language and font, so the bar is probed every 6 pixels instead of
        // at fixed places.
        for (float x = 4.0f; x < 400.0f; x += 6.0f) {
            click(ImVec2(x, 9.0f));
            if (open_menu_ == label) {
                return ::testing::AssertionSuccess();
            }
            if (!open_menu_.empty()) {
                // A wrong menu is closed by a click far away from it, so that the next probe
                // starts with none open.
                click(ImVec2(900.0f, 700.0f));
            }
        }
        return ::testing::AssertionFailure() << "no menu " << label;
    }
    // The centre of an entry in the open menu, laid out from `layout`: one letter per row, "E"
    // for an entry and "S" for a separator; `index` counts entries only.
    ImVec2 entry(std::string_view layout, std::size_t index) {
        // With a font size of 13, spacing 4 and padding 8, entry 5 of "EEESEESE" lies below five
        // entries of 17 and two separators of 5: 8 + 85 + 10 = 103 below the popup's top, and its
        // centre 6.5 further down.
        float y = popup_pos_.y + padding_;
        std::size_t entries = 0;
        for (char row : layout) {
            if (row == 'S') {
                y += 1.0f + spacing_;
                continue;
            }
            if (entries++ == index) {
                return ImVec2(popup_pos_.x + popup_size_.x * 0.5f, y + font_size_ * 0.5f);
            }
            y += font_size_ + spacing_;
        }
        ADD_FAILURE() << "no entry " << index;
        return ImVec2();
    }

    gui::Harness harness_;
    shell::Shell shell_{TEXT_KIND};
    std::string open_menu_;
    ImVec2 popup_pos_, popup_size_;
    float font_size_ = 13.0f, spacing_ = 4.0f, padding_ = 8.0f;
};

// These layouts must match the rows the menus really draw. An entry added to a menu shifts the
// indices after it, and the tests would then click something else. With a document the File menu
// has one more entry, so index 5 is Quit without one and the export with one.
constexpr std::string_view FILE_WITHOUT_DOCUMENT = "EEESEESE";
constexpr std::string_view FILE_WITH_DOCUMENT = "EEESEESESE";
constexpr std::string_view EDIT_MENU = "EESEESEE";
constexpr std::string_view VIEW_WITH_DOCUMENT = "EEESESE";
constexpr std::string_view FORMAT_MENU = "EEEESEEEEEE";

TEST_F(Menus, GreyedEntryDoesNothingButClosesTheMenu) {
    ASSERT_TRUE(open("file"));
    click(entry(FILE_WITHOUT_DOCUMENT, 1)); // Reload, greyed without a path
    EXPECT_EQ(open_menu_, "");
    EXPECT_FALSE(shell_.pending_action);
    EXPECT_FALSE(shell_.quit_confirmed);
}

TEST_F(Menus, QuitWithoutChangesClosesTheWindow) {
    ASSERT_TRUE(open("file"));
    const gui::FrameOutcome outcome = click(entry(FILE_WITHOUT_DOCUMENT, 5));
    EXPECT_TRUE(shell_.quit_confirmed);
    // The close request is seen in the very frame in which the button is released.
    EXPECT_TRUE(outcome.close_sent);
}

TEST_F(Menus, ReloadWithUnsavedChangesWaitsForTheQuestion) {
    shell_.document = load_corpus_document();
    shell_.path = "/srv/doc.odt";
    // An empty undo step is enough to make the document count as changed, so Reload is kept as a
    // pending action.
    edit::push_undo(shell_.history, UndoStep{});
    ASSERT_TRUE(open("file"));
    click(entry(FILE_WITH_DOCUMENT, 1));
    EXPECT_EQ(shell_.pending_action, std::optional(shell::PendingAction::Reload));
    // frame() draws only the menu bar, so no question covers it and the menu opens again.
    ASSERT_TRUE(open("file"));
    click(entry(FILE_WITH_DOCUMENT, 5)); // Export as PDF/UA…
    ASSERT_TRUE(shell_.export_request);
    EXPECT_EQ(shell_.export_request->path, shell_.path);
}

TEST_F(Menus, EditModeCheckboxAndFind) {
    shell_.document = load_corpus_document();
    ASSERT_TRUE(open("edit"));
    click(entry(EDIT_MENU, 4)); // Edit mode
    EXPECT_TRUE(shell_.edit_mode);
    EXPECT_EQ(open_menu_, "");
    ASSERT_TRUE(open("edit"));
    click(entry(EDIT_MENU, 2)); // Find…
    EXPECT_TRUE(shell_.find_bar.open);
    EXPECT_EQ(shell_.find_bar.focus_request, find_bar::FindFocus::Query);
}

TEST_F(Menus, UndoFromTheMenu) {
    shell_.document = load_corpus_document();
    edit::push_undo(shell_.history, UndoStep{});
    ASSERT_TRUE(open("edit"));
    click(entry(EDIT_MENU, 0));
    // Undo moves the step over to the redo list.
    EXPECT_TRUE(shell_.history.undo.empty());
    EXPECT_EQ(shell_.history.redo.size(), 1u);
}

TEST_F(Menus, ZoomAndCopyText) {
    shell_.document = load_corpus_document();
    ASSERT_TRUE(open("view"));
    click(entry(VIEW_WITH_DOCUMENT, 0));
    EXPECT_EQ(shell_.zoom, shell::zoom_in(1.0f));
    ASSERT_TRUE(open("view"));
    click(entry(VIEW_WITH_DOCUMENT, 4)); // Copy the document as text
    EXPECT_EQ(harness_.clipboard, shell::document_plain_text(shell_.document->content).value());
    // Rules out that the comparison above held only because both texts were empty.
    EXPECT_FALSE(harness_.clipboard.empty());
}

TEST_F(Menus, FormatMenuRecordsTheRequest) {
    shell_.document = load_corpus_document();
    // Set by hand, because frame() runs only the menu bar.
    shell_.format_controls.enabled = true;
    ASSERT_TRUE(open("format"));
    click(entry(FORMAT_MENU, 6)); // Heading 2
    // Checked before std::get, which throws when another alternative is held.
    ASSERT_TRUE(std::holds_alternative<BlockKind>(shell_.menu_format_request));
    EXPECT_EQ(std::get<BlockKind>(shell_.menu_format_request),
              (BlockKind{ParagraphKind::Heading, 2}));
    ASSERT_TRUE(open("format"));
    click(entry(FORMAT_MENU, 0)); // Bold
    ASSERT_TRUE(std::holds_alternative<richedit::CharFormat>(shell_.menu_format_request));
    EXPECT_EQ(std::get<richedit::CharFormat>(shell_.menu_format_request),
              richedit::CharFormat::Bold);

    // Bold is still recorded from the click before; without this reset the last check could not
    // show that the greyed entry records nothing.
    shell_.menu_format_request = std::monostate{};
    shell_.format_controls.enabled = false;
    ASSERT_TRUE(open("format"));
    click(entry(FORMAT_MENU, 1));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(shell_.menu_format_request));
    EXPECT_EQ(open_menu_, "");
}

} // namespace
