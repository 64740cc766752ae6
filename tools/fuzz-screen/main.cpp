// fuzz-screen: a mutation loop over the screen side.
//
//   fuzz-screen fuzz layout|document OUT_DIR [SECONDS] [SEED]
//   fuzz-screen run layout|document FILE_OR_FOLDER...

#include "targets.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

// Returns 2 on a usage error, the result of run_files when replaying, and 0 once the loop has
// ended.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s fuzz layout|document OUT_DIR [SECONDS] [SEED]\n"
                     "       %s run layout|document FILE_OR_FOLDER...\n",
                     argv[0], argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    std::string which = argv[2];
    fuzz::Target target = which == "layout" ? fuzz::layout_target() : fuzz::document_target();
    if (mode == "run") {
        // Everything from argv[3] on is a path, so one call can replay several files and folders.
        std::vector<std::filesystem::path> files(argv + 3, argv + argc);
        return fuzz::run_files(target, files);
    }
    fuzz::Options options;
    options.out = argv[3];
    // Without these arguments the defaults of Options hold: 600 seconds and seed 1.
    if (argc > 4) {
        options.duration = std::chrono::seconds(std::atoll(argv[4]));
    }
    if (argc > 5) {
        options.seed = std::strtoull(argv[5], nullptr, 10);
    }
    std::uint64_t executions = fuzz::run_loop(target, options);
    // The cast matches %llu whatever type std::uint64_t stands for.
    std::printf("%llu executions\n", static_cast<unsigned long long>(executions));
    return 0;
}
