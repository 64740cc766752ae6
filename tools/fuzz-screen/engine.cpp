/*
 * Drives a fuzz target: run_loop() mutates inputs, runs them through execute() and keeps those
 * that reach new coverage, while run_files() replays given files and prints their times. The
 * compiler's per-block callback counts edges in hits, and after each run merge_coverage() folds
 * them into seen and clears them. Targets mark their phases with step_begin() and step_end(),
 * which feed the slow-step list and the crash message. In the loop a death callback and a watchdog
 * thread write out current_input when the process dies or a run hangs, so execute() has to set
 * that input before it starts the target.
 */
#include "engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

// --- coverage --------------------------------------------------------------------------------

namespace {
// Has to stay a power of two: MAP_SIZE - 1 is the index mask, and the xor of two masked values
// then stays within the map.
constexpr std::size_t MAP_SIZE = 1 << 16;
std::array<std::uint8_t, MAP_SIZE> hits{};
std::uintptr_t previous_location = 0;
} // namespace

// GCC's -fsanitize-coverage=trace-pc calls this at every basic block of the instrumented code.
extern "C" void __sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // Folds the address to 16 bits: 0x401234 ^ 0x40 = 0x401274, masked 0x1274. Mixed with the
    // previous block's value, it selects a cell for the step between two blocks; different steps
    // can share one.
    std::uintptr_t location = (pc ^ (pc >> 16)) & (MAP_SIZE - 1);
    std::uint8_t& cell = hits[location ^ previous_location];
    // Stops at 255, since wrapping to 0 would make a busy edge look unvisited.
    cell = static_cast<std::uint8_t>(cell + (cell != 255));
    // The shift makes A to B differ from B to A, and keeps a block that repeats itself from always
    // landing in cell 0.
    previous_location = location >> 1;
}

