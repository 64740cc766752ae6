#pragma once
// "Export as PDF/UA…": asking where the PDF goes, exporting the open document, writing the file
// safely and reporting the outcome as a notice; and the "Describe the pictures" dialog, which
// first asks what each picture without a text alternative shows, or whether it is decoration.
//
// `export` is a keyword, hence the namespace's name.

#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/shell.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qelt::pdf_export {

// --- the export flow ---------------------------------------------------------------------

// Asks where the PDF goes through `dialog` (suggesting the title fallback with ".pdf" in the
// document's folder), exports the document, writes the file safely and leaves the outcome in
// `incoming`. Nothing is left when the user cancels the dialog. The document is only read.
void export_pdf_ua(std::optional<lumo::shell::Notice>& incoming, const lumo::Document& document,
                   const std::optional<std::filesystem::path>& path,
                   const lumo::shell::SaveDialog& dialog);

// How long one frame's slice of an export in the window runs at most (but for its smallest
// piece of work): the window draws a frame between slices.
inline constexpr std::chrono::milliseconds EXPORT_SLICE{200};
// The same in the window: a long export goes on in `running` a slice per frame, showing its
// progress in the notice row; a short one is done before this returns.
void export_pdf_ua(std::optional<lumo::shell::Notice>& incoming,
                   std::optional<lumo::shell::SlicedWork>& running, const lumo::Document& document,
                   const std::optional<std::filesystem::path>& path,
                   const lumo::shell::SaveDialog& dialog,
                   std::chrono::milliseconds slice = EXPORT_SLICE);
// The same through the desktop's save dialog.
void export_pdf_ua(std::optional<lumo::shell::Notice>& incoming, const lumo::Document& document,
                   const std::optional<std::filesystem::path>& path);

// The desktop's save dialog with the filter of PDF/UA files.
lumo::shell::SaveDialog desktop_save_dialog();
// The same asked in `frame`, which then drops the input meant for the dialog.
lumo::shell::SaveDialog desktop_save_dialog(gui::Frame& frame);

// --- the pictures to describe ------------------------------------------------------------

// Exports as export_pdf_ua does when every picture of the document says what it shows or that
// it is decoration, and gives no row. Otherwise asks nothing, exports nothing and gives one row
// for every picture that says neither, in the export's order (the body, then the notes; each
// frame once). The document is read once for the check and the export; the check reads only
// the pictures' headers, and the export decodes each picture once, as it writes it.
std::vector<lumo::shell::PictureToDescribe>
export_when_described(std::optional<lumo::shell::Notice>& incoming, const lumo::Document& document,
                      const std::optional<std::filesystem::path>& path,
                      const lumo::shell::SaveDialog& dialog);

// The same in the window, as the window's export_pdf_ua does.
std::vector<lumo::shell::PictureToDescribe> export_when_described(
    std::optional<lumo::shell::Notice>& incoming, std::optional<lumo::shell::SlicedWork>& running,
    const lumo::Document& document, const std::optional<std::filesystem::path>& path,
    const lumo::shell::SaveDialog& dialog, std::chrono::milliseconds slice = EXPORT_SLICE);
// Writes the answers into the document as one undo step: decoration marks, else the trimmed
// descriptions as titles. At the first refusal the document is put back as it was (content and
// style sheet) and nothing is recorded.
lumo::edit::EditResult apply_descriptions(lumo::Document& document, lumo::EditHistory& history,
                                          const std::vector<lumo::shell::PictureToDescribe>& rows);

// --- the "Describe the pictures" dialog --------------------------------------------------

// What the dialog answers in a frame.
enum class Answer : std::uint8_t { None = 0, Export = 1, Cancel = 2 };

// The dialog's content, drawn inside the modal window every frame while it is open; `answer`
// is set when the user chose Export or Cancel.
void describe_pictures_dialog(lumo::shell::DescribePicturesState& state, Answer& answer,
                              lumo::pictures::PictureTextureCache& cache, gui::Frame& frame,
                              const lumo::Document& document);

} // namespace qelt::pdf_export
