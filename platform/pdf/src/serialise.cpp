// The document's serialisation: the self-check, then the file's objects, a step at a time, so
// that a caller can stop between any two steps and go on later.

#include "internal.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

namespace pdf {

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

// A structure element waiting to be written, its number and its parent's given.
struct PendingElement {
    const TagGroup* group;
    int id;
    int parent;
};

// A list of outline items being written: its items' numbers, and how far it has come. Each
// item is written once the items under it are.
struct OutlineLevel {
    const std::vector<OutlineEntry>* entries;
    int parent;
    std::vector<int> ids;
    std::size_t next = 0;
    int count = 0; // items at this level and below, written so far
};

// What is written, in this order. Each step of a stage writes a bounded part of the file: one
// font, one picture, one structure element, one page.
enum class Stage {
    Check,
    Numbers,
    Fonts,
    Pictures,
    GraphicsStates,
    StructureTree,
    MarkedContentParents,
    Pages,
    Outline,
    Closing,
    LastObjects,
    Identifier,
    CrossReferences,
    Done,
};

// The bytes of the file hashed for its identifier in one step.
constexpr std::size_t HASHED_AT_ONCE = 16 * 1024 * 1024;
// The pixels of a picture whose decoding is a long step, some 100 ms.
constexpr std::uint64_t LONG_STEP_PIXELS = 16'000'000;
// The bytes of an object stream deflated in one step.
constexpr std::size_t DEFLATED_AT_ONCE = 4 * 1024 * 1024;
// The children of a structure element written in one step: a paragraph can have a million.
constexpr std::size_t KIDS_AT_ONCE = 65536;

void put_int(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

void put_ref(std::string& out, int id) {
    put_int(out, static_cast<std::uint64_t>(id));
    out += " 0 R";
}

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

void check_outline(detail::DocumentData& d) {
    std::vector<const OutlineEntry*> pending;
    for (auto it = d.outline.rbegin(); it != d.outline.rend(); ++it) {
        pending.push_back(&*it);
    }
    while (!pending.empty()) {
        const OutlineEntry& o = *pending.back();
        pending.pop_back();
        if (o.page >= d.pages.size()) {
            d.fail("the outline entry \"" + o.title + "\" points at page " +
                   std::to_string(o.page + 1) + ", which does not exist");
        }
        if (!detail::finite(o.point.x) || !detail::finite(o.point.y)) {
            d.fail("the outline entry \"" + o.title +
                   "\" has a destination that is not a finite number");
        }
        for (auto it = o.children.rbegin(); it != o.children.rend(); ++it) {
            pending.push_back(&*it);
        }
    }
}

} // namespace

namespace detail {

struct SerialiserState {
    std::unique_ptr<DocumentData> data;
    DocumentData& d;
    ObjectWriter w;
    Stage stage = Stage::Check;
    std::size_t next = 0; // the next font, picture, page of the stage
    Numbers numbers;
    Resources resources;
    ParentTree parents;
    std::string kids; // the page tree's references to the pages written
    int document_elem = 0;
    int outlines = 0;
    std::vector<PendingElement> elements; // last to be written first
    // The element being written: its children's numbers, its own page, its next child.
    struct ElementInProgress {
        PendingElement pending{};
        std::vector<int> child_ids;
        std::optional<std::uint32_t> own_page;
        std::size_t next = 0;
    };
    std::optional<ElementInProgress> element;
    std::vector<OutlineLevel> levels; // the outline's open lists, deepest last
    Hash128 hash;
    std::size_t hashed = 0;
    std::vector<int> page_ids;
    std::vector<std::vector<int>> annot_ids;
    std::vector<std::vector<int>> mcid_owner; // by page, by MCID: structure element
    std::vector<std::vector<int>> annot_owner;
    std::vector<std::pair<std::string, int>> ids; // Note IDs
    std::set<std::string> taken_ids;
    int next_note = 1;
    int max_heading = 0;
    std::vector<std::uint8_t> file;
    std::optional<Error> error;

    explicit SerialiserState(std::unique_ptr<DocumentData> owned)
        : data(std::move(owned)), d(*data) {}

    void step() {
        // An object stream that has all its objects is written before anything else.
        if (w.flush_due()) {
            w.flush_part(DEFLATED_AT_ONCE);
            return;
        }
        switch (stage) {
        case Stage::Check:
            check();
            return;
        case Stage::Numbers:
            reserve_numbers();
            stage = Stage::Fonts;
            return;
        case Stage::Fonts:
            write_font();
            return;
        case Stage::Pictures:
            write_picture();
            return;
        case Stage::GraphicsStates:
            write_gstates();
            return;
        case Stage::StructureTree:
            write_structure_element();
            return;
        case Stage::MarkedContentParents:
            write_marked_content_parents();
            return;
        case Stage::Pages:
            write_page();
            return;
        case Stage::Outline:
            write_outline_item();
            return;
        case Stage::Closing:
            write_closing();
            return;
        case Stage::LastObjects:
            if (w.flush_part(DEFLATED_AT_ONCE)) {
                enter(Stage::Identifier);
            }
            return;
        case Stage::Identifier:
            hash_file();
            return;
        case Stage::CrossReferences:
            write_cross_references();
            return;
        case Stage::Done:
            return;
        }
    }

