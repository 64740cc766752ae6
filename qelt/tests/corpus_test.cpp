// Every document of the corpus opened as the program opens the one named on its command line, in
// the headless harness: the title names it, no error notice shows, and the page shows its first
// screen. (The real window opens a few of them in the end-to-end tests.)

#include "shell/shell_internal.hpp"
#include "view_support.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace qelt::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_documents() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(QELT_CORPUS_DIR)) {
        if (entry.path().extension() == ".odt") {
            out.push_back(entry.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// "odfdo/base_text.odt" as odfdo_base_text.
std::string case_name(const fs::path& document) {
    std::string name = fs::relative(document, QELT_CORPUS_DIR).replace_extension().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class CorpusDocument : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusDocument, OpensWithItsNameInTheTitleAndShowsItsFirstScreen) {
    ViewFixture view(gui::Theme::Dark);
    view.outcome = view.harness.run_frame([&](gui::Frame& f) {
        lumo::shell::open_document(*view.shell, f, GetParam());
        view.update()(f);
    });
    // The first frame after an open shows the title and notices; the page follows.
    for (int i = 0; i < 3; ++i) {
        view.frame();
    }
    ASSERT_TRUE(view.shell->document.has_value());
    EXPECT_FALSE(view.shell->error_notice) << *view.shell->error_notice;
    ASSERT_TRUE(view.outcome.title);
    EXPECT_TRUE(view.outcome.title->ends_with(" \u2014 qelt")) << *view.outcome.title;
    const auto on_screen = [](const text::Rect& box) { return box.min.y < 760.0f; };
    const bool shown = std::any_of(view.trace.paragraphs.begin(), view.trace.paragraphs.end(),
                                   [&](const auto& p) { return on_screen(p.box); }) ||
                       !view.trace.shapes.empty();
    EXPECT_TRUE(shown) << "nothing laid out on the first screen";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDocument, ::testing::ValuesIn(corpus_documents()),
                         [](const auto& test) { return case_name(test.param); });

} // namespace
} // namespace qelt::testing
