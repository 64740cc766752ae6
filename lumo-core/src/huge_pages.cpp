/*
 * Asks the Linux kernel to back large memory ranges with huge pages, either for memory that
 * already exists or for a new mapping aligned to them. The advice is a hint whose result is
 * ignored, so the memory works the same if it is refused.
 */
#include "huge_pages.hpp"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace lumo::memory {

void advise_huge_pages(const void* data, std::size_t size) {
    if (size < 2 * HUGE_PAGE_BYTES) {
        return;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down, so only whole huge pages inside the range are advised.
    // With a page of 4, address 5 and size 10 give 8 to 12. The masks need a power of two.
    const std::uintptr_t begin = (at + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    const std::uintptr_t end = (at + size) & ~(HUGE_PAGE_BYTES - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

// The caller owns the mapping and releases it with munmap and the same size. bytes should be a
// multiple of the system page size, as munmap rejects an unaligned tail address.
void* map_huge_aligned(std::size_t bytes) {
    // Mapped with room to spare so that an aligned run fits; the rest is given back.
    const std::size_t mapped = bytes + HUGE_PAGE_BYTES;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > begin) {
        ::munmap(p, aligned - begin);
    }
    if (const std::uintptr_t tail = begin + mapped - (aligned + bytes); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    }
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

} // namespace lumo::memory
