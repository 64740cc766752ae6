// Text from another program's clipboard: malformed UTF-8 is replaced, NUL characters dropped,
// everything else kept.

#include "gui/gui.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ClipboardText, DecodedAsTextIsEverywhere) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "h\xC3\xA9llo \xF0\x9F\x8E\xB5", "h\xC3\xA9llo \xF0\x9F\x8E\xB5"},
        {"the text goes on after a NUL", std::string("ab\0cd", 5), "abcd"},
        {"only NULs", std::string("\0\0", 2), ""},
        {"a byte that is no UTF-8",
         "a\xFF"
         "b",
         "a" + fffd + "b"},
        {"a sequence cut short",
         "a\xE2\x82"
         "b",
         "a" + fffd + "b"},
        {"cut short at the end", "a\xF0\x9F\x98", "a" + fffd},
        // Each maximal invalid subpart: the lead byte of a surrogate alone, then the rest.
        {"an encoded surrogate",
         "a\xED\xA0\x80"
         "b",
         "a" + fffd + fffd + fffd + "b"},
        // Dropping the NUL does not join the bytes around it into a character.
        {"a NUL inside a broken sequence", std::string("\xC3\0\xA9", 3), fffd + fffd},
        // What the document does not take is for the document to drop.
        {"other control characters", "a\r\n\x01\tb", "a\r\n\x01\tb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::clipboard_text(c.bytes), c.text) << c.name;
    }
}

} // namespace
