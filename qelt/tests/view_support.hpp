#pragma once
// A shell with the text view run in the headless harness, over documents made from XML text.

#include "gui/harness.hpp"
#include "gui/inspect.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/flow.hpp"
#include "lumo-ui/shell.hpp"
#include "odf_snippets.hpp"
#include "qelt/view.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace qelt::testing {

// A document around `body` whose content always has office:automatic-styles.
inline lumo::Document make_document(std::string_view body, std::string_view automatic_styles = "") {
    return odf_test::make_document(body, automatic_styles);
}

inline constexpr lumo::shell::DocumentKind TEXT_KIND{
    "qelt", "odt", "OpenDocument Text", {}, view::central_panel, view::outline_panel};

// The shell, the harness and the text machinery of one window.
struct ViewFixture {
    gui::Harness harness{ImVec2(1000, 760)};
    std::unique_ptr<lumo::shell::Shell> shell = std::make_unique<lumo::shell::Shell>(TEXT_KIND);
    lumo::flow::FlowTrace trace;
    gui::FrameOutcome outcome; // of the last frame

    explicit ViewFixture(gui::Theme theme = gui::Theme::Light) {
        harness.shared->set_theme(theme);
        shell->screen_text = std::make_unique<lumo::screen_text::ScreenText>(
            lumo::screen_text::uploader_for(harness.services));
        shell->show_side_panel = false;
    }

    // As an open does: the history is cleared, which also starts the laid-out paragraphs afresh.
    void open(lumo::Document document) {
        shell->document.emplace(std::move(document));
        lumo::edit::clear_history(shell->history);
    }

    // One frame; the trace holds what the flow did in it.
    void frame() {
        trace = {};
        shell->view.trace = &trace;
        outcome = harness.run_frame(update());
        shell->view.trace = nullptr;
    }

    // What one frame runs, for the harness's multi-frame input (clicks).
    std::function<void(gui::Frame&)> update() {
        return [this](gui::Frame& f) {
            lumo::screen_text::begin_frame(*shell->screen_text);
            lumo::shell::update_frame(*shell, f);
            lumo::screen_text::end_frame(*shell->screen_text, f);
        };
    }

    // Who holds the keyboard focus, seen in a frame of the window.
    ImGuiID focus() {
        ImGuiID holder = 0;
        harness.run_frame([&](gui::Frame& f) {
            holder = f.keyboard_focus();
            update()(f);
        });
        return holder;
    }

    // One frame whose page first scrolls to `y`, or to `fraction` of its range when `y` is
    // negative.
    void frame_scrolled_to(float y, float fraction = 0.0f) {
        trace = {};
        shell->view.trace = &trace;
        outcome = harness.run_frame([this, y, fraction](gui::Frame& f) {
            if (auto page = page_window()) {
                gui::scroll_window_to(page->id, y >= 0 ? y : fraction * page->scroll_max_y);
            }
            update()(f);
        });
        shell->view.trace = nullptr;
    }

    // One frame, after which the page's scroll is read.
    float frame_reading_scroll() {
        float scroll = 0;
        trace = {};
        shell->view.trace = &trace;
        outcome = harness.run_frame([this, &scroll](gui::Frame& f) {
            update()(f);
            if (auto page = page_window()) {
                scroll = page->scroll_y;
            }
        });
        shell->view.trace = nullptr;
        return scroll;
    }

    // The page's scroll area in the frame being run.
    static std::optional<gui::WindowState> page_window() {
        return gui::find_window("##document-scroll");
    }

    // The traced paragraph at `path` in the last frame, if it was laid out.
    const lumo::flow::TracedParagraph* traced(const richedit::BlockPath& path) const {
        for (const auto& p : trace.paragraphs) {
            if (p.path == path) {
                return &p;
            }
        }
        return nullptr;
    }

    const lumo::flow::TracedParagraph& paragraph(std::size_t i) const {
        return trace.paragraphs.at(i);
    }
};

} // namespace qelt::testing
