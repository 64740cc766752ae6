// The editor in the real program under Xvfb, driven with xdotool and xclip: documents opened
// from the command line in edit mode (the setting in a private configuration folder), typed
// into, selected with the pointer and the keys, copied, cut and pasted, saved, and read back.
//
// The program takes input in frames; a frame handles its keys before it lays the page out, and
// the page's layout handles the pointer. So a step that follows a click waits until the click
// shows (the cursor or the selection painted), and a save follows only when the document says
// it has unsaved changes; nothing waits for a fixed time.

#include "e2e_process.hpp"
#include "image/image.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/xml.hpp"
#include "odf_namespaces.hpp"
#include "portal/file_chooser.hpp"
#include "scoped_state.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// Xlib last: its macros name common words.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DEADLINE = std::chrono::seconds(60);
constexpr std::string_view UNSAVED_MARK = "\u25CF ";
#ifdef QELT_SANITIZED
// SDL reads past the end of a name it makes for a key of a keyboard that has characters beyond
// ASCII, which the address check stops at once: the sanitized program is sent ASCII only.
constexpr bool SANITIZED = true;
constexpr std::string_view GREETING = "Gruesse, ";
#else
constexpr bool SANITIZED = false;
constexpr std::string_view GREETING = "Gr\u00FC\u00DFe, ";
#endif

using e2e_test::Process;
using e2e_test::read_bytes;
using e2e_test::with_env;
using e2e_test::write_bytes;

// What a program printed; nothing when it failed.
std::optional<std::string> output_of(const std::vector<std::string>& arguments) {
    auto outcome = portal::run_program(arguments);
    if (!outcome || !*outcome || (*outcome)->exit_status != 0) {
        return std::nullopt;
    }
    return (*outcome)->output;
}

// Gives each of `keysyms` a key of its own on the server's keyboard. Without one, xdotool types
// such a character by binding it to a spare key for the moment of the press, and a program that
// reads the key later than that (a busy machine) reads the next character's binding instead.
bool bind_keysyms(const std::string& display, const std::vector<std::string>& keysyms) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(x, &min_code, &max_code);
    int per_code = 0;
    KeySym* map =
        XGetKeyboardMapping(x, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    std::size_t next = 0;
    for (int code = max_code; code >= min_code && next < keysyms.size(); --code) {
        const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
        if (!std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
            continue;
        }
        KeySym sym = XStringToKeysym(keysyms[next++].c_str());
        XChangeKeyboardMapping(x, code, 1, &sym, 1);
    }
    XFree(map);
    XSync(x, False);
    XCloseDisplay(x);
    return next == keysyms.size();
}

// --- documents ---------------------------------------------------------------------------------

std::string content_xml(std::string_view body, std::string_view automatic = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") +
           std::string(odf_test::NAMESPACES) + " office:version=\"1.3\"><office:automatic-styles>" +
           std::string(automatic) + "</office:automatic-styles><office:body><office:text>" +
           std::string(body) + "</office:text></office:body></office:document-content>";
}

// A package of the text kind around a content part.
std::string package_of(std::string content) {
    std::vector<lumo::Part> parts;
    parts.push_back({"mimetype", std::string(lumo::package::TEXT_MEDIA_TYPE), true, false});
    parts.push_back({"META-INF/manifest.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                     "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                     "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
                     "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                     "<manifest:file-entry manifest:full-path=\"content.xml\" "
                     "manifest:media-type=\"text/xml\"/></manifest:manifest>",
                     false, false});
    parts.push_back({"content.xml", std::move(content), false, false});
    auto built = lumo::package::build_package(parts);
    EXPECT_TRUE(built.has_value());
    return built ? *built : std::string();
}

const lumo::Element* automatic_style(const lumo::Element& root, std::string_view name) {
    const lumo::Element* automatic =
        lumo::xml::find_child(root, lumo::Ns::Office, "automatic-styles");
    if (automatic == nullptr) {
        return nullptr;
    }
    for (const lumo::Node& node : automatic->children) {
        if (node.is_element() &&
            lumo::xml::attribute(node.as_element().attributes, lumo::Ns::Style, "name") ==
                std::optional<std::string_view>(name)) {
            return &node.as_element();
        }
    }
    return nullptr;
}

// The document as saved.
struct Saved {
    std::string bytes;
    std::optional<lumo::Document> document;

