#pragma once
// The PDF export: an open document to the bytes of a tagged PDF/UA-1 file, or why it cannot be.
//
// writer::export_pdf runs the stages in order: the layout model (built, or handed in by the caller;
// refusing pictures without a description before any font is loaded), the page geometry, the font
// cache, the block layout, pagination, page drawing with the structure tree and the outline, the
// document's language, title and metadata, and serialisation. The stages are public for their tests
// and benchmarks. Nothing survives from one export to the next; the document is only read.

#include "lumo-core/package.hpp"
#include "lumo-pdf/layout.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumo::pdf::writer {

struct ExportOptions {
    std::string title_fallback;    // the file's stem, or "Untitled"
    std::string language_fallback; // from the interface's locale
};

// The creator named in the file's metadata.
inline constexpr std::string_view CREATOR = "Lumo Text";

// The outcome of a successful export.
struct PdfExport {
    std::vector<std::uint8_t> pdf;
    std::vector<fonts::FontReplacement> replacements; // in the order they arose
    std::size_t left_out_pictures = 0;                // pictures that could not be read
};

std::expected<PdfExport, ExportError> export_pdf(const Document& document,
                                                 const ExportOptions& options);
// The same with the layout model already built from the document as it stands
// (model::build_model), for a caller that read the document for its own picture check: the
// document is read once, and each picture decoded once, as it is written. The model is used
// up; it borrows the document's picture bytes, so it must be the same, unchanged document.
std::expected<PdfExport, ExportError> export_pdf(const Document& document, model::Model model,
                                                 const ExportOptions& options);

// An export done in slices of work, so that a window can draw its frames while a long document
// is exported on its thread. The stages run as in export_pdf, but page by page: the body's blocks
// are laid out one at a time (a long paragraph a window of text at a time), and each page is
// drawn, and its content compressed, as soon as it is full; so the export holds about a page of
// laid blocks rather than the whole document's. Then the file is written in steps too: the tag
// tree a top-level group at a time, and the serialisation a font, a picture, a structure element
// or a page at a time (pdf::Serialiser). The job owns everything it needs: the document is read
// only by start_export, but its pictures' bytes are borrowed until the job ends.
struct ExportJobState;
struct ExportJob {
    std::unique_ptr<ExportJobState> state;

    ExportJob();
    explicit ExportJob(std::unique_ptr<ExportJobState> s);
    ExportJob(ExportJob&&) noexcept;
    ExportJob& operator=(ExportJob&&) noexcept;
    ~ExportJob();
};

// How far an export has come.
struct ExportProgress {
    std::size_t pages = 0;       // pages drawn
    std::size_t blocks_done = 0; // of the body's top-level blocks
    std::size_t blocks = 0;
    bool writing = false;               // every page is drawn; the file is being written
    ::pdf::SerialiseProgress written{}; // how far the serialisation has come
};

// Reads what the export needs from the document and its model (refusing pictures without a
// description); lays out nothing yet.
std::expected<ExportJob, ExportError> start_export(const Document& document, model::Model model,
                                                   const ExportOptions& options);
// Works on the export until `deadline` has passed (at least one slice of work each call); true
// once the file is written. A failure ends the job.
std::expected<bool, ExportError> continue_export(ExportJob& job,
                                                 std::chrono::steady_clock::time_point deadline);
ExportProgress export_progress(const ExportJob& job);
// The file of a finished job, or why there is none.
std::expected<PdfExport, ExportError> finish_export(ExportJob job);

// A laid block on a page, y measured from the top of the page's content area.
struct PlacedBlock {
    float y = 0;
    layout::LaidBlock block;
};
using PageBlocks = std::vector<PlacedBlock>;

// No export makes more pages than this: a hostile document (letters or lines thousands of
// points high) could otherwise ask for millions of pages and exhaust the memory.
inline constexpr std::size_t MAX_PAGES = 100000;

// Stacks the laid blocks onto pages of content height `height`: keeps, page breaks, table
// header rows repeated on the pages that body rows begin, and blocks cut between their
// operations where they do not fit a page. Always at least one page; always ends. Stops with
// `max_pages` + 1 pages when more would be needed.
std::vector<PageBlocks> paginate(std::deque<layout::LaidBlock> laid, float height,
                                 std::size_t max_pages = MAX_PAGES);

// The same pagination while the blocks are still being laid out: the caller appends laid
// blocks to `queue` and calls paginate_more, which hands every page on as soon as nothing more
// can go on it, so that no more than a page's blocks are held. A block waits in the queue until
// the one after it is known. With `last` the queue is emptied and the last page handed on.
// After `max_pages` pages it stops and hands on one page more.
struct Paginator {
    float height = 0;
    std::size_t max_pages = MAX_PAGES;
    std::deque<layout::LaidBlock> queue;
    PageBlocks page;       // the page being filled
    float y = 0;           // where the next block goes on it
    std::size_t pages = 0; // pages handed on
    bool stopped = false;  // the limit was reached
};
void paginate_more(Paginator& paginator, bool last,
                   const std::function<void(PageBlocks&&)>& page_done);

// A heading's entry of the document outline.
struct OutlineItem {
    std::string title;
    std::size_t page = 0;
    std::uint8_t level = 0;
    float y = 0;
};

// A link annotation waiting for its page's drawing to finish.
struct PendingLink {
    std::string target;
    ::pdf::Rect rect;
    tags::ContentId id = 0;
};

struct PageGeometry {
    float width = 0;
    float height = 0;
    float top_margin = 0;
};

// Draws one page after the document's last one; fills the content map and collects the
// outline items as draw_pages does.
void draw_page(::pdf::Document& document, const PageBlocks& blocks, const PageGeometry& geometry,
               const fonts::FontCache& fonts, tags::ContentMap& content,
               std::vector<OutlineItem>& outline);
// Draws the pages into the document; fills the content map (indexed by identifier) and collects
// the outline items.
void draw_pages(::pdf::Document& document, const std::vector<PageBlocks>& pages,
                const PageGeometry& geometry, const fonts::FontCache& fonts,
                tags::ContentMap& content, std::vector<OutlineItem>& outline);

// The outline's tree: each heading under the nearest earlier heading of a lower level.
std::vector<::pdf::OutlineEntry> build_outline(const std::vector<OutlineItem>& items);

// The document's language: the default paragraph style of styles.xml, then dc:language, then
// the fallback; an empty value passes on to the next source.
std::string document_language(const Document& document, const ExportOptions& options);
// dc:title unless it is blank, else the fallback.
std::string document_title(const Document& document, const ExportOptions& options);

} // namespace lumo::pdf::writer
