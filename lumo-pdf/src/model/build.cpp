// The walk over the document body, and the list of pictures still lacking a description.

#include "model_internal.hpp"

namespace lumo::pdf::model {

using detail::is;

namespace {

// The first attribute has to read exactly "true"; the second counts by its mere presence, whatever
// it holds.
bool continues_numbering(const Element& list) {
    return xml::attribute(list.attributes, Ns::Text, "continue-numbering") == "true" ||
           xml::attribute(list.attributes, Ns::Text, "continue-list").has_value();
}

// Calls `visit` with every picture block, in model order.
template <class Visit>
void walk_pictures(const std::vector<Block>& blocks, Visit& visit) {
    for (const Block& block : blocks) {
        if (const auto* list = std::get_if<ListBlock>(&block)) {
            for (const ListItem& item : list->items) {
                walk_pictures(item.blocks, visit);
            }
        } else if (const auto* table = std::get_if<TableBlock>(&block)) {
            for (const auto& row : table->rows) {
                for (const CellBlock& cell : row) {
                    walk_pictures(cell.blocks, visit);
                }
            }
        } else if (const auto* picture = std::get_if<PictureBlock>(&block)) {
            visit(*picture);
        } else if (const auto* box = std::get_if<TextBoxBlock>(&block)) {
            walk_pictures(box->blocks, visit);
        } else if (const auto* note = std::get_if<NoteBlock>(&block)) {
            walk_pictures(note->blocks, visit);
        }
    }
}

} // namespace

Model build_model(const Document& document) {
    Model model;
    const std::optional<edit::ContentPath> body = edit::body_text_path(document.content);
    if (!body) {
        return model;
    }
    // The path found above holds two child indexes, one below the content root and one below that,
    // and both are followed here to reach the element.
    const Element& text =
        document.content.children[(*body)[0]].as_element().children[(*body)[1]].as_element();
    ModelContext context(document);
    context.path = *body;
    ListCounters counters;
    collect_blocks(context, text, model.blocks, counters);
    // Notes were gathered while the body was walked, so their blocks come after all body blocks.
    for (NoteBlock& note : context.notes) {
        model.blocks.emplace_back(std::move(note));
    }
    // The set holds paths, so a frame built several times in a repeated table cell counts once.
    model.left_out_pictures = context.left_out.size();
    return model;
}

void undescribed_pictures(const std::vector<Block>& blocks, std::vector<edit::ContentPath>& out) {
    // Seeding from `out` keeps paths gathered by an earlier call from being added again.
    std::set<edit::ContentPath> seen(out.begin(), out.end());
    auto visit = [&](const PictureBlock& picture) {
        if (picture.description.kind == edit::figure::PictureDescription::Kind::Missing &&
            seen.insert(picture.path).second) {
            out.push_back(picture.path);
        }
    };
    walk_pictures(blocks, visit);
}

void picture_uses(const std::vector<Block>& blocks, std::vector<PictureUse>& out) {
    // Unlike undescribed_pictures, this keeps duplicates: a picture in a cell built three times
    // gives three entries with one path.
    auto visit = [&](const PictureBlock& picture) { out.push_back({picture.path, picture.image}); };
    walk_pictures(blocks, visit);
}

void collect_blocks(ModelContext& context, const Element& container, std::vector<Block>& blocks,
                    ListCounters& counters) {
    detail::DepthGuard guard(context);
    if (!guard.ok) {
        return;
    }
    for (std::size_t i = 0; i < container.children.size(); ++i) {
        const Node& node = container.children[i];
        if (!node.is_element()) {
            continue;
        }
        const Element& child = node.as_element();
        // The index counts text nodes too, because a path step indexes `children` directly. Every
        // branch below must reach the pop, or later paths would be wrong.
        context.path.push_back(i);
        if (is(child, Ns::Text, "p") || is(child, Ns::Text, "h")) {
            paragraph_block(context, child, blocks);
        } else if (is(child, Ns::Text, "list")) {
            // Counters are shared with nested containers, so a list that continues can pick up
            // from one in an earlier section. Any other list starts afresh.
            if (!continues_numbering(child)) {
                counters.clear();
            }
            list_block(context, child, 0, std::nullopt, counters, blocks);
        } else if (is(child, Ns::Table, "table")) {
            // table_block returns a table even when its own guard refuses, so the same test is
            // made first to keep an empty table out of the blocks.
            if (context.depth < MAX_DEPTH) {
                blocks.emplace_back(table_block(context, child));
            }
        } else if (is(child, Ns::Draw, "frame")) {
            frame_block(context, child, blocks);
        } else if (edit::is_block_container(child)) {
            collect_blocks(context, child, blocks, counters);
        }
        context.path.pop_back();
    }
}

} // namespace lumo::pdf::model
