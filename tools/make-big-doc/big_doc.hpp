#pragma once
// Test-only: valid OpenDocument text packages of a chosen shape and size, for measuring how the
// program copes with large documents. Every shape's text holds the word "the" many times.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace big_doc {

enum class Shape {
    Paragraphs,    // many short paragraphs
    LongParagraph, // one paragraph of several megabytes
    Headings,      // headings for the outline, each with a short paragraph
    Table,         // one table of many rows
    Lists,         // list items nested ten deep
    Pictures,      // paragraphs each holding a picture
    Spans,         // spans each with its own automatic style
    Notes,         // paragraphs each holding a footnote
    Book,          // pages of a manual: headings, styled paragraphs with spans, links and
                   // bookmarks, lists and tables, with a few automatic styles per page
};

struct ShapeInfo {
    Shape shape;
    std::string_view name;
    std::size_t full_count; // the count at scale 1
};

// Every shape with its name and its full-size count (paragraphs, bytes, headings, rows, items,
// pictures, spans, notes, pages).
const std::vector<ShapeInfo>& shapes();
std::optional<Shape> shape_named(std::string_view name);

// The content.xml of a document of `shape` with `count` units.
std::string content_xml(Shape shape, std::size_t count);

// The whole package (.odt bytes) of a document of `shape` with `count` units.
std::string make_package(Shape shape, std::size_t count);

} // namespace big_doc