    explicit Saved(const fs::path& path) : bytes(read_bytes(path)) {
        if (auto loaded = lumo::package::load_document(bytes)) {
            document.emplace(std::move(*loaded));
        }
    }
    const lumo::Element& text() const { return *lumo::edit::body_text(document->content); }
    // The plain text of every paragraph and heading of the body, in order.
    std::vector<std::string> paragraphs() const {
        std::vector<std::string> out;
        if (!document) {
            return out;
        }
        for (const lumo::Node& node : text().children) {
            if (node.is_element() &&
                (node.as_element().name.local == "p" || node.as_element().name.local == "h")) {
                std::string plain;
                lumo::edit::append_plain_text(node.as_element(), plain);
                out.push_back(std::move(plain));
            }
        }
        return out;
    }
    // Whether some span holding exactly `text` is bold through its automatic style.
    bool bold_span(std::string_view text) const {
        std::vector<const lumo::Element*> stack{&this->text()};
        while (!stack.empty()) {
            const lumo::Element* e = stack.back();
            stack.pop_back();
            if (e->name.local == "span" && lumo::xml::text_content(*e) == text) {
                auto name = lumo::xml::attribute(e->attributes, lumo::Ns::Text, "style-name");
                const lumo::Element* style =
                    name ? automatic_style(document->content, *name) : nullptr;
                const lumo::Element* props =
                    style ? lumo::xml::find_child(*style, lumo::Ns::Style, "text-properties")
                          : nullptr;
                if (props != nullptr &&
                    lumo::xml::attribute(props->attributes, lumo::Ns::Fo, "font-weight") ==
                        std::optional<std::string_view>("bold")) {
                    return true;
                }
            }
            for (const lumo::Node& node : e->children) {
                if (node.is_element()) {
                    stack.push_back(&node.as_element());
                }
            }
        }
        return false;
    }
};

// --- the screen --------------------------------------------------------------------------------

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)) *
                     4];
    }
    friend bool operator==(const Shot&, const Shot&) = default;
};

struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0; // exclusive
    int y1 = 0;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

// The page: the largest stretch of the page colour of the dark theme.
std::optional<Box> page_of(const Shot& shot) {
    auto page = [&](int x, int y) {
        const std::uint8_t* p = shot.at(x, y);
        return p[0] == 30 && p[1] == 30 && p[2] == 30;
    };
    Box box{shot.width, shot.height, 0, 0};
    for (int y = 0; y < shot.height; y += 2) {
        int count = 0;
        for (int x = 0; x < shot.width; ++x) {
            count += page(x, y) ? 1 : 0;
        }
        if (count < 200) {
            continue;
        }
        box.y0 = std::min(box.y0, y);
        box.y1 = std::max(box.y1, y + 1);
        for (int x = 0; x < shot.width; ++x) {
            if (page(x, y)) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x + 1);
            }
        }
    }
    if (box.x1 <= box.x0 || box.y1 <= box.y0) {
        return std::nullopt;
    }
    return box;
}

// A line of text on the page, with the stretches of ink that make its words.
struct TextLine {
    Box box;
    std::vector<Box> words;
};

std::vector<TextLine> text_lines(const Shot& shot) {
    std::vector<TextLine> lines;
    const std::optional<Box> page = page_of(shot);
    if (!page) {
        return lines;
    }
    auto ink = [&](int x, int y) {
        const std::uint8_t* p = shot.at(x, y);
        return p[0] > 110 && p[1] > 110 && p[2] > 110;
    };
    int start = -1; // of the line being read
    for (int y = page->y0; y <= page->y1; ++y) {
        bool any = false;
        for (int x = page->x0 + 2; y < page->y1 && x < page->x1 - 2 && !any; ++x) {
            any = ink(x, y);
        }
        if (any && start < 0) {
            start = y;
        } else if (!any && start >= 0) {
            TextLine line;
            line.box = {page->x1, start, page->x0, y};
            int word = -1; // where the word being read began
            int gap = 0;
            for (int x = page->x0 + 2; x < page->x1 - 2; ++x) {
                bool column = false;
                for (int yy = start; yy < y && !column; ++yy) {
                    column = ink(x, yy);
                }
                if (column) {
                    if (word < 0) {
                        word = x;
                    }
                    gap = 0;
                    line.box.x0 = std::min(line.box.x0, x);
                    line.box.x1 = std::max(line.box.x1, x + 1);
                } else if (word >= 0 && ++gap >= 4) {
                    line.words.push_back({word, start, x - gap + 1, y});
                    word = -1;
                }
            }
            if (word >= 0) {
                line.words.push_back({word, start, line.box.x1, y});
            }
            lines.push_back(std::move(line));
            start = -1;
        }
    }
    return lines;
}

