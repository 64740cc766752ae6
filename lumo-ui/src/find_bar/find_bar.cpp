#include "lumo-ui/find_bar.hpp"

#include "gui/panels.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/i18n.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <unicode/uchar.h>

namespace lumo::find_bar {

namespace {

// Decodes UTF-8 to scalar values; an invalid byte becomes U+FFFD, one character per byte, as the
// character counts of the document do.
std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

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
FieldExit text_field(const char* id, const char* hint, std::string& value, bool escape_pressed) {
    // The platform keeps Escape from the text fields; the frame tells whether it was pressed.
    bool escape = ImGui::GetActiveID() == ImGui::GetID(id) && escape_pressed;
    if (escape) {
        ImGui::ClearActiveID();
    }
    ImGui::SetNextItemWidth(FIND_FIELD_WIDTH);
    bool enter = ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1,
                                          ImGuiInputTextFlags_CallbackResize |
                                              ImGuiInputTextFlags_EnterReturnsTrue,
                                          text_callback, &value);
    return escape ? FieldExit::Escape : enter ? FieldExit::Enter : FieldExit::None;
}

void close_bar(shell::FindBar& bar) {
    bar.open = false;
    bar.last_query.reset();
    bar.query_focused = false;
}

// Selects the whole text of the field `field` once it holds the focus, within the frames until
// `until_key` (in the window's storage) runs out, so that typing replaces the text.
void select_all_when_focused(ImGuiID field, ImGuiID until_key) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    if (storage->GetInt(until_key, -1) < ImGui::GetFrameCount() || ImGui::GetActiveID() != field) {
        return;
    }
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(field)) {
        state->SelectAll();
        storage->SetInt(until_key, -1);
    }
}

std::string with_id(std::string_view text, const char* id) {
    std::string out(text);
    out += "##";
    out += id;
    return out;
}

// The element reached by following `path` from `root` through element children, or null.
template <typename E>
E* element_at(E& root, const std::vector<std::size_t>& path) {
    E* at = &root;
    for (std::size_t index : path) {
        if (index >= at->children.size() || !at->children[index].is_element()) {
            return nullptr;
        }
        at = &at->children[index].as_element();
    }
    return at;
}

} // namespace

std::vector<char32_t> lowercase_chars(std::string_view text) {
    std::vector<char32_t> chars = decode(text);
    for (char32_t& c : chars) {
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        } else if (c >= 0xC0) {
            c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        }
    }
    return chars;
}

std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text,
                                                          std::string_view query) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::vector<char32_t> q = lowercase_chars(query);
    if (q.empty()) {
        return out;
    }
    std::vector<char32_t> t = lowercase_chars(text);
    std::size_t p = 0;
    while (p + q.size() <= t.size()) {
        if (std::equal(q.begin(), q.end(), t.begin() + static_cast<std::ptrdiff_t>(p))) {
            out.emplace_back(p, p + q.size());
            p += q.size();
        } else {
            ++p;
        }
    }
    return out;
}

void close_button(shell::FindBar& bar) {
    if (ImGui::Button("\u00D7##find-close")) {
        close_bar(bar);
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", i18n::tr("Close").data());
    }
}

void find_row(shell::FindBar& bar, FindBarRequest& request, bool escape_pressed) {
    const char* id = "##find-query";
    const ImGuiID field = ImGui::GetID(id);
    const ImGuiID select_until = ImGui::GetID("##find-query-select-all");
    if (bar.focus_request == shell::FindFocus::Query) {
        bar.focus_request = shell::FindFocus::None;
        // The field takes the focus with its whole text selected, also when it holds the focus
        // already (Find or F3 on an open bar): the next frame at the latest.
        if (ImGui::GetActiveID() != field) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::GetStateStorage()->SetInt(select_until, ImGui::GetFrameCount() + 1);
    }
    select_all_when_focused(field, select_until);
    std::string hint(i18n::tr("Find"));
    FieldExit exit = text_field(id, hint.c_str(), bar.query, escape_pressed);
    select_all_when_focused(field, select_until);
    bar.query_focused = ImGui::GetActiveID() == field;
    if (exit == FieldExit::Enter) {
        request.navigation = ImGui::GetIO().KeyShift ? Navigation::Previous : Navigation::Next;
        bar.focus_request = shell::FindFocus::Query;
    } else if (exit == FieldExit::Escape) {
        close_bar(bar);
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button(with_id(i18n::tr("Previous"), "find-previous").c_str())) {
        request.navigation = Navigation::Previous;
    }
    ImGui::SameLine();
    if (ImGui::Button(with_id(i18n::tr("Next"), "find-next").c_str())) {
        request.navigation = Navigation::Next;
    }
    if (!bar.query.empty()) {
        ImGui::SameLine();
        if (bar.match_count != 0) {
            std::string counter = i18n::tr_named("{current} of {count}",
                                                 {{"current", std::to_string(bar.current + 1)},
                                                  {"count", std::to_string(bar.match_count)}});
            ImGui::TextUnformatted(counter.c_str());
        } else {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.6f, 0.1f, 1.0f));
            ImGui::TextUnformatted(i18n::tr("No matches").data());
            ImGui::PopStyleColor();
        }
    }
    ImGui::SameLine();
    float button = ImGui::GetFrameHeight();
    float right = ImGui::GetContentRegionMax().x - button;
    if (right > ImGui::GetCursorPosX()) {
        ImGui::SetCursorPosX(right);
    }
    close_button(bar);
}

