// The document: pages, metadata, tag tree and outline, and their serialisation.

#include "internal.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <system_error>

namespace pdf {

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

std::size_t DocumentData::use_image(const std::shared_ptr<const ImageData>& image,
                                    DrawnSize drawn) {
    auto [it, added] = image_index.try_emplace(image.get(), images.size());
    if (added) {
        images.push_back(image);
        image_drawn.emplace_back();
    }
    DrawnSize& most = image_drawn[it->second];
    most.width = std::max(most.width, std::abs(drawn.width));
    most.height = std::max(most.height, std::abs(drawn.height));
    return it->second;
}

std::size_t DocumentData::use_gstate(double fill_alpha, double stroke_alpha) {
    const std::pair<double, double> key{fill_alpha, stroke_alpha};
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
    batch = {};
    batch_bytes = 0;
}

void DocumentData::collect_compressed(bool all) {
    if (all) {
        compress_batch();
    }
    while (!compressing.empty()) {
        auto& [indices, streams] = compressing.front();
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

Page Document::start_page(float width, float height) {
    detail::PageData page;
    if (!detail::finite(width) || !detail::finite(height) || width <= 0 || height <= 0 ||
        width > 14400 || height > 14400) {
        data_->fail("page " + std::to_string(data_->pages.size() + 1) +
                    ": the page size is not a finite number between 0 and 14400 points");
        width = std::isfinite(width) && width > 0 ? std::min(width, 14400.0f) : 1;
        height = std::isfinite(height) && height > 0 ? std::min(height, 14400.0f) : 1;
    }
    page.width = width;
    page.height = height;
    data_->pages.push_back(std::move(page));
    return Page(data_.get(), static_cast<std::uint32_t>(data_->pages.size() - 1));
}

void Document::set_tag_tree(TagTree tree) {
    data_->tree = std::move(tree);
}
void Document::set_outline(std::vector<OutlineEntry> outline) {
    data_->outline = std::move(outline);
}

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
    surface_.finish();
    doc_->pages[index_].finished = true;
    doc_->compress_page(index_);
}

namespace {

using detail::num;
using detail::ObjectWriter;
using detail::text_string;

std::string ref(int id) {
    return std::to_string(id) + " 0 R";
}

std::string_view numbering_name(ListNumbering n) {
    switch (n) {
    case ListNumbering::None:
        return "None";
    case ListNumbering::Disc:
        return "Disc";
    case ListNumbering::Circle:
        return "Circle";
    case ListNumbering::Square:
        return "Square";
    case ListNumbering::Decimal:
        return "Decimal";
    case ListNumbering::LowerRoman:
        return "LowerRoman";
    case ListNumbering::UpperRoman:
        return "UpperRoman";
    case ListNumbering::LowerAlpha:
        return "LowerAlpha";
    case ListNumbering::UpperAlpha:
        return "UpperAlpha";
    }
    return "None";
}

std::string structure_type(const Tag& t) {
    if (t.kind == TagKind::H) {
        return "H" + std::to_string(std::max<int>(t.level, 1));
    }
    return std::string(detail::kind_name(t.kind));
}

// The objects numbered before anything is written.
struct Numbers {
    int catalog = 0;
    int pages = 0;
    int info = 0;
    int metadata = 0;  // 0 without XMP metadata
    int tree_root = 0; // 0 in an untagged file
};

// The written fonts, pictures and graphics states, by their place in the document's lists.
struct Resources {
    std::vector<int> fonts;
    std::vector<int> images;
    std::vector<int> gstates;
};

// The parent tree's entries as its keys are given out: the pages with marked content first, then
// every annotation.
struct ParentTree {
    std::string nums;
    int next_key = 0;
    std::vector<int> page_key; // by page; -1 for a page without marked content
};

struct Serialiser {
    detail::DocumentData& d;
    ObjectWriter w;
    std::vector<int> page_ids;
    std::vector<std::vector<int>> annot_ids;
    std::vector<std::vector<int>> mcid_owner; // by page, by MCID: structure element
    std::vector<std::vector<int>> annot_owner;
    std::vector<std::pair<std::string, int>> ids; // Note IDs
    std::set<std::string> taken_ids;
    int next_note = 1;
    int max_heading = 0;

    void structure(const TagGroup& g, int id, int parent) {
        // Children first get their numbers, so this element can name them.
        std::vector<int> child_ids;
        for (const TagChild& c : g.children) {
            child_ids.push_back(std::holds_alternative<TagGroup>(c) ? w.reserve() : 0);
        }
        const Tag& t = g.tag;
        std::string s =
            "<</Type /StructElem /S " + detail::name(structure_type(t)) + " /P " + ref(parent);
        if (t.kind == TagKind::H) {
            max_heading = std::max<int>(max_heading, t.level);
            if (t.title && !t.title->empty()) {
                s += " /T " + text_string(*t.title);
            }
        }
        if (t.lang && !t.lang->empty()) {
            s += " /Lang " + text_string(*t.lang);
        }
        if (t.kind == TagKind::Figure && t.alt) {
            s += " /Alt " + text_string(*t.alt);
        }
        if (t.kind == TagKind::Note) {
            std::string note_id = t.id;
            while (note_id.empty() || (t.id.empty() && taken_ids.count(note_id) != 0)) {
                note_id = "note-" + std::to_string(next_note++);
            }
            taken_ids.insert(note_id);
            ids.emplace_back(note_id, id);
            s += " /ID " + detail::literal_string(note_id);
        }
        if (t.kind == TagKind::L) {
            s +=
                " /A <</O /List /ListNumbering /" + std::string(numbering_name(t.numbering)) + ">>";
        }
        if (t.kind == TagKind::TH || t.kind == TagKind::TD) {
            std::string a;
            if (t.kind == TagKind::TH && t.scope) {
                a += *t.scope == TableHeaderScope::Row      ? " /Scope /Row"
                     : *t.scope == TableHeaderScope::Column ? " /Scope /Column"
                                                            : " /Scope /Both";
            }
            if (t.col_span >= 2) {
                a += " /ColSpan " + std::to_string(t.col_span);
            }
            if (t.row_span >= 2) {
                a += " /RowSpan " + std::to_string(t.row_span);
            }
            if (!a.empty()) {
                s += " /A <</O /Table" + a + ">>";
            }
        }
        // Marked content on the element's own page (that of its first) is referred to by its
        // bare number; content on other pages needs a reference naming the page.
        std::optional<std::uint32_t> own_page;
        for (const TagChild& c : g.children) {
            if (const auto* mc = std::get_if<ContentHandle>(&c)) {
                own_page = mc->page;
                s += " /Pg " + ref(page_ids[mc->page]);
                break;
            }
        }
        s += " /K [";
        for (std::size_t i = 0; i < g.children.size(); ++i) {
            const TagChild& c = g.children[i];
            if (const auto* mc = std::get_if<ContentHandle>(&c)) {
                if (mc->page == own_page) {
                    s += std::to_string(mc->mcid) + " ";
                } else {
                    s += "<</Type /MCR /Pg " + ref(page_ids[mc->page]) + " /MCID " +
                         std::to_string(mc->mcid) + ">> ";
                }
                mcid_owner[mc->page][mc->mcid] = id;
            } else if (const auto* an = std::get_if<AnnotationHandle>(&c)) {
                s += "<</Type /OBJR /Obj " + ref(annot_ids[an->page][an->index]) + " /Pg " +
                     ref(page_ids[an->page]) + ">> ";
                annot_owner[an->page][an->index] = id;
            } else {
                s += ref(child_ids[i]) + " ";
            }
        }
        s += "]>>";
        w.begin(id);
        w.out() += s;
        w.end();
        for (std::size_t i = 0; i < g.children.size(); ++i) {
            if (const auto* child = std::get_if<TagGroup>(&g.children[i])) {
                structure(*child, child_ids[i], id);
            }
        }
    }

    int outline_items(const std::vector<OutlineEntry>& entries, int parent, int& first, int& last) {
        std::vector<int> item_ids;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            item_ids.push_back(w.reserve());
        }
        int total = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const OutlineEntry& e = entries[i];
            int child_first = 0;
            int child_last = 0;
            const int count = outline_items(e.children, item_ids[i], child_first, child_last);
            total += 1 + count;
            std::string s = "<</Title " + text_string(e.title) + " /Parent " + ref(parent);
            if (i > 0) {
                s += " /Prev " + ref(item_ids[i - 1]);
            }
            if (i + 1 < entries.size()) {
                s += " /Next " + ref(item_ids[i + 1]);
            }
            if (child_first != 0) {
                s += " /First " + ref(child_first) + " /Last " + ref(child_last) + " /Count " +
                     std::to_string(count);
            }
            const auto page = std::min<std::size_t>(e.page, d.pages.size() - 1);
            s += " /Dest [" + ref(page_ids[page]) + " /XYZ " + num(e.point.x) + " " +
                 num(d.pages[page].height - e.point.y) + " null]>>";
            w.begin(item_ids[i]);
            w.out() += s;
            w.end();
        }
        if (!entries.empty()) {
            first = item_ids.front();
            last = item_ids.back();
        }
        return total;
    }

    std::string xmp() const {
        const auto& m = d.metadata;
        std::string s = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                        "<rdf:Description rdf:about=\"\""
                        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                        " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                        " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">\n"
                        "<dc:format>application/pdf</dc:format>\n";
        s += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + detail::xml_escape(m.title) +
             "</rdf:li></rdf:Alt></dc:title>\n";
        if (!m.language.empty()) {
            s += "<dc:language><rdf:Bag><rdf:li>" + detail::xml_escape(m.language) +
                 "</rdf:li></rdf:Bag></dc:language>\n";
        }
        if (!m.creator.empty()) {
            s += "<xmp:CreatorTool>" + detail::xml_escape(m.creator) + "</xmp:CreatorTool>\n";
        }
        if (d.settings.pdf_ua1) {
            s += "<pdfuaid:part>1</pdfuaid:part>\n";
        }
        s += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
        return s;
    }

    std::expected<std::vector<std::uint8_t>, Error> run() {
        const Numbers numbers = reserve_numbers();
        auto resources = write_resources();
        if (!resources) {
            return std::unexpected(std::move(resources.error()));
        }
        const int document_elem = d.settings.tagged ? write_structure_tree(numbers.tree_root) : 0;
        ParentTree parents = write_marked_content_parents();
        const std::string kids = write_pages(numbers.pages, *resources, parents);
        w.begin(numbers.pages);
        w.out() +=
            "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(d.pages.size()) + ">>";
        w.end();
        if (d.settings.tagged) {
            write_structure_root(numbers.tree_root, document_elem, parents);
        }
        const int outlines = write_outlines();
        if (numbers.metadata != 0) {
            w.stream(numbers.metadata, "/Type /Metadata /Subtype /XML ", xmp());
        }
        write_info(numbers.info);
        write_catalog(numbers, outlines);
        return finish(numbers);
    }

    // The objects that others name before they are written: the document's own, and each page
    // and annotation.
    Numbers reserve_numbers() {
        Numbers n;
        n.catalog = w.reserve();
        n.pages = w.reserve();
        n.info = w.reserve();
        n.metadata = d.settings.xmp_metadata ? w.reserve() : 0;
        n.tree_root = d.settings.tagged ? w.reserve() : 0;

        for (const auto& p : d.pages) {
            page_ids.push_back(w.reserve());
            annot_ids.emplace_back();
            for (std::size_t i = 0; i < p.annotations.size(); ++i) {
                annot_ids.back().push_back(w.reserve());
            }
            mcid_owner.emplace_back(p.mcid_count, 0);
            annot_owner.emplace_back(p.annotations.size(), 0);
        }
        return n;
    }

    // Fonts, pictures and graphics states.
    std::expected<Resources, Error> write_resources() {
        Resources r;
        for (const auto& usage : d.fonts) {
            auto id = detail::write_font(w, usage);
            if (!id) {
                return std::unexpected(Error{{"font " + usage.font->postscript_name +
                                              " could not be embedded: " + id.error()}});
            }
            r.fonts.push_back(*id);
        }
        for (std::size_t i = 0; i < d.images.size(); ++i) {
            r.images.push_back(detail::write_image(w, *d.images[i], d.image_drawn[i]));
        }
        for (const auto& [fill, stroke] : d.gstates) {
            const int id = w.reserve();
            w.begin(id);
            w.out() += "<</Type /ExtGState /ca " + num(fill) + " /CA " + num(stroke) + ">>";
            w.end();
            r.gstates.push_back(id);
        }
        return r;
    }

    // The structure tree under its Document element, whose number it returns.
    int write_structure_tree(int tree_root) {
        const int document_elem = w.reserve();
        std::string k = "<</Type /StructElem /S /Document /P " + ref(tree_root);
        if (d.tree && !d.tree->lang.empty()) {
            k += " /Lang " + text_string(d.tree->lang);
        }
        k += " /K [";
        std::vector<int> top;
        if (d.tree) {
            for (std::size_t i = 0; i < d.tree->children.size(); ++i) {
                top.push_back(w.reserve());
                k += ref(top.back()) + " ";
            }
        }
        k += "]>>";
        w.begin(document_elem);
        w.out() += k;
        w.end();
        if (d.tree) {
            for (std::size_t i = 0; i < d.tree->children.size(); ++i) {
                structure(d.tree->children[i], top[i], document_elem);
            }
        }
        return document_elem;
    }

    // The parent tree's arrays of the pages with marked content, which take its first keys.
    ParentTree write_marked_content_parents() {
        ParentTree t;
        t.page_key.assign(d.pages.size(), -1);
        for (std::size_t i = 0; i < d.pages.size(); ++i) {
            if (d.pages[i].mcid_count > 0 && d.settings.tagged) {
                t.page_key[i] = t.next_key++;
                const int array = w.reserve();
                t.nums += std::to_string(t.page_key[i]) + " " + ref(array) + " ";
                w.begin(array);
                w.out() += "[";
                for (int owner : mcid_owner[i]) {
                    w.out() += owner != 0 ? ref(owner) + " " : std::string("null ");
                }
                w.out() += "]";
                w.end();
            }
        }
        return t;
    }

    // Pages, their content and their annotations, which take the parent tree's next keys; the
    // references of the pages, for the page tree.
    std::string write_pages(int pages, const Resources& resources, ParentTree& parents) {
        std::string kids;
        for (std::size_t i = 0; i < d.pages.size(); ++i) {
            write_page(i, pages, resources, parents.page_key[i]);
            kids += ref(page_ids[i]) + " ";
            write_annotations(i, parents);
        }
        return kids;
    }

    void write_page(std::size_t i, int pages, const Resources& resources, int page_key) {
        const auto& p = d.pages[i];
        const int content = w.reserve();
        if (d.settings.compress_content) {
            w.stream(content, "/Filter /FlateDecode ", std::span<const std::uint8_t>(p.stream));
            // Written into the file: the page's copy is not needed any more.
            d.pages[i].stream = std::vector<std::uint8_t>();
        } else {
            w.stream(content, "", p.content);
        }
        std::string s = "<</Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 " + num(p.width) +
                        " " + num(p.height) + "] /Resources <<";
        if (!p.fonts.empty()) {
            s += "/Font <<";
            for (std::size_t f : p.fonts) {
                s += d.fonts[f].resource + " " + ref(resources.fonts[f]) + " ";
            }
            s += ">> ";
        }
        if (!p.images.empty()) {
            s += "/XObject <<";
            for (std::size_t im : p.images) {
                s += "/Im" + std::to_string(im) + " " + ref(resources.images[im]) + " ";
            }
            s += ">> ";
        }
        if (!p.gstates.empty()) {
            s += "/ExtGState <<";
            for (std::size_t g : p.gstates) {
                s += "/G" + std::to_string(g) + " " + ref(resources.gstates[g]) + " ";
            }
            s += ">> ";
        }
        s += ">> /Contents " + ref(content);
        if (page_key >= 0) {
            s += " /StructParents " + std::to_string(page_key);
        }
        // Tab order follows the structure; PDF/UA asks for it on pages with annotations.
        s += " /Tabs /S";
        if (!p.annotations.empty()) {
            s += " /Annots [";
            for (int a : annot_ids[i]) {
                s += ref(a) + " ";
            }
            s += "]";
        }
        s += ">>";
        w.begin(page_ids[i]);
        w.out() += s;
        w.end();
    }

    void write_annotations(std::size_t i, ParentTree& parents) {
        const auto& p = d.pages[i];
        for (std::size_t a = 0; a < p.annotations.size(); ++a) {
            const auto& an = p.annotations[a];
            std::string t = "<</Type /Annot /Subtype /Link /Rect [" + num(an.rect.left) + " " +
                            num(p.height - an.rect.bottom) + " " + num(an.rect.right) + " " +
                            num(p.height - an.rect.top) + "] /Border [0 0 0] /F 4 /P " +
                            ref(page_ids[i]) + " /Contents " + text_string(an.alt) +
                            " /A <</S /URI /URI " +
                            detail::literal_string(detail::percent_encode_uri(an.uri)) + ">>";
            if (d.settings.tagged) {
                const int key = parents.next_key++;
                t += " /StructParent " + std::to_string(key);
                parents.nums += std::to_string(key) + " " +
                                (annot_owner[i][a] != 0 ? ref(annot_owner[i][a]) : "null") + " ";
            }
            t += ">>";
            w.begin(annot_ids[i][a]);
            w.out() += t;
            w.end();
        }
    }

    // The root of the structure tree: its parent tree, the role map of headings deeper than H6
    // and the IDs of notes.
    void write_structure_root(int tree_root, int document_elem, ParentTree& parents) {
        std::string s = "<</Type /StructTreeRoot /K " + ref(document_elem) +
                        " /ParentTree <</Nums [" + parents.nums + "]>> /ParentTreeNextKey " +
                        std::to_string(parents.next_key);
        if (max_heading > 6) {
            // PDF 1.7 knows H1 to H6; deeper levels are mapped onto H6.
            s += " /RoleMap <<";
            for (int level = 7; level <= max_heading; ++level) {
                s += "/H" + std::to_string(level) + " /H6 ";
            }
            s += ">>";
        }
        if (!ids.empty()) {
            std::sort(ids.begin(), ids.end());
            s += " /IDTree <</Names [";
            for (const auto& [id, elem] : ids) {
                s += detail::literal_string(id) + " " + ref(elem) + " ";
            }
            s += "] /Limits [" + detail::literal_string(ids.front().first) + " " +
                 detail::literal_string(ids.back().first) + "]>>";
        }
        s += ">>";
        w.begin(tree_root);
        w.out() += s;
        w.end();
    }

    // The outline's root and items; 0 when there is none.
    int write_outlines() {
        int outlines = 0;
        if (!d.outline.empty() && !d.pages.empty()) {
            outlines = w.reserve();
            int first = 0;
            int last = 0;
            const int count = outline_items(d.outline, outlines, first, last);
            w.begin(outlines);
            w.out() += "<</Type /Outlines /First " + ref(first) + " /Last " + ref(last) +
                       " /Count " + std::to_string(count) + ">>";
            w.end();
        }
        return outlines;
    }

    void write_info(int info) {
        w.begin(info);
        w.out() += "<</Title " + text_string(d.metadata.title);
        if (!d.metadata.creator.empty()) {
            w.out() += " /Creator " + text_string(d.metadata.creator);
        }
        w.out() += ">>";
        w.end();
    }

    void write_catalog(const Numbers& numbers, int outlines) {
        std::string c = "<</Type /Catalog /Pages " + ref(numbers.pages);
        if (!d.metadata.language.empty()) {
            c += " /Lang " + text_string(d.metadata.language);
        }
        if (numbers.metadata != 0) {
            c += " /Metadata " + ref(numbers.metadata);
        }
        if (d.settings.tagged) {
            c += " /MarkInfo <</Marked true>> /StructTreeRoot " + ref(numbers.tree_root);
        }
        c += " /ViewerPreferences <</DisplayDocTitle true>>";
        if (outlines != 0) {
            c += " /Outlines " + ref(outlines) + " /PageMode /UseOutlines";
        }
        c += ">>";
        w.begin(numbers.catalog);
        w.out() += c;
        w.end();
    }

    // The cross-reference table and trailer, with the file's ID made from its bytes.
    std::vector<std::uint8_t> finish(const Numbers& numbers) {
        const auto h = detail::hash128(w.flush());
        std::string id = "<";
        for (std::uint8_t b : h) {
            static constexpr char digits[] = "0123456789ABCDEF";
            id.push_back(digits[b >> 4]);
            id.push_back(digits[b & 15]);
        }
        id += ">";
        w.finish(" /Root " + ref(numbers.catalog) + " /Info " + ref(numbers.info) + " /ID [" + id +
                 " " + id + "]");
        return w.take();
    }
};

void check_fonts(detail::DocumentData& d) {
    for (const auto& usage : d.fonts) {
        for (const auto& [code, entry] : usage.by_code) {
            std::u32string text;
            utf8::append_chars(entry.text, text);
            const bool bad = text.empty() || std::any_of(text.begin(), text.end(), [](char32_t c) {
                                 return c == 0 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
                             });
            if (bad) {
                d.fail("font " + usage.font->postscript_name + ": glyph " +
                       std::to_string(entry.glyph) +
                       " has no usable Unicode text, so its ToUnicode map would be incomplete");
            }
        }
    }
}

} // namespace