// Pixels of the selection's colour (the toolkit's, over the dark page) on the page.
int selection_pixels(const Shot& shot) {
    const std::optional<Box> page = page_of(shot);
    int count = 0;
    if (!page) {
        return 0;
    }
    for (int y = page->y0; y < page->y1; ++y) {
        for (int x = page->x0; x < page->x1; ++x) {
            const std::uint8_t* p = shot.at(x, y);
            count += p[2] > p[0] + 30 && p[2] > p[1] + 20 ? 1 : 0;
        }
    }
    return count;
}

// Pixels of the find bar's highlights on the page (the yellow of a match, the orange of the
// current one).
int find_highlight_pixels(const Shot& shot) {
    int count = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const std::uint8_t* p = shot.at(x, y);
            count += p[0] > 200 && p[1] > 120 && p[2] < 140 ? 1 : 0;
        }
    }
    return count;
}

// Pixels of the notice row's warning sign: the red of errors in the dark theme, which nothing
// else on these pages has (the sign's strokes are thin, so its colour is blended with the row's).
int warning_sign_pixels(const Shot& shot) {
    int count = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const std::uint8_t* p = shot.at(x, y);
            const int r = p[0];
            const int g = p[1];
            const int b = p[2];
            count += r >= 100 && r > g + 40 && r > b + 40 && std::abs(g - b) < 30 ? 1 : 0;
        }
    }
    return count;
}

// --- the fixture -------------------------------------------------------------------------------

class EditorE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "xclip", "import"}) {
            if (!output_of({"sh", "-c", std::string("command -v ") + program})) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        char pattern[] = "/tmp/qelt-editor-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "config" / "lumo");
        write_bytes(dir_ / "config" / "lumo" / "settings.toml", "open-in-edit-mode = true\n");

