#pragma once
// Why a document could not be opened or saved, with its fixed English texts.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

enum class DocumentErrorKind : std::uint8_t {
    Unreadable = 0,       // reason
    MissingPart = 1,      // part
    MalformedXml = 2,     // part, reason, offset
    WrongMediaType = 3,   // found, expected
    ReadBackMismatch = 4, // part
};

struct DocumentError {
    DocumentErrorKind kind = DocumentErrorKind::Unreadable;
    std::string part;       // the part concerned
    std::string reason;     // why the package or the part could not be read
    std::string found;      // the media type the package states
    std::string expected;   // the media type it should state
    std::size_t offset = 0; // MalformedXml: the byte of the part where reading stopped

    static DocumentError unreadable(std::string reason) {
        DocumentError e;
        e.reason = std::move(reason);
        return e;
    }
    static DocumentError missing_part(std::string part) {
        DocumentError e;
        e.kind = DocumentErrorKind::MissingPart;
        e.part = std::move(part);
        return e;
    }
    static DocumentError malformed_xml(std::string part, std::string reason,
                                       std::size_t offset = 0) {
        DocumentError e;
        e.kind = DocumentErrorKind::MalformedXml;
        e.part = std::move(part);
        e.reason = std::move(reason);
        e.offset = offset;
        return e;
    }
    static DocumentError wrong_media_type(std::string found, std::string expected) {
        DocumentError e;
        e.kind = DocumentErrorKind::WrongMediaType;
        e.found = std::move(found);
        e.expected = std::move(expected);
        return e;
    }
    static DocumentError read_back_mismatch(std::string part) {
        DocumentError e;
        e.kind = DocumentErrorKind::ReadBackMismatch;
        e.part = std::move(part);
        return e;
    }

    friend bool operator==(const DocumentError&, const DocumentError&) = default;
};

namespace package {
// The lower-case English text of the error, without a final period.
std::string describe_error(const DocumentError& error);
} // namespace package

} // namespace lumo
