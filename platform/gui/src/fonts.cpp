#include "gui/gui.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <optional>
#include <string>

namespace gui {

namespace {

// Latin-1 with the German letters, the no-break space and ×; the dashes, quotes and the ellipsis;
// the replacement character; the ● marker of unsaved changes and the ⚠ sign of the error row;
// the ▸ of menu paths.
constexpr ImWchar UI_GLYPH_RANGES[] = {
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

// The file of the upright, normal-width DejaVu Sans face nearest to `weight`, from the fonts that
// fontconfig lists (the choice among them is ours).
std::optional<std::string> dejavu_sans_file(int weight) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return std::nullopt;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_INDEX,
                                            static_cast<char*>(nullptr));
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    std::optional<std::string> best;
    int best_distance = INT_MAX;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        int face_weight = 0;
        int slant = 0;
        int width = FC_WIDTH_NORMAL;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetInteger(font, FC_WEIGHT, 0, &face_weight) != FcResultMatch) {
            continue;
        }
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (slant != FC_SLANT_ROMAN || width != FC_WIDTH_NORMAL || index != 0) {
            continue;
        }
        int distance = std::abs(face_weight - weight);
        if (distance < best_distance) {
            best_distance = distance;
            best = reinterpret_cast<const char*>(file);
        }
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return best;
}

} // namespace

void load_ui_fonts(float pixel_size) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* regular = nullptr;
    std::optional<std::string> regular_file = dejavu_sans_file(FC_WEIGHT_REGULAR);
    std::optional<std::string> bold_file = dejavu_sans_file(FC_WEIGHT_BOLD);
    if (bold_file == regular_file) {
        bold_file.reset();
    }
    if (!regular_file) {
        if (const char* path = first_existing(regular_candidates)) {
            regular_file = path;
        }
    }
    if (!bold_file) {
        if (const char* path = first_existing(bold_candidates)) {
            bold_file = path;
        }
    }
    if (regular_file) {
        regular = io.Fonts->AddFontFromFileTTF(regular_file->c_str(), pixel_size, &config,
                                               UI_GLYPH_RANGES);
    }
    if (regular == nullptr) {
        ImFontConfig fallback;
        fallback.SizePixels = pixel_size;
        io.Fonts->AddFontDefault(&fallback);
    } else if (bold_file) {
        io.Fonts->AddFontFromFileTTF(bold_file->c_str(), pixel_size, &config, UI_GLYPH_RANGES);
        // Headings are rasterised at their own size rather than scaled up.
        io.Fonts->AddFontFromFileTTF(bold_file->c_str(), std::round(pixel_size * 1.6f), &config,
                                     UI_GLYPH_RANGES);
    }
    io.Fonts->Build();
}

ImFont* heading_font() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Fonts.Size >= 3) {
        return io.Fonts->Fonts[2];
    }
    return bold_font();
}

ImFont* bold_font() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Fonts.Size >= 2) {
        return io.Fonts->Fonts[1];
    }
    return ImGui::GetFont();
}

} // namespace gui
