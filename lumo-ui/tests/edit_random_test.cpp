// Random edits through the bridge over corpus documents and over fixtures whose names are bound on
// inner elements or by a default namespace: every command, paste and kind change either leaves a
// tree that saves and writes and reads back equal, with an index of blocks that all
// resolve, or changes nothing; every undo step holds the tree from before its edit.

#include "bridge_test_support.hpp"
#include "lumo-core/package.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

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

class RandomEdits : public ::testing::TestWithParam<const char*> {};

TEST_P(RandomEdits, StaySoundAndUndoable) {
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
    const Element original = xml::clone_element(document.content);
    int recorded = 0;

    for (int step = 0; step < 60; ++step) {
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
        richedit::EditorPosition b = position();
        const auto ia = std::find(index.begin(), index.end(), a.path) - index.begin();
        const auto ib = std::find(index.begin(), index.end(), b.path) - index.begin();
        if (ib < ia || (ia == ib && b.offset < a.offset)) {
            std::swap(a, b);
        }
        const Element before = xml::clone_element(document.content);
        const std::size_t depth = history.undo.size();
        bool changed_history = false;
        switch (pick(7)) {
        case 0:
            changed_history =
                model.apply(richedit::ReplaceCommand{a, b, "x y\tz"}, true).has_value();
            break;
        case 1:
            changed_history = model.apply(richedit::ReplaceCommand{a, b, ""}, true).has_value();
            break;
        case 2:
            changed_history = model.apply(richedit::SplitBlockCommand{a}, true).has_value();
            break;
        case 3:
            changed_history =
                model
                    .apply(
                        richedit::ToggleFormatCommand{a, b, pick(2) == 0,
                                                      static_cast<richedit::CharFormat>(pick(4))},
                        true)
                    .has_value();
            break;
        case 4:
            copied = model.copy_fragment(a, b);
            break;
        case 5:
            if (copied) {
                changed_history = model.insert_fragment(a, *copied, true).has_value();
            }
            break;
        case 6: {
            state.selection = richedit::EditorSelection{a, b};
            const ParagraphKind kinds[] = {ParagraphKind::Heading, ParagraphKind::Body,
                                           ParagraphKind::Bulleted, ParagraphKind::Numbered};
            edit::set_block_kind(model, state, kinds[pick(4)],
                                 static_cast<std::uint8_t>(1 + pick(3)));
            changed_history = history.undo.size() != depth;
            break;
        }
        }
        SCOPED_TRACE(testing::Message() << "step " << step);
        if (changed_history) {
            ASSERT_EQ(history.undo.size(), std::min(depth + 1, edit::UNDO_LIMIT));
            EXPECT_TRUE(xml::elements_equal(history.undo.back().content, before));
            ++recorded;
        } else {
            EXPECT_EQ(history.undo.size(), depth);
            EXPECT_TRUE(xml::elements_equal(document.content, before));
        }
        ASSERT_TRUE(reads_back(document.content));
        // Every accepted edit leaves a document that saves.
        auto saved = package::save_to_bytes(document);
        ASSERT_TRUE(saved.has_value()) << package::describe_error(saved.error());
        auto fresh = edit::make_editor_model(document, history);
        ASSERT_TRUE(fresh);
        for (const richedit::BlockPath& path : edit::block_index(*fresh)) {
            ASSERT_NE(edit::resolve_block(*fresh, path), nullptr);
        }
    }
    EXPECT_GT(recorded, 20);
    // Undoing every step gives the document back as it was opened.
    if (!history.undo.empty()) {
        EXPECT_TRUE(xml::elements_equal(history.undo.front().content, original));
    }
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
