/*
 * Turns the portal's colour-scheme setting into the GUI theme, by one blocking read or by a watch
 * that runs on its own detached thread. Both paths map the number through scheme_from_value, and
 * the watch then applies the result and requests a repaint.
 */
#include "portal/settings.hpp"
#include "system_theme_internal.hpp"

#include <exception>
#include <pthread.h>
#include <thread>

namespace lumo::system_theme {

namespace {

constexpr std::string_view APPEARANCE = "org.freedesktop.appearance";
constexpr std::string_view COLOR_SCHEME_KEY = "color-scheme";

} // namespace

ColorScheme scheme_from_value(std::optional<std::uint32_t> value) {
    if (!value) {
        return ColorScheme::Unknown;
    }
    return *value == 1 ? ColorScheme::Dark : ColorScheme::Light;
}

ColorScheme read_color_scheme() {
    auto value = portal::read_setting(APPEARANCE, COLOR_SCHEME_KEY);
    // Two layers of optional: the outer one is empty when the read gave nothing, the inner one may
    // still lack a number, which scheme_from_value also maps to Unknown.
    if (!value) {
        return ColorScheme::Unknown;
    }
    return scheme_from_value(*value);
}

void apply_color_scheme(gui::SharedContext& context, ColorScheme scheme) {
    if (scheme == ColorScheme::Dark) {
        context.set_theme(gui::Theme::Dark);
    } else if (scheme == ColorScheme::Light) {
        context.set_theme(gui::Theme::Light);
    }
}

void watch_color_scheme(const gui::ContextHandle& context, const gui::ContextHandle& repaint) {
    portal::watch_settings(
        [&](std::string_view name_space, std::string_view key, portal::SettingValue value) {
            // Other settings arrive here too; without a number the theme stays and no repaint is
            // requested.
            if (name_space != APPEARANCE || key != COLOR_SCHEME_KEY || !value) {
                return;
            }
            apply_color_scheme(*context, scheme_from_value(value));
            repaint->request_repaint();
        });
}

void theme_watcher_thread(gui::ContextHandle context, gui::ContextHandle repaint) {
    try {
        watch_color_scheme(context, repaint);
    } catch (...) {
        // A failure inside the watch ends this thread alone.
    }
}

bool start_theme_watcher(const gui::ContextHandle& context) {
    try {
        std::thread thread(theme_watcher_thread, context, context);
        // Must come before detach(), after which native_handle() no longer refers to the thread.
        pthread_setname_np(thread.native_handle(), "lumo-theme");
        thread.detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace lumo::system_theme
