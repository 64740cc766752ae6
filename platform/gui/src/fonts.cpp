/*
 * Finds the DejaVu Sans files and builds ImGui's font atlas from them, then finds the loaded faces
 * again by name. `load_ui_fonts` asks fontconfig first, tries fixed paths next, and ends with
 * ImGui's built-in font when no regular face loads. The atlas itself is the only state: the font
 * getters search it on each call, so they follow a reload without keeping pointers.
 */
#include "gui/gui.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

namespace {

// Latin-1 with the German letters, the no-break space and ×; the dashes, quotes and the ellipsis;
// the replacement character; the ● marker of unsaved changes and the ⚠ sign of the error row;
// the ▸ of menu paths.
constexpr ImWchar UI_GLYPH_RANGES[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC, 0x2190,
    0x2193, 0x25B4, 0x25BE, 0x25CF, 0x25CF, 0x26A0, 0x26A0, 0xFFFD, 0xFFFD, 0,
};

// Tried in this order, and only when fontconfig gave no usable file.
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
const char* const italic_candidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Oblique.ttf",
};

// The faces beyond the regular one are told apart by the name they are added under, so that a
// missing file does not shift the others.
constexpr const char* BOLD_NAME = "ui-bold";
constexpr const char* HEADING_NAME = "ui-heading";
constexpr const char* ITALIC_NAME = "ui-italic";

ImFont* named_font(std::string_view name) {
    ImGuiIO& io = ImGui::GetIO();
    for (ImFont* font : io.Fonts->Fonts) {
        // The space ends the role, so a role that merely begins with the same letters does not
        // match.
        if (font->ConfigData != nullptr &&
            std::string_view(font->ConfigData->Name).starts_with(std::string(name) + " ")) {
            return font;
        }
    }
    return nullptr;
}

// The face's name is its role followed by its file's name.
ImFont* add_named(const std::string& file, float pixel_size, ImFontConfig config,
                  const char* name) {
    // The name looks like "ui-bold DejaVuSans-Bold.ttf". The buffer is of fixed size and a long
    // file name is cut off, but the role stands first and survives. `config` is a copy, so the
    // name does not carry over to the next face.
    std::snprintf(config.Name, sizeof(config.Name), "%s %s", name,
                  std::filesystem::path(file).filename().c_str());
    return ImGui::GetIO().Fonts->AddFontFromFileTTF(file.c_str(), pixel_size, &config,
                                                    UI_GLYPH_RANGES);
}

template <std::size_t N>
const char* first_existing(const char* const (&paths)[N]) {
    for (const char* p : paths) {
        std::error_code ec;
        // The overload with an error code does not throw, so a path that cannot be examined counts
        // as missing.
        if (std::filesystem::is_regular_file(p, ec)) {
            return p;
        }
    }
    return nullptr;
}

// The file of the normal-width DejaVu Sans face nearest to `weight`, upright or slanted, from the
// fonts that fontconfig lists (the choice among them is ours).
std::optional<std::string> dejavu_sans_file(int weight, bool slanted = false) {
    // Loads a configuration of our own, which is destroyed at the end along with the pattern, the
    // object set and the list.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return std::nullopt;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    // Only the properties named here come back with each font. The list is variadic, so its end
    // must be a null of pointer type, hence the cast.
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
        // A face without a file or a weight cannot be chosen. The properties read below may be
        // missing and then keep the defaults set above.
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetInteger(font, FC_WEIGHT, 0, &face_weight) != FcResultMatch) {
            continue;
        }
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // With `slanted` false only roman faces pass, with true only the others. Later faces of a
        // collection are passed over, because the atlas is given just a path and loads the first
        // face.
        if ((slant != FC_SLANT_ROMAN) != slanted || width != FC_WIDTH_NORMAL || index != 0) {
            continue;
        }
        int distance = std::abs(face_weight - weight);
        // The comparison is strict, so the first of equally near faces wins. For bold (200), a
        // face of weight 80 is 120 away and one of weight 200 is 0 away.
        if (distance < best_distance) {
            best_distance = distance;
            // Copies the path, since `file` points into the font set that is destroyed below.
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
    // Frees the faces loaded before, so `ImFont` pointers taken earlier must not be used after
    // this call.
    io.Fonts->Clear();
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    ImFont* regular = nullptr;
    std::optional<std::string> regular_file = dejavu_sans_file(FC_WEIGHT_REGULAR);
    std::optional<std::string> bold_file = dejavu_sans_file(FC_WEIGHT_BOLD);
    // The search gives the nearest weight, so without a bold face installed it returns the regular
    // file again. Dropping it lets the fixed paths be tried.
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
    std::optional<std::string> italic_file = dejavu_sans_file(FC_WEIGHT_REGULAR, true);
    if (!italic_file) {
        if (const char* path = first_existing(italic_candidates)) {
            italic_file = path;
        }
    }
    // The regular face is added first because ImGui uses the first font of the atlas as its
    // default.
    if (regular_file) {
        regular = io.Fonts->AddFontFromFileTTF(regular_file->c_str(), pixel_size, &config,
                                               UI_GLYPH_RANGES);
    }
    // With the built-in font no other faces are added: `bold_font` and `heading_font` then give
    // the current font, and `italic_font` gives null.
    if (regular == nullptr) {
        ImFontConfig fallback;
        fallback.SizePixels = pixel_size;
        io.Fonts->AddFontDefault(&fallback);
    } else {
        if (bold_file) {
            add_named(*bold_file, pixel_size, config, BOLD_NAME);
            // Headings are rasterised at their own size rather than scaled up.
            add_named(*bold_file, std::round(pixel_size * 1.6f), config, HEADING_NAME);
        }
        if (italic_file) {
            add_named(*italic_file, pixel_size, config, ITALIC_NAME);
        }
    }
    // Rasterises the faces added so far, so it comes after the last of them.
    io.Fonts->Build();
}

ImFont* heading_font() {
    if (ImFont* font = named_font(HEADING_NAME)) {
        return font;
    }
    // Falls back to the bold face at text size, and through it to the current font, so callers
    // need no null check.
    return bold_font();
}

ImFont* bold_font() {
    if (ImFont* font = named_font(BOLD_NAME)) {
        return font;
    }
    return ImGui::GetFont();
}

ImFont* italic_font() {
    // Unlike the bold and heading faces this has no fallback: callers must expect null when no
    // italic face was loaded.
    return named_font(ITALIC_NAME);
}

} // namespace gui
