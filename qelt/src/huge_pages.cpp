// Starting the program again with the allocator's huge pages asked for.

#include "qelt/huge_pages.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qelt::huge_pages {

namespace {

constexpr std::string_view HUGE_PAGES_NAME = "glibc.malloc.hugetlb";

} // namespace

std::optional<std::string> tunables_to_start_with(std::optional<std::string_view> present,
                                                  std::string_view kernel_mode) {
    if (kernel_mode.find("[madvise]") == std::string_view::npos) {
        return std::nullopt;
    }
    if (present && present->find(HUGE_PAGES_NAME) != std::string_view::npos) {
        return std::nullopt;
    }
    if (!present || present->empty()) {
        return std::string(TUNABLE);
    }
    return std::string(*present) + ":" + std::string(TUNABLE);
}

void start_again_with_huge_pages(char** argv) {
    std::ifstream mode_file("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string mode((std::istreambuf_iterator<char>(mode_file)),
                           std::istreambuf_iterator<char>());
    const char* present = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunables_to_start_with(
        present ? std::optional<std::string_view>(present) : std::nullopt, mode);
    if (!tunables || setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) {
        return;
    }
    // The same program with the same arguments and process; the tunable, now set, stops a
    // second start. Should it fail, the program goes on without huge pages.
    execv("/proc/self/exe", argv);
    if (present) {
        setenv("GLIBC_TUNABLES", present, 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
}

} // namespace qelt::huge_pages
