// Publishes a fixed window through the real accessibility bridge: a menu bar with a File menu, a
// find field, and a document area with headings and paragraphs in view and 2,000 far-off blocks.
// Its main thread plays the GUI thread. It reads commands from standard input, one a line, changes
// the window, publishes it and answers "ok":
//   type TEXT         inserts TEXT at the caret of the first paragraph (focusing the document)
//   select A C        selects from A to the caret C in the first paragraph
//   title TEXT        sets the window title
//   add TEXT          appends a paragraph after the far-off blocks
//   focus-find        gives the keyboard focus to the find field
//   quit              ends the program
// Activations asked for by assistive technologies are printed as "activated NAME"; activating the
// File menu opens it, as a click would. Nothing else is ever printed.

#include "a11y/bridge.hpp"
#include "utf8/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

using a11y::NodeId;
using a11y::Rect;
using a11y::Role;

// Fixed ids for the nodes outside the document. They stay the same in each tree describe() builds,
// so main() can compare an activation's id with them.
constexpr NodeId MENU_BAR = 1;
constexpr NodeId FILE_MENU = 2;
constexpr NodeId OPEN_ITEM = 3;
constexpr NodeId QUIT_ITEM = 4;
constexpr NodeId FIND_FIELD = 5;
constexpr std::uint64_t GENERATION = 1;
constexpr std::size_t FAR_OFF_BLOCKS = 2000;

// The path is a single index into one numbering shared by all blocks: 0 to 5 are the blocks in
// view, 6 to 2005 the far-off ones, and appended paragraphs follow from 2006.
NodeId block(std::size_t index) {
    std::size_t path[] = {index};
    return a11y::block_id(GENERATION, path);
}

struct Block {
    Role role;
    std::uint8_t level;
    std::string text;
};

// The whole changeable state of the demo. Commands and activations change only this, and
// describe() turns it into a tree. The two focus flags are never both set, because whatever sets
// one clears the other.
struct Window {
    std::string title = "Report.odt — qelt";
    bool menu_open = false;
    bool find_focused = false;
    bool document_focused = false;
    // Counted in characters, not bytes; -1 until a command places the caret.
    std::int32_t caret = -1; // in the first paragraph
    std::int32_t anchor = -1;
    // Index 1 must stay the first paragraph, since describe() and run_command() address it by that
    // number. The headings include a level too large for the 8-bit field and a missing one, both
    // passed through heading_level().
    std::vector<Block> blocks{
        {Role::Heading, a11y::heading_level(1), "Introduction"},
        {Role::Paragraph, 0, "The first paragraph of the report."},
        {Role::Heading, a11y::heading_level(300), "A heading with outline level 300"},
        {Role::Heading, a11y::heading_level(std::nullopt), "A heading without a level"},
        {Role::Heading, a11y::heading_level(2), "Details"},
        {Role::Paragraph, 0, "Grüße aus Köln."},
    };
    // Built once in main() and reused for each tree, so a command does not make 2,000 nodes again.
    // It must be set before the first describe(), which dereferences it.
    a11y::NodeRun far_off;
    std::vector<std::string> appended; // after the far-off blocks
};

a11y::NodeRun far_off_blocks(std::size_t first_index) {
    auto nodes = std::make_shared<std::vector<a11y::Node>>();
    nodes->reserve(FAR_OFF_BLOCKS);
    for (std::size_t i = 0; i < FAR_OFF_BLOCKS; ++i) {
        // Every tenth block is a heading: i = 20 gives "Far heading 2" and i = 21 gives "Far
        // paragraph 21.". The bounds start at y = 600, the window's height, and go down 40 for
        // each block.
        bool heading = i % 10 == 0;
        std::string text = heading ? "Far heading " + std::to_string(i / 10)
                                   : "Far paragraph " + std::to_string(i) + ".";
        nodes->push_back(a11y::make_node({.id = block(first_index + i),
                                          .role = heading ? Role::Heading : Role::Paragraph,
                                          .level = std::uint8_t(heading ? 2 : 0),
                                          .states = {.offscreen = true},
                                          .bounds = {20, 600 + 40.0f * float(i), 760, 30},
                                          .text = text}));
    }
    return nodes;
}

