// The export driver: model, picture check, page geometry, fonts, layout, pagination, drawing,
// structure tree, outline, metadata and serialisation, in that order, each in steps.

#include "lumo-core/xml.hpp"
#include "lumo-pdf/writer.hpp"

#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace lumo::pdf::writer {

namespace {

constexpr float MIN_EXTENT = 72.0f;
constexpr std::string_view NO_LANGUAGE = "zxx";
constexpr std::string_view NO_COUNTRY = "none";
// The children of the tag tree converted in one step: a few milliseconds' work.
constexpr std::size_t TREE_CHILDREN_AT_ONCE = 16384;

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

// The part of the body a job lays out next: a top-level block, a long paragraph perhaps only
// partly.
struct BlockInProgress {
    layout::ParagraphCursor paragraph;
    bool break_owed = false; // a page break goes before the block's first laid block
    bool laid_any = false;
};

} // namespace

struct ExportJobState {
    model::Model model;
    std::string title;
    std::string language;
    PageGeometry geometry;
    float left = 0;
    float column_width = 0;
    // The font cache is referred to by the layout state, so both stay where they were made.
    std::unique_ptr<fonts::FontCache> cache;
    std::unique_ptr<layout::PdfLayoutState> layout;
    Paginator paginator;
    ::pdf::Document pdf{::pdf::Settings{}};
    tags::ContentMap content;
    std::vector<OutlineItem> outline;
    // Kept to count, once written, the pictures whose pixels did not decode.
    std::vector<model::PictureUse> pictures;
    std::vector<layout::LaidBlock> laid;
    std::size_t next_block = 0;
    std::optional<BlockInProgress> current;
    bool drawn = false; // every page is drawn
    // Then the tag tree, a top-level group at a time, and the file's serialisation.
    ::pdf::TagTree tree;
    std::size_t next_root = 0;
    std::optional<tags::TagTreeBuild> root_build; // of the root next_root
    std::optional<::pdf::Serialiser> serialiser;
    bool done = false; // the file is written
    bool failed = false;
};

