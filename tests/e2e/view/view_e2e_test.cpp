// The real program under Xvfb with a private session bus whose fake portal states the colour
// scheme: a few corpus documents open and render, and screenshots show text, labels, borders and
// pictures in the page's colours.

#include "big_doc.hpp"
#include "e2e_process.hpp"
#include "fake_portal.hpp"
#include "image/image.hpp"
#include "lumo-core/package.hpp"
#include "session_bus.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int SCREEN_W = 1000;
constexpr int SCREEN_H = 760;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const std::string& output = "/dev/null") {
    std::vector<std::string> env_strings = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const std::string& x : extra_env) {
            if (entry.substr(0, entry.find('=')) == x.substr(0, x.find('='))) {
                replaced = true;
            }
        }
        if (!replaced) {
            env_strings.push_back(entry);
        }
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Pixel {
    int r, g, b;
};

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    Pixel at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

bool near(Pixel p, Pixel q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
           std::abs(p.b - q.b) <= tolerance;
}

// One X server, and a session bus of its own where the fake portal states the colour scheme.
class Desktop {
  public:
    explicit Desktop(const std::string& scheme) {
        home_ = fs::temp_directory_path() / ("qelt-e2e-" + std::to_string(getpid()) + scheme);
        fs::create_directories(home_);
        std::tie(xvfb_, display_) =
            e2e_test::start_xvfb(std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24");
        // The program reads the colour scheme once at start: the portal answers from here on.
        if (!bus_.address().empty()) {
            portal_.emplace(scheme == "dark" ? test_support::PREFER_DARK
                                             : test_support::PREFER_LIGHT,
                            test_support::PortalAnswers{}, bus_.address());
            portal_->serve_in_background();
        }
    }
    ~Desktop() {
        portal_.reset();
        bus_.stop();
        xvfb_.stop();
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Whether the X server and the bus are there.
    bool ready() const { return !display_.empty() && !bus_.address().empty(); }

    pid_t start(const fs::path& document) {
        return spawn({QELT_PROGRAM, document.string()},
                     {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                      "HOME=" + home_.string(), "XDG_CONFIG_HOME=" + home_.string(),
                      "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1"},
                     (home_ / "qelt.log").string());
    }

    const std::string& display() const { return display_; }

    std::optional<Shot> screenshot(const fs::path& save_as) {
        fs::create_directories(save_as.parent_path());
        pid_t p = spawn({"import", "-display", display_, "-window", "root", save_as.string()}, {});
        int status = 0;
        waitpid(p, &status, 0);
        std::string bytes = read_file(save_as);
        auto decoded = image::decode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!decoded) {
            return std::nullopt;
        }
        return Shot{static_cast<int>(decoded->width), static_cast<int>(decoded->height),
                    std::move(decoded->pixels)};
    }

  private:
    fs::path home_;
    e2e_test::Process xvfb_;
    std::string display_;
    test_support::SessionBus bus_;
    std::optional<test_support::FakePortal> portal_;
};

struct Theme {
    const char* scheme;
    Pixel page;
    Pixel text;
    Pixel error;
};
constexpr Theme DARK{"dark", {30, 30, 30}, {212, 212, 212}, {255, 115, 102}};
constexpr Theme LIGHT{"light", {255, 255, 255}, {0, 0, 0}, {191, 26, 26}};

// The page: the longest run of the page colour across the middle of the window.
struct PageBox {
    int left = 0;
    int right = 0;
};
PageBox find_page(const Shot& shot, const Theme& theme, int y) {
    PageBox best;
    int start = -1;
    for (int x = 0; x <= shot.width; ++x) {
        bool page = x < shot.width && near(shot.at(x, y), theme.page, 2);
        if (page && start < 0) {
            start = x;
        }
        if (!page && start >= 0) {
            if (x - start > best.right - best.left) {
                best = {start, x};
            }
            start = -1;
        }
    }
    return best;
}

int count(const Shot& shot, int x0, int x1, int y0, int y1, auto&& test) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
            n += test(shot.at(x, y)) ? 1 : 0;
        }
    }
    return n;
}

