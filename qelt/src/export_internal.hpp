#pragma once
// The pieces of the export flow and of the "Describe the pictures" dialog that only the flow,
// the dialog and their tests use: the notices' texts, the fallbacks, the dialog's sizes, its
// answers and its parts.

#include "lumo-pdf/writer.hpp"
#include "qelt/export.hpp"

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
std::string exported_text(std::string_view file, const lumo::pdf::writer::PdfExport& exported);

// The notice while an export to the file named `file` goes on, `pages` pages drawn so far.
std::string progress_text(std::string_view file, std::size_t pages);

// One row for every picture of the document that says neither what it shows nor that it is
// decoration, as export_when_described gives them.
std::vector<lumo::shell::PictureToDescribe> pictures_to_describe(const lumo::Document& document);

// --- the "Describe the pictures" dialog --------------------------------------------------

inline constexpr float DIALOG_WIDTH = 520.0f;
inline constexpr float LIST_MAX_HEIGHT = 360.0f;
inline constexpr float THUMBNAIL_MAX_WIDTH = 96.0f;
inline constexpr float THUMBNAIL_MAX_HEIGHT = 72.0f;
inline constexpr float FIELD_WIDTH = 340.0f;
inline constexpr float LIST_SPACING = 8.0f;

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
