#pragma once
// The sentences that tell the user why an export produced no PDF, translated. The window's
// notices and the command-line tool say the same; the library itself (lumo-pdf) renders none,
// so these live in their own small library, lumo-pdf-messages, beside the translation lookup.

#include "lumo-pdf/export_error.hpp"

#include <string>
#include <string_view>

namespace lumo::pdf::messages {

// The error notice for an export that produced no PDF.
std::string export_error_text(const writer::ExportError& error);

// The error notice for a finished PDF that could not be written to the file named `file`.
std::string write_failure_text(std::string_view file, std::string_view reason);

} // namespace lumo::pdf::messages
