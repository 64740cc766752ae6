#include "allocation_probe.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair operator new with free() on purpose; g++ sees only the calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> largest_allocation{0};
}

namespace allocation_probe {

void reset() {
    largest_allocation = 0;
}
std::size_t largest() {
    return largest_allocation.load();
}

} // namespace allocation_probe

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
