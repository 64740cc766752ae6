// The window loop: SDL2 window with an OpenGL 3.3 core context, ImGui's SDL2 and OpenGL3 backends,
// and a loop that sleeps in SDL_WaitEventTimeout until input, a repaint request or a due delay.

#include "a11y/bridge.hpp"
#include "gui/gui.hpp"
#include "gui/panels.hpp"
#include "gui/session_bus.hpp"
#include "input.hpp"
#include "x11_clipboard.hpp"

#include <SDL.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace gui {

namespace {

// X11 converts the window title through the character type of the C locale; in the default "C"
// locale a title with non-ASCII characters (the em dash) is garbled or dropped. Only the
// character type changes: number formatting stays in the "C" locale.
void use_utf8_character_type() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen == nullptr ||
        (std::strstr(chosen, "UTF-8") == nullptr && std::strstr(chosen, "utf8") == nullptr)) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

using Clock = std::chrono::steady_clock;

// Tries the Wayland driver, then the X11 one; no other video driver is used.
std::expected<void, RunError> init_video() {
    std::string failures;
    for (const char* driver : {"wayland", "x11"}) {
        // Without a compositor named, the Wayland driver would only print its own complaints.
        if (std::string_view(driver) == "wayland" && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            failures = "wayland: WAYLAND_DISPLAY is not set";
            continue;
        }
        if (SDL_VideoInit(driver) == 0) {
            return {};
        }
        if (!failures.empty()) {
            failures += "; ";
        }
        failures += driver;
        failures += ": ";
        failures += SDL_GetError();
    }
    return std::unexpected(RunError{RunError::Kind::Display, failures});
}

// The UI scale: the display's DPI against 96, in quarter steps, on X11; Wayland scales by itself
// through the drawable size.
float display_scale() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::string_view(driver) == "wayland") {
        return 1.0f;
    }
    float ddpi = 0;
    float hdpi = 0;
    float vdpi = 0;
    if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) != 0 || !(hdpi > 0)) {
        return 1.0f;
    }
    float scale = std::round(hdpi / 96.0f * 4.0f) / 4.0f;
    return std::clamp(scale, 1.0f, 3.0f);
}

Modifiers modifiers_of(Uint16 mod) {
    return Modifiers{(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0};
}

// While a button is held, the backend takes the pointer from the desktop's global pointer state,
// which is not kept up to date for every pointing device during the window's capture (the
// pointer then seems to stand still for the whole drag); the window's own motion events are, and
// SDL follows them beyond the window while it holds the capture.
void pointer_from_motion_while_held(ImGuiIO& io) {
    if (!io.MouseDown[0] && !io.MouseDown[1] && !io.MouseDown[2]) {
        return;
    }
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// The pointer as the events a frame took left it. SDL's own pointer state, which the backend reads,
// already holds every event SDL has fetched, also those left for later frames: a press and the
// motion after it, fetched together on a busy machine, would reach ImGui as a press where the
// motion ended.
struct PointerSeen {
    ImVec2 position;
    std::array<bool, 3> down{};
    bool known = false;

    void take(const SDL_Event& e) {
        if (e.type == SDL_MOUSEMOTION) {
            position = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            known = true;
        } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            position = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            known = true;
            const int index = e.button.button == SDL_BUTTON_LEFT     ? 0
                              : e.button.button == SDL_BUTTON_RIGHT  ? 1
                              : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                     : -1;
            if (index >= 0) {
                down[static_cast<std::size_t>(index)] = e.type == SDL_MOUSEBUTTONDOWN;
            }
        }
    }
    // Called after the backend's new frame, when events wait for later frames.
    void apply_to(ImGuiIO& io) const {
        if (!known || io.MousePos.x == -FLT_MAX) {
            return; // the pointer is not the window's
        }
        io.MousePos = position;
        for (std::size_t i = 0; i < down.size(); ++i) {
            io.MouseDown[i] = down[i];
        }
    }
};

bool is_button_event(const SDL_Event& e) {
    return e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
}

void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// The frame's own accessibility node: the window's title, place on the screen and input focus.
void describe_window(SDL_Window* window, a11y::TreeBuilder& tree) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    bool active = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    tree.set_window(SDL_GetWindowTitle(window),
                    a11y::Rect{float(x), float(y), float(width), float(height)}, active);
}

