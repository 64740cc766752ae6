// Test-only: times every stage of the use of a large generated document, one shape per line.
//   big-doc-stages [SHAPE [COUNT]]
// Without arguments every shape at its full size. Times in milliseconds; a stage over its
// budget is not stopped, so a pathological one shows as a long wait.

#include "lumo-ui/find_bar.hpp"
#include "lumo-ui/shell.hpp"
#include "process_memory.hpp"
#include "stages.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

using process_memory::resident_mb;

// The steady clock does not jump when the system time is set, so a difference of two readings is a
// true duration. Results of `fn` have to leave through its captures.
double time_ms(const std::function<void()>& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Takes one shape through all stages in a fixed order on a single window, so each stage starts
// from the state the earlier ones left. Moving a stage changes what the later ones measure.
void run(const big_doc::ShapeInfo& info, std::size_t count) {
    std::string bytes = big_doc::make_package(info.shape, count);
    auto window = std::make_unique<big_doc::Window>();
    bool ok = true;
    double open = time_ms([&] { ok = big_doc::open(*window, bytes); });
    if (!ok) {
        std::printf("%-10s %8zu  does not open\n", info.name.data(), count);
        return;
    }
    double first = time_ms([&] { window->frame(); });
    // Memory is read after the first frame, before scrolling, searching and editing can add to it.
    double rss = resident_mb();
    // An untimed frame lies between the first and the steady one, so that work left over from the
    // first is not counted as steady cost.
    window->frame();
    double steady = time_ms([&] { window->frame(); });
    // `scroll_to` runs a frame itself and its request shows from the next one on. The plain frame
    // after it takes in the new position, and the third is the one timed.
    window->scroll_to(0.5f);
    window->frame();
    double middle = time_ms([&] { window->frame(); });
    window->scroll_to(1.0f);
    window->frame();
    double end = time_ms([&] { window->frame(); });
    double find = time_ms([&] { big_doc::find(*window, "the"); });
    // Counted now, because the replacements below change the matches.
    std::size_t matches = window->shell.find_highlights.matches.size();
    double find_frame = time_ms([&] { window->frame(); });
    window->frame();
    double find_steady = time_ms([&] { window->frame(); });
    // One replacement, as an edit of one paragraph, and the frame after it.
    window->shell.edit_mode = true;
    // "thy" is as long as "the" and does not contain it, so the text keeps its length and a
    // replaced word is not found again.
    window->shell.find_bar.replacement = "thy";
    double one = time_ms([&] {
        lumo::find_bar::replace(window->shell.find_bar, window->shell.find_highlights,
                                &*window->shell.document, window->shell.history,
                                lumo::find_bar::ReplaceRequest::One);
    });
    double one_frame = time_ms([&] { window->frame(); });
    // Searches anew after the single edit, so that the replacement of all starts from matches in
    // the current text.
    big_doc::find(*window, "the");
    window->frame();
    double replace = time_ms([&] { big_doc::replace_all(*window, "thy"); });
    double replace_frame = time_ms([&] { window->frame(); });
    double undo = time_ms([&] { lumo::shell::undo(window->shell); });
    double undo_frame = time_ms([&] { window->frame(); });
    std::size_t saved = 0;
    double save = time_ms([&] { saved = big_doc::save(*window); });
    // The values must stay in the order of the header printed by `main`, which is not the order of
    // measuring: the number of matches comes before the time of the search, and the memory comes
    // last.
    std::printf("%-10s %8zu %7.0f %8.1f %7.1f %7.1f %7.1f %7.1f %7zu %7.1f %7.1f %8.1f %7.1f "
                "%7.1f %7.1f %7.1f %7.1f %7.1f %7.0f %6.0f%s\n",
                info.name.data(), count, static_cast<double>(bytes.size()) / 1024.0, open, first,
                steady, middle, end, matches, find, find_frame, find_steady, one, one_frame,
                replace, replace_frame, undo, undo_frame, save, rss,
                saved == 0 ? " (save failed)" : "");
    // Shows a finished shape at once even when the output goes to a pipe, while the next shape may
    // run for long.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::printf(
        "%-10s %8s %7s %8s %7s %7s %7s %7s %7s %7s %7s %8s %7s %7s %7s %7s %7s %7s %7s %6s\n",
        "shape", "count", "KiB", "open", "first", "frame", "middle", "end", "matches", "find",
        "f.frame", "f.steady", "one", "o.frame", "replace", "r.frame", "undo", "u.frame", "save",
        "RSS");
    for (const big_doc::ShapeInfo& info : big_doc::shapes()) {
        // A name that matches no shape leaves just the header line, and the exit status is still
        // 0.
        if (argc >= 2 && info.name != argv[1]) {
            continue;
        }
        // A count can be given only together with a shape name. Text that does not begin with a
        // number gives 0.
        std::size_t count = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : info.full_count;
        run(info, count);
    }
    return 0;
}
