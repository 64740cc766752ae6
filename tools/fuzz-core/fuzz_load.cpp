// Fuzz target: raw bytes as a whole document. Whatever loads must answer every read-only query
// and save into a package that loads back with equal trees.

#include "fuzz_support.hpp"
#include "lumo-core/package.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto document = lumo::package::load_document(bytes);
    if (!document) {
        (void)lumo::package::describe_error(document.error());
        return 0;
    }
    fuzz_core::exercise_queries(*document);
    fuzz_core::check_save_round_trip(*document, "load");
    return 0;
}
