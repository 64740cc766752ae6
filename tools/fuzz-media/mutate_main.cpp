// A plain mutation loop for the fuzz drivers where libFuzzer is not at hand (g++): it reads the
// seed files of a folder, then for a given time feeds the driver mutated copies of them. No
// coverage guidance; the sanitizers find the faults. On a crash the input at fault is written
// to crash-<pid> (or the -artifact_prefix= given) first.
//
// Usage: fuzz-NAME CORPUS_FOLDER [-max_total_time=S] [-artifact_prefix=P] [-seed=N]
//        fuzz-NAME FILE...        (runs each file once)
// Unknown -options (libFuzzer's) are ignored.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// Works in one of two modes: a single folder starts timed mutation of the files in it, while any
// other set of paths is replayed once, file by file. Both modes put the bytes into the global
// current before calling the driver, because the signal handler and the sanitizer's death callback
// save whatever it holds. In the timed mode main copies a random pool entry there, lets mutate
// change it in place and sometimes adds the result to the pool. Options are read first and the
// handlers installed next, so that the prefix is settled before anything can be saved.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Being weak, this symbol is null when no sanitizer runtime is linked in, so main tests its
// address before calling it.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes current;
// Put in front of the file name as it stands, so a folder needs its trailing slash: "out/" gives
// out/crash-123, but "out" gives outcrash-123.
std::string artifact_prefix;

void save_current() {
    const std::string path = artifact_prefix + "crash-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(current.data(), 1, current.size(), f);
        std::fclose(f);
        std::fprintf(stderr, "mutate_main: the input at fault is in %s\n", path.c_str());
    }
}

void on_signal(int sig) {
    save_current();
    // With the default action restored, raising the signal again ends the process by that same
    // signal, so the caller sees the true cause of death.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Stream buffer iterators take every byte, white space included. A file that cannot be opened
    // gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lengths are measured with strlen on use, so no token may contain a zero byte; "\\0" is a
// backslash and the digit 0.
const char* const tokens[] = {"\n",
                              "\r\n",
                              "=",
                              " ",
                              "\"",
                              "\\",
                              "\\x",
                              "\\0",
                              "#",
                              "#,",
                              "#~",
                              "msgid ",
                              "msgstr ",
                              "msgstr[0] ",
                              "msgid_plural ",
                              "msgctxt ",
                              "open-in-edit-mode",
                              "true",
                              "\xC2\xA0",
                              "\xE2\x80\xA8",
                              "\xEF\xBB\xBF",
                              "\xF4\x8F\xBF\xBF",
                              "\xFF"};

void mutate(Bytes& b, std::mt19937_64& rng, const std::vector<Bytes>& pool) {
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 8) {
        case 0: // flip a bit
            if (!b.empty()) {
                b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            break;
        case 1: // set a byte
            if (!b.empty()) {
                b[pick(b.size())] = static_cast<std::uint8_t>(rng());
            }
            break;
        case 2: // insert a byte
            // Positions run from 0 to the size inclusive, so this can append and also works on an
            // empty input.
            b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)),
                     static_cast<std::uint8_t>(rng()));
            break;
        case 3: // erase a range
            if (!b.empty()) {
                const std::size_t at = pick(b.size());
                const std::size_t n = 1 + pick(std::min<std::size_t>(16, b.size() - at));
                b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            }
            break;
        case 4: { // insert a token
            const char* t = tokens[pick(std::size(tokens))];
            b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), t, t + std::strlen(t));
            break;
        }
        case 5: // duplicate a range
            // Above 1 MiB (1 << 20 bytes) nothing more is duplicated, which keeps repeated
            // doubling in check.
            if (!b.empty() && b.size() < (1u << 20)) {
                const std::size_t at = pick(b.size());
                const std::size_t n = 1 + pick(std::min<std::size_t>(64, b.size() - at));
                // The range is copied out first, because a vector must not be given iterators into
                // itself to insert.
                Bytes part(b.begin() + static_cast<long>(at),
                           b.begin() + static_cast<long>(at + n));
                b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), part.begin(),
                         part.end());
            }
            break;
        case 6: // splice in part of another seed
            if (!pool.empty()) {
                const Bytes& o = pool[pick(pool.size())];
                if (!o.empty()) {
                    const std::size_t at = pick(o.size());
                    // Takes anything from one byte to the whole rest of the seed: with 10 bytes
                    // and at = 4, 1 to 6 bytes.
                    const std::size_t n = 1 + pick(o.size() - at);
                    b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)),
                             o.begin() + static_cast<long>(at),
                             o.begin() + static_cast<long>(at + n));
                }
            }
            break;
        default: // cut the end
            if (!b.empty()) {
                // The new size is at most one less than the old, so this step really shortens the
                // input and may empty it.
                b.resize(pick(b.size()));
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    // Differs from run to run unless -seed= is given; the last line printed names it, so that a
    // run can be repeated.
    std::uint64_t seed = std::random_device{}();
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("-max_total_time=")) {
            seconds = std::stod(a.substr(16));
        } else if (a.starts_with("-artifact_prefix=")) {
            artifact_prefix = a.substr(17);
        } else if (a.starts_with("-seed=")) {
            seed = std::stoull(a.substr(6));
        } else if (!a.starts_with("-")) {
            inputs.emplace_back(a);
        }
    }
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(save_current);
    }
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        std::signal(sig, on_signal);
    }
    std::vector<Bytes> pool;
    if (inputs.size() == 1 && std::filesystem::is_directory(inputs[0])) {
        for (const auto& e : std::filesystem::directory_iterator(inputs[0])) {
            if (e.is_regular_file()) {
                pool.push_back(read_file(e.path()));
            }
        }
    } else {
        for (const auto& p : inputs) {
            // The bytes go into current rather than a local, so that a crash during replay is
            // saved too.
            current = read_file(p);
            LLVMFuzzerTestOneInput(current.data(), current.size());
        }
        std::printf("ran %zu inputs\n", inputs.size());
        return 0;
    }
    if (pool.empty()) {
        // One empty seed keeps the random choice below from dividing by zero; the inserting steps
        // can build on it.
        pool.emplace_back();
    }
    std::mt19937_64 rng(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 256 runs, which saves time on fast drivers but lets the loop
        // overrun its end by up to one batch.
        for (int k = 0; k < 256; ++k, ++runs) {
            current = pool[static_cast<std::size_t>(rng() % pool.size())];
            mutate(current, rng, pool);
            LLVMFuzzerTestOneInput(current.data(), current.size());
            // Keep some mutants as seeds of their own, so mutations pile up.
            if (rng() % 64 == 0 && pool.size() < 4096 && current.size() < (1u << 16)) {
                // About one mutant in 64 is kept, some 4 a batch. The limits of 4096 entries and
                // less than 64 KiB for a kept mutant bound the memory that this growth can take.
                pool.push_back(current);
            }
        }
    }
    std::printf("Done %llu runs in %.0f second(s) (seed %llu)\n",
                static_cast<unsigned long long>(runs), seconds,
                static_cast<unsigned long long>(seed));
    return 0;
}
