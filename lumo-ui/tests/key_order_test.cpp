// Keys that arrive faster than frames are drawn (a busy machine, a fast typist) each reach the
// widget they were meant for, in order: Ctrl+H, a replacement, Enter and Escape arriving
// together replace once and close the find bar, and Ctrl+S then saves.

#include "files/files_internal.hpp"
#include "gui/harness.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/xml.hpp"
#include "odf_snippets.hpp"
#include "shell/shell_internal.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace lumo;

namespace {

constexpr gui::Modifiers CTRL{true, false, false};

// A shortcut as a keyboard gives it: the key with Ctrl, then Ctrl let go.
void press_with_ctrl(gui::Harness& h, gui::Key key) {
    h.key_down(SDLK_LCTRL, CTRL);
    h.press(key, CTRL);
    h.key_up(SDLK_LCTRL);
}

std::string saved_text(const fs::path& file) {
    auto bytes = files::read_whole_file(file);
    if (!bytes) {
        return {};
    }
    auto document = package::load_document(*bytes);
    return document ? xml::text_content(document->content) : std::string();
}

TEST(KeyOrder, ReplaceEscapeAndSaveArrivingTogether) {
    for (bool save_in_the_same_frame : {false, true}) {
        SCOPED_TRACE(save_in_the_same_frame ? "Ctrl+S with them" : "Ctrl+S after them");
        odf_test::TempFolder dir("qelt-key-order");
        const fs::path file = dir.path / "doc.odt";
        fs::copy_file(fs::path(QELT_CORPUS_DIR) / "odfdo" / "lorem.odt", file);
        gui::Harness h;
        shell::Shell shell{{"qelt", "odt", "OpenDocument Text", {}}};
        auto frame = [&](gui::Frame& f) { shell::update_frame(shell, f); };
        h.run_frame([&](gui::Frame& f) { shell::open_document(shell, f, file); });
        ASSERT_TRUE(shell.document);
        shell.edit_mode = true;
        // Searched for before: Ctrl+H puts the focus on the replacement field.
        shell.find_bar.query = "Lorem";
        for (int i = 0; i < 2; ++i) {
            h.run_frame(frame);
        }

        press_with_ctrl(h, SDLK_h);
        h.type("Xyzzy");
        h.press(SDLK_RETURN);
        h.press(SDLK_ESCAPE);
        if (save_in_the_same_frame) {
            press_with_ctrl(h, SDLK_s);
        }
        h.run_frame(frame);
        EXPECT_FALSE(shell.find_bar.open);
        EXPECT_EQ(shell.find_bar.replacement, "Xyzzy");
        EXPECT_EQ(shell.history.undo.size(), 1u); // Enter replaced the first match once
        if (!save_in_the_same_frame) {
            EXPECT_TRUE(shell.has_unsaved_changes());
            press_with_ctrl(h, SDLK_s);
            h.run_frame(frame);
        }
        EXPECT_FALSE(shell.has_unsaved_changes());
        EXPECT_NE(saved_text(file).find("Xyzzy ipsum"), std::string::npos);
    }
}

} // namespace
