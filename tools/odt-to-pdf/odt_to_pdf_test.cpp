// odt-to-pdf run as a program: the undescribed pictures of corpus documents, the model as text
// for review and for the text-order checks of the PDF, and its failures.

#include "arguments.hpp"
#include "font_fixture.hpp"
#include "lumo-core/package.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts the built odt-to-pdf program as a child process and checks its exit status and what it
// prints. Documents come either from the corpus folder or from XML fragments that TempDocument
// packs into a temporary .odt; run() hands the path and options to the program and returns an
// Outcome for the test to compare. The argument table is the exception: it calls parse_arguments()
// directly, without a process. The expected statuses are 0 for success, 1 for a document or output
// file that fails, and 2 for a command line that is not understood.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    // Stays -1 when the program could not be started or did not exit normally, so it cannot be
    // taken for one of the exit codes the tests expect.
    int status = -1;
    std::string out; // standard output and error together
};

// Runs the program to its end and collects its output through one pipe. The order matters: start
// the child, close the parent's write end, read to the end of the stream, and only then wait.
Outcome run(const std::vector<std::string>& args) {
    // posix_spawn wants pointers to non-const characters, hence the casts. The pointers lead into
    // the strings of `args`, which outlive the call, and the list has to end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(ODT_TO_PDF_PROGRAM)};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams of the child go to the same pipe, so `out` holds them in the order they
    // were written and a test need not know which stream a message used.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    // The child gets the test's environment as it is at this moment, so changes a test made to it
    // beforehand are seen by the program.
    const int spawned =
        posix_spawn(&pid, ODT_TO_PDF_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading. While it is open the pipe
    // has a writer left, and read() would block instead of returning 0 after the child has exited.
    close(fds[1]);
    Outcome outcome;
    char buffer[4096];
    ssize_t n = 0;
    // The output is drained before waitpid(). A child that prints more than the pipe can hold
    // would otherwise block in its write while the parent waits for its exit.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        outcome.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // posix_spawn returns an error number when it fails. There is then no child to wait for, and
    // the status stays -1.
    if (spawned != 0) {
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit; a child ended by a signal is reported
    // as -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The prefixes used by the XML fragments in the tests. They are declared on the root elements of
// content.xml and styles.xml, so a fragment with a new prefix needs its declaration added here.
const char* const NAMESPACES =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// Builds the path of a document in the corpus's odfdo folder. The folder's README.md lies one
// level higher, so ClearErrors puts that path together itself.
std::string corpus(const char* name) {
    return std::string(QELT_CORPUS_DIR) + "/odfdo/" + name;
}

// A package of its own, written to a temporary file that lives as long as the object; styles.xml
// holds `styles` (its children) when given, and `parts` are added as they are.
struct TempDocument {
    fs::path path;

    TempDocument(const std::string& body, const std::string& automatic_styles,
                 const std::string& styles = "",
                 const std::vector<std::pair<std::string, std::string>>& parts = {}) {
        // The process number keeps test programs running at the same time apart, and the counter
        // keeps the documents of one process apart.
        static int made = 0;
        path = fs::temp_directory_path() / ("odt-to-pdf-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(made++) + ".odt");
        const std::string content = "<office:document-content " + std::string(NAMESPACES) +
                                    "><office:automatic-styles>" + automatic_styles +
                                    "</office:automatic-styles><office:body><office:text>" + body +
                                    "</office:text></office:body></office:document-content>";
        // The mimetype entry comes first, as the OpenDocument package format requires.
        std::vector<lumo::Part> package{
            {"mimetype", std::string(lumo::package::TEXT_MEDIA_TYPE), true, false},
            {"content.xml", content, false, false}};
        // Without styles the package has no styles.xml at all, rather than an empty one.
        if (!styles.empty()) {
            package.push_back({"styles.xml",
                               "<office:document-styles " + std::string(NAMESPACES) + ">" + styles +
                                   "</office:document-styles>",
                               false, false});
        }
        for (const auto& [name, bytes] : parts) {
            package.push_back({name, bytes, false, false});
        }
        auto bytes = lumo::package::build_package(package);
        EXPECT_TRUE(bytes.has_value());
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a test starts the program on it.
        std::ofstream(path, std::ios::binary) << *bytes;
    }
    ~TempDocument() {
        // The overload with an error code does not throw when the file cannot be removed, which
        // matters in a destructor.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    // A copy would delete the file in its destructor while the other object still names it.
    TempDocument(const TempDocument&) = delete;
    TempDocument& operator=(const TempDocument&) = delete;
};

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, so a comparison
// with expected content fails for a missing file too.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A grey picture of one pixel.
const std::string ONE_PIXEL_PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00"
    "\x00\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x78"
    "\x9c\x63\x68\x00\x00\x00\x82\x00\x81\x77\xcd\x72\xb6\x00\x00\x00\x00\x49\x45\x4e\x44"
    "\xae\x42\x60\x82",
    67);

} // namespace

// The whole output is compared, so the order of the lines and the closing count are fixed as well.
// The status is 0 even where pictures lack a description or are left out: this mode reports them
// and does not treat them as failures.
TEST(OdtToPdf, UndescribedPicturesOfTheCorpus) {
    struct Case {
        const char* document;
        std::string want;
    };
    const Case cases[] = {
        {"collection.odt",
         "2 0 0 2 0 0 0\n2 0 0 9 4 1 0 0 0\n2 0 0 9 6 3 0 0 0\n2 0 0 9 6 4 0 0 0\n"
         "2 0 0 13 1 0 0 0\n2 0 0 14 1 0 0 0\n2 0 0 15 1 0 0 0\n2 0 0 15 3 0 0 0\n"
         "2 0 0 17 1 0 0 0\nleft out: 0\n"},
        // Its other two pictures have titles.
        {"planes.odt", "3 0 8 1 0 0 0\nleft out: 0\n"},
        {"old_presentations_logo_in_text.odt", "3 0 1 1 0\nleft out: 0\n"},
        {"title_description_text2.odt", "3 0 1 1 0\nleft out: 0\n"},
        {"chair.odt", "left out: 0\n"},
        // The chart's replacement picture is of no kind the PDF can take.
        {"chart.odt", "left out: 1\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run({"--undescribed", corpus(c.document)});
        EXPECT_EQ(o.status, 0) << c.document;
        EXPECT_EQ(o.out, c.want) << c.document;
    }
}

// The kind of a list and the label of its items are reported separately: these lists are of kind
// Disc while their label is an en dash. The empty paragraph between the lists keeps its own line,
// with a space after the bar.
TEST(OdtToPdf, ModelOfListsWithNestedLabels) {
    const Outcome o = run({"--model", corpus("list.odt")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "P | Some text\n"
                     "List Disc\n"
                     "  Item \"–\"\n"
                     "    P | une liste accentuée\n"
                     "    List Disc\n"
                     "      Item \"–\"\n"
                     "        P | un sous-élément\n"
                     "P | \n"
                     "List Decimal\n"
                     "  Item \"1.\"\n"
                     "    P | une liste numérotée\n"
                     "  Item \"2.\"\n"
                     "    P | et de deux !\n");
}

// One document covers what the corpus list does not. The text box stands after the paragraph with
// the note, yet the note's block is expected last, while its citation stays in the paragraph as
// "n1".
TEST(OdtToPdf, ModelOfTablesNotesTextBoxesAndContinuedLists) {
    const TempDocument doc(
        "<text:h text:outline-level=\"2\">Head</text:h>"
        "<text:list text:style-name=\"N\"><text:list-item><text:p>one</text:p></text:list-item>"
        "</text:list><text:p>between<text:line-break/>lines</text:p>"
        "<text:list text:style-name=\"N\" text:continue-numbering=\"true\"><text:list-item>"
        "<text:p>two</text:p><text:list><text:list-item><text:p>deep</text:p></text:list-item>"
        "</text:list></text:list-item><text:list-header><text:p>head</text:p></text:list-header>"
        "</text:list>"
        "<table:table><table:table-column table:number-columns-repeated=\"2\"/>"
        "<table:table-header-rows><table:table-row><table:table-cell "
        "table:number-columns-spanned=\"2\"><text:p>H</text:p></table:table-cell>"
        "<table:covered-table-cell/></table:table-row></table:table-header-rows>"
        "<table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>"
        "<table:table-cell/></table:table-row></table:table>"
        "<text:p>n<text:note><text:note-citation>1</text:note-citation><text:note-body>"
        "<text:p>note</text:p></text:note-body></text:note></text:p>"
        "<draw:frame><draw:text-box><text:p>box</text:p></draw:text-box></draw:frame>",
        "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" "
        "style:num-format=\"A\" style:num-suffix=\")\"/><text:list-level-style-number "
        "text:level=\"2\" style:num-format=\"i\" text:display-levels=\"2\"/></text:list-style>");
    const Outcome o = run({"--model", doc.path.string()});
    EXPECT_EQ(o.status, 0);
    // List style N gives level 1 the format A and the suffix ")", so the first list starts at "A)"
    // and the second, continuing the numbering, at "B)". The inner list names no style and uses
    // level 2 of N, which displays two levels: the outer number 2 and its own 1, both in the
    // format i, give "ii.i". A list header has no label. The cell covered by the 2x1 span is not
    // listed, but the empty cell of row 2 is.
    EXPECT_EQ(o.out, "H2 | Head\n"
                     "List UpperAlpha\n"
                     "  Item \"A)\"\n"
                     "    P | one\n"
                     "P | between lines\n"
                     "List UpperAlpha\n"
                     "  Item \"B)\"\n"
                     "    P | two\n"
                     "    List LowerRoman\n"
                     "      Item \"ii.i\"\n"
                     "        P | deep\n"
                     "  Header\n"
                     "    P | head\n"
                     "Table 2 columns, 1 header row\n"
                     "  Row 1 (header)\n"
                     "    Cell column 0, spans 2x1\n"
                     "      P | H\n"
                     "  Row 2\n"
                     "    Cell column 0, spans 1x1\n"
                     "      P | a\n"
                     "    Cell column 1, spans 1x1\n"
                     "P | n1\n"
                     "TextBox\n"
                     "  P | box\n"
                     "Note \"1\"\n"
                     "  P | note\n");
}

TEST(OdtToPdf, ClearErrors) {
    // The status tells the two sorts of failure apart: 1 for a document that cannot be read or
    // opened, 2 for a wrong command line.
    Outcome o = run({"--model", "/nonexistent/x.odt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "odt-to-pdf: /nonexistent/x.odt could not be read\n");
    // This file exists but is not an OpenDocument package, so it gets past reading and fails at
    // opening. The reason after the colon is not compared.
    o = run({"--model", std::string(QELT_CORPUS_DIR) + "/README.md"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("could not be opened: "), std::string::npos) << o.out;
    // The document is one that the model test reads successfully, so the failure can come only
    // from the unknown option.
    o = run({"--bogus", corpus("list.odt")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.out.find("usage: "), std::string::npos);
}

// Options stand anywhere among the file names, as command-line tools take them.
TEST(OdtToPdf, ArgumentsInAnyOrder) {
    using odt_to_pdf::Arguments;
    using odt_to_pdf::Mode;
    // The fields are given by position: mode, input, output, decorate flag, then the description,
    // title and language that the three options with a value supply.
    Arguments decorated{Mode::Export, "in.odt", "out.pdf", true, {}, {}, {}};
    Arguments titled{Mode::Export, "in.odt", "out.pdf", false, "A picture", "T", "de"};
    Arguments model{Mode::Model, "in.odt", "", false, {}, {}, {}};
    Arguments undescribed{Mode::Undescribed, "in.odt", "", false, {}, {}, {}};
    Arguments dashed{Mode::Export, "-in.odt", "--out.pdf", false, {}, {}, {}};
    struct Case {
        // The arguments without the program's name. The views refer to string literals, so they
        // stay valid for the whole test.
        std::vector<std::string_view> arguments;
        std::optional<Arguments> want;
    };
    // The refused cases cover missing or surplus files, an unknown option, an option without its
    // value or given twice, two ways of treating undescribed pictures at once, two modes at once,
    // and export options together with --model. After "--" a name that begins with a dash counts
    // as a file.
    const Case cases[] = {
        {{"in.odt", "out.pdf", "--decorate-undescribed"}, decorated},
        {{"--decorate-undescribed", "in.odt", "out.pdf"}, decorated},
        {{"in.odt", "--decorate-undescribed", "out.pdf"}, decorated},
        {{"--title-fallback", "T", "in.odt", "--describe-undescribed", "A picture", "out.pdf",
          "--language-fallback", "de"},
         titled},
        {{"--model", "in.odt"}, model},
        {{"in.odt", "--model"}, model},
        {{"in.odt", "--undescribed"}, undescribed},
        {{"--", "-in.odt", "--out.pdf"}, dashed},
        // What forms no use: usage.
        {{}, std::nullopt},
        {{"in.odt"}, std::nullopt},
        {{"in.odt", "out.pdf", "third"}, std::nullopt},
        {{"--bogus", "in.odt", "out.pdf"}, std::nullopt},
        {{"in.odt", "out.pdf", "--title-fallback"}, std::nullopt},
        {{"--title-fallback", "A", "--title-fallback", "B", "in.odt", "out.pdf"}, std::nullopt},
        {{"--decorate-undescribed", "--describe-undescribed", "x", "in.odt", "out.pdf"},
         std::nullopt},
        {{"--model", "in.odt", "out.pdf"}, std::nullopt},
        {{"--model", "--undescribed", "in.odt"}, std::nullopt},
        {{"--model", "--title-fallback", "T", "in.odt"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The joined arguments identify the failing case, since the table has no names.
        std::string shown;
        for (std::string_view a : c.arguments) {
            shown += std::string(a) + " ";
        }
        EXPECT_EQ(odt_to_pdf::parse_arguments(c.arguments), c.want) << shown;
    }
}

TEST(OdtToPdf, TheProgramTakesAnOptionAfterTheFile) {
    const Outcome before = run({"--model", corpus("list.odt")});
    const Outcome after = run({corpus("list.odt"), "--model"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, before.out);
    // An export's option before the files is taken: the document is looked for, not usage shown.
    const Outcome decorated = run({"--decorate-undescribed", "/nonexistent/x.odt", "x.pdf"});
    // Status 1 rather than 2 shows that the command line was accepted and the program went on to
    // look for the document.
    EXPECT_EQ(decorated.status, 1);
    EXPECT_EQ(decorated.out, "odt-to-pdf: /nonexistent/x.odt could not be read\n");
}

// A failed export says why in the sentence the window's notice uses, and writes nothing.
TEST(OdtToPdf, FailuresAreToldInTheWindowsSentences) {
    // The fonts are known, so that no font has the last character of the private use planes.
    const qelt_test::ScopedFontConfig fonts{
        qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    const std::string picture = "<draw:image xlink:href=\"Pictures/sunset.png\"/>";
    // Left without its closing bracket so that a case can add attributes: the first frame gets a
    // draw:name, the second is closed at once.
    const std::string frame = "<draw:frame svg:width=\"2cm\" svg:height=\"1cm\"";
    struct Case {
        const char* name;
        std::string body;
        std::string styles;
        std::string want;
    };
    // Both frames show the same picture file and still count as two, because frames are counted
    // and not files. A named frame is listed by name with the path in brackets, an unnamed one by
    // its path alone.
    const Case cases[] = {
        {"pictures without a description, each named so that it can be found",
         "<text:p>" + frame + " draw:name=\"Sunset\">" + picture + "</draw:frame>" + frame + ">" +
             picture + "</draw:frame></text:p>",
         "",
         "odt-to-pdf: 2 pictures still say nothing in place of what they show.\n"
         "  Sunset (Pictures/sunset.png)\n"
         "  Pictures/sunset.png\n"},
        {"a character no font has, in a paragraph", "<text:p>Last: \U0010FFFD</text:p>", "",
         "odt-to-pdf: No font on this computer has the character \U0010FFFD (U+10FFFD) in the "
         "paragraph that begins \u201CLast: \U0010FFFD\u201D.\n"},
        {"a character no font has, in a heading",
         "<text:h text:outline-level=\"1\">Notes \U0010FFFD</text:h>", "",
         "odt-to-pdf: No font on this computer has the character \U0010FFFD (U+10FFFD) in the "
         "heading \u201CNotes \U0010FFFD\u201D.\n"},
        {"a page without a size", "<text:p>Text</text:p>",
         "<office:automatic-styles><style:page-layout style:name=\"pm1\">"
         "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"0cm\"/>"
         "</style:page-layout></office:automatic-styles><office:master-styles>"
         "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>"
         "</office:master-styles>",
         "odt-to-pdf: The PDF could not be written: the page has no size\n"},
    };
    for (const Case& c : cases) {
        // The picture goes into each package, though only the first case refers to it.
        const TempDocument doc(c.body, "", c.styles, {{"Pictures/sunset.png", ONE_PIXEL_PNG}});
        // replace_extension changes the path it is called on, so it works on a copy; the
        // document's own path must stay as it is for the destructor to remove the file.
        const fs::path pdf = fs::path(doc.path).replace_extension(".pdf");
        const Outcome o = run({doc.path.string(), pdf.string()});
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.out, c.want) << c.name;
        // A failed export must not leave even a partial or empty PDF behind.
        EXPECT_FALSE(fs::exists(pdf)) << c.name;
    }
    // A PDF that cannot be written says so as the window does, naming the file as given.
    const TempDocument doc("<text:p>Text</text:p>", "");
    // The folder does not exist, so the failure comes from saving, not from the document. Only the
    // start of the message is compared, as the reason follows it.
    const std::string out = "/nonexistent-folder/out.pdf";
    const Outcome o = run({doc.path.string(), out});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.starts_with("odt-to-pdf: " + out + " could not be saved: ")) << o.out;
}

// The output may not be the document itself, however its name is spelled: the document stays as
// it was.
TEST(OdtToPdf, TheOutputMayNotBeTheDocument) {
    // The last run of this test has to produce a real PDF, which takes known fonts.
    const qelt_test::ScopedFontConfig fonts{
        qelt_test::font_fixture("dejavu", qelt_test::dejavu_files())};
    const TempDocument doc("<text:p>Keep me</text:p>", "");
    const fs::path folder = doc.path.parent_path();
    const std::string name = doc.path.filename().string();
    const std::string before = file_bytes(doc.path);
    const fs::path link = fs::path(doc.path).replace_extension(".link.pdf");
    const fs::path hard = fs::path(doc.path).replace_extension(".hard.pdf");
    // Comparing path strings cannot catch these two names. A symbolic link can be resolved to the
    // document's path, but a hard link is an equal name for the same file and is recognised only
    // by the file's identity.
    fs::create_symlink(doc.path, link);
    fs::create_hard_link(doc.path, hard);
    // The same path, one with ".", one that leaves the folder and enters it again, one relative to
    // the current directory, which the child shares, and the two links.
    const std::string spellings[] = {
        doc.path.string(),
        (folder / "." / name).string(),
        (folder / ".." / folder.filename() / name).string(),
        fs::relative(doc.path).string(),
        link.string(),
        hard.string(),
    };
    for (const std::string& out : spellings) {
        const Outcome o = run({doc.path.string(), out});
        EXPECT_EQ(o.status, 1) << out;
        EXPECT_EQ(o.out, "odt-to-pdf: the output file " + out + " is the document " +
                             doc.path.string() + " itself; give the PDF another name\n")
            << out;
        // Checked after each run, so that a failure names the spelling that changed the document.
        EXPECT_EQ(file_bytes(doc.path), before) << out;
    }
    // Had the program replaced the output by moving a new file onto its name, the link would now
    // be an ordinary file.
    EXPECT_TRUE(fs::is_symlink(link));
    // Another file of the folder is written.
    const fs::path pdf = fs::path(doc.path).replace_extension(".pdf");
    // Shows that the check refuses only the document itself and not its neighbours in the folder.
    const Outcome o = run({doc.path.string(), pdf.string()});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(file_bytes(pdf).starts_with("%PDF-")) << o.out;
    EXPECT_EQ(file_bytes(doc.path), before);
    // TempDocument removes only its own path, so the links and the PDF are removed here, without
    // failing if one is absent.
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::remove(hard, ignored);
    fs::remove(pdf, ignored);
}
