// Fuzzes the .po reader and its header field lookup.

#include "gettext/po.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const po::Catalogue catalogue = po::parse_po(text);
    (void)po::header_field(catalogue, "Plural-Forms");
    (void)po::header_field(catalogue, "Language");
    (void)po::header_field(catalogue, "");
    return 0;
}
