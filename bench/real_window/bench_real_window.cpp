// The first frame in the real window: the program started afresh on a file for every measure, as
// a user starts it, under a private Xvfb with Mesa's software GL. A fresh process pays for every
// page of memory it touches for the first time, which the headless benchmarks, reusing one heap,
// do not show. Timed from the start of the process to the beginning of its second frame, when the
// first one has been drawn and shown, with the resident memory at that point (rss_MB).
//
// The document is the 114-page manual's body repeated 13 times inside one text:section (about
// 1,500 pages; make-big-doc's manual-in-one-section shape); the anchor is the 114-page manual in
// the same run. Goals: the first frame within 2x the manual's and within 200 MiB resident.
//
// The program here is qelt's own window and shell, started by this benchmark's executable with
// `--first-frame-of FILE`; it reports and closes after its first frame. No session bus is given,
// so the accessibility bridge finds no reader, for both documents alike.

#include "big_doc.hpp"
#include "lumo-ui/i18n.hpp"
#include "qelt/app.hpp"
#include "qelt/huge_pages.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MANUAL_COPIES = 13;
constexpr std::string_view CHILD_FLAG = "--first-frame-of";
constexpr std::string_view REPORT = "FIRST_FRAME ";

double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

// --- the program, in the child -----------------------------------------------------------------

// qelt's shell, reporting when its second frame begins and closing the window then.
class Reporting final : public gui::App {
  public:
    explicit Reporting(std::unique_ptr<gui::App> inner) : inner_(std::move(inner)) {}

    void update(gui::Frame& frame) override {
        if (frames_ == 1) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                Clock::now().time_since_epoch())
                                .count();
            std::printf("%.*s%lld %.1f\n", static_cast<int>(REPORT.size()), REPORT.data(),
                        static_cast<long long>(ns), resident_mb());
            std::fflush(stdout);
            frame.send_close();
        }
        inner_->update(frame);
        if (frames_ == 0) {
            frame.request_repaint();
        }
        ++frames_;
    }

  private:
    std::unique_ptr<gui::App> inner_;
    int frames_ = 0;
};

int first_frame_of(char** argv, const char* file) {
    qelt::huge_pages::start_again_with_huge_pages(argv);
    lumo::i18n::init();
    const std::filesystem::path path(file);
    auto outcome =
        gui::run("qelt", qelt::app::window_options(), [&path](gui::CreationContext& context) {
            return std::make_unique<Reporting>(
                lumo::shell::create_app(context, qelt::app::text_kind(), path));
        });
    if (!outcome) {
        std::fprintf(stderr, "Error: %s\n", outcome.error().text().c_str());
        return 1;
    }
    return 0;
}

// --- the benchmark, in the parent --------------------------------------------------------------

// A private X server with the documents in a folder of its own, for the whole run.
struct Screen {
    pid_t xvfb = -1;
    std::filesystem::path folder;
    std::string error;

    Screen() {
        char name[] = "/tmp/qelt-bench-window-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            error = "no temporary folder";
            return;
        }
        folder = name;
        std::filesystem::create_directories(folder / "config");
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 6);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb",         "-displayfd", "6",   "-screen", "0",
                                      "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            xvfb = -1;
            close(fds[0]);
            error = "Xvfb cannot be started";
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string display;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            display += c;
        }
        close(fds[0]);
        if (display.empty()) {
            error = "Xvfb gave no display";
            return;
        }
        setenv("DISPLAY", (":" + display).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }

    ~Screen() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = folder / name;
        if (!std::filesystem::exists(path)) {
            std::ofstream(path, std::ios::binary) << bytes;
        }
        return path;
    }
};

Screen& screen() {
    static Screen s;
    return s;
}

struct FirstFrame {
    double ms = 0;
    double rss_mb = 0;
};

// Starts the program on `path` and waits for its report and its end.
std::optional<FirstFrame> start_on(const std::filesystem::path& path) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string flag(CHILD_FLAG);
    std::string file = path;
    char* argv[] = {self.data(), flag.data(), file.data(), nullptr};
    pid_t child = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t at = out.find(REPORT);
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    long long ns = 0;
    double rss = 0;
    if (std::sscanf(out.c_str() + at + REPORT.size(), "%lld %lf", &ns, &rss) != 2) {
        return std::nullopt;
    }
    const auto shown = Clock::time_point(std::chrono::nanoseconds(ns));
    return FirstFrame{std::chrono::duration<double, std::milli>(shown - start).count(), rss};
}

void first_frame(benchmark::State& state, const std::string& name, const std::string& bytes) {
    if (!screen().error.empty()) {
        state.SkipWithError(screen().error.c_str());
        return;
    }
    const std::filesystem::path path = screen().file(name, bytes);
    double rss = 0;
    for (auto _ : state) {
        const std::optional<FirstFrame> shown = start_on(path);
        if (!shown) {
            state.SkipWithError("the program did not show its first frame");
            return;
        }
        state.SetIterationTime(shown->ms / 1000.0);
        rss = std::max(rss, shown->rss_mb);
    }
    state.counters["rss_MB"] = rss;
}

void BM_Anchor_ManualFirstFrame(benchmark::State& state) {
    first_frame(state, "manual.odt", big_doc::manual_package());
}
void BM_SectionBodyFirstFrame(benchmark::State& state) {
    static const std::string bytes =
        big_doc::make_package(big_doc::Shape::ManualInOneSection, MANUAL_COPIES);
    first_frame(state, "section-body.odt", bytes);
}

BENCHMARK(BM_Anchor_ManualFirstFrame)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionBodyFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && argv[1] == CHILD_FLAG) {
        return first_frame_of(argv, argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
