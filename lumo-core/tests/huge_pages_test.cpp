/*
 * Checks that map_huge_aligned returns zeroed, writable memory on a huge-page boundary, and that
 * advise_huge_pages leaves a buffer's contents alone.
 */
#include "huge_pages.hpp"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

using namespace lumo;

namespace {

TEST(HugePages, MappedMemoryIsAlignedZeroedAndWritable) {
    constexpr std::size_t bytes = 2 * memory::HUGE_PAGE_BYTES;
    void* p = memory::map_huge_aligned(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % memory::HUGE_PAGE_BYTES, 0u);
    auto* bytes_at = static_cast<unsigned char*>(p);
    EXPECT_EQ(bytes_at[0], 0);
    // The zero checks have to come before the memset, and the last byte shows that the second page
    // is mapped as well.
    EXPECT_EQ(bytes_at[bytes - 1], 0);
    std::memset(p, 0xAB, bytes);
    EXPECT_EQ(bytes_at[bytes / 2], 0xAB);
    ::munmap(p, bytes);
}

TEST(HugePages, AdviceLeavesTheBufferAsItIs) {
    // Small and unaligned buffers alike: the advice is a hint and changes no byte.
    for (const std::size_t size : {std::size_t{16}, std::size_t{5} << 20}) {
        std::string buffer(size, 'x');
        memory::advise_huge_pages(buffer.data() + 1, size - 1);
        // The comparison covers the first byte too, which lies outside the advised range.
        EXPECT_EQ(buffer, std::string(size, 'x')) << size;
    }
}

} // namespace