// After a frame that a dialog of another program held up: the keys, text and clicks that reached
// the window meanwhile (without a window manager, or with a dialog that does not take the
// keyboard at once, they come to the window), and those the queue still holds from before the
// dialog was answered, were meant for the dialog. The releases of keys stay, so that the keys
// held for the shortcut that opened the dialog are let go; everything else (window events, a
// close request, wake-ups) stays in SDL's queue for the next frame.
void drop_input_since_dialog(detail::InputQueue& input) {
    SDL_PumpEvents();
    for (const Uint32 type : {SDL_KEYDOWN, SDL_TEXTEDITING, SDL_TEXTEDITING_EXT, SDL_TEXTINPUT,
                              SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
        SDL_FlushEvent(type);
    }
    input.drop_all_but_releases();
}

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool imgui_sdl = false;
    bool imgui_gl = false;
    ImGuiContext* imgui = nullptr;

    ~Window() {
        if (imgui_gl) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        if (imgui_sdl) {
            ImGui_ImplSDL2_Shutdown();
        }
        if (imgui != nullptr) {
            ImGui::DestroyContext(imgui);
        }
        if (gl != nullptr) {
            SDL_GL_DeleteContext(gl);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

} // namespace

std::string RunError::text() const {
    switch (kind) {
    case Kind::EventLoop:
        return "the event loop could not be set up: " + detail;
    case Kind::Display:
        return "no Wayland or X11 display could be opened (" + detail + ")";
    case Kind::Window:
        return "the window could not be created: " + detail;
    case Kind::OpenGl:
        return "no OpenGL 3.3 renderer could be set up: " + detail;
    case Kind::Renderer:
        break;
    }
    return "the renderer could not be set up";
}

namespace {

// The process's side of the window: its class and application id, SDL's hints, the character
// type of the locale and the session bus.
void prepare_process(const std::string& app_name, const WindowOptions& options) {
    // The desktop's window class (X11) and application id (Wayland).
    setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    SDL_SetHint("SDL_APP_NAME", app_name.c_str());
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    use_utf8_character_type();
    // SDL connects to the session bus while it starts.
    keep_dbus_from_autolaunching();
}

// The window with its OpenGL 3.3 core context, made current; the UI scale it was made for.
std::expected<float, RunError> open_window(const WindowOptions& options, Window& w) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    float scale = display_scale();
    w.window = SDL_CreateWindow(
        options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        static_cast<int>(options.width * scale), static_cast<int>(options.height * scale),
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window == nullptr) {
        return std::unexpected(RunError{RunError::Kind::Window, SDL_GetError()});
    }
    SDL_SetWindowMinimumSize(w.window, static_cast<int>(options.min_width * scale),
                             static_cast<int>(options.min_height * scale));
    w.gl = SDL_GL_CreateContext(w.window);
    if (w.gl == nullptr) {
        return std::unexpected(RunError{RunError::Kind::OpenGl, SDL_GetError()});
    }
    SDL_GL_MakeCurrent(w.window, w.gl);
    SDL_GL_SetSwapInterval(1);
    return scale;
}

// The ImGui context with its SDL2 and OpenGL3 backends on the window.
std::expected<void, RunError> start_imgui(Window& w) {
    IMGUI_CHECKVERSION();
    w.imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    w.imgui_sdl = ImGui_ImplSDL2_InitForOpenGL(w.window, w.gl);
    w.imgui_gl = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!w.imgui_sdl || !w.imgui_gl) {
        return std::unexpected(RunError{RunError::Kind::Renderer, {}});
    }
    detail::set_key_map();
    return {};
}

// Fonts are rasterised at the drawable's resolution and shown at the point size.
void load_fonts_for(SDL_Window* window, float scale) {
    int win_w = 0;
    int win_h = 0;
    int draw_w = 0;
    int draw_h = 0;
    SDL_GetWindowSize(window, &win_w, &win_h);
    SDL_GL_GetDrawableSize(window, &draw_w, &draw_h);
    float framebuffer_scale = win_w > 0 ? std::max(1.0f, float(draw_w) / float(win_w)) : 1.0f;
    load_ui_fonts(std::round(15.0f * scale * framebuffer_scale));
    ImGui::GetIO().FontGlobalScale = 1.0f / framebuffer_scale;
}

// Under X11 the clipboard of other programs is read over a connection of our own (texts in parts
// included); what the program copied itself is read back through SDL, which owns it.
std::unique_ptr<detail::X11Clipboard> x11_clipboard_if_x11() {
    if (const char* driver = SDL_GetCurrentVideoDriver();
        driver != nullptr && std::string_view(driver) == "x11") {
        return std::make_unique<detail::X11Clipboard>();
    }
    return nullptr;
}

std::optional<Texture> create_gl_texture(std::span<const std::uint8_t> rgba, int width, int height,
                                         bool premultiplied) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) {
        return std::nullopt;
    }
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    return Texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)), width, height,
                   premultiplied};
}

