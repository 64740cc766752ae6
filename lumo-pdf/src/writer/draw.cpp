// Page drawing: every drawing operation becomes writer calls inside marked content (real
// content, recorded in the content map) or an artifact (decoration); link areas become link
// annotations; headings become outline items.

#include "lumo-pdf/writer.hpp"

#include <cmath>
#include <limits>

namespace lumo::pdf::writer {

namespace {

using layout::DrawOp;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

::pdf::Rgb rgb(Rgb c) {
    return {c.red, c.green, c.blue};
}

bool finite(float v) {
    return std::isfinite(v);
}

// The rectangle a box covers on the page, or none when the writer could not take it.
std::optional<::pdf::Rect> page_rect(float x, float y, float width, float height) {
    const ::pdf::Rect r{x, y, x + width, y + height};
    constexpr float largest = std::numeric_limits<float>::max();
    // A sum that overflowed is infinite and fails here, as does NaN. The size is tested as well
    // because a negative x can keep the edge finite beside the largest float. A zero width or
    // height passes.
    if (!finite(r.left) || !finite(r.top) || !finite(r.right) || !finite(r.bottom) ||
        r.right < r.left || r.bottom < r.top || !(width < largest) || !(height < largest)) {
        return std::nullopt;
    }
    return r;
}

// Ids may come in any order: growing the map leaves the ids skipped over without a handle, and the
// tag tree build passes over those. A later record for the same id replaces the earlier one.
void record(tags::ContentMap& content, tags::ContentId id, tags::DrawnContent drawn) {
    if (id >= content.size()) {
        content.resize(id + 1);
    }
    content[id] = drawn;
}

// Visitor for the drawing operations of one page. Operations are placed relative to their block,
// so page_y must be set to the block's top before they are visited. The surface, content map and
// link list are borrowed and must outlive it.
struct PageDrawer {
    ::pdf::Surface& surface;
    const fonts::FontCache& fonts;
    tags::ContentMap& content;
    std::vector<PendingLink>& links;
    float page_y = 0;

    void operator()(const layout::TextOp& op) {
        const auto handle =
            surface.start_marked(op.id ? ::pdf::ContentTag::Span : ::pdf::ContentTag::Artifact);
        surface.set_fill(::pdf::Fill{rgb(op.color)});
        surface.draw_glyphs({op.x, page_y + op.baseline}, op.glyphs, fonts.faces[op.face].pdf_font,
                            op.text, op.size);
        surface.end_marked();
        if (op.id && handle) {
            record(content, *op.id, *handle);
        }
    }

    void operator()(const layout::RectOp& op) {
        const auto r = page_rect(op.x, page_y + op.y, op.width, op.height);
        if (!r) {
            return;
        }
        surface.start_marked(::pdf::ContentTag::Artifact);
        surface.set_fill(::pdf::Fill{rgb(op.color)});
        surface.set_stroke(std::nullopt);
        surface.draw_path(::pdf::Path::rect(*r));
        surface.end_marked();
    }

    void operator()(const layout::LineOp& op) {
        const float y1 = page_y + op.y1;
        const float y2 = page_y + op.y2;
        if (!finite(op.x1) || !finite(op.x2) || !finite(y1) || !finite(y2)) {
            return;
        }
        surface.start_marked(::pdf::ContentTag::Artifact);
        surface.set_fill(std::nullopt);
        surface.set_stroke(::pdf::Stroke{rgb(op.color), op.width});
        ::pdf::Path path;
        path.move_to({op.x1, y1}).line_to({op.x2, y2});
        surface.draw_path(path);
        // Text sets only the fill, so a stroke left on here would still be set when the next text
        // is drawn.
        surface.set_stroke(std::nullopt);
        surface.end_marked();
    }

    void operator()(const layout::ImageOp& op) {
        // A skipped image records nothing, so a tag node with no other content below it is dropped
        // from the tree.
        if (!finite(op.width) || !finite(op.height) || !(op.width > 0) || !(op.height > 0)) {
            return;
        }
        const auto handle = surface.start_marked(op.tagged ? ::pdf::ContentTag::Content
                                                           : ::pdf::ContentTag::Artifact);
        // draw_image takes only a size, so the position comes from this translation. The pop keeps
        // it from shifting later operations, which add page_y themselves.
        surface.push_translate(op.x, page_y + op.y);
        surface.draw_image(op.image, op.width, op.height);
        surface.pop();
        surface.end_marked();
        if (op.tagged && handle) {
            record(content, op.id, *handle);
        }
    }

