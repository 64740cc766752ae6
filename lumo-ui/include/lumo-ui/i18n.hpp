#pragma once
// The interface language and the translation lookup. Every text the user sees passes through
// `tr`, keyed by its English source text; German comes from the built-in catalogue.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumo::i18n {

// The variable consulted before LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
inline constexpr const char* OVERRIDE_VARIABLE = "QELT_LANGUAGE";

// Reads an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The interface language tag from the environment: the first set and non-empty variable, up to
// its first ":", cut at "." or "@", trimmed, "_" as "-", lower case; none for "", "c", "posix".
std::optional<std::string> interface_language(const EnvLookup& env);
std::optional<std::string> interface_language();

// Whether a language tag chooses the German interface.
bool is_german(std::string_view tag);

// Chooses the language and installs the German catalogue when it applies. Once, before any
// other thread of the program exists.
void init();

// The built-in German catalogue as .po text.
std::string_view builtin_catalogue();

// Installs the catalogue parsed from `po_text` for the whole process, unless one is installed.
void install_catalogue(std::string_view po_text);
bool catalogue_installed();

// For tests, which put back what they found (tests/support/scoped_catalogue.hpp): the catalogue
// lookups use (none: nullptr), and that one put in place again. Every catalogue installed stays
// allocated for the life of the process, as lookups hand out views into it.
using CatalogueHandle = const void*;
CatalogueHandle current_catalogue();
void restore_catalogue(CatalogueHandle catalogue);

// The translation of `source`, or `source` itself. Lives as long as the process when `source`
// does.
std::string_view tr(std::string_view source);

using Arguments = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// `tr`, then every "{name}" whose name is among `args` replaced by its value.
std::string tr_named(std::string_view source, Arguments args);

// Fills placeholders of an already translated text; values are not searched again.
std::string fill_placeholders(std::string_view text, Arguments args);

} // namespace lumo::i18n
