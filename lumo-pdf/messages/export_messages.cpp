/*
 * Turns failures of a PDF export or a file save into sentences for the user. The kind of error
 * held in the variant picks the sentence, and i18n::tr_named gets it together with the values for
 * its named placeholders. A new kind of error needs its own branch here unless it carries a reason
 * that can be shown as it stands.
 */
#include "lumo-pdf/export_messages.hpp"

#include "lumo-ui/i18n.hpp"
#include "utf8/utf8.hpp"

#include <cstdio>
#include <type_traits>
#include <variant>

namespace lumo::pdf::messages {

// The branches are chosen at compile time from the type the variant holds, so each one may read
// fields that only its own error type has.
std::string export_error_text(const writer::ExportError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, writer::UndescribedPictures>) {
                return i18n::tr_named(
                    "{count} pictures still say nothing in place of what they show.",
                    {{"count", std::to_string(e.paths.size())}});
            } else if constexpr (std::is_same_v<E, writer::NoEmbeddableFont>) {
                return i18n::tr_named(
                    "No font for {family} on this computer may be embedded in a PDF.",
                    {{"family", e.family}});
            } else if constexpr (std::is_same_v<E, writer::MissingCharacter>) {
                std::string character;
                utf8::append(character, e.character);
                // Without a place to point to, the short sentence is used, and it leaves out the
                // code as well.
                if (e.where.empty()) {
                    return i18n::tr_named("No font on this computer has the character {character}.",
                                          {{"character", character}});
                }
                // The code names the character where no font of the screen can show it.
                char code[16];
                // At least four hex digits are written, so 0xE9 gives U+00E9 and 0x1F600 gives
                // U+1F600; both fit the buffer with room for the closing zero.
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(e.character));
                if (e.in_heading) {
                    return i18n::tr_named(
                        "No font on this computer has the character {character} "
                        "({code}) in the heading \u201C{heading}\u201D.",
                        {{"character", character}, {"code", code}, {"heading", e.where}});
                }
                return i18n::tr_named(
                    "No font on this computer has the character {character} "
                    "({code}) in the paragraph that begins \u201C{start}\u201D.",
                    {{"character", character}, {"code", code}, {"start", e.where}});
            } else {
                // This branch takes every alternative not named above, so a type without a reason
                // field stops the build here.
                return i18n::tr_named("The PDF could not be written: {reason}",
                                      {{"reason", e.reason}});
            }
        },
        error);
}

std::string write_failure_text(std::string_view file, std::string_view reason) {
    return i18n::tr_named("{file} could not be saved: {reason}",
                          {{"file", file}, {"reason", reason}});
}

} // namespace lumo::pdf::messages
