// Target (b): a document whose content.xml and styles.xml are mutated, opened into the shell of
// the text view and run for several headless frames: zooms, scrolling, the outline, the find bar
// and, in edit mode, Replace all with its undo and redo.
//
// Input: the name of a corpus seed (its package supplies the pictures and other parts) on the
// first line, then content.xml, then SEPARATOR and styles.xml.

#include "gui/harness.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/find_bar.hpp"
#include "lumo-ui/shell.hpp"
#include "qelt/view.hpp"
#include "targets.hpp"

#include <cstdlib>
#include <fstream>
#include <imgui.h>
#include <map>
#include <memory>

namespace fuzz {
namespace {

// Begins and ends with a newline, so it only matches on a line of its own. seeds() writes it
// between the two parts and split() cuts at its first occurrence; a mutation that damages it turns
// everything after the first line into content.xml.
constexpr std::string_view SEPARATOR = "\n@@styles.xml@@\n";

constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

// Kept for the whole process, as the runs share one harness. run() moves screen into its shell and
// hands it back at the end, and seeds() fills packages. harness is declared before screen because
// the constructor builds screen from harness.services, and members are destroyed in reverse order,
// so harness also outlives it.
struct State {
    gui::Harness harness{ImVec2(1000, 760)};
    std::unique_ptr<lumo::screen_text::ScreenText> screen;
    std::map<std::string, lumo::Package, std::less<>> packages;

