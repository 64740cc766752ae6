// qelt-fake-portal [--scheme dark|light|none] [--folder DIR]: the fake desktop portal of
// fake_portal.hpp as a program, for end-to-end scripts. With a folder, every file chooser call is
// appended to DIR/calls as its record ("SaveFile name=N folder=F") and answered with the line
// of DIR/answers whose number is then the count of lines in DIR/calls, a file URI (a missing or
// empty line cancels): a script resets the count by removing DIR/calls. Prints "ready" once it
// owns the portal's name; ends when the bus goes away or on SIGTERM.

#include "fake_portal.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sdbus-c++/sdbus-c++.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    std::uint32_t scheme = test_support::NO_PREFERENCE;
    std::optional<std::filesystem::path> folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--scheme") {
            scheme = value == "dark"    ? test_support::PREFER_DARK
                     : value == "light" ? test_support::PREFER_LIGHT
                                        : test_support::NO_PREFERENCE;
        } else if (option == "--folder") {
            folder = value;
        } else {
            std::fprintf(stderr, "usage: qelt-fake-portal [--scheme dark|light|none] "
                                 "[--folder DIR]\n");
            return 2;
        }
    }
    test_support::PortalAnswers answers;
    if (folder) {
        answers = [folder = *folder](const test_support::PortalCall& call,
                                     std::size_t) -> std::optional<std::string> {
            std::ofstream(folder / "calls", std::ios::app) << call.record() << "\n";
            const std::size_t count = lines_of(folder / "calls").size();
            const std::vector<std::string> uris = lines_of(folder / "answers");
            if (count == 0 || count > uris.size() || uris[count - 1].empty()) {
                return std::nullopt;
            }
            return uris[count - 1];
        };
    }
    try {
        test_support::FakePortal portal(scheme, answers);
        std::printf("ready\n");
        std::fflush(stdout);
        portal.serve();
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "qelt-fake-portal: %s\n", e.getMessage().c_str());
        return 1;
    }
    return 0;
}
