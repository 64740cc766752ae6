// The PDF/UA export flow with a scripted save dialog writing into a temporary folder: the
// suggested name and folder, the extension, every notice in English and German, cancelling,
// the failures that write nothing, and the language of a document that names none.

#include "export_internal.hpp"
#include "export_support.hpp"
#include "font_fixture.hpp"
#include "inflate.hpp"
#include "lumo-pdf/export_messages.hpp"
#include "lumo-ui/i18n.hpp"
#include "odf_document.hpp"
#include "odf_snippets.hpp"
#include "permission_bound.hpp"
#include "qelt/export.hpp"
#include "scoped_catalogue.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;
using lumo::shell::Notice;
using lumo::shell::NoticeKind;

// Runs the export as the application does and judges it from outside: by the questions the dialog
// recorded, the notice left behind and the bytes on disk. The fixture's tests load a script of
// answers into the dialog, call the export, then compare those three. The long export is driven
// slice by slice and must end in the same bytes as one made in a single call. The later tests call
// the text helpers directly, going through one table of notices first without a catalogue and then
// with the German one, which has to be installed before any text is made.
class ExportFlow : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the font setup is in place
    // before the other members exist and outlasts them.
    qelt_test::ScopedFontConfig fonts_{
        qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    odf_test::TempFolder folder_{"qelt-export"};
    // The callback from dialog() holds a pointer to this object. Tests therefore assign a new
    // script to the same member; the second pair of braces in such an assignment empties the
    // recorded questions, so counts start again at zero.
    ScriptedSaveDialog dialog_;
    std::optional<Notice> notice_;

    // This overload takes no slot for running work, so the export has ended when it returns. The
    // notice is updated in place, which is why tests that run several exports reset it between
    // them.
    void run(const lumo::Document& document, const std::optional<fs::path>& path) {
        pdf_export::export_pdf_ua(notice_, document, path, dialog_.dialog());
    }
    const fs::path& dir() const { return folder_.path; }
    // The files in the folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // Lists one level only and includes folders, so a folder standing where a file is expected
        // shows up by its name.
        for (const auto& entry : fs::directory_iterator(dir())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order; sorting makes the result comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

lumo::Document hello() {
    return odf_test::make_document("<text:p>Hello</text:p>");
}

TEST_F(ExportFlow, SuggestedNameFolderAndExtension) {
    struct Case {
        // The folder is suggested only for a document that has a path; without one the dialog is
        // asked with no folder.
        std::optional<std::string> document; // file name in the folder; none: never saved
        std::string chosen;                  // what the user picks in the folder
        std::string asked_name;
        bool asked_folder;
        std::string written;
    };
    // Only the last extension is replaced, so annual.report.odt suggests annual.report.pdf. A
    // leading dot starts a name rather than an extension, and a blank stem falls back to Untitled
    // while its folder is still suggested. Of the picked names, summary has no extension and gains
    // .pdf, whereas summary.PDF and summary.txt are kept as typed.
    const Case cases[] = {
        {"annual.report.odt", "annual.report.pdf", "annual.report.pdf", true, "annual.report.pdf"},
        {std::nullopt, "Untitled.pdf", "Untitled.pdf", false, "Untitled.pdf"},
        {".hidden", "summary", ".hidden.pdf", true, "summary.pdf"},
        {"   .odt", "summary.PDF", "Untitled.pdf", true, "summary.PDF"},
        {"notes", "summary.txt", "notes.pdf", true, "summary.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialog_ = {{answer(dir() / c.chosen)}, {}};
        notice_.reset();
        std::optional<fs::path> path;
        if (c.document) {
            path = dir() / *c.document;
        }
        run(hello(), path);
        ASSERT_EQ(dialog_.asked.size(), 1u);
        EXPECT_EQ(dialog_.asked[0].first, c.asked_name);
        EXPECT_EQ(dialog_.asked[0].second,
                  c.asked_folder ? std::optional<fs::path>(dir()) : std::nullopt);
        ASSERT_TRUE(notice_.has_value());
        EXPECT_EQ(notice_->kind, NoticeKind::Info) << notice_->text;
        EXPECT_EQ(notice_->text, "Exported " + c.written + " as PDF/UA.");
        EXPECT_EQ(file_bytes(dir() / c.written).substr(0, 8), "%PDF-1.7");
        // Each case removes its own result, so the check after the loop finds whatever else an
        // export might have left beside the picked file.
        fs::remove(dir() / c.written);
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(ExportFlow, AppendedExtensionOntoAnExistingFileAsksAgain) {
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the export starts.
    std::ofstream(dir() / "summary.pdf") << "old";
    // Picking summary leads to summary.pdf, a file the user has not agreed to replace, hence the
    // second question with the full name. The second answer already carries the extension and is
    // taken as consent: a third question would make the count 3.
    dialog_ = {{answer(dir() / "summary"), answer(dir() / "summary.pdf")}, {}};
    run(hello(), dir() / "summary.odt");
    ASSERT_EQ(dialog_.asked.size(), 2u);
    EXPECT_EQ(dialog_.asked[1].first, "summary.pdf");
    EXPECT_EQ(file_bytes(dir() / "summary.pdf").substr(0, 8), "%PDF-1.7");
}

TEST_F(ExportFlow, CancelLeavesNoNoticeAndNoFile) {
    // A notice set beforehand shows that cancelling neither clears nor replaces what the window
    // was already telling.
    notice_ = Notice{NoticeKind::Info, "earlier"};
    dialog_ = {{portal::DialogResult(std::nullopt)}, {}};
    run(hello(), dir() / "a.odt");
    EXPECT_EQ(dialog_.asked.size(), 1u);
    EXPECT_EQ(notice_->text, "earlier");
    EXPECT_TRUE(files().empty());
}

// Every failure is an error notice, and nothing is left in the folder.
TEST_F(ExportFlow, FailuresWriteNothing) {
    // This folder serves twice: as a save target that cannot be written as a file, and as the one
    // entry the listing may contain after each case.
    fs::create_directory(dir() / "out.pdf");
    struct Case {
        const char* name;
        lumo::Document document;
        portal::DialogResult answer;
        std::string notice;
    };
    // The first case fails on the document's content, the second on saving, and the last two
    // before any path is known. The system's own wording and error number are part of the expected
    // save message, here 21 for a directory on Linux.
    Case cases[] = {
        {"a character no font has", odf_test::make_document("<text:p>a\U0010FFFD</text:p>"),
         answer(dir() / "x.pdf"),
         "No font on this computer has the character \U0010FFFD (U+10FFFD) in the paragraph "
         "that begins \u201Ca\U0010FFFD\u201D."},
        {"an answer naming a folder", hello(), answer(dir() / "out.pdf"),
         "out.pdf could not be saved: Is a directory (os error 21)"},
        {"no dialog to show", hello(),
         std::unexpected(portal::DialogError{portal::DialogErrorKind::NoDialogAvailable, ""}),
         "No file dialog could be shown: neither the desktop portal nor zenity or kdialog is "
         "available"},
        {"a failing dialog", hello(),
         std::unexpected(portal::DialogError{portal::DialogErrorKind::ProgramFailed,
                                             "zenity ended with status 2"}),
         "The file dialog failed: zenity ended with status 2"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_ = {{c.answer}, {}};
        notice_.reset();
        run(c.document, dir() / "x.odt");
        ASSERT_TRUE(notice_.has_value());
        EXPECT_EQ(notice_->kind, NoticeKind::Error);
        EXPECT_EQ(notice_->text, c.notice);
        EXPECT_EQ(files(), std::vector<std::string>{"out.pdf"});
        // The listing does not look inside folders, so a file put into out.pdf would be noticed
        // only here.
        EXPECT_TRUE(fs::is_empty(dir() / "out.pdf"));
    }
}

TEST_F(ExportFlow, ReadOnlyFolder) {
    // Root ignores permission bits, so the export would succeed in a read-only folder. The guard
    // has to live until the end of the test, and where it cannot take effect the test is skipped.
    PermissionBound bound;
    if (!bound.binding()) {
        GTEST_SKIP() << "this root process cannot give up its right to write anywhere";
    }
    fs::create_directory(dir() / "ro");
    // Without the write bit no file can be created in the folder; read and execute stay so that
    // the final check can still list it.
    fs::permissions(dir() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    dialog_ = {{answer(dir() / "ro" / "x.pdf")}, {}};
    run(hello(), dir() / "x.odt");
    ASSERT_TRUE(notice_.has_value());
    EXPECT_EQ(notice_->kind, NoticeKind::Error);
    EXPECT_EQ(notice_->text, "x.pdf could not be saved: Permission denied (os error 13)");
    EXPECT_TRUE(fs::is_empty(dir() / "ro"));
}

TEST_F(ExportFlow, UnreadablePicturesAreLeftOutAndSaid) {
    dialog_ = {{answer(dir() / "chart.pdf")}, {}};
    run(corpus_document("chart.odt"), dir() / "chart.odt");
    ASSERT_TRUE(notice_.has_value());
    EXPECT_EQ(notice_->kind, NoticeKind::Info) << notice_->text;
    // Checking start and end separately leaves room for sentences about replaced fonts between
    // them. With none, the single space after "PDF/UA." satisfies both checks.
    EXPECT_TRUE(notice_->text.starts_with("Exported chart.pdf as PDF/UA. ")) << notice_->text;
    EXPECT_TRUE(notice_->text.ends_with(" Some pictures could not be read and were left out."))
        << notice_->text;
    EXPECT_TRUE(fs::exists(dir() / "chart.pdf"));
}

TEST_F(ExportFlow, LanguageOfTheCLocaleIsEnglish) {
    // The other variables could take precedence over LANG on the machine running the test, so they
    // are unset and C alone decides.
    ScopedEnvironment environment{{"QELT_LANGUAGE", std::nullopt},
                                  {"LANGUAGE", std::nullopt},
                                  {"LC_ALL", std::nullopt},
                                  {"LC_MESSAGES", std::nullopt},
                                  {"LANG", "C"}};
    dialog_ = {{answer(dir() / "c.pdf")}, {}};
    run(hello(), std::nullopt);
    const std::string bytes = file_bytes(dir() / "c.pdf");
    // Parts of a PDF may be compressed, so the language entry is searched for in the inflated
    // bytes.
    const std::string pdf =
        pdf::testing::inflated(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_NE(pdf.find("/Lang (en)"), std::string::npos);
}

// The page a progress notice names.
int page_of(const std::string& progress) {
    // Searching from the end skips a "page " inside the file name. The number starts five
    // characters on and atoi stops at the ellipsis, so "page 13…" gives 13; text without a page
    // gives -1.
    const std::size_t at = progress.rfind("page ");
    return at == std::string::npos ? -1 : std::atoi(progress.c_str() + at + 5);
}

// In the window a long export goes on a slice per frame, to the end of the file's writing:
// meanwhile the notice tells how far it has come and no file is there; at its end the file is
// the one an export at once writes.
TEST_F(ExportFlow, InTheWindowALongExportGoesOnInSlices) {
    std::string body;
    for (int i = 0; i < 60; ++i) {
        body += "<text:p>Paragraph " + std::to_string(i) + " of a longer document.</text:p>";
        // True for i = 7, 22, 37 and 52, which refer to p1, p0, p1 and p0, so both picture parts
        // are used.
        if (i % 15 == 7) {
            body += "<text:p><draw:frame svg:width=\"4cm\" svg:height=\"3cm\" "
                    "text:anchor-type=\"as-char\"><draw:image xlink:href=\"Pictures/p" +
                    std::to_string(i % 2) + ".png\"/><svg:title>Picture " + std::to_string(i) +
                    "</svg:title></draw:frame></text:p>";
        }
    }
    const lumo::Document document = qelt_test::make_document(qelt_test::OdfText{
        body,
        "",
        "",
        {{"Pictures/p0.png", picture_bytes()}, {"Pictures/p1.png", picture_bytes()}}});
    // The reference export. Both runs pass long.odt as the document's path, so a title derived
    // from it is the same in each.
    dialog_ = {{answer(dir() / "at-once.pdf")}, {}};
    run(document, dir() / "long.odt");
    ASSERT_EQ(notice_->kind, NoticeKind::Info) << notice_->text;
    const std::string at_once = file_bytes(dir() / "at-once.pdf");
    const std::string inflated_pdf =
        pdf::testing::inflated(std::vector<std::uint8_t>(at_once.begin(), at_once.end()));
    int pages = 0;
    // The slash after the space keeps the page tree's /Type /Pages from being counted as a page.
    for (std::size_t at = inflated_pdf.find("/Type /Page /"); at != std::string::npos;
         at = inflated_pdf.find("/Type /Page /", at + 1)) {
        ++pages;
    }
    int pictures = 0;
    for (std::size_t at = inflated_pdf.find("/Subtype /Image "); at != std::string::npos;
         at = inflated_pdf.find("/Subtype /Image ", at + 1)) {
        ++pictures;
    }
    // With a single page the notice would name the last page from the start, and the count of
    // slices spent there would prove nothing.
    ASSERT_GE(pages, 2);
    ASSERT_GE(pictures, 2);

    dialog_ = {{answer(dir() / "sliced.pdf")}, {}};
    notice_.reset();
    std::optional<lumo::shell::SlicedWork> running;
    // Slices of no time: each does the least it can, a block of the body, a structure element
    // or a page of the file, a picture.
    pdf_export::export_pdf_ua(notice_, running, document, dir() / "long.odt", dialog_.dialog(),
                              std::chrono::milliseconds(0));
    // The call itself does the first piece of work and hands over the rest in running; an empty
    // value would mean the export had already ended.
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(notice_.has_value());
    EXPECT_EQ(notice_->text, running->progress);
    EXPECT_TRUE(notice_->text.starts_with("Exporting sliced.pdf as PDF/UA: ")) << notice_->text;
    int slices = 0;
    int last_page_slices = 0; // slices while the notice names the last page
    std::string progress = running->progress;
    // A slice returns true while work remains. The last one returns false after putting the result
    // in the notice, so the body of the loop sees only unfinished states, in which the file must
    // not exist.
    while (running->slice(notice_, progress)) {
        EXPECT_FALSE(fs::exists(dir() / "sliced.pdf"));
        EXPECT_TRUE(progress.starts_with("Exporting sliced.pdf as PDF/UA: page ")) << progress;
        EXPECT_LE(page_of(progress), pages) << progress;
        last_page_slices += page_of(progress) == pages ? 1 : 0;
        // The limit turns an export that makes no headway into a failure instead of an endless
        // loop.
        ASSERT_LT(++slices, 5000);
    }
    EXPECT_GT(slices, 60);
    // The file's writing took slices of its own: a picture, a page, a structure element each.
    EXPECT_GT(last_page_slices, pages + pictures);
    EXPECT_EQ(progress, "Exporting sliced.pdf as PDF/UA: page " + std::to_string(pages) + "\u2026");
    EXPECT_EQ(notice_->kind, NoticeKind::Info);
    EXPECT_EQ(notice_->text, "Exported sliced.pdf as PDF/UA.");
    // Equal bytes also mean that neither the chosen file name nor the number of slices finds its
    // way into the PDF.
    EXPECT_EQ(file_bytes(dir() / "sliced.pdf"), at_once);
}

// A short document is exported within the first slice, as ever: nothing goes on afterwards.
TEST_F(ExportFlow, InTheWindowAShortExportIsDoneAtOnce) {
    dialog_ = {{answer(dir() / "short.pdf")}, {}};
    std::optional<lumo::shell::SlicedWork> running;
    // Without a time argument the default budget applies, and running stays empty, so the caller
    // has nothing to continue.
    pdf_export::export_pdf_ua(notice_, running, hello(), dir() / "short.odt", dialog_.dialog());
    EXPECT_FALSE(running.has_value());
    ASSERT_TRUE(notice_.has_value());
    EXPECT_EQ(notice_->text, "Exported short.pdf as PDF/UA.");
    EXPECT_TRUE(fs::exists(dir() / "short.pdf"));
}

TEST(ExportFallbacks, TitleAndLanguage) {
    EXPECT_EQ(pdf_export::title_fallback(fs::path("/srv/annual.report.odt")), "annual.report");
    EXPECT_EQ(pdf_export::title_fallback(fs::path("a/.bashrc")), ".bashrc");
    // A trailing dot counts as an empty extension and is dropped.
    EXPECT_EQ(pdf_export::title_fallback(fs::path("a/notes.")), "notes");
    // The byte FF is not valid UTF-8 and becomes the replacement character, so the title stays
    // valid text.
    EXPECT_EQ(pdf_export::title_fallback(fs::path("a/\xFF.odt")), "\uFFFD");
    // A stem of white space alone counts as no name, as do the root and the parent folder below.
    EXPECT_EQ(pdf_export::title_fallback(fs::path("a/\t.odt")), "Untitled");
    EXPECT_EQ(pdf_export::title_fallback(fs::path("/")), "Untitled");
    EXPECT_EQ(pdf_export::title_fallback(fs::path("a/..")), "Untitled");
    EXPECT_EQ(pdf_export::title_fallback(std::nullopt), "Untitled");
    EXPECT_EQ(pdf_export::language_fallback(std::nullopt), "en");
    // The locale names c and posix name no language and yield English; a real tag such as de-at
    // passes through unchanged, case included.
    EXPECT_EQ(pdf_export::language_fallback("c"), "en");
    EXPECT_EQ(pdf_export::language_fallback("posix"), "en");
    EXPECT_EQ(pdf_export::language_fallback("de-at"), "de-at");
}

// The notices' texts: each row in English and in German, the German catalogue installed the way
// the program installs it at start.
struct NoticeRow {
    std::string english;
    std::string german;
    // Called only when a row is checked, so the text is made under the catalogue installed at that
    // moment and one table serves both languages.
    std::function<std::string()> make;
};

std::vector<NoticeRow> notice_rows() {
    using namespace lumo::pdf::writer;
    PdfExport two_replaced;
    two_replaced.replacements = {{"NoEmb Serif", "DejaVu Serif"}, {"Locked Sans", "DejaVu Sans"}};
    PdfExport left_out;
    // The count decides only whether the sentence appears; the text says "Some pictures" and gives
    // no number.
    left_out.left_out_pictures = 2;
    return {
        {"Exported a.pdf as PDF/UA.", "a.pdf wurde als PDF/UA exportiert.",
         [] { return pdf_export::exported_text("a.pdf", PdfExport{}); }},
        {"Exported a.pdf as PDF/UA. NoEmb Serif may not be embedded, so DejaVu Serif was used "
         "instead. Locked Sans may not be embedded, so DejaVu Sans was used instead.",
         "a.pdf wurde als PDF/UA exportiert. NoEmb Serif darf nicht eingebettet werden, daher "
         "wurde stattdessen DejaVu Serif verwendet. Locked Sans darf nicht eingebettet werden, "
         "daher wurde stattdessen DejaVu Sans verwendet.",
         [two_replaced] { return pdf_export::exported_text("a.pdf", two_replaced); }},
        {"Exported a.pdf as PDF/UA. Some pictures could not be read and were left out.",
         "a.pdf wurde als PDF/UA exportiert. Einige Bilder konnten nicht gelesen werden und "
         "fehlen im PDF.",
         [left_out] { return pdf_export::exported_text("a.pdf", left_out); }},
        {"3 pictures still say nothing in place of what they show.",
         "3 Bilder sagen noch nicht, was sie zeigen.",
         [] {
             return lumo::pdf::messages::export_error_text(UndescribedPictures{{{1}, {2}, {3}}});
         }},
        {"No font for Wingdings on this computer may be embedded in a PDF.",
         "Keine Schrift für Wingdings auf diesem Computer darf in ein PDF eingebettet werden.",
         [] { return lumo::pdf::messages::export_error_text(NoEmbeddableFont{"Wingdings"}); }},
        {"No font on this computer has the character \u2603.",
         "Keine Schrift auf diesem Computer enthält das Zeichen \u2603.",
         [] {
             // With no surrounding text to quote, the message leaves out both the place and the
             // code point.
             return lumo::pdf::messages::export_error_text(MissingCharacter{U'\u2603', {}, false});
         }},
        {"No font on this computer has the character \U0001F3B5 (U+1F3B5) in the paragraph "
         "that begins \u201CPlay it \u2026\u201D.",
         "Keine Schrift auf diesem Computer enthält das Zeichen \U0001F3B5 (U+1F3B5) im Absatz, "
         "der mit \u201EPlay it \u2026\u201C beginnt.",
         [] {
             return lumo::pdf::messages::export_error_text(
                 MissingCharacter{U'\U0001F3B5', "Play it \u2026", false});
         }},
        {"No font on this computer has the character \u2603 (U+2603) in the heading "
         "\u201CWinter\u201D.",
         "Keine Schrift auf diesem Computer enthält das Zeichen \u2603 (U+2603) in der "
         "Überschrift \u201EWinter\u201C.",
         [] {
             // The last field selects the wording: true speaks of a heading, false of a paragraph.
             return lumo::pdf::messages::export_error_text(
                 MissingCharacter{U'\u2603', "Winter", true});
         }},
        {"The PDF could not be written: the page has no size",
         "Das PDF konnte nicht geschrieben werden: the page has no size",
         [] {
             // The reason is inserted as given, so it stays English within the German sentence.
             return lumo::pdf::messages::export_error_text(WriteFailed{"the page has no size"});
         }},
        {"a.pdf could not be saved: Permission denied",
         "a.pdf konnte nicht gespeichert werden: Permission denied",
         [] { return lumo::pdf::messages::write_failure_text("a.pdf", "Permission denied"); }},
        {"Untitled", "Ohne Titel", [] { return pdf_export::title_fallback(std::nullopt); }},
        {"Exporting a.pdf as PDF/UA: page 13\u2026",
         "a.pdf wird als PDF/UA exportiert: Seite 13 \u2026",
         [] { return pdf_export::progress_text("a.pdf", 12); }},
    };
}

TEST(ExportNotices, English) {
    test_support::ScopedCatalogue english{test_support::ScopedCatalogue::NoneTag{}};
    for (const NoticeRow& row : notice_rows()) {
        EXPECT_EQ(row.make(), row.english);
    }
}

TEST(ExportNotices, German) {
    // What the program's start installs, taken away again after the test.
    test_support::ScopedCatalogue none{test_support::ScopedCatalogue::NoneTag{}};
    // The language has to be set before init() chooses a catalogue. Being declared after the
    // catalogue guard, the variable is put back first and the catalogue removed after it.
    ScopedEnvironment environment{{"QELT_LANGUAGE", "de"}};
    lumo::i18n::init();
    ASSERT_TRUE(lumo::i18n::catalogue_installed());
    for (const NoticeRow& row : notice_rows()) {
        EXPECT_EQ(row.make(), row.german);
    }
    // The suggested name of a never saved document, and the save failure.
    odf_test::TempFolder folder{"qelt-export-de"};
    // The folder named missing is not created, so saving fails. Only the start of the message is
    // compared, leaving the system's reason open.
    ScriptedSaveDialog dialog{{answer(folder.path / "missing" / "x.pdf")}, {}};
    std::optional<Notice> notice;
    qelt_test::ScopedFontConfig fonts{qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    pdf_export::export_pdf_ua(notice, hello(), std::nullopt, dialog.dialog());
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0].first, "Ohne Titel.pdf");
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->text.starts_with("x.pdf konnte nicht gespeichert werden: "))
        << notice->text;
}

} // namespace
} // namespace qelt::testing