    State() {
        screen = std::make_unique<lumo::screen_text::ScreenText>(
            lumo::screen_text::uploader_for(harness.services));
    }
};

State& state() {
    static State s;
    return s;
}

struct Split {
    std::string_view seed;
    std::string_view content;
    std::string_view styles;
    bool has_styles = false;
};

// Cuts at the first newline, then at the first separator after it: a, newline, X, separator, Y
// gives seed a, content X and styles Y. Without a newline the whole input is content and the seed
// stays empty. The views point into the input and last only as long as it does.
Split split(std::string_view input) {
    Split s;
    std::size_t eol = input.find('\n');
    if (eol == std::string_view::npos) {
        s.content = input;
        return s;
    }
    s.seed = input.substr(0, eol);
    std::string_view rest = input.substr(eol + 1);
    // The search starts past the first newline, so a separator directly after the name line is not
    // found, its leading newline having been used already; the rest then counts as content.
    std::size_t sep = rest.find(SEPARATOR);
    if (sep == std::string_view::npos) {
        s.content = rest;
        return s;
    }
    s.content = rest.substr(0, sep);
    s.styles = rest.substr(sep + SEPARATOR.size());
    s.has_styles = true;
    return s;
}

const char* const QUERIES[] = {"e",
                               " ",
                               "a",
                               "the",
                               "\xcc\x81",
                               "\xef\xac\x81",
                               "\xc4\xb0",
                               "\xc3\x9f",
                               "x",
                               "ab",
                               "\xe2\x80\xae",
                               "\t",
                               "\xef\xbf\xbd",
                               "  ",
                               "\xf0\x9f\x98\x80",
                               "e\xcc\x81"};
const char* const REPLACEMENTS[] = {
    "", "ee", "\n", "\t", "\xe2\x80\xae", "a much longer text", "\xcc\x81\xcc\x81", "<&>"};

// Xors in each byte and multiplies, modulo 2^64. It uses the constants and order of hex_hash() in
// engine.cpp, so the hex part of a saved input's file name is the number that drives the choices
// here.
std::uint64_t hash(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Editing through the bridge at positions chosen from the input's hash: replacing across
// blocks, splitting, formats, paragraph kinds, copy and paste; offsets may lie past a block's end.
void edit_steps(lumo::shell::Shell& shell, std::uint64_t h) {
    std::optional<lumo::edit::EditorModel> model =
        lumo::edit::make_editor_model(*shell.document, shell.history);
    if (!model) {
        return;
    }
    step_begin("edits");
    Rng rng(h);
    for (int i = 0; i < 6; ++i) {
        // Listed anew each round, because the edit before may have added, split or removed blocks
        // and left older paths stale.
        const std::vector<richedit::BlockPath> blocks = lumo::edit::block_index(*model);
        if (blocks.empty()) {
            break;
        }
        std::size_t a = below(rng, blocks.size());
        // The end block is 0 to 2 blocks after the start, held to the last one: with 5 blocks, a =
        // 3 and a draw of 2, b = min(4, 5) = 4. So b is never before a.
        std::size_t b = std::min(blocks.size() - 1, a + below(rng, 3));
        auto length = [&](std::size_t k) {
            auto text = lumo::edit::block_text(*model, blocks[k]);
            return text ? text->size() : 0;
        };
        // Adding 3 to the exclusive bound allows offsets up to two past the end: a length of 4
        // gives 0 to 6.
        richedit::EditorPosition start{blocks[a], below(rng, length(a) + 3)};
        richedit::EditorPosition end{blocks[b], below(rng, length(b) + 3)};
        if (a == b && end.offset < start.offset) {
            std::swap(start, end);
        }
        // Draws of 4 and 5 both fall to default, so copy and paste takes two of the six outcomes.
        switch (below(rng, 6)) {
        case 0:
            lumo::edit::apply_command(
                *model,
                richedit::ReplaceCommand{start, end,
                                         REPLACEMENTS[below(rng, std::size(REPLACEMENTS))]},
                true);
            break;
        case 1:
            lumo::edit::apply_command(*model, richedit::SplitBlockCommand{start}, true);
            break;
        case 2:
            lumo::edit::apply_command(
                *model,
                richedit::ToggleFormatCommand{start, end, below(rng, 2) == 0,
                                              static_cast<richedit::CharFormat>(below(rng, 4))},
                true);
            break;
        case 3:
            shell.editor.selection = richedit::EditorSelection{start, end};
            lumo::edit::set_block_kind(*model, shell.editor,
                                       static_cast<lumo::ParagraphKind>(below(rng, 4)),
                                       static_cast<std::uint8_t>(below(rng, 11)));
            (void)lumo::edit::format_menu_state(shell.editor, *model);
            break;
        default:
            if (auto fragment = lumo::edit::copy_fragment(*model, start, end)) {
                // The target is drawn from the current blocks regardless of the copied range, so a
                // fragment can land inside its own source; the offset of 0 to 19 ignores the
                // block's length.
                const std::vector<richedit::BlockPath> now = lumo::edit::block_index(*model);
                if (!now.empty()) {
                    richedit::EditorPosition at{now[below(rng, now.size())], below(rng, 20)};
                    lumo::edit::insert_fragment(*model, at, *fragment, true);
                }
            }
            break;
        }
    }
    shell.editor.selection.reset();
    step_end();
}

// Parses the two parts, builds the document and walks one new shell through a fixed series of
// frames. Only the query, replacement, outline choice and edits vary, by the input's hash, or by
// environment variables for the first two. Content that does not parse ends the run at once,
// before the shared screen text has been moved out of the state; styles that do not parse are just
// left out.
void run(std::string_view input) {
    State& st = state();
    Split parts = split(input);
    auto content = lumo::xml::parse_xml(parts.content, "content.xml");
    if (!content) {
        return;
    }
    lumo::Document document;
    document.content = std::move(*content);
    if (parts.has_styles) {
        if (auto styles = lumo::xml::parse_xml(parts.styles, "styles.xml")) {
            document.styles = std::move(*styles);
        }
    }
    // The package is assigned, not moved, as later inputs with the same seed name need it too. A
    // name that a mutation has changed finds nothing, and the document keeps its default package.
    if (auto it = st.packages.find(parts.seed); it != st.packages.end()) {
        document.package = it->second;
    }
    step_begin("style-sheet");
    document.sheet = lumo::style::build_style_sheet(document.styles ? &*document.styles : nullptr,
                                                    document.content);
    step_end();

    // A new shell for each input keeps zoom, history and view state out of the next run.
    auto shell = std::make_unique<lumo::shell::Shell>(TEXT_KIND);
    shell->screen_text = std::move(st.screen);
    shell->show_side_panel = false;
    std::uint64_t h = hash(input);

    // Runs one headless frame as a named step, so that its time is measured and a crash report
    // names it. Screen text begins before update_frame() and ends after it, inside the same
    // harness frame.
    auto frame = [&](const char* name) {
        step_begin(name);
        st.harness.run_frame([&](gui::Frame& f) {
            lumo::screen_text::begin_frame(*shell->screen_text);
            lumo::shell::update_frame(*shell, f);
            lumo::screen_text::end_frame(*shell->screen_text, f);
        });
        step_end();
    };

    // As an open does.
    shell->document.emplace(std::move(document));
    lumo::shell::register_document_fonts(*shell);
    lumo::edit::clear_history(shell->history);
    shell->document_just_opened = true;
    frame("open");
    frame("first");
    frame("second");
    for (float zoom : {0.4f, 4.0f, 1.0f}) {
        shell->zoom = zoom;
        frame(zoom < 1 ? "zoom-0.4" : zoom > 1 ? "zoom-4" : "zoom-1");
    }
    // Scrolling over the page.
    st.harness.mouse_move(ImVec2(500, 400));
    // Dear ImGui clears the wheel at the end of a frame, so it is set before each one; it goes to
    // the window under the pointer, which is why the mouse moved first.
    ImGui::GetIO().MouseWheel = -40;
    frame("scroll-down");
    ImGui::GetIO().MouseWheel = -4000;
    frame("scroll-far");
    // The outline, and a heading chosen in it.
    shell->show_side_panel = true;
    frame("outline");
    shell->view.outline_request = h % 7;
    frame("outline-jump");
    shell->view.pending_jump = "x";
    frame("link-jump");
    // The find bar.
    shell->find_bar.open = true;
    shell->find_bar.query = QUERIES[h % std::size(QUERIES)];
    // A variable that is set replaces the chosen query, even with an empty value, so one input can
    // be rerun with other text.
    if (const char* query = std::getenv("FUZZ_SCREEN_QUERY")) {
        shell->find_bar.query = query;
    }
    frame("find");
    lumo::find_bar::navigate(shell->find_bar, shell->find_highlights,
                             lumo::find_bar::Navigation::Next);
    frame("find-next");
    lumo::find_bar::navigate(shell->find_bar, shell->find_highlights,
                             lumo::find_bar::Navigation::Previous);
    frame("find-previous");
    // Edit mode: replace all, then undo and redo it.
    shell->edit_mode = true;
    frame("edit");
    // Shifting by 8 uses other bits than the query's, so the two vary independently: h = 0x305
    // gives query 5 and replacement 3.
    shell->find_bar.replacement = REPLACEMENTS[(h >> 8) % std::size(REPLACEMENTS)];
    if (const char* replacement = std::getenv("FUZZ_SCREEN_REPLACEMENT")) {
        shell->find_bar.replacement = replacement;
    }
    step_begin("replace-all");
    lumo::find_bar::search(shell->find_bar, shell->find_highlights, &*shell->document,
                           shell->history);
    lumo::find_bar::replace(shell->find_bar, shell->find_highlights, &*shell->document,
                            shell->history, lumo::find_bar::ReplaceRequest::All);
    step_end();
    frame("after-replace");
    // Runs outside any step, so its time is not recorded and a crash in it is reported under
    // after-replace, the last name set.
    lumo::find_bar::replace(shell->find_bar, shell->find_highlights, &*shell->document,
                            shell->history, lumo::find_bar::ReplaceRequest::One);
    frame("after-replace-one");
    lumo::shell::undo(*shell);
    frame("undo");
    lumo::shell::redo(*shell);
    frame("redo");
    shell->zoom = 0.4f;
    frame("edit-zoom-0.4");
    shell->zoom = 1.0f;
    edit_steps(*shell, h);
    frame("after-edits");
    lumo::shell::undo(*shell);
    frame("undo-edits");

    // The document's pictures and the window's widgets go with the shell.
    shell->find_bar = {};
    shell->document.reset();
    frame("closed");
    // Handed back last, since frame() reaches it through the shell. The next run moves it out of
    // the state again and would find it null otherwise.
    st.screen = std::move(shell->screen_text);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds one input per usable .odt in the form split() reads, and stores its package under the
// same name for run(). Files that do not open, or have no content.xml, are skipped.
std::vector<std::string> seeds() {
    State& st = state();
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QELT_CORPUS_DIR)) {
        if (entry.path().extension() != ".odt") {
            continue;
        }
        auto package = lumo::package::open_package(read_file(entry.path()));
        if (!package) {
            continue;
        }
        const lumo::Part* content = lumo::package::find_part(package->parts, "content.xml");
        if (content == nullptr) {
            continue;
        }
        const lumo::Part* styles = lumo::package::find_part(package->parts, "styles.xml");
        std::string name = entry.path().stem().string();
        std::string input = name + "\n" + std::string(content->data);
        if (styles != nullptr) {
            input += SEPARATOR;
            input += styles->data;
        }
        // Big documents slow every execution down; the small ones reach the same code.
        if (input.size() > (512u << 10)) {
            // The limit, 512 * 1024 = 524288 bytes, covers name, content and styles together. A
            // skipped document leaves no package behind either.
            continue;
        }
        out.push_back(std::move(input));
        // The parts were found by pointers into package, so it is moved only after their data has
        // been copied. With two files of the same stem, emplace keeps the first package, and both
        // inputs use it.
        st.packages.emplace(name, std::move(*package));
    }
    return out;
}

// --- structure-aware changes -----------------------------------------------------------------

const char* const SNIPPETS[] = {
    R"(<text:p>plain</text:p>)",
    R"(<text:h text:outline-level="1">Heading</text:h>)",
    R"(<text:h text:outline-level="4294967295">H</text:h>)",
    R"(<text:h text:outline-level="-3">H</text:h>)",
    R"(<text:p>a<text:s text:c="1000000000"/>b</text:p>)",
    R"(<text:p>a<text:s text:c="-1"/><text:tab/><text:line-break/>b</text:p>)",
    R"(<text:p>n<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>in<text:note><text:note-citation>2</text:note-citation><text:note-body><text:p>deep</text:p></text:note-body></text:note></text:p></text:note-body></text:note></text:p>)",
    R"(<table:table><table:table-column table:number-columns-repeated="1000000000"/><table:table-row table:number-rows-repeated="1000000000"><table:table-cell table:number-columns-repeated="100000"><text:p>c</text:p></table:table-cell></table:table-row></table:table>)",
    R"(<table:table><table:table-row><table:table-cell table:number-columns-spanned="1000000" table:number-rows-spanned="99999"><text:p>span</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table>)",
    R"(<table:table><table:table-header-rows><table:table-row><table:table-cell><table:table><table:table-row><table:table-cell><text:p>nested</text:p></table:table-cell></table:table-row></table:table></table:table-cell></table:table-row></table:table-header-rows></table:table>)",
    R"(<text:p><draw:frame svg:width="1e30cm" svg:height="-5cm"><draw:text-box><text:p>box<draw:frame svg:width="0cm"><draw:text-box><text:p>inner</text:p></draw:text-box></draw:frame></text:p></draw:text-box></draw:frame></text:p>)",
    R"(<text:p><draw:frame svg:width="NaNcm" svg:height="infcm"><draw:image xlink:href="Pictures/none.png"/></draw:frame></text:p>)",
    R"(<text:list text:style-name="L1"><text:list-item><text:list><text:list-item><text:list><text:list-item><text:p>deep item</text:p></text:list-item></text:list></text:list-item></text:list></text:list-item></text:list>)",
    R"(<text:list text:continue-numbering="true"><text:list-header><text:p>hdr</text:p></text:list-header><text:list-item text:start-value="4294967295"><text:p>x</text:p></text:list-item></text:list>)",
    R"(<text:section text:name="s"><text:section><text:p>in section</text:p></text:section></text:section>)",
    R"(<text:p><text:a xlink:href="#x">link<text:a xlink:href="#y">inner</text:a></text:a><text:bookmark text:name="x"/></text:p>)",
    R"(<text:p text:style-name="Missing"><text:span text:style-name="NoSuch">odd</text:span></text:p>)",
    R"(<text:p><text:span text:style-name="Huge">huge</text:span><text:span text:style-name="Zero">zero</text:span></text:p>)",
    "<text:p>\xe2\x80\xae\xe2\x81\xa6rtl\xcc\x81\xcc\x81\xcc\x81\xe2\x80\x8b\xef\xbb\xbf</text:p>",
    R"(<text:p>&#x202E;&#xFFFF;&#x1;&#xD800;&#0;</text:p>)",
    R"(<text:soft-page-break/><text:p fo:break-before="page">x</text:p>)",
    R"(<text:table-of-content><text:index-body><text:p>toc</text:p></text:index-body></text:table-of-content>)",
    R"(<text:tracked-changes><text:changed-region text:id="c"><text:deletion><text:p>gone</text:p></text:deletion></text:changed-region></text:tracked-changes>)",
};

// Several names match those used in SNIPPETS and in the style-name change of mutate(), so separate
// mutations can meet. P1 is its own parent, and Loop and Loop2 are each other's, which gives the
// style sheet cycles to resolve.
const char* const STYLE_SNIPPETS[] = {
    R"(<style:style style:name="Huge" style:family="text"><style:text-properties fo:font-size="1e30pt"/></style:style>)",
    R"(<style:style style:name="Zero" style:family="text"><style:text-properties fo:font-size="0pt" fo:letter-spacing="-1e9cm"/></style:style>)",
    R"(<style:style style:name="P1" style:family="paragraph" style:parent-style-name="P1"><style:paragraph-properties fo:margin-left="-1e9cm" fo:text-indent="1e30cm" fo:line-height="0%"/><style:text-properties fo:font-size="-300%" style:font-name="Nowhere"/></style:style>)",
    R"(<style:style style:name="Loop" style:family="paragraph" style:parent-style-name="Loop2"/><style:style style:name="Loop2" style:family="paragraph" style:parent-style-name="Loop"/>)",
    R"(<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="0cm" fo:page-height="0cm" fo:margin-left="1e30cm" fo:margin-right="NaNcm"/></style:page-layout>)",
    R"(<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="-21cm" fo:margin-left="-5cm"/></style:page-layout>)",
    R"(<text:list-style style:name="L1"><text:list-level-style-number text:level="1" style:num-format="i" text:start-value="999999999" text:display-levels="4294967295"/><text:list-level-style-bullet text:level="4294967295" text:bullet-char=""/></text:list-style>)",
    R"(<style:style style:name="T1" style:family="table"><style:table-properties style:width="1e30cm" fo:margin-left="-9e9cm"/></style:style><style:style style:name="C1" style:family="table-column"><style:table-column-properties style:column-width="-1cm" style:rel-column-width="4294967295*"/></style:style>)",
    R"(<style:font-face style:name="F" svg:font-family="'&#x202E;'" style:font-family-generic="swiss"/>)",
    R"(<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:padding="1e30cm" fo:border="1e9cm solid #000000" fo:background-color="#zzzzzz"/></style:style>)",
};

// Where an element may start: right after a '>' (or the start).
std::size_t tag_boundary(const std::string& s, std::size_t from, std::size_t to, Rng& rng) {
    if (to <= from) {
        return from;
    }
    // Each try draws a position and takes the next '>': in p>bc, a draw of 0 finds the one at 1
    // and returns 2. This is a text search, so a '>' inside text or an attribute counts too. After
    // eight misses the range's start is used.
    for (int tries = 0; tries < 8; ++tries) {
        std::size_t at = from + below(rng, to - from);
        std::size_t gt = s.find('>', at);
        if (gt != std::string::npos && gt < to) {
            return gt + 1;
        }
    }
    return from;
}

// The byte range of the body's content, and of the styles part, in an input.
struct Ranges {
    std::size_t body_begin = 0, body_end = 0, styles_begin = 0, styles_end = 0;
};

// Searches the text instead of parsing it, as mutated input may no longer be well formed. With no
// opening office:text tag the body starts at 0, and with no closing one it runs to the end, taking
// in the styles part if there is one.
Ranges ranges(const std::string& s) {
    Ranges r;
    std::size_t text_open = s.find("<office:text");
    if (text_open != std::string::npos) {
        std::size_t gt = s.find('>', text_open);
        r.body_begin = gt == std::string::npos ? s.size() : gt + 1;
    }
    std::size_t text_close = s.find("</office:text>");
    r.body_end = text_close == std::string::npos ? s.size() : text_close;
    // A mutation can put a closing tag before the opening one; the body then becomes empty, which
    // keeps later subtractions from wrapping round.
    if (r.body_end < r.body_begin) {
        r.body_end = r.body_begin;
    }
    std::size_t auto_open = s.find("<office:automatic-styles");
    std::size_t sep = s.find(SEPARATOR);
    // Looked for only past the separator, so the element belongs to the styles part. It is
    // preferred; without it the first automatic-styles element anywhere serves instead.
    std::size_t styles_open =
        sep == std::string::npos ? std::string::npos : s.find("<office:styles", sep);
    std::size_t at = styles_open != std::string::npos ? styles_open : auto_open;
    if (at != std::string::npos) {
        std::size_t gt = s.find('>', at);
        // An unfinished tag sets both ends to the input's size, so mutate() sees an empty range
        // and inserts no style.
        r.styles_begin = gt == std::string::npos ? s.size() : gt + 1;
        r.styles_end = s.size();
    }
    return r;
}

// Makes one of seven kinds of change per call. The offsets in r are measured beforehand and go
// stale with the change, so a further change needs a new call.
void mutate(std::string& s, Rng& rng, const std::vector<std::string>&) {
    Ranges r = ranges(s);
    switch (below(rng, 7)) {
    case 0: // a hostile element in the body
        s.insert(tag_boundary(s, r.body_begin, r.body_end, rng),
                 SNIPPETS[below(rng, std::size(SNIPPETS))]);
        break;
    case 1: // a hostile style
        if (r.styles_end > r.styles_begin) {
            s.insert(r.styles_begin, STYLE_SNIPPETS[below(rng, std::size(STYLE_SNIPPETS))]);
        }
        break;
    case 2: { // deep nesting
        static const std::pair<const char*, const char*> wraps[] = {
            {"<text:span>", "</text:span>"},
            {"<text:section>", "</text:section>"},
            {"<text:list><text:list-item>", "</text:list-item></text:list>"},
            {"<table:table><table:table-row><table:table-cell>",
             "</table:table-cell></table:table-row></table:table>"},
            {"<text:p><draw:frame><draw:text-box>", "</draw:text-box></draw:frame></text:p>"},
            {"<text:a xlink:href=\"#x\">", "</text:a>"},
            {"<text:p><text:note><text:note-body>", "</text:note-body></text:note></text:p>"},
        };
        auto [open, close] = wraps[below(rng, std::size(wraps))];
        // The product can stay shallow or reach far: 2 * 150 gives 301 levels, a factor of 0 gives
        // 1, and the most is 1 + 3 * 399 = 1198.
        std::size_t depth = 1 + below(rng, 4) * below(rng, 400);
        std::string nest;
        for (std::size_t i = 0; i < depth; ++i) {
            nest += open;
        }
        nest += "<text:p>deep</text:p>";
        // As many closings as openings keep the nest balanced, so that its depth can get past the
        // parser to the code behind it.
        for (std::size_t i = 0; i < depth; ++i) {
            nest += close;
        }
        s.insert(tag_boundary(s, r.body_begin, r.body_end, rng), nest);
        break;
    }
    case 3: { // a numeric attribute made extreme
        static const char* const values[] = {"0",
                                             "-1",
                                             "4294967295",
                                             "18446744073709551615",
                                             "99999999999999999999",
                                             "1e30",
                                             "NaN",
                                             "-0",
                                             "1e30cm",
                                             "0cm",
                                             "-5cm",
                                             "1e30pt",
                                             "NaNpt",
                                             "100000%"};
        for (int tries = 0; tries < 16; ++tries) {
            std::size_t at = s.find("=\"", below(rng, s.size() + 1));
            if (at == std::string::npos) {
                break;
            }
            char c = at + 2 < s.size() ? s[at + 2] : 'x';
            // Only the first character is tested, so a value with a unit such as 2cm is replaced
            // whole, up to the closing quote.
            if ((c >= '0' && c <= '9') || c == '-') {
                std::size_t end = s.find('"', at + 2);
                if (end != std::string::npos) {
                    s.replace(at + 2, end - at - 2, values[below(rng, std::size(values))]);
                }
                break;
            }
        }
        break;
    }
    case 4: { // move an element-sized piece of the body elsewhere (spans across cells and so on)
        if (r.body_end <= r.body_begin + 2) {
            break;
        }
        std::size_t a = s.find('<', r.body_begin + below(rng, r.body_end - r.body_begin));
        if (a == std::string::npos || a >= r.body_end) {
            break;
        }
        // The end is searched from up to 399 bytes after the start, so the piece may hold several
        // tags and be unbalanced.
        std::size_t b = s.find('>', a + below(rng, 400));
        if (b == std::string::npos || b >= r.body_end) {
            break;
        }
        std::string piece = s.substr(a, b + 1 - a);
        // The piece is copied: its original stays where it was.
        s.insert(tag_boundary(s, r.body_begin, r.body_end, rng), piece);
        break;
    }
    case 5: { // a style attribute pointed at another (or no) style
        static const char* const names[] = {"Missing", "Huge", "Zero", "P1", "Loop",
                                            "L1",      "T1",   "Cell", "",   "Standard"};
        // Also matches longer names that end the same way, such as style:parent-style-name, so
        // inheritance gets redirected too.
        std::size_t at = s.find("style-name=\"", below(rng, s.size() + 1));
        if (at != std::string::npos) {
            std::size_t begin = at + 12;
            std::size_t end = s.find('"', begin);
            if (end != std::string::npos) {
                s.replace(begin, end - begin, names[below(rng, std::size(names))]);
            }
        }
        break;
    }
    default: { // drop or duplicate a whole body element
        if (r.body_end <= r.body_begin + 2) {
            break;
        }
        std::size_t a = tag_boundary(s, r.body_begin, r.body_end, rng);
        // Searching from a to the body's end gives b at or after a, so b - a cannot wrap; when
        // they are equal, the change does nothing.
        std::size_t b = tag_boundary(s, a, r.body_end, rng);
        if (below(rng, 2) == 0) {
            s.erase(a, b - a);
        } else {
            std::string piece = s.substr(a, b - a);
            for (std::size_t i = 0, n = 1 + below(rng, 20); i < n; ++i) {
                s.insert(a, piece);
            }
        }
        break;
    }
    }
}

} // namespace

Target document_target() {
    Target t;
    t.name = "document";
    // 4 << 20 is 4194304 bytes, eight times the limit in seeds(), which leaves seeds room to grow
    // through insertions before run_loop() cuts them.
    t.max_size = 4 << 20;
    t.run = run;
    t.seeds = seeds;
    t.mutate = mutate;
    return t;
}

} // namespace fuzz
