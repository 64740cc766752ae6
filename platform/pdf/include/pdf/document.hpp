#pragma once
// The PDF writer: a tagged PDF/UA-1 document in PDF 1.7.
//
// Use:
//   pdf::Document doc;                       // default settings: PDF/UA-1, tagged, compressed
//   doc.set_metadata({"Title", "Lumo Text", "en-GB"});
//   pdf::Page page = doc.start_page(595, 842);
//   pdf::Surface& s = page.surface();
//   auto mc = s.start_marked(pdf::ContentTag::Span);  // tagged content: returns its handle
//   s.set_fill(pdf::Fill{});
//   s.draw_glyphs({72, 100}, glyphs, font, text, 12);
//   s.end_marked();
//   s.finish();
//   auto link = page.add_link({{72, 90, 150, 104}, "https://example.org", "https://example.org"});
//   page.finish();
//   doc.set_tag_tree(tree);                   // built from the handles
//   doc.set_outline(entries);
//   std::expected<std::vector<std::uint8_t>, pdf::Error> bytes = std::move(doc).serialise();
//
// or the same bytes in slices of work, for a caller that must go on with other things meanwhile:
//   pdf::Serialiser serialiser(std::move(doc));
//   while (!serialiser.continue_serialise(std::chrono::steady_clock::now() + slice)) { ... }
//   auto bytes = std::move(serialiser).finish();
//
// Coordinates are points from the top-left corner of the page, y downwards. Numbers that are not
// finite are refused: the call that got one is ignored and serialisation fails naming it.
// Misuse (drawing outside marked content, unbalanced marked content, a glyph the font does not
// have) is reported the same way, so the only place to look for failures is serialise().
// Output is deterministic: no dates, and the file identifier is a hash of the content.
//
// What the writer adds by itself for PDF/UA-1: catalog MarkInfo, Lang and ViewerPreferences
// DisplayDocTitle; XMP with dc:title, dc:language and pdfuaid:part 1; the structure tree with a
// Document root, marked-content references with /Pg, the ParentTree and per-page MCIDs; OBJR and
// /StructParent for every annotation; /Tabs /S on every page; an /ID on every Note; /Contents on
// every link; URIs with bytes outside printable ASCII percent-encoded.
//
// The self-check of serialise() refuses: non-finite numbers; marked content that the tag tree
// does not reference exactly once; annotations not inside exactly one Link; Figures without a
// text alternative; LI outside L, Lbl/LBody outside LI (a Lbl in a Note too: a note's number is
// content of the Note itself), TR outside Table, TH/TD outside TR, and anything but those parts
// inside L, LI, Table and TR; a first heading other than H1 and skipped heading levels; repeated
// Note IDs; a missing title or language; a glyph whose ToUnicode text would be empty; glyph 0 and
// glyph ids past the font.
//
// Pages, surfaces and handles refer into their document and must not outlive it.

#include "pdf/font.hpp"
#include "pdf/image.hpp"
#include "pdf/tags.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

struct Settings {
    bool pdf_ua1 = true;          // check against PDF/UA-1 while serialising; declare it in XMP
    bool tagged = true;           // write the structure tree and MarkInfo
    bool compress_content = true; // Flate-compress page content streams
    bool xmp_metadata = true;     // write the XMP metadata stream
    // The version is always PDF 1.7.
};

struct Metadata {
    std::string title;
    std::string creator;  // the creating program ("Lumo Text"): Info /Creator, xmp:CreatorTool
    std::string language; // BCP 47 tag: catalog /Lang and dc:language
};

struct Error {
    std::vector<std::string> failures; // each names one fault
};
// "PDF writer: N failures: first; second; ..."
std::string to_string(const Error& error);

struct Point {
    float x = 0;
    float y = 0;
};

struct Rect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct Fill {
    Rgb colour;
    float opacity = 1;
    FillRule rule = FillRule::NonZero;
};

struct Dash {
    std::vector<float> array;
    float offset = 0;
};

struct Stroke {
    Rgb colour;
    float width = 1;
    float miter_limit = 10;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float opacity = 1;
    std::optional<Dash> dash = std::nullopt;
};

class Path {
  public:
    Path& move_to(Point p);
    Path& line_to(Point p);
    Path& cubic_to(Point c1, Point c2, Point p);
    Path& close();
    static Path rect(Rect r);

    struct Segment {
        enum Kind { Move, Line, Cubic, Close } kind;
        Point points[3];
    };
    const std::vector<Segment>& segments() const { return segments_; }

  private:
    std::vector<Segment> segments_;
};