    // Marked content with nothing inside still yields a handle, which keeps the tag node holding
    // this id from being dropped as empty.
    void operator()(const layout::EmptyContentOp& op) {
        const auto handle = surface.start_marked(::pdf::ContentTag::Content);
        surface.end_marked();
        if (handle) {
            record(content, op.id, *handle);
        }
    }

    void operator()(const layout::LinkAreaOp& op) {
        // Links are only collected here; draw_page adds them to the page and records their handles
        // once the surface is finished.
        if (const auto r = page_rect(op.x, page_y + op.y, op.width, op.height)) {
            links.push_back({op.target, *r, op.id});
        }
    }
};

} // namespace

void draw_page(::pdf::Document& document, const PageBlocks& blocks, const PageGeometry& geometry,
               const fonts::FontCache& fonts, tags::ContentMap& content,
               std::vector<OutlineItem>& outline) {
    ::pdf::Page page = document.start_page(geometry.width, geometry.height);
    const std::size_t index = page.index();
    std::vector<PendingLink> links;
    PageDrawer drawer{page.surface(), fonts, content, links};
    for (const PlacedBlock& placed : blocks) {
        // With a top margin of 72 and a block at 100, an operation at y 5 lands at 177 on the
        // page.
        drawer.page_y = geometry.top_margin + placed.y;
        if (placed.block.outline_title) {
            outline.push_back(
                {*placed.block.outline_title, index, placed.block.outline_level, drawer.page_y});
        }
        for (const DrawOp& op : placed.block.ops) {
            std::visit(drawer, op);
        }
    }
    page.surface().finish();
    for (const PendingLink& link : links) {
        const ::pdf::AnnotationHandle handle = page.add_link({link.rect, link.target, link.target});
        record(content, link.id, handle);
    }
    page.finish();
}

// Pages must come in reading order, since build_outline nests each heading by those before it. All
// pages fill one content map, so a tag tree built before the last page would lack content.
void draw_pages(::pdf::Document& document, const std::vector<PageBlocks>& pages,
                const PageGeometry& geometry, const fonts::FontCache& fonts,
                tags::ContentMap& content, std::vector<OutlineItem>& outline) {
    for (const PageBlocks& page : pages) {
        draw_page(document, page, geometry, fonts, content, outline);
    }
}

namespace {

// Takes items from the shared cursor until one is shallower than this level, and leaves that one
// to the caller. A skipped level adds no empty entry: levels 1, 3, 2, 1 give a first entry with
// the 3 and the 2 side by side as its children, then a second entry.
std::vector<::pdf::OutlineEntry> build_level(const std::vector<OutlineItem>& items,
                                             std::size_t& cursor, unsigned level) {
    std::vector<::pdf::OutlineEntry> entries;
    while (cursor < items.size()) {
        const OutlineItem& item = items[cursor];
        // At level 1 the first item is taken whatever its level, so each call from build_outline
        // moves the cursor and the loop there ends.
        if (item.level < level && (level > 1 || !entries.empty())) {
            break;
        }
        ++cursor;
        ::pdf::OutlineEntry entry;
        entry.title = item.title;
        entry.page = static_cast<std::uint32_t>(item.page);
        entry.point = {0, item.y};
        // Past the deepest level nothing nests any more, so the tree is never deeper than 256.
        entry.children = build_level(items, cursor, item.level + 1u);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

std::vector<::pdf::OutlineEntry> build_outline(const std::vector<OutlineItem>& items) {
    std::vector<::pdf::OutlineEntry> outline;
    std::size_t cursor = 0;
    while (cursor < items.size()) {
        for (::pdf::OutlineEntry& entry : build_level(items, cursor, 1)) {
            outline.push_back(std::move(entry));
        }
    }
    return outline;
}

} // namespace lumo::pdf::writer