// AddressSanitizer calls this at startup. handle_abort turns an abort() into a report, which
// reaches the death callback, and allocator_may_return_null=0 makes an oversized allocation fatal
// instead of returning null.
extern "C" const char* __asan_default_options() {
    return "handle_abort=1:detect_leaks=0:hard_rss_limit_mb=6000:malloc_limit_mb=3000:"
           "allocator_may_return_null=0:print_summary=1";
}
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
// Weak, so the program links without a sanitizer runtime; the address is then null, and run_loop()
// tests for that.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace fuzz {
namespace {

std::array<std::uint8_t, MAP_SIZE> seen{};

// Gives each range of counts its own bit, so only a change of scale is new: 40 and 50 passes both
// give 64, while 10 gives 16.
std::uint8_t bucket(std::uint8_t count) {
    if (count == 0) {
        return 0;
    }
    if (count <= 3) {
        return static_cast<std::uint8_t>(1u << (count - 1));
    }
    if (count <= 7) {
        return 8;
    }
    if (count <= 15) {
        return 16;
    }
    if (count <= 31) {
        return 32;
    }
    if (count <= 127) {
        return 64;
    }
    return 128;
}

// Folds the last run's hits into `seen`; true when it reached something new.
bool merge_coverage() {
    // Clearing each cell and previous_location on the way lets the next run count from zero, so
    // this has to follow every run. Example: seen 1 and 5 hits, whose bucket is 8, give 9 and
    // count as new.
    bool fresh = false;
    for (std::size_t i = 0; i < MAP_SIZE; ++i) {
        if (hits[i] == 0) {
            continue;
        }
        std::uint8_t b = bucket(hits[i]);
        if ((seen[i] | b) != seen[i]) {
            seen[i] |= b;
            fresh = true;
        }
        hits[i] = 0;
    }
    previous_location = 0;
    return fresh;
}

std::size_t edges_seen() {
    return static_cast<std::size_t>(
        std::count_if(seen.begin(), seen.end(), [](std::uint8_t b) { return b != 0; }));
}

// --- the input being run, for the death callback and the watchdog ---------------------------

std::string current_input;
// Stays empty until run_loop() sets it, which turns dump_current() off during run_files().
std::filesystem::path crash_dir;
std::atomic<std::int64_t> run_started_ns{0};
std::atomic<bool> in_run{false};
std::mutex step_mutex;
std::string step_name;
std::chrono::steady_clock::time_point step_started;
double slow_limit = 1.0;
std::vector<std::pair<std::string, double>> slow_steps;
std::atomic<std::uint64_t> executions_so_far{0};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string hex_hash(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Async-signal-unsafe, but the process is dying anyway.
void dump_current(const char* kind) {
    if (crash_dir.empty() || !in_run.load()) {
        return;
    }
    std::filesystem::path path = crash_dir / (std::string(kind) + "-" + hex_hash(current_input));
    int fd = ::creat(path.c_str(), 0644);
    if (fd >= 0) {
        std::size_t done = 0;
        // write() may take only part of the bytes, so it is repeated until all are out or it
        // fails.
        while (done < current_input.size()) {
            ssize_t n = ::write(fd, current_input.data() + done, current_input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    std::fprintf(stderr, "\n==fuzz-screen== %s input written to %s (step: %s) after %llu execs\n",
                 kind, path.c_str(), step_name.c_str(),
                 static_cast<unsigned long long>(executions_so_far.load()));
}

void on_death() {
    dump_current("crash");
}

// Polls every 250 ms, so a hang is caught about a quarter second past the limit at the latest. A
// stuck target cannot be interrupted from here, so the process ends with _Exit, which skips
// destructors and exit handlers.
void watchdog(double hang_seconds) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!in_run.load()) {
            continue;
        }
        double elapsed = static_cast<double>(now_ns() - run_started_ns.load()) / 1e9;
        if (elapsed > hang_seconds) {
            dump_current("hang");
            std::fflush(stderr);
            std::_Exit(77);
        }
    }
}

// --- mutations ---------------------------------------------------------------------------------

const std::vector<std::string> INTERESTING = {
    "\xff",
    "\xc0\x80",
    "\xed\xa0\x80",
    "\xed\xbf\xbf",
    "\xf4\x90\x80\x80",
    "\xe2\x80\xae",
    "\xe2\x80\xad",
    "\xe2\x81\xa6",
    "\xe2\x81\xa9",
    "\xcc\x81",
    "\xe2\x80\x8b",
    "\xef\xbb\xbf",
    "\n",
    "\r\n",
    "\t",
    "\x00",
    "\xf0\x9f\x98\x80",
    "\xd8\xa7",
    "\xe0\xa4\x95\xe0\xa5\x8d",
    "\xef\xbf\xbf",
    "0",
    "-1",
    "4294967295",
    "99999999999",
    "1e308",
    "NaN",
    "inf",
    "-0",
    "0.0000001",
};

void byte_mutation(std::string& s, Rng& rng, const std::vector<std::string>& corpus) {
    switch (below(rng, 9)) {
    case 0: // flip a bit
        if (!s.empty()) {
            s[below(rng, s.size())] ^= static_cast<char>(1u << below(rng, 8));
        }
        break;
    case 1: // random byte
        if (!s.empty()) {
            s[below(rng, s.size())] = static_cast<char>(below(rng, 256));
        }
        break;
    case 2: // insert random bytes
        s.insert(below(rng, s.size() + 1), random_bytes(rng, 1 + below(rng, 8)));
        break;
    case 3: { // delete a range
        if (s.empty()) {
            break;
        }
        std::size_t at = below(rng, s.size());
        // The length is held to what follows at: with 10 bytes and at = 7, 1 to 3 are deleted.
        s.erase(at, 1 + below(rng, std::min<std::size_t>(s.size() - at, 64)));
        break;
    }
    case 4: { // duplicate a range
        if (s.empty()) {
            break;
        }
        std::size_t at = below(rng, s.size());
        std::string piece = s.substr(at, 1 + below(rng, std::min<std::size_t>(s.size() - at, 256)));
        s.insert(below(rng, s.size() + 1), piece);
        break;
    }
    case 5: // interesting token
        s.insert(below(rng, s.size() + 1), INTERESTING[below(rng, INTERESTING.size())]);
        break;
    case 6: { // splice with another input
        if (corpus.empty()) {
            break;
        }
        const std::string& other = corpus[below(rng, corpus.size())];
        if (other.empty()) {
            break;
        }
        std::size_t at = below(rng, other.size());
        s.insert(below(rng, s.size() + 1),
                 other.substr(at, 1 + below(rng, std::min<std::size_t>(other.size() - at, 512))));
        break;
    }
    case 7: // overwrite with a copy of itself elsewhere
        if (s.size() > 2) {
            std::size_t from = below(rng, s.size());
            std::size_t to = below(rng, s.size());
            // Held to the space behind both positions, so the size stays the same: 20 bytes, from
            // 15, to 4 gives 5 at most. memmove is used because the ranges may overlap.
            std::size_t n = std::min({s.size() - from, s.size() - to, 1 + below(rng, 32)});
            std::memmove(s.data() + to, s.data() + from, n);
        }
        break;
    default: // arithmetic on a byte
        if (!s.empty()) {
            s[below(rng, s.size())] += static_cast<char>(static_cast<int>(below(rng, 70)) - 35);
        }
        break;
    }
}

struct RunResult {
    bool fresh = false;
    double seconds = 0;
};

// The input is copied first, because dump_current() reads it from the watchdog thread or a dying
// process.
RunResult execute(const Target& target, const std::string& input) {
    current_input = input;
    {
        std::lock_guard lock(step_mutex);
        slow_steps.clear();
    }
    // The start time is stored before in_run, or the watchdog could measure a new run from the
    // previous run's start.
    run_started_ns.store(now_ns());
    in_run.store(true);
    target.run(input);
    in_run.store(false);
    double seconds = static_cast<double>(now_ns() - run_started_ns.load()) / 1e9;
    return {merge_coverage(), seconds};
}

} // namespace

// Steps do not nest: there is one name and one start time, and a second call replaces them.
void step_begin(std::string_view name) {
    std::lock_guard lock(step_mutex);
    step_name = name;
    step_started = std::chrono::steady_clock::now();
}

void step_end() {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - step_started).count();
    std::lock_guard lock(step_mutex);
    if (seconds > slow_limit) {
        slow_steps.emplace_back(step_name, seconds);
    }
}