// One glyph of a glyph run. Advances and offsets are in em (multiplied by the run's font size
// when drawn). y values follow the shaping convention: positive is upwards.
// The glyph stands for the bytes [text_start, text_end) of the run's UTF-8 text; glyphs with the
// same range form one cluster (several glyphs of one cluster get /ActualText); a glyph with a
// range of several characters (a ligature) maps to all of them in the ToUnicode map.
struct Glyph {
    std::uint32_t id = 0;
    std::size_t text_start = 0;
    std::size_t text_end = 0;
    float x_advance = 0;
    float x_offset = 0;
    float y_offset = 0;
    float y_advance = 0;
};

// The kinds of marked content: tagged text, other tagged content (pictures, empty content), and
// artifacts (decoration of the layout type, which are not part of the structure tree).
enum class ContentTag { Span, Content, Artifact };

namespace detail {
struct DocumentData;
struct SerialiserState;
} // namespace detail

// The drawing surface of one page. Every drawing call must sit inside marked content.
class Surface {
  public:
    // Starts marked content; tagged kinds return the handle to put into the tag tree, an artifact
    // returns none. Marked content does not nest.
    std::optional<ContentHandle> start_marked(ContentTag tag);
    void end_marked();

    void set_fill(std::optional<Fill> fill);       // none: paths are not filled (text is black)
    void set_stroke(std::optional<Stroke> stroke); // none: paths are not stroked
    void draw_path(const Path& path);
    // Draws glyphs from `origin` (the start of the baseline) with the current fill.
    void draw_glyphs(Point origin, std::span<const Glyph> glyphs, const Font& font,
                     std::string_view text, float size);
    void push_translate(float dx, float dy);
    void pop();
    // Draws the picture with its top-left corner at the current origin, scaled to the size.
    void draw_image(const Image& image, float width, float height);
    void finish();

  private:
    friend class Page;
    Surface(detail::DocumentData* doc, std::uint32_t page) : doc_(doc), page_(page) {}
    detail::DocumentData* doc_;
    std::uint32_t page_;
};

struct LinkAnnotation {
    Rect rect;
    std::string uri; // non-ASCII bytes are percent-encoded when written
    std::string alt; // the alternate description (/Contents)
};

class Page {
  public:
    std::uint32_t index() const { return index_; }
    Surface& surface() { return surface_; }
    AnnotationHandle add_link(const LinkAnnotation& link);
    void finish();

  private:
    friend class Document;
    friend struct detail::SerialiserState;
    Page(detail::DocumentData* doc, std::uint32_t index)
        : doc_(doc), index_(index), surface_(doc, index) {}
    detail::DocumentData* doc_;
    std::uint32_t index_;
    Surface surface_;
};

struct OutlineEntry {
    std::string title;
    std::uint32_t page = 0; // page index
    Point point;            // destination on that page (top-left based)
    std::vector<OutlineEntry> children;
};

class Document {
  public:
    explicit Document(Settings settings = {});
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    void set_metadata(Metadata metadata);
    // The page lives inside the document; the returned object is a handle to it.
    Page start_page(float width, float height);
    void set_tag_tree(TagTree tree);
    void set_outline(std::vector<OutlineEntry> outline);

    // Checks the document (PDF/UA-1 and the writer's own rules) and writes it.
    std::expected<std::vector<std::uint8_t>, Error> serialise() &&;

  private:
    friend class Serialiser;
    std::unique_ptr<detail::DocumentData> data_;
};

// How far a serialisation has come.
struct SerialiseProgress {
    std::size_t pictures_written = 0;
    std::size_t pictures = 0;
    std::size_t pages_written = 0;
    std::size_t pages = 0;
    bool done = false;
};

// A document's serialisation in steps: the self-check, then the file's objects a few at a time
// (a font, a picture, decoded and compressed only when its turn comes, a structure element, a
// page), then its identifier and cross-reference stream. The bytes and the failures are those
// Document::serialise gives.
class Serialiser {
  public:
    explicit Serialiser(Document document);
    ~Serialiser();
    Serialiser(Serialiser&&) noexcept;
    Serialiser& operator=(Serialiser&&) noexcept;

    // Works until `deadline` has passed, at least one step each call, or until a long step (a
    // large picture to decode) would follow others: that one begins the next call. True once the
    // file is written or the self-check has failed.
    bool continue_serialise(std::chrono::steady_clock::time_point deadline);
    SerialiseProgress progress() const;
    // The file or its failures; what is left of the work is done first.
    std::expected<std::vector<std::uint8_t>, Error> finish() &&;

  private:
    std::unique_ptr<detail::SerialiserState> state_;
};

} // namespace pdf
