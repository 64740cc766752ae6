// The "Describe the pictures" step of the export: the rows the pre-check makes, the dialog's
// decisions, the answers written into the document as one undo step (or not at all), the
// central panel's handling of the answer, and the shell while the dialog is open.

#include "export_internal.hpp"
#include "export_support.hpp"
#include "font_fixture.hpp"
#include "gui/accessible.hpp"
#include "odf_document.hpp"
#include "test_pictures.hpp"
#include "view_support.hpp"

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;
using lumo::shell::PictureToDescribe;
using pdf_export::Answer;

const std::string PNG = "Pictures/p.png";

std::string frame(std::string_view inside = "", std::string_view attributes = "") {
    return "<draw:frame" + std::string(attributes) + "><draw:image xlink:href=\"" + PNG + "\"/>" +
           std::string(inside) + "</draw:frame>";
}

lumo::Document with_pictures(const std::string& body) {
    return qelt_test::make_document(qelt_test::OdfText{body, "", "", {{PNG, picture_bytes()}}});
}

bool has_graphic_style(const lumo::StyleSheet& sheet, const std::string& name) {
    return sheet.styles.count(lumo::StyleKey{lumo::StyleFamilyTag::Graphic, name}) != 0;
}

TEST(PicturesToDescribe, RowsInTheExportsOrder) {
    // A described picture, a picture in a note (listed last), and one in a table cell whose
    // first picture is external (the row keeps that first link; the export uses the second).
    const lumo::Document document = with_pictures(
        "<text:p>a" + frame("<svg:title>Shown</svg:title>") + "</text:p>" +
        "<text:p><text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>" +
        frame() + "</text:p></text:note-body></text:note></text:p>" +
        "<table:table><table:table-column/><table:table-row><table:table-cell><text:p>"
        "<draw:frame><draw:image xlink:href=\"https://example.org/x.png\"/><draw:image "
        "xlink:href=\"" +
        PNG + "\"/></draw:frame></text:p></table:table-cell></table:table-row></table:table>");
    const std::vector<PictureToDescribe> rows = pdf_export::pictures_to_describe(document);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path, (richedit::BlockPath{2, 1, 0, 0, 0}));
    EXPECT_EQ(rows[0].link, "https://example.org/x.png");
    EXPECT_EQ(rows[1].path, (richedit::BlockPath{1, 0, 1, 0, 0}));
    EXPECT_EQ(rows[1].link, PNG);
    for (const PictureToDescribe& row : rows) {
        EXPECT_EQ(row.description, "");
        EXPECT_FALSE(row.decorative);
    }
}

TEST(DescribePicturesDecisions, Tables) {
    struct AnsweredCase {
        std::string description;
        bool decorative;
        bool answered;
    };
    const AnsweredCase answered[] = {
        {"", false, false},       {"   ", false, false}, {"\u00A0\u2003\t\n", false, false},
        {"A plane", false, true}, {" x ", false, true},  {"", true, true},
        {"   ", true, true},
    };
    for (const AnsweredCase& c : answered) {
        EXPECT_EQ(pdf_export::is_answered({{}, c.description, std::nullopt, c.decorative}),
                  c.answered)
            << "'" << c.description << "' " << c.decorative;
    }

    // Export waits for every row; marking the rest ticks only the blank rows and answers nothing.
    std::vector<PictureToDescribe> rows{{{0}, "A plane", std::nullopt, false},
                                        {{1}, "  ", std::nullopt, false},
                                        {{2}, "", std::nullopt, false}};
    EXPECT_FALSE(pdf_export::all_answered(rows));
    pdf_export::mark_rest_as_decoration(rows);
    EXPECT_FALSE(rows[0].decorative);
    EXPECT_TRUE(rows[1].decorative);
    EXPECT_TRUE(rows[2].decorative);
    EXPECT_EQ(rows[1].description, "  ");
    EXPECT_TRUE(pdf_export::all_answered(rows));

    struct AnswerCase {
        bool export_clicked, cancel_clicked, escape;
        Answer answer;
    };
    const AnswerCase answers[] = {
        {false, false, false, Answer::None},  {true, false, false, Answer::Export},
        {false, true, false, Answer::Cancel}, {false, false, true, Answer::Cancel},
        {true, false, true, Answer::Cancel},
    };
    for (const AnswerCase& c : answers) {
        EXPECT_EQ(pdf_export::decide_answer(c.export_clicked, c.cancel_clicked, c.escape),
                  c.answer);
    }

    using Size = pdf_export::ThumbnailSize;
    EXPECT_EQ(pdf_export::thumbnail_size(48, 36), (Size{48, 36}));
    EXPECT_EQ(pdf_export::thumbnail_size(192, 72), (Size{96, 36}));
    EXPECT_EQ(pdf_export::thumbnail_size(100, 300), (Size{24, 72}));
    EXPECT_EQ(pdf_export::thumbnail_size(0, 10), (Size{0, 0}));
}