std::expected<std::vector<std::uint8_t>, Error> Document::serialise() && {
    detail::DocumentData& d = *data_;
    try {
        for (std::size_t i = 0; i < d.pages.size(); ++i) {
            Page(data_.get(), static_cast<std::uint32_t>(i)).finish();
        }
        d.collect_compressed(true);
        if (d.pages.empty()) {
            d.fail("the document has no pages");
        }
        detail::check_document(d);
        check_fonts(d);
        for (const auto& e : d.outline) {
            std::function<void(const OutlineEntry&)> check = [&](const OutlineEntry& o) {
                if (o.page >= d.pages.size()) {
                    d.fail("the outline entry \"" + o.title + "\" points at page " +
                           std::to_string(o.page + 1) + ", which does not exist");
                }
                if (!detail::finite(o.point.x) || !detail::finite(o.point.y)) {
                    d.fail("the outline entry \"" + o.title +
                           "\" has a destination that is not a finite number");
                }
                for (const auto& c : o.children) {
                    check(c);
                }
            };
            check(e);
        }
        if (!d.failures.empty()) {
            return std::unexpected(Error{std::move(d.failures)});
        }
        Serialiser s{d, {}, {}, {}, {}, {}, {}, {}, 1, 0};
        return s.run();
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error{{"out of memory while writing the PDF"}});
    }
}

} // namespace pdf
