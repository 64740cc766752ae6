// file:// URIs as the portal hands them back, turned into byte paths.

#include "portal/file_chooser.hpp"
#include "utf8/utf8.hpp"

namespace portal {
std::optional<std::filesystem::path> decode_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != scheme[i]) {
            return std::nullopt;
        }
    }
    std::string_view rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // Only local files can be opened; a host other than this machine's alias is refused.
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    rest = rest.substr(slash);

    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '?' || c == '#') {
            break; // a query or fragment is no part of the path
        }
        if (c != '%') {
            bytes.push_back(c);
            continue;
        }
        if (i + 2 >= rest.size()) {
            return std::nullopt;
        }
        const int high = utf8::hex_digit(rest[i + 1]);
        const int low = utf8::hex_digit(rest[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') {
            return std::nullopt; // no file name can hold a NUL byte
        }
        bytes.push_back(decoded);
        i += 2;
    }
    return std::filesystem::path(std::move(bytes));
}

} // namespace portal
