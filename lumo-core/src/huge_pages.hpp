#pragma once
// Memory a large document fills once from start to end, offered to the kernel for huge pages:
// faulting a fresh page in costs far more than writing it, and one huge page stands for 512 of
// them. Only hints; where the kernel does not take them, pages come one by one as before.

#include <cstddef>

namespace lumo::memory {

inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// Asks for huge pages for the whole huge pages inside [data, data + size); nothing for a buffer
// smaller than two of them, which gains too little to be worth a system call.
void advise_huge_pages(const void* data, std::size_t size);

// `bytes` (a multiple of HUGE_PAGE_BYTES) of fresh zeroed memory aligned to a huge page, mapped
// apart from malloc and advised as above; throws std::bad_alloc when none can be mapped.
void* map_huge_aligned(std::size_t bytes);

} // namespace lumo::memory