namespace {

// Hands the blocks laid so far to the pagination and draws each page it fills.
void draw_laid(ExportJobState& job, bool last) {
    for (layout::LaidBlock& block : job.laid) {
        if (job.current && !job.current->laid_any) {
            job.current->laid_any = true;
            if (job.current->break_owed) {
                block.break_before = true;
            }
        }
        job.paginator.queue.push_back(std::move(block));
    }
    job.laid.clear();
    paginate_more(job.paginator, last, [&job](PageBlocks&& page) {
        draw_page(job.pdf, page, job.geometry, *job.cache, job.content, job.outline);
    });
}

// Lays out the next slice of the body: a top-level block, or a window of a long paragraph.
layout::LayoutResult lay_next(ExportJobState& job) {
    layout::PdfLayoutState& state = *job.layout;
    model::Block& block = job.model.blocks[job.next_block];
    if (!job.current) {
        job.current.emplace();
        job.current->break_owed = std::exchange(state.break_pending, false);
    }
    bool finished = true;
    if (auto* paragraph = std::get_if<model::ParagraphBlock>(&block)) {
        if (auto done = layout::layout_paragraph_part(state, *paragraph, std::nullopt, std::nullopt,
                                                      job.left, job.column_width,
                                                      job.current->paragraph, job.laid);
            !done) {
            return done;
        }
        finished = job.current->paragraph.done;
    } else if (auto done = layout::layout_blocks(state, std::span(&block, 1), std::nullopt,
                                                 job.left, job.column_width, job.laid);
               !done) {
        return done;
    }
    draw_laid(job, false);
    if (finished) {
        // What layout_blocks does between blocks: a break owed to a block that laid nothing
        // passes on to the next, and a paragraph's break after it is owed to the next.
        if (job.current->break_owed && !job.current->laid_any) {
            state.break_pending = true;
        }
        if (const auto* paragraph = std::get_if<model::ParagraphBlock>(&block);
            paragraph && paragraph->break_after) {
            state.break_pending = true;
        }
        // Laid out: its text and pictures are not needed any more.
        block = model::Block(model::ParagraphBlock{});
        job.current.reset();
        ++job.next_block;
    }
    return {};
}

std::expected<ExportJob, ExportError> start(const Document& document, model::Model model,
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
    if (!std::isfinite(page.width) || !std::isfinite(page.height) || !(page.width > 0) ||
        !(page.height > 0)) {
        return std::unexpected(WriteFailed{"the page has no size"});
    }

    auto job = std::make_unique<ExportJobState>();
    job->model = std::move(model);
    model::picture_uses(job->model.blocks, job->pictures);
    job->title = document_title(document, options);
    job->language = document_language(document, options);
    job->geometry = {page.width, page.height, top};
    job->left = left;
    job->column_width = column_width;
    job->cache = std::make_unique<fonts::FontCache>(lumo::fonts::system_fonts());
    job->layout = std::make_unique<layout::PdfLayoutState>(*job->cache);
    job->layout->max_picture_height = content_height;
    // Every block of the body makes at least one structure node and a root, and a node is large:
    // room for them at once rather than moving them all at every doubling.
    job->layout->nodes.reserve(job->model.blocks.size());
    job->layout->roots.reserve(job->model.blocks.size());
    job->paginator.height = content_height;
    return ExportJob(std::move(job));
}

// The tag tree's next part of a top-level group; once they are all built, the writer's document
// is complete and handed on to be serialised.
void build_tree_part(ExportJobState& job) {
    layout::PdfLayoutState& state = *job.layout;
    if (job.next_root < state.roots.size()) {
        if (!job.root_build) {
            job.root_build = tags::start_tag_tree(state.nodes, state.roots[job.next_root]);
        }
        if (tags::continue_tag_tree(state.nodes, job.content, *job.root_build,
                                    TREE_CHILDREN_AT_ONCE)) {
            if (job.root_build->result) {
                job.tree.children.push_back(std::move(*job.root_build->result));
            }
            job.root_build.reset();
            ++job.next_root;
        }
        return;
    }
    state.nodes = {};
    job.content = {};
    job.tree.lang = job.language;
    job.pdf.set_tag_tree(std::move(job.tree));
    job.pdf.set_outline(build_outline(job.outline));
    job.pdf.set_metadata({job.title, std::string(CREATOR), job.language});
    job.serialiser.emplace(std::move(job.pdf));
}

std::expected<bool, ExportError> step(ExportJobState& job,
                                      std::chrono::steady_clock::time_point deadline) {
    while (!job.done) {
        if (!job.drawn) {
            if (job.next_block < job.model.blocks.size()) {
                if (auto done = lay_next(job); !done) {
                    return std::unexpected(done.error());
                }
            } else {
                draw_laid(job, true);
                job.drawn = true;
            }
            if (job.paginator.stopped || job.paginator.pages > MAX_PAGES) {
                return std::unexpected(WriteFailed{"the document would need more than " +
                                                   std::to_string(MAX_PAGES) + " pages"});
            }
        } else if (!job.serialiser) {
            build_tree_part(job);
        } else {
            // The serialisation goes on until the deadline, or ends the slice early before a
            // long step, which then begins the next slice.
            job.done = job.serialiser->continue_serialise(deadline);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    return job.done;
}

std::expected<PdfExport, ExportError> finish(ExportJobState& job) {
    auto bytes = std::move(*job.serialiser).finish();
    if (!bytes) {
        return std::unexpected(WriteFailed{::pdf::to_string(bytes.error())});
    }
    std::set<edit::ContentPath> unreadable;
    for (const model::PictureUse& use : job.pictures) {
        if (use.image.unreadable()) {
            unreadable.insert(use.path);
        }
    }
    return PdfExport{std::move(*bytes), std::move(job.cache->replacements),
                     job.model.left_out_pictures + unreadable.size()};
}

// Exceptions of the allocator end the export with a failure, never the program.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return std::unexpected(WriteFailed{"there was not enough memory for the export"});
    }
}

std::expected<PdfExport, ExportError> run_export(const Document& document, model::Model model,
                                                 const ExportOptions& options) {
    auto job = start(document, std::move(model), options);
    if (!job) {
        return std::unexpected(job.error());
    }
    if (auto done = step(*job->state, std::chrono::steady_clock::time_point::max()); !done) {
        return std::unexpected(done.error());
    }
    return finish(*job->state);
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
    return guarded([&] { return run_export(document, model::build_model(document), options); });
}

std::expected<PdfExport, ExportError> export_pdf(const Document& document, model::Model model,
                                                 const ExportOptions& options) {
    return guarded([&] { return run_export(document, std::move(model), options); });
}

ExportJob::ExportJob() = default;
ExportJob::ExportJob(std::unique_ptr<ExportJobState> s) : state(std::move(s)) {}
ExportJob::ExportJob(ExportJob&&) noexcept = default;
ExportJob& ExportJob::operator=(ExportJob&&) noexcept = default;
ExportJob::~ExportJob() = default;

std::expected<ExportJob, ExportError> start_export(const Document& document, model::Model model,
                                                   const ExportOptions& options) {
    return guarded([&] { return start(document, std::move(model), options); });
}

std::expected<bool, ExportError> continue_export(ExportJob& job,
                                                 std::chrono::steady_clock::time_point deadline) {
    if (!job.state || job.state->failed) {
        return std::unexpected(WriteFailed{"the export was ended"});
    }
    auto done = guarded([&] { return step(*job.state, deadline); });
    if (!done) {
        job.state->failed = true;
    }
    return done;
}

ExportProgress export_progress(const ExportJob& job) {
    if (!job.state) {
        return {};
    }
    const ExportJobState& state = *job.state;
    ExportProgress progress{state.paginator.pages, state.next_block, state.model.blocks.size()};
    progress.writing = state.drawn;
    if (state.serialiser) {
        progress.written = state.serialiser->progress();
    }
    return progress;
}

std::expected<PdfExport, ExportError> finish_export(ExportJob job) {
    if (!job.state || !job.state->done || job.state->failed) {
        return std::unexpected(WriteFailed{"the export was not finished"});
    }
    return guarded([&] { return finish(*job.state); });
}

} // namespace lumo::pdf::writer