    // Whether the next step decodes a large picture, which takes a good part of a second.
    bool long_step_next() const {
        if (stage != Stage::Pictures || next == d.images.size() || w.flush_due()) {
            return false;
        }
        const ImageData& image = *d.images[next];
        return !image.encoded.empty() &&
               std::uint64_t{image.width} * image.height > LONG_STEP_PIXELS;
    }

    void fail(Error e) {
        error = std::move(e);
        stage = Stage::Done;
    }

    // The pages finished, their content compressed, and the document checked.
    void check() {
        for (std::size_t i = 0; i < d.pages.size(); ++i) {
            Page(&d, static_cast<std::uint32_t>(i)).finish();
        }
        d.collect_compressed(true);
        if (d.pages.empty()) {
            d.fail("the document has no pages");
        }
        detail::check_document(d);
        check_fonts(d);
        check_outline(d);
        if (!d.failures.empty()) {
            fail(Error{std::move(d.failures)});
            return;
        }
        stage = Stage::Numbers;
    }

    // The objects that others name before they are written: the document's own, and each page
    // and annotation.
    void reserve_numbers() {
        Numbers& n = numbers;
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
    }

    // Moves on to `to`, starting its count again.
    void enter(Stage to) {
        stage = to;
        next = 0;
    }

    void write_font() {
        if (next == d.fonts.size()) {
            enter(Stage::Pictures);
            return;
        }
        const FontUsage& usage = d.fonts[next];
        auto id = detail::write_font(w, usage);
        if (!id) {
            fail(Error{
                {"font " + usage.font->postscript_name + " could not be embedded: " + id.error()}});
            return;
        }
        resources.fonts.push_back(*id);
        ++next;
    }

    // A picture read only now is decoded, written and let go of in one step.
    void write_picture() {
        if (next == d.images.size()) {
            enter(Stage::GraphicsStates);
            return;
        }
        resources.images.push_back(detail::write_image(w, *d.images[next], d.image_drawn[next]));
        ++next;
    }

    void write_gstates() {
        for (const auto& [fill, stroke] : d.gstates) {
            const int id = w.reserve();
            w.begin(id);
            w.out() += "<</Type /ExtGState /ca " + num(fill) + " /CA " + num(stroke) + ">>";
            w.end();
            resources.gstates.push_back(id);
        }
        if (d.settings.tagged) {
            start_structure_tree();
            enter(Stage::StructureTree);
        } else {
            start_marked_content_parents();
        }
    }

    // The structure tree's Document element; its children wait to be written.
    void start_structure_tree() {
        document_elem = w.reserve();
        std::string k = "<</Type /StructElem /S /Document /P " + ref(numbers.tree_root);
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
            for (std::size_t i = d.tree->children.size(); i-- > 0;) {
                elements.push_back({&d.tree->children[i], top[i], document_elem});
            }
        }
    }

    // The structure tree's elements, each before its children, the children in their order; an
    // element with very many children a part of them at a time.
    void write_structure_element() {
        if (!element) {
            if (elements.empty()) {
                start_marked_content_parents();
                return;
            }
            start_element();
        }
        const TagGroup& g = *element->pending.group;
        const int id = element->pending.id;
        const std::size_t end = std::min(g.children.size(), element->next + KIDS_AT_ONCE);
        std::string& s = w.out();
        for (std::size_t i = element->next; i < end; ++i) {
            const TagChild& c = g.children[i];
            if (const auto* mc = std::get_if<ContentHandle>(&c)) {
                if (mc->page == element->own_page) {
                    put_int(s, mc->mcid);
                    s += ' ';
                } else {
                    s += "<</Type /MCR /Pg ";
                    put_ref(s, page_ids[mc->page]);
                    s += " /MCID ";
                    put_int(s, mc->mcid);
                    s += ">> ";
                }
                mcid_owner[mc->page][mc->mcid] = id;
            } else if (const auto* an = std::get_if<AnnotationHandle>(&c)) {
                s += "<</Type /OBJR /Obj ";
                put_ref(s, annot_ids[an->page][an->index]);
                s += " /Pg ";
                put_ref(s, page_ids[an->page]);
                s += ">> ";
                annot_owner[an->page][an->index] = id;
            } else {
                put_ref(s, element->child_ids[i]);
                s += ' ';
            }
        }
        element->next = end;
        if (end < g.children.size()) {
            return;
        }
        s += "]>>";
        w.end();
        for (std::size_t i = g.children.size(); i-- > 0;) {
            if (const auto* child = std::get_if<TagGroup>(&g.children[i])) {
                elements.push_back({child, element->child_ids[i], id});
            }
        }
        element.reset();
    }

