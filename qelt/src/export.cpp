// "Export as PDF/UA…" and the "Describe the pictures" dialog.

#include "qelt/export.hpp"

#include "export_internal.hpp"
#include "gui/accessible.hpp"
#include "gui/panels.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-pdf/export_messages.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/writer.hpp"
#include "lumo-ui/files.hpp"
#include "lumo-ui/i18n.hpp"
#include "portal/file_chooser.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <memory>
#include <utility>

namespace qelt::pdf_export {

using namespace lumo;
using shell::PictureToDescribe;

namespace {

// The file name of `path` when its last component is one (a file name never holds a "/"; the
// display name of anything else is the whole path).
std::optional<std::string> file_name(const std::filesystem::path& path) {
    std::string name = files::display_name(path);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

// The stem of a file name: up to its last "."; the whole name when it has none or its only "."
// is the first character.
std::string stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

void error_notice(std::optional<shell::Notice>& incoming, std::string text) {
    incoming = shell::Notice{shell::NoticeKind::Error, std::move(text)};
}

} // namespace

std::string title_fallback(const std::optional<std::filesystem::path>& path) {
    if (path) {
        if (const std::optional<std::string> name = file_name(*path)) {
            std::string title = stem(*name);
            // A blank title would be no title at all in the PDF.
            if (!xml::trim_unicode_space(title).empty()) {
                return title;
            }
        }
    }
    return std::string(i18n::tr("Untitled"));
}

std::string language_fallback(const std::optional<std::string>& interface_language) {
    if (!interface_language || interface_language->empty() || *interface_language == "c" ||
        *interface_language == "posix") {
        return "en";
    }
    return *interface_language;
}

std::string exported_text(std::string_view file, const lumo::pdf::writer::PdfExport& exported) {
    std::string text = i18n::tr_named("Exported {file} as PDF/UA.", {{"file", file}});
    for (const lumo::pdf::fonts::FontReplacement& replacement : exported.replacements) {
        text += ' ';
        text += i18n::tr_named("{family} may not be embedded, so {used} was used instead.",
                               {{"family", replacement.family}, {"used", replacement.used}});
    }
    if (exported.left_out_pictures > 0) {
        text += ' ';
        text += i18n::tr("Some pictures could not be read and were left out.");
    }
    return text;
}

std::string progress_text(std::string_view file, std::size_t pages) {
    return i18n::tr_named("Exporting {file} as PDF/UA: page {page}…",
                          {{"file", file}, {"page", std::to_string(pages + 1)}});
}

namespace {

// An export whose target is chosen, on its way.
struct ExportInProgress {
    lumo::pdf::writer::ExportJob job;
    std::filesystem::path target;
    std::string file;  // the target's display name
    bool made = false; // the PDF is made; the file is written in the next slice
};

// The written file's outcome, or why there is none.
shell::Notice write_exported(const ExportInProgress& run,
                             const lumo::pdf::writer::PdfExport& exported) {
    const std::vector<std::uint8_t>& bytes = exported.pdf;
    if (auto written = files::write_file_atomically(
            run.target, std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
        !written) {
        return {shell::NoticeKind::Error,
                lumo::pdf::messages::write_failure_text(run.file, written.error().text())};
    }
    return {shell::NoticeKind::Info, exported_text(run.file, exported)};
}

// Works on the export until `deadline`; once the PDF is made, writes the file and leaves the
// outcome in `incoming`. False once the export is over, with or without a file.
bool export_slice(ExportInProgress& run, std::optional<shell::Notice>& incoming,
                  std::chrono::steady_clock::time_point deadline) {
    if (!run.made) {
        const auto made = lumo::pdf::writer::continue_export(run.job, deadline);
        if (!made) {
            error_notice(incoming, lumo::pdf::messages::export_error_text(made.error()));
            return false;
        }
        if (!*made) {
            return true;
        }
        run.made = true;
        // A large file takes a while to write and to reach the disk: not in a slice whose time
        // is up.
        if (std::chrono::steady_clock::now() >= deadline) {
            return true;
        }
    }
    const auto exported = lumo::pdf::writer::finish_export(std::move(run.job));
    if (!exported) {
        error_notice(incoming, lumo::pdf::messages::export_error_text(exported.error()));
        return false;
    }
    incoming = write_exported(run, *exported);
    return false;
}

std::string progress_of(const std::string& file, const lumo::pdf::writer::ExportJob& job) {
    const lumo::pdf::writer::ExportProgress progress = lumo::pdf::writer::export_progress(job);
    // Once every page is drawn the notice stays on the last one while the file is written.
    if (progress.writing && progress.pages > 0) {
        return progress_text(file, progress.pages - 1);
    }
    return progress_text(file, progress.pages);
}

// export_pdf_ua with the document's layout model when the caller built one for its picture
// check; without one the document is read once the target is known. With `running`, the export
// goes on there a slice per frame (each at most `slice` long); without, it is done at once.
void ask_and_export(std::optional<shell::Notice>& incoming, const Document& document,
                    std::optional<lumo::pdf::model::Model> model,
                    const std::optional<std::filesystem::path>& path,
                    const shell::SaveDialog& dialog, std::optional<shell::SlicedWork>* running,
                    std::chrono::milliseconds slice) {
    const std::string title = title_fallback(path);
    std::optional<std::filesystem::path> folder;
    if (path) {
        folder = path->parent_path();
    }
    const portal::DialogResult chosen =
        shell::choose_save_path(dialog, title + ".pdf", std::move(folder), "pdf");
    if (!chosen) {
        error_notice(incoming, shell::dialog_failure_text(chosen.error()));
        return;
    }
    if (!*chosen) {
        return;
    }
    const lumo::pdf::writer::ExportOptions options{title,
                                                   language_fallback(i18n::interface_language())};
    auto job = lumo::pdf::writer::start_export(
        document, model ? std::move(*model) : lumo::pdf::model::build_model(document), options);
    if (!job) {
        error_notice(incoming, lumo::pdf::messages::export_error_text(job.error()));
        return;
    }
    auto run = std::make_shared<ExportInProgress>(
        ExportInProgress{std::move(*job), **chosen, files::display_name(**chosen)});
    if (running == nullptr) {
        export_slice(*run, incoming, std::chrono::steady_clock::time_point::max());
        return;
    }
    // The first slice runs at once, so that a short document is exported in this frame as ever.
    if (!export_slice(*run, incoming, std::chrono::steady_clock::now() + slice)) {
        return;
    }
    shell::SlicedWork work;
    work.progress = progress_of(run->file, run->job);
    work.slice = [run, slice](std::optional<shell::Notice>& notice, std::string& progress) {
        const bool more = export_slice(*run, notice, std::chrono::steady_clock::now() + slice);
        if (more) {
            progress = progress_of(run->file, run->job);
        }
        return more;
    };
    incoming = shell::Notice{shell::NoticeKind::Info, work.progress};
    *running = std::move(work);
}

// The frame paths of the pictures that say neither what they show nor that they are decoration.
std::vector<edit::ContentPath> undescribed(const lumo::pdf::model::Model& model) {
    std::vector<edit::ContentPath> paths;
    lumo::pdf::model::undescribed_pictures(model.blocks, paths);
    return paths;
}

// One row per frame path, the path taken from office:text.
std::vector<PictureToDescribe> rows_of(const Document& document,
                                       const std::vector<edit::ContentPath>& paths) {
    const std::size_t body_depth =
        edit::body_text_path(document.content).value_or(edit::ContentPath{}).size();
    std::vector<PictureToDescribe> rows;
    rows.reserve(paths.size());
    for (const edit::ContentPath& path : paths) {
        PictureToDescribe row;
        row.path.assign(path.begin() +
                            static_cast<std::ptrdiff_t>(std::min(body_depth, path.size())),
                        path.end());
        if (const Element* frame = xml::element_at(document.content, path)) {
            if (const Element* image = xml::find_child(*frame, Namespace(Ns::Draw), "image")) {
                if (auto href = xml::attribute(image->attributes, Namespace(Ns::Xlink), "href")) {
                    row.link = std::string(*href);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

void export_pdf_ua(std::optional<shell::Notice>& incoming, const Document& document,
                   const std::optional<std::filesystem::path>& path,
                   const shell::SaveDialog& dialog) {
    ask_and_export(incoming, document, std::nullopt, path, dialog, nullptr, {});
}

void export_pdf_ua(std::optional<shell::Notice>& incoming,
                   std::optional<shell::SlicedWork>& running, const Document& document,
                   const std::optional<std::filesystem::path>& path,
                   const shell::SaveDialog& dialog, std::chrono::milliseconds slice) {
    ask_and_export(incoming, document, std::nullopt, path, dialog, &running, slice);
}

std::vector<PictureToDescribe>
export_when_described(std::optional<shell::Notice>& incoming, const Document& document,
                      const std::optional<std::filesystem::path>& path,
                      const shell::SaveDialog& dialog) {
    lumo::pdf::model::Model model = lumo::pdf::model::build_model(document);
    const std::vector<edit::ContentPath> paths = undescribed(model);
    if (!paths.empty()) {
        return rows_of(document, paths);
    }
    ask_and_export(incoming, document, std::move(model), path, dialog, nullptr, {});
    return {};
}

std::vector<PictureToDescribe>
export_when_described(std::optional<shell::Notice>& incoming,
                      std::optional<shell::SlicedWork>& running, const Document& document,
                      const std::optional<std::filesystem::path>& path,
                      const shell::SaveDialog& dialog, std::chrono::milliseconds slice) {
    lumo::pdf::model::Model model = lumo::pdf::model::build_model(document);
    const std::vector<edit::ContentPath> paths = undescribed(model);
    if (!paths.empty()) {
        return rows_of(document, paths);
    }
    ask_and_export(incoming, document, std::move(model), path, dialog, &running, slice);
    return {};
}

shell::SaveDialog desktop_save_dialog() {
    return [](std::optional<std::string> name, std::optional<std::filesystem::path> folder) {
        const portal::FileFilter filter{std::string(i18n::tr("PDF/UA document")), "*.pdf"};
        return portal::save_file(filter, std::move(name), std::move(folder));
    };
}

shell::SaveDialog desktop_save_dialog(gui::Frame& frame) {
    return [&frame, dialog = desktop_save_dialog()](std::optional<std::string> name,
                                                    std::optional<std::filesystem::path> folder) {
        portal::DialogResult answer = dialog(std::move(name), std::move(folder));
        frame.drop_waiting_input();
        return answer;
    };
}

void export_pdf_ua(std::optional<shell::Notice>& incoming, const Document& document,
                   const std::optional<std::filesystem::path>& path) {
    export_pdf_ua(incoming, document, path, desktop_save_dialog());
}

// --- the pictures to describe ------------------------------------------------------------

std::vector<PictureToDescribe> pictures_to_describe(const Document& document) {
    return rows_of(document, undescribed(lumo::pdf::model::build_model(document)));
}

edit::EditResult apply_descriptions(Document& document, EditHistory& history,
                                    const std::vector<PictureToDescribe>& rows) {
    edit::StepRecording step = edit::begin_step(document.content, std::nullopt);
    for (const PictureToDescribe& row : rows) {
        // Found again for every row: a style element made in front of office:body moves it.
        std::optional<edit::ContentPath> path = edit::body_text_path(document.content);
        edit::EditResult applied = std::unexpected(edit::EditRefusal::NothingToEdit);
        if (path) {
            path->insert(path->end(), row.path.begin(), row.path.end());
            edit::watch_node(step, *path);
            applied = row.decorative
                          ? edit::figure::set_decorative(document.content, *path, document.sheet)
                          : edit::figure::set_title(document.content, *path,
                                                    xml::trim_unicode_space(row.description));
        }
        if (!applied) {
            // Earlier rows are taken back too, and the styles they filed with them.
            edit::cancel_step(std::move(step), document);
            return applied;
        }
    }
    edit::commit_step(history, std::move(step), true);
    return {};
}

// --- the dialog's decisions --------------------------------------------------------------

bool is_answered(const PictureToDescribe& row) {
    return row.decorative || !xml::trim_unicode_space(row.description).empty();
}

bool all_answered(const std::vector<PictureToDescribe>& rows) {
    return std::all_of(rows.begin(), rows.end(), is_answered);
}

void mark_rest_as_decoration(std::vector<PictureToDescribe>& rows) {
    for (PictureToDescribe& row : rows) {
        if (xml::trim_unicode_space(row.description).empty()) {
            row.decorative = true;
        }
    }
}

Answer decide_answer(bool export_clicked, bool cancel_clicked, bool escape_pressed) {
    if (cancel_clicked || escape_pressed) {
        return Answer::Cancel;
    }
    return export_clicked ? Answer::Export : Answer::None;
}

ThumbnailSize thumbnail_size(int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float scale = std::min({1.0f, THUMBNAIL_MAX_WIDTH / w, THUMBNAIL_MAX_HEIGHT / h});
    return {w * scale, h * scale};
}

// --- the dialog ------------------------------------------------------------------------

void picture_thumbnail(const gui::Texture& texture, ThumbnailSize size, gui::Frame& frame) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size.width, size.height));
    frame.paint_texture(ImGui::GetWindowDrawList(), texture, min,
                        ImVec2(min.x + size.width, min.y + size.height));
}

void picture_description_row(PictureToDescribe& row, gui::Frame& frame) {
    ImGui::BeginGroup();
    // The text stays while the picture is marked as decoration; it comes back when unticked.
    ImGui::BeginDisabled(row.decorative);
    ImGui::SetNextItemWidth(FIELD_WIDTH);
    const std::string_view hint = i18n::tr("What the picture shows");
    ImGui::InputTextWithHint("##description", hint.data(), &row.description);
    gui::describe_item(frame, a11y::Role::Entry, hint,
                       {.states = {.disabled = row.decorative, .editable = !row.decorative},
                        .text = row.description});
    ImGui::EndDisabled();
    gui::described_check_box(frame, i18n::tr("Decoration only"), "decorative", row.decorative);
    ImGui::EndGroup();
}

void picture_list(std::vector<PictureToDescribe>& rows, pictures::PictureTextureCache& cache,
                  gui::Frame& frame, const Document& document) {
    struct Thumbnail {
        std::optional<gui::Texture> texture;
        ThumbnailSize size;
    };
    std::vector<Thumbnail> thumbnails;
    thumbnails.reserve(rows.size());
    // The list is as high as its rows, up to its limit; beyond that it scrolls.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float fields = 2.0f * ImGui::GetFrameHeight() + spacing;
    float height = 0;
    for (const PictureToDescribe& row : rows) {
        // The thumbnail's size comes from the picture's header, so a texture the cache had to
        // make smaller still fills it; the texture is uploaded at that size, not the picture's.
        Thumbnail thumbnail;
        if (row.link) {
            if (const std::optional<pictures::PixelSize> size =
                    pictures::picture_size(cache, frame, document, *row.link)) {
                thumbnail.size = thumbnail_size(
                    static_cast<int>(std::min<std::uint32_t>(size->width, INT32_MAX)),
                    static_cast<int>(std::min<std::uint32_t>(size->height, INT32_MAX)));
                thumbnail.texture = pictures::picture_texture(
                    cache, frame, document, *row.link,
                    pictures::drawn_pixels(ImVec2(thumbnail.size.width, thumbnail.size.height)));
            }
        }
        const float picture = thumbnail.texture ? thumbnail.size.height : 0;
        height += std::max(picture, fields) + (thumbnails.empty() ? 0 : spacing);
        thumbnails.push_back(std::move(thumbnail));
    }
    ImGui::BeginChild("##pictures",
                      ImVec2(DIALOG_WIDTH, std::min(std::ceil(height), LIST_MAX_HEIGHT)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (thumbnails[i].texture) {
            picture_thumbnail(*thumbnails[i].texture, thumbnails[i].size, frame);
            ImGui::SameLine();
        }
        picture_description_row(rows[i], frame);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void describe_pictures_buttons(std::vector<PictureToDescribe>& rows, Answer& answer,
                               gui::Frame& frame) {
    ImGui::BeginDisabled(!all_answered(rows));
    const bool export_clicked = gui::described_button(frame, i18n::tr("Export"), "export");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (gui::described_button(frame, i18n::tr("Mark the rest as decoration"), "mark-rest")) {
        mark_rest_as_decoration(rows);
    }
    ImGui::SameLine();
    const bool cancel_clicked = gui::described_button(frame, i18n::tr("Cancel"), "cancel");
    answer = decide_answer(export_clicked, cancel_clicked, frame.key_pressed(SDLK_ESCAPE));
}

void describe_pictures_dialog(shell::DescribePicturesState& state, Answer& answer,
                              pictures::PictureTextureCache& cache, gui::Frame& frame,
                              const Document& document) {
    const std::string_view title = i18n::tr("Describe the pictures");
    gui::open_window_node(frame, a11y::Role::Dialog, title, {.modal = true});
    ImGui::Dummy(ImVec2(DIALOG_WIDTH, 0));
    ImGui::PushFont(gui::bold_font());
    gui::described_text(frame, title);
    ImGui::PopFont();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + DIALOG_WIDTH);
    gui::described_text(frame, i18n::tr("A PDF/UA file says what each picture shows to someone "
                                        "who cannot see it, or that it is decoration and shows "
                                        "nothing they need. These pictures say neither yet."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, LIST_SPACING));
    picture_list(state.rows, cache, frame, document);
    ImGui::Dummy(ImVec2(0, LIST_SPACING));
    describe_pictures_buttons(state.rows, answer, frame);
    gui::close_node(frame);
}

} // namespace qelt::pdf_export
