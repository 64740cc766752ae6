/*
 * Runs the reader over one catalogue that mixes usable entries with ones that must give no
 * translation, then over short broken texts. The first test checks both what is found and what is
 * absent; the second mainly asks that parsing comes to an end.
 */
#include "gettext/po.hpp"

#include <gtest/gtest.h>

namespace {

// A raw string, so the backslashes reach the parser as written and its own unquoting is what gets
// tested.
constexpr std::string_view sample = R"po(# A translator's comment
msgid ""
msgstr ""
"Language: de\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

#: src/a.cpp:1
msgid "Open…"
msgstr "Öffnen …"

msgid "Long "
"text"
msgstr ""
"Langer "
"Text"

msgid "Quote \"q\"\tand\\n"
msgstr "Zitat \"q\"\tund\\n\101\x42"

#, fuzzy
msgid "Fuzzy"
msgstr "Unscharf"

#, c-format, fuzzy
msgid "Also fuzzy"
msgstr "Auch unscharf"

msgid "Untranslated"
msgstr ""

#~ msgid "Obsolete"
#~ msgstr "Veraltet"

msgid "{count} file"
msgid_plural "{count} files"
msgstr[0] "{count} Datei"
msgstr[1] "{count} Dateien"

msgid "half"
msgid_plural "halves"
msgstr[0] "Hälfte"
msgstr[1] ""

msgctxt "menu"
msgid "File"
msgstr "Datei"
this line means nothing
msgid "Close"
msgstr "Schließen"
)po";

TEST(Po, ReadsEntriesAsGettextDoes) {
    po::Catalogue c = po::parse_po(sample);
    EXPECT_EQ(c.singular.at("Open…"), "Öffnen …");
    EXPECT_EQ(c.singular.at("Long text"), "Langer Text");
    // The octal \101 and the hex \x42 at the end of the msgstr decode to "A" and "B".
    EXPECT_EQ(c.singular.at("Quote \"q\"\tand\\n"), "Zitat \"q\"\tund\\nAB");
    EXPECT_EQ(c.singular.at("Close"), "Schließen");
    // Not all of these are untranslated: "File" is filed under its context, "{count} file" among
    // the plurals, and the empty id is the header.
    for (const char* missing :
         {"Fuzzy", "Also fuzzy", "Untranslated", "Obsolete", "File", "{count} file", "half", ""}) {
        EXPECT_EQ(c.singular.count(missing), 0u) << missing;
    }
    ASSERT_EQ(c.plural.count("{count} file"), 1u);
    EXPECT_EQ(c.plural.at("{count} file"),
              (std::vector<std::string>{"{count} Datei", "{count} Dateien"}));
    EXPECT_EQ(c.plural.count("half"), 0u); // an empty form gives no translation
    EXPECT_EQ(c.with_context.at({"menu", "File"}), "Datei");
    EXPECT_EQ(po::header_field(c, "Language"), "de");
    EXPECT_EQ(c.plural_count, 2);
}

TEST(Po, ToleratesBrokenInput) {
    // In turn: empty text, a bare keyword, an unclosed string, a msgstr without msgid, a stray
    // string before an entry that ends in a backslash, and a plural index that is no number.
    for (std::string_view text : {std::string_view{}, std::string_view{"msgid"},
                                  std::string_view{"msgid \"a"}, std::string_view{"msgstr \"x\"\n"},
                                  std::string_view{"\"orphan\"\nmsgid \"a\"\nmsgstr \"b\\"},
                                  std::string_view{"msgid \"a\"\nmsgstr[x] \"b\"\n"}}) {
        po::Catalogue c = po::parse_po(text);
        EXPECT_LE(c.singular.size(), 1u);
    }
    // The carriage returns must not end up in the id or hide the closing quotes.
    po::Catalogue c = po::parse_po("msgid \"a\"\r\nmsgstr \"b\"\r\n");
    EXPECT_EQ(c.singular.at("a"), "b");
}

} // namespace
