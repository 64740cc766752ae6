#pragma once
// A test program that compiles allocation_probe.cpp has its global operator new replaced so it
// records the largest single allocation: a test can then show that a hostile input is refused
// before its buffer is allocated, not after.

#include <cstddef>

namespace allocation_probe {

void reset();
std::size_t largest();

} // namespace allocation_probe
