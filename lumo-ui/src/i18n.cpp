/*
 * Chooses the interface language from environment variables, installs the German catalogue when it
 * fits, and looks up interface texts in it. init has to run before tr can translate; until then,
 * and for texts the catalogue lacks, tr hands back the source text. Installing and restoring take
 * a mutex, while lookups only load an atomic pointer, whose release and acquire order lets them
 * see a fully parsed catalogue.
 */
#include "lumo-ui/i18n.hpp"

#include "gettext/po.hpp"
#include "lumo-core/xml.hpp"
#include "utf8/utf8.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace lumo::i18n {

// Defined in the generated source that embeds translations/de.po.
extern const char builtin_de_po[];
extern const std::size_t builtin_de_po_size;

namespace {

// The process-wide catalogue cell: set before other threads exist, read-only afterwards (tests
// put back what they found between their cases).
std::atomic<const po::Catalogue*> installed{nullptr};
std::mutex install_mutex;

// Every catalogue installed, never freed: lookups hand out views into them.
std::vector<std::unique_ptr<const po::Catalogue>>& all_installed() {
    // The list itself is never destroyed either, so views into the catalogues stay valid while
    // other static objects are torn down at exit.
    static auto* catalogues = new std::vector<std::unique_ptr<const po::Catalogue>>();
    return *catalogues;
}

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 characters pass
// through untouched.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// The first variable that is set and not empty decides alone. "de_AT.UTF-8:en" becomes "de-at":
// only the first entry of a list counts, and the encoding or modifier is cut off.
std::optional<std::string> interface_language(const EnvLookup& env) {
    for (const char* name : {OVERRIDE_VARIABLE, "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::optional<std::string> value = env(name);
        if (!value || value->empty()) {
            continue;
        }
        std::string text = utf8::lossy(*value);
        std::string_view tag = text;
        tag = tag.substr(0, tag.find(':'));
        tag = tag.substr(0, tag.find_first_of(".@"));
        tag = xml::trim_unicode_space(tag);
        std::string result;
        for (char c : tag) {
            result += c == '_' ? '-' : ascii_lower(c);
        }
        // Ends the search without trying the later variables, so an overriding "C" keeps the
        // source texts even when LANG names a language.
        if (result.empty() || result == "c" || result == "posix") {
            return std::nullopt;
        }
        return result;
    }
    return std::nullopt;
}

std::optional<std::string> interface_language() {
    return interface_language([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

// Expects the lower-case, hyphenated form that interface_language gives. The whole first part is
// compared, so "de-at" matches and "den" does not.
bool is_german(std::string_view tag) {
    return tag.substr(0, tag.find('-')) == "de";
}

std::string_view builtin_catalogue() {
    return {builtin_de_po, builtin_de_po_size};
}

void install_catalogue(std::string_view po_text) {
    std::lock_guard lock(install_mutex);
    // The first catalogue stays: a later call does nothing, not even parse its text, unless
    // restore_catalogue has put back null.
    if (installed.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    // Each catalogue has its own allocation, so the published pointer stays valid when the list
    // grows and moves its elements.
    all_installed().push_back(std::make_unique<const po::Catalogue>(po::parse_po(po_text)));
    installed.store(all_installed().back().get(), std::memory_order_release);
}

CatalogueHandle current_catalogue() {
    return installed.load(std::memory_order_acquire);
}

// Null is allowed and brings back the untranslated state. Any other handle should come from
// current_catalogue, because the cast checks nothing.
void restore_catalogue(CatalogueHandle catalogue) {
    std::lock_guard lock(install_mutex);
    installed.store(static_cast<const po::Catalogue*>(catalogue), std::memory_order_release);
}

bool catalogue_installed() {
    return installed.load(std::memory_order_acquire) != nullptr;
}

void init() {
    std::optional<std::string> tag = interface_language();
    if (tag && is_german(*tag)) {
        install_catalogue(builtin_catalogue());
    }
}

std::string_view tr(std::string_view source) {
    const po::Catalogue* catalogue = installed.load(std::memory_order_acquire);
    if (catalogue == nullptr) {
        return source;
    }
    auto it = catalogue->singular.find(source);
    if (it == catalogue->singular.end()) {
        return source;
    }
    return it->second;
}

// Replaces each {name} with its argument in one pass; inserted values are not searched for further
// placeholders. "{n} of {total}" with only n given as 3 becomes "3 of {total}", and a brace that
// is never closed is copied with the rest of the text.
std::string fill_placeholders(std::string_view text, Arguments args) {
    std::string out;
    out.reserve(text.size());
    while (true) {
        std::size_t open = text.find('{');
        if (open == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, open);
        std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            out += text.substr(open);
            break;
        }
        std::string_view name = text.substr(open + 1, close - open - 1);
        bool filled = false;
        for (const auto& [arg_name, value] : args) {
            if (arg_name == name) {
                out += value;
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += text.substr(open, close - open + 1);
        }
        text.remove_prefix(close + 1);
    }
    return out;
}

// Translates before filling, since the catalogue is looked up by the text with its placeholders
// still in it.
std::string tr_named(std::string_view source, Arguments args) {
    return fill_placeholders(tr(source), args);
}

} // namespace lumo::i18n
