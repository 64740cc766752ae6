/*
 * Draws the find and replace bar and carries out what the user asks of it, frame by frame.
 * update() drives it: the rows only record a request while they are drawn, the matches are rebuilt
 * if the query or the edit generation has changed, and then the request is carried out. Matches
 * are character offsets within one block's plain text, so they hold only for the document state
 * they were found in, and the search has to come before navigation and replacement. FindBar keeps
 * the texts and the counter, FindHighlights the match list and the highlighted index that a single
 * replacement acts on.
 */
#include "edit/edit_internal.hpp"
#include "find_bar/find_bar_internal.hpp"
#include "gui/accessible.hpp"
#include "gui/labels.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-ui/i18n.hpp"
#include "utf8/utf8.hpp"

#include <imgui.h>
#include <unicode/uchar.h>

namespace lumo::find_bar {

namespace {

// ImGui edits the string's own storage. When the length changes, the string is resized here, which
// may move its storage, so ImGui must be handed the new pointer or it would go on using the old
// one.
int text_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

enum class FieldExit : std::uint8_t { None, Enter, Escape };

// A one-line field on `value`; reports Enter or Escape pressed while it was being edited (either
// ends the editing). Escape is seen before the field, which would otherwise put back the text it
// had when the editing began.
FieldExit text_field(gui::Frame& frame, const char* id, const char* hint, std::string& value,
                     bool escape_pressed) {
    // The platform keeps Escape from the text fields; the frame tells whether it was pressed.
    bool escape = gui::active_id() == ImGui::GetID(id) && escape_pressed;
    if (escape) {
        gui::clear_active_id();
    }
    ImGui::SetNextItemWidth(FIND_FIELD_WIDTH);
    // The extra byte is the terminator that std::string keeps beyond its capacity. With
    // EnterReturnsTrue the result means Enter, not that the text was edited.
    bool enter = ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1,
                                          ImGuiInputTextFlags_CallbackResize |
                                              ImGuiInputTextFlags_EnterReturnsTrue,
                                          text_callback, &value);
    gui::describe_item(frame, a11y::Role::Entry, hint,
                       {.states = {.editable = true}, .text = value});
    return escape ? FieldExit::Escape : enter ? FieldExit::Enter : FieldExit::None;
}

// The query and the replacement stay for the next opening, and update() clears the matches on its
// next call. Without last_query the first search after reopening counts as a new query, so it
// starts at the first match and scrolls there.
void close_bar(FindBar& bar) {
    bar.open = false;
    bar.last_query.reset();
    bar.query_focused = false;
}

// Selects the whole text of the field `field` once it holds the focus, within the frames until
// `until_key` (in the window's storage) runs out, so that typing replaces the text.
void select_all_when_focused(ImGuiID field, ImGuiID until_key) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A key that was never set reads as -1, below every frame count, so nothing happens without a
    // request. A request made in frame 100 stores 101: frames 100 and 101 may select, frame 102 no
    // longer does.
    if (storage->GetInt(until_key, -1) < ImGui::GetFrameCount() || gui::active_id() != field) {
        return;
    }
    if (gui::select_all_text(field)) {
        // Ends the request; a second selection in the next frame would let typing overwrite a
        // character just entered.
        storage->SetInt(until_key, -1);
    }
}

} // namespace

// The result has one entry per decoded character, so an index into it is also a character offset
// in the original text. find_all() relies on this.
std::vector<char32_t> lowercase_chars(std::string_view text) {
    std::u32string decoded;
    utf8::append_chars(text, decoded);
    std::vector<char32_t> chars(decoded.begin(), decoded.end());
    for (char32_t& c : chars) {
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        } else if (c >= 0xC0) {
            // u_tolower is the one-to-one mapping: U+0130 becomes a plain "i", not "i" with a
            // combining dot, which would shift every later offset by one.
            c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        }
    }
    return chars;
}

