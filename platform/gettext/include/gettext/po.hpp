#pragma once
// Reader of gettext .po message catalogues. Lenient: lines it does not recognise are skipped.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace po {

// Lets the maps be searched with a string_view without building a string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

struct Catalogue {
    // msgid -> msgstr, for entries without context or plural.
    StringMap<std::string> singular;
    // msgid -> the plural forms (msgstr[0], msgstr[1], ...), for entries with msgid_plural.
    StringMap<std::vector<std::string>> plural;
    // (msgctxt, msgid) -> msgstr, for singular entries under a message context.
    std::map<std::pair<std::string, std::string>, std::string> with_context;
    // (msgctxt, msgid) -> plural forms, for plural entries under a message context.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> plural_with_context;
    // The header entry's msgstr (the entry with the empty msgid).
    std::string header;
    // From the header's Plural-Forms field; 2 when it gives none.
    int plural_count = 2;
};

// Parses a .po text. Fuzzy entries, obsolete entries ("#~"), entries with an empty msgstr and
// plural entries with an empty form give no translation.
Catalogue parse_po(std::string_view text);

// The value of one header field ("Plural-Forms", "Language", ...), or empty.
std::string header_field(const Catalogue& catalogue, std::string_view name);

} // namespace po
