/*
 * Sorts the command line in one pass into file names, a mode and option values, and checks
 * afterwards whether they fit together. The checks on the combination wait until the end because
 * options may come in any order: only then are the mode and the number of files known. Each
 * violation returns nothing, without saying which rule was broken.
 */
#include "arguments.hpp"

#include <vector>

namespace odt_to_pdf {

std::optional<Arguments> parse_arguments(std::span<const std::string_view> arguments) {
    Arguments args;
    std::optional<Mode> mode;
    std::vector<std::string_view> files;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view a = arguments[i];
        // A lone "-" counts as a file name, and so does an empty argument.
        if (options_ended || a == "-" || !a.starts_with("-")) {
            files.push_back(a);
            continue;
        }
        // The value of an option that takes one, which may itself start with a dash.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                return std::nullopt;
            }
            // Advancing the loop's own index consumes the value, so it is not looked at as an
            // option: in "--title-fallback --model" the title is "--model".
            return std::string(arguments[++i]);
        };
        std::optional<std::string>* valued = nullptr;
        if (a == "--") {
            options_ended = true;
        } else if (a == "--undescribed" || a == "--model") {
            const Mode m = a == "--model" ? Mode::Model : Mode::Undescribed;
            // Naming the same mode twice is accepted; naming both is not.
            if (mode && *mode != m) {
                return std::nullopt;
            }
            mode = m;
        } else if (a == "--decorate-undescribed") {
            args.decorate = true;
        } else if (a == "--describe-undescribed") {
            valued = &args.describe;
        } else if (a == "--title-fallback") {
            valued = &args.title_fallback;
        } else if (a == "--language-fallback") {
            valued = &args.language_fallback;
        } else {
            return std::nullopt;
        }
        if (valued != nullptr) {
            std::optional<std::string> v = value();
            if (!v || valued->has_value()) {
                return std::nullopt; // missing, or given twice
            }
            *valued = std::move(v);
        }
    }
    if (args.decorate && args.describe) {
        return std::nullopt;
    }
    args.mode = mode.value_or(Mode::Export);
    if (args.mode == Mode::Export) {
        if (files.size() != 2) {
            return std::nullopt;
        }
        args.out = files[1];
    } else {
        // The other uses only read the document.
        if (files.size() != 1 || args.decorate || args.describe || args.title_fallback ||
            args.language_fallback) {
            return std::nullopt;
        }
    }
    // Both branches above have made sure that there is at least one file. For an export the first
    // is the input and the second the output.
    args.in = files[0];
    return args;
}

} // namespace odt_to_pdf
