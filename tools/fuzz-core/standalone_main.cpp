// The driver of a fuzz target where the compiler has no libFuzzer (g++): runs every input
// given, then, with -runs=N or -max_total_time=S, mutates them at random. No coverage
// feedback, so it finds less than libFuzzer; the sanitizers still catch what it reaches. An
// input that crashes, breaks an invariant or runs past -timeout=S is written to
// crash-<n> or timeout-<n> in the working folder.
//
//   fuzz-core-TARGET [-runs=N] [-max_total_time=S] [-timeout=S] [-seed=N] FILE_OR_DIR...

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sanitizer/common_interface_defs.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Loads the inputs named on the command line into memory, hands them one by one to the fuzz
// target, and can then go on with mutated copies until a count or a time runs out. Replay and
// mutation share one lambda in main, which publishes the input through g_current and sets an alarm
// around the call. The death callback and the signal handlers read that pointer to save the input
// at fault, so they are installed before the first run. The loaded inputs also form the pool that
// mutate splices from; mutants are not added to it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Points at the input now being run and owns nothing, so that string must outlive the call. It is
// null between runs, which makes save_current do nothing when the process dies outside the target.
const std::string* g_current = nullptr;

void save_current(const char* kind) {
    if (g_current == nullptr) {
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s-%d", kind, static_cast<int>(getpid()));
    // The name holds the process id, for example crash-4321, so parallel runs in one folder keep
    // apart, while a second save of the same kind in this process overwrites the first.
    if (FILE* f = std::fopen(name, "wb")) {
        std::fwrite(g_current->data(), 1, g_current->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz-core: input written to %s\n", name);
    }
}

void on_death() {
    save_current("crash");
}
void on_abort(int) {
    save_current("crash");
    // The default action has to be restored before aborting again; otherwise the second SIGABRT
    // would come back to this handler instead of ending the process.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}
void on_alarm(int) {
    save_current("timeout");
    // Ends the process at once, without running destructors or exit handlers, since the target is
    // still stuck in the middle of its work.
    std::_Exit(70);
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Copies the raw bytes, zeros included. A file that cannot be opened yields an empty string,
    // not an error.
    out << in.rdbuf();
    return out.str();
}

void mutate(std::string& s, const std::vector<std::string>& pool, std::mt19937_64& rng) {
    // Gives an index from 0 to n-1; the test for zero avoids a division by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    static const char* const kTokens[] = {"<",
                                          ">",
                                          "</",
                                          "/>",
                                          "&",
                                          "&#",
                                          ";",
                                          "\"",
                                          "'",
                                          "<![CDATA[",
                                          "]]>",
                                          "<!--",
                                          "-->",
                                          "<?",
                                          "?>",
                                          "xmlns:",
                                          "text:",
                                          "<text:p>",
                                          "<text:s text:c=\"",
                                          "\xEF\xBF\xBF",
                                          "\xFF",
                                          "PK\x03\x04",
                                          "PK\x01\x02",
                                          "PK\x05\x06"};
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < steps; ++k) {
        switch (rng() % 7) {
        case 0:
            if (!s.empty()) {
                s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
            }
            break;
        case 1:
            if (!s.empty()) {
                s[pick(s.size())] = static_cast<char>(rng());
            }
            break;
        case 2: {
            const std::size_t at = pick(s.size() + 1);
            const std::size_t n = 1 + pick(8);
            std::string bytes;
            for (std::size_t i = 0; i < n; ++i) {
                bytes += static_cast<char>(rng());
            }
            s.insert(at, bytes);
            break;
        }
        case 3:
            if (!s.empty()) {
                const std::size_t at = pick(s.size());
                // The length is limited to what is left after the position: with 10 bytes and at =
                // 7, min(64, 3) is 3, so 1 to 3 bytes go.
                s.erase(at, 1 + pick(std::min<std::size_t>(64, s.size() - at)));
            }
            break;
        case 4:
            if (!s.empty()) {
                const std::size_t at = pick(s.size());
                const std::size_t n = 1 + pick(std::min<std::size_t>(64, s.size() - at));
                const std::string piece = s.substr(at, n);
                s.insert(pick(s.size() + 1), piece);
            }
            break;
        case 5:
            s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]);
            break;
        default:
            if (!pool.empty()) {
                const std::string& other = pool[pick(pool.size())];
                if (!other.empty()) {
                    const std::size_t at = pick(other.size());
                    s.insert(
                        pick(s.size() + 1),
                        other.substr(at, 1 + pick(std::min<std::size_t>(256, other.size() - at))));
                }
            }
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    long long runs = 0;
    long long max_time = 0;
    unsigned timeout = 10;
    std::uint64_t seed = 1;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::atoll(arg.c_str() + 6);
        } else if (arg.rfind("-max_total_time=", 0) == 0) {
            max_time = std::atoll(arg.c_str() + 16);
        } else if (arg.rfind("-timeout=", 0) == 0) {
            timeout = static_cast<unsigned>(std::atoi(arg.c_str() + 9));
        } else if (arg.rfind("-seed=", 0) == 0) {
            seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(read_all(entry.path()));
                }
            }
        } else {
            // Whatever is neither a known option nor a folder is taken as a file path, so a
            // mistyped option becomes an empty input.
            inputs.push_back(read_all(arg));
        }
    }
    __sanitizer_set_death_callback(on_death);
    std::signal(SIGABRT, on_abort);
    std::signal(SIGALRM, on_alarm);

    auto run_one = [&](const std::string& input) {
        g_current = &input;
        // The alarm covers this one call and is cancelled right after it, so the limit is per
        // input and not for the whole run. A timeout of 0 sets no alarm at all.
        alarm(timeout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        alarm(0);
        g_current = nullptr;
    };
    for (const std::string& input : inputs) {
        run_one(input);
    }
    std::fprintf(stderr, "fuzz-core: %zu inputs replayed\n", inputs.size());
    if (runs == 0 && max_time == 0) {
        return 0;
    }
    if (inputs.empty()) {
        // One empty input keeps the modulo below from dividing by zero; the insert cases of mutate
        // can grow it from nothing.
        inputs.emplace_back();
    }
    std::mt19937_64 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long long done = 0;
    for (; runs == 0 || done < runs; ++done) {
        // The time is checked only between runs, so the last input may overrun it. With both
        // limits given, whichever is reached first ends the loop.
        if (max_time > 0 &&
            std::chrono::steady_clock::now() - start > std::chrono::seconds(max_time)) {
            break;
        }
        std::string input = inputs[static_cast<std::size_t>(rng() % inputs.size())];
        mutate(input, inputs, rng);
        run_one(input);
    }
    std::fprintf(stderr, "fuzz-core: %lld mutated inputs run\n", done);
    return 0;
}
