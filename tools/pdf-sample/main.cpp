// pdf-sample: writes a two-page tagged PDF/UA sample with the PDF writer, for the tests that run
// qpdf, pdfua-check, pdffonts and pdftotext on it. Test-only.
//
// Usage: pdf-sample OUT.pdf OUT.txt
// OUT.txt receives the text lines drawn, in order, for comparison with pdftotext.

#include "../../platform/image/tests/test_pictures.hpp"
#include "../../platform/pdf/tests/shape.hpp"
#include "pdf/document.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

using namespace pdf;

// Lays out a fixed document by hand, with positions in points and y growing downwards from the top
// of the page. Writer draws onto the surface of the current page and puts the handle of each piece
// of marked content into a TagGroup. The groups are nested to form paragraphs, lists and tables,
// then moved into one tag tree in reading order, while decoration is drawn as artifacts and stays
// out of it. Each page is finished before the next one starts, and the tree and outline are handed
// over before the document is serialised. Each text drawn is also recorded for the second output
// file.
struct Face {
    Font font;
    std::unique_ptr<testing::Shaper> shaper;
};

// Holds what the drawing helpers share. Fill and stroke stay set on the surface between calls, so
// each helper sets or clears the ones it depends on.
struct Writer {
    Document doc;
    std::vector<std::string> lines;
    // Not owned: points into the current Page, and must be set again after each start_page()
    // before anything is drawn.
    Surface* surface = nullptr;

    // One tagged line of text; its handle goes into `into`.
    float text(TagGroup& into, const Face& face, const std::string& line, float x, float y,
               float size, Rgb colour = {}) {
        // The shaped glyphs serve both the drawing and the returned width, so a caller can place
        // the next run exactly where this one ends.
        const auto glyphs = face.shaper->shape(line);
        auto mc = surface->start_marked(ContentTag::Span);
        surface->set_fill(Fill{colour});
        surface->draw_glyphs({x, y}, glyphs, face.font, line, size);
        surface->end_marked();
        // The handle ties the drawn glyphs to their tag. Without it the text would be on the page
        // but not in the tag tree.
        into.push(*mc);
        lines.push_back(line);
        return testing::Shaper::width(glyphs, size);
    }

    void rule(float x1, float y, float x2) {
        // The handle of an artifact is dropped on purpose, since decoration has no place in the
        // tag tree.
        surface->start_marked(ContentTag::Artifact);
        surface->set_fill(std::nullopt);
        surface->set_stroke(Stroke{.colour = {128, 128, 128}, .width = 0.5f});
        surface->draw_path(Path().move_to({x1, y}).line_to({x2, y}));
        // text() sets only the fill, so a stroke left on here would also outline the letters drawn
        // next.
        surface->set_stroke(std::nullopt);
        surface->end_marked();
    }

    void box(Rect r, Rgb colour) {
        surface->start_marked(ContentTag::Artifact);
        surface->set_fill(Fill{colour});
        surface->set_stroke(std::nullopt);
        surface->draw_path(Path::rect(r));
        surface->end_marked();
    }
};