        std::tie(xvfb_, display_) = e2e_test::start_xvfb("1280x1000x24");
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        if (!SANITIZED) {
            ASSERT_TRUE(bind_keysyms(display_, {"udiaeresis", "ssharp"}));
        }
        // xdotool, xclip and import run with this process's environment.
        display_env_.emplace("DISPLAY", display_);
    }

    void TearDown() override {
        qelt_.stop();
        for (Process& p : clipboard_owners_) {
            p.stop();
        }
        xvfb_.stop();
        display_env_.reset();
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // A copy of the document in the test's folder, opened by the program.
    [[nodiscard]] ::testing::AssertionResult open(const std::string& package,
                                                  const std::string& name = "doc.odt") {
        document_ = dir_ / name;
        write_bytes(document_, package);
        original_ = package;
        qelt_ = Process(
            {QELT_PROGRAM, document_.string()},
            with_env({{"DISPLAY", display_},
                      {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                      {"HOME", dir_.string()},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()},
                      {"QELT_LANGUAGE", "en"},
                      {"SDL_VIDEODRIVER", "x11"},
                      {"LIBGL_ALWAYS_SOFTWARE", "1"}}));
        if (qelt_.pid() <= 0) {
            return ::testing::AssertionFailure() << "the program did not start";
        }
        const auto deadline = Clock::now() + DEADLINE;
        while (window_.empty() && Clock::now() < deadline) {
            if (auto found = output_of(
                    {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(qelt_.pid())})) {
                window_ = found->substr(0, found->find('\n'));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (window_.empty()) {
            return ::testing::AssertionFailure() << "no window";
        }
        // The title names the document from the first frame; the page is there when its
        // text is.
        if (!wait_until([&] { return title().find(name) != std::string::npos; })) {
            return ::testing::AssertionFailure() << "title: " << title();
        }
        if (!wait_until([&] { return !text_lines(screen()).empty(); })) {
            return ::testing::AssertionFailure() << "no page";
        }
        // The first frames may still move the page (panels finding their size): a click is
        // aimed only once two pictures of the screen agree.
        Shot last = screen();
        if (!wait_until([&] {
                Shot now = screen();
                const bool same = now == last;
                last = std::move(now);
                return same;
            })) {
            return ::testing::AssertionFailure() << "the page does not settle";
        }
        output_of({"xdotool", "windowfocus", "--sync", window_});
        lines_ = text_lines(screen());
        return ::testing::AssertionSuccess();
    }

    std::string title() {
        std::string t = output_of({"xdotool", "getwindowname", window_}).value_or("");
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) {
            t.pop_back();
        }
        return t;
    }
    bool unsaved() { return title().starts_with(UNSAVED_MARK); }

    bool wait_until(const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Shot screen() {
        const fs::path path = dir_ / "screen.png";
        output_of({"import", "-display", display_, "-window", "root", path.string()});
        const std::string bytes = read_bytes(path);
        auto decoded = image::decode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!decoded) {
            return {};
        }
        return Shot{static_cast<int>(decoded->width), static_cast<int>(decoded->height),
                    std::move(decoded->pixels)};
    }

    // `clear`: the modifier keys held are let go for the keys (a held mouse button is not).
    void keys(const std::vector<std::string>& combinations, bool clear = true) {
        std::vector<std::string> arguments{"xdotool", "key", "--delay", "30"};
        if (clear) {
            arguments.push_back("--clearmodifiers");
        }
        arguments.insert(arguments.end(), combinations.begin(), combinations.end());
        output_of(arguments);
    }
    void type(const std::string& text) { output_of({"xdotool", "type", "--delay", "30", text}); }
    void move_to(int x, int y) {
        output_of({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    }
    void click(int x, int y, int count = 1) {
        move_to(x, y);
        // The program counts clicks by when it takes their events (SDL's double-click time), and
        // a busy machine may keep it drawing a frame for longer than that between two quick
        // presses: a double or triple click reaches it whole, sent while it is held stopped.
        const bool whole = count > 1 && qelt_.pid() > 0;
        if (whole) {
            ::kill(qelt_.pid(), SIGSTOP);
        }
        output_of({"xdotool", "click", "--repeat", std::to_string(count), "--delay", "60", "1"});
        if (whole) {
            ::kill(qelt_.pid(), SIGCONT);
        }
    }
    // A click into a page that shows no cursor: the click shows when the screen changes.
    [[nodiscard]] ::testing::AssertionResult click_and_wait(int x, int y, int count = 1) {
        const Shot before = screen();
        click(x, y, count);
        if (!wait_until([&] { return screen() != before; })) {
            return ::testing::AssertionFailure() << "the click did not show";
        }
        return ::testing::AssertionSuccess();
    }
    bool wait_for_selection() {
        return wait_until([&] { return selection_pixels(screen()) > 100; });
    }

    // Saves with Ctrl+S until the file on disk satisfies `want` (a save may come before the last
    // keys of a step were handled: it is then made again).
    std::optional<Saved> save_until(const std::function<bool(const Saved&)>& want) {
        const auto deadline = Clock::now() + DEADLINE;
        std::optional<Saved> last;
        while (Clock::now() < deadline) {
            if (unsaved()) {
                keys({"ctrl+s"});
                wait_until([&] { return !unsaved(); });
            }
            last.emplace(document_);
            if (last->document && want(*last)) {
                return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (last && last->document) {
            ADD_FAILURE() << "saved paragraphs: " << ::testing::PrintToString(last->paragraphs());
        }
        return std::nullopt;
    }
    std::optional<Saved> save_until_paragraphs(const std::vector<std::string>& want) {
        return save_until([&](const Saved& s) { return s.paragraphs() == want; });
    }

    std::optional<std::string> clipboard() {
        return output_of({"timeout", "20", "xclip", "-o", "-selection", "clipboard"});
    }
    // Presses Ctrl+C until the clipboard satisfies `want` (a copy may come before the selection
    // it is meant for was made).
    std::optional<std::string> copy_until(const std::function<bool(const std::string&)>& want,
                                          bool clear_modifiers = true) {
        std::optional<std::string> seen;
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline) {
            keys({"ctrl+c"}, clear_modifiers);
            seen = clipboard();
            if (seen && want(*seen)) {
                return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "clipboard: " << seen.value_or("(none)").substr(0, 200);
        return std::nullopt;
    }
    // xclip owns the clipboard with `bytes` as `target` until the test ends.
    [[nodiscard]] bool offer_clipboard(std::string_view bytes,
                                       const std::string& target = "UTF8_STRING") {
        const fs::path file = dir_ / ("clip-" + std::to_string(clipboard_owners_.size()));
        write_bytes(file, bytes);
        clipboard_owners_.emplace_back(std::vector<std::string>{"xclip", "-quiet", "-i",
                                                                "-selection", "clipboard", "-t",
                                                                target, file.string()},
                                       with_env({}));
        // The program answers for the clipboard until xclip has taken it, with the same targets:
        // wait for the offered bytes themselves.
        return wait_until([&] {
            auto offered = output_of(
                {"timeout", "20", "xclip", "-o", "-selection", "clipboard", "-t", target});
            return offered && *offered == bytes;
        });
    }

    fs::path dir_;
    fs::path document_;
    std::string original_;
    std::string display_;
    std::string window_;
    std::vector<TextLine> lines_; // of the page as first shown
    Process xvfb_;
    std::optional<test_support::ScopedEnv> display_env_;
    Process qelt_;
    std::vector<Process> clipboard_owners_;
};

std::string plain(std::initializer_list<std::string_view> paragraphs) {
    std::string body;
    for (std::string_view p : paragraphs) {
        body += "<text:p>" + std::string(p) + "</text:p>";
    }
    return package_of(content_xml(body));
}

// Typing at the start of a real document changes its text and nothing else of the package.
TEST_F(EditorE2E, TypingAtTheStartOfADocument) {
    ASSERT_TRUE(open(read_bytes(fs::path(QELT_CORPUS_DIR) / "odfdo" / "lorem.odt"), "lorem.odt"));
    ASSERT_GE(lines_.size(), 3u);
    const TextLine& middle = lines_[lines_.size() / 2];
    ASSERT_TRUE(click_and_wait(middle.box.cx(), middle.box.cy()));
    keys({"ctrl+Home"});
    type(std::string(GREETING));
    auto saved = save_until([](const Saved& s) {
        return !s.paragraphs().empty() &&
               s.paragraphs().front() == std::string(GREETING) + "Lorem ipsum dolor sit amet";
    });
    ASSERT_TRUE(saved);
    EXPECT_FALSE(unsaved()) << title();
    const auto before = lumo::package::open_package(original_);
    const auto after = lumo::package::open_package(saved->bytes);
    ASSERT_TRUE(before && after);
    for (const lumo::Part& part : before->parts) {
        if (part.name == "content.xml" || part.name == "styles.xml") {
            continue;
        }
        const lumo::Part* kept = lumo::package::find_part(after->parts, part.name);
        ASSERT_NE(kept, nullptr) << part.name;
        EXPECT_EQ(kept->data, part.data) << part.name;
    }
}

// Ctrl+B over three selected letters makes them bold; undo takes it back.
TEST_F(EditorE2E, BoldOverASelectionAndUndo) {
    ASSERT_TRUE(open(plain({"abc def ghi"})));
    ASSERT_TRUE(click_and_wait(lines_[0].box.cx(), lines_[0].box.cy()));
    keys({"ctrl+Home", "shift+Right", "shift+Right", "shift+Right", "ctrl+b"});
    ASSERT_TRUE(save_until([](const Saved& s) { return s.bold_span("abc"); }));
    keys({"ctrl+z"});
    ASSERT_TRUE(save_until([](const Saved& s) {
        return !s.bold_span("abc") && s.paragraphs() == std::vector<std::string>{"abc def ghi"};
    }));
}

// Down keeps to the paragraphs, End goes to a row's end, Backspace at a start joins, Enter
// splits.
TEST_F(EditorE2E, MovingBetweenParagraphsAndJoiningThem) {
    ASSERT_TRUE(open(plain({"first line", "second line", "third line"})));
    ASSERT_TRUE(click_and_wait(lines_[1].box.cx(), lines_[1].box.cy()));
    keys({"ctrl+Home", "Down", "Down", "End"});
    type("!");
    ASSERT_TRUE(save_until_paragraphs({"first line", "second line", "third line!"}));
    keys({"ctrl+Home", "Down", "Home", "BackSpace"});
    ASSERT_TRUE(save_until_paragraphs({"first linesecond line", "third line!"}));
    // Enter splits where the cursor is.
    keys({"Return"});
    ASSERT_TRUE(save_until_paragraphs({"first line", "second line", "third line!"}));
}

// A paragraph copied inside the program pastes with its formatting; text from another program
// pastes line by line, and one undo takes the paste back.
TEST_F(EditorE2E, CopyAndPasteInsideAndFromOutside) {
    ASSERT_TRUE(open(package_of(
        content_xml("<text:p>plain <text:span text:style-name=\"T1\">bold</text:span> end</text:p>"
                    "<text:p>last</text:p>",
                    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
                    "fo:font-weight=\"bold\"/></style:style>"))));
    click(lines_[0].box.cx(), lines_[0].box.cy(), 3);
    ASSERT_TRUE(wait_for_selection());
    ASSERT_TRUE(copy_until([](const std::string& c) { return c == "plain bold end"; }));
    keys({"ctrl+End", "ctrl+v"});
    auto pasted = save_until([](const Saved& s) {
        return s.paragraphs() == std::vector<std::string>{"plain bold end", "lastplain bold end"};
    });
    ASSERT_TRUE(pasted);
    // Both paragraphs hold the bold word in its own span.
    int bold_spans = 0;
    std::vector<const lumo::Element*> stack{&pasted->text()};
    while (!stack.empty()) {
        const lumo::Element* e = stack.back();
        stack.pop_back();
        bold_spans += e->name.local == "span" && lumo::xml::text_content(*e) == "bold" ? 1 : 0;
        for (const lumo::Node& n : e->children) {
            if (n.is_element()) {
                stack.push_back(&n.as_element());
            }
        }
    }
    EXPECT_EQ(bold_spans, 2);
    EXPECT_TRUE(pasted->bold_span("bold"));

    ASSERT_TRUE(offer_clipboard("x\r\ny\n"));
    keys({"ctrl+v"});
    ASSERT_TRUE(save_until_paragraphs({"plain bold end", "lastplain bold endx", "y", ""}));
    keys({"ctrl+z"});
    ASSERT_TRUE(save_until_paragraphs({"plain bold end", "lastplain bold end"}));
}

// A drag selects across paragraphs, and Delete joins their ends.
TEST_F(EditorE2E, DragAcrossParagraphsAndDelete) {
    ASSERT_TRUE(open(plain({"alpha one", "beta two", "gamma three"})));
    ASSERT_EQ(lines_.size(), 3u);
    const Box& first = lines_[0].words.at(0);
    const Box& third = lines_[2].words.at(1);
    move_to(first.cx(), first.cy());
    const Shot before = screen();
    output_of({"xdotool", "mousedown", "1"});
    ASSERT_TRUE(wait_until([&] { return screen() != before; }));
    move_to(third.cx(), third.cy());
    ASSERT_TRUE(wait_for_selection());
    output_of({"xdotool", "mouseup", "1"});
    keys({"Delete"});
    auto saved = save_until([](const Saved& s) { return s.paragraphs().size() == 1; });
    ASSERT_TRUE(saved);
    const std::string joined = saved->paragraphs().front();
    EXPECT_TRUE(joined.starts_with("al")) << joined;
    EXPECT_TRUE(joined.ends_with("ee")) << joined;
    EXPECT_EQ(joined.find("beta"), std::string::npos) << joined;
}

// Held below the window, a drag scrolls the page and takes the selection along.
TEST_F(EditorE2E, DragBelowTheWindowScrolls) {
    std::string body;
    for (int i = 1; i <= 150; ++i) {
        body += "<text:p>Paragraph " + std::to_string(i) + " of a long document</text:p>";
    }
    ASSERT_TRUE(open(package_of(content_xml(body))));
    const std::size_t shown = lines_.size();
    ASSERT_LT(shown, 100u);
    const auto geometry = output_of({"xdotool", "getwindowgeometry", "--shell", window_});
    ASSERT_TRUE(geometry);
    int bottom = 0;
    {
        std::istringstream in(*geometry);
        std::string line;
        int y = 0;
        int height = 0;
        while (std::getline(in, line)) {
            if (line.starts_with("Y=")) {
                y = std::stoi(line.substr(2));
            } else if (line.starts_with("HEIGHT=")) {
                height = std::stoi(line.substr(7));
            }
        }
        bottom = y + height;
    }
    ASSERT_LT(bottom + 60, 1000) << "the screen has no room below the window";
    const Box& start = lines_[0].words.at(0);
    move_to(start.cx(), start.cy());
    const Shot before = screen();
    output_of({"xdotool", "mousedown", "1"});
    ASSERT_TRUE(wait_until([&] { return screen() != before; }));
    move_to(start.cx(), bottom + 50);
    const std::string beyond = "Paragraph " + std::to_string(shown + 10) + " ";
    auto copied = copy_until(
        [&](const std::string& c) { return c.find(beyond) != std::string::npos; }, false);
    output_of({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(copied);
    // From the word pressed on in the first paragraph.
    EXPECT_NE(copied->find(" 1 of a long document\nParagraph 2 of"), std::string::npos)
        << copied->substr(0, 80);
    EXPECT_LT(copied->find(" 1 of a long document\n"), 10u) << copied->substr(0, 80);
}

// A double click selects one word, and Delete or Cut takes only it.
TEST_F(EditorE2E, DoubleClickAWordAndDelete) {
    ASSERT_TRUE(open(plain({"alpha beta gamma", "delta epsilon"})));
    ASSERT_GE(lines_[0].words.size(), 3u);
    const Box& beta = lines_[0].words[1];
    click(beta.cx(), beta.cy(), 2);
    ASSERT_TRUE(wait_for_selection());
    ASSERT_TRUE(copy_until([](const std::string& c) { return c == "beta"; }));
    keys({"Delete"});
    ASSERT_TRUE(save_until_paragraphs({"alpha  gamma", "delta epsilon"}));
    // Cut puts the word on the clipboard of other programs and takes it from the page.
    const Box& delta = lines_[1].words.at(0);
    click(delta.cx(), delta.cy(), 2);
    ASSERT_TRUE(wait_for_selection());
    keys({"ctrl+x"});
    ASSERT_TRUE(save_until_paragraphs({"alpha  gamma", " epsilon"}));
    EXPECT_EQ(clipboard(), "delta");
}

// Shift and a click extend the selection to another paragraph.
TEST_F(EditorE2E, ShiftClickExtends) {
    ASSERT_TRUE(open(plain({"alpha beta gamma", "delta epsilon"})));
    const Box& beta = lines_[0].words.at(1);
    const Box& epsilon = lines_[1].words.at(1);
    ASSERT_TRUE(click_and_wait(beta.x0, beta.cy()));
    output_of({"xdotool", "keydown", "shift"});
    click(epsilon.x1, epsilon.cy());
    // Shift is let go only once the click has extended the selection.
    ASSERT_TRUE(wait_for_selection());
    output_of({"xdotool", "keyup", "shift"});
    ASSERT_TRUE(copy_until([](const std::string& c) { return c == "beta gamma\ndelta epsilon"; }));
}

// What the clipboard holds of other programs: a picture alone pastes nothing, bytes that are
// not text become replacement characters or go, and two megabytes of text paste whole.
TEST_F(EditorE2E, PastesFromOtherPrograms) {
    ASSERT_TRUE(open(plain({"alpha beta gamma", "delta"})));
    const Box& beta = lines_[0].words.at(1);
    click(beta.cx(), beta.cy(), 2);
    ASSERT_TRUE(wait_for_selection());
    // A one-pixel PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
        0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    ASSERT_TRUE(offer_clipboard(std::string_view(reinterpret_cast<const char*>(png), sizeof png),
                                "image/png"));
    keys({"ctrl+v"});
    // The copy after it proves the paste was handled: the selection is still the word.
    ASSERT_TRUE(copy_until([](const std::string& c) { return c == "beta"; }));
    EXPECT_FALSE(unsaved()) << title();

    ASSERT_TRUE(offer_clipboard("a\xff"
                                "b\x01"
                                "c"));
    keys({"ctrl+v"});
    ASSERT_TRUE(save_until_paragraphs({"alpha a\uFFFDbc gamma", "delta"}));

    std::string big;
    int lines = 0;
    while (big.size() < 2'000'000) {
        std::string line = "line " + std::to_string(++lines) + " ";
        line.resize(99, 'w');
        big += line + "\n";
    }
    ASSERT_TRUE(offer_clipboard(big));
    keys({"ctrl+End", "ctrl+v"});
    auto saved = save_until([&](const Saved& s) {
        return s.paragraphs().size() == static_cast<std::size_t>(lines) + 2;
    });
    ASSERT_TRUE(saved);
    const std::vector<std::string> paragraphs = saved->paragraphs();
    ASSERT_TRUE(paragraphs[1].starts_with("delta"));
    std::string pasted = paragraphs[1].substr(5) + "\n";
    for (std::size_t i = 2; i + 1 < paragraphs.size(); ++i) {
        pasted += paragraphs[i] + "\n";
    }
    EXPECT_EQ(pasted, big);
    EXPECT_EQ(paragraphs.back(), "");
}

#ifdef QELT_SLOW_CLIPBOARD_OWNER
// A clipboard owner that hands its text over in tiny parts without end is given up: the paste
// brings nothing, the notice row says so, and the window goes on taking keys.
TEST_F(EditorE2E, AClipboardOwnerThatNeverFinishesIsGivenUp) {
    ASSERT_TRUE(open(plain({"alpha beta"})));
    ASSERT_TRUE(click_and_wait(lines_[0].box.cx(), lines_[0].box.cy()));
    ASSERT_EQ(warning_sign_pixels(screen()), 0);
    clipboard_owners_.emplace_back(std::vector<std::string>{QELT_SLOW_CLIPBOARD_OWNER, "100"},
                                   with_env({}));
    ASSERT_TRUE(wait_until([&] {
        auto targets =
            output_of({"timeout", "20", "xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
        return targets && targets->find("UTF8_STRING") != std::string::npos;
    }));
    keys({"ctrl+End", "ctrl+v"});
    ASSERT_TRUE(wait_until([&] { return warning_sign_pixels(screen()) > 0; }))
        << "no notice after the paste";
    type("!");
    ASSERT_TRUE(save_until_paragraphs({"alpha beta!"}));
}
#endif

// The find field takes the keys while it has the focus; in the page Tab is a tab; closing the
// find bar gives the page the keys back; Escape ends the page's focus until the next typing;
// Ctrl+S saves from the page.
TEST_F(EditorE2E, KeysGoWhereTheFocusIs) {
    ASSERT_TRUE(open(plain({"Lorem ipsum", "dolor sit"})));
    const Box& ipsum = lines_[0].words.at(1);
    ASSERT_TRUE(click_and_wait(ipsum.x0, ipsum.cy()));
    keys({"Tab"});
    type("xyz");
    ASSERT_TRUE(save_until_paragraphs({"Lorem \txyzipsum", "dolor sit"}));
    {
        const auto package = lumo::package::open_package(read_bytes(document_));
        ASSERT_TRUE(package);
        const lumo::Part* content = lumo::package::find_part(package->parts, "content.xml");
        ASSERT_NE(content, nullptr);
        EXPECT_NE(content->data.find("<text:tab/>xyz"), std::string::npos);
    }

    // The find field opens above the page, which moves down; what is typed then is the query.
    const int page_top = page_of(screen())->y0;
    keys({"ctrl+f"});
    ASSERT_TRUE(wait_until([&] {
        auto page = page_of(screen());
        return page && page->y0 > page_top;
    }));
    type("dolor");
    ASSERT_TRUE(wait_until([&] { return find_highlight_pixels(screen()) > 50; }));
    EXPECT_FALSE(unsaved()) << title();
    // Escape closes the find bar and gives the page the keys back, at its cursor.
    keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return find_highlight_pixels(screen()) == 0; }));
    type("q");
    std::vector<TextLine> now;
    ASSERT_TRUE(wait_until([&] {
        now = text_lines(screen());
        return now.size() == 2 && !now[1].words.empty();
    }));
    const Box dolor = now[1].words.front();
    click(dolor.cx(), dolor.cy(), 2);
    ASSERT_TRUE(wait_for_selection());
    // Escape in the page ends its focus: the selection stays but is no longer shown. What is
    // typed next gives the page the keys back and replaces it.
    keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return selection_pixels(screen()) == 0; }));
    type("Q");
    ASSERT_TRUE(click_and_wait(dolor.x0, dolor.cy()));
    type("r");
    ASSERT_TRUE(save_until_paragraphs({"Lorem \txyzqipsum", "rQ sit"}));
}

// Escape in the replace field closes the find bar; the next Ctrl+Z, in the page, undoes.
TEST_F(EditorE2E, UndoAfterClosingTheFindBarFromTheReplaceField) {
    ASSERT_TRUE(open(plain({"Lorem ipsum"})));
    const Box& ipsum = lines_[0].words.at(1);
    ASSERT_TRUE(click_and_wait(ipsum.x0, ipsum.cy()));
    type("xyz");
    ASSERT_TRUE(save_until_paragraphs({"Lorem xyzipsum"}));
    const int page_top = page_of(screen())->y0;
    keys({"ctrl+h"});
    ASSERT_TRUE(wait_until([&] {
        auto page = page_of(screen());
        return page && page->y0 > page_top;
    }));
    type("ips");
    ASSERT_TRUE(wait_until([&] { return find_highlight_pixels(screen()) > 50; }));
    keys({"Tab"});
    type("q");
    keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return find_highlight_pixels(screen()) == 0; }));
    keys({"ctrl+z"});
    ASSERT_TRUE(save_until_paragraphs({"Lorem ipsum"}));
}

} // namespace
