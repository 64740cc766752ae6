// The writer's own check of a document before it is written: what PDF/UA-1 asks of the
// structure tree, the marked content, the annotations, the metadata and the fonts.

#include "internal.hpp"

#include <set>

namespace pdf::detail {

namespace {

// Abbreviations are read letter by letter ("an LI"), words as words ("a Note").
std::string article(std::string_view name) {
    // Capitals beyond the first letter make a name an abbreviation, so "LBody" is read from its L
    // and gives "an LBody". "Lbl" and "Div" are too short for the word test and go by their
    // letters too, giving "an Lbl" and "a Div". The name must not be empty, because its first
    // character is read unconditionally.
    const bool word =
        name.size() > 3 &&
        name.substr(1).find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
    const std::string_view vowels = word ? "AEIOU" : "AEFHILMNORSX";
    const bool vowel = vowels.find(name[0]) != std::string_view::npos;
    return std::string(vowel ? "an " : "a ") + std::string(name);
}

// An empty string counts as blank too, since the search finds nothing in it. Only ASCII white
// space is considered; a no-break space makes the text non-blank.
bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// State of one pass over the tag tree. The three nested vectors are indexed by page and then by
// content or annotation number, and must be sized from the pages before walk() runs, because
// walk() takes their sizes as the limits for valid handles. The counts and the heading list are
// judged by check_document() once the whole tree has been visited.
struct Walker {
    DocumentData& d;
    std::vector<std::vector<int>> mcid_refs;
    std::vector<std::vector<int>> annot_refs;
    std::vector<std::vector<bool>> annot_in_link;
    std::vector<int> heading_levels;
    std::set<std::string> note_ids;
    std::set<std::string> reported;

    // Used for faults of structure that tend to repeat, such as the same wrong nesting in every
    // row of a table: each distinct text reaches the document's failures once.
    void fail_once(const std::string& text) {
        if (reported.insert(text).second) {
            d.fail(text);
        }
    }

    // Which parents a kind may have, and which children a kind may hold.
    void check_parent(TagKind kind, std::optional<TagKind> parent) {
        // Looks from the child at its parent, while the block after the switch looks from the
        // parent at its child. One misplaced element can therefore give two messages: a TD
        // directly in a Table is reported as not inside a TR, and the Table as holding a TD. No
        // parent means the top of the tree, which is named "the document".
        auto need = [&](std::initializer_list<TagKind> allowed, std::string_view want) {
            for (TagKind k : allowed) {
                if (parent && *parent == k) {
                    return;
                }
            }
            fail_once(article(kind_name(kind)) + " element is not inside " + std::string(want) +
                      " (its parent is " +
                      (parent ? article(kind_name(*parent)) : std::string("the document")) + ")");
        };
        switch (kind) {
        case TagKind::LI:
            need({TagKind::L}, "an L");
            break;
        case TagKind::Lbl:
            need({TagKind::LI}, "an LI");
            break;
        case TagKind::LBody:
            need({TagKind::LI}, "an LI");
            break;
        case TagKind::TR:
            need({TagKind::Table}, "a Table");
            break;
        case TagKind::TH:
        case TagKind::TD:
            need({TagKind::TR}, "a TR");
            break;
        default:
            break;
        }
        // Elements at the top of the tree have no parent whose contents could be restricted, so
        // they skip this half.
        if (parent) {
            const TagKind p = *parent;
            auto only = [&](std::initializer_list<TagKind> allowed, std::string_view want) {
                for (TagKind k : allowed) {
                    if (kind == k) {
                        return;
                    }
                }
                fail_once(article(kind_name(p)) + " element holds " + article(kind_name(kind)) +
                          " element; it may hold only " + std::string(want));
            };
            // A nested L is accepted beside LI because the switch above asks for no particular
            // parent of an L.
            if (p == TagKind::L) {
                only({TagKind::LI, TagKind::L}, "LI (or nested L) elements");
            } else if (p == TagKind::LI) {
                only({TagKind::Lbl, TagKind::LBody}, "Lbl and LBody elements");
            } else if (p == TagKind::Table) {
                only({TagKind::TR}, "TR elements");
            } else if (p == TagKind::TR) {
                only({TagKind::TH, TagKind::TD}, "TH and TD elements");
            }
        }
    }

