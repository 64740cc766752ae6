#include "gui/gui.hpp"

#include <filesystem>

namespace gui {

namespace {

// Latin-1 with the German letters, the no-break space and ×; the dashes, quotes and the ellipsis;
// the replacement character; the ● marker of unsaved changes and the ⚠ sign of the error row;
// the ▸ of menu paths.
constexpr ImWchar ui_glyph_ranges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC, 0x2190,
    0x2193, 0x25B4, 0x25BE, 0x25CF, 0x25CF, 0x26A0, 0x26A0, 0xFFFD, 0xFFFD, 0,
};

const char* const regular_candidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
const char* const bold_candidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
};

template <std::size_t N>
const char* first_existing(const char* const (&paths)[N]) {
    for (const char* p : paths) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) {
            return p;
        }
    }
    return nullptr;
}

} // namespace

void load_ui_fonts(float pixel_size) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* regular = nullptr;
    if (const char* path = first_existing(regular_candidates)) {
        regular = io.Fonts->AddFontFromFileTTF(path, pixel_size, &config, ui_glyph_ranges);
    }
    if (regular == nullptr) {
        ImFontConfig fallback;
        fallback.SizePixels = pixel_size;
        io.Fonts->AddFontDefault(&fallback);
    } else if (const char* bold = first_existing(bold_candidates)) {
        io.Fonts->AddFontFromFileTTF(bold, pixel_size, &config, ui_glyph_ranges);
    }
    io.Fonts->Build();
}

ImFont* bold_font() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Fonts.Size >= 2) {
        return io.Fonts->Fonts[1];
    }
    return ImGui::GetFont();
}

} // namespace gui
