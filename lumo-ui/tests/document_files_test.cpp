// Opening, saving and undoing through the shell, with corpus documents in temporary folders.

#include "files/files_internal.hpp"
#include "gui/harness.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-ui/i18n.hpp"
#include "shell/shell_internal.hpp"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace lumo;

namespace {

const shell::DocumentKind TEXT_KIND{"qelt", "odt", "OpenDocument Text", {}};

// A file that cannot be read gives an empty string rather than a failure, so it is the comparison
// made by the caller that notices.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream is a temporary, closed at the end of the statement,
// so the bytes are there for the next call to read.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

fs::path corpus(const char* name) {
    return fs::path(QELT_CORPUS_DIR) / "odfdo" / name;
}

// A two-part package with the media type first and stored. If building fails, the test is marked
// failed and gets an empty string, so it runs on without reading a result that is not there.
std::string package_of(std::string media_type, std::string content) {
    std::vector<Part> parts;
    parts.push_back(Part{"mimetype", std::move(media_type), true, false});
    parts.push_back(Part{"content.xml", std::move(content), false, false});
    auto built = package::build_package(parts);
    EXPECT_TRUE(built);
    return built ? *built : std::string();
}

// The shell's message for a file and a reason, in the interface language of the test process
// (another test may have installed the German catalogue).
std::string message(std::string_view pattern, std::string_view file, std::string_view reason) {
    return i18n::tr_named(pattern, {{"file", file}, {"reason", reason}});
}

// Patterns to pass through message(), which fills in the file name and the reason. READ belongs to
// a file whose bytes cannot be had, OPENED to one that was read but makes no document.
constexpr const char* READ = "{file} could not be read: {reason}";
constexpr const char* OPENED = "{file} could not be opened: {reason}";
constexpr const char* SAVED = "{file} could not be saved: {reason}";
// The number is the errno value of ENOENT. The same reason is expected from reading a file that
// does not exist and from writing into a folder that does not exist.
constexpr const char* NO_SUCH_FILE = "No such file or directory (os error 2)";

// Sound content with one paragraph, so a test that wraps it in an odd package fails or passes on
// account of the package and not of the XML.
constexpr const char* MINIMAL_CONTENT =
    "<office:document-content xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0' "
    "xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0'><office:body><office:text>"
    "<text:p>Hello</text:p></office:text></office:body></office:document-content>";

// Gives each test its own temporary folder, harness and shell. Within one test the shell keeps its
// state from call to call, so tests that loop over cases open a document again at the start of
// each round.
class DocumentFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qelt-files-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal. If it fails, the ASSERT keeps the test body from running.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the function inside one harness frame, which supplies the gui::Frame that opening,
    // save_current and pending actions take.
    void in_frame(const std::function<void(gui::Frame&)>& fn) { harness_.run_frame(fn); }
    void open(const fs::path& path) {
        in_frame([&](gui::Frame& frame) { shell::open_document(shell_, frame, path); });
    }
    // An edit as every producer records it: watched, made, committed as a new step.
    void edit_add_paragraph(std::string_view text, std::optional<richedit::EditorPosition> cursor =
                                                       richedit::EditorPosition{{0}, 0}) {
        // The step has to begin before the tree is touched, as undo goes back to the state it
        // starts from. The cursor given here is where undo puts the selection.
        edit::StepRecording step = edit::begin_step(shell_.document->content, cursor);
        edit::watch_all(step);
        // Needs an open text document: the paragraph goes to the end of office:text inside
        // office:body of its content.
        Element* body = xml::find_child(shell_.document->content, Ns::Office, "body");
        Element* office_text = xml::find_child(*body, Ns::Office, "text");
        Element paragraph = xml::new_element(QName{Ns::Text, "p", std::string("text")});
        xml::append_child(paragraph, Node::make_text(std::string(text)));
        xml::append_child(*office_text, std::move(paragraph));
        edit::commit_step(shell_.history, std::move(step), true);
    }

    fs::path dir_;
    gui::Harness harness_;
    shell::Shell shell_{TEXT_KIND};
};

