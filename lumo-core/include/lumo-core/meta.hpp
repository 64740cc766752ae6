#pragma once
// The descriptive data of meta.xml the program uses: title and language above all.

#include "lumo-core/xml.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumo {

// Every field is kept exactly as the element's text gives it: dates stay text.
struct Metadata {
    std::vector<std::string> keywords;
    std::optional<std::string> title;
    std::optional<std::string> subject;
    std::optional<std::string> description;
    std::optional<std::string> initial_creator;
    std::optional<std::string> creator;
    std::optional<std::string> creation_date;
    std::optional<std::string> date;
    std::optional<std::string> generator;
    std::optional<std::string> language;

    friend bool operator==(const Metadata&, const Metadata&) = default;
};

namespace meta {

// Reads the office:meta child among the children of meta.xml's root element; without one the
// record is empty. The last non-empty occurrence of a single-valued field wins.
Metadata read_metadata(const std::vector<Node>& root_children);

} // namespace meta
} // namespace lumo
