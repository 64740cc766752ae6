// Random sequences of editor commands through the bridge (replacements, deletions joining blocks,
// Enter, character formats, paragraph kinds, plain and rich paste and replace all, starting or
// joining undo steps), with undos and redos between them, over corpus documents and over fixtures
// whose names are bound on inner elements or by a default namespace. Every command either leaves a
// tree that saves and reads back, with an index of blocks that all resolve, or changes nothing; the
// history is checked against whole copies of the tree after every step, kept here only: every undo
// and redo gives the copy of its state, the style sheet is the one the trees give, undoing
// everything gives the document as it was opened and redoing everything the last state, which
// saves.

#include "bridge_test_support.hpp"
#include "lumo-core/package.hpp"
#include "utf8/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <set>

namespace {

using namespace lumo;

// A corpus package, or a fixture's content.xml alone in a package of its own.
std::optional<Document> load(const std::string& name) {
    const bool content_only = name.ends_with(".xml");
    const std::filesystem::path path =
        content_only ? std::filesystem::path(QELT_FIXTURES_DIR) / "edit" / name
                     : std::filesystem::path(QELT_CORPUS_DIR) / "odfdo" / name;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (content_only) {
        std::vector<Part> parts{Part{"content.xml", std::move(bytes), false, false}};
        auto built = package::build_package(parts);
        if (!built) {
            return std::nullopt;
        }
        bytes = std::move(*built);
    }
    auto document = package::load_document(bytes);
    if (!document) {
        return std::nullopt;
    }
    return std::move(*document);
}

bool reads_back(const Element& root) {
    std::string out;
    xml::write_xml(out, root);
    auto again = xml::parse_xml(out, "content.xml");
    return again && xml::elements_equal(*again, root);
}

// The keys the sheet files styles under, which a sheet made afresh from the trees must share.
std::set<std::string> style_keys(const StyleSheet& sheet) {
    std::set<std::string> keys;
    for (const auto& [key, entry] : sheet.styles) {
        keys.insert(std::string(style::family_text(key.family)) + ":" + key.name);
    }
    for (const auto& [name, element] : sheet.list_styles) {
        keys.insert("list:" + name);
    }
    return keys;
}

// Every occurrence of `query` in the blocks of the index, as the find bar hands them over.
std::vector<edit::BlockRange> find_all(edit::EditorModel& model, std::string_view query) {
    std::vector<edit::BlockRange> matches;
    for (const richedit::BlockPath& path : edit::block_index(model)) {
        const std::string text = edit::plain_text(*edit::resolve_block(model, path));
        for (std::size_t at = text.find(query); at != std::string::npos;
             at = text.find(query, at + query.size())) {
            const std::size_t start = utf8::count(std::string_view(text).substr(0, at));
            matches.push_back({path, start, start + utf8::count(query)});
        }
    }
    return matches;
}

class RandomEdits : public ::testing::TestWithParam<const char*> {};

TEST_P(RandomEdits, StaySoundAndUndoByTheirChanges) {
    auto loaded = load(GetParam());
    ASSERT_TRUE(loaded);
    Document& document = *loaded;
    EditHistory history;
    richedit::EditorState state;
    std::mt19937 random(1234);
    auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::optional<richedit::CopiedFragment> copied;
    // The reference: the tree after each step the history can reach, and where it stands now.
    std::vector<Element> states;
    states.push_back(xml::clone_element(document.content));
    std::size_t now = 0;
    int recorded = 0;

    auto expect_state = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(xml::elements_equal(document.content, states[now]));
        EXPECT_EQ(style_keys(document.sheet),
                  style_keys(style::build_style_sheet(document.styles ? &*document.styles : nullptr,
                                                      document.content)));
    };