    // Begins the next element: its dictionary up to its children.
    void start_element() {
        element.emplace();
        element->pending = elements.back();
        elements.pop_back();
        const TagGroup& g = *element->pending.group;
        const int id = element->pending.id;
        // Children first get their numbers, so this element can name them.
        for (const TagChild& c : g.children) {
            element->child_ids.push_back(std::holds_alternative<TagGroup>(c) ? w.reserve() : 0);
        }
        const Tag& t = g.tag;
        w.begin(id);
        std::string& s = w.out();
        s += "<</Type /StructElem /S " + detail::name(structure_type(t)) + " /P " +
             ref(element->pending.parent);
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
        for (const TagChild& c : g.children) {
            if (const auto* mc = std::get_if<ContentHandle>(&c)) {
                element->own_page = mc->page;
                s += " /Pg " + ref(page_ids[mc->page]);
                break;
            }
        }
        s += " /K [";
    }

    void start_marked_content_parents() {
        parents.page_key.assign(d.pages.size(), -1);
        enter(Stage::MarkedContentParents);
    }

    // The parent tree's array of the next page with marked content; those pages take the
    // parent tree's first keys.
    void write_marked_content_parents() {
        if (next == d.pages.size()) {
            enter(Stage::Pages);
            return;
        }
        const std::size_t i = next++;
        if (d.pages[i].mcid_count == 0 || !d.settings.tagged) {
            return;
        }
        parents.page_key[i] = parents.next_key++;
        const int array = w.reserve();
        parents.nums += std::to_string(parents.page_key[i]) + " " + ref(array) + " ";
        w.begin(array);
        w.out() += "[";
        for (int owner : mcid_owner[i]) {
            w.out() += owner != 0 ? ref(owner) + " " : std::string("null ");
        }
        w.out() += "]";
        w.end();
    }

    // The next page, its content and its annotations, which take the parent tree's next keys.
    void write_page() {
        if (next == d.pages.size()) {
            start_outline();
            return;
        }
        const std::size_t i = next++;
        write_page(i, parents.page_key[i]);
        kids += ref(page_ids[i]) + " ";
        write_annotations(i);
    }