bool error_row_shown(const Shot& shot, const Theme& theme) {
    return count(shot, 0, shot.width, shot.height - 60, shot.height,
                 [&](Pixel p) { return near(p, theme.error, 25); }) > 3;
}

// Runs the program on a document, waits for the page to show, and takes a screenshot.
struct Outcome {
    bool survived = false;
    std::optional<Shot> shot;
};
// Waits until two screenshots in a row are alike with the page in them (across the top, unless
// `page_at_top` is false): the program draws nothing while nothing changes, so the page then shows
// as it stays. The last screenshot, or none when the program ended or the page never settled.
std::optional<Shot> settled_page(Desktop& desktop, const Theme& theme, pid_t qelt,
                                 const fs::path& file, bool page_at_top = true) {
    std::optional<Shot> previous;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(250ms);
        if (!alive(qelt)) {
            return std::nullopt;
        }
        std::optional<Shot> shot = desktop.screenshot(file);
        if (!shot) {
            continue;
        }
        PageBox page = find_page(*shot, theme, 40);
        if (previous && previous->rgba == shot->rgba &&
            (!page_at_top || page.right - page.left > 200)) {
            return shot;
        }
        previous = std::move(shot);
    }
    return previous;
}

Outcome show(Desktop& desktop, const Theme& theme, const fs::path& document,
             const std::string& name) {
    pid_t qelt = desktop.start(document);
    Outcome outcome;
    fs::path file = fs::path(QELT_SCREENSHOT_DIR) / (name + "-" + theme.scheme + ".png");
    // The page is drawn once the document is open; pictures and glyphs may follow in later
    // frames.
    outcome.shot = settled_page(desktop, theme, qelt, file);
    outcome.survived = alive(qelt);
    stop(qelt);
    return outcome;
}

// A few corpus documents: the largest of the small ones (headings, lists, tables, pictures), the
// one with the most pictures, and the long manual. Every document of the corpus opens in the
// headless harness (qelt/tests/corpus_test.cpp).
std::vector<fs::path> some_of_the_corpus() {
    const fs::path corpus(QELT_CORPUS_DIR);
    return {corpus / "odfdo" / "collection.odt", corpus / "odfdo" / "planes.odt",
            corpus / "large" / "nettle-manual.odt"};
}

fs::path write_package(const std::string& name, const std::string& body) {
    std::string content = R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content)"
                          R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
                          R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
                          R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
                          R"( office:version="1.3"><office:body><office:text>)" +
                          body + "</office:text></office:body></office:document-content>";
    std::vector<lumo::Part> parts;
    parts.push_back({"mimetype", "application/vnd.oasis.opendocument.text", true, false});
    parts.push_back({"content.xml", content, false, false});
    auto built = lumo::package::build_package(parts);
    EXPECT_TRUE(built.has_value());
    fs::path path = fs::path(QELT_SCREENSHOT_DIR) / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << *built;
    return path;
}

class ViewE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::system("command -v Xvfb >/dev/null && command -v import >/dev/null && "
                        "command -v dbus-daemon >/dev/null") != 0) {
            GTEST_SKIP() << "Xvfb, ImageMagick's import or dbus-daemon is missing";
        }
    }
};

TEST_F(ViewE2E, CorpusDocumentsOpenAndRender) {
    Desktop desktop(DARK.scheme);
    ASSERT_TRUE(desktop.ready());
    for (const fs::path& document : some_of_the_corpus()) {
        SCOPED_TRACE(document.string());
        Outcome outcome = show(desktop, DARK, document, "corpus-" + document.stem().string());
        EXPECT_TRUE(outcome.survived);
        ASSERT_TRUE(outcome.shot.has_value());
        EXPECT_FALSE(error_row_shown(*outcome.shot, DARK));
        PageBox page = find_page(*outcome.shot, DARK, 40);
        EXPECT_GT(page.right - page.left, 200);
    }
}

class Screens : public ViewE2E, public ::testing::WithParamInterface<Theme> {};

