// An assistive technology's activation of a paragraph, in the headless harness: as a click on it,
// without a pointer.

#include "view_support.hpp"

namespace qelt::testing {
namespace {

using richedit::EditorSelection;

// Opens a body in view or edit mode with accessibility on, so that a test can activate a paragraph
// by the accessible id of its path and read the result after a frame. In edit mode the cursor and
// keyboard focus are checked, in view mode the link followed.
struct ActivatedView : ViewFixture {
    ActivatedView(std::string_view body, bool editing) {
        open(make_document(body));
        shell->edit_mode = editing;
        // Comes before the frames, so that they run with accessibility on before a test asks for a
        // paragraph's id.
        harness.enable_accessibility();
        frame();
        frame();
    }
};

TEST(PageActivation, AParagraphActivatedTakesTheCursorInEditMode) {
    ActivatedView view("<text:p>alpha</text:p><text:p>beta</text:p>", true);
    view.harness.activate(view.shell->view.accessible.id({1}));
    view.frame();
    // An activation carries no pointer position, and the cursor is expected at the paragraph's
    // start, so the typed "x" gives "xbeta".
    EXPECT_EQ(view.shell->editor.selection, (EditorSelection{{{1}, 0}, {{1}, 0}}));
    EXPECT_EQ(view.focus(), view.shell->editor.id);
    view.harness.type("x");
    view.frame();
    view.frame();
    EXPECT_EQ(view.paragraph(1).text, "xbeta");
}

TEST(PageActivation, AParagraphActivatedFollowsItsLinkInViewMode) {
    struct Case {
        const char* body;
        std::vector<std::string> opened;
        std::optional<std::string> jump;
    };
    // A web address is opened, a "#bm" target becomes a pending jump without the "#", and an ftp
    // link does neither, like plain text.
    const Case cases[] = {
        {"<text:p><text:a xlink:type=\"simple\" xlink:href=\"https://example.org\">web</text:a> "
         "after</text:p>",
         {"https://example.org"},
         std::nullopt},
        {"<text:p><text:a xlink:type=\"simple\" xlink:href=\"#bm\">inside</text:a></text:p>"
         "<text:p><text:bookmark text:name=\"bm\"/>mark</text:p>",
         {},
         "bm"},
        {"<text:p><text:a xlink:type=\"simple\" xlink:href=\"ftp://x\">ftp</text:a></text:p>",
         {},
         std::nullopt},
        {"<text:p>plain</text:p>", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        ActivatedView view(c.body, false);
        view.harness.activate(view.shell->view.accessible.id({0}));
        view.frame();
        EXPECT_EQ(view.harness.opened_urls, c.opened) << c.body;
        EXPECT_EQ(view.shell->view.pending_jump, c.jump) << c.body;
        // In view mode an activation must not place a cursor, whether or not there was a link.
        EXPECT_FALSE(view.shell->editor.selection) << c.body;
    }
}

} // namespace
} // namespace qelt::testing
