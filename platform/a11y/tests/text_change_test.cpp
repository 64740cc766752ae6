// The events of a changed text read only the characters about the change, and the index made for
// the new text from the old one's answers as one made from the new text itself.

#include "answers.hpp"
#include "diff.hpp"
#include "node_text.hpp"
#include "sample.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

namespace a11y {
namespace {

// A paragraph over many checkpoints: letters, two- and four-byte characters.
std::string long_text() {
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text += i % 9 == 0 ? "ö" : i % 31 == 0 ? "😀" : i % 5 == 0 ? " " : "a";
    }
    return text;
}

// The change as reading both texts whole finds it: their common start, then their common end.
struct Whole {
    std::int32_t start;
    std::u32string removed;
    std::u32string added;
};

Whole whole_change(std::string_view before, std::string_view after) {
    const std::u32string x = node_text::characters(before);
    const std::u32string y = node_text::characters(after);
    std::size_t prefix = 0;
    while (prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < x.size() - prefix && suffix < y.size() - prefix &&
           x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix]) {
        ++suffix;
    }
    return {static_cast<std::int32_t>(prefix), x.substr(prefix, x.size() - prefix - suffix),
            y.substr(prefix, y.size() - prefix - suffix)};
}

// Every offset of `text` found through `index` as through an index made from the text.
void expect_index_of(const node_text::Index& index, std::string_view text, const char* name) {
    const node_text::Index fresh(text);
    ASSERT_EQ(index.count(), fresh.count()) << name;
    for (std::int32_t k = 0; k <= fresh.count(); ++k) {
        ASSERT_EQ(index.byte_of(text, k), fresh.byte_of(text, k)) << name << " at " << k;
    }
    EXPECT_EQ(index.slice(text, 0, index.count()), node_text::sendable(text)) << name;
}

struct Edit {
    const char* name;
    std::size_t at; // bytes of the text before it
    std::size_t removed;
    std::string inserted;
};

TEST(TextChange, ReadsOnlyAboutTheChangeAndKeepsTheIndex) {
    const std::string text = long_text();
    const node_text::Index whole(text);
    const std::size_t middle = whole.byte_of(text, whole.count() / 2);
    const Edit edits[] = {
        {"a letter typed at the start", 0, 0, "x"},
        {"a letter typed at the end", text.size(), 0, "ß"},
        {"a letter typed in the middle", middle, 0, "x"},
        {"an emoji typed in the middle", middle, 0, "🎉"},
        {"the first character deleted", 0, 2, ""},
        {"the last character deleted", text.size() - 1, 1, ""},
        {"a two-byte letter replaced by another", 0, 2, "ü"},
        {"the same letter typed again in a run", 1, 0, "a"},
        {"a long run pasted in the middle", middle, 0, std::string(3000, 'z') + "ä"},
        {"most of the text deleted", 2, text.size() - 10, ""},
        {"everything replaced", 0, text.size(), "neu"},
    };
    for (const Edit& e : edits) {
        std::string after = text;
        after.replace(e.at, e.removed, e.inserted);
        const node_text::Index index(text);
        const node_text::Change change = node_text::compare(index, text, after);
        const Whole expected = whole_change(text, after);
        EXPECT_EQ(change.start, expected.start) << e.name;
        EXPECT_EQ(change.removed, static_cast<std::int32_t>(expected.removed.size())) << e.name;
        EXPECT_EQ(change.added, static_cast<std::int32_t>(expected.added.size())) << e.name;
        EXPECT_EQ(node_text::sendable(text, change.old_from, change.old_to, INT32_MAX),
                  node_text::encode(expected.removed))
            << e.name;
        EXPECT_EQ(node_text::sendable(after, change.new_from, change.new_to, INT32_MAX),
                  node_text::encode(expected.added))
            << e.name;
        expect_index_of(change.index, after, e.name);
    }
}

// Keystrokes one after the other, each index made from the one before: checkpoints moved,
// dropped and laid again stay as good as new ones.
TEST(TextChange, IndexesMadeFromEachOtherStayExact) {
    std::string text = long_text();
    node_text::Index index(text);
    for (int i = 0; i < 600; ++i) {
        std::string after = text;
        const std::size_t at = 700 + (i % 3 == 0 ? 0 : 2);
        if (i % 4 == 3) {
            after.erase(at, 1);
        } else {
            after.insert(at, i % 2 == 0 ? "é" : "x");
        }
        node_text::Change change = node_text::compare(index, text, after);
        text = std::move(after);
        index = std::move(change.index);
    }
    expect_index_of(index, text, "after 600 keystrokes");
}

