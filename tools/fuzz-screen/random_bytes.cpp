// The byte helpers of the targets' mutations, apart from the loop so that replaying targets
// (regression_test.cpp) links them without the loop.

#include "engine.hpp"

namespace fuzz {

std::size_t below(Rng& rng, std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(rng() % n);
}

std::string random_bytes(Rng& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xff);
    }
    return s;
}

} // namespace fuzz
