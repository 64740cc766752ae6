#pragma once
// Fixture font folders for tests: a folder holding copies of chosen installed font files and a
// fontconfig configuration that lists only that folder and a private cache, selected through
// FONTCONFIG_FILE, so that what the tests see does not depend on the machine's fonts.

#include "scoped_state.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace qelt_test {

inline const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/";
inline const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/";

inline std::vector<std::string> dejavu_files() {
    return {std::string(DEJAVU) + "DejaVuSans.ttf", std::string(DEJAVU) + "DejaVuSans-Bold.ttf",
            std::string(DEJAVU) + "DejaVuSerif.ttf", std::string(DEJAVU) + "DejaVuSansMono.ttf"};
}

inline std::vector<std::string> liberation_files() {
    std::vector<std::string> out;
    for (const char* family : {"Serif", "Sans", "Mono"}) {
        for (const char* style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            out.push_back(std::string(LIBERATION) + "Liberation" + family + "-" + style + ".ttf");
        }
    }
    return out;
}

inline std::string droid_fallback_file() {
    return "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
}

// Symbols and emoji in outlines (U+1F3B5, a musical note, among them).
inline std::string symbola_file() {
    return "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a single-face font file with one table's tag replaced (the table is kept).
inline std::vector<std::uint8_t> with_table_renamed(std::vector<std::uint8_t> bytes,
                                                    const char* from, const char* to) {
    const std::size_t tables = bytes.size() >= 6 ? (bytes[4] << 8) | bytes[5] : 0;
    for (std::size_t i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
        std::uint8_t* record = bytes.data() + 12 + 16 * i;
        if (std::memcmp(record, from, 4) == 0) {
            std::memcpy(record, to, 4);
        }
    }
    return bytes;
}

// The bytes of a single-face font file whose OS/2 embedding bits say `fs_type`.
inline std::vector<std::uint8_t> with_fs_type(std::vector<std::uint8_t> bytes,
                                              std::uint16_t fs_type) {
    const std::size_t tables = bytes.size() >= 6 ? (bytes[4] << 8) | bytes[5] : 0;
    for (std::size_t i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
        const std::uint8_t* record = bytes.data() + 12 + 16 * i;
        if (std::memcmp(record, "OS/2", 4) == 0) {
            const std::size_t offset = (std::size_t{record[8]} << 24) |
                                       (std::size_t{record[9]} << 16) | (record[10] << 8) |
                                       record[11];
            if (offset + 10 <= bytes.size()) {
                bytes[offset + 8] = static_cast<std::uint8_t>(fs_type >> 8);
                bytes[offset + 9] = static_cast<std::uint8_t>(fs_type);
            }
        }
    }
    return bytes;
}

// Builds (once per process and name) a fixture folder with copies of `files` and returns the
// path of its fontconfig configuration.
inline std::filesystem::path font_fixture(const std::string& name,
                                          const std::vector<std::string>& files) {
    namespace fs = std::filesystem;
    // Removes this process's fixture folders when the test program ends.
    struct Cleanup {
        fs::path base;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(base, ec);
        }
    };
    static Cleanup cleanup{fs::temp_directory_path() /
                           ("qelt-fonts-" + std::to_string(::getpid()))};
    fs::path root = cleanup.base / name;
    fs::path conf = root / "fonts.conf";
    if (fs::exists(conf)) {
        return conf;
    }
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "cache");
    for (const std::string& f : files) {
        fs::copy_file(f, root / "fonts" / fs::path(f).filename(),
                      fs::copy_options::overwrite_existing);
    }
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << (root / "fonts").string() << "</dir>\n"
        << "  <cachedir>" << (root / "cache").string() << "</cachedir>\n</fontconfig>\n";
    return conf;
}

// Sets FONTCONFIG_FILE for the lifetime of the object.
class ScopedFontConfig {
  public:
    explicit ScopedFontConfig(const std::filesystem::path& conf)
        : env_("FONTCONFIG_FILE", conf.string()) {}

  private:
    test_support::ScopedEnv env_;
};

inline std::filesystem::path standard_fixture() {
    std::vector<std::string> files = dejavu_files();
    for (auto& f : liberation_files()) {
        files.push_back(f);
    }
    return font_fixture("standard", files);
}

} // namespace qelt_test
