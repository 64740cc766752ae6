#include "lumo-core/xml.hpp"

namespace lumo::xml {

std::expected<Element, DocumentError> parse_xml(std::string_view, std::string_view part_name) {
    return std::unexpected(DocumentError::malformed_xml(std::string(part_name), "not implemented"));
}

} // namespace lumo::xml
