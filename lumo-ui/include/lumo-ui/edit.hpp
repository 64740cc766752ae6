#pragma once
// The editing bridge: the editor widget's model of an open text document. It indexes the
// paragraphs and headings of the body, turns the widget's commands into editing operations on the
// content tree, records undo steps, pastes copied paragraphs with their formatting, replaces all
// find matches as one step and changes paragraph kinds.
//
// A model lives for one frame: it borrows the content tree, the style sheet and the history, and
// keeps nothing else. Every failure is silent: the answer is nothing and the document is as it was.

#include "lumo-core/edit.hpp"
#include "lumo-core/edit/format.hpp"
#include "lumo-core/package.hpp"
#include "lumo-core/style.hpp"
#include "lumo-core/xml.hpp"
#include "lumo-ui/edit_history.hpp"
#include "lumo-ui/toolbar.hpp"
#include "richedit/editor.hpp"
#include "richedit/input.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::edit {

// Every indexed block once, in document order; absent until first asked for. Shared with the
// history's kept index, which later models take while the document does not change.
using BlockIndex = std::shared_ptr<const std::vector<richedit::BlockPath>>;

struct FormatAnswers;

// The widget and the document's format operations know nothing of each other: each has the four
// character formats and the three answers of a format question, and the bridge converts them
// where it hands one to the other.
constexpr format::CharFormat from_widget(richedit::CharFormat format) {
    switch (format) {
    case richedit::CharFormat::Bold:
        return format::CharFormat::Bold;
    case richedit::CharFormat::Italic:
        return format::CharFormat::Italic;
    case richedit::CharFormat::Underline:
        return format::CharFormat::Underline;
    case richedit::CharFormat::Strikethrough:
        break;
    }
    return format::CharFormat::Strikethrough;
}
constexpr richedit::CharFormat to_widget(format::CharFormat format) {
    switch (format) {
    case format::CharFormat::Bold:
        return richedit::CharFormat::Bold;
    case format::CharFormat::Italic:
        return richedit::CharFormat::Italic;
    case format::CharFormat::Underline:
        return richedit::CharFormat::Underline;
    case format::CharFormat::Strikethrough:
        break;
    }
    return richedit::CharFormat::Strikethrough;
}
constexpr format::FormatState from_widget(richedit::FormatState state) {
    switch (state) {
    case richedit::FormatState::Off:
        return format::FormatState::Off;
    case richedit::FormatState::On:
        return format::FormatState::On;
    case richedit::FormatState::Mixed:
        break;
    }
    return format::FormatState::Mixed;
}
constexpr richedit::FormatState to_widget(format::FormatState state) {
    switch (state) {
    case format::FormatState::Off:
        return richedit::FormatState::Off;
    case format::FormatState::On:
        return richedit::FormatState::On;
    case format::FormatState::Mixed:
        break;
    }
    return richedit::FormatState::Mixed;
}

// The document model of the editor widget over office:text.
struct EditorModel {
    ContentPath base_path;            // of office:text from the content root; moves when
                                      // office:automatic-styles is created in front of office:body
    richedit::BlockPath scope_prefix; // only blocks below it are indexed (empty: all)
    ContentPath undo_prefix;          // put in front of the cursor path kept in undo steps
    Element& root;                    // the content root
    StyleSheet& sheet;
    EditHistory& history;
    BlockIndex index;
    // The root of styles.xml (null without one): list styles are reused from its common styles,
    // and every restore of the content tree files the sheet again from both trees.
    const Element* styles = nullptr;
    // The selection's format states as last worked out (may be null): a question over exactly
    // that range in the same generation is answered from them, and a format toggled over exactly
    // that range brings them up to date instead of leaving them to be worked out again.
    FormatAnswers* answers = nullptr;