void update_gl_texture(const Texture& texture, std::span<const std::uint8_t> rgba) {
    auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture.id));
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.width, texture.height, GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba.data());
}

void free_gl_texture(const Texture& texture) {
    auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture.id));
    glDeleteTextures(1, &id);
}

int max_texture_size() {
    GLint max_texture = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    return max_texture;
}

// The clipboard, the input method, links and textures of the window.
Services window_services(SDL_Window* window, detail::X11Clipboard* x11_clipboard, int max_texture) {
    Services services;
    services.max_texture_size = max_texture;
    services.premultiplied_blend = premultiplied_blend;
    services.set_clipboard = [window, x11_clipboard](const std::string& text) {
        if (SDL_SetClipboardText(text.c_str()) != 0) {
            return false;
        }
        if (x11_clipboard != nullptr) {
            x11_clipboard->note_own_copy(window);
        }
        return true;
    };
    services.get_clipboard = [x11_clipboard]() -> ClipboardContent {
        if (x11_clipboard != nullptr && !x11_clipboard->owned_by_us()) {
            auto text =
                x11_clipboard->read(std::chrono::seconds(1), PASTE_DEADLINE, MAX_CLIPBOARD_BYTES);
            if (text) {
                return {clipboard_text(*text)};
            }
            if (text.error() == detail::ClipboardError::Stalled) {
                return {std::string(), true};
            }
            if (text.error() != detail::ClipboardError::NoDisplay) {
                return {}; // no text, or none that can be read
            }
        }
        std::string text;
        // SDL hands over a C string: a text with a NUL character ends there.
        if (char* raw = SDL_GetClipboardText()) {
            text = clipboard_text(raw);
            SDL_free(raw);
        }
        if (text.size() > MAX_CLIPBOARD_BYTES) {
            text.clear();
        }
        return {std::move(text)};
    };
    services.set_text_input_rect = [](ImVec2 min, ImVec2 max) {
        SDL_Rect rect{static_cast<int>(std::floor(min.x)), static_cast<int>(std::floor(min.y)),
                      static_cast<int>(std::ceil(max.x - min.x)),
                      static_cast<int>(std::ceil(max.y - min.y))};
        SDL_SetTextInputRect(&rect);
    };
    // SDL starts the desktop's opener with an argument vector, never through a shell.
    services.open_url = [](const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; };
    services.create_texture = create_gl_texture;
    services.update_texture = update_gl_texture;
    services.free_texture = free_gl_texture;
    return services;
}

// The event type that wakes the loop when another thread asks for a frame; -1 when SDL has
// none to give, and requests then wait for the next event or due repaint.
Uint32 wake_on_repaint_request(SharedContext& shared) {
    Uint32 wake_event = SDL_RegisterEvents(1);
    if (wake_event != static_cast<Uint32>(-1)) {
        shared.set_waker([wake_event] {
            SDL_Event e{};
            e.type = wake_event;
            SDL_PushEvent(&e);
        });
    }
    return wake_event;
}

// What came in since the last frame.
struct Arrivals {
    bool close_requested = false;
    bool need_frame = false;
    bool had_event = false;
    // A press or release of a button ends the frame's events, and waits for the next frame when
    // the frame has taken others, so that ImGui sees each where and when it happened.
    bool frame_ends = false;
    // Events the frame left in SDL's queue; the next one takes them without sleeping.
    bool events_wait = false;
};

// The frames of the window: waiting for a reason to draw one, then drawing it.
struct FrameLoop {
    SDL_Window* window;
    const ContextHandle& shared;
    Services& services;
    App& app;
    float scale;
    Uint32 wake_event;
    // Set while the window is served to assistive technologies.
    const std::shared_ptr<a11y::Publisher>& publisher;
    a11y::TreeBuilder described{};

