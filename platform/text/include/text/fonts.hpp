#pragma once
// Font definitions the application installs (font bytes by name, ordered name lists per family)
// and the registry that holds the installed ones for layout and drawing.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The whole bytes of a font file, shared by every name registered from it.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct FontData {
    FontBytes bytes;
    std::uint32_t index = 0; // face index within a collection file

    // Equal when the bytes are equal (the same file read twice compares equal).
    friend bool operator==(const FontData& a, const FontData& b);
};

enum class FamilyKind : std::uint8_t { Proportional = 0, Monospace = 1, Named = 2 };

struct FontFamily {
    FamilyKind kind = FamilyKind::Proportional;
    std::string name; // only for Named

    static FontFamily proportional() { return {}; }
    static FontFamily monospace() { return {FamilyKind::Monospace, {}}; }
    static FontFamily named(std::string n) { return {FamilyKind::Named, std::move(n)}; }
    friend bool operator==(const FontFamily&, const FontFamily&) = default;
    friend auto operator<=>(const FontFamily&, const FontFamily&) = default;
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    // For each family, the registered names whose faces are tried, first to last, per character.
    std::map<FontFamily, std::vector<std::string>> families;

    friend bool operator==(const FontDefinitions&, const FontDefinitions&) = default;
};

// The built-in definitions: DejaVu Sans for the proportional family and DejaVu Sans Mono for the
// monospace family (from the fonts-dejavu-core package), each list falling back to the other.
// Faces whose file is missing are left out.
FontDefinitions default_font_definitions();

namespace detail {
struct Face;
struct Scratch;
} // namespace detail

// The installed definitions with their parsed faces. New definitions are handed over at any
// time and installed at the next frame start, so a frame never sees two sets of fonts.
// Not thread-safe: used from the GUI thread only.
class FontRegistry {
  public:
    FontRegistry();
    explicit FontRegistry(FontDefinitions initial);
    ~FontRegistry();
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // Installs `defs` at the next begin_frame(), unless they equal the definitions in use.
    void set_definitions(FontDefinitions defs);
    void begin_frame();

    const FontDefinitions& definitions() const { return defs_; }
    bool has_family(const FontFamily& family) const { return defs_.families.contains(family); }
    // Grows whenever other definitions are installed; part of every cached layout's key.
    std::uint64_t generation() const { return generation_; }

    // Whether a face of `family` (the proportional family for one not registered) has every
    // character of the UTF-8 `text` but control characters, so that none is drawn as a box.
    bool covers(const FontFamily& family, std::string_view text) const;

    // The parsed face of a registered name, or null when the name is unknown or unreadable.
    std::shared_ptr<const detail::Face> face(const std::string& name) const;
    detail::Scratch& scratch() { return *scratch_; }

  private:
    void install(FontDefinitions defs);

    FontDefinitions defs_;
    std::unique_ptr<FontDefinitions> pending_;
    std::map<std::string, std::shared_ptr<const detail::Face>> faces_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<detail::Scratch> scratch_;
};

} // namespace text