    std::optional<std::string> block_text(const richedit::BlockPath& path);
    std::optional<richedit::BlockPath> first_block();
    std::optional<richedit::BlockPath> last_block();
    std::optional<richedit::BlockPath> neighbour_block(const richedit::BlockPath& path,
                                                       std::ptrdiff_t step);
    std::optional<richedit::CopiedFragment> copy_fragment(const richedit::EditorPosition& start,
                                                          const richedit::EditorPosition& end);
    std::optional<richedit::EditorPosition> apply(richedit::EditorCommand command, bool new_step);
    std::optional<richedit::EditorPosition>
    insert_fragment(const richedit::EditorPosition& at, const richedit::CopiedFragment& fragment,
                    bool new_step);
    richedit::FormatState char_format_state(const richedit::EditorPosition& start,
                                            const richedit::EditorPosition& end,
                                            richedit::CharFormat format);
    std::optional<richedit::EditorPosition> paste_lines(const richedit::EditorPosition& start,
                                                        const richedit::EditorPosition& end,
                                                        std::span<const std::string_view> lines,
                                                        bool new_step);
};

static_assert(richedit::RichTextModel<EditorModel>);
static_assert(richedit::LinePasteModel<EditorModel>);

// The model of the open document's body; none when it has no office:body with an office:text.
std::optional<EditorModel> make_editor_model(Document& document, EditHistory& history);

// Every paragraph and heading the editor can reach, in document order.
const std::vector<richedit::BlockPath>& block_index(EditorModel& model);
// The text:p or text:h at a block path, or null.
Element* resolve_block(EditorModel& model, const richedit::BlockPath& path);
std::optional<std::string> block_text(EditorModel& model, const richedit::BlockPath& path);

std::optional<richedit::EditorPosition>
apply_command(EditorModel& model, richedit::EditorCommand command, bool new_step);
// Plain lines over a range as one edit: what the commands Replace (the first line) and, per
// further line, SplitBlock and Replace do, with the same result; nothing when nothing applied.
std::optional<richedit::EditorPosition> paste_lines(EditorModel& model,
                                                    const richedit::EditorPosition& start,
                                                    const richedit::EditorPosition& end,
                                                    std::span<const std::string_view> lines,
                                                    bool new_step);
std::optional<richedit::CopiedFragment> copy_fragment(EditorModel& model,
                                                      const richedit::EditorPosition& start,
                                                      const richedit::EditorPosition& end);
std::optional<richedit::EditorPosition> insert_fragment(EditorModel& model,
                                                        const richedit::EditorPosition& at,
                                                        const richedit::CopiedFragment& fragment,
                                                        bool new_step);

// Makes every selected block body text, a heading of `level`, or an item of a bulleted or
// numbered list; a heading level or list kind every selected block already has goes back to
// body text. One undo step, and none when nothing changed.
void set_block_kind(EditorModel& model, richedit::EditorState& state, ParagraphKind kind,
                    std::uint8_t level);

// What the Format menu of the next frame shows for the editor's selection: the formats that are
// on (Bold, Italic, Underline, Strikethrough), the kinds every selected block has (body text,
// headings 1 to 3, bulleted and numbered list), and whether there is a cursor at all.
FormatMenuState format_menu_state(const richedit::EditorState& state, EditorModel& model);

// The answers of `format_menu_state` kept between frames with what they were worked out for:
// asked again only when the selection, the pending toggles, the content tree or the history's
// generation changed. A whole-document selection takes many milliseconds to answer.
struct FormatAnswers {
    std::optional<richedit::EditorSelection> selection;
    // The selection's ends in document order, and the state of each format over them.
    std::pair<richedit::EditorPosition, richedit::EditorPosition> range;
    std::array<richedit::FormatState, 4> formats{};
    std::optional<richedit::PendingFormats> pending;
    const void* content = nullptr;
    std::uint64_t generation = 0;
    bool known = false;
    FormatMenuState state;
};
const FormatMenuState& format_menu_state(FormatAnswers& answers, const richedit::EditorState& state,
                                         EditorModel& model);

} // namespace lumo::edit