// The shell with a document of three undescribed pictures, and the export's save dialog.
class DescribePictures : public ::testing::Test {
  protected:
    qelt_test::ScopedFontConfig fonts_{
        qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    odf_test::TempFolder folder_{"qelt-describe"};
    ViewFixture view_;
    ScriptedSaveDialog dialog_;

    void SetUp() override {
        view_.open(with_pictures("<text:p>" + frame() + frame() + "</text:p><text:p>" + frame() +
                                 "</text:p>"));
        original_ = lumo::xml::clone_element(view_.shell->document->content);
    }
    lumo::shell::Shell& shell() { return *view_.shell; }
    // The export request of File ▸ Export as PDF/UA….
    void request_export() {
        shell().export_request = lumo::shell::ExportRequest{folder_.path / "pictures.odt"};
        view::export_request(shell(), dialog_.dialog());
    }
    void answer_dialog(Answer answer) {
        view::answer_describe_pictures(shell(), answer, dialog_.dialog());
    }
    std::vector<PictureToDescribe>& rows() { return shell().describe_pictures->rows; }
    bool content_as_at_start() {
        return lumo::xml::elements_equal(shell().document->content, original_);
    }
    const lumo::Element& picture(std::size_t paragraph, std::size_t index) {
        return *lumo::xml::element_at(*lumo::edit::body_text(shell().document->content),
                                      std::vector<std::size_t>{paragraph, index});
    }
    lumo::edit::figure::PictureDescription description(std::size_t paragraph, std::size_t index) {
        return lumo::edit::figure::picture_description(picture(paragraph, index),
                                                       shell().document->sheet);
    }

    lumo::Element original_;
};

TEST_F(DescribePictures, AnswersBecomeOneUndoStepThenTheExportRuns) {
    request_export();
    ASSERT_TRUE(shell().describe_pictures.has_value());
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_TRUE(dialog_.asked.empty());
    // Text with "Decoration only" ticked stores the mark and no title.
    rows()[0].description = "  A red plane \n";
    rows()[1].description = "Not stored";
    rows()[1].decorative = true;
    rows()[2].decorative = true;
    dialog_.answers = {answer(folder_.path / "pictures.pdf")};
    answer_dialog(Answer::Export);

    EXPECT_FALSE(shell().describe_pictures.has_value());
    using Kind = lumo::edit::figure::PictureDescription::Kind;
    EXPECT_EQ(description(0, 0),
              (lumo::edit::figure::PictureDescription{Kind::Text, "A red plane"}));
    EXPECT_EQ(description(0, 1).kind, Kind::Decorative);
    EXPECT_EQ(lumo::xml::find_child(picture(0, 1), lumo::Namespace(lumo::Ns::Svg), "title"),
              nullptr);
    EXPECT_EQ(description(1, 0).kind, Kind::Decorative);
    EXPECT_EQ(shell().history.undo.size(), 1u);
    ASSERT_EQ(dialog_.asked.size(), 1u);
    EXPECT_EQ(dialog_.asked[0].first, "pictures.pdf");
    ASSERT_TRUE(shell().incoming_notice.has_value());
    EXPECT_EQ(shell().incoming_notice->text, "Exported pictures.pdf as PDF/UA.");

    // One undo takes every answer back; the next request asks again.
    lumo::shell::undo(shell());
    EXPECT_TRUE(content_as_at_start());
    EXPECT_FALSE(has_graphic_style(shell().document->sheet, "gr1"));
    request_export();
    ASSERT_TRUE(shell().describe_pictures.has_value());
    EXPECT_EQ(rows().size(), 3u);
    lumo::shell::redo(shell());
    shell().describe_pictures.reset();
    request_export();
    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_EQ(dialog_.asked.size(), 2u);
}

TEST_F(DescribePictures, ARefusalPutsEverythingBack) {
    request_export();
    ASSERT_EQ(rows().size(), 3u);
    // The first row files a new graphic style; the second points at no picture any more.
    rows()[0].decorative = true;
    rows()[1].path = {0, 7};
    rows()[1].description = "gone";
    rows()[2].description = "third";
    const std::uint64_t generation = shell().history.generation;
    answer_dialog(Answer::Export);

    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_TRUE(content_as_at_start());
    EXPECT_FALSE(has_graphic_style(shell().document->sheet, "gr1"));
    EXPECT_TRUE(shell().history.undo.empty());
    EXPECT_EQ(shell().history.generation, generation);
    EXPECT_TRUE(dialog_.asked.empty());
    ASSERT_TRUE(shell().incoming_notice.has_value());
    EXPECT_EQ(shell().incoming_notice->kind, lumo::shell::NoticeKind::Error);
    EXPECT_EQ(shell().incoming_notice->text,
              "The pictures could not be described: nothing is there to edit");
}

TEST_F(DescribePictures, CancelChangesNothing) {
    request_export();
    rows()[0].description = "typed";
    answer_dialog(Answer::Cancel);
    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_TRUE(content_as_at_start());
    EXPECT_TRUE(shell().history.undo.empty());
    EXPECT_TRUE(dialog_.asked.empty());
    EXPECT_FALSE(shell().incoming_notice.has_value());
}

TEST_F(DescribePictures, AChangeWhileOpenChecksThePicturesAgain) {
    // Another edit's undo step, taken back while the dialog is open.
    lumo::edit::push_undo(shell().history, lumo::UndoStep{});
    request_export();
    pdf_export::mark_rest_as_decoration(rows());
    lumo::shell::undo(shell());
    answer_dialog(Answer::Export);
    // The dialog opens again with fresh rows; nothing was written or exported.
    ASSERT_TRUE(shell().describe_pictures.has_value());
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_FALSE(rows()[0].decorative);
    EXPECT_EQ(shell().describe_pictures->generation, shell().history.generation);
    EXPECT_TRUE(content_as_at_start());
    EXPECT_TRUE(dialog_.asked.empty());
}

TEST_F(DescribePictures, WithoutUndescribedPicturesTheExportRunsAtOnce) {
    view_.open(with_pictures("<text:p>" + frame("<svg:title>Shown</svg:title>") + "</text:p>"));
    dialog_.answers = {portal::DialogResult(std::nullopt)};
    request_export();
    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_EQ(dialog_.asked.size(), 1u);
}

// The check's reading of the document is the export's: what it found (a picture that cannot be
// read) is said after the export, and undescribed pictures stop it before the save dialog.
TEST(ExportWhenDescribed, ThePictureCheckReadsOnlyHeaders) {
    // The picture's header is whole, its pixel data scrambled: the check reads no pixels, so it
    // lists the picture like any other, without an error; once described, the export finds out
    // and says so.
    qelt_test::ScopedFontConfig fonts{qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    odf_test::TempFolder folder{"qelt-scrambled"};
    const std::string png = picture_bytes();
    const std::vector<std::uint8_t> scrambled =
        image::testing::scrambled_png(std::vector<std::uint8_t>(png.begin(), png.end()));
    ASSERT_NE(scrambled, std::vector<std::uint8_t>(png.begin(), png.end()));
    for (const bool described : {false, true}) {
        const lumo::Document document = qelt_test::make_document(qelt_test::OdfText{
            "<text:p>" + frame(described ? "<svg:title>Shown</svg:title>" : "") + "</text:p>",
            "",
            "",
            {{PNG, std::string(scrambled.begin(), scrambled.end())}}});
        EXPECT_EQ(pdf_export::pictures_to_describe(document).size(), described ? 0u : 1u);
        const fs::path target = folder.path / "scrambled.pdf";
        ScriptedSaveDialog dialog{{answer(target)}, {}};
        std::optional<lumo::shell::Notice> notice;
        const std::vector<PictureToDescribe> rows =
            pdf_export::export_when_described(notice, document, std::nullopt, dialog.dialog());
        EXPECT_EQ(rows.size(), described ? 0u : 1u);
        ASSERT_EQ(notice.has_value(), described);
        if (notice) {
            EXPECT_EQ(notice->kind, lumo::shell::NoticeKind::Info) << notice->text;
            EXPECT_EQ(notice->text, "Exported scrambled.pdf as PDF/UA. Some pictures could not be "
                                    "read and were left out.");
        }
    }
}

TEST(ExportWhenDescribed, ExportsWhatItCheckedOrGivesTheRows) {
    qelt_test::ScopedFontConfig fonts{qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    odf_test::TempFolder folder{"qelt-described"};
    struct Case {
        const char* name;
        std::string body;
        std::size_t rows;
        std::optional<std::string> notice; // none: nothing asked, nothing said
    };
    const Case cases[] = {
        {"described", "<text:p>" + frame("<svg:title>Shown</svg:title>") + "</text:p>", 0,
         "Exported described.pdf as PDF/UA."},
        {"unreadable",
         "<text:p>" + frame("<svg:title>Shown</svg:title>") +
             "<draw:frame><draw:image xlink:href=\"Pictures/none.png\"/><svg:title>Gone"
             "</svg:title></draw:frame></text:p>",
         0,
         "Exported unreadable.pdf as PDF/UA. Some pictures could not be read and were left out."},
        {"undescribed",
         "<text:p>" + frame() + frame("<svg:title>Shown</svg:title>") + frame() + "</text:p>", 2,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const lumo::Document document = with_pictures(c.body);
        const fs::path target = folder.path / (std::string(c.name) + ".pdf");
        ScriptedSaveDialog dialog{{answer(target)}, {}};
        std::optional<lumo::shell::Notice> notice;
        const std::vector<PictureToDescribe> rows =
            pdf_export::export_when_described(notice, document, std::nullopt, dialog.dialog());
        const std::vector<PictureToDescribe> listed = pdf_export::pictures_to_describe(document);
        ASSERT_EQ(rows.size(), c.rows) << c.name;
        ASSERT_EQ(listed.size(), c.rows) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].path, listed[i].path) << c.name;
            EXPECT_EQ(rows[i].link, listed[i].link) << c.name;
        }
        EXPECT_EQ(dialog.asked.size(), c.notice ? 1u : 0u) << c.name;
        EXPECT_EQ(fs::exists(target), c.notice.has_value()) << c.name;
        ASSERT_EQ(notice.has_value(), c.notice.has_value()) << c.name;
        if (notice) {
            EXPECT_EQ(notice->kind, lumo::shell::NoticeKind::Info) << notice->text;
            EXPECT_EQ(notice->text, *c.notice);
        }
    }
}

// One run of the dialog in frames of the whole window: it shows its rows with their
// thumbnails, and Escape closes it without an answer written anywhere.
TEST_F(DescribePictures, DialogInFramesAndEscape) {
    request_export();
    for (int i = 0; i < 3; ++i) {
        view_.harness.run_frame(
            [&](gui::Frame& f) { view::export_steps(shell(), f, dialog_.dialog()); });
    }
    ASSERT_TRUE(shell().describe_pictures.has_value());
    EXPECT_EQ(shell().picture_textures.entries.size(), 1u);
    const lumo::pictures::PictureEntry& entry = shell().picture_textures.entries.begin()->second;
    ASSERT_TRUE(entry.texture.has_value());
    // Never uploaded beyond the thumbnail's size.
    EXPECT_LE(entry.texture->width, static_cast<int>(pdf_export::THUMBNAIL_MAX_WIDTH));
    EXPECT_LE(entry.texture->height, static_cast<int>(pdf_export::THUMBNAIL_MAX_HEIGHT));
    view_.harness.press(SDLK_ESCAPE);
    view_.harness.run_frame(
        [&](gui::Frame& f) { view::export_steps(shell(), f, dialog_.dialog()); });
    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_TRUE(content_as_at_start());
    EXPECT_TRUE(dialog_.asked.empty());
}

// The dialog read and worked as a screen reader does: the modal dialog with its texts, one field
// and one check box per row, Export disabled until every row is answered.
TEST_F(DescribePictures, TheDialogThroughTheAccessibilityTree) {
    view_.harness.enable_accessibility();
    request_export();
    auto frame = [&] {
        view_.harness.run_frame(
            [&](gui::Frame& f) { view::export_steps(shell(), f, dialog_.dialog()); });
    };
    auto tree = [&] { return *view_.harness.accessibility->latest(); };
    auto nodes = [&](a11y::Role role) {
        std::vector<a11y::Node> found;
        for (const a11y::Node& node : tree().widgets) {
            if (node.role == role) {
                found.push_back(node);
            }
        }
        return found;
    };
    auto button = [&](std::string_view name) {
        for (const a11y::Node& node : nodes(a11y::Role::PushButton)) {
            if (node.name == name) {
                return node;
            }
        }
        ADD_FAILURE() << "no button " << name;
        return a11y::Node{};
    };
    frame();
    frame();
    const auto dialogs = nodes(a11y::Role::Dialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].name, "Describe the pictures");
    EXPECT_TRUE(dialogs[0].states.modal);
    EXPECT_EQ(nodes(a11y::Role::Entry).size(), 3u);
    const auto boxes = nodes(a11y::Role::CheckBox);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].name, "Decoration only");
    EXPECT_TRUE(button("Export").states.disabled);
    EXPECT_FALSE(button("Mark the rest as decoration").states.disabled);

    // A disabled Export does nothing when activated.
    view_.harness.activate(button("Export").id);
    frame();
    frame();
    ASSERT_TRUE(shell().describe_pictures.has_value());

    // Two rows ticked, the third described: Export is enabled, and its activation exports.
    rows()[2].description = "A red plane";
    view_.harness.activate(boxes[0].id);
    frame();
    view_.harness.activate(boxes[1].id);
    frame();
    frame();
    EXPECT_TRUE(rows()[0].decorative);
    EXPECT_TRUE(rows()[1].decorative);
    const auto entries = nodes(a11y::Role::Entry);
    EXPECT_TRUE(entries[0].states.disabled);
    EXPECT_EQ(entries[2].text, "A red plane");
    EXPECT_FALSE(button("Export").states.disabled);
    dialog_.answers = {answer(folder_.path / "pictures.pdf")};
    view_.harness.activate(button("Export").id);
    frame();
    frame();
    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_TRUE(std::filesystem::exists(folder_.path / "pictures.pdf"));
    EXPECT_EQ(shell().history.undo.size(), 1u);
}

// While the dialog is open no shortcut acts, and closing the window cancels the dialog before
// the unsaved-changes question is asked.
TEST_F(DescribePictures, TheShellWhileTheDialogIsOpen) {
    lumo::edit::push_undo(shell().history, lumo::UndoStep{});
    request_export();
    view_.frame();
    view_.harness.press(SDLK_z, gui::Modifiers{true, false, false});
    view_.frame();
    EXPECT_EQ(shell().history.undo.size(), 1u);
    ASSERT_TRUE(shell().describe_pictures.has_value());

    view_.harness.request_close();
    view_.frame();
    EXPECT_FALSE(shell().describe_pictures.has_value());
    EXPECT_EQ(shell().pending_action, lumo::shell::PendingAction::Quit);
    EXPECT_FALSE(view_.harness.window_closed);
}

} // namespace
} // namespace qelt::testing
