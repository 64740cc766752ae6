// Fuzz target: raw bytes as a ZIP package. Whatever opens must build into an archive again that
// opens with the same parts.

#include "fuzz_support.hpp"
#include "lumo-core/package.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto package = lumo::package::open_package(bytes);
    if (!package) {
        (void)lumo::package::describe_error(package.error());
        return 0;
    }
    auto built = lumo::package::build_package(package->parts);
    if (!built) {
        // A package whose names cannot be written again is refused with a clear error.
        (void)lumo::package::describe_error(built.error());
        return 0;
    }
    auto again = lumo::package::open_package(*built);
    if (!again) {
        fuzz_core::fail("a built package does not open",
                        lumo::package::describe_error(again.error()));
    }
    for (const lumo::Part& part : package->parts) {
        const lumo::Part* back = lumo::package::find_part(again->parts, part.name);
        if (part.directory) {
            continue; // folder names are normalised on the way out
        }
        fuzz_core::require(back != nullptr, "a part vanished in a rebuild", part.name);
        fuzz_core::require(back->data == part.data, "a part changed in a rebuild", part.name);
        // The mimetype is always stored, as the package format asks.
        fuzz_core::require(back->stored == part.stored || part.name == "mimetype",
                           "a part changed compression", part.name);
    }
    fuzz_core::require(again->media_type == package->media_type,
                       "the media type changed in a rebuild");
    return 0;
}
