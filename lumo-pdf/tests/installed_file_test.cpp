// Reading the character map of an installed font file whose table directory lies: ranges past
// the end of the file are refused before anything is allocated for them (found by reading the
// fuzzed reader's file path). This program counts the largest allocation.

#include "lumo-pdf/fonts.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

// The replacements below pair operator new with free() on purpose; g++ sees only the calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> largest_allocation{0};
}

void* operator new(std::size_t size) {
    std::size_t seen = largest_allocation.load();
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace lumo::fonts;

TEST(InstalledFontFile, DirectoryClaimingMoreThanTheFileAllocatesNothingForIt) {
    // Offset table with one directory entry: a 60 MB 'cmap' at offset 28 of a 40-byte file.
    const std::vector<std::uint8_t> font = {0,   1,   0,   0,   0, 1,    0, 16, 0, 0, 0, 0, //
                                            'c', 'm', 'a', 'p', 0, 0,    0, 0,              //
                                            0,   0,   0,   28,  3, 0x93, 0, 0,              //
                                            0,   0,   0,   1,   0, 3,    0, 1,  0, 0, 0, 12};
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qelt-lying-font-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(pattern, std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));

    FaceInfo face;
    face.path = pattern;
    face.families = {"Lying"};
    const SystemFontSet set = font_set_from_faces({face});
    largest_allocation = 0;
    EXPECT_FALSE(installed_face_has_char(set, 0, U'A'));
    EXPECT_LT(largest_allocation.load(), std::size_t{1} << 20);
    std::filesystem::remove(pattern);
}

} // namespace