    KeyMask mask{};
    FocusClaim focus{};
    detail::InputQueue input{};
    std::uint64_t applied_theme = ~std::uint64_t{0}; // so the first frame applies the style
    std::optional<Clock::time_point> repaint_at = Clock::now();
    // ImGui settles some changes (popups opening, hover states) one frame after the input.
    int settle_frames = 0;
    bool close_pending = false;
    int click_count = 1;       // of the primary button's latest press
    Modifiers key_modifiers{}; // of the latest key event
    PointerSeen pointer{};

    void take_event(const SDL_Event& e, Arrivals& in);
    Arrivals wait_for_frame();
    bool draw_frame(const Arrivals& in);
    void schedule_repaint(const Frame& frame);
    void present();
};

void FrameLoop::take_event(const SDL_Event& e, Arrivals& in) {
    switch (e.type) {
    case SDL_QUIT:
        in.close_requested = true;
        break;
    case SDL_WINDOWEVENT:
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            in.close_requested = true;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        InputEvent ev;
        ev.key = e.key.keysym.sym;
        ev.scancode = e.key.keysym.scancode;
        ev.modifiers = modifiers_of(e.key.keysym.mod);
        ev.pressed = e.type == SDL_KEYDOWN;
        key_modifiers = ev.modifiers;
        ev.repeat = e.key.repeat != 0;
        if (ev.pressed && ev.modifiers.ctrl && !ev.modifiers.alt &&
            (ev.key == SDLK_c || ev.key == SDLK_x || ev.key == SDLK_v)) {
            ev.kind = ev.key == SDLK_c   ? EventKind::Copy
                      : ev.key == SDLK_x ? EventKind::Cut
                                         : EventKind::Paste;
            if (ev.kind == EventKind::Paste) {
                ClipboardContent content = services.get_clipboard();
                ev.text = std::move(content.text);
                ev.clipboard_timed_out = content.timed_out;
            }
        }
        input.push(std::move(ev));
        break;
    }
    case SDL_TEXTINPUT: {
        InputEvent ev;
        ev.kind = EventKind::Text;
        ev.text = e.text.text;
        // The text follows the press that typed it.
        ev.modifiers = key_modifiers;
        input.push(std::move(ev));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            click_count = std::max<int>(e.button.clicks, 1);
        }
        ImGui_ImplSDL2_ProcessEvent(&e);
        break;
    default:
        if (e.type != wake_event) {
            ImGui_ImplSDL2_ProcessEvent(&e);
        }
        break;
    }
    pointer.take(e);
    in.frame_ends = is_button_event(e);
    in.need_frame = true;
    in.had_event = true;
}

// Sleeps until an event arrives or the next repaint is due, unless a frame is due already, then
// takes every event that waits.
Arrivals FrameLoop::wait_for_frame() {
    Arrivals in;
    in.close_requested = std::exchange(close_pending, false);
    // Input that the last frame left waiting is taken by the next one at once.
    in.need_frame = in.close_requested || settle_frames > 0 || !input.empty();
    if (!in.need_frame) {
        int timeout = -1;
        if (repaint_at) {
            auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(*repaint_at - Clock::now());
            timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000));
        }
        SDL_Event e;
        int got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
        if (got != 0) {
            take_event(e, in);
        }
    }
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (in.frame_ends || (in.had_event && is_button_event(e))) {
            in.events_wait = true;
            break;
        }
        SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        take_event(e, in);
    }
    if (shared->take_repaint_request()) {
        in.need_frame = true;
    }
    if (repaint_at && *repaint_at <= Clock::now()) {
        in.need_frame = true;
    }
    return in;
}

