#pragma once
// The interface language's catalogue, installed for the whole process by the program, changed by
// a test for a scope: the catalogue it found is put back when the guard goes away.

#include "lumo-ui/i18n.hpp"

#include <string_view>

namespace test_support {

class ScopedCatalogue {
  public:
    // The catalogue of `po_text` (the built-in German one unless given) in use for the scope.
    explicit ScopedCatalogue(std::string_view po_text = lumo::i18n::builtin_catalogue())
        : previous_(lumo::i18n::current_catalogue()) {
        lumo::i18n::restore_catalogue(nullptr);
        lumo::i18n::install_catalogue(po_text);
    }
    // None in use for the scope: every text is the English source (or, after the scope, the
    // catalogue `lumo::i18n::init` installs there is put back).
    struct NoneTag {};
    explicit ScopedCatalogue(NoneTag) : previous_(lumo::i18n::current_catalogue()) {
        lumo::i18n::restore_catalogue(nullptr);
    }
    ~ScopedCatalogue() { lumo::i18n::restore_catalogue(previous_); }
    ScopedCatalogue(const ScopedCatalogue&) = delete;
    ScopedCatalogue& operator=(const ScopedCatalogue&) = delete;

  private:
    lumo::i18n::CatalogueHandle previous_;
};

} // namespace test_support
