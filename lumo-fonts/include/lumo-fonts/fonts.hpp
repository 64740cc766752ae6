#pragma once
// The installed fonts and how a document's font names map onto them, shared by the screen and
// the PDF export.
//
// fontconfig serves only to enumerate the installed faces; which face answers a query is decided
// here (exact family names, then the CSS rules for stretch, style and weight), and character
// coverage is read from the faces' own character maps by a bounds-checked reader.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::fonts {

// The whole bytes of one font file, read once and shared by everyone who uses a face of it.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

enum class FamilyKind : std::uint8_t {
    Named = 0,
    Serif = 1,
    SansSerif = 2,
    Cursive = 3,
    Fantasy = 4,
    Monospace = 5,
};

// One step of a family list: a family name, or a generic class that stands for the set's name
// for that class at query time.
struct FamilyQuery {
    FamilyKind kind = FamilyKind::Named;
    std::string name; // only for Named

    static FamilyQuery named(std::string n) { return {FamilyKind::Named, std::move(n)}; }
    friend bool operator==(const FamilyQuery&, const FamilyQuery&) = default;
};

enum class FontStyle : std::uint8_t { Normal = 0, Italic = 1, Oblique = 2 };

// CSS stretch keywords as numbers: 1 ultra-condensed ... 5 normal ... 9 ultra-expanded.
enum class FontStretch : std::uint8_t {
    UltraCondensed = 1,
    ExtraCondensed = 2,
    Condensed = 3,
    SemiCondensed = 4,
    Normal = 5,
    SemiExpanded = 6,
    Expanded = 7,
    ExtraExpanded = 8,
    UltraExpanded = 9,
};

using FaceId = std::uint32_t;

struct FaceInfo {
    FaceId id = 0;
    std::string path;                  // the font file, empty for a face held in memory
    FontBytes memory;                  // bytes of a face held in memory, else null
    std::uint32_t index = 0;           // the face's index within a collection file
    std::vector<std::string> families; // the first is the face's own family name
    std::uint16_t weight = 400;
    FontStretch stretch = FontStretch::Normal;
    FontStyle style = FontStyle::Normal;
};

struct SystemFontSet {
    std::vector<FaceInfo> faces; // identifiers are positions in this list
    std::string serif = "Times New Roman";
    std::string sans_serif = "Arial";
    std::string cursive = "Comic Sans MS";
    std::string fantasy = "Impact";
    std::string monospace = "Courier New";

    const FaceInfo* face(FaceId id) const { return id < faces.size() ? &faces[id] : nullptr; }

    // The families are tried in order; the first with any face carrying exactly that name
    // decides, and among its faces the nearest by stretch, then style, then weight wins.
    std::optional<FaceId> query(std::span<const FamilyQuery> families, std::uint16_t weight,
                                FontStretch stretch, FontStyle style) const;
};

// Reads the installed fonts (the fontconfig configuration, else the usual font folders) and
// picks the generic families. Never fails: a machine without fonts gives an empty set.
SystemFontSet system_fonts();

// The same from an explicit list of faces (for users that bring their own, and for tests).
SystemFontSet font_set_from_faces(std::vector<FaceInfo> faces);

// Named substitutes of a family from the fixed table, then exactly one generic class.
std::vector<FamilyQuery> font_substitutes(std::string_view family);

// Whether the face at `index` of the font file `bytes` maps `c` to a glyph other than 0.
// Bytes that do not parse answer false; nothing is ever read outside `bytes`.
bool face_has_char(std::span<const std::uint8_t> bytes, std::uint32_t index, char32_t c);

bool installed_face_has_char(const SystemFontSet& set, FaceId id, char32_t c);

// Why a face may not be embedded, from the bytes of its OS/2 table; none when it may.
enum class EmbeddingRefusal : std::uint8_t { NoTable, Restricted, NoSubsetting };
std::optional<EmbeddingRefusal> embedding_refusal(std::optional<std::span<const std::uint8_t>> os2);

// Whether the face at `index` of the font file `bytes` lets itself be embedded: it has a head
// table with its units per em set, and its OS/2 table allows embedding.
bool embedding_permitted(std::span<const std::uint8_t> bytes, std::uint32_t index);

// Whether the PDF export may embed the face in these bytes: its OS/2 table allows embedding, its
// units per em are set, and the PDF writer takes its outlines (a face of colour bitmaps only, for
// one, it does not).
bool embeddable_face(const FontBytes& bytes, std::uint32_t index);
// The character map of an installed face, read alone (bounded reads of a file); none when the
// face has none or it cannot be read.
std::optional<std::vector<std::uint8_t>> installed_cmap(const SystemFontSet& set, FaceId id);

enum class FaceReadError : std::uint8_t {
    NoSuchFace = 0,
    CannotOpen = 1,
    CannotRead = 2,
    TooLarge = 3,
};
std::string_view describe(FaceReadError e);

struct FaceData {
    FontBytes bytes;
    std::uint32_t index = 0;
};

// The bytes of the face's font file and its index within it.
std::expected<FaceData, FaceReadError> read_face(const SystemFontSet& set, FaceId id);

// Reads a whole font file; files above MAX_FONT_FILE_SIZE are refused.
inline constexpr std::uint64_t MAX_FONT_FILE_SIZE = 512ull << 20;
std::expected<FontBytes, FaceReadError> read_font_file(const std::string& path);

} // namespace lumo::fonts