// The shell is first filled with leftovers, to show which of them an open clears (the error
// notice, the pending jump, the selection) and which it leaves alone (the info notice).
TEST_F(DocumentFiles, OpenInstallsTheDocument) {
    shell_.settings.open_in_edit_mode = true;
    shell_.error_notice = "old error";
    shell_.info_notice = "kept";
    shell_.view.pending_jump = "somewhere";
    shell_.editor.selection = richedit::EditorSelection{{{1}, 2}, {{1}, 2}};
    open(corpus("base_text.odt"));
    ASSERT_TRUE(shell_.document);
    EXPECT_EQ(shell_.path, std::optional<fs::path>(corpus("base_text.odt")));
    EXPECT_FALSE(shell_.error_notice);
    EXPECT_EQ(shell_.info_notice, std::optional<std::string>("kept"));
    EXPECT_TRUE(shell_.document_just_opened);
    EXPECT_TRUE(shell_.edit_mode);
    EXPECT_FALSE(shell_.view.pending_jump);
    EXPECT_FALSE(shell_.editor.selection);
    EXPECT_FALSE(shell_.has_unsaved_changes());
    // A new shell stands at generation 0, as UndoWithNothingToUndoChangesNothing checks, so the
    // open itself counts as one change.
    EXPECT_EQ(shell_.history.generation, 1u);
}

// When the bytes cannot be read, the open document stays with its path, its unsaved step and its
// edit mode; only the error notice is new. Compare PackageFailuresCloseTheOpenDocument, where the
// file was read and the old document goes.
TEST_F(DocumentFiles, UnreadableFileKeepsEverything) {
    open(corpus("base_text.odt"));
    edit_add_paragraph("changed");
    // Mode and setting are made to disagree, so the last check would fail if the failed open had
    // taken the mode from the setting.
    shell_.edit_mode = false;
    shell_.settings.open_in_edit_mode = true;
    open(dir_ / "missing.odt");
    ASSERT_TRUE(shell_.document);
    EXPECT_EQ(shell_.error_notice, message(READ, "missing.odt", NO_SUCH_FILE));
    EXPECT_EQ(shell_.path, std::optional<fs::path>(corpus("base_text.odt")));
    EXPECT_TRUE(shell_.has_unsaved_changes());
    EXPECT_EQ(shell_.history.undo.size(), 1u);
    EXPECT_FALSE(shell_.edit_mode);
}

