// The shell's commands on the document file: the open dialog, opening a document into the
// shell with what an open asks of the screen, Save, Save as with the dialog that asks again, and
// the save itself with its read-back check.

#include "files/files_internal.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/i18n.hpp"
#include "portal/file_chooser.hpp"
#include "screen_fonts_internal.hpp"
#include "shell/shell_internal.hpp"

#include <span>
#include <utility>

namespace lumo::shell {

namespace {

portal::FileFilter document_filter(const Shell& shell) {
    return portal::FileFilter{std::string(i18n::tr(shell.kind.kind_name)),
                              "*." + std::string(shell.kind.extension)};
}

void report_dialog_failure(Shell& shell, const portal::DialogError& error) {
    shell.error_notice = dialog_failure_text(error);
}

// A successful open replaces whatever was open, in this order.
void install_document(Shell& shell, gui::Frame& frame, Document document,
                      const std::filesystem::path& path, const files::FileStamp& stamp) {
    // The export on its way reads pictures from the package it replaces.
    finish_running_work(shell);
    pictures::clear_picture_textures(shell.picture_textures, frame);
    shell.document.reset();
    shell.document.emplace(std::move(document));
    shell.view.outline_request.reset();
    shell.view.pending_jump.reset();
    richedit::editor::reset(shell.editor);
    shell.find_highlights = find_bar::FindHighlights{};
    register_document_fonts(shell);
    shell.path = path;
    shell.on_disk = FileOnDisk{path, stamp, std::nullopt};
    shell.error_notice.reset();
    shell.document_just_opened = true;
    edit::clear_history(shell.history);
    shell.edit_mode = shell.settings.open_in_edit_mode;
}

// Whether the document's file changed on disk since this program last read or wrote it, in a way
// the user was not yet told about; telling them is part of the answer. A file that is gone or
// cannot be looked at is left to the write, which recreates it or reports why not.
bool changed_on_disk(Shell& shell) {
    if (!shell.on_disk || shell.on_disk->path != *shell.path) {
        return false;
    }
    const std::expected<files::FileStamp, files::OsError> now = files::stamp_of(*shell.path);
    if (!now || *now == shell.on_disk->stamp || *now == shell.on_disk->change_shown) {
        return false;
    }
    shell.on_disk->change_shown = *now;
    shell.error_notice = i18n::tr_named(
        "{file} was changed on disk by another program since it was opened or last saved. Save "
        "again to overwrite it with this version.",
        {{"file", files::display_name(*shell.path)}});
    return true;
}

} // namespace

std::string dialog_failure_text(const portal::DialogError& error) {
    if (error.kind == portal::DialogErrorKind::NoDialogAvailable) {
        return std::string(
            i18n::tr("No file dialog could be shown: neither the desktop portal nor zenity or "
                     "kdialog is available"));
    }
    return i18n::tr_named("The file dialog failed: {reason}", {{"reason", error.detail}});
}

void open_dialog(Shell& shell, gui::Frame& frame) {
    const portal::DialogResult chosen = portal::open_file(document_filter(shell));
    frame.drop_waiting_input();
    if (!chosen) {
        report_dialog_failure(shell, chosen.error());
        return;
    }
    if (*chosen) {
        open_document(shell, frame, **chosen);
    }
}

void open_document(Shell& shell, gui::Frame& frame, const std::filesystem::path& requested) {
    // The caller may pass the shell's own path, which a failure clears.
    const std::filesystem::path path = requested;
    const std::string file = files::display_name(path);

    std::expected<files::FileContents, files::OsError> read = files::read_file(path);
    if (!read) {
        // A file that cannot be read leaves everything as it was.
        shell.error_notice = i18n::tr_named("{file} could not be read: {reason}",
                                            {{"file", file}, {"reason", read.error().text()}});
        return;
    }
    std::expected<Document, DocumentError> loaded = package::load_document(read->bytes);
    std::string().swap(read->bytes);
    if (!loaded) {
        std::string message =
            i18n::tr_named("{file} could not be opened: {reason}",
                           {{"file", file}, {"reason", package::describe_error(loaded.error())}});
        close_document(shell, frame);
        shell.path.reset();
        shell.on_disk.reset();
        shell.error_notice = std::move(message);
        edit::clear_history(shell.history);
        return;
    }
    install_document(shell, frame, std::move(*loaded), path, read->stamp);
}

bool save_document(Shell& shell, const std::filesystem::path& requested) {
    if (!shell.document) {
        return false;
    }
    const std::filesystem::path target = requested;
    // Saving may move the package's parts, from which the export on its way reads its pictures.
    finish_running_work(shell);
    std::string reason;
    std::expected<std::string, DocumentError> built = package::save_to_bytes(*shell.document);
    if (!built) {
        reason = package::describe_error(built.error());
    } else if (auto written = files::write_file(
                   target, std::as_bytes(std::span(built->data(), built->size())));
               !written) {
        reason = written.error().text();
    } else {
        shell.on_disk = FileOnDisk{target, *written, std::nullopt};
        shell.history.saved_at = shell.history.undo.size();
        shell.error_notice.reset();
        return true;
    }
    shell.error_notice =
        i18n::tr_named("{file} could not be saved: {reason}",
                       {{"file", files::display_name(target)}, {"reason", reason}});
    return false;
}

bool save_document_as(Shell& shell, gui::Frame& frame) {
    std::optional<std::string> name;
    std::optional<std::filesystem::path> folder;
    if (shell.path) {
        name = files::display_name(*shell.path);
        folder = shell.path->parent_path();
    }
    const portal::FileFilter filter = document_filter(shell);
    const portal::DialogResult chosen = choose_save_path(
        [&filter, &frame](std::optional<std::string> current_name,
                          std::optional<std::filesystem::path> current_folder) {
            portal::DialogResult answer =
                portal::save_file(filter, std::move(current_name), std::move(current_folder));
            frame.drop_waiting_input();
            return answer;
        },
        std::move(name), std::move(folder), shell.kind.extension, shell.path);
    if (!chosen) {
        report_dialog_failure(shell, chosen.error());
        return false;
    }
    if (!*chosen) {
        return false;
    }
    if (!save_document(shell, **chosen)) {
        return false;
    }
    shell.path = **chosen;
    return true;
}

bool save_current(Shell& shell, gui::Frame& frame) {
    if (shell.path) {
        if (shell.document && changed_on_disk(shell)) {
            return false;
        }
        return save_document(shell, *shell.path);
    }
    return save_document_as(shell, frame);
}

void register_document_fonts(Shell& shell) {
    if (!shell.document || !shell.screen_text) {
        return;
    }
    std::vector<const Element*> roots{&shell.document->content};
    if (shell.document->styles) {
        roots.push_back(&*shell.document->styles);
    }
    shell.screen_text->fonts.set_definitions(
        screen_fonts::register_document_fonts(roots, shell.document->sheet));
}

portal::DialogResult choose_save_path(const SaveDialog& dialog,
                                      std::optional<std::string> current_name,
                                      std::optional<std::filesystem::path> folder,
                                      std::string_view extension,
                                      const std::optional<std::filesystem::path>& open_file) {
    for (;;) {
        portal::DialogResult chosen = dialog(current_name, folder);
        if (!chosen || !*chosen) {
            return chosen;
        }
        std::error_code error;
        if (std::filesystem::is_directory(**chosen, error)) {
            return chosen;
        }
        files::ExtendedPath extended = files::apply_extension_rule(**chosen, extension);
        std::error_code same_error;
        const bool own =
            open_file && std::filesystem::equivalent(extended.path, *open_file, same_error);
        const bool taken =
            extended.extension_added && !own && std::filesystem::exists(extended.path, error);
        if (!taken) {
            return std::optional<std::filesystem::path>(std::move(extended.path));
        }
        current_name = extended.path.filename().native();
        folder = extended.path.parent_path();
    }
}

} // namespace lumo::shell