// Edits anywhere, of any length, one after the other: each change is the one reading both texts
// whole finds, and each index made from the one before stays exact.
TEST(TextChange, EditsOneAfterTheOtherAgreeWithReadingWhole) {
    const std::string pieces[] = {"a", "ö", "😀", "aa", "öa", " ", "ßß", "ab😀c", "a"};
    std::string text = long_text();
    node_text::Index index(text);
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int i = 0; i < 400; ++i) {
        const auto count = static_cast<std::uint32_t>(index.count());
        const auto from = static_cast<std::int32_t>(next(count + 1));
        const auto to =
            std::min(from + static_cast<std::int32_t>(next(i % 10 == 0 ? 600 : 4)), index.count());
        std::string inserted;
        for (std::uint32_t n = next(i % 7 == 0 ? 300 : 3); n > 0; --n) {
            inserted += pieces[next(std::size(pieces))];
        }
        std::string after = text;
        const std::size_t at = index.byte_of(text, from);
        after.replace(at, index.byte_of(text, to) - at, inserted);
        if (after == text) {
            continue;
        }
        node_text::Change change = node_text::compare(index, text, after);
        const Whole expected = whole_change(text, after);
        ASSERT_EQ(change.start, expected.start) << i;
        ASSERT_EQ(change.removed, static_cast<std::int32_t>(expected.removed.size())) << i;
        ASSERT_EQ(node_text::sendable(after, change.new_from, change.new_to, INT32_MAX),
                  node_text::encode(expected.added))
            << i;
        text = std::move(after);
        index = std::move(change.index);
        if (i % 50 == 0) {
            expect_index_of(index, text, "during the edits");
        }
    }
    expect_index_of(index, text, "after the edits");
}

// Bytes that are not UTF-8 about the change: the events still turn the old characters into the
// new ones, and the index still agrees.
TEST(TextChange, BrokenBytesAboutTheChange) {
    const std::string base = "ab\xe2\x82" + long_text() + "\xff\xe2";
    const std::pair<std::string, std::string> cases[] = {
        {base, "ab\xe2\x82\xac" + long_text() + "\xff\xe2"},  // a sequence made whole
        {base, "ab" + long_text() + "\xff\xe2"},              // a broken one removed
        {base, base.substr(0, base.size() - 1) + "\x82\xac"}, // the end made whole
        {base, base.substr(0, base.size() - 2) + "\xfe\xe2"}, // one broken byte for another
        {base, "\xff" + base.substr(1)},                      // the start broken
        {std::string("a\0b", 3), std::string("a\0\0b", 4)},   // a zero byte typed
    };
    for (const auto& [before, after] : cases) {
        const node_text::Change change =
            node_text::compare(node_text::Index(before), before, after);
        std::u32string x = node_text::characters(before);
        const std::u32string y = node_text::characters(after);
        const auto start = static_cast<std::size_t>(change.start);
        ASSERT_LE(start + static_cast<std::size_t>(change.removed), x.size());
        x.replace(start, static_cast<std::size_t>(change.removed),
                  y.substr(start, static_cast<std::size_t>(change.added)));
        EXPECT_EQ(x, y) << after.size();
        EXPECT_EQ(node_text::sendable(after, change.new_from, change.new_to, INT32_MAX),
                  node_text::encode(y.substr(start, static_cast<std::size_t>(change.added))));
        expect_index_of(change.index, after, "broken bytes");
    }
}

// The bridge's events for a change larger than one answer: the length is the change's, the text
// the first `MAX_CHARACTERS` characters of it; the new index is kept for the questions after.
TEST(TextChange, EventsCarryAtMostOneAnswerOfText) {
    constexpr std::int32_t MAX = answer::MAX_CHARACTERS;
    sample::Window w = sample::default_window();
    w.paragraphs[2].caret = 3;
    Tree before = sample::tree_of(w);
    std::string pasted;
    for (std::int32_t i = 0; i < MAX + 10; ++i) {
        pasted += i % 2 == 0 ? "ü" : "v";
    }
    w.paragraphs[2].text = "Grü" + pasted + "ße aus Köln.";
    Tree after = sample::tree_of(w);
    after.adopt_text_indexes(before);
    const std::vector<Event> events = compare(before, after);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::TextInserted);
    EXPECT_EQ(events[0].index, 3);
    EXPECT_EQ(events[0].length, MAX + 10);
    EXPECT_EQ(events[0].text, node_text::slice(pasted, 0, MAX));

    const Place place = *after.find(sample::block(2));
    EXPECT_EQ(after.text_index(place).count(), 15 + MAX + 10);
    EXPECT_EQ(*answer::text(*after.node(place), after.text_index(place), MAX + 13, MAX + 17),
              "ße a");

    // Deleting it again: the same cut.
    w.paragraphs[2].text = "Grüße aus Köln.";
    Tree again = sample::tree_of(w);
    again.adopt_text_indexes(after);
    const std::vector<Event> deleted = compare(after, again);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].kind, EventKind::TextDeleted);
    EXPECT_EQ(deleted[0].length, MAX + 10);
    EXPECT_EQ(deleted[0].text, node_text::slice(pasted, 0, MAX));
}

} // namespace
} // namespace a11y
