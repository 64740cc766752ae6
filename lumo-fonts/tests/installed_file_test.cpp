// Reading the character map of an installed font file whose table directory lies: ranges past
// the end of the file are refused before anything is allocated for them (found by reading the
// fuzzed reader's file path). This program counts the largest allocation.

#include "allocation_probe.hpp"
#include "lumo-fonts/fonts.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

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
    allocation_probe::reset();
    EXPECT_FALSE(installed_face_has_char(set, 0, U'A'));
    EXPECT_LT(allocation_probe::largest(), std::size_t{1} << 20);
    std::filesystem::remove(pattern);
}

} // namespace