    void write_page(std::size_t i, int page_key) {
        const auto& p = d.pages[i];
        const int content = w.reserve();
        if (d.settings.compress_content) {
            w.stream(content, "/Filter /FlateDecode ", std::span<const std::uint8_t>(p.stream));
            // Written into the file: the page's copy is not needed any more.
            d.pages[i].stream = std::vector<std::uint8_t>();
        } else {
            w.stream(content, "", p.content);
        }
        std::string s = "<</Type /Page /Parent " + ref(numbers.pages) + " /MediaBox [0 0 " +
                        num(p.width) + " " + num(p.height) + "] /Resources <<";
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

    void write_annotations(std::size_t i) {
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

    // The page tree and the structure tree's root, whose parent tree is complete now; then the
    // outline's root, whose items follow.
    void start_outline() {
        w.begin(numbers.pages);
        w.out() +=
            "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(d.pages.size()) + ">>";
        w.end();
        kids = std::string();
        if (d.settings.tagged) {
            write_structure_root();
        }
        enter(Stage::Outline);
        if (!d.outline.empty() && !d.pages.empty()) {
            outlines = w.reserve();
            open_outline_level(d.outline, outlines);
        }
    }

    // The root of the structure tree: its parent tree, the role map of headings deeper than H6
    // and the IDs of notes.
    void write_structure_root() {
        std::string s = "<</Type /StructTreeRoot /K " + ref(document_elem) +
                        " /ParentTree <</Nums [" + parents.nums + "]>> /ParentTreeNextKey " +
                        std::to_string(parents.next_key);
        parents.nums = std::string();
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
        w.begin(numbers.tree_root);
        w.out() += s;
        w.end();
    }

    void open_outline_level(const std::vector<OutlineEntry>& entries, int parent) {
        OutlineLevel level{&entries, parent, {}};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            level.ids.push_back(w.reserve());
        }
        levels.push_back(std::move(level));
    }

    // The outline's next item: the items under an item are written before it, an item's
    // number when its list is opened.
    void write_outline_item() {
        if (levels.empty()) {
            enter(Stage::Closing);
            return;
        }
        OutlineLevel& level = levels.back();
        if (level.next < level.entries->size()) {
            open_outline_level((*level.entries)[level.next].children, level.ids[level.next]);
            return;
        }
        // The list is done: the item it hangs under (or the outline's root) can be written.
        const int first = level.ids.empty() ? 0 : level.ids.front();
        const int last = level.ids.empty() ? 0 : level.ids.back();
        const int count = level.count;
        levels.pop_back();
        if (levels.empty()) {
            w.begin(outlines);
            w.out() += "<</Type /Outlines /First " + ref(first) + " /Last " + ref(last) +
                       " /Count " + std::to_string(count) + ">>";
            w.end();
            return;
        }
        OutlineLevel& up = levels.back();
        const std::size_t i = up.next++;
        up.count += 1 + count;
        const OutlineEntry& e = (*up.entries)[i];
        std::string s = "<</Title " + text_string(e.title) + " /Parent " + ref(up.parent);
        if (i > 0) {
            s += " /Prev " + ref(up.ids[i - 1]);
        }
        if (i + 1 < up.entries->size()) {
            s += " /Next " + ref(up.ids[i + 1]);
        }
        if (first != 0) {
            s += " /First " + ref(first) + " /Last " + ref(last) + " /Count " +
                 std::to_string(count);
        }
        const auto page = std::min<std::size_t>(e.page, d.pages.size() - 1);
        s += " /Dest [" + ref(page_ids[page]) + " /XYZ " + num(e.point.x) + " " +
             num(d.pages[page].height - e.point.y) + " null]>>";
        w.begin(up.ids[i]);
        w.out() += s;
        w.end();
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

    // The metadata, the document information and the catalog; then the objects still waiting
    // for an object stream go into the file, which is complete but for its cross-references.
    void write_closing() {
        if (numbers.metadata != 0) {
            w.stream(numbers.metadata, "/Type /Metadata /Subtype /XML ", xmp());
        }
        write_info();
        write_catalog();
        enter(Stage::LastObjects);
    }

    void write_info() {
        w.begin(numbers.info);
        w.out() += "<</Title " + text_string(d.metadata.title);
        if (!d.metadata.creator.empty()) {
            w.out() += " /Creator " + text_string(d.metadata.creator);
        }
        w.out() += ">>";
        w.end();
    }

    void write_catalog() {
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

    // The file's identifier is a digest of its bytes, taken a part at a time.
    void hash_file() {
        const std::string_view bytes = w.file();
        const std::size_t part = std::min(HASHED_AT_ONCE, bytes.size() - hashed);
        hash.update(bytes.substr(hashed, part));
        hashed += part;
        if (hashed == bytes.size()) {
            enter(Stage::CrossReferences);
        }
    }

    // The cross-reference stream and the trailer, with the file's identifier.
    void write_cross_references() {
        std::string id = "<";
        for (std::uint8_t b : hash.digest()) {
            static constexpr char digits[] = "0123456789ABCDEF";
            id.push_back(digits[b >> 4]);
            id.push_back(digits[b & 15]);
        }
        id += ">";
        w.finish(" /Root " + ref(numbers.catalog) + " /Info " + ref(numbers.info) + " /ID [" + id +
                 " " + id + "]");
        file = w.take();
        enter(Stage::Done);
    }
};

} // namespace detail

Serialiser::Serialiser(Document document)
    : state_(std::make_unique<detail::SerialiserState>(std::move(document.data_))) {}
Serialiser::~Serialiser() = default;
Serialiser::Serialiser(Serialiser&&) noexcept = default;
Serialiser& Serialiser::operator=(Serialiser&&) noexcept = default;

bool Serialiser::continue_serialise(std::chrono::steady_clock::time_point deadline) {
    detail::SerialiserState& s = *state_;
    try {
        bool first = true;
        while (s.stage != Stage::Done) {
            // A long step begins a call of its own, so that it does not come on top of others.
            if (!first && deadline != std::chrono::steady_clock::time_point::max() &&
                s.long_step_next()) {
                break;
            }
            first = false;
            s.step();
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        s.fail(Error{{"out of memory while writing the PDF"}});
    }
    return s.stage == Stage::Done;
}

SerialiseProgress Serialiser::progress() const {
    const detail::SerialiserState& s = *state_;
    SerialiseProgress p;
    p.pictures = s.d.images.size();
    p.pages = s.d.pages.size();
    p.pictures_written = s.stage > Stage::Pictures    ? p.pictures
                         : s.stage == Stage::Pictures ? s.next
                                                      : 0;
    p.pages_written = s.stage > Stage::Pages ? p.pages : s.stage == Stage::Pages ? s.next : 0;
    p.done = s.stage == Stage::Done;
    return p;
}

std::expected<std::vector<std::uint8_t>, Error> Serialiser::finish() && {
    while (!continue_serialise(std::chrono::steady_clock::time_point::max())) {
    }
    detail::SerialiserState& s = *state_;
    if (s.error) {
        return std::unexpected(std::move(*s.error));
    }
    return std::move(s.file);
}

} // namespace pdf
