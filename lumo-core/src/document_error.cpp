#include "lumo-core/document_error.hpp"

namespace lumo::package {

std::string describe_error(const DocumentError& e) {
    switch (e.kind) {
    case DocumentErrorKind::Unreadable:
        return "not a readable package: " + e.first;
    case DocumentErrorKind::MissingPart:
        return "the package has no " + e.first;
    case DocumentErrorKind::MalformedXml:
        return e.first + " is not well-formed XML: " + e.second;
    case DocumentErrorKind::WrongMediaType:
        return "this is a " + e.first + " package, not a " + e.second + " one";
    case DocumentErrorKind::ReadBackMismatch:
        return e.first +
               " would not read back as it was written, so the document was not saved; please "
               "report this";
    }
    return {};
}

} // namespace lumo::package
