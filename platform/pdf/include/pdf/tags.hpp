#pragma once
// The tag tree: the document's logical structure as standard structure types.
//
// The caller builds a tree of TagGroup values whose leaves are the handles the drawing surface
// returned for marked content (ContentHandle) and the handles of link annotations
// (AnnotationHandle). The writer numbers the marked content per page itself; the handles are only
// keys. Every handle must appear exactly once in the tree, and every annotation inside a Link;
// the self-check of Document::serialise reports any breach.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pdf {

// Marked content drawn on a page (see Surface::start_marked).
struct ContentHandle {
    std::uint32_t page = 0;
    std::uint32_t mcid = 0;
    friend bool operator==(const ContentHandle&, const ContentHandle&) = default;
};

// A link annotation of a page (see Page::add_link).
struct AnnotationHandle {
    std::uint32_t page = 0;
    std::uint32_t index = 0;
    friend bool operator==(const AnnotationHandle&, const AnnotationHandle&) = default;
};

enum class TagKind {
    P,
    H, // a heading: H1, H2, ... by `level`
    L, // a list, with `numbering`
    LI,
    Lbl,
    LBody,
    Table,
    TR,
    TH,     // with `scope` and spans
    TD,     // with spans
    Figure, // with `alt`
    Div,
    Note, // with a unique `id` (made by the writer when empty)
    Link,
};

enum class ListNumbering {
    None,
    Disc,
    Circle,
    Square,
    Decimal,
    LowerRoman,
    UpperRoman,
    LowerAlpha,
    UpperAlpha,
};

enum class TableHeaderScope { Row, Column, Both };

struct Tag {
    TagKind kind = TagKind::P;
    std::uint8_t level = 0;                               // H: 1 for H1 and so on
    std::optional<std::string> title = std::nullopt;      // H: written as /T unless empty
    ListNumbering numbering = ListNumbering::None;        // L
    std::optional<TableHeaderScope> scope = std::nullopt; // TH
    std::uint32_t col_span = 1;                           // TH, TD: written when 2 or more
    std::uint32_t row_span = 1;                           // TH, TD: written when 2 or more
    std::optional<std::string> alt = std::nullopt;        // Figure: the text alternative
    std::string id; // Note: its /ID; empty lets the writer choose one
    std::optional<std::string> lang = std::nullopt; // any element: its natural language

    static Tag p() { return {}; }
    static Tag heading(std::uint8_t level, std::optional<std::string> title = std::nullopt);
    static Tag list(ListNumbering numbering);
    static Tag simple(TagKind kind); // LI, Lbl, LBody, Table, TR, Div, Note, Link
    static Tag header_cell(TableHeaderScope scope, std::uint32_t col_span = 1,
                           std::uint32_t row_span = 1);
    static Tag data_cell(std::uint32_t col_span = 1, std::uint32_t row_span = 1);
    static Tag figure(std::optional<std::string> alt);
};

struct TagGroup;
using TagChild = std::variant<ContentHandle, AnnotationHandle, TagGroup>;

struct TagGroup {
    Tag tag;
    std::vector<TagChild> children;

    explicit TagGroup(Tag t = {}) : tag(std::move(t)) {}
    TagGroup& push(TagChild child);
};

struct TagTree {
    std::vector<TagGroup> children;
    std::string lang; // the language of the whole tree (its Document element)
};

} // namespace pdf
