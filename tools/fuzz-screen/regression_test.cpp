// Inputs that this driver found (crashes, hangs, slow steps), replayed through the same target
// in the unit suite: tests/fixtures/fuzz-screen/<target>/ holds them, each named after its fault.

#include "targets.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

// Replaying needs neither the loop's step timings nor its coverage map (a build with the
// coverage hook calls this from the libraries under test).
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}

namespace fuzz {
void step_begin(std::string_view) {}
void step_end() {}
} // namespace fuzz

namespace {

void replay(const fuzz::Target& target) {
    const std::filesystem::path dir =
        std::filesystem::path(QELT_FIXTURES_DIR) / "fuzz-screen" / target.name;
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(input.empty());
        target.run(input);
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}

} // namespace

// Among them: glyphs too large for the atlas, repeated thousands of times, were rasterised
// again at every occurrence.
TEST(FuzzScreenRegression, LayoutInputsRunThrough) {
    replay(fuzz::layout_target());
}
