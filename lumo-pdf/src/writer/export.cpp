// The export driver: model, picture check, page geometry, fonts, layout, pagination, drawing,
// structure tree, outline, metadata and serialisation, in that order.

#include "lumo-core/xml.hpp"
#include "lumo-pdf/writer.hpp"

#include <cmath>
#include <iterator>
#include <set>
#include <utility>

namespace lumo::pdf::writer {

namespace {

constexpr float MIN_EXTENT = 72.0f;
constexpr std::string_view NO_LANGUAGE = "zxx";
constexpr std::string_view NO_COUNTRY = "none";

// At least MIN_EXTENT, also for a value that is not a number.
float at_least_minimum(float v) {
    return v >= MIN_EXTENT ? v : MIN_EXTENT;
}

// The language of styles.xml's default paragraph style; none when it states none.
std::optional<std::string> default_style_language(const Document& document) {
    if (!document.styles) {
        return std::nullopt;
    }
    const Element* styles = xml::find_child(*document.styles, Ns::Office, "styles");
    if (styles == nullptr) {
        return std::nullopt;
    }
    for (const Node& node : styles->children) {
        if (!node.is_element()) {
            continue;
        }
        const Element& style = node.as_element();
        if (!xml::has_name(style, Ns::Style, "default-style") ||
            xml::attribute(style.attributes, Ns::Style, "family") != "paragraph") {
            continue;
        }
        const Element* properties = xml::find_child(style, Ns::Style, "text-properties");
        if (properties == nullptr) {
            return std::nullopt;
        }
        const auto language = xml::attribute(properties->attributes, Ns::Fo, "language");
        if (!language || language->empty() || *language == NO_LANGUAGE) {
            return std::nullopt;
        }
        const auto country = xml::attribute(properties->attributes, Ns::Fo, "country");
        // An empty country would leave a tag ending in "-", which is no language tag.
        if (country && !country->empty() && *country != NO_COUNTRY) {
            return std::string(*language) + "-" + std::string(*country);
        }
        return std::string(*language);
    }
    return std::nullopt;
}

std::expected<PdfExport, ExportError> run_export(const Document& document, model::Model model,
                                                 const ExportOptions& options) {
    std::vector<edit::ContentPath> undescribed;
    model::undescribed_pictures(model.blocks, undescribed);
    if (!undescribed.empty()) {
        return std::unexpected(UndescribedPictures{std::move(undescribed)});
    }

    const PageLayout page = style::page_layout(document);
    const float left = page.margins.left.value_or(0);
    const float top = page.margins.top.value_or(0);
    const float content_height =
        at_least_minimum(page.height - top - page.margins.bottom.value_or(0));
    const float column_width = at_least_minimum(page.width - left - page.margins.right.value_or(0));

    // Kept to count, once written, the pictures whose pixels did not decode.
    std::vector<model::PictureUse> pictures;
    model::picture_uses(model.blocks, pictures);

    fonts::FontCache cache(lumo::fonts::system_fonts());
    layout::PdfLayoutState state(cache);
    state.max_picture_height = content_height;
    std::vector<layout::LaidBlock> laid;
    if (auto done =
            layout::layout_blocks(state, model.blocks, std::nullopt, left, column_width, laid);
        !done) {
        return std::unexpected(done.error());
    }
    model.blocks.clear();
    const std::vector<PageBlocks> pages =
        paginate(std::deque<layout::LaidBlock>(std::make_move_iterator(laid.begin()),
                                               std::make_move_iterator(laid.end())),
                 content_height);
    laid.clear();
    if (pages.size() > MAX_PAGES) {
        return std::unexpected(WriteFailed{"the document would need more than " +
                                           std::to_string(MAX_PAGES) + " pages"});
    }

    ::pdf::Document pdf(::pdf::Settings{});
    if (!std::isfinite(page.width) || !std::isfinite(page.height) || !(page.width > 0) ||
        !(page.height > 0)) {
        return std::unexpected(WriteFailed{"the page has no size"});
    }
    tags::ContentMap content(state.next_mcid);
    std::vector<OutlineItem> outline;
    draw_pages(pdf, pages, {page.width, page.height, top}, cache, content, outline);

    const std::string language = document_language(document, options);
    ::pdf::TagTree tree;
    tree.lang = language;
    for (std::size_t root : state.roots) {
        if (std::optional<::pdf::TagGroup> group =
                tags::build_tag_tree(state.nodes, root, content)) {
            tree.children.push_back(std::move(*group));
        }
    }
    state.nodes.clear();
    pdf.set_tag_tree(std::move(tree));
    pdf.set_outline(build_outline(outline));
    pdf.set_metadata({document_title(document, options), std::string(CREATOR), language});

    auto bytes = std::move(pdf).serialise();
    if (!bytes) {
        return std::unexpected(WriteFailed{::pdf::to_string(bytes.error())});
    }
    std::set<edit::ContentPath> unreadable;
    for (const model::PictureUse& use : pictures) {
        if (use.image.unreadable()) {
            unreadable.insert(use.path);
        }
    }
    return PdfExport{std::move(*bytes), std::move(cache.replacements),
                     model.left_out_pictures + unreadable.size()};
}

} // namespace

std::string document_language(const Document& document, const ExportOptions& options) {
    if (std::optional<std::string> language = default_style_language(document)) {
        return *language;
    }
    if (document.meta.language && !document.meta.language->empty()) {
        return *document.meta.language;
    }
    return options.language_fallback;
}

std::string document_title(const Document& document, const ExportOptions& options) {
    if (document.meta.title && !xml::trim_unicode_space(*document.meta.title).empty()) {
        return *document.meta.title;
    }
    return options.title_fallback;
}

std::expected<PdfExport, ExportError> export_pdf(const Document& document,
                                                 const ExportOptions& options) {
    try {
        return run_export(document, model::build_model(document), options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(WriteFailed{"there was not enough memory for the export"});
    }
}

std::expected<PdfExport, ExportError> export_pdf(const Document& document, model::Model model,
                                                 const ExportOptions& options) {
    try {
        return run_export(document, std::move(model), options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(WriteFailed{"there was not enough memory for the export"});
    }
}

} // namespace lumo::pdf::writer
