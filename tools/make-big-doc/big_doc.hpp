#pragma once
// Test-only: valid OpenDocument text packages of a chosen shape and size, for measuring how the
// program copes with large documents. Every shape's text holds the word "the" many times.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace big_doc {

enum class Shape {
    Paragraphs,      // many short paragraphs
    LongParagraph,   // one paragraph of several megabytes
    HugeParagraph,   // the same, of ten megabytes by default
    SpacedParagraph, // one paragraph of space runs (each 256 spaces) between letters
    Headings,        // headings for the outline, each with a short paragraph
    Table,           // one table of many rows
    Lists,           // list items nested ten deep
    Pictures,        // paragraphs each holding a picture
    Spans,           // spans each with its own automatic style
    Notes,           // paragraphs each holding a footnote
    LargePictures,   // paragraphs each holding a distinct large picture, sized by its header alone
    Book,            // pages of a manual: headings, styled paragraphs with spans, links and
                     // bookmarks, lists and tables, with a few automatic styles per page
    OneList,         // one list of many items
    OneSection,      // the whole body inside one section, of many paragraphs
    ManualInOneSection, // the 114-page manual's body repeated (count times) inside one section:
                        // a manual of about 1,500 pages whose body is one section, with its
                        // headings, lists, tables, links and bookmarks
    ManualRepeated,     // the same body repeated at the top level, with no section around it
};

struct ShapeInfo {
    Shape shape;
    std::string_view name;
    std::size_t full_count; // the count at scale 1
};

// Every shape with its name and its full-size count (paragraphs, bytes, headings, rows, items,
// pictures, spans, notes, pages, items, paragraphs, copies of the manual).
const std::vector<ShapeInfo>& shapes();
std::optional<Shape> shape_named(std::string_view name);

// The content.xml of a document of `shape` with `count` units.
std::string content_xml(Shape shape, std::size_t count);

// The file the manual-based shapes are made from: the 114-page manual of the test corpus.
const std::string& manual_package();

// The content.xml of the package `manual` with the body of its office:text `copies` times inside
// one text:section; the bookmarks of each copy after the first, and the links to them, carry the
// copy's number, so every bookmark name stays unique. Empty when `manual` has no office:text.
std::string manual_in_one_section(const std::string& manual, std::size_t copies);
// The same copies of the body one after the other at the top level of office:text.
std::string manual_repeated(const std::string& manual, std::size_t copies);

// The side in pixels of the square pictures of Shape::LargePictures when none is asked for.
inline constexpr std::uint32_t LARGE_PICTURE_SIDE = 5000;

// The whole package (.odt bytes) of a document of `shape` with `count` units; the pictures of
// Shape::LargePictures are `picture_side` pixels square.
std::string make_package(Shape shape, std::size_t count,
                         std::uint32_t picture_side = LARGE_PICTURE_SIDE);

// A PNG of `side` x `side` opaque pixels whose colours depend on `seed`, made row by row without
// holding the picture.
std::string large_png(std::uint32_t side, std::size_t seed);

} // namespace big_doc
