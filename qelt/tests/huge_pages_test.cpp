// When the program starts itself again to have the allocator ask for huge pages, and with what.

#include "qelt/huge_pages.hpp"

#include <gtest/gtest.h>

namespace qelt::testing {
namespace {

// Feeds pairs of already set tunables and kernel mode text to one function and compares the
// tunables it returns, if any.
TEST(HugePages, TunablesToStartWith) {
    // The kernel puts brackets around the mode in force, here madvise.
    constexpr std::string_view MADVISE = "always [madvise] never\n";
    struct Case {
        const char* name;
        // Unset and empty are separate cases, but both want the setting alone, with no leading
        // colon.
        std::optional<std::string_view> present;
        std::string_view mode;
        // Holds nullopt where no new start is wanted, as when hugetlb is already set, which keeps
        // a restarted program from starting again.
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"unset, kernel asks to be asked", std::nullopt, MADVISE, "glibc.malloc.hugetlb=1"},
        {"empty", "", MADVISE, "glibc.malloc.hugetlb=1"},
        {"other tunables kept", "glibc.malloc.arena_max=2", MADVISE,
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"already set: started again, or the user's choice", "glibc.malloc.hugetlb=0", MADVISE,
         std::nullopt},
        {"the kernel gives them to everyone", std::nullopt, "[always] madvise never\n",
         std::nullopt},
        {"the kernel gives none", std::nullopt, "always madvise [never]\n", std::nullopt},
        {"no such file", std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(huge_pages::tunables_to_start_with(c.present, c.mode), c.want) << c.name;
    }
}

} // namespace
} // namespace qelt::testing
