/*
 * Builds the tags and tag groups that make up a PDF's structure tree. Each factory starts from a
 * default Tag and sets its kind and the attributes passed to it, so the other fields keep Tag's
 * defaults.
 */
#include "pdf/tags.hpp"

namespace pdf {

Tag Tag::heading(std::uint8_t level, std::optional<std::string> title) {
    Tag t;
    t.kind = TagKind::H;
    t.level = level;
    t.title = std::move(title);
    return t;
}

Tag Tag::list(ListNumbering numbering) {
    Tag t;
    t.kind = TagKind::L;
    t.numbering = numbering;
    return t;
}

Tag Tag::simple(TagKind kind) {
    Tag t;
    t.kind = kind;
    return t;
}

Tag Tag::header_cell(TableHeaderScope scope, std::uint32_t col_span, std::uint32_t row_span) {
    Tag t;
    t.kind = TagKind::TH;
    t.scope = scope;
    t.col_span = col_span;
    t.row_span = row_span;
    return t;
}

Tag Tag::data_cell(std::uint32_t col_span, std::uint32_t row_span) {
    Tag t;
    t.kind = TagKind::TD;
    t.col_span = col_span;
    t.row_span = row_span;
    return t;
}

Tag Tag::figure(std::optional<std::string> alt) {
    Tag t;
    t.kind = TagKind::Figure;
    t.alt = std::move(alt);
    return t;
}

// Takes the child by value and moves it in; returning *this lets calls be chained.
TagGroup& TagGroup::push(TagChild child) {
    children.push_back(std::move(child));
    return *this;
}

} // namespace pdf
