// Enumeration of the installed faces through fontconfig. fontconfig only lists the faces with
// their names and properties; matching is ours (SystemFontSet::query).

#include "lumo-fonts/fonts.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <system_error>

namespace lumo::fonts {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so neither deleter here needs a null
// check.
struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// An unset variable and one set to nothing both come back as an empty string. config_files relies
// on this: an empty FONTCONFIG_FILE does not replace the usual list.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The configuration files to try, in order.
std::vector<std::string> config_files() {
    // An explicit file stands alone: neither the user's nor the system's configuration is added to
    // it. The tests use this to confine the set to a fixture folder.
    std::string explicit_file = env("FONTCONFIG_FILE");
    if (!explicit_file.empty()) {
        return {explicit_file};
    }
    std::vector<std::string> files;
    // HOME is consulted only when XDG_CONFIG_HOME is empty, so at most one user file is listed,
    // ahead of the two system files. The caller loads each file that exists; it does not stop at
    // the first.
    std::string xdg = env("XDG_CONFIG_HOME");
    std::string home = env("HOME");
    if (!xdg.empty()) {
        files.push_back(xdg + "/fontconfig/fonts.conf");
    } else if (!home.empty()) {
        files.push_back(home + "/.config/fontconfig/fonts.conf");
    }
    files.push_back("/etc/fonts/local.conf");
    files.push_back("/etc/fonts/fonts.conf");
    return files;
}

// Picks the step nearest to the fontconfig width, so values between the named steps still get a
// stretch. The comparison is strict and the steps ascend, so a tie goes to the narrower one: 69 is
// 6 away from both 63 and 75 and becomes ExtraCondensed.
FontStretch stretch_from_width(int width) {
    struct Step {
        int width;
        FontStretch stretch;
    };
    constexpr Step steps[] = {{50, FontStretch::UltraCondensed}, {63, FontStretch::ExtraCondensed},
                              {75, FontStretch::Condensed},      {87, FontStretch::SemiCondensed},
                              {100, FontStretch::Normal},        {113, FontStretch::SemiExpanded},
                              {125, FontStretch::Expanded},      {150, FontStretch::ExtraExpanded},
                              {200, FontStretch::UltraExpanded}};
    FontStretch best = FontStretch::Normal;
    int best_distance = 1 << 30;
    for (const Step& s : steps) {
        int d = std::abs(s.width - width);
        if (d < best_distance) {
            best_distance = d;
            best = s.stretch;
        }
    }
    return best;
}

// Turns one fontconfig pattern into a FaceInfo, or nullopt when it has no file, names a variation
// instance or has no family. The strings fontconfig hands out belong to the pattern, so they are
// copied and the face can outlive it.
std::optional<FaceInfo> face_from_pattern(FcPattern* p) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return std::nullopt;
    }
    FaceInfo face;
    face.path = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) {
        // The upper bits name a variation instance; the face itself is the low 16 bits.
        if ((index >> 16) != 0) {
            // An index of 0x10002 is instance 1 of face 2 and is dropped; a plain 2 is kept as
            // face 2.
            return std::nullopt;
        }
        face.index = static_cast<std::uint32_t>(index & 0xFFFF);
    }
    FcChar8* family = nullptr;
    // A pattern can hold several family names, often one per language, and may repeat them. The
    // first occurrence keeps its place, so the order of the names is fontconfig's.
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        std::string name(reinterpret_cast<const char*>(family));
        if (std::find(face.families.begin(), face.families.end(), name) == face.families.end()) {
            face.families.push_back(std::move(name));
        }
    }
    if (face.families.empty()) {
        return std::nullopt;
    }
    double weight = FC_WEIGHT_REGULAR;
    // If neither read succeeds, the weight stays at FC_WEIGHT_REGULAR, which converts to 400.
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) != FcResultMatch) {
        int w = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(p, FC_WEIGHT, 0, &w) == FcResultMatch) {
            weight = w;
        }
    }
    double ot = FcWeightToOpenTypeDouble(weight);
    // The clamp must come before the cast: converting a negative double to an unsigned integer is
    // undefined. The fraction is cut off, not rounded.
    face.weight = static_cast<std::uint16_t>(std::clamp(ot, 1.0, 1000.0));
    int slant = FC_SLANT_ROMAN;
    // The result is ignored on purpose here and for the width below: a missing property leaves the
    // default set just above.
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    face.style = slant == FC_SLANT_ITALIC    ? FontStyle::Italic
                 : slant == FC_SLANT_OBLIQUE ? FontStyle::Oblique
                                             : FontStyle::Normal;
    int width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    face.stretch = stretch_from_width(width);
    return face;
}

