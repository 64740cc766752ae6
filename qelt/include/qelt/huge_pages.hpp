#pragma once
// Transparent huge pages for the allocator's heap. The C library backs its heap with them only
// when its tunable is set as the process starts, and where the kernel gives them only to those
// who ask ("madvise"), the program starts itself once more with the tunable set.
//
// Measured on this kind of machine (4 KiB pages, the kernel in "madvise" mode): the export of a
// 1,500-page manual 2.45 s → 1.92 s and of the 114-page one 202 → 165 ms; loading a 2,000-page
// book 373 → 269 ms; the peak memory 1 to 6 MiB more. Where the kernel gives huge pages to
// everyone ("always") or to no one ("never"), asking changes nothing, and nothing is done.

#include <optional>
#include <string>
#include <string_view>

namespace qelt::huge_pages {

// The C library's tunable that makes its heap ask for huge pages.
inline constexpr std::string_view TUNABLE = "glibc.malloc.hugetlb=1";

// The GLIBC_TUNABLES value to start again with: the present one (none when unset) with TUNABLE
// added, given the kernel's mode as /sys/kernel/mm/transparent_hugepage/enabled states it. None
// when nothing is to be done: the mode is not "madvise", or the huge-page tunable is already set
// (also to another value, which the user chose).
std::optional<std::string> tunables_to_start_with(std::optional<std::string_view> present,
                                                  std::string_view kernel_mode);

// Starts the program again as itself with the huge-page tunable when that helps; returns when it
// does not, or when starting again failed (the program then goes on as it is).
void start_again_with_huge_pages(char** argv);

} // namespace qelt::huge_pages
