// The editor widget's model: the face the widget is written against, over the bridge's block
// index, command application, paste and format questions.

#include "edit/edit_internal.hpp"
#include "lumo-core/edit.hpp"

namespace lumo::edit {

// The edit:: qualifier is needed wherever the free function shares the method's name: inside the
// class the plain name finds the method itself, which does not take the model as an argument, so
// the call would not compile.
std::optional<std::string> EditorModel::block_text(const richedit::BlockPath& path) {
    return edit::block_text(*this, path);
}
std::optional<richedit::BlockPath> EditorModel::first_block() {
    return edit::first_block(*this);
}
std::optional<richedit::BlockPath> EditorModel::last_block() {
    return edit::last_block(*this);
}
std::optional<richedit::BlockPath> EditorModel::neighbour_block(const richedit::BlockPath& path,
                                                                std::ptrdiff_t step) {
    return edit::neighbour_block(*this, path, step);
}
std::optional<richedit::CopiedFragment>
EditorModel::copy_fragment(const richedit::EditorPosition& start,
                           const richedit::EditorPosition& end) {
    return edit::copy_fragment(*this, start, end);
}
std::optional<richedit::EditorPosition> EditorModel::apply(richedit::EditorCommand command,
                                                           bool new_step) {
    return edit::apply_command(*this, std::move(command), new_step);
}
std::optional<richedit::EditorPosition>
EditorModel::paste_lines(const richedit::EditorPosition& start, const richedit::EditorPosition& end,
                         std::span<const std::string_view> lines, bool new_step) {
    return edit::paste_lines(*this, start, end, lines, new_step);
}
std::optional<richedit::EditorPosition>
EditorModel::insert_fragment(const richedit::EditorPosition& at,
                             const richedit::CopiedFragment& fragment, bool new_step) {
    return edit::insert_fragment(*this, at, fragment, new_step);
}
richedit::FormatState EditorModel::char_format_state(const richedit::EditorPosition& start,
                                                     const richedit::EditorPosition& end,
                                                     richedit::CharFormat format) {
    // The answers kept for the menu serve here only when they were made for this very range, tree
    // and generation. A collapsed selection is left out because its answers may hold pending
    // toggles, which the tree does not have yet, while this method reports what the tree says.
    if (answers != nullptr && answers->known && answers->selection &&
        !answers->selection->collapsed() && answers->content == &root &&
        answers->generation == history.generation && answers->range.first == start &&
        answers->range.second == end) {
        // The place in formats is the enumerator's value, so MENU_FORMATS in kinds.cpp, whose
        // order fills the array, has to list the formats in the order of their values.
        return answers->formats[static_cast<std::size_t>(format)];
    }
    return to_widget(edit::char_format_state(*this, start, end, from_widget(format)));
}

std::optional<EditorModel> make_editor_model(Document& document, EditHistory& history) {
    std::optional<ContentPath> base = body_text_path(document.content);
    if (!base) {
        return std::nullopt;
    }
    // The values go to the members by position and must follow their order of declaration. The
    // styles pointer leads into the document, which therefore has to outlive the model; it is null
    // for a document without styles.
    return EditorModel{
        std::move(*base), {},      {},      document.content,
        document.sheet,   history, nullptr, document.styles ? &*document.styles : nullptr};
}

} // namespace lumo::edit