// Borrows the set and copies what it needs, so the caller keeps ownership. A null set, which
// fontconfig returns when it has none of that kind, adds nothing.
void add_set(std::vector<FaceInfo>& faces, FcFontSet* set) {
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < set->nfont; ++i) {
        if (auto face = face_from_pattern(set->fonts[i])) {
            faces.push_back(std::move(*face));
        }
    }
}

// Returns nullopt when no configuration could be loaded or the fonts could not be built, which
// sends system_fonts to the folder scan. A configuration that loads but lists no fonts gives an
// empty vector instead, and no scan follows.
std::optional<std::vector<FaceInfo>> faces_from_config() {
    ConfigPtr config(FcConfigCreate());
    if (!config) {
        return std::nullopt;
    }
    bool loaded = false;
    for (const std::string& file : config_files()) {
        std::error_code ec;
        // An absent file is skipped here so that it cannot count as loaded.
        if (!std::filesystem::is_regular_file(file, ec)) {
            continue;
        }
        if (FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()),
                                 FcFalse)) {
            loaded = true;
        }
    }
    // The font sets exist only after this call, and it must follow the parsing of all the files,
    // since they name the folders to scan.
    if (!loaded || !FcConfigBuildFonts(config.get())) {
        return std::nullopt;
    }
    std::vector<FaceInfo> faces;
    // These sets are owned by the config, so they are not wrapped in a FontSetPtr.
    add_set(faces, FcConfigGetFonts(config.get(), FcSetSystem));
    add_set(faces, FcConfigGetFonts(config.get(), FcSetApplication));
    return faces;
}

// Compares the extension without regard to ASCII case, so "A.TTF" passes. The cast to unsigned
// char is needed because tolower is undefined for negative values.
bool is_font_file(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
}

std::vector<FaceInfo> faces_from_folders() {
    std::vector<std::string> folders = {"/usr/share/fonts/", "/usr/local/share/fonts/"};
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(std::string(home) + "/.fonts");
        folders.push_back(std::string(home) + "/.local/share/fonts");
    }
    std::vector<FaceInfo> faces;
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::vector<std::string> files;
        auto it = std::filesystem::recursive_directory_iterator(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        // A missing folder sets ec at once and the loop does not run. An error while advancing
        // ends this folder only, and the files found so far are kept.
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && is_font_file(it->path())) {
                files.push_back(it->path().string());
            }
        }
        // Directory order is unspecified; sorting makes the order of the faces repeatable within
        // each folder.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            FontSetPtr set(FcFontSetCreate());
            int count = 0;
            // The id of -1 asks for all the faces of the file, so a collection yields several
            // patterns.
            FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.c_str()),
                               static_cast<unsigned>(-1), nullptr, &count, set.get());
            add_set(faces, set.get());
        }
    }
    return faces;
}

} // namespace

SystemFontSet system_fonts() {
    auto faces = faces_from_config();
    // Only a missing result triggers the scan, not an empty one.
    if (!faces) {
        faces = faces_from_folders();
    }
    return font_set_from_faces(std::move(*faces));
}

} // namespace lumo::fonts