// Ends the program with status 2 if the font cannot be used, the same status as for wrong
// arguments. Status 1 is kept for failures in making or writing the output.
Face load(const char* path) {
    auto bytes = testing::read_file(path);
    if (!bytes) {
        std::cerr << "pdf-sample: cannot read " << path << "\n";
        std::exit(2);
    }
    auto font = Font::from_bytes(bytes, 0);
    if (!font) {
        std::cerr << "pdf-sample: " << path << ": " << font_error_text(font.error()) << "\n";
        std::exit(2);
    }
    // The font and the shaper are made from the same bytes, so the glyph numbers the shaper gives
    // are those of the font that draws them.
    return Face{*font, std::make_unique<testing::Shaper>(bytes)};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pdf-sample OUT.pdf OUT.txt\n";
        return 2;
    }
    const Face sans = load(testing::dejavu_sans);
    const Face cff = load(testing::nimbus_sans);

    const auto png = image::testing::encode_png(48, 32, image::testing::gradient(48, 32, 160));
    auto described = Image::from_png(png);
    const auto jpg = image::testing::encode_jpeg(40, 20, 3);
    auto decoration = Image::from_jpeg(jpg);
    // Both pictures are checked here, before any drawing, because they are dereferenced later
    // without another check.
    if (!described || !decoration) {
        std::cerr << "pdf-sample: the test pictures cannot be made\n";
        return 2;
    }

    Writer w;
    w.doc.set_metadata({"Lumo sample document", "Lumo Text", "en-GB"});
    TagTree tree;
    tree.lang = "en-GB";
    std::vector<OutlineEntry> outline;
    const float left = 72;
    // A margin of 72 on both sides of the 595 wide page leaves 451, so the right edge of the text
    // is at 523.
    const float width = 595 - 144;

    // ---- page 1 ----
    Page page1 = w.doc.start_page(595, 842);
    w.surface = &page1.surface();
    w.box({0, 0, 595, 40}, {230, 236, 245}); // a background band: decoration

    TagGroup h1(Tag::heading(1, "Lumo sample"));
    w.text(h1, sans, "Lumo sample", left, 90, 24);
    tree.children.push_back(std::move(h1));
    // The entry leads to page index 0 at y 60, which is 30 above the heading's baseline at 90, so
    // that the heading is in view after the jump. The entries for the smaller headings aim 16
    // above theirs.
    outline.push_back({"Lumo sample", 0, {0, 60}, {}});
    w.rule(left, 100, left + width);

    TagGroup intro(Tag::p());
    // Words with ff, fi and ffi, which fonts often join into ligatures; the text must still come
    // out as separate letters.
    w.text(intro, sans, "The office files of fifty officials were filed efficiently.", left, 130,
           11);
    // Accents written as combining marks after their letters. The literal is split before the last
    // "e" because a hex escape takes in all hex digits that follow, and would swallow that letter.
    w.text(intro, sans,
           "A cafe\xCC\x81 with a nai\xCC\x88ve menu: cre\xCC\x80me bru\xCC\x82le\xCC\x81"
           "e.",
           left, 145, 11);
    w.text(intro, sans,
           "Marks without a composed form: q\xCC\x81 and x\xCC\xA3, soft\xC2\xAD"
           "ly.",
           left, 160, 11);
    tree.children.push_back(std::move(intro));

    TagGroup h2list(Tag::heading(2, "A list"));
    w.text(h2list, sans, "A list", left, 180, 16);
    tree.children.push_back(std::move(h2list));
    outline[0].children.push_back({"A list", 0, {0, 164}, {}});

    TagGroup list(Tag::list(ListNumbering::Disc));
    const char* items[] = {"First item of the list", "Second item, with a flourish"};
    float y = 205;
    for (const char* item : items) {
        TagGroup li(Tag::simple(TagKind::LI));
        TagGroup lbl(Tag::simple(TagKind::Lbl));
        // The bullet is drawn by its own call, so it becomes an entry of its own in the recorded
        // lines, ahead of the item's text.
        w.text(lbl, sans, "\xE2\x80\xA2", left + 10, y, 11);
        TagGroup body(Tag::simple(TagKind::LBody));
        TagGroup p(Tag::p());
        w.text(p, sans, item, left + 24, y, 11);
        body.push(std::move(p));
        li.push(std::move(lbl)).push(std::move(body));
        list.push(std::move(li));
        y += 16;
    }
    tree.children.push_back(std::move(list));

    TagGroup h2table(Tag::heading(2, "A table"));
    w.text(h2table, sans, "A table", left, 260, 16);
    tree.children.push_back(std::move(h2table));
    outline[0].children.push_back({"A table", 0, {0, 244}, {}});

    TagGroup table(Tag::simple(TagKind::Table));
    {
        const float top = 275;
        const float col = 150;
        const float row = 20;
        TagGroup header(Tag::simple(TagKind::TR));
        for (int c = 0; c < 2; ++c) {
            TagGroup th(Tag::header_cell(TableHeaderScope::Column));
            TagGroup p(Tag::p());
            // The baseline lies 14 below the top of the row: 275 + 14 = 289 here, then 309 and 329
            // for the next two rows. The columns begin at x 76 and 226.
            w.text(p, sans, c == 0 ? "Name" : "Value", left + 4 + c * col, top + 14, 11);
            th.push(std::move(p));
            header.push(std::move(th));
        }
        table.push(std::move(header));
        TagGroup spanned(Tag::simple(TagKind::TR));
        // This cell spans both columns, so its row holds one cell and not two.
        TagGroup td(Tag::data_cell(2));
        TagGroup p(Tag::p());
        w.text(p, sans, "One cell across both columns", left + 4, top + row + 14, 11);
        td.push(std::move(p));
        spanned.push(std::move(td));
        table.push(std::move(spanned));
        TagGroup last(Tag::simple(TagKind::TR));
        for (int c = 0; c < 2; ++c) {
            TagGroup cell(Tag::data_cell());
            TagGroup cp(Tag::p());
            w.text(cp, sans, c == 0 ? "width" : "12 cm", left + 4 + c * col, top + 2 * row + 14,
                   11);
            cell.push(std::move(cp));
            last.push(std::move(cell));
        }
        table.push(std::move(last));
        // Cell borders are decoration.
        for (int r = 0; r <= 3; ++r) {
            // Three rows need four lines, at y 275, 295, 315 and 335.
            w.rule(left, top + r * row, left + 2 * col);
        }
    }
    tree.children.push_back(std::move(table));

    // A described picture and a decorative one.
    TagGroup figure(Tag::figure("A gradient from dark blue to light green"));
    {
        auto mc = w.surface->start_marked(ContentTag::Content);
        // draw_image takes only a size, so the position comes from a translation. It has to be
        // popped again, or what is drawn later would be shifted too.
        w.surface->push_translate(left, 350);
        w.surface->draw_image(*described, 96, 64);
        w.surface->pop();
        w.surface->end_marked();
        figure.push(*mc);
    }
    tree.children.push_back(std::move(figure));
    w.surface->start_marked(ContentTag::Artifact);
    w.surface->push_translate(left + 300, 350);
    w.surface->draw_image(*decoration, 80, 40);
    w.surface->pop();
    w.surface->end_marked();

    // A paragraph with a web link.
    TagGroup linked(Tag::p());
    const float lx = left;
    const float lw = w.text(linked, sans, "Read more at", lx, 450, 11);
    TagGroup link(Tag::simple(TagKind::Link));
    const std::string target = "https://example.org/caf\xC3\xA9";
    // Starts 3 points after the measured end of the text before it, which leaves a gap the width
    // of a space without drawing one.
    const float tw = w.text(link, sans, "example.org", lx + lw + 3, 450, 11, {0, 0, 200});
    // The clickable area spans the measured width of the text and runs from 11 above the baseline
    // at 450 to 3 below it.
    auto annot = page1.add_link({{lx + lw + 3, 439, lx + lw + 3 + tw, 453}, target, target});
    // The Link group holds both the visible text and the annotation, which connects the clickable
    // area with its words in the structure.
    link.push(annot);
    linked.push(std::move(link));
    tree.children.push_back(std::move(linked));

    // A paragraph that continues on the next page.
    TagGroup across(Tag::p());
    // The group stays out of the tree for now, because it still has to take in a handle from page
    // 2. One paragraph can thus own content on two pages.
    w.text(across, sans, "This paragraph begins near the foot of the first page", left, 780, 11);
    w.text(across, sans, "and its second line is still on the first page,", left, 795, 11);
    w.surface->finish();
    page1.finish();

    // ---- page 2 ----
    Page page2 = w.doc.start_page(595, 842);
    // The surface of page 1 is finished, so the writer must point to the new one before the next
    // call.
    w.surface = &page2.surface();
    w.text(across, sans, "while its last line has moved to the second page.", left, 90, 11);
    tree.children.push_back(std::move(across));

    TagGroup h2cff(Tag::heading(2, "Another face"));
    w.text(h2cff, cff, "Another face", left, 130, 16);
    tree.children.push_back(std::move(h2cff));
    outline[0].children.push_back({"Another face", 1, {0, 114}, {}});

    TagGroup cffp(Tag::p());
    w.text(cffp, cff,
           "The final flourish of a fine CFF face: effi\xC2\xAD"
           "cient.",
           left, 155, 11);
    w.text(cffp, cff, "Accents in CFF: re\xCC\x81sume\xCC\x81 and A\xCC\x8A.", left, 170, 11);
    tree.children.push_back(std::move(cffp));

    // A note at the foot of the page, under a separator.
    w.rule(left, 760, left + 150);
    TagGroup note(Tag::simple(TagKind::Note));
    TagGroup np(Tag::p());
    w.text(np, sans, "1 A note about the sample.", left, 780, 9);
    note.push(std::move(np));
    tree.children.push_back(std::move(note));
    w.surface->finish();
    page2.finish();

    w.doc.set_tag_tree(std::move(tree));
    w.doc.set_outline(std::move(outline));
    // Serialising consumes the document, so pages, tags and outline must be complete by now.
    // Nothing is written to disk until it succeeds.
    auto bytes = std::move(w.doc).serialise();
    if (!bytes) {
        std::cerr << "pdf-sample: " << to_string(bytes.error()) << "\n";
        return 1;
    }
    std::ofstream pdf_out(argv[1], std::ios::binary);
    pdf_out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
    std::ofstream txt_out(argv[2], std::ios::binary);
    for (const auto& line : w.lines) {
        txt_out << line << "\n";
    }
    return pdf_out && txt_out ? 0 : 1;
}
