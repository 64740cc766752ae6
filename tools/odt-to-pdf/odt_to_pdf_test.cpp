// odt-to-pdf run as a program: the undescribed pictures of corpus documents, and the model as
// text for review and for the text-order checks of the PDF.

#include "arguments.hpp"
#include "lumo-core/package.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out; // standard output and error together
};

Outcome run(const std::vector<std::string>& args) {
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
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, ODT_TO_PDF_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Outcome outcome;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        outcome.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (spawned != 0) {
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string corpus(const char* name) {
    return std::string(QELT_CORPUS_DIR) + "/odfdo/" + name;
}

// A package of its own, written to a temporary file that lives as long as the object.
struct TempDocument {
    fs::path path =
        fs::temp_directory_path() / ("odt-to-pdf-test-" + std::to_string(::getpid()) + ".odt");

    TempDocument(const std::string& body, const std::string& automatic_styles) {
        const std::string content =
            "<office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
            "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:automatic-styles>" +
            automatic_styles + "</office:automatic-styles><office:body><office:text>" + body +
            "</office:text></office:body></office:document-content>";
        auto bytes = lumo::package::build_package(
            {{"mimetype", std::string(lumo::package::TEXT_MEDIA_TYPE), true, false},
             {"content.xml", content, false, false}});
        EXPECT_TRUE(bytes.has_value());
        std::ofstream(path, std::ios::binary) << *bytes;
    }
    ~TempDocument() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

} // namespace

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
    Outcome o = run({"--model", "/nonexistent/x.odt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "odt-to-pdf: /nonexistent/x.odt could not be read\n");
    o = run({"--model", std::string(QELT_CORPUS_DIR) + "/README.md"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("could not be opened: "), std::string::npos) << o.out;
    o = run({"--bogus", corpus("list.odt")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.out.find("usage: "), std::string::npos);
}

// Options stand anywhere among the file names, as command-line tools take them.
TEST(OdtToPdf, ArgumentsInAnyOrder) {
    using odt_to_pdf::Arguments;
    using odt_to_pdf::Mode;
    Arguments decorated{Mode::Export, "in.odt", "out.pdf", true, {}, {}, {}};
    Arguments titled{Mode::Export, "in.odt", "out.pdf", false, "A picture", "T", "de"};
    Arguments model{Mode::Model, "in.odt", "", false, {}, {}, {}};
    Arguments undescribed{Mode::Undescribed, "in.odt", "", false, {}, {}, {}};
    Arguments dashed{Mode::Export, "-in.odt", "--out.pdf", false, {}, {}, {}};
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<Arguments> want;
    };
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
    EXPECT_EQ(decorated.status, 1);
    EXPECT_EQ(decorated.out, "odt-to-pdf: /nonexistent/x.odt could not be read\n");
}
