#pragma once
// Why a document could not be opened or saved, with its fixed English texts.

#include <cstdint>
#include <string>

namespace lumo {

enum class DocumentErrorKind : std::uint8_t {
    Unreadable = 0,       // message
    MissingPart = 1,      // part name
    MalformedXml = 2,     // part name, reason
    WrongMediaType = 3,   // found, expected
    ReadBackMismatch = 4, // part name
};

struct DocumentError {
    DocumentErrorKind kind = DocumentErrorKind::Unreadable;
    std::string first;  // message, part name, or found media type
    std::string second; // reason, or expected media type

    static DocumentError unreadable(std::string message) {
        return {DocumentErrorKind::Unreadable, std::move(message), {}};
    }
    static DocumentError missing_part(std::string part) {
        return {DocumentErrorKind::MissingPart, std::move(part), {}};
    }
    static DocumentError malformed_xml(std::string part, std::string reason) {
        return {DocumentErrorKind::MalformedXml, std::move(part), std::move(reason)};
    }
    static DocumentError wrong_media_type(std::string found, std::string expected) {
        return {DocumentErrorKind::WrongMediaType, std::move(found), std::move(expected)};
    }
    static DocumentError read_back_mismatch(std::string part) {
        return {DocumentErrorKind::ReadBackMismatch, std::move(part), {}};
    }

    friend bool operator==(const DocumentError&, const DocumentError&) = default;
};

namespace package {
// The lower-case English text of the error, without a final period.
std::string describe_error(const DocumentError& error);
} // namespace package

} // namespace lumo
