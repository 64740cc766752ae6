#pragma once
// A small coverage-guided mutation loop (GCC has no libFuzzer): inputs are byte strings, kept in
// an in-memory corpus when they reach new edges; crashes, hangs and slow inputs are written out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using Rng = std::mt19937_64;

struct Target {
    std::string name;
    std::size_t max_size = 1 << 16;
    // Runs one input; `slow_step` is told the name of a step that took longer than the limit.
    std::function<void(std::string_view input)> run;
    std::function<std::vector<std::string>()> seeds;
    // A structure-aware change of `input` (byte-level changes are the engine's own).
    std::function<void(std::string& input, Rng& rng, const std::vector<std::string>& corpus)>
        mutate;
};

struct Options {
    std::chrono::seconds duration{600};
    std::uint64_t seed = 1;
    std::filesystem::path out;  // corpus/, crashes/, slow/ are made below it
    double slow_seconds = 1.0;  // one step (a frame, a layout) slower than this is reported
    double hang_seconds = 20.0; // one input slower than this is killed and written out
};

// Runs the loop; returns the number of executions.
std::uint64_t run_loop(const Target& target, const Options& options);
// Runs files (or every file of folders) once each; prints their step timings.
int run_files(const Target& target, const std::vector<std::filesystem::path>& files);

// Called by targets around each timed step (a frame, a layout).
void step_begin(std::string_view name);
void step_end();

// Byte helpers for targets.
std::size_t below(Rng& rng, std::size_t n); // [0, n), 0 when n is 0
std::string random_bytes(Rng& rng, std::size_t n);

} // namespace fuzz