// Describes the complete window anew from its state each time, not just what changed. Each open()
// needs its close(), and the order of calls is the order of the nodes.
void describe(const Window& w, a11y::TreeBuilder& tree) {
    tree.begin();
    tree.set_window(w.title, Rect{100, 50, 800, 600}, true);
    tree.open({.id = MENU_BAR, .role = Role::MenuBar, .bounds = {0, 0, 800, 24}});
    tree.open({.id = FILE_MENU,
               .role = Role::Menu,
               .states = {.expanded = w.menu_open},
               .bounds = {0, 0, 40, 24},
               .name = "File"});
    // The items exist in the tree only while the menu is open, in step with the expanded state
    // above.
    if (w.menu_open) {
        tree.add({.id = OPEN_ITEM,
                  .role = Role::MenuItem,
                  .bounds = {0, 24, 160, 24},
                  .name = "Open…",
                  .shortcut = "Ctrl+O"});
        tree.add({.id = QUIT_ITEM,
                  .role = Role::MenuItem,
                  .bounds = {0, 48, 160, 24},
                  .name = "Quit",
                  .shortcut = "Ctrl+Q"});
    }
    // The first close ends the File menu and the second the menu bar, so the find field that
    // follows is not a child of either.
    tree.close();
    tree.close();
    tree.add({.id = FIND_FIELD,
              .role = Role::Entry,
              .states = {.focused = w.find_focused, .focusable = true, .editable = true},
              .bounds = {560, 28, 220, 22},
              .name = "Find"});
    tree.open_document(
        {.id = a11y::DOCUMENT_ID,
         .role = Role::Document,
         .states = {.focused = w.document_focused, .focusable = true, .editable = true},
         .bounds = {0, 56, 800, 544}},
        0, 56);
    float y = 10;
    for (std::size_t i = 0; i < w.blocks.size(); ++i) {
        const Block& b = w.blocks[i];
        float height = b.role == Role::Heading ? 32 : 24;
        // The row's width is taken as 8 for each character, so bytes would make it too wide:
        // "Grüße aus Köln." has 15 characters in 18 bytes and gets 120, not 144.
        auto count = static_cast<std::int32_t>(utf8::count(b.text));
        a11y::TextRow rows[] = {{0, Rect{20, y, 8.0f * float(count), height}}};
        bool first_paragraph = i == 1;
        tree.add_block({.id = block(i),
                        .role = b.role,
                        .level = b.level,
                        .states = {.editable = true},
                        .bounds = {20, y, 760, height},
                        .text = b.text,
                        .rows = rows,
                        .caret = first_paragraph ? w.caret : -1,
                        .anchor = first_paragraph ? w.anchor : -1});
        // Headings advance by 40 and paragraphs by 32, so the first three blocks start at 10, 50
        // and 82.
        y += height + 8;
    }
    tree.add_blocks(w.far_off, 0, w.far_off->size());
    // Ids and positions carry on where the far-off run stops: the first appended paragraph has
    // index 2006 and y = 80600.
    for (std::size_t i = 0; i < w.appended.size(); ++i) {
        tree.add_block({.id = block(w.blocks.size() + FAR_OFF_BLOCKS + i),
                        .states = {.offscreen = true},
                        .bounds = {20, 600 + 40.0f * float(FAR_OFF_BLOCKS + i), 760, 30},
                        .text = w.appended[i]});
    }
    tree.close_document();
}

std::string name_of(NodeId id) {
    switch (id) {
    case FILE_MENU:
        return "File";
    case OPEN_ITEM:
        return "Open…";
    case QUIT_ITEM:
        return "Quit";
    default:
        return std::to_string(id);
    }
}

// Applies one command; false on "quit".
bool run_command(Window& w, const std::string& line) {
    // Only the first space splits the line, so the argument keeps its other spaces; without a
    // space the whole line is the command.
    auto space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    std::string& paragraph = w.blocks[1].text;
    if (command == "quit") {
        return false;
    }
    if (command == "type") {
        // With no caret placed yet, the text goes to the end of the paragraph.
        if (w.caret < 0) {
            w.caret = static_cast<std::int32_t>(utf8::count(paragraph));
        }
        // The demo's texts before the caret are ASCII, so characters and bytes agree there.
        paragraph.insert(static_cast<std::size_t>(w.caret), argument);
        w.caret += static_cast<std::int32_t>(utf8::count(argument));
        // Typing drops the selection but does not replace the selected text.
        w.anchor = -1;
        w.document_focused = true;
        w.find_focused = false;
    } else if (command == "select") {
        std::int32_t anchor = 0;
        std::int32_t caret = 0;
        // Unless both numbers can be read, the selection stays as it was; the command is still
        // answered with "ok".
        if (std::sscanf(argument.c_str(), "%d %d", &anchor, &caret) == 2) {
            w.anchor = anchor;
            w.caret = caret;
        }
    } else if (command == "title") {
        w.title = argument;
    } else if (command == "add") {
        w.appended.push_back(argument);
    } else if (command == "focus-find") {
        w.find_focused = true;
        w.document_focused = false;
    }
    return true;
}

} // namespace

int main() {
    auto publisher = std::make_shared<a11y::Publisher>();
    // The counter adds up wakes until it is read, so several may arrive as one. Being
    // non-blocking, it never holds up the code that calls the waker.
    int activations = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (activations < 0) {
        return 1;
    }
    publisher->set_gui_waker([activations] {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(activations, &one, sizeof one);
    });
    auto bridge = a11y::Bridge::start(publisher, {"qelt", "qelt", "0.1"});

    Window window;
    window.far_off = far_off_blocks(window.blocks.size());
    a11y::TreeBuilder tree;
    describe(window, tree);
    publisher->publish(tree);

    std::string pending;
    bool running = true;
    while (running) {
        pollfd fds[2] = {{0, POLLIN, 0}, {activations, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // Reading sets the counter back to zero; otherwise poll() would return at once again
            // and again. One wake may stand for several activations, hence the loop over all that
            // were taken.
            [[maybe_unused]] ssize_t got = ::read(activations, &count, sizeof count);
            for (const a11y::Activation& a : publisher->take_activations()) {
                std::cout << "activated " << name_of(a.node) << std::endl;
                if (a.node == FILE_MENU) {
                    window.menu_open = !window.menu_open;
                }
            }
        }
        // A closed pipe may report only POLLHUP; read() then returns 0 and the program ends as it
        // does on "quit".
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            ssize_t got = ::read(0, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            // A read may bring part of a line or several: after "title A\nty" the title command
            // runs and "ty" waits for the rest.
            pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos && running;
                 end = pending.find('\n')) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                running = run_command(window, line);
                if (running) {
                    describe(window, tree);
                    publisher->publish(tree);
                    // Sent after publishing, so a script that has read "ok" knows the new tree was
                    // handed over. std::endl flushes, which a pipe needs for the answer to arrive
                    // promptly.
                    std::cout << "ok" << std::endl;
                }
            }
        }
        // Publishes what an activation changed, such as the opened menu, which no command above
        // has published.
        describe(window, tree);
        publisher->publish(tree);
    }
    // The bridge goes first, while the descriptor that the waker writes to is still open.
    bridge.reset();
    ::close(activations);
    return 0;
}
