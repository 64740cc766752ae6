/*
 * Checks how the interface language is chosen, how placeholders are filled and whether the
 * built-in German catalogue is complete. The language tests hand interface_language a lookup
 * function in place of the real environment, so a row decides exactly which variables exist. The
 * catalogue tests first parse the built-in text directly and hold it against the list of keys,
 * then look texts up through tr with a catalogue installed by a scoped object. Whether a catalogue
 * is installed is shared state, so a test that depends on it sets it up itself.
 */
#include "gettext/po.hpp"
#include "lumo-ui/i18n.hpp"
#include "scoped_catalogue.hpp"

#include <gtest/gtest.h>
#include <map>

namespace {

using lumo::i18n::interface_language;
using lumo::i18n::is_german;

// Every text the program looks up.
const char* const catalogue_keys[] = {
    "File",
    "Edit",
    "View",
    "Format",
    "Open…",
    "Reload",
    "Close",
    "Save",
    "Save as…",
    "Export as PDF/UA…",
    "Quit",
    "Undo",
    "Redo",
    "Find…",
    "Replace…",
    "Edit mode",
    "Open documents in edit mode",
    "The setting could not be saved: {reason}",
    "Zoom in",
    "Zoom out",
    "Actual size",
    "Show the side panel",
    "Copy the document as text",
    "{percent}%",
    "Editing",
    "Save changes to {file}?",
    "The document has changes that are not saved.",
    "Discard",
    "Cancel",
    "Dismiss",
    "{replaced} replaced",
    "{replaced} replaced, {skipped} left",
    "Open a document…",
    "{file} could not be opened: {reason}",
    "{file} could not be read: {reason}",
    "{file} could not be saved: {reason}",
    "OpenDocument Text",
    "Find",
    "Previous",
    "Next",
    "No matches",
    "{current} of {count}",
    "Replace with",
    "Replace",
    "Replace all",
    "Outline",
    "(untitled)",
    "This document has no text in it.",
    "The pictures could not be described: {reason}",
    "Body text",
    "Heading 1",
    "Heading 2",
    "Heading 3",
    "Bulleted list",
    "Numbered list",
    "Bold",
    "Italic",
    "Underline",
    "Strikethrough",
    "B",
    "I",
    "U",
    "S",
    "Untitled",
    "PDF/UA document",
    "Exported {file} as PDF/UA.",
    "{family} may not be embedded, so {used} was used instead.",
    "{count} pictures still say nothing in place of what they show.",
    "No font for {family} on this computer may be embedded in a PDF.",
    "No font on this computer has the character {character}.",
    "The PDF could not be written: {reason}",
    "Describe the pictures",
    "A PDF/UA file says what each picture shows to someone who cannot see it, or that it is "
    "decoration and shows nothing they need. These pictures say neither yet.",
    "What the picture shows",
    "Decoration only",
    "Export",
    "Mark the rest as decoration",
    // Added since: the file dialog that cannot be shown or fails, and pictures left out of a PDF.
    "No file dialog could be shown: neither the desktop portal nor zenity or kdialog is available",
    "The file dialog failed: {reason}",
    "Some pictures could not be read and were left out.",
    // Added since: where the character that no font has stands.
    "No font on this computer has the character {character} ({code}) in the paragraph that "
    "begins \u201C{start}\u201D.",
    "No font on this computer has the character {character} ({code}) in the heading "
    "\u201C{heading}\u201D.",
};

// A variable missing from the map is unset, which is not the same as one set to an empty string.
struct LanguageCase {
    std::map<std::string, std::string> env;
    bool german;
};

TEST(Language, ChoiceFromTheEnvironment) {
    // The rows fix the order of precedence: QELT_LANGUAGE, then LANGUAGE, then LC_ALL, then
    // LC_MESSAGES, then LANG. An empty LANGUAGE falls through to LANG, but in a list the first
    // entry alone decides: "fr:de" is not German even with LANG=de_DE.UTF-8, and neither is ":de".
    // The language part must be exactly "de" once case and outer spaces are ignored, so "DE" and "
    // de_DE " match while "deu" and "german" do not.
    const LanguageCase cases[] = {
        {{{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}}, true},
        {{{"LANGUAGE", "fr:de"}, {"LANG", "de_DE.UTF-8"}}, false},
        {{{"LANGUAGE", ":de"}}, false},
        {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, false},
        {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}}, true},
        {{{"LANG", "de_AT@euro"}}, true},
        {{{"LANG", "DE"}}, true},
        {{{"LANG", "de_CH"}}, true},
        {{{"LANG", " de_DE "}}, true},
        {{{"LANG", "deu"}}, false},
        {{{"LANG", "german"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LC_MESSAGES", "de_DE"}, {"LANG", "en_GB"}}, true},
        {{{"QELT_LANGUAGE", "de"}, {"LANGUAGE", "en"}}, true},
        {{{"QELT_LANGUAGE", "en"}, {"LANGUAGE", "de"}}, false},
        {{{"LANG", "POSIX"}}, false},
        {{}, false},
    };
    for (const LanguageCase& c : cases) {
        auto env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            // Unset has to come back as nullopt, not as "", or the rows could not tell the two
            // apart.
            if (it == c.env.end()) {
                return std::nullopt;
            }
            return it->second;
        };
        std::optional<std::string> tag = interface_language(env);
        // No tag at all counts as not German; the test of tag comes first so that an empty
        // optional is not dereferenced.
        bool german = tag && is_german(*tag);
        std::string shown;
        for (const auto& [k, v] : c.env) {
            // The environment is spelt out for the failure message, since the rows have no names.
            shown += k + "=" + v + " ";
        }
        EXPECT_EQ(german, c.german) << shown << " tag=" << tag.value_or("(none)");
    }
}

TEST(Language, TagIsNormalised) {
    auto env = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG") {
            return "de_AT.ISO-8859-1@euro";
        }
        return std::nullopt;
    };
    // The codeset and the modifier are cut off, the underscore becomes a hyphen and the letters
    // become lower case: "de_AT.ISO-8859-1@euro" gives "de-at".
    EXPECT_EQ(interface_language(env), "de-at");
    auto invalid = [](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG") {
            return "\xFF_DE";
        }
        return std::nullopt;
    };
    // The byte FF cannot occur in UTF-8, so it comes back as U+FFFD, the bytes EF BF BD, while the
    // rest is normalised as usual.
    EXPECT_EQ(interface_language(invalid), "\xEF\xBF\xBD-de");
}

