#pragma once
// "Export as PDF/UA…": asking where the PDF goes, exporting the open document, writing the file
// safely and reporting the outcome as a notice; and the "Describe the pictures" dialog, which
// first asks what each picture without a text alternative shows, or whether it is decoration.
//
// `export` is a keyword, hence the namespace's name.

#include "gui/gui.hpp"
#include "lumo-core/edit.hpp"
#include "lumo-core/package.hpp"
#include "lumo-pdf/layout.hpp"
#include "lumo-ui/edit.hpp"
#include "lumo-ui/pictures.hpp"
#include "lumo-ui/shell.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelt::pdf_export {

// --- the export flow ---------------------------------------------------------------------

// The PDF's title when the document's metadata names none: the stem of the document's file
// name (up to its last "."; the whole name when its only "." is the first character), or
// "Untitled" without a file name or with a blank stem.
std::string title_fallback(const std::optional<std::filesystem::path>& path);

// The PDF's language when neither the styles nor the metadata name one: the interface
// language, else "en".
std::string language_fallback(const std::optional<std::string>& interface_language);

// The information notice for a finished export written to the file named `file`: one sentence,
// then one more per font replaced and one when pictures had to be left out.
std::string exported_text(std::string_view file, const lumo::layout::PdfExport& exported);

// The error notice for an export that produced no PDF.
std::string export_error_text(const lumo::layout::ExportError& error);

// Asks where the PDF goes through `dialog` (suggesting the title fallback with ".pdf" in the
// document's folder), exports the document, writes the file safely and leaves the outcome in
// `incoming`. Nothing is left when the user cancels the dialog. The document is only read.
void export_pdf_ua(std::optional<lumo::shell::Notice>& incoming, const lumo::Document& document,
                   const std::optional<std::filesystem::path>& path,
                   const lumo::shell::SaveDialog& dialog);

// The same through the desktop's save dialog.
void export_pdf_ua(std::optional<lumo::shell::Notice>& incoming, const lumo::Document& document,
                   const std::optional<std::filesystem::path>& path);

// The desktop's save dialog with the filter of PDF/UA files.
lumo::shell::SaveDialog desktop_save_dialog();
// The same asked in `frame`, which then drops the input meant for the dialog.
lumo::shell::SaveDialog desktop_save_dialog(gui::Frame& frame);

// --- the pictures to describe ------------------------------------------------------------

// One row for every picture of the document that says neither what it shows nor that it is
// decoration, in the export's order (the body, then the notes; each frame once).
std::vector<lumo::shell::PictureToDescribe> pictures_to_describe(const lumo::Document& document);

// Writes the answers into the document as one undo step: decoration marks, else the trimmed
// descriptions as titles. At the first refusal the document is put back as it was (content and
// style sheet) and nothing is recorded.
lumo::edit::EditResult apply_descriptions(lumo::Document& document, lumo::EditHistory& history,
                                          const std::vector<lumo::shell::PictureToDescribe>& rows);

// --- the "Describe the pictures" dialog --------------------------------------------------

inline constexpr float DIALOG_WIDTH = 520.0f;
inline constexpr float LIST_MAX_HEIGHT = 360.0f;
inline constexpr float THUMBNAIL_MAX_WIDTH = 96.0f;
inline constexpr float THUMBNAIL_MAX_HEIGHT = 72.0f;
inline constexpr float FIELD_WIDTH = 340.0f;
inline constexpr float LIST_SPACING = 8.0f;

// What the dialog answers in a frame.
enum class Answer : std::uint8_t { None = 0, Export = 1, Cancel = 2 };

// A row is answered when it is marked as decoration or its description has something besides
// white space.
bool is_answered(const lumo::shell::PictureToDescribe& row);
bool all_answered(const std::vector<lumo::shell::PictureToDescribe>& rows);
// Marks every row whose description is blank as decoration; the others keep their state.
void mark_rest_as_decoration(std::vector<lumo::shell::PictureToDescribe>& rows);
// The answer of a frame: Export when clicked; Cancel when clicked or when Escape was pressed.
Answer decide_answer(bool export_clicked, bool cancel_clicked, bool escape_pressed);

struct ThumbnailSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const ThumbnailSize&, const ThumbnailSize&) = default;
};
// A picture's pixels taken as points, scaled down to fit 96 × 72 with its proportions kept,
// never enlarged.
ThumbnailSize thumbnail_size(int width, int height);

// The dialog's content, drawn inside the modal window every frame while it is open; `answer`
// is set when the user chose Export or Cancel.
void describe_pictures_dialog(lumo::shell::DescribePicturesState& state, Answer& answer,
                              lumo::pictures::PictureTextureCache& cache, gui::Frame& frame,
                              const lumo::Document& document);
// The scrolling list of rows.
void picture_list(std::vector<lumo::shell::PictureToDescribe>& rows,
                  lumo::pictures::PictureTextureCache& cache, gui::Frame& frame,
                  const lumo::Document& document);
// A row's picture, drawn `size` large.
void picture_thumbnail(const gui::Texture& texture, ThumbnailSize size, gui::Frame& frame);
// A row's text field and "Decoration only" check box.
void picture_description_row(lumo::shell::PictureToDescribe& row, gui::Frame& frame);
// Export, Mark the rest as decoration, Cancel; Escape cancels too.
void describe_pictures_buttons(std::vector<lumo::shell::PictureToDescribe>& rows, Answer& answer,
                               gui::Frame& frame);

} // namespace qelt::pdf_export