void replace_row(shell::FindBar& bar, FindBarRequest& request, bool escape_pressed) {
    if (bar.focus_request == shell::FindFocus::Replacement) {
        bar.focus_request = shell::FindFocus::None;
        ImGui::SetKeyboardFocusHere();
    }
    std::string hint(i18n::tr("Replace with"));
    FieldExit exit =
        text_field("##find-replacement", hint.c_str(), bar.replacement, escape_pressed);
    if (exit == FieldExit::Enter) {
        request.replace = ReplaceRequest::One;
        bar.focus_request = shell::FindFocus::Replacement;
    } else if (exit == FieldExit::Escape) {
        close_bar(bar);
        return;
    }
    bool none = bar.match_count == 0;
    ImGui::SameLine();
    ImGui::BeginDisabled(none);
    if (ImGui::Button(with_id(i18n::tr("Replace"), "replace-one").c_str())) {
        request.replace = ReplaceRequest::One;
    }
    ImGui::SameLine();
    if (ImGui::Button(with_id(i18n::tr("Replace all"), "replace-all").c_str())) {
        request.replace = ReplaceRequest::All;
    }
    ImGui::EndDisabled();
    if (bar.status) {
        ImGui::SameLine();
        ImGui::TextUnformatted(bar.status->c_str());
    }
}

FindBarRequest show(shell::FindBar& bar, bool edit_mode, bool escape_pressed) {
    FindBarRequest request;
    find_row(bar, request, escape_pressed);
    if (edit_mode && bar.open) {
        replace_row(bar, request, escape_pressed);
    }
    return request;
}

void search(shell::Shell& shell) {
    shell::FindBar& bar = shell.find_bar;
    bool unchanged = bar.last_query && *bar.last_query == bar.query;
    bar.last_query = bar.query;
    bar.last_generation = shell.history.generation;
    if (!unchanged) {
        bar.status.reset();
    }
    bar.searched = true;
    std::vector<shell::FindMatch> matches;
    const Element* body =
        shell.document ? xml::find_child(shell.document->content, Ns::Office, "body") : nullptr;
    const Element* text_root = body ? xml::find_child(*body, Ns::Office, "text") : nullptr;
    if (!bar.query.empty() && text_root != nullptr) {
        std::vector<BlockPath> paths;
        BlockPath start;
        edit::collect_block_paths(*text_root, start, paths);
        std::string plain;
        for (const BlockPath& path : paths) {
            const Element* block = element_at(*text_root, path);
            if (block == nullptr) {
                continue;
            }
            plain.clear();
            edit::append_plain_text(*block, plain);
            for (auto [start, end] : find_all(plain, bar.query)) {
                matches.push_back({path, start, end, 0});
            }
        }
    }
    shell::FindHighlights& hl = shell.find_highlights;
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
            hl.highlighted = 0;
            hl.scroll_to_current = true;
        }
    }
}

void navigate(shell::Shell& shell, Navigation navigation) {
    shell::FindBar& bar = shell.find_bar;
    std::size_t count = bar.match_count;
    if (navigation == Navigation::None || count == 0) {
        return;
    }
    bar.current = navigation == Navigation::Next ? (bar.current + 1) % count
                                                 : (bar.current + count - 1) % count;
    if (bar.current < shell.find_highlights.matches.size()) {
        shell.find_highlights.highlighted = bar.current;
        shell.find_highlights.scroll_to_current = true;
    }
}

void replace(shell::Shell& shell, ReplaceRequest request) {
    if (request == ReplaceRequest::None || !shell.document) {
        return;
    }
    shell::FindBar& bar = shell.find_bar;
    shell::FindHighlights& hl = shell.find_highlights;
    std::vector<shell::FindMatch> targets;
    if (request == ReplaceRequest::All) {
        targets = hl.matches;
    } else if (hl.highlighted && *hl.highlighted < hl.matches.size()) {
        targets.push_back(hl.matches[*hl.highlighted]);
    }
    edit::ReplaceAllCount counts;
    if (!targets.empty()) {
        if (std::optional<edit::EditorModel> model =
                edit::make_editor_model(*shell.document, shell.history)) {
            counts = edit::replace_all(*model, targets, bar.replacement);
        }
    }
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

void update(shell::Shell& shell, gui::Frame& frame) {
    shell::FindBar& bar = shell.find_bar;
    if (!(bar.open && shell.document)) {
        if (bar.searched) {
            bar.searched = false;
            bar.match_count = 0;
            shell.find_highlights.matches.clear();
            shell.find_highlights.highlighted.reset();
        }
        return;
    }
    gui::begin_top_panel("##find-bar", 20.0f);
    FindBarRequest request = show(bar, shell.edit_mode, frame.key_pressed(SDLK_ESCAPE));
    gui::end_panel();
    if (!bar.open) {
        return;
    }
    if (!bar.last_query || *bar.last_query != bar.query ||
        bar.last_generation != shell.history.generation) {
        search(shell);
    }
    navigate(shell, request.navigation);
    replace(shell, request.replace);
}

} // namespace lumo::find_bar