// Runs until the duration is over and returns the number of mutated runs; seed runs are not
// counted. The deadline is tested between runs, so the last one may pass it.
std::uint64_t run_loop(const Target& target, const Options& options) {
    std::filesystem::path corpus_dir = options.out / "corpus";
    std::filesystem::path slow_dir = options.out / "slow";
    crash_dir = options.out / "crashes";
    for (const auto& dir : {corpus_dir, slow_dir, crash_dir}) {
        std::filesystem::create_directories(dir);
    }
    slow_limit = options.slow_seconds;
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(on_death);
    }
    std::thread(watchdog, options.hang_seconds).detach();

    Rng rng(options.seed);
    std::vector<std::string> corpus = target.seeds();
    // Inputs kept by earlier runs of the loop come back.
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t slow_written = 0;
    auto report_slow = [&](const std::string& input) {
        std::lock_guard lock(step_mutex);
        if (slow_steps.empty()) {
            return;
        }
        std::string name = hex_hash(input);
        // Beyond 200 files, slow steps are still printed but their inputs are no longer saved.
        if (slow_written < 200) {
            write_file(slow_dir / ("slow-" + name), input);
            ++slow_written;
        }
        for (const auto& [step, seconds] : slow_steps) {
            std::fprintf(stderr, "==fuzz-screen== slow step %s: %.2f s (slow-%s, %zu bytes)\n",
                         step.c_str(), seconds, name.c_str(), input.size());
        }
    };
    // Running the whole corpus first fills seen, so that later only coverage beyond it counts as
    // new. The results are ignored, as these inputs are already kept.
    for (const std::string& seed : corpus) {
        execute(target, seed);
        report_slow(seed);
    }
    std::fprintf(stderr, "==fuzz-screen== %s: %zu seeds, %zu edges\n", target.name.c_str(),
                 corpus.size(), edges_seen());

    auto start = std::chrono::steady_clock::now();
    auto last_report = start;
    std::uint64_t executions = 0;
    while (std::chrono::steady_clock::now() - start < options.duration) {
        // Needs at least one seed or saved input to draw from.
        std::string child = corpus[below(rng, corpus.size())];
        // One to six changes are stacked; about a third come from the target's own mutate, if it
        // has one.
        std::size_t steps = 1 + below(rng, 6);
        for (std::size_t i = 0; i < steps; ++i) {
            if (target.mutate && below(rng, 3) == 0) {
                target.mutate(child, rng, corpus);
            } else {
                byte_mutation(child, rng, corpus);
            }
        }
        if (child.size() > target.max_size) {
            child.resize(target.max_size);
        }
        RunResult result = execute(target, child);
        ++executions;
        executions_so_far.store(executions);
        report_slow(child);
        if (result.fresh) {
            // Named by hash, so equal inputs share a file. Written before the move, which gives up
            // child's contents.
            write_file(corpus_dir / hex_hash(child), child);
            corpus.push_back(std::move(child));
        }
        auto now = std::chrono::steady_clock::now();
        if (now - last_report > std::chrono::seconds(30)) {
            last_report = now;
            double elapsed = std::chrono::duration<double>(now - start).count();
            std::fprintf(stderr,
                         "==fuzz-screen== %s: %llu execs in %.0f s, corpus %zu, edges %zu\n",
                         target.name.c_str(), static_cast<unsigned long long>(executions), elapsed,
                         corpus.size(), edges_seen());
        }
    }
    std::fprintf(stderr, "==fuzz-screen== %s: done, %llu execs, corpus %zu, edges %zu\n",
                 target.name.c_str(), static_cast<unsigned long long>(executions), corpus.size(),
                 edges_seen());
    return executions;
}

