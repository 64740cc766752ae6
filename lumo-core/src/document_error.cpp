/*
 * Words a document error for the reader of a message, choosing the text by the error's kind and
 * filling in its part, reason or media types.
 */
#include "lumo-core/document_error.hpp"

namespace lumo::package {

std::string describe_error(const DocumentError& e) {
    switch (e.kind) {
    case DocumentErrorKind::Unreadable:
        return "not a readable package: " + e.reason;
    case DocumentErrorKind::MissingPart:
        return "the package has no " + e.part;
    case DocumentErrorKind::MalformedXml:
        return e.part + " is not well-formed XML: " + e.reason;
    case DocumentErrorKind::WrongMediaType:
        return "this is a " + e.found + " package, not a " + e.expected + " one";
    case DocumentErrorKind::ReadBackMismatch:
        return e.part +
               " would not read back as it was written, so the document was not saved; please "
               "report this";
    }
    // A kind outside the cases above gives an empty string.
    return {};
}

} // namespace lumo::package
