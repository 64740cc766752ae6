#pragma once
// A small open document for the editing bridge's tests: content built from an automatic-styles
// snippet and a body snippet, its style sheet and history, and the checks every edit must pass.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "odf_snippets.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge_test {

using odf_test::inner;
using odf_test::NAMESPACES;
using odf_test::namespaces_without;

// A document with its undo history, and the editor model over it.
struct Doc : odf_test::Doc {
    lumo::EditHistory history;

    // `automatic`: children of office:automatic-styles, or none for no such element.
    explicit Doc(std::string_view body, std::optional<std::string_view> automatic = std::nullopt,
                 std::string_view namespaces = NAMESPACES)
        : odf_test::Doc(automatic, body, std::nullopt, std::nullopt, namespaces) {}

    lumo::edit::EditorModel model() {
        auto model = lumo::edit::make_editor_model(document, history);
        EXPECT_TRUE(model.has_value());
        return std::move(*model);
    }

    // The content tree as it was before the newest `steps` undo steps: undone, copied, redone.
    lumo::Element before_steps(std::size_t steps = 1) {
        for (std::size_t k = 0; k < steps; ++k) {
            EXPECT_TRUE(lumo::edit::undo(history, document, std::nullopt));
        }
        lumo::Element before = lumo::xml::clone_element(document.content);
        for (std::size_t k = 0; k < steps; ++k) {
            EXPECT_TRUE(lumo::edit::redo(history, document, std::nullopt));
        }
        return before;
    }
};

// A fragment of the given paragraph snippets, as a copy inside the program keeps it.
inline richedit::CopiedFragment fragment(std::initializer_list<std::string_view> blocks) {
    std::vector<lumo::Element> elements;
    for (std::string_view block : blocks) {
        Doc holder{block};
        elements.push_back(lumo::xml::clone_element(holder.text().children[0].as_element()));
    }
    return lumo::edit::make_fragment(std::move(elements));
}

} // namespace bridge_test