// Runs each file once, starting neither the watchdog nor the death callback, and returns 0. A
// directory adds its entries, one level deep.
int run_files(const Target& target, const std::vector<std::filesystem::path>& files) {
    slow_limit = 0.0; // report every step's time
    std::vector<std::filesystem::path> all;
    for (const auto& f : files) {
        if (std::filesystem::is_directory(f)) {
            for (const auto& entry : std::filesystem::directory_iterator(f)) {
                all.push_back(entry.path());
            }
        } else {
            all.push_back(f);
        }
    }
    // Directory order is unspecified; sorting keeps the output comparable between runs.
    std::sort(all.begin(), all.end());
    for (const auto& path : all) {
        std::ifstream in(path, std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        RunResult result = execute(target, input);
        double worst = 0;
        std::string worst_step;
        // execute() emptied the list before the run, so it holds this input's steps only; with
        // none recorded, the name stays empty and the time 0.
        for (const auto& [step, seconds] : slow_steps) {
            if (seconds > worst) {
                worst = seconds;
                worst_step = step;
            }
        }
        std::printf("%s: %.3f s (slowest step %s %.3f s)\n", path.c_str(), result.seconds,
                    worst_step.c_str(), worst);
        if (std::getenv("FUZZ_SCREEN_STEPS") != nullptr) {
            for (const auto& [step, seconds] : slow_steps) {
                std::printf("  %s %.3f s\n", step.c_str(), seconds);
            }
        }
    }
    return 0;
}

} // namespace fuzz