TEST(Placeholders, FilledOnceLeftToRight) {
    using lumo::i18n::fill_placeholders;
    struct Case {
        std::string_view text;
        std::string expected;
    };
    // Values that look like placeholders themselves show that inserted text is not scanned again:
    // {file} becomes "a{reason}" and stays so, although a value for reason is given. Unknown names
    // and "{}" are left as they are. In the third row the first brace runs on to the only closing
    // one, which makes no known name, so even {file} is kept.
    const Case cases[] = {
        {"{file} could not be read: {reason}", "a{reason} could not be read: {file}"},
        {"{unknown} stays", "{unknown} stays"},
        {"open { without close {file}", "open { without close {file}"},
        {"{file}{file}", "a{reason}a{reason}"},
        {"{}", "{}"},
        {"no placeholders", "no placeholders"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_placeholders(c.text, {{"file", "a{reason}"}, {"reason", "{file}"}}),
                  c.expected)
            << c.text;
    }
}

TEST(Catalogue, EveryKeyHasAGermanText) {
    // Parsed straight from the built-in text, so this test does not depend on which catalogue is
    // installed.
    po::Catalogue catalogue = po::parse_po(lumo::i18n::builtin_catalogue());
    for (const char* key : catalogue_keys) {
        auto it = catalogue.singular.find(std::string_view(key));
        // This must stop the test, because the next line dereferences the iterator.
        ASSERT_NE(it, catalogue.singular.end()) << key;
        EXPECT_FALSE(it->second.empty()) << key;
    }
    // The number is pinned so that a key added to or taken from the list has to be changed here as
    // well.
    EXPECT_EQ(std::size(catalogue_keys), 82u);
    // With no plural entries, the loop over the singular ones below covers every text in the
    // catalogue.
    EXPECT_TRUE(catalogue.plural.empty());
    EXPECT_EQ(po::header_field(catalogue, "Language"), "de");
    // Placeholders keep their names.
    for (const auto& [key, text] : catalogue.singular) {
        for (std::string_view name :
             {"{file}", "{reason}", "{current}", "{count}", "{percent}", "{replaced}", "{skipped}",
              "{family}", "{used}", "{character}", "{code}", "{start}", "{heading}"}) {
            // Compares presence both ways, so a translation can neither drop a placeholder nor
            // bring in one its key lacks. How often a name occurs is not compared, and a new
            // placeholder name is checked only once it is added to the list above.
            EXPECT_EQ(key.find(name) != std::string::npos, text.find(name) != std::string::npos)
                << key << " -> " << text;
        }
    }
}

TEST(Catalogue, InstalledLookupGivesGerman) {
    {
        // Lives in a block of its own so that the state without a catalogue ends before the German
        // one is installed. Without a catalogue, tr gives back the key.
        test_support::ScopedCatalogue none{test_support::ScopedCatalogue::NoneTag{}};
        EXPECT_FALSE(lumo::i18n::catalogue_installed());
        EXPECT_EQ(lumo::i18n::tr("Open…"), "Open…");
    }
    test_support::ScopedCatalogue german;
    ASSERT_TRUE(lumo::i18n::catalogue_installed());
    struct Row {
        std::string_view key;
        std::string_view german;
    };
    // The last row has no entry and must come back unchanged even with the catalogue installed.
    // "{percent}%" gains a no-break space, which looks like a plain one in failure output.
    const Row rows[] = {
        {"{file} could not be opened: {reason}", "{file} konnte nicht geöffnet werden: {reason}"},
        {"Save changes to {file}?", "Änderungen an {file} speichern?"},
        {"{current} of {count}", "{current} von {count}"},
        {"{percent}%", "{percent}\u00A0%"},
        {"Open…", "Öffnen …"},
        {"Export as PDF/UA…", "Als PDF/UA exportieren…"},
        {"B", "F"},
        {"I", "K"},
        {"U", "U"},
        {"S", "D"},
        {"OpenDocument Text", "OpenDocument-Textdokument"},
        {"(untitled)", "(ohne Titel)"},
        {"Dismiss", "Ausblenden"},
        {"A text without an entry", "A text without an entry"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lumo::i18n::tr(row.key), row.german);
    }
    // The text is translated before it is filled: the key becomes the German pattern, then 100
    // goes in, and the no-break space is still there.
    EXPECT_EQ(lumo::i18n::tr_named("{percent}%", {{"percent", "100"}}), "100\u00A0%");
}

} // namespace