// Both texts are lower-cased first, so "Cat" also finds "cAT". Each pair is a start and an
// exclusive end.
std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text,
                                                          std::string_view query) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::vector<char32_t> q = lowercase_chars(query);
    // An empty query would match everywhere and advance p by 0, so the loop below would never end.
    if (q.empty()) {
        return out;
    }
    std::vector<char32_t> t = lowercase_chars(text);
    std::size_t p = 0;
    // Adding instead of subtracting keeps the unsigned sizes from wrapping when the query is
    // longer than the text.
    while (p + q.size() <= t.size()) {
        if (std::equal(q.begin(), q.end(), t.begin() + static_cast<std::ptrdiff_t>(p))) {
            out.emplace_back(p, p + q.size());
            // Jumps over the whole match: "aa" in "aaaaa" gives [0,2) and [2,4), never [1,3), so
            // the ranges to replace do not overlap.
            p += q.size();
        } else {
            ++p;
        }
    }
    return out;
}

// Only records where the focus should go; the row concerned takes the request when it is next
// drawn. With an empty query there is nothing to replace yet, so the query field comes first.
void open(FindBar& bar, bool prefer_replacement) {
    bar.open = true;
    bar.focus_request =
        prefer_replacement && !bar.query.empty() ? FindFocus::Replacement : FindFocus::Query;
}

void close_button(gui::Frame& frame, FindBar& bar) {
    bool clicked = ImGui::Button("\u00D7##find-close");
    // describe_item() stands first so that it also runs on a click; the other way round, the short
    // circuit would leave the button out of the accessibility tree in that frame.
    if (gui::describe_item(frame, a11y::Role::PushButton, i18n::tr("Close")) || clicked) {
        close_bar(bar);
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", i18n::tr("Close").data());
    }
}

void find_row(gui::Frame& frame, FindBar& bar, FindBarRequest& request, bool escape_pressed) {
    const char* id = "##find-query";
    const ImGuiID field = ImGui::GetID(id);
    const ImGuiID select_until = ImGui::GetID("##find-query-select-all");
    if (bar.focus_request == FindFocus::Query) {
        bar.focus_request = FindFocus::None;
        // The field takes the focus with its whole text selected, also when it holds the focus
        // already (Find or F3 on an open bar): the next frame at the latest.
        if (gui::active_id() != field) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::GetStateStorage()->SetInt(select_until, ImGui::GetFrameCount() + 1);
    }
    select_all_when_focused(field, select_until);
    std::string hint(i18n::tr("Find"));
    FieldExit exit = text_field(frame, id, hint.c_str(), bar.query, escape_pressed);
    // Tried again because the field may have become active in the call above; the first attempt
    // serves a field that already was.
    select_all_when_focused(field, select_until);
    bar.query_focused = gui::active_id() == field;
    if (exit == FieldExit::Enter) {
        request.navigation = ImGui::GetIO().KeyShift ? Navigation::Previous : Navigation::Next;
        // Enter ends the editing, so the focus is asked back and repeated Enter steps through the
        // matches.
        bar.focus_request = FindFocus::Query;
    } else if (exit == FieldExit::Escape) {
        close_bar(bar);
        return;
    }
    ImGui::SameLine();
    if (gui::described_button(frame, i18n::tr("Previous"), "find-previous")) {
        request.navigation = Navigation::Previous;
    }
    ImGui::SameLine();
    if (gui::described_button(frame, i18n::tr("Next"), "find-next")) {
        request.navigation = Navigation::Next;
    }
    if (!bar.query.empty()) {
        ImGui::SameLine();
        if (bar.match_count != 0) {
            // bar.current counts from 0: index 0 of 5 matches shows as "1 of 5". The values come
            // from the last search, before this frame's request is carried out.
            std::string counter = i18n::tr_named("{current} of {count}",
                                                 {{"current", std::to_string(bar.current + 1)},
                                                  {"count", std::to_string(bar.match_count)}});
            gui::described_text(frame, counter, "##find-counter");
        } else {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.6f, 0.1f, 1.0f));
            gui::described_text(frame, i18n::tr("No matches"), "##find-counter");
            ImGui::PopStyleColor();
        }
    }
    ImGui::SameLine();
    float button = ImGui::GetFrameHeight();
    float right = ImGui::GetContentRegionMax().x - button;
    // Moves the close button to the right edge, but never back over the widgets before it in a
    // narrow window.
    if (right > ImGui::GetCursorPosX()) {
        ImGui::SetCursorPosX(right);
    }
    close_button(frame, bar);
}

