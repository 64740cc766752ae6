#include "stages.hpp"

#include "lumo-core/package.hpp"
#include "lumo-ui/find_bar.hpp"
#include "qelt/view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace big_doc {

namespace {

constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, qelt::view::central_panel, qelt::view::outline_panel};

} // namespace

Window::Window() : shell(TEXT_KIND) {
    harness.shared->set_theme(gui::Theme::Light);
    shell.screen_text = std::make_unique<lumo::screen_text::ScreenText>(
        lumo::screen_text::uploader_for(harness.services));
}

void Window::frame() {
    harness.run_frame([this](gui::Frame& f) {
        lumo::screen_text::begin_frame(*shell.screen_text);
        lumo::shell::update_frame(shell, f);
        lumo::screen_text::end_frame(*shell.screen_text, f);
    });
}

void Window::scroll_to(float fraction) {
    harness.run_frame([this, fraction](gui::Frame& f) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).find("##document-scroll") != std::string_view::npos) {
                w->ScrollTarget.y = fraction * w->ScrollMax.y;
                w->ScrollTargetCenterRatio.y = 0.0f;
                w->ScrollTargetEdgeSnapDist.y = 0.0f;
            }
        }
        lumo::screen_text::begin_frame(*shell.screen_text);
        lumo::shell::update_frame(shell, f);
        lumo::screen_text::end_frame(*shell.screen_text, f);
    });
}

bool open(Window& window, const std::string& bytes) {
    auto document = lumo::package::load_document(bytes);
    if (!document) {
        return false;
    }
    window.shell.document.emplace(std::move(*document));
    lumo::edit::clear_history(window.shell.history);
    lumo::shell::register_document_fonts(window.shell);
    return true;
}

void find(Window& window, const std::string& query) {
    window.shell.find_bar.open = true;
    window.shell.find_bar.query = query;
    lumo::find_bar::search(window.shell.find_bar, window.shell.find_highlights,
                           &*window.shell.document, window.shell.history);
}

void replace_all(Window& window, const std::string& replacement) {
    window.shell.edit_mode = true;
    window.shell.find_bar.replacement = replacement;
    lumo::find_bar::replace(window.shell.find_bar, window.shell.find_highlights,
                            &*window.shell.document, window.shell.history,
                            lumo::find_bar::ReplaceRequest::All);
}

std::size_t save(Window& window) {
    auto saved = lumo::package::save_to_bytes(*window.shell.document);
    return saved ? saved->size() : 0;
}

} // namespace big_doc
