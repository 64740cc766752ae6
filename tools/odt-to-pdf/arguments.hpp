#pragma once
// The command line of odt-to-pdf: options and file names in any order, as command-line tools take
// them; "--" ends the options, so a file name may start with a dash after it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace odt_to_pdf {

enum class Mode : std::uint8_t { Export, Undescribed, Model };

struct Arguments {
    Mode mode = Mode::Export;
    std::string in;
    std::string out; // Export only
    bool decorate = false;
    std::optional<std::string> describe;
    std::optional<std::string> title_fallback;
    std::optional<std::string> language_fallback;
    friend bool operator==(const Arguments&, const Arguments&) = default;
};

// The arguments after the program's name; nothing when they do not form one of the uses the
// usage text lists (the caller prints it).
std::optional<Arguments> parse_arguments(std::span<const std::string_view> arguments);

} // namespace odt_to_pdf
