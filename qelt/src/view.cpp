// The text view: the central panel (start screen, export request, editing hooks, the page in a
// scroll area) and the outline side panel.

#include "qelt/view.hpp"

#include "gui/accessible.hpp"
#include "gui/labels.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/i18n.hpp"
#include "qelt/export.hpp"
#include "richedit/frame_port.hpp"
#include "richedit/input.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <imgui.h>
#include <string_view>
#include <utility>
#include <vector>

namespace qelt::view {

using namespace lumo;
using lumo::shell::Shell;

namespace {

// The Format menu acts only on what the view prepared in this frame.
void clear_format_state(Shell& shell) {
    shell.menu_format_request = std::monostate{};
    shell.format_controls = FormatMenuState{};
}

// The editor widget's input pass over the frame's model, before the page is laid out: it works
// on the paragraphs as the previous frame laid them out.
void editor_input(Shell& shell, gui::Frame& frame, edit::EditorModel& model) {
    // Ctrl+B over a large selection decides between on and off from the toolbar's answers, and
    // brings them up to date.
    model.answers = &shell.view.format_answers;
    richedit::FramePort port(frame);
    richedit::editor::handle_input(shell.editor, frame.events(), port, model);
}
// The toolbar's click and the Format menu's stored choice as one request: the toolbar's wins
// within each group.
ToolbarRequest merged_request(const ToolbarRequest& toolbar, const FormatMenuAction& menu) {
    ToolbarRequest merged = toolbar;
    if (!merged.format) {
        if (const auto* format = std::get_if<richedit::CharFormat>(&menu)) {
            merged.format = *format;
        }
    }
    if (!merged.kind) {
        if (const auto* kind = std::get_if<BlockKind>(&menu)) {
            merged.kind = *kind;
        }
    }
    return merged;
}

// The formatting toolbar in a row at the top of the panel, and the format and kind asked for by
// it or by the Format menu: the format first, then the kind. Leaves the Format menu's state for
// the next frame, from the same answers the toolbar showed.
void format_toolbar(Shell& shell, edit::EditorModel& model) {
    edit::FormatAnswers& answers = shell.view.format_answers;
    const bool has_selection = shell.editor.selection.has_value();
    const ToolbarRequest clicked = toolbar::format_toolbar(
        edit::format_menu_state(answers, shell.editor, model), has_selection);
    const ToolbarRequest request =
        merged_request(clicked, std::exchange(shell.menu_format_request, std::monostate{}));
    if (request.format) {
        // The toolbar's answer for the selection decides between on and off.
        model.answers = &answers;
        richedit::editor::toggle_format(shell.editor, model, *request.format);
    }
    if (request.kind) {
        edit::set_block_kind(model, shell.editor, request.kind->kind, request.kind->level);
    }
    model.answers = nullptr;
    shell.format_controls = edit::format_menu_state(answers, shell.editor, model);
}
// A cursor for a page that has none: where edit mode was left, else at the start of the body.
void place_first_cursor(Shell& shell, edit::EditorModel& model) {
    if (shell.editor.selection) {
        return;
    }
    std::optional<richedit::EditorPosition> at = std::exchange(shell.view.resume_cursor, {});
    if (at && !model.block_text(at->path)) {
        at.reset();
    }
    if (!at) {
        std::optional<richedit::BlockPath> first = model.first_block();
        if (!first) {
            return;
        }
        at = richedit::EditorPosition{std::move(*first), 0};
    }
    richedit::editor::set_cursor(shell.editor, std::move(*at), false);
}

// Keys that no widget takes, which give the keyboard back to the page after Escape let it go:
// typing and the keys that move the cursor or edit at it.
bool page_key(const gui::InputEvent& e) {
    if (e.kind == gui::EventKind::Text) {
        return !e.text.empty() && !(e.modifiers.alt && !e.modifiers.ctrl);
    }
    if (e.kind != gui::EventKind::KeyPress || !e.pressed || e.modifiers.ctrl || e.modifiers.alt) {
        return false;
    }
    switch (e.key) {
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_HOME:
    case SDLK_END:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
    case SDLK_BACKSPACE:
    case SDLK_DELETE:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return true;
    default:
        return false;
    }
}

// In edit mode the page holds the keyboard whenever no text field, menu or dialog does, so that
// a document opened, a menu or the find bar closed leave the keys with the page. Escape lets it go
// until a key that no widget takes, which then acts on the page.
void keep_page_keyboard(Shell& shell, gui::Frame& frame, bool page_had_keyboard) {
    flow::ViewState& view = shell.view;
    const ImGuiID page = shell.editor.id;
    const ImGuiID focus = frame.keyboard_focus();
    const bool menus_had_keyboard = std::exchange(view.menus_had_keyboard, false);
    if (gui::menus_have_keyboard()) {
        if (focus == page) {
            frame.end_focus_claim();
        }
        view.page_released = false;
        view.menus_had_keyboard = true;
        return;
    }
    if (menus_had_keyboard) {
        // The keys of this frame closed a menu (Enter, Escape): they were the menu's.
        frame.events().clear();
    }
    if (focus != 0) {
        // The page, or another widget that gives the page the keyboard when it lets it go.
        view.page_released = false;
        return;
    }
    if (page_had_keyboard && frame.key_pressed(SDLK_ESCAPE)) {
        view.page_released = true;
        return;
    }
    if (view.page_released) {
        if (std::none_of(frame.events().begin(), frame.events().end(), page_key)) {
            return;
        }
        view.page_released = false;
    }
    frame.claim_keyboard_focus(page);
}

// The page's text selection lives while the document, its generation and the mode stay; in edit
// mode it also ends when the editor takes the keyboard back, and holds the keyboard meanwhile.
void keep_page_selection(Shell& shell, gui::Frame& frame, bool editing) {
    flow::ViewState& view = shell.view;
    const void* content = &shell.document->content;
    if (view.selection_content != content ||
        view.selection_generation != shell.history.generation ||
        view.selection_edit_mode != editing) {
        view.selection.reset();
        view.selection_content = content;
        view.selection_generation = shell.history.generation;
        view.selection_edit_mode = editing;
    }
    if (editing && frame.keyboard_focus() == shell.editor.id) {
        view.selection.reset();
    }
    if (view.selection) {
        frame.keep_keyboard_focus(flow::PAGE_SELECTION_ID);
    }
}

// Whether this frame copies the page's selection: Ctrl+C while no text field nor the editor has
// the keyboard and something is selected.
bool copy_requested(const flow::ViewState& view, gui::Frame& frame) {
    if (!view.selection || view.selection->anchor == view.selection->cursor) {
        return false;
    }
    const ImGuiID focus = frame.keyboard_focus();
    if (focus != 0 && focus != flow::PAGE_SELECTION_ID) {
        return false;
    }
    return std::any_of(frame.events().begin(), frame.events().end(),
                       [](const gui::InputEvent& e) { return e.kind == gui::EventKind::Copy; });
}

constexpr const char* DESCRIBE_PICTURES_POPUP = "##describe-pictures";

// Exports at once when every picture says what it shows or that it is decoration; otherwise
// the dialog opens with one row per picture that says neither.
void check_pictures_and_export(Shell& shell, const std::optional<std::filesystem::path>& path,
                               const shell::SaveDialog& dialog) {
    std::vector<shell::PictureToDescribe> rows = pdf_export::export_when_described(
        shell.incoming_notice, shell.running_work, *shell.document, path, dialog);
    if (rows.empty()) {
        return;
    }
    shell.describe_pictures =
        shell::DescribePicturesState{std::move(rows), path, shell.history.generation};
}

// The dialog as a modal window over the document; its answer is carried out once it is drawn.
void describe_pictures_dialog(Shell& shell, gui::Frame& frame, const shell::SaveDialog& dialog) {
    if (!ImGui::IsPopupOpen(DESCRIBE_PICTURES_POPUP)) {
        ImGui::OpenPopup(DESCRIBE_PICTURES_POPUP);
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    pdf_export::Answer answer = pdf_export::Answer::None;
    if (ImGui::BeginPopupModal(DESCRIBE_PICTURES_POPUP, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        pdf_export::describe_pictures_dialog(*shell.describe_pictures, answer,
                                             shell.picture_textures, frame, *shell.document);
        if (answer != pdf_export::Answer::None) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    answer_describe_pictures(shell, answer, dialog);
}

void page_frame(Shell& shell, gui::Frame& frame, const Element& text_root, float text_width,
                float margin, bool editing) {
    float available = ImGui::GetContentRegionAvail().x;
    float content = page_content_width(text_width, available, margin);
    PageColors colors = page_colors(frame.shared()->theme());
    float inner = std::min(std::round(margin), 127.0f);
    float outer = content + 2.0f * inner;
    // Centred horizontally.
    float shift = std::max((available - outer) / 2.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    ImVec2 top_left = ImGui::GetCursorScreenPos();

    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(outer, inner));
    ImGui::Indent(inner);
    page_content(shell, frame, text_root, content, colors, editing);
    ImGui::Unindent(inner);
    ImGui::Dummy(ImVec2(outer, inner));
    ImGui::EndGroup();
    ImVec2 bottom_right(top_left.x + outer, ImGui::GetItemRectMax().y);
    splitter.SetCurrentChannel(list, 0);
    list->AddRectFilled(top_left, bottom_right,
                        IM_COL32(colors.page.r, colors.page.g, colors.page.b, colors.page.a));
    splitter.Merge(list);
}

// The frame's model, made in edit mode, serves the input pass and ends with it.
void document_scroll_area(Shell& shell, gui::Frame& frame, std::optional<edit::EditorModel> model,
                          bool editing, float text_width, float margin) {
    if (model) {
        editor_input(shell, frame, *model);
        model.reset();
    }
    // Found after the input pass, which may have put a new content tree in place.
    const Element* text_root = edit::body_text(shell.document->content);
    if (text_root == nullptr) {
        return;
    }
    page_frame(shell, frame, *text_root, text_width, margin, editing);
}

void outline_row(Shell& shell, gui::Frame& frame, float indent, const edit::OutlineEntry& entry,
                 std::size_t index) {
    if (indent > 0) {
        ImGui::Dummy(ImVec2(indent, 0));
        ImGui::SameLine(0, 0);
    }
    std::string label = xml::trim_unicode_space(entry.text).empty()
                            ? std::string(i18n::tr("(untitled)"))
                            : entry.text;
    bool clicked =
        ImGui::Selectable(gui::labelled(label, "outline-" + std::to_string(index)).c_str(), false);
    if (gui::describe_item(frame, a11y::Role::ListItem, label) || clicked) {
        shell.view.outline_request = index;
    }
}

} // namespace

namespace {

// Brings the outline up to date with the edits since it was collected while the history holds
// their changes, when each of them only changed text inside paragraphs and headings.
void follow_outline(Shell& shell);

} // namespace

PageColors page_colors(gui::Theme theme) {
    if (theme == gui::Theme::Dark) {
        return {{30, 30, 30, 255}, {212, 212, 212, 255}, {55, 148, 255, 255}, true};
    }
    return {{255, 255, 255, 255}, {0, 0, 0, 255}, {26, 95, 180, 255}};
}

float page_content_width(float text_width, float available, float margin) {
    return std::max(std::min(text_width, available - 2.0f * margin), MIN_PAGE_CONTENT_WIDTH);
}

void page_content(Shell& shell, gui::Frame& frame, const Element& text_root, float content_width,
                  const PageColors& colors, bool editing) {
    if (!shell.screen_text) {
        return;
    }
    flow::ViewState& view = shell.view;
    // Laid-out paragraphs are kept while the document, the zoom, the colours and the fonts stay,
    // and through the edits that did not touch them.
    std::uint64_t key = 0xcbf29ce484222325ull;
    auto mix = [&key](std::uint64_t v) { key = (key ^ v) * 0x100000001B3ull; };
    mix(std::bit_cast<std::uint32_t>(shell.zoom));
    mix(std::bit_cast<std::uint32_t>(colors.text));
    mix(std::bit_cast<std::uint32_t>(colors.link));
    mix(shell.screen_text->fonts.generation());
    mix(reinterpret_cast<std::uintptr_t>(&shell.document->content));
    // The page takes the changes of this frame's edits: the outline follows them first.
    follow_outline(shell);
    screen_text::key_paragraph_cache(*shell.screen_text, key, shell.history);
    flow::FlowContext context{*shell.document, shell.picture_textures, frame, *shell.screen_text};
    context.zoom = shell.zoom;
    context.text_color = colors.text;
    context.link_color = colors.link;
    if (colors.keep_contrast) {
        context.backdrop = colors.page;
    }
    context.heading_target = view.outline_request;
    view.outline_request.reset();
    context.jump_target = std::move(view.pending_jump);
    view.pending_jump.reset();
    if (!shell.find_highlights.matches.empty()) {
        context.find = &shell.find_highlights;
    }
    context.editor = editing ? &shell.editor : nullptr;
    context.trace = view.trace;
    keep_page_selection(shell, frame, editing);
    context.selection = &view.selection;
    std::vector<std::string> copied;
    if (copy_requested(view, frame)) {
        context.copied = &copied;
    }
    if (a11y::TreeBuilder* tree = frame.accessibility()) {
        // The document area is the scroll area; its content's origin moves as it scrolls.
        ImVec2 pos = ImGui::GetWindowPos();
        ImVec2 size = ImGui::GetWindowSize();
        ::text::Vec2 origin{pos.x - ImGui::GetScrollX(), pos.y - ImGui::GetScrollY()};
        bool focused = editing && frame.keyboard_focus() == shell.editor.id;
        view.accessible.begin(
            *tree,
            {.id = a11y::DOCUMENT_ID,
             .role = a11y::Role::Document,
             .states = {.focused = focused, .focusable = true, .editable = editing},
             .bounds = {pos.x, pos.y, size.x, size.y}},
            *shell.document, text_root, shell.history.generation, origin);
        context.accessible = &view.accessible;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(content_width, 0));
    flow::ListCounters counters;
    flow::layout_blocks(context, text_root, counters, content_width);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    flow::press_outside_blocks(context);
    if (context.accessible != nullptr) {
        view.accessible.end();
        // The description of a long body goes on in the next frames.
        if (view.accessible.describing()) {
            frame.request_repaint();
        }
    }

    if (context.clicked_target) {
        view.pending_jump = std::move(context.clicked_target);
        frame.request_repaint();
    }
    if (view.selection && view.selection->dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        view.selection->dragging = false;
    }
    if (!copied.empty()) {
        std::string text;
        for (std::size_t i = 0; i < copied.size(); ++i) {
            if (i > 0) {
                text += '\n';
            }
            text += copied[i];
        }
        frame.copy_text(text);
    }
}

void export_request(Shell& shell, const shell::SaveDialog& dialog) {
    std::optional<shell::ExportRequest> request = std::exchange(shell.export_request, std::nullopt);
    if (!request || !shell.document) {
        return;
    }
    check_pictures_and_export(shell, request->path, dialog);
}

void answer_describe_pictures(Shell& shell, pdf_export::Answer answer,
                              const shell::SaveDialog& dialog) {
    if (answer == pdf_export::Answer::None || !shell.describe_pictures) {
        return;
    }
    shell::DescribePicturesState state = std::move(*shell.describe_pictures);
    shell.describe_pictures.reset();
    if (answer == pdf_export::Answer::Cancel || !shell.document) {
        return;
    }
    // The rows point at the pictures of the document as it was when the dialog opened.
    if (shell.history.generation != state.generation) {
        check_pictures_and_export(shell, state.export_path, dialog);
        return;
    }
    if (auto applied = pdf_export::apply_descriptions(*shell.document, shell.history, state.rows);
        !applied) {
        shell.incoming_notice =
            shell::Notice{shell::NoticeKind::Error,
                          i18n::tr_named("The pictures could not be described: {reason}",
                                         {{"reason", edit::refusal_text(applied.error())}})};
        return;
    }
    pdf_export::export_pdf_ua(shell.incoming_notice, shell.running_work, *shell.document,
                              state.export_path, dialog);
}

void export_steps(Shell& shell, gui::Frame& frame, const shell::SaveDialog& dialog) {
    export_request(shell, dialog);
    if (shell.describe_pictures) {
        describe_pictures_dialog(shell, frame, dialog);
    }
}

void central_panel(Shell& shell, gui::Frame& frame, bool just_opened) {
    if (just_opened) {
        shell.view.accessible.document_opened();
        shell.view.resume_cursor.reset();
        shell.view.page_released = false;
    }
    if (just_opened || !shell.document) {
        clear_format_state(shell);
        return;
    }
    export_steps(shell, frame, pdf_export::desktop_save_dialog(frame));
    bool editing = shell.edit_mode && !shell.unsaved_question_open && !shell.describe_pictures;
    if (!shell.edit_mode) {
        if (shell.editor.selection) {
            shell.view.resume_cursor = shell.editor.selection->cursor;
        }
        richedit::editor::reset(shell.editor);
    }
    const bool page_had_keyboard = std::exchange(shell.view.page_had_keyboard, false);
    const Element* text_root = edit::body_text(shell.document->content);
    if (text_root == nullptr) {
        clear_format_state(shell);
        empty_document_notice();
        return;
    }
    PageLayout page = style::page_layout(*shell.document);
    float text_width =
        std::max(page.width - page.margins.left.value_or(0.0f) - page.margins.right.value_or(0.0f),
                 1.0f) *
        shell.zoom;
    float margin = PAGE_MARGIN_FACTOR * shell.zoom;
    // One model for the frame: the toolbar's requests and the editor's input pass share it.
    std::optional<edit::EditorModel> model =
        editing ? edit::make_editor_model(*shell.document, shell.history) : std::nullopt;
    if (model) {
        place_first_cursor(shell, *model);
        keep_page_keyboard(shell, frame, page_had_keyboard);
        format_toolbar(shell, *model);
        ImGui::Separator();
    } else {
        shell.view.page_released = false;
        clear_format_state(shell);
    }
    ImGui::BeginChild("##document-scroll", ImVec2(0, 0), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    document_scroll_area(shell, frame, std::move(model), editing, text_width, margin);
    ImGui::EndChild();
    shell.view.page_had_keyboard = editing && frame.keyboard_focus() == shell.editor.id;
    shell.find_highlights.scroll_to_current = false;
}

namespace {

bool is_text(const Element& e, std::string_view local) {
    return e.name.ns.tag == Ns::Text && e.name.local == local;
}

// A heading's entry as the outline's collection makes it: its text and its level (1 to 10).
edit::OutlineEntry heading_entry(const Element& heading) {
    std::uint64_t level =
        xml::attribute_usize(heading.attributes, Ns::Text, "outline-level").value_or(1);
    level = std::clamp<std::uint64_t>(level == 0 ? 1 : level, 1, 10);
    return {xml::text_content(heading), static_cast<std::uint8_t>(level)};
}

// The outline's headings among the children [first, end) of `container` (at `path` below the
// body) and in their sections, in document order, each with its path below the body.
void collect_headings(const Element& container, std::size_t first, std::size_t end,
                      richedit::BlockPath& path, std::vector<edit::OutlineEntry>& entries,
                      std::vector<richedit::BlockPath>& paths) {
    const std::size_t depth = path.size();
    std::vector<std::pair<const Element*, std::size_t>> stack{{&container, first}};
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        const std::size_t stop =
            stack.size() == 1 ? std::min(end, element->children.size()) : element->children.size();
        if (next >= stop) {
            stack.pop_back();
            if (path.size() > depth) {
                path.pop_back();
            }
            continue;
        }
        const std::size_t index = next++;
        const Node& child = element->children[index];
        if (!child.is_element()) {
            continue;
        }
        if (is_text(child.as_element(), "section")) {
            path.push_back(index);
            stack.emplace_back(&child.as_element(), 0);
        } else if (is_text(child.as_element(), "h")) {
            entries.push_back(heading_entry(child.as_element()));
            path.push_back(index);
            paths.push_back(path);
            path.pop_back();
        }
    }
}

// Where one change of the tree stands in the outline's terms: the container whose children it
// replaced, with its path below the body, when every container from the body down to it keeps
// its headings in the outline (the body and sections); the element changed within a block when
// the change is inside one.
struct OutlinePlace {
    bool listed = false; // the change's container is the body or a section of the body's
    const Element* container = nullptr;
    richedit::BlockPath path;       // of the container, below the body
    const Element* block = nullptr; // the paragraph or heading the change is inside
    std::size_t block_index = 0;    // that block's index in the container
};

// The change's place, or none when its path does not lead from the content root through the
// body as the tree now stands.
std::optional<OutlinePlace> outline_place(const Element& content, const Element& body,
                                          const TreeChange& change) {
    if (change.enclosing.empty() || change.enclosing.front().first != &content) {
        return std::nullopt;
    }
    OutlinePlace place;
    const Element* element = &content;
    bool below_body = false;
    for (const auto& [container, index] : change.enclosing) {
        if (container != element || index >= element->children.size() ||
            !element->children[index].is_element()) {
            return std::nullopt;
        }
        if (element == &body) {
            below_body = true;
            place.listed = true;
        } else if (!is_text(*element, "section")) {
            place.listed = false;
        }
        const Element& child = element->children[index].as_element();
        if (is_text(child, "p") || is_text(child, "h")) {
            // A change inside a block leaves the containers above it as they were.
            place.container = element;
            place.block = &child;
            place.block_index = index;
            return place;
        }
        if (below_body) {
            place.path.push_back(index);
        }
        element = &child;
    }
    if (element == &body) {
        below_body = true;
        place.listed = true;
    } else if (!is_text(*element, "section")) {
        place.listed = false;
    }
    if (!below_body || element != change.parent) {
        return std::nullopt;
    }
    place.container = element;
    return place;
}

// The outline after one change of the tree: a change inside a paragraph leaves it as it was,
// inside a heading the outline lists has its entry read again; children of a container the
// outline lists replaced have their headings read again, and the headings behind them in that
// container move with them. `alone`: the change is the only one of its edit, so the tree as it
// now stands holds what it made. Sets `heading_read` when an entry was read again. False when
// the change cannot be followed so (the outline is then collected again).
bool follow_outline_change(flow::ViewState& view, const Element& content, const Element& body,
                           const TreeChange& change, bool alone, bool& heading_read) {
    if (!change.in_block && change.parent == &content && change.before == 0 && change.after == 0 &&
        change.enclosing.empty()) {
        return true; // nothing changed in the tree, or only the root's attributes
    }
    if (change.parent == nullptr) {
        return false;
    }
    const std::optional<OutlinePlace> place = outline_place(content, body, change);
    if (!place) {
        return false;
    }
    std::vector<edit::OutlineEntry>& entries = view.outline;
    std::vector<richedit::BlockPath>& paths = view.outline_paths;
    if (place->block != nullptr || change.in_block) {
        if (place->block == nullptr) {
            return false;
        }
        if (!place->listed || is_text(*place->block, "p")) {
            return true;
        }
        richedit::BlockPath path = place->path;
        path.push_back(place->block_index);
        const auto at = std::lower_bound(paths.begin(), paths.end(), path);
        if (at == paths.end() || *at != path) {
            return false;
        }
        entries[static_cast<std::size_t>(at - paths.begin())] = heading_entry(*place->block);
        heading_read = true;
        return true;
    }
    if (!place->listed) {
        return true; // inside a list, a table or a frame: no heading there is listed
    }
    if (!alone || change.first + change.after > place->container->children.size()) {
        return false;
    }
    // The entries of the replaced children, and those after them in the same container.
    richedit::BlockPath key = place->path;
    const std::size_t depth = key.size();
    key.push_back(change.first);
    const auto from = std::lower_bound(paths.begin(), paths.end(), key);
    key.back() = change.first + change.before;
    const auto to = std::lower_bound(from, paths.end(), key);
    key.pop_back();
    std::vector<edit::OutlineEntry> added;
    std::vector<richedit::BlockPath> added_paths;
    collect_headings(*place->container, change.first, change.first + change.after, key, added,
                     added_paths);
    const auto moved =
        static_cast<std::ptrdiff_t>(change.after) - static_cast<std::ptrdiff_t>(change.before);
    if (moved != 0) {
        for (auto it = to; it != paths.end() && it->size() > depth &&
                           std::equal(key.begin(), key.end(), it->begin());
             ++it) {
            (*it)[depth] =
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>((*it)[depth]) + moved);
        }
    }
    const auto place_at = from - paths.begin();
    if (to - from == static_cast<std::ptrdiff_t>(added.size())) {
        std::move(added.begin(), added.end(), entries.begin() + place_at);
        std::move(added_paths.begin(), added_paths.end(), paths.begin() + place_at);
    } else {
        entries.erase(entries.begin() + place_at, entries.begin() + (to - paths.begin()));
        entries.insert(entries.begin() + place_at, std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
        paths.erase(from, to);
        paths.insert(paths.begin() + place_at, std::make_move_iterator(added_paths.begin()),
                     std::make_move_iterator(added_paths.end()));
    }
    heading_read = heading_read || !added.empty() || to != from;
    return true;
}

// Brings the outline up to date over the edits since it was collected, when each of them can be
// followed; false when it must be collected again.
bool follow_outline_edits(flow::ViewState& view, const EditHistory& history, const Element& content,
                          bool& heading_read) {
    const Element* body = edit::body_text(content);
    if (body == nullptr || view.outline_content != &content ||
        view.outline_paths.size() != view.outline.size()) {
        return false;
    }
    std::uint64_t at = view.outline_generation;
    while (at != history.generation) {
        std::uint64_t next = at;
        const auto count = static_cast<std::size_t>(
            std::count_if(history.changes.begin(), history.changes.end(),
                          [&](const TreeChange& change) { return change.from == at; }));
        for (const TreeChange& change : history.changes) {
            if (change.from != at) {
                continue;
            }
            if (!follow_outline_change(view, content, *body, change, count == 1, heading_read)) {
                return false;
            }
            next = std::max(next, change.to);
        }
        if (next <= at) {
            return false;
        }
        at = next;
    }
    return true;
}

bool holds_line_break(const edit::OutlineEntry& entry) {
    return entry.text.find_first_of("\r\n") != std::string::npos;
}

void follow_outline(Shell& shell) {
    flow::ViewState& view = shell.view;
    if (!shell.document || view.outline_content != &shell.document->content ||
        view.outline_generation == shell.history.generation) {
        return;
    }
    bool heading_read = false;
    if (follow_outline_edits(view, shell.history, shell.document->content, heading_read)) {
        view.outline_generation = shell.history.generation;
        if (heading_read) {
            view.outline_one_line =
                std::none_of(view.outline.begin(), view.outline.end(), holds_line_break);
        }
    } else {
        // Collected again by the panel.
        view.outline_content = nullptr;
    }
}

} // namespace

bool outline_panel(Shell& shell, gui::Frame& frame) {
    if (!shell.document) {
        return false;
    }
    // Collected again only when the document changed, and followed through edits of text.
    flow::ViewState& view = shell.view;
    std::vector<edit::OutlineEntry>& entries = view.outline;
    follow_outline(shell);
    if (view.outline_content != &shell.document->content ||
        view.outline_generation != shell.history.generation) {
        entries.clear();
        view.outline_paths.clear();
        if (const Element* text_root = edit::body_text(shell.document->content)) {
            richedit::BlockPath path;
            collect_headings(*text_root, 0, text_root->children.size(), path, entries,
                             view.outline_paths);
        }
        view.outline_content = &shell.document->content;
        view.outline_generation = shell.history.generation;
        ++view.outline_collections;
        view.outline_one_line = std::none_of(entries.begin(), entries.end(), holds_line_break);
    }
    if (entries.empty()) {
        return false;
    }
    ImGui::PushFont(gui::bold_font());
    ImGui::TextUnformatted(i18n::tr("Outline").data());
    ImGui::PopFont();
    ImGui::Separator();
    // Only the rows made in this frame are in the list.
    gui::open_window_node(frame, a11y::Role::List, i18n::tr("Outline"));
    auto row = [&](std::size_t i) {
        float indent = entries[i].level > 0
                           ? static_cast<float>(entries[i].level - 1) * OUTLINE_INDENT_STEP
                           : 0.0f;
        outline_row(shell, frame, indent, entries[i], i);
    };
    // Rows of one line are all equally high: only those in view are made, so that ten thousand
    // headings cost no more than a screenful. A title with a line break in it makes its row
    // taller, and then every row is made.
    if (!view.outline_one_line) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            row(i);
        }
    } else {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(std::min<std::size_t>(entries.size(), INT_MAX)));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                row(static_cast<std::size_t>(i));
            }
        }
    }
    gui::close_node(frame);
    return true;
}

void empty_document_notice() {
    std::string_view notice = i18n::tr("This document has no text in it.");
    float width = ImGui::CalcTextSize(notice.data(), notice.data() + notice.size()).x;
    float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - width) / 2.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(notice.data(), notice.data() + notice.size());
    ImGui::PopStyleColor();
}

} // namespace qelt::view