    for (int round = 0; round < 70; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        if (pick(6) == 0) {
            // A few undos or redos between the edits.
            const bool back = pick(2) == 0;
            for (std::size_t k = 1 + pick(3); k > 0; --k) {
                const bool done = back ? edit::undo(history, document, std::nullopt).has_value()
                                       : edit::redo(history, document, std::nullopt).has_value();
                ASSERT_EQ(done, back ? now > 0 : now + 1 < states.size());
                if (done) {
                    now = back ? now - 1 : now + 1;
                }
                expect_state(back ? "undo" : "redo");
            }
            continue;
        }
        auto model_opt = edit::make_editor_model(document, history);
        ASSERT_TRUE(model_opt);
        edit::EditorModel& model = *model_opt;
        const auto index = edit::block_index(model);
        ASSERT_FALSE(index.empty());
        auto position = [&] {
            const richedit::BlockPath& path = index[pick(index.size())];
            const std::size_t n = edit::char_count(*edit::resolve_block(model, path));
            return richedit::EditorPosition{path, pick(n + 2)};
        };
        richedit::EditorPosition a = position();
        richedit::EditorPosition b = pick(3) == 0 ? a : position();
        const auto ia = std::find(index.begin(), index.end(), a.path) - index.begin();
        const auto ib = std::find(index.begin(), index.end(), b.path) - index.begin();
        if (ib < ia || (ia == ib && b.offset < a.offset)) {
            std::swap(a, b);
        }
        const Element before = xml::clone_element(document.content);
        const std::size_t depth = history.undo.size();
        ASSERT_LT(depth, edit::UNDO_LIMIT); // the rounds stay below the limit
        // Mostly new steps, as the editor asks when the kind of edit changes; else joining.
        const bool new_step = pick(4) != 0;
        bool applied = false;
        switch (pick(9)) {
        case 0:
            applied = model.apply(richedit::ReplaceCommand{a, b, "x y\tz"}, new_step).has_value();
            break;
        case 1:
            // Across blocks this joins them.
            applied = model.apply(richedit::ReplaceCommand{a, b, ""}, new_step).has_value();
            break;
        case 2:
            applied = model.apply(richedit::SplitBlockCommand{a}, new_step).has_value();
            break;
        case 3:
            applied = model
                          .apply(
                              richedit::ToggleFormatCommand{
                                  a, b, pick(2) == 0, static_cast<richedit::CharFormat>(pick(4))},
                              new_step)
                          .has_value();
            break;
        case 4:
            copied = model.copy_fragment(a, b);
            break;
        case 5:
            if (copied) {
                applied = model.insert_fragment(a, *copied, new_step).has_value();
            }
            break;
        case 6: {
            state.selection = richedit::EditorSelection{a, b};
            const ParagraphKind kinds[] = {ParagraphKind::Heading, ParagraphKind::Body,
                                           ParagraphKind::Bulleted, ParagraphKind::Numbered};
            edit::set_block_kind(model, state, kinds[pick(4)],
                                 static_cast<std::uint8_t>(1 + pick(3)));
            applied =
                history.undo.size() != depth || !xml::elements_equal(document.content, before);
            break;
        }
        case 7: {
            // Replace all of a piece of some block's text.
            const std::string text = edit::plain_text(*edit::resolve_block(model, a.path));
            const std::size_t chars = utf8::count(text);
            if (chars == 0) {
                break;
            }
            const std::size_t from = pick(chars);
            const std::size_t length = 1 + pick(std::min<std::size_t>(3, chars - from));
            const std::size_t start = utf8::byte_offset(text, from);
            const std::string query =
                text.substr(start, utf8::byte_offset(text, from + length) - start);
            const auto matches = find_all(model, query);
            applied = edit::replace_all(model, matches, pick(2) == 0 ? "" : "Q q").replaced > 0;
            break;
        }
        case 8: {
            // Plain text of several lines over the selection, in one operation.
            const std::string_view pieces[] = {"p", "", "q r", "s\tt"};
            std::vector<std::string_view> lines;
            for (std::size_t k = 1 + pick(4); k > 0; --k) {
                lines.push_back(pieces[pick(4)]);
            }
            applied = model.paste_lines(a, b, lines, new_step).has_value();
            break;
        }
        }
        if (applied) {
            ++recorded;
            states.resize(now + 1);
            if (history.undo.size() > depth) {
                states.push_back(xml::clone_element(document.content));
                ++now;
            } else {
                // Joined the newest step.
                states[now] = xml::clone_element(document.content);
            }
            ASSERT_EQ(history.undo.size(), now);
            EXPECT_TRUE(history.redo.empty());
        } else {
            EXPECT_EQ(history.undo.size(), depth);
            ASSERT_TRUE(xml::elements_equal(document.content, before));
        }
        expect_state("edit");
        ASSERT_TRUE(reads_back(document.content));
        auto fresh = edit::make_editor_model(document, history);
        ASSERT_TRUE(fresh);
        for (const richedit::BlockPath& path : edit::block_index(*fresh)) {
            ASSERT_NE(edit::resolve_block(*fresh, path), nullptr);
        }
        // An index kept through the edit is the one a walk of the tree gives.
        const std::vector<richedit::BlockPath> kept = edit::block_index(*fresh);
        history.block_index.reset();
        auto walked = edit::make_editor_model(document, history);
        ASSERT_TRUE(walked);
        ASSERT_EQ(edit::block_index(*walked), kept);
    }
    EXPECT_GT(recorded, 20);

    // Undoing every step gives back each state before it, down to the document as it was opened;
    // every one of them saves.
    while (now > 0) {
        ASSERT_TRUE(edit::undo(history, document, std::nullopt));
        --now;
        expect_state("undo all");
        auto saved = package::save_to_bytes(document);
        ASSERT_TRUE(saved.has_value()) << package::describe_error(saved.error());
    }
    EXPECT_FALSE(edit::undo(history, document, std::nullopt));
    // Redoing every step gives the last state, which saves and reads back from its package.
    while (now + 1 < states.size()) {
        ASSERT_TRUE(edit::redo(history, document, std::nullopt));
        ++now;
        expect_state("redo all");
    }
    EXPECT_FALSE(edit::redo(history, document, std::nullopt));
    auto saved = package::save_to_bytes(document);
    ASSERT_TRUE(saved.has_value()) << package::describe_error(saved.error());
    auto reopened = package::load_document(*saved);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_TRUE(xml::elements_equal(reopened->content, document.content));
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RandomEdits,
    ::testing::Values("base_text.odt", "list.odt", "lorem.odt", "note.odt", "span_style.odt",
                      "example.odt", "doc_with_toc.odt", "planes.odt",
                      "inner-namespaces-content.xml", "default-namespace-content.xml"),
    [](const auto& test) {
        std::string name = test.param;
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

} // namespace
