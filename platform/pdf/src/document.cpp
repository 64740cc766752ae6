// The document: pages, metadata, tag tree and outline, and the compression of finished pages.

#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace pdf {

// Joins the failures into one line, for example "PDF writer: 2 failures: a; b".
std::string to_string(const Error& error) {
    std::string s = "PDF writer: " + std::to_string(error.failures.size()) +
                    (error.failures.size() == 1 ? " failure: " : " failures: ");
    for (std::size_t i = 0; i < error.failures.size(); ++i) {
        if (i > 0) {
            s += "; ";
        }
        s += error.failures[i];
    }
    return s;
}

namespace detail {

// Returns the font's index in `fonts`, adding it on first use. The map is keyed by address, which
// cannot be reused for another font while the entry in `fonts` shares ownership. The resource name
// follows the index, so the first font is /F0.
std::size_t DocumentData::use_font(const std::shared_ptr<const FontData>& font) {
    auto [it, added] = font_index.try_emplace(font.get(), fonts.size());
    if (added) {
        FontUsage usage;
        usage.font = font;
        usage.resource = "/F" + std::to_string(fonts.size());
        fonts.push_back(std::move(usage));
    }
    return it->second;
}

// Returns the picture's index and remembers the largest size it was drawn at. `images` and
// `image_drawn` grow together and share that index.
std::size_t DocumentData::use_image(const std::shared_ptr<const ImageData>& image,
                                    DrawnSize drawn) {
    auto [it, added] = image_index.try_emplace(image.get(), images.size());
    if (added) {
        images.push_back(image);
        image_drawn.emplace_back();
    }
    DrawnSize& most = image_drawn[it->second];
    // Width and height are kept separately: drawn at 200 by 100 and then at 100 by 150, a picture
    // is remembered as 200 by 150. The absolute value lets a mirrored drawing with a negative size
    // count in full.
    most.width = std::max(most.width, std::abs(drawn.width));
    most.height = std::max(most.height, std::abs(drawn.height));
    return it->second;
}

std::size_t DocumentData::use_gstate(double fill_alpha, double stroke_alpha) {
    const std::pair<double, double> key{fill_alpha, stroke_alpha};
    // Equal pairs share one entry, found by exact comparison of the numbers. An entry's index
    // never changes, because new pairs are added at the end.
    auto it = std::find(gstates.begin(), gstates.end(), key);
    if (it != gstates.end()) {
        return static_cast<std::size_t>(it - gstates.begin());
    }
    gstates.push_back(key);
    return gstates.size() - 1;
}

namespace {

// Batches of pages compressed at the same time at most. Each holds its pages' content until it
// is done, so the bound keeps the memory to a few pages however fast the pages are drawn.
constexpr std::size_t COMPRESSING_AT_ONCE = 3;
// Finished pages are handed to a thread together once their content reaches this size, so that
// short pages do not each cost a thread.
constexpr std::size_t BATCH_BYTES = 256 * 1024;

} // namespace

// Moves the page's content into the current batch, so nothing may be drawn on the page afterwards.
// The `compressed` flag makes a second call harmless; without it the emptied content would be
// queued and replace the page's stream.
void DocumentData::compress_page(std::size_t index) {
    PageData& page = pages[index];
    if (!settings.compress_content || page.compressed) {
        return;
    }
    page.compressed = true;
    batch_bytes += page.content.size();
    batch.emplace_back(index, std::move(page.content));
    page.content = std::string();
    if (batch_bytes >= BATCH_BYTES) {
        compress_batch();
    }
}

// Hands the waiting pages to one thread. When the limit of running batches is reached it first
// waits for the oldest, which holds up the drawing until memory is released.
void DocumentData::compress_batch() {
    if (batch.empty()) {
        return;
    }
    while (compressing.size() >= COMPRESSING_AT_ONCE) {
        collect_compressed(false);
    }
    std::vector<std::size_t> indices;
    for (const auto& entry : batch) {
        indices.push_back(entry.first);
    }
    // Each page is deflated on its own with the same settings as ever, so the file's bytes do not
    // depend on which thread did it or when.
    auto contents = std::make_shared<std::vector<std::pair<std::size_t, std::string>>>();
    // The batch is shared with the task and not moved into it, because the fallback below needs
    // the same contents if the thread cannot be started.
    contents->swap(batch);
    auto compress = [contents] {
        std::vector<std::vector<std::uint8_t>> streams;
        streams.reserve(contents->size());
        for (const auto& entry : *contents) {
            streams.push_back(deflate(entry.second, 6));
        }
        return streams;
    };
    try {
        compressing.emplace_back(indices, std::async(std::launch::async, compress));
    } catch (const std::system_error&) {
        // No thread could be started: the pages are compressed here instead.
        std::vector<std::vector<std::uint8_t>> streams = compress();
        for (std::size_t i = 0; i < indices.size(); ++i) {
            pages[indices[i]].stream = std::move(streams[i]);
        }
    }
    // Both are reset together; a stale byte count would send the next short page off on its own.
    batch = {};
    batch_bytes = 0;
}

// With `all` set, sends the unfinished batch and waits for every result; otherwise waits for the
// oldest batch only. Page streams are assigned here, on the calling thread, so the tasks never
// touch `pages`.
void DocumentData::collect_compressed(bool all) {
    if (all) {
        compress_batch();
    }
    while (!compressing.empty()) {
        auto& [indices, streams] = compressing.front();
        // get() blocks until the task is done and rethrows an exception from it. The results come
        // in the order of `indices`.
        std::vector<std::vector<std::uint8_t>> done = streams.get();
        for (std::size_t i = 0; i < indices.size(); ++i) {
            pages[indices[i]].stream = std::move(done[i]);
        }
        compressing.pop_front();
        if (!all) {
            return;
        }
    }
}

} // namespace detail