// Draws one frame of the application; false when the window is to close.
bool FrameLoop::draw_frame(const Arrivals& in) {
    if (std::uint64_t generation = shared->theme_generation(); generation != applied_theme) {
        applied_theme = generation;
        apply_theme(shared->theme(), scale);
    }
    std::vector<InputEvent> events = input.next_frame(mask, focus);
    mask.apply_to_imgui();
    detail::choose_keyboard_navigation();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    pointer_from_motion_while_held(ImGui::GetIO());
    if (in.events_wait) {
        pointer.apply_to(ImGui::GetIO());
    }
    Frame frame(shared, services, mask, focus, std::move(events), in.close_requested, scale);
    frame.set_click_count(click_count);
    a11y::TreeBuilder* tree = publisher && publisher->has_reader() ? &described : nullptr;
    if (publisher) {
        if (tree != nullptr) {
            tree->begin();
        }
        frame.set_accessibility(tree, publisher->take_activations());
    }
    ImGui::NewFrame();
    app.update(frame);
    focus.end_frame();
    ImGui::Render();
    input.frame_ended();
    if (frame.waiting_input_dropped()) {
        drop_input_since_dialog(input);
    }

    if (frame.title()) {
        SDL_SetWindowTitle(window, frame.title()->c_str());
    }
    if (tree != nullptr) {
        describe_window(window, *tree);
        publisher->publish(*tree);
    }
    if (frame.close_sent()) {
        close_pending = true;
    }
    schedule_repaint(frame);
    present();
    // The first frame gave the interface fonts' pixels to the graphics memory; the atlas keeps
    // no second copy of them.
    if (ImFontAtlas* fonts = ImGui::GetIO().Fonts;
        fonts->TexPixelsAlpha8 != nullptr || fonts->TexPixelsRGBA32 != nullptr) {
        fonts->ClearTexData();
    }
    return !frame.close_requested() || frame.close_cancelled();
}

// When the next frame is due without input: what the frame asked for, a bar that changed its
// height, a text field being edited.
void FrameLoop::schedule_repaint(const Frame& frame) {
    if (bars_need_another_frame()) {
        // A bar's height changed with its content: draw it whole before going idle.
        repaint_at = Clock::now();
    }
    if (frame.repaint_after()) {
        auto at = Clock::now() + *frame.repaint_after();
        if (!repaint_at || at < *repaint_at) {
            repaint_at = at;
        }
    }
    if (ImGui::GetIO().WantTextInput) {
        // Keep the caret blinking and the field responsive while it is being edited.
        auto at = Clock::now() + std::chrono::milliseconds(500);
        if (!repaint_at || at < *repaint_at) {
            repaint_at = at;
        }
    }
}

// Renders the frame's draw data on the window's background and shows it.
void FrameLoop::present() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}

} // namespace

std::expected<void, RunError> run(const std::string& app_name, const WindowOptions& options,
                                  Creator creator) {
    prepare_process(app_name, options);
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        return std::unexpected(RunError{RunError::Kind::EventLoop, SDL_GetError()});
    }
    Window w;
    if (auto video = init_video(); !video) {
        return video;
    }
    const std::expected<float, RunError> scale = open_window(options, w);
    if (!scale) {
        return std::unexpected(scale.error());
    }
    if (auto started = start_imgui(w); !started) {
        return started;
    }
    load_fonts_for(w.window, *scale);
    const int max_texture = max_texture_size();

    std::unique_ptr<detail::X11Clipboard> x11_clipboard = x11_clipboard_if_x11();
    Services services = window_services(w.window, x11_clipboard.get(), max_texture);
    auto shared = std::make_shared<SharedContext>();
    const Uint32 wake_event = wake_on_repaint_request(*shared);

    CreationContext creation{shared, &services};
    std::unique_ptr<App> app = creator(creation);

    // The accessibility bridge runs a thread of its own; it wakes the loop for activations and
    // for a newly connected reader.
    std::shared_ptr<a11y::Publisher> publisher;
    std::unique_ptr<a11y::Bridge> bridge;
    if (options.accessibility) {
        publisher = std::make_shared<a11y::Publisher>();
        publisher->set_gui_waker([shared] { shared->request_repaint(); });
        bridge = a11y::Bridge::start(publisher, {app_name, "Dear ImGui", IMGUI_VERSION});
    }

    FrameLoop loop{.window = w.window,
                   .shared = shared,
                   .services = services,
                   .app = *app,
                   .scale = *scale,
                   .wake_event = wake_event,
                   .publisher = publisher};
    SDL_StartTextInput();
    bool running = true;
    while (running) {
        const Arrivals in = loop.wait_for_frame();
        if (!in.need_frame) {
            continue;
        }
        loop.repaint_at.reset();
        loop.settle_frames = in.had_event ? 2 : std::max(0, loop.settle_frames - 1);
        running = loop.draw_frame(in);
    }
    SDL_StopTextInput();
    shared->set_waker(nullptr);
    bridge.reset();
    app.reset();
    x11_clipboard.reset();
    return {};
}

} // namespace gui
