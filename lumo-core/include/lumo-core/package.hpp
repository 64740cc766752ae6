#pragma once
// The ODF package: the ZIP archive of a document read whole into memory, the open document
// record, and the package the save builds with its read-back check.

#include "lumo-core/document_error.hpp"
#include "lumo-core/meta.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// One entry of the archive.
struct Part {
    std::string name;       // as the archive names it; a folder keeps its trailing "/"
    std::string data;       // decompressed bytes; empty for a folder
    bool stored = false;    // written without compression; the save keeps it so
    bool directory = false; // a folder entry
    // The entry as it was read, so that a save writes an unchanged part again without
    // compressing it anew and checks it without inflating it: the CRC-32 of `data` stated by
    // the archive (and verified while reading), and for a compressed entry its DEFLATE bytes with
    // their own CRC-32. `package::set_part` drops it; whatever else changes `data` must too (the
    // read-back check refuses a save whose record no longer fits the data).
    std::optional<std::uint32_t> read_crc{};
    std::string read_deflated{};
    std::uint32_t read_deflated_crc = 0;
};

struct Package {
    std::vector<Part> parts; // in the order of the archive's central directory
    std::optional<std::string> media_type;
};

// The open text document.
struct Document {
    Element content;               // root of content.xml
    std::optional<Element> styles; // root of styles.xml, when the package has one
    // Every part as read, but the bytes of content.xml and styles.xml: their trees are the
    // document, and every save writes those two parts anew from them.
    Package package;
    Metadata meta; // empty without meta.xml
    StyleSheet sheet;
};

namespace package {

inline constexpr std::string_view TEXT_MEDIA_TYPE = "application/vnd.oasis.opendocument.text";
inline constexpr std::string_view TEXT_WEB_MEDIA_TYPE =
    "application/vnd.oasis.opendocument.text-web";

// No part may unpack to more than this, nor all parts together to more than the package limit.
inline constexpr std::uint64_t MAX_PART_SIZE = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MAX_PACKAGE_SIZE = std::uint64_t{4} << 30;

// Reads every entry of the archive into memory and finds the media type. Fails with
// `Unreadable` and never throws.
std::expected<Package, DocumentError> open_package(std::string_view bytes);

// The first part with exactly that name, or none.
const Part* find_part(const std::vector<Part>& parts, std::string_view name);

// Replaces the data of the first part of that name, keeping its place and flags; otherwise
// appends a new compressed file part.
void set_part(std::vector<Part>& parts, std::string_view name, std::string bytes);

// The whole open step after reading the file: open the package, check its media type, parse
// content.xml (required), styles.xml and meta.xml (optional) and build the style sheet. The
// parts of content.xml and styles.xml keep their place and flags but let go of their bytes.
std::expected<Document, DocumentError> load_document(std::string_view bytes);

// Builds a new archive in memory: "mimetype" first and stored, then every other part in list
// order with its own compression; folders as folder entries.
std::expected<std::string, DocumentError> build_package(const std::vector<Part>& parts);

// Opens what was built from `parts` and checks that content.xml (and styles.xml when `styles`
// is given) read back equal to the trees in memory, and that every other part reads back as its
// data: a part kept as read by its compressed bytes and CRC-32, without inflating it; a changed
// one by inflating it.
std::expected<void, DocumentError> check_read_back(std::string_view built,
                                                   const std::vector<Part>& parts,
                                                   const Element& content, const Element* styles);

// What a save does before anything touches the disk: serialise content.xml and styles.xml
// into the document's package, build the archive and run the read-back check. Returns the
// bytes to write. The replaced parts stay replaced in the package whatever the outcome.
std::expected<std::string, DocumentError> save_to_bytes(Document& document);

} // namespace package
} // namespace lumo