TEST_P(Screens, WelcomeListAndTable) {
    const Theme& theme = GetParam();
    Desktop desktop(theme.scheme);
    ASSERT_TRUE(desktop.ready());
    auto is_text = [&](Pixel p) { return near(p, theme.text, 40); };

    // welcome.odt: text and the picture under the title.
    Outcome welcome = show(desktop, theme, fs::path(QELT_SAMPLES_DIR) / "welcome.odt", "welcome");
    ASSERT_TRUE(welcome.survived);
    ASSERT_TRUE(welcome.shot);
    const Shot& w = *welcome.shot;
    EXPECT_FALSE(error_row_shown(w, theme));
    PageBox page = find_page(w, theme, 40);
    ASSERT_GT(page.right - page.left, 300);
    EXPECT_GT(count(w, page.left, page.right, 0, SCREEN_H, is_text), 500);
    // The picture is pale blue-grey, a colour neither page nor text nor links have.
    EXPECT_GT(count(w, page.left, page.left + 200, 0, SCREEN_H / 2,
                    [](Pixel p) { return p.r > 150 && p.b > p.r + 12 && p.b > 200; }),
              200);

    // list.odt: labels stand in the label column, before the items' text.
    Outcome list = show(desktop, theme, fs::path(QELT_CORPUS_DIR) / "odfdo/list.odt", "list");
    ASSERT_TRUE(list.survived);
    ASSERT_TRUE(list.shot);
    page = find_page(*list.shot, theme, 40);
    ASSERT_GT(page.right - page.left, 300);
    int content_left = page.left + 24;
    EXPECT_GT(count(*list.shot, content_left + 18, content_left + 36, 40, 200, is_text), 10);
    EXPECT_GT(count(*list.shot, content_left + 38, content_left + 120, 40, 200, is_text), 50);

    // table.odt: the cell borders are black lines across the table.
    Outcome table = show(desktop, theme, fs::path(QELT_CORPUS_DIR) / "odfdo/table.odt", "table");
    ASSERT_TRUE(table.survived);
    ASSERT_TRUE(table.shot);
    page = find_page(*table.shot, theme, 40);
    int longest = 0;
    for (int y = 0; y < SCREEN_H; ++y) {
        int run = 0;
        for (int x = page.left; x < page.right; ++x) {
            Pixel p = table.shot->at(x, y);
            run = p.r < 12 && p.g < 12 && p.b < 12 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GT(longest, 300);
}

INSTANTIATE_TEST_SUITE_P(View, Screens, ::testing::Values(LIGHT, DARK),
                         [](const auto& test) { return std::string(test.param.scheme); });

TEST_F(ViewE2E, SurvivesDeepSpansAndHugeRepeats) {
    std::string spans = "<text:p>";
    for (int i = 0; i < 20000; ++i) {
        spans += "<text:span>";
    }
    spans += "deep";
    for (int i = 0; i < 20000; ++i) {
        spans += "</text:span>";
    }
    spans += "</text:p><text:p>after</text:p>";
    std::string repeated =
        R"(<table:table><table:table-column/><table:table-row>)"
        R"(<table:table-cell table:number-columns-repeated="1000000"><text:p>x</text:p>)"
        R"(</table:table-cell></table:table-row></table:table><text:p>after</text:p>)";
    Desktop desktop(DARK.scheme);
    ASSERT_TRUE(desktop.ready());
    for (auto [name, body] :
         {std::pair{"deep-spans.odt", spans}, {"repeated-cell.odt", repeated}}) {
        SCOPED_TRACE(name);
        Outcome outcome = show(desktop, DARK, write_package(name, body), name);
        EXPECT_TRUE(outcome.survived);
        ASSERT_TRUE(outcome.shot);
        EXPECT_FALSE(error_row_shown(*outcome.shot, DARK));
    }
}

// What the program's picture textures may hold together (lumo::pictures::DEFAULT_BUDGET).
constexpr std::size_t PICTURE_BUDGET = std::size_t{256} << 20;

// A figure of /proc/PID/status in bytes (VmRSS, VmHWM), 0 when it cannot be read.
std::size_t process_memory(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return static_cast<std::size_t>(std::atoll(line.c_str() + field.size() + 1)) * 1024;
        }
    }
    return 0;
}