void replace_row(gui::Frame& frame, FindBar& bar, FindBarRequest& request, bool escape_pressed) {
    if (bar.focus_request == FindFocus::Replacement) {
        bar.focus_request = FindFocus::None;
        ImGui::SetKeyboardFocusHere();
    }
    std::string hint(i18n::tr("Replace with"));
    FieldExit exit =
        text_field(frame, "##find-replacement", hint.c_str(), bar.replacement, escape_pressed);
    // Enter is not covered by the disabling below: without a match it still sends a request, for
    // which replace() finds no target.
    if (exit == FieldExit::Enter) {
        request.replace = ReplaceRequest::One;
        bar.focus_request = FindFocus::Replacement;
    } else if (exit == FieldExit::Escape) {
        close_bar(bar);
        return;
    }
    bool none = bar.match_count == 0;
    ImGui::SameLine();
    // The Escape return above comes before this call, so each BeginDisabled meets its EndDisabled.
    ImGui::BeginDisabled(none);
    if (gui::described_button(frame, i18n::tr("Replace"), "replace-one")) {
        request.replace = ReplaceRequest::One;
    }
    ImGui::SameLine();
    if (gui::described_button(frame, i18n::tr("Replace all"), "replace-all")) {
        request.replace = ReplaceRequest::All;
    }
    ImGui::EndDisabled();
    if (bar.status) {
        ImGui::SameLine();
        gui::described_text(frame, *bar.status, "##find-status");
    }
}

FindBarRequest show(gui::Frame& frame, FindBar& bar, bool edit_mode, bool escape_pressed) {
    FindBarRequest request;
    gui::open_window_node(frame, a11y::Role::Panel, i18n::tr("Find"));
    find_row(frame, bar, request, escape_pressed);
    // find_row() may just have closed the bar, so bar.open is tested again.
    if (edit_mode && bar.open) {
        replace_row(frame, bar, request, escape_pressed);
    }
    gui::close_node(frame);
    return request;
}

// Rebuilds the match list from scratch. An unchanged query means that the document was edited, and
// then the position is kept rather than started over.
void search(FindBar& bar, FindHighlights& hl, const Document* document,
            const EditHistory& history) {
    bool unchanged = bar.last_query && *bar.last_query == bar.query;
    bar.last_query = bar.query;
    bar.last_generation = history.generation;
    // The status outlives a search caused by an edit, so the result of a replacement stays
    // readable until the query changes.
    if (!unchanged) {
        bar.status.reset();
    }
    bar.searched = true;
    std::vector<FindMatch> matches;
    const Element* text_root = document ? edit::body_text(document->content) : nullptr;
    if (!bar.query.empty() && text_root != nullptr) {
        std::vector<richedit::BlockPath> paths;
        richedit::BlockPath walk;
        edit::collect_block_paths(*text_root, walk, paths);
        std::string plain;
        for (const richedit::BlockPath& path : paths) {
            const Element* block = xml::element_at(*text_root, path);
            if (block == nullptr) {
                continue;
            }
            plain.clear();
            edit::append_plain_text(*block, plain);
            // Each block is searched by itself, so no match spans two paragraphs.
            for (auto [start, end] : find_all(plain, bar.query)) {
                matches.push_back({path, start, end, 0});
            }
        }
    }
    hl.matches = std::move(matches);
    std::size_t count = hl.matches.size();
    if (!(hl.highlighted && *hl.highlighted < count)) {
        hl.highlighted = count > 0 ? std::optional<std::size_t>(0) : std::nullopt;
    }
    bar.match_count = count;
    if (unchanged) {
        bar.current = std::min(bar.current, count > 0 ? count - 1 : 0);
    } else {
        bar.current = 0;
        if (count > 0) {
            // Only a new query scrolls to its first match; a search after an edit leaves the view
            // where it is.
            hl.highlighted = 0;
            hl.scroll_to_current = true;
        }
    }
}

