#pragma once
// The layout model as text, one line per block, nested blocks indented by two spaces:
//   P | text                     H2 | text
//   List Decimal                 Item "1." (or Header), the item's blocks below it
//   Table 3 columns, 1 header row
//   Row 1 (header)               Cell column 0, spans 2x1, the cell's blocks below it
//   Picture text "alt" | decorative | missing, with its size in pixels
//   TextBox                      Note "1"
// A paragraph's line feeds are written as spaces.

#include "lumo-pdf/model.hpp"

#include <string>

namespace odt_to_pdf {

std::string model_text(const lumo::pdf::model::Model& model);

} // namespace odt_to_pdf
