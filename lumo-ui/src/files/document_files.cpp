// The shell's side of the document file: the open dialog, opening a document into the shell,
// Save, Save as and the save itself with its read-back check.

#include "lumo-core/package.hpp"
#include "lumo-ui/edit_history.hpp"
#include "lumo-ui/files.hpp"
#include "lumo-ui/i18n.hpp"
#include "lumo-ui/open_save.hpp"
#include "lumo-ui/shell.hpp"
#include "portal/file_chooser.hpp"

#include <utility>

namespace lumo::files {

namespace {

// Connects the file dialogs, the package reader and writer and the shell's state; outcomes reach
// the user through shell.error_notice, not exceptions. An open runs from the dialog through
// reading and parsing to install_document, which swaps the shell's state. A save turns the open
// document into bytes and writes them atomically. Save as picks a path first and then runs the
// same save. A cancelled dialog changes nothing.
portal::FileFilter document_filter(const shell::Shell& shell) {
    // The extension is held without its dot: "abc" gives the pattern "*.abc".
    return portal::FileFilter{std::string(i18n::tr(shell.kind.kind_name)),
                              "*." + std::string(shell.kind.extension)};
}

void report_dialog_failure(shell::Shell& shell, const portal::DialogError& error) {
    if (error.kind == portal::DialogErrorKind::NoDialogAvailable) {
        shell.error_notice = std::string(i18n::tr(
            "No file dialog could be shown: neither the desktop portal nor zenity or kdialog "
            "is available"));
    } else {
        shell.error_notice =
            i18n::tr_named("The file dialog failed: {reason}", {{"reason", error.detail}});
    }
}

// A successful open replaces whatever was open, in this order.
void install_document(shell::Shell& shell, gui::Frame& frame, Document document,
                      const std::filesystem::path& path) {
    shell::clear_picture_textures(shell.picture_textures, frame);
    shell.document.reset();
    shell.document.emplace(std::move(document));
    // Both were made against the old document and must not be applied to the new one.
    shell.view.outline_request.reset();
    shell.view.pending_jump.reset();
    shell::reset_editor(shell.editor);
    shell.find_highlights = shell::FindHighlights{};
    // Takes only the shell, so the new document must already be in place.
    shell::register_document_fonts(shell);
    shell.path = path;
    shell.error_notice.reset();
    shell.document_just_opened = true;
    edit::clear_history(shell.history);
    shell.edit_mode = shell.settings.open_in_edit_mode;
}

} // namespace

void open_dialog(shell::Shell& shell, gui::Frame& frame) {
    const portal::DialogResult chosen = portal::open_file(document_filter(shell));
    // Two layers: the outer result fails when the dialog itself failed, while an empty inner value
    // means the user chose nothing.
    if (!chosen) {
        report_dialog_failure(shell, chosen.error());
        return;
    }
    if (*chosen) {
        open_document(shell, frame, **chosen);
    }
}

// An unreadable file keeps the current document, but one that reads and does not parse closes it.
void open_document(shell::Shell& shell, gui::Frame& frame, const std::filesystem::path& requested) {
    // The caller may pass the shell's own path, which a failure clears.
    const std::filesystem::path path = requested;
    const std::string file = display_name(path);

    std::expected<std::string, std::string> bytes = read_whole_file(path);
    if (!bytes) {
        // A file that cannot be read leaves everything as it was.
        shell.error_notice = i18n::tr_named("{file} could not be read: {reason}",
                                            {{"file", file}, {"reason", bytes.error()}});
        return;
    }
    std::expected<Document, DocumentError> loaded = package::load_document(*bytes);
    // Frees the raw bytes, which clear() could keep allocated, before the install. The loaded
    // document must hold no views into them.
    std::string().swap(*bytes);
    if (!loaded) {
        std::string message =
            i18n::tr_named("{file} could not be opened: {reason}",
                           {{"file", file}, {"reason", package::describe_error(loaded.error())}});
        shell::close_document(shell, frame);
        // With no path left, a later Save cannot aim at the file that failed to open.
        shell.path.reset();
        shell.error_notice = std::move(message);
        edit::clear_history(shell.history);
        return;
    }
    install_document(shell, frame, std::move(*loaded), path);
}

// Returns false without a notice when no document is open. It never changes shell.path; that is
// left to save_document_as.
bool save_document(shell::Shell& shell, const std::filesystem::path& requested) {
    if (!shell.document) {
        return false;
    }
    const std::filesystem::path target = requested;
    std::string reason;
    // The whole package is built in memory first, so a failure here leaves the file on disk
    // untouched.
    std::expected<std::string, DocumentError> built = package::save_to_bytes(*shell.document);
    if (!built) {
        reason = package::describe_error(built.error());
    } else if (auto written = write_file_atomically(target, std::string_view(*built)); !written) {
        reason = written.error().text();
    } else {
        // Marks the undo depth that matches the disk: with three steps on the stack, saved_at
        // becomes 3. A failed save keeps the earlier mark.
        shell.history.saved_at = shell.history.undo.size();
        shell.error_notice.reset();
        return true;
    }
    shell.error_notice = i18n::tr_named("{file} could not be saved: {reason}",
                                        {{"file", display_name(target)}, {"reason", reason}});
    return false;
}

bool save_document_as(shell::Shell& shell, gui::Frame&) {
    std::optional<std::string> name;
    std::optional<std::filesystem::path> folder;
    // For "docs/report.abc" the dialog is offered "report.abc" in "docs"; a document without a
    // path offers neither.
    if (shell.path) {
        name = display_name(*shell.path);
        folder = shell.path->parent_path();
    }
    const portal::FileFilter filter = document_filter(shell);
    const portal::DialogResult chosen = choose_save_path(
        [&filter](std::optional<std::string> current_name,
                  std::optional<std::filesystem::path> current_folder) {
            return portal::save_file(filter, std::move(current_name), std::move(current_folder));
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
    // Adopted only after the write succeeded, so a failed Save as leaves Save pointing at the
    // previous file.
    shell.path = **chosen;
    return true;
}

// A false result can also mean that the user cancelled the Save as dialog.
bool save_current(shell::Shell& shell, gui::Frame& frame) {
    if (shell.path) {
        return save_document(shell, *shell.path);
    }
    return save_document_as(shell, frame);
}

} // namespace lumo::files