Document::Document(Settings settings) : data_(std::make_unique<detail::DocumentData>()) {
    data_->settings = settings;
}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::set_metadata(Metadata metadata) {
    data_->metadata = std::move(metadata);
}

// A bad size is recorded as a failure, but a page is still made so that the caller can go on
// drawing and further failures can be found.
Page Document::start_page(float width, float height) {
    detail::PageData page;
    if (!detail::finite(width) || !detail::finite(height) || width <= 0 || height <= 0 ||
        width > 14400 || height > 14400) {
        data_->fail("page " + std::to_string(data_->pages.size() + 1) +
                    ": the page size is not a finite number between 0 and 14400 points");
        // A size that is not finite or not positive becomes 1, and one that is too large becomes
        // 14400: 20000 gives 14400, NaN gives 1.
        width = std::isfinite(width) && width > 0 ? std::min(width, 14400.0f) : 1;
        height = std::isfinite(height) && height > 0 ? std::min(height, 14400.0f) : 1;
    }
    page.width = width;
    page.height = height;
    data_->pages.push_back(std::move(page));
    // The page refers to the document's data by address and to itself by index. The address stays
    // the same when the Document is moved, and the index stays valid when `pages` grows and
    // relocates its elements.
    return Page(data_.get(), static_cast<std::uint32_t>(data_->pages.size() - 1));
}

void Document::set_tag_tree(TagTree tree) {
    data_->tree = std::move(tree);
}
void Document::set_outline(std::vector<OutlineEntry> outline) {
    data_->outline = std::move(outline);
}

// The link is stored even when a check fails, so the returned handle always has an entry behind it
// and the tag tree can refer to it.
AnnotationHandle Page::add_link(const LinkAnnotation& link) {
    detail::PageData& p = doc_->pages[index_];
    const Rect& r = link.rect;
    if (!detail::finite(r.left) || !detail::finite(r.top) || !detail::finite(r.right) ||
        !detail::finite(r.bottom)) {
        doc_->fail("page " + std::to_string(index_ + 1) +
                   ": a link's rectangle is not made of finite numbers");
    }
    if (p.finished) {
        doc_->fail("page " + std::to_string(index_ + 1) +
                   ": a link was added after the page was finished");
    }
    p.annotations.push_back({link.rect, link.uri, link.alt});
    return AnnotationHandle{index_, static_cast<std::uint32_t>(p.annotations.size() - 1)};
}

void Page::finish() {
    // The surface has to be finished first, because compress_page() takes the content away from
    // the page.
    surface_.finish();
    doc_->pages[index_].finished = true;
    doc_->compress_page(index_);
}

// Consumes the document, hence the && qualifier. It runs the same Serialiser that can work in
// steps, giving it the latest possible time point as its limit.
std::expected<std::vector<std::uint8_t>, Error> Document::serialise() && {
    Serialiser serialiser(std::move(*this));
    serialiser.continue_serialise(std::chrono::steady_clock::time_point::max());
    return std::move(serialiser).finish();
}

} // namespace pdf
