// The formatting toolbar: one row of buttons above the page, four for the character formats and
// six for the paragraph kinds, each showing whether the selection has it.

#include "gui/gui.hpp"
#include "gui/labels.hpp"
#include "gui/widgets.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/toolbar.hpp"
#include "toolbar_internal.hpp"

#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <string>
#include <string_view>

namespace lumo::toolbar {

namespace {

// How far the label of the italic button leans when no slanted face is loaded: its top moves
// right by this share of its height.
constexpr float SHEAR = 0.2f;

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A button whose label is drawn by `paint_label` (given the label's top-left corner and size);
// shown in the active button colour while `selected`. True when clicked.
template <class Paint>
bool toolbar_button(std::string_view label, const std::string& id, ImFont* font, bool selected,
                    Paint&& paint_label) {
    ImGui::PushFont(font);
    const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    ImGui::PopFont();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFrameHeight();
    const ImVec2 size(std::max(text.x + 2.0f * style.FramePadding.x, height), height);
    if (selected) {
        const ImVec4 active = style.Colors[ImGuiCol_ButtonActive];
        ImGui::PushStyleColor(ImGuiCol_Button, active);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, active);
    }
    // The label is painted over the button rather than by it, in its own face and decoration.
    const bool clicked = ImGui::Button(("##" + id).c_str(), size);
    if (selected) {
        ImGui::PopStyleColor(2);
    }
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 corner(std::round(min.x + (size.x - text.x) / 2.0f),
                        std::round(min.y + (size.y - text.y) / 2.0f));
    ImGui::PushFont(font);
    paint_label(corner, text);
    ImGui::PopFont();
    return clicked;
}

void hover_text(const std::string& text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", text.c_str());
    }
}

// Paints the label of a format in that format: bold, italic, underlined or struck through.
void paint_format_label(const FormatEntry& entry, std::string_view label, ImVec2 corner,
                        ImVec2 size) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    const int first_vertex = list->VtxBuffer.Size;
    list->AddText(corner, color, label.data(), label.data() + label.size());
    const float stroke = std::max(1.0f, std::round(ImGui::GetFontSize() / 14.0f));
    switch (entry.format) {
    case richedit::CharFormat::Italic:
        if (gui::italic_font() == nullptr) {
            const float baseline = corner.y + size.y;
            for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) {
                ImDrawVert& v = list->VtxBuffer[i];
                v.pos.x += (baseline - v.pos.y) * SHEAR;
            }
        }
        break;
    case richedit::CharFormat::Underline: {
        const float y = corner.y + size.y - stroke;
        list->AddLine(ImVec2(corner.x, y), ImVec2(corner.x + size.x, y), color, stroke);
        break;
    }
    case richedit::CharFormat::Strikethrough: {
        const float y = std::round(corner.y + size.y * 0.55f);
        list->AddLine(ImVec2(corner.x - 1.0f, y), ImVec2(corner.x + size.x + 1.0f, y), color,
                      stroke);
        break;
    }
    case richedit::CharFormat::Bold:
        break;
    }
}

ImFont* face_of(richedit::CharFormat format) {
    switch (format) {
    case richedit::CharFormat::Bold:
        return gui::bold_font();
    case richedit::CharFormat::Italic:
        if (ImFont* italic = gui::italic_font()) {
            return italic;
        }
        break;
    default:
        break;
    }
    return ImGui::GetFont();
}

} // namespace

std::string format_hover_text(const FormatEntry& entry) {
    std::string text(i18n::tr(entry.name));
    if (entry.shortcut != nullptr) {
        text += " (";
        text += entry.shortcut;
        text += ")";
    }
    return text;
}

ToolbarLook toolbar_look(const FormatMenuState& shown, bool enabled) {
    ToolbarLook look;
    if (!enabled) {
        return look;
    }
    for (std::size_t i = 0; i < std::size(FORMAT_ENTRIES); ++i) {
        look.formats[i] = contains(shown.formats_on, FORMAT_ENTRIES[i].format);
    }
    for (std::size_t i = 0; i < std::size(KIND_ENTRIES); ++i) {
        look.kinds[i] = contains(shown.kinds_active, KIND_ENTRIES[i].kind);
    }
    return look;
}

ToolbarRequest format_toolbar(const FormatMenuState& shown, bool enabled) {
    const ToolbarLook look = toolbar_look(shown, enabled);
    ToolbarRequest request;
    ImGui::PushID("format-toolbar");
    ImGui::BeginDisabled(!enabled);
    for (std::size_t i = 0; i < std::size(FORMAT_ENTRIES); ++i) {
        const FormatEntry& entry = FORMAT_ENTRIES[i];
        const std::string_view label = i18n::tr(entry.letter);
        if (toolbar_button(label, entry.id, face_of(entry.format), look.formats[i],
                           [&](ImVec2 corner, ImVec2 size) {
                               paint_format_label(entry, label, corner, size);
                           })) {
            request.format = entry.format;
        }
        hover_text(format_hover_text(entry));
        ImGui::SameLine();
    }
    gui::vertical_separator();
    for (std::size_t i = 0; i < std::size(KIND_ENTRIES); ++i) {
        const KindEntry& entry = KIND_ENTRIES[i];
        ImGui::SameLine();
        const std::string_view label = entry.glyph;
        if (toolbar_button(
                label, entry.id, ImGui::GetFont(), look.kinds[i], [&](ImVec2 corner, ImVec2) {
                    ImGui::GetWindowDrawList()->AddText(corner, ImGui::GetColorU32(ImGuiCol_Text),
                                                        label.data(), label.data() + label.size());
                })) {
            request.kind = entry.kind;
        }
        hover_text(std::string(i18n::tr(entry.name)));
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    // A disabled row senses no clicks; nothing is reported from it in any case.
    return enabled ? request : ToolbarRequest{};
}

ToolbarRequest format_toolbar(const richedit::EditorState& state, edit::EditorModel& model,
                              bool enabled) {
    return format_toolbar(edit::format_menu_state(state, model), enabled);
}

} // namespace lumo::toolbar
