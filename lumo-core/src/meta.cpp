/*
 * Turns the children of a parsed root element into a Metadata value. It finds the office "meta"
 * element, then sends the text of its child elements either to the keyword list or to the optional
 * field that a name lookup picks. Missing, unknown and empty elements leave the result as it was.
 */
#include "lumo-core/meta.hpp"

namespace lumo::meta {

namespace {

// Returns a pointer to member, so the caller can assign through one line whichever field was
// chosen. Null means the element has no single field.
std::optional<std::string> Metadata::*single_field(const Element& e) {
    const std::string_view local = e.name.local;
    if (e.name.ns == Namespace(Ns::Dc)) {
        if (local == "title") {
            return &Metadata::title;
        }
        if (local == "subject") {
            return &Metadata::subject;
        }
        if (local == "description") {
            return &Metadata::description;
        }
        if (local == "creator") {
            return &Metadata::creator;
        }
        if (local == "date") {
            return &Metadata::date;
        }
        if (local == "language") {
            return &Metadata::language;
        }
    } else if (e.name.ns == Namespace(Ns::Meta)) {
        if (local == "initial-creator") {
            return &Metadata::initial_creator;
        }
        if (local == "creation-date") {
            return &Metadata::creation_date;
        }
        if (local == "generator") {
            return &Metadata::generator;
        }
    }
    return nullptr;
}

} // namespace

Metadata read_metadata(const std::vector<Node>& root_children) {
    Metadata meta;
    const Element* source = xml::find_child(root_children, Ns::Office, "meta");
    if (source == nullptr) {
        return meta;
    }
    for (const Node& child : source->children) {
        if (!child.is_element()) {
            continue;
        }
        const Element& e = child.as_element();
        const bool keyword = xml::has_name(e, Ns::Meta, "keyword");
        auto field = keyword ? nullptr : single_field(e);
        if (!keyword && field == nullptr) {
            continue;
        }
        std::string text = xml::text_content(e);
        // Skipping empty text keeps an earlier value from being overwritten by a later blank
        // element.
        if (text.empty()) {
            continue;
        }
        if (keyword) {
            meta.keywords.push_back(std::move(text));
        } else {
            // A repeated element replaces the earlier value, so the last non-empty one stays,
            // while keywords accumulate in document order.
            meta.*field = std::move(text);
        }
    }
    return meta;
}

} // namespace lumo::meta
