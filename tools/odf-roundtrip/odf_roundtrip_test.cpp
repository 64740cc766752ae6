// Every document of the corpus goes through odf-roundtrip; the two packages are then compared
// with libzip directly, independently of the program's own package reader.

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zip.h>

// POSIX leaves this declaration to the program; it hands the test's own environment to the child
// process.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Paths are relative to the corpus directory, which keeps test names short; the test puts the
// directory in front again. They are sorted because directory iteration has no fixed order.
std::vector<std::string> corpus_documents() {
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code, a corpus directory that cannot be opened gives an empty list instead of
    // an exception while the tests are being registered.
    for (const auto& entry : fs::recursive_directory_iterator(QELT_CORPUS_DIR, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".odt") {
            paths.push_back(fs::relative(entry.path(), QELT_CORPUS_DIR).string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Runs odf-roundtrip with its standard output and error sent to `output`.
int run(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    // The array holds pointers into the strings of `args`, which must stay unchanged until the
    // spawn, and it has to end with a null pointer. The casts are there because `posix_spawn`
    // takes non-const `char*`.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ODF_ROUNDTRIP_PROGRAM));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the file first, then 2 is made a copy of it.
    // The other way round, standard error would keep going to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, ODF_ROUNDTRIP_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status lies between 0 and 255, so -1 stands apart from it. It means that the program
    // did not start or did not exit normally, for example because a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::string data;
};

// Reads each entry, unpacked, into memory in the order of the archive's directory, which the test
// compares as well.
std::vector<Entry> entries_of(const std::string& path) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // `ASSERT_NE` can be used only in functions that return void, so the failure is recorded here
    // and the null handle is dealt with separately.
    EXPECT_NE(za, nullptr) << path;
    std::vector<Entry> entries;
    if (za == nullptr) {
        return entries;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // The buffer gets its full unpacked size beforehand, so the read below can be checked
        // against it and a short read is reported.
        Entry e{st.name, st.comp_method, std::string(st.size, '\0')};
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            EXPECT_EQ(zip_fread(f, e.data.data(), e.data.size()),
                      static_cast<zip_int64_t>(e.data.size()));
            zip_fclose(f);
        }
        entries.push_back(std::move(e));
    }
    // Releases the archive without writing anything back.
    zip_discard(za);
    return entries;
}

class CorpusRoundTrip : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(CorpusRoundTrip, KeepsEveryUntouchedPartAsItWas) {
    const std::string in = std::string(QELT_CORPUS_DIR) + "/" + GetParam();
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path out_dir =
        fs::temp_directory_path() / ("odf-roundtrip-" + std::to_string(getpid()));
    fs::create_directories(out_dir);
    std::string flat = GetParam();
    // "odfdo/meta.odt" becomes "odfdo_meta.odt", so the output lies directly in `out_dir` and
    // needs no subdirectory.
    std::replace(flat.begin(), flat.end(), '/', '_');
    const std::string out = (out_dir / flat).string();

    ASSERT_EQ(run({in, out}), 0) << in;
    EXPECT_EQ(run({"--info", out}), 0) << "the output does not open again";

    std::vector<Entry> before = entries_of(in);
    std::vector<Entry> after = entries_of(out);
    ASSERT_FALSE(after.empty());
    // The OpenDocument package format wants "mimetype" first and uncompressed, so that the type
    // can be recognised from the start of the file.
    EXPECT_EQ(after.front().name, "mimetype");
    EXPECT_EQ(after.front().method, ZIP_CM_STORE);

    // The original order, with "mimetype" moved to the front.
    std::vector<const Entry*> expected;
    // For example, content.xml, mimetype, styles.xml becomes mimetype, content.xml, styles.xml.
    // The pointers refer to elements of `before`, which must not change while they are in use.
    for (const Entry& e : before) {
        if (e.name == "mimetype") {
            expected.insert(expected.begin(), &e);
        } else {
            expected.push_back(&e);
        }
    }
    // Stops the test on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Entry& a = *expected[i];
        const Entry& b = after[i];
        EXPECT_EQ(b.name, a.name) << i;
        EXPECT_EQ(b.method, a.name == "mimetype" ? ZIP_CM_STORE : a.method) << a.name;
        // These two are serialised again and may differ in their bytes, so just their name,
        // position and compression method are compared.
        if (a.name != "content.xml" && a.name != "styles.xml") {
            // Comparing inside `EXPECT_TRUE` keeps the contents of a part, often binary, out of
            // the failure message.
            EXPECT_TRUE(b.data == a.data) << a.name << " changed";
        }
    }
    fs::remove_all(out_dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::ValuesIn(corpus_documents()),
                         [](const ::testing::TestParamInfo<std::string>& test) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "odfdo/meta.odt" becomes "odfdo_meta_odt". Names must
                             // also be unique: two paths that differ only in replaced characters
                             // would collide.
                             std::string name = test.param;
                             for (char& c : name) {
                                 // The cast is needed because `isalnum` is undefined for negative
                                 // values, which bytes outside ASCII have where `char` is signed.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

TEST(OdfRoundTrip, FailuresPrintTheDocumentErrorAndExitOne) {
    const fs::path dir =
        fs::temp_directory_path() / ("odf-roundtrip-bad-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string text = (dir / "plain.odt").string();
    {
        // The file is closed before the program runs, so its text has left the buffer and can be
        // read.
        std::FILE* f = std::fopen(text.c_str(), "wb");
        std::fputs("just text\n", f);
        std::fclose(f);
    }
    const std::string said = (dir / "said.txt").string();
    EXPECT_EQ(run({text, (dir / "out.odt").string()}, said), 1);
    // The whole output is compared, so a change in the wording of the error, including the detail
    // after the second colon, fails here.
    EXPECT_EQ(slurp(said), "not a readable package: invalid Zip archive: Could not find EOCD\n");
    EXPECT_FALSE(fs::exists(dir / "out.odt"));
    EXPECT_EQ(run({"--info", text}), 1);
    EXPECT_EQ(run({"only-one-argument"}), 2);
    fs::remove_all(dir);
}

TEST(OdfRoundTrip, InfoShowsTypePartsMetadataAndPage) {
    const fs::path dir =
        fs::temp_directory_path() / ("odf-roundtrip-info-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string said = (dir / "info.txt").string();
    ASSERT_EQ(run({"--info", std::string(QELT_CORPUS_DIR) + "/odfdo/meta.odt"}, said), 0);
    const std::string text = slurp(said);
    EXPECT_NE(text.find("media type: application/vnd.oasis.opendocument.text\n"),
              std::string::npos);
    // 39 is the length in bytes of the media type "application/vnd.oasis.opendocument.text", the
    // whole content of that part.
    EXPECT_NE(text.find("  mimetype\tstored\t39\n"), std::string::npos);
    EXPECT_NE(text.find("  Configurations2/floater/\tstored\tdirectory\t0\n"), std::string::npos);
    // The two escapes are the UTF-8 bytes of an e with an acute accent: the title is printed as it
    // is stored, without conversion.
    EXPECT_NE(text.find("  title: Intitul\xC3\xA9\n"), std::string::npos);
    EXPECT_NE(text.find("page layout: 595.247 x 841.861 pt"), std::string::npos);
    fs::remove_all(dir);
}
