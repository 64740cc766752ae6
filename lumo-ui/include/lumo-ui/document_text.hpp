#pragma once
// The body of a document as plain text, for View ▸ Copy the document as text.

#include "lumo-core/xml.hpp"

#include <optional>
#include <string>

namespace lumo::shell {

// The text of the first office:text inside the first office:body of the content root: every
// paragraph and heading in document order with its text content, joined by "\n". Nothing when
// either element is missing.
std::optional<std::string> document_plain_text(const Element& content_root);

} // namespace lumo::shell