// Once the bytes have been read, a package that makes no document still costs the shell the one it
// had: document, path and history are all gone, and the notice uses the OPENED pattern instead of
// READ.
TEST_F(DocumentFiles, PackageFailuresCloseTheOpenDocument) {
    struct Case {
        const char* file;
        std::string bytes;
        std::string reason; // empty: whatever the document model says
    };
    // The cases fail at different depths: sound content under the wrong media type, XML that
    // breaks off inside its first tag, and bytes that are no zip archive at all.
    const Case cases[] = {
        {"sheet.ods", package_of("application/vnd.oasis.opendocument.spreadsheet", MINIMAL_CONTENT),
         "this is a application/vnd.oasis.opendocument.spreadsheet package, not a "
         "application/vnd.oasis.opendocument.text one"},
        {"broken.odt",
         package_of("application/vnd.oasis.opendocument.text", "<office:document-content"), ""},
        {"plain.odt", "not a zip archive", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The round before left the shell without a document, so each one opens and edits a good
        // file first; otherwise there would be nothing for the failure to close.
        open(corpus("base_text.odt"));
        edit_add_paragraph("changed");
        shell_.settings.open_in_edit_mode = true;
        shell_.edit_mode = false;
        write_bytes(dir_ / c.file, c.bytes);
        open(dir_ / c.file);
        EXPECT_FALSE(shell_.document);
        EXPECT_FALSE(shell_.path);
        // For an empty reason the same bytes are loaded directly and the error described, so the
        // test does not pin the wording of the XML and zip errors.
        const std::string reason =
            c.reason.empty() ? package::describe_error(package::load_document(c.bytes).error())
                             : c.reason;
        EXPECT_EQ(shell_.error_notice, message(OPENED, c.file, reason));
        // The edit was never saved, yet nothing counts as unsaved, because its undo step went
        // together with the document.
        EXPECT_FALSE(shell_.has_unsaved_changes());
        EXPECT_TRUE(shell_.history.undo.empty());
        EXPECT_FALSE(shell_.edit_mode); // not taken from the setting by a failed open
    }
}

// A package holding nothing but content.xml opens, with no styles in the document, and saving it
// must not add a styles.xml that was not there.
TEST_F(DocumentFiles, PackageWithoutMediaTypeOrStylesOpens) {
    std::vector<Part> parts{Part{"content.xml", MINIMAL_CONTENT, false, false}};
    write_bytes(dir_ / "bare.odt", *package::build_package(parts));
    open(dir_ / "bare.odt");
    ASSERT_TRUE(shell_.document) << shell_.error_notice.value_or("");
    EXPECT_FALSE(shell_.document->styles);
    in_frame([&](gui::Frame&) { EXPECT_TRUE(shell::save_document(shell_, dir_ / "out.odt")); });
    const auto saved = package::open_package(read_bytes(dir_ / "out.odt"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(package::find_part(saved->parts, "styles.xml"), nullptr);
}

// Every corpus document saves with its untouched parts byte for byte, in their order and with
// their compression, "mimetype" first and stored.
TEST_F(DocumentFiles, SaveRoundTripKeepsUntouchedParts) {
    // Counts the documents actually opened, for the check after the loop.
    std::size_t documents = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(QELT_CORPUS_DIR) / "odfdo")) {
        if (entry.path().extension() != ".odt") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        open(entry.path());
        ASSERT_TRUE(shell_.document) << shell_.error_notice.value_or("");
        ++documents;
        const fs::path target = dir_ / "saved.odt";
        in_frame([&](gui::Frame&) { EXPECT_TRUE(shell::save_document(shell_, target)); });
        EXPECT_FALSE(shell_.error_notice);
        EXPECT_EQ(shell_.path, std::optional<fs::path>(entry.path())); // Save as moves it, not this

        const std::string bytes = read_bytes(target);
        // The fixed part of a zip entry's header takes 30 bytes and the name "mimetype" 8 more,
        // hence 38. Within the header the signature fills bytes 0 to 3 and the compression method
        // bytes 8 and 9, where zero means stored; the name starts at byte 30.
        ASSERT_GE(bytes.size(), 38u);
        EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
        EXPECT_EQ(bytes[8], '\0'); // stored
        EXPECT_EQ(bytes[9], '\0');
        EXPECT_EQ(bytes.substr(30, 8), "mimetype");

        const auto original = package::open_package(read_bytes(entry.path()));
        const auto saved = package::open_package(bytes);
        ASSERT_TRUE(original && saved);
        // The order a save should give: the original's, with "mimetype" pulled to the front. Parts
        // content.xml, mimetype, styles.xml are expected as mimetype, content.xml, styles.xml. The
        // pointers lead into `original`, which has to outlive this list.
        std::vector<const Part*> expected;
        if (const Part* mimetype = package::find_part(original->parts, "mimetype")) {
            expected.push_back(mimetype);
        }
        for (const Part& part : original->parts) {
            if (part.name != "mimetype") {
                expected.push_back(&part);
            }
        }
        // Fatal on purpose: the loop below uses one index for both lists, so their lengths must
        // agree before it starts.
        ASSERT_EQ(saved->parts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Part& was = *expected[i];
            const Part& now = saved->parts[i];
            EXPECT_EQ(now.name, was.name);
            EXPECT_EQ(now.directory, was.directory);
            if (!was.directory) { // a folder entry holds no data to compress
                // "mimetype" has to come out stored even if the original had it compressed; the
                // other parts keep the way they were packed.
                EXPECT_EQ(now.stored, was.name == "mimetype" ? true : was.stored) << now.name;
            }
            // These two parts may be written anew from their trees, so their bytes can differ
            // without harm. The content is compared as a tree below instead.
            if (was.name != "content.xml" && was.name != "styles.xml") {
                EXPECT_TRUE(now.data == was.data) << now.name;
            }
        }
        auto content =
            xml::parse_xml(package::find_part(saved->parts, "content.xml")->data, "content.xml");
        ASSERT_TRUE(content);
        EXPECT_TRUE(xml::elements_equal(*content, shell_.document->content));
    }
    // Without a lower bound the test would pass on an empty corpus folder, having checked nothing.
    EXPECT_GT(documents, 30u);
}

TEST_F(DocumentFiles, SaveMarksTheHistoryAndUndoRedoMoveAroundIt) {
    // save_current writes over the file that is open, so the test works on a copy and leaves the
    // corpus as it was.
    write_bytes(dir_ / "doc.odt", read_bytes(corpus("base_text.odt")));
    open(dir_ / "doc.odt");
    edit_add_paragraph("one");
    EXPECT_TRUE(shell_.has_unsaved_changes());
    shell_.error_notice = "stale";
    in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
    EXPECT_FALSE(shell_.has_unsaved_changes());
    EXPECT_FALSE(shell_.error_notice);
    // The mark matches the one step on the undo stack. Undo moves away from it, so the document
    // counts as changed again; redo returns to it, and the document counts as saved although
    // nothing was written in between.
    EXPECT_EQ(shell_.history.saved_at, std::optional<std::size_t>(1));
    shell::undo(shell_);
    EXPECT_TRUE(shell_.has_unsaved_changes());
    shell::redo(shell_);
    EXPECT_FALSE(shell_.has_unsaved_changes());

    // What was written opens again with the paragraph.
    const auto reopened = package::load_document(read_bytes(dir_ / "doc.odt"));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(xml::elements_equal(reopened->content, shell_.document->content));
}

// A tree the writer cannot give back (two adjacent text nodes read back as one) fails the
// read-back check: nothing is written, the old file stays, and a later reproducible save works.
TEST_F(DocumentFiles, ReadBackFailureWritesNothing) {
    const fs::path target = dir_ / "doc.odt";
    write_bytes(target, read_bytes(corpus("base_text.odt")));
    open(target);
    const std::string before = read_bytes(target);
    // Taken before the bad edit, so that the end of the test can put a writable tree back into the
    // same shell.
    Element snapshot = xml::clone_element(shell_.document->content);
    edit::StepRecording step = edit::begin_step(shell_.document->content, std::nullopt);
    edit::watch_all(step);
    // Two nodes, "a" and "b", are written as the text ab, which parses as one node. The tree read
    // back therefore differs from the one in memory.
    xml::append_child(shell_.document->content, Node::make_text("a"));
    xml::append_child(shell_.document->content, Node::make_text("b"));
    edit::commit_step(shell_.history, std::move(step), true);
    in_frame([&](gui::Frame& frame) { EXPECT_FALSE(shell::save_current(shell_, frame)); });
    EXPECT_EQ(read_bytes(target), before);
    // No partly written file may be left beside the target either.
    EXPECT_FALSE(fs::exists(dir_ / "doc.odt.part"));
    EXPECT_EQ(shell_.error_notice,
              message(SAVED, "doc.odt",
                      "content.xml would not read back as it was written, so the document was "
                      "not saved; please report this"));
    EXPECT_TRUE(shell_.has_unsaved_changes());
    EXPECT_EQ(shell_.path, std::optional<fs::path>(target));

    // The tree is swapped directly, without recording a step. The history still holds the bad edit
    // as unsaved, so it is the save that follows which clears that state.
    shell_.document->content = std::move(snapshot);
    in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
    EXPECT_FALSE(shell_.error_notice);
    EXPECT_FALSE(shell_.has_unsaved_changes());
}

// The folder in the target path does not exist, so the write fails with ENOENT. The notice names
// just the file, not its folder, and the shell keeps the path of the document it has open.
TEST_F(DocumentFiles, WriteFailureNamesTheSystemError) {
    open(corpus("base_text.odt"));
    in_frame([&](gui::Frame&) {
        EXPECT_FALSE(shell::save_document(shell_, dir_ / "no-folder" / "out.odt"));
    });
    EXPECT_EQ(shell_.error_notice, message(SAVED, "out.odt", NO_SUCH_FILE));
    EXPECT_EQ(shell_.path, std::optional<fs::path>(corpus("base_text.odt")));
}

// A path alone is not enough to save: without a document the call returns false, creates no file
// and raises no notice.
TEST_F(DocumentFiles, SaveWithoutADocumentDoesNothing) {
    shell_.path = dir_ / "out.odt";
    in_frame([&](gui::Frame& frame) { EXPECT_FALSE(shell::save_current(shell_, frame)); });
    EXPECT_FALSE(fs::exists(dir_ / "out.odt"));
    EXPECT_FALSE(shell_.error_notice);
}

// A reload that cannot read its file behaves like any other failed read: the document in memory,
// now the only copy of the edit, stays open and unsaved.
TEST_F(DocumentFiles, ReloadOfADeletedFileKeepsTheChanges) {
    const fs::path target = dir_ / "doc.odt";
    write_bytes(target, read_bytes(corpus("base_text.odt")));
    open(target);
    edit_add_paragraph("unsaved");
    fs::remove(target);
    in_frame([&](gui::Frame& frame) {
        shell::perform_pending_action(shell_, frame, shell::PendingAction::Reload);
    });
    ASSERT_TRUE(shell_.document);
    EXPECT_TRUE(shell_.has_unsaved_changes());
    EXPECT_EQ(shell_.error_notice, message(READ, "doc.odt", NO_SUCH_FILE));
}

// --- a file another program changed ---------------------------------------------------

constexpr const char* CHANGED_ON_DISK =
    "{file} was changed on disk by another program since it was opened or last saved. Save again "
    "to overwrite it with this version.";

// The first entry is the access time, left as it is by UTIME_OMIT; the second is the modification
// time. A failed ASSERT leaves this helper only, and the calling test goes on.
void set_modified(const fs::path& path, const timespec& when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Returns the full timespec, nanoseconds included, so that a time copied with set_modified matches
// the source as closely as the file system can store it.
timespec modified(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
}

// Whatever another program did to the file, the first save only says so and the second one
// writes; a save after that, with nothing changed outside, writes at once.
TEST_F(DocumentFiles, AFileChangedOnDiskIsSavedOverOnlyOnTheSecondSave) {
    // One way in which another program may alter the file between opening and saving.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    // From plain to subtle: new contents; the same contents with a time 3600 seconds later; and a
    // copy renamed into place whose size, contents and modification time all match. The last one
    // can be noticed only if the check looks at more than size and modification time.
    const Case cases[] = {
        {"rewritten with other contents",
         [](const fs::path& p) { write_bytes(p, "another program's text"); }},
        {"touched: same contents, later time",
         [](const fs::path& p) {
             timespec later = modified(p);
             later.tv_sec += 3600;
             set_modified(p, later);
         }},
        {"replaced by a copy of the same size and time",
         [](const fs::path& p) {
             const fs::path copy = p.parent_path() / "copy.tmp";
             fs::copy_file(p, copy);
             set_modified(copy, modified(p));
             fs::rename(copy, p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / "doc.odt";
        // The file is put back before it is opened, so the state the shell knows is the good one
        // and the change that follows comes from outside.
        write_bytes(target, read_bytes(corpus("base_text.odt")));
        open(target);
        ASSERT_TRUE(shell_.document);
        edit_add_paragraph("mine");
        c.change(target);
        // Read after the change, so the check below holds for all three cases: whatever the other
        // program left must still be there after the refused save.
        const std::string theirs = read_bytes(target);

        // The first save fails, says why and leaves the edit unsaved. Having given the notice, the
        // shell lets the next save through.
        in_frame([&](gui::Frame& frame) { EXPECT_FALSE(shell::save_current(shell_, frame)); });
        EXPECT_EQ(shell_.error_notice, i18n::tr_named(CHANGED_ON_DISK, {{"file", "doc.odt"}}));
        EXPECT_EQ(read_bytes(target), theirs);
        EXPECT_TRUE(shell_.has_unsaved_changes());

        in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
        EXPECT_FALSE(shell_.error_notice);
        EXPECT_FALSE(shell_.has_unsaved_changes());
        const auto saved = package::load_document(read_bytes(target));
        ASSERT_TRUE(saved);
        EXPECT_TRUE(xml::elements_equal(saved->content, shell_.document->content));

        // What this program wrote itself is no change made by another.
        edit_add_paragraph("more");
        in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
        EXPECT_FALSE(shell_.error_notice);
    }
}

// The second save writes over the state the user was told about, not over a newer one.
TEST_F(DocumentFiles, AFileChangedAgainAfterTheNoticeIsNotSavedOver) {
    const fs::path target = dir_ / "doc.odt";
    write_bytes(target, read_bytes(corpus("base_text.odt")));
    open(target);
    edit_add_paragraph("mine");
    // This text is 12 bytes long and the later one 21, so the two states differ in size even if
    // both writes fall on the same clock tick.
    write_bytes(target, "first change");
    in_frame([&](gui::Frame& frame) { EXPECT_FALSE(shell::save_current(shell_, frame)); });
    write_bytes(target, "second, longer change");
    // Cleared so that the next check can pass only if the second refusal sets the notice again.
    shell_.error_notice.reset();
    in_frame([&](gui::Frame& frame) { EXPECT_FALSE(shell::save_current(shell_, frame)); });
    EXPECT_EQ(shell_.error_notice, i18n::tr_named(CHANGED_ON_DISK, {{"file", "doc.odt"}}));
    EXPECT_EQ(read_bytes(target), "second, longer change");
    // Nothing has touched the file since the second notice, so this third save is the one that may
    // overwrite it.
    in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
    EXPECT_TRUE(package::load_document(read_bytes(target)));
}

// A file removed meanwhile holds nothing to lose: the save puts the document back at once.
TEST_F(DocumentFiles, ADeletedFileIsSavedAgainAtOnce) {
    const fs::path target = dir_ / "doc.odt";
    write_bytes(target, read_bytes(corpus("base_text.odt")));
    open(target);
    edit_add_paragraph("mine");
    // The counterpart of the reload test: with the file gone, reading fails but saving needs no
    // second try.
    fs::remove(target);
    in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
    EXPECT_FALSE(shell_.error_notice);
    EXPECT_TRUE(package::load_document(read_bytes(target)));
}

// Save as goes through the dialog, which asks before replacing a file; it starts the record of
// the new file afresh.
TEST_F(DocumentFiles, SaveAsRecordsTheFileItWrote) {
    const fs::path first = dir_ / "doc.odt";
    write_bytes(first, read_bytes(corpus("base_text.odt")));
    open(first);
    const fs::path second = dir_ / "copy.odt";
    // save_document writes to the given path and leaves the shell's own path alone, so the next
    // line moves it, as a caller doing Save as has to.
    in_frame([&](gui::Frame&) { EXPECT_TRUE(shell::save_document(shell_, second)); });
    shell_.path = second;
    ASSERT_TRUE(shell_.on_disk);
    EXPECT_EQ(shell_.on_disk->path, second);
    // The record must describe the new file as it is after the write. A stamp left from doc.odt
    // would make the save below look like one over a foreign change, and it would be refused.
    EXPECT_EQ(files::stamp_of(second), shell_.on_disk->stamp);
    edit_add_paragraph("mine");
    in_frame([&](gui::Frame& frame) { EXPECT_TRUE(shell::save_current(shell_, frame)); });
    EXPECT_FALSE(shell_.error_notice);
}

// --- undo and redo -----------------------------------------------------------------------

TEST_F(DocumentFiles, UndoWithNothingToUndoChangesNothing) {
    shell::undo(shell_);
    EXPECT_EQ(shell_.history.generation, 0u);
    open(corpus("base_text.odt"));
    const auto generation = shell_.history.generation;
    shell::undo(shell_);
    shell::redo(shell_);
    EXPECT_EQ(shell_.history.generation, generation);
    EXPECT_TRUE(shell_.history.redo.empty());
}

TEST_F(DocumentFiles, TwoUndosAndTwoRedosRoundTrip) {
    open(corpus("base_text.odt"));
    const Element original = xml::clone_element(shell_.document->content);
    edit_add_paragraph("one", richedit::EditorPosition{{1}, 0});
    edit_add_paragraph("two", richedit::EditorPosition{{2}, 3});
    const Element edited = xml::clone_element(shell_.document->content);
    // A wide selection, a remembered column and a running typing edit are set up so that the undo
    // has something to replace. The second position, {5} at 4, is the one that returns after the
    // redos.
    shell_.editor.selection = richedit::EditorSelection{{{0}, 1}, {{5}, 4}};
    shell_.editor.column = 12.0f;
    shell_.editor.last_edit = richedit::EditKind::Typing;
    const auto generation = shell_.history.generation;

    shell::undo(shell_);
    // The cursor recorded with the newest step, "two", now as an empty selection with both ends at
    // {2}, 3.
    EXPECT_EQ(shell_.editor.selection, (richedit::EditorSelection{{{2}, 3}, {{2}, 3}}));
    EXPECT_EQ(shell_.editor.reveal, richedit::RevealRequest::TakeFocus);
    // The remembered column and the kind of the last edit belong to the state before the undo, so
    // both are dropped.
    EXPECT_FALSE(shell_.editor.column);
    EXPECT_EQ(shell_.editor.last_edit, richedit::EditKind::None);
    shell::undo(shell_);
    EXPECT_TRUE(xml::elements_equal(shell_.document->content, original));
    // The generation counts undos as changes and goes up, not back: after two undos it stands two
    // higher, although the tree equals the one first opened.
    EXPECT_EQ(shell_.history.generation, generation + 2);
    // Nothing was saved in this test; being back at the state that was opened is enough to count
    // as unchanged.
    EXPECT_FALSE(shell_.has_unsaved_changes());
    EXPECT_EQ(shell_.history.redo.size(), 2u);

    shell::redo(shell_);
    shell::redo(shell_);
    EXPECT_TRUE(xml::elements_equal(shell_.document->content, edited));
    // Back where the cursor stood when the first undo was given.
    EXPECT_EQ(shell_.editor.selection, (richedit::EditorSelection{{{5}, 4}, {{5}, 4}}));
    EXPECT_TRUE(shell_.has_unsaved_changes());

    // A new edit after an undo leaves nothing to redo.
    shell::undo(shell_);
    edit_add_paragraph("three");
    EXPECT_TRUE(shell_.history.redo.empty());
}

// Undo notes the current cursor in the redo step, and here there is none to note. Redo then has no
// place to go and must leave the selection of that moment alone, even one that spans text.
TEST_F(DocumentFiles, UndoWithoutASelectionStoresNoCursor) {
    open(corpus("base_text.odt"));
    edit_add_paragraph("one");
    shell::undo(shell_);
    ASSERT_EQ(shell_.history.redo.size(), 1u);
    EXPECT_FALSE(shell_.history.redo.back().cursor);
    // Set after the undo and with two different ends, so a redo that moved or collapsed it would
    // be noticed.
    shell_.editor.selection = richedit::EditorSelection{{{0}, 1}, {{0}, 2}};
    shell::redo(shell_);
    EXPECT_EQ(shell_.editor.selection, (richedit::EditorSelection{{{0}, 1}, {{0}, 2}}));
}

// An undone edit may have created a style; the restored tree must not find it in the sheet.
TEST_F(DocumentFiles, UndoFilesTheStyleSheetAgain) {
    open(corpus("base_text.odt"));
    edit::StepRecording step =
        edit::begin_step(shell_.document->content, richedit::EditorPosition{{0}, 0});
    edit::watch_all(step);
    // The new style has to enter both the tree, which the step watches, and the sheet; the
    // document must already have an automatic-styles element to take it.
    Element* automatic = xml::find_child(shell_.document->content, Ns::Office, "automatic-styles");
    ASSERT_NE(automatic, nullptr);
    Element style = xml::new_element(QName{Ns::Style, "style", std::string("style")});
    style.attributes.push_back(Attribute{QName{Ns::Style, "name", std::string("style")}, "P9999"});
    style.attributes.push_back(
        Attribute{QName{Ns::Style, "family", std::string("style")}, "paragraph"});
    // Filed before the move below, which hands the contents of `style` over to the tree.
    style::add_style_element(shell_.document->sheet, style);
    xml::append_child(*automatic, std::move(style));
    edit::commit_step(shell_.history, std::move(step), true);
    const auto family = style::parse_family("paragraph");
    // Shows that the style could be found before the undo; without this the null result afterwards
    // would prove nothing.
    ASSERT_NE(style::find_style(shell_.document->sheet, family, "P9999"), nullptr);

    shell::undo(shell_);
    EXPECT_EQ(style::find_style(shell_.document->sheet, family, "P9999"), nullptr);
    // The redone tree holds the style again, so the lookup has to find it without anyone filing it
    // by hand this time.
    shell::redo(shell_);
    EXPECT_NE(style::find_style(shell_.document->sheet, family, "P9999"), nullptr);
}

} // namespace

namespace {

// The document `make run` opens.
TEST_F(DocumentFiles, WelcomeSampleOpensAndSaves) {
    // The samples folder is reached from the fixtures folder, two levels up.
    const fs::path sample = fs::path(QELT_FIXTURES_DIR) / ".." / ".." / "samples" / "welcome.odt";
    open(sample);
    ASSERT_TRUE(shell_.document) << shell_.error_notice.value_or("");
    // The title, the styles and the picture are those of this very sample, so changing the sample
    // may mean changing these checks. The save goes to the temporary folder and leaves the sample
    // untouched.
    EXPECT_EQ(shell_.document->meta.title, std::optional<std::string>("Welcome to qelt"));
    EXPECT_TRUE(shell_.document->styles);
    EXPECT_NE(package::find_part(shell_.document->package.parts, "Pictures/pages.png"), nullptr);
    in_frame([&](gui::Frame&) { EXPECT_TRUE(shell::save_document(shell_, dir_ / "w.odt")); });
}

} // namespace