void navigate(FindBar& bar, FindHighlights& highlights, Navigation navigation) {
    std::size_t count = bar.match_count;
    if (navigation == Navigation::None || count == 0) {
        return;
    }
    // Wraps at both ends. Adding count before subtracting avoids unsigned underflow: with 5
    // matches, Previous from 0 gives (0 + 5 - 1) % 5 = 4, and Next from 4 gives 0. The test for
    // zero above also prevents a division by zero.
    bar.current = navigation == Navigation::Next ? (bar.current + 1) % count
                                                 : (bar.current + count - 1) % count;
    if (bar.current < highlights.matches.size()) {
        highlights.highlighted = bar.current;
        highlights.scroll_to_current = true;
    }
}

// Takes its ranges from the last search, so the document must not have changed since. The status
// is set even when there was no target.
void replace(FindBar& bar, FindHighlights& hl, Document* document, EditHistory& history,
             ReplaceRequest request) {
    if (request == ReplaceRequest::None || document == nullptr) {
        return;
    }
    std::vector<edit::BlockRange> targets;
    auto target = [](const FindMatch& match) {
        return edit::BlockRange{match.block, match.start, match.end};
    };
    if (request == ReplaceRequest::All) {
        targets.reserve(hl.matches.size());
        for (const FindMatch& match : hl.matches) {
            targets.push_back(target(match));
        }
    } else if (hl.highlighted && *hl.highlighted < hl.matches.size()) {
        targets.push_back(target(hl.matches[*hl.highlighted]));
    }
    edit::ReplaceAllCount counts;
    if (!targets.empty()) {
        if (std::optional<edit::EditorModel> model = edit::make_editor_model(*document, history)) {
            counts = edit::replace_all(*model, targets, bar.replacement);
        }
    }
    // A replacement that contains the query, such as "cats" for "cat", is found again at the same
    // index by the next search, so the counter moves on. Otherwise the replaced match drops out of
    // the list and the same index names the one that followed it.
    if (request == ReplaceRequest::One && counts.replaced > 0 &&
        !find_all(bar.replacement, bar.query).empty()) {
        bar.current += 1;
        // The highlight follows the counter, so the next Replace acts on what the counter shows.
        hl.highlighted = bar.current;
    }
    std::string replaced = std::to_string(counts.replaced);
    bar.status =
        counts.skipped > 0
            ? i18n::tr_named("{replaced} replaced, {skipped} left",
                             {{"replaced", replaced}, {"skipped", std::to_string(counts.skipped)}})
            : i18n::tr_named("{replaced} replaced", {{"replaced", replaced}});
}

void update(FindBar& bar, FindHighlights& highlights, Document* document, EditHistory& history,
            bool edit_mode, gui::Frame& frame) {
    if (!(bar.open && document != nullptr)) {
        // The flag makes the clearing happen once after the bar closes, not in every frame it
        // stays closed.
        if (bar.searched) {
            bar.searched = false;
            bar.match_count = 0;
            highlights.matches.clear();
            highlights.highlighted.reset();
        }
        return;
    }
    gui::begin_top_panel("##find-bar", 20.0f);
    FindBarRequest request = show(frame, bar, edit_mode, frame.key_pressed(SDLK_ESCAPE));
    gui::end_panel();
    // Escape or the close button ended the bar while it was drawn; its request is dropped.
    if (!bar.open) {
        return;
    }
    // Runs before the two calls below so that they act on matches of the current text and query.
    // An edit made by replace() is noticed here in the next frame, through the generation.
    if (!bar.last_query || *bar.last_query != bar.query ||
        bar.last_generation != history.generation) {
        search(bar, highlights, document, history);
    }
    navigate(bar, highlights, request.navigation);
    replace(bar, highlights, document, history, request.replace);
}

} // namespace lumo::find_bar