    // Visits the group before its children, in order, so heading_levels ends up in reading order
    // whatever the depth of the headings. The parent is empty for the groups at the top of the
    // tree.
    void walk(const TagGroup& g, std::optional<TagKind> parent) {
        const Tag& t = g.tag;
        check_parent(t.kind, parent);
        switch (t.kind) {
        case TagKind::H:
            if (t.level == 0) {
                fail_once("a heading has level 0; levels start at 1 (H1)");
            }
            heading_levels.push_back(t.level);
            break;
        case TagKind::Figure:
            // Reported per Figure and not through fail_once(), so the number of messages tells how
            // many figures lack a text.
            if (!t.alt || blank(*t.alt)) {
                d.fail("a Figure has no text alternative (Alt)");
            }
            break;
        case TagKind::Note:
            // Notes without an ID are left out of the comparison, so several of them do not count
            // as duplicates.
            if (!t.id.empty() && !note_ids.insert(t.id).second) {
                d.fail("two Note elements have the same ID \"" + t.id + "\"");
            }
            break;
        case TagKind::TH:
        case TagKind::TD:
            if (t.col_span == 0 || t.row_span == 0) {
                fail_once("a table cell spans 0 rows or columns");
            }
            break;
        default:
            break;
        }
        for (const TagChild& child : g.children) {
            if (const auto* c = std::get_if<ContentHandle>(&child)) {
                // The page must be tested before the content number, since it selects the vector
                // whose size is read. A handle that fails here is skipped and counted nowhere. The
                // message gives the page from 1 but the content number from 0, as it is stored.
                if (c->page >= mcid_refs.size() || c->mcid >= mcid_refs[c->page].size()) {
                    d.fail("the tag tree refers to marked content " + std::to_string(c->mcid) +
                           " on page " + std::to_string(c->page + 1) + ", which was never drawn");
                    continue;
                }
                // The content is still counted below, so a misplaced piece is reported for its
                // place and not a second time as unreferenced.
                if (t.kind == TagKind::L || t.kind == TagKind::LI || t.kind == TagKind::Table ||
                    t.kind == TagKind::TR) {
                    fail_once(article(kind_name(t.kind)) +
                              " element holds content directly instead of through its parts");
                }
                ++mcid_refs[c->page][c->mcid];
            } else if (const auto* a = std::get_if<AnnotationHandle>(&child)) {
                if (a->page >= annot_refs.size() || a->index >= annot_refs[a->page].size()) {
                    d.fail("the tag tree refers to link annotation " +
                           std::to_string(a->index + 1) + " on page " +
                           std::to_string(a->page + 1) + ", which does not exist");
                    continue;
                }
                ++annot_refs[a->page][a->index];
                // Looks at the direct parent only: an annotation in a P that itself sits in a Link
                // is not marked as being in a Link.
                if (t.kind == TagKind::Link) {
                    annot_in_link[a->page][a->index] = true;
                }
            } else {
                // This group's kind becomes the parent that check_parent() sees for the nested
                // group.
                walk(std::get<TagGroup>(child), t.kind);
            }
        }
    }
};

} // namespace

std::string_view kind_name(TagKind kind) {
    switch (kind) {
    case TagKind::P:
        return "P";
    case TagKind::H:
        return "H";
    case TagKind::L:
        return "L";
    case TagKind::LI:
        return "LI";
    case TagKind::Lbl:
        return "Lbl";
    case TagKind::LBody:
        return "LBody";
    case TagKind::Table:
        return "Table";
    case TagKind::TR:
        return "TR";
    case TagKind::TH:
        return "TH";
    case TagKind::TD:
        return "TD";
    case TagKind::Figure:
        return "Figure";
    case TagKind::Div:
        return "Div";
    case TagKind::Note:
        return "Note";
    case TagKind::Link:
        return "Link";
    }
    // Reached only by a value outside the enumeration, as the switch covers every named kind.
    return "P";
}

// Collects failures in the document and returns nothing, carrying on after a failure so that one
// run reports as many as it can. Title, language and tagging are demanded only for PDF/UA-1; the
// structure is checked for any tagged document.
void check_document(DocumentData& d) {
    if (d.settings.pdf_ua1) {
        if (blank(d.metadata.title)) {
            d.fail("the document has no title");
        }
        if (blank(d.metadata.language)) {
            d.fail("the document has no language");
        }
        if (!d.settings.tagged) {
            d.fail("PDF/UA-1 needs a tagged document");
        }
    }
    // Without tagging there is no structure to compare with the pages, so the link descriptions
    // and headings are not checked either.
    if (!d.settings.tagged) {
        return;
    }
    Walker w{d, {}, {}, {}, {}, {}, {}};
    for (const PageData& p : d.pages) {
        // A page without content or links still adds its empty vectors, which keeps the first
        // index equal to the page index.
        w.mcid_refs.emplace_back(p.mcid_count, 0);
        w.annot_refs.emplace_back(p.annotations.size(), 0);
        w.annot_in_link.emplace_back(p.annotations.size(), false);
    }
    if (d.tree) {
        for (const TagGroup& g : d.tree->children) {
            w.walk(g, std::nullopt);
        }
    } else if (d.settings.pdf_ua1) {
        // Without PDF/UA-1 a missing tree is not a failure in itself, but content and links that
        // were drawn are still reported below, as their counts stay 0.
        d.fail("the document has no tag tree");
    }
    for (std::size_t p = 0; p < d.pages.size(); ++p) {
        const std::string page = "page " + std::to_string(p + 1) + ": ";
        for (std::size_t m = 0; m < w.mcid_refs[p].size(); ++m) {
            const int n = w.mcid_refs[p][m];
            if (n == 0) {
                d.fail(page + "marked content " + std::to_string(m) +
                       " (MCID) is not referenced by the tag tree");
            } else if (n > 1) {
                d.fail(page + "marked content " + std::to_string(m) + " (MCID) is referenced " +
                       std::to_string(n) + " times by the tag tree; it must be referenced once");
            }
        }
        for (std::size_t a = 0; a < w.annot_refs[p].size(); ++a) {
            const std::string annot = page + "link annotation " + std::to_string(a + 1);
            const int n = w.annot_refs[p][a];
            if (n == 0) {
                d.fail(annot + " is not in the tag tree (an untagged link)");
            } else if (n > 1) {
                d.fail(annot + " appears " + std::to_string(n) + " times in the tag tree");
            } else if (!w.annot_in_link[p][a]) {
                // Asked only of an annotation that appears exactly once; a missing or repeated one
                // has already been reported for that.
                d.fail(annot + " is not inside a Link element");
            }
            if (blank(d.pages[p].annotations[a].alt)) {
                d.fail(annot + " has no alternate description (Contents)");
            }
        }
    }
    // 0 means that no heading has been seen. H1 followed by H3 is a skip, while going back from H3
    // to H1 is allowed.
    int previous = 0;
    for (int level : w.heading_levels) {
        if (previous == 0 && level != 1) {
            d.fail("the first heading is H" + std::to_string(level) + "; headings start at H1");
        } else if (previous != 0 && level > previous + 1) {
            d.fail("heading levels skip from H" + std::to_string(previous) + " to H" +
                   std::to_string(level));
        }
        // Taken over even after a skip, so H1, H3, H4 gives one message and not two.
        previous = level;
    }
}

} // namespace pdf::detail
