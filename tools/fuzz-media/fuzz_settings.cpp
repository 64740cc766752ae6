// Fuzzes the reader of the user-editable settings file.

#include "lumo-ui/settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const lumo::settings::Settings parsed = lumo::settings::parse(text);
    // What the program writes reads back as itself.
    if (lumo::settings::parse(lumo::settings::serialise(parsed)) != parsed) {
        std::abort();
    }
    return 0;
}
