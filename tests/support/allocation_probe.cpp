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

namespace {

void* allocate(std::size_t size) noexcept {
    std::size_t seen = largest_allocation.load();
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
// The standard library's temporary buffers (std::stable_sort) come from here; they are freed
// through the replaced operator delete, so they must be allocated with malloc too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