void xdotool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    pid_t p = spawn(command, {"DISPLAY=" + display});
    int status = 0;
    waitpid(p, &status, 0);
}

// Wheel clicks over the middle of the page.
void wheel(const std::string& display, int button, int clicks) {
    xdotool(display, {"mousemove", std::to_string(SCREEN_W / 2), std::to_string(SCREEN_H / 2)});
    xdotool(display,
            {"click", "--repeat", std::to_string(clicks), "--delay", "15", std::to_string(button)});
}

// Pixels of the generated pictures' colours: neither grey like the page and its text, nor pale.
int picture_pixels(const Shot& shot) {
    return count(shot, 0, shot.width, 0, shot.height, [](Pixel p) {
        int hi = std::max({p.r, p.g, p.b});
        int lo = std::min({p.r, p.g, p.b});
        return hi - lo > 60;
    });
}

// Twelve pictures of 2600 x 2600: uploaded whole they would take 324 MiB of textures, more than
// the budget; drawn at their size on the page they take a few MiB, and decoding one at a time
// costs one picture's pixels for a moment.
TEST_F(ViewE2E, LargePicturesScrolledEndToEndStayWithinTheBudget) {
    if (std::system("command -v xdotool >/dev/null") != 0) {
        GTEST_SKIP() << "xdotool is missing";
    }
    const fs::path folder = fs::path(QELT_SCREENSHOT_DIR) / "large-pictures";
    fs::create_directories(folder);
    auto write = [&](const std::string& name, std::size_t pictures) {
        fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            << big_doc::make_package(big_doc::Shape::LargePictures, pictures, 2600);
        return path;
    };
    const fs::path plain = write("no-pictures.odt", 0);
    const fs::path pictures = write("pictures.odt", 12);
    Desktop desktop(LIGHT.scheme);
    ASSERT_TRUE(desktop.ready());

    // The program idle with a document of the same kind without pictures.
    pid_t qelt = desktop.start(plain);
    ASSERT_TRUE(settled_page(desktop, LIGHT, qelt, folder / "plain.png"));
    const std::size_t idle = process_memory(qelt, "VmRSS");
    stop(qelt);
    ASSERT_GT(idle, 0u);

    qelt = desktop.start(pictures);
    std::optional<Shot> top = settled_page(desktop, LIGHT, qelt, folder / "top.png");
    ASSERT_TRUE(top);
    EXPECT_GT(picture_pixels(*top), 10'000);
    // Down to the end in wheel steps, memory read all along.
    std::atomic<bool> scrolling = true;
    std::atomic<std::size_t> most = 0;
    std::thread sampler([&] {
        while (scrolling) {
            most = std::max(most.load(), process_memory(qelt, "VmRSS"));
            std::this_thread::sleep_for(10ms);
        }
    });
    wheel(desktop.display(), 5, 250);
    std::optional<Shot> end = settled_page(desktop, LIGHT, qelt, folder / "end.png", false);
    // And back up to the first picture, dropped or not, which must be drawn again.
    wheel(desktop.display(), 4, 250);
    std::optional<Shot> back = settled_page(desktop, LIGHT, qelt, folder / "back.png", false);
    scrolling = false;
    sampler.join();
    const std::size_t peak = process_memory(qelt, "VmHWM");
    EXPECT_TRUE(alive(qelt));
    stop(qelt);
    ASSERT_TRUE(end);
    ASSERT_TRUE(back);
    EXPECT_TRUE(end->rgba != top->rgba) << "the page did not scroll";
    EXPECT_GT(picture_pixels(*back), 10'000);
    EXPECT_GT(most.load(), 0u);
#ifndef QELT_SANITIZED
    // (The address sanitizer keeps freed memory aside for a while, so it is not measured there.)
    EXPECT_LE(std::max(peak, most.load()), idle + PICTURE_BUDGET)
        << "idle " << idle / 1048576 << " MiB, peak " << peak / 1048576 << " MiB";
#else
    (void)peak;
#endif
}

} // namespace
