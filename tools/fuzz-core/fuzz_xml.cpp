// Fuzz target: one package part through the XML reader; whatever it accepts must write back,
// read back equal and write the same bytes again.

#include "fuzz_support.hpp"
#include "lumo-core/xml.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto root = lumo::xml::parse_xml(bytes, "content.xml");
    if (!root) {
        (void)lumo::package::describe_error(root.error());
        return 0;
    }
    // The reader is lenient about characters XML forbids; what it accepts must still survive a
    // write and a second read unchanged.
    fuzz_core::check_write_read_back(*root, "content.xml");
    lumo::Element copy = lumo::xml::clone_element(*root);
    fuzz_core::require(lumo::xml::elements_equal(copy, *root), "a clone differs from its original");
    (void)lumo::xml::text_content(*root);
    return 0;
}
