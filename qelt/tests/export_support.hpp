#pragma once
// Support for the tests of the PDF/UA export flow: a save dialog that answers from a script and
// records what it was asked, the environment's language variables set for a test, documents of
// the corpus, and a picture to put into documents made from snippets.

#include "lumo-core/package.hpp"
#include "lumo-ui/shell.hpp"
#include "scoped_state.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelt::testing {

// A save dialog that gives its answers in order (then cancels) and records each question.
struct ScriptedSaveDialog {
    std::vector<portal::DialogResult> answers;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::filesystem::path>>> asked;

    lumo::shell::SaveDialog dialog() {
        return
            [this](std::optional<std::string> name, std::optional<std::filesystem::path> folder) {
                asked.emplace_back(std::move(name), std::move(folder));
                if (asked.size() <= answers.size()) {
                    return answers[asked.size() - 1];
                }
                return portal::DialogResult(std::nullopt);
            };
    }
};

inline portal::DialogResult answer(const std::filesystem::path& path) {
    return portal::DialogResult(std::optional<std::filesystem::path>(path));
}

// Sets (or, for none, unsets) environment variables for the lifetime of the object, put back in
// the reverse order.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(
        std::initializer_list<std::pair<const char*, std::optional<const char*>>> values) {
        for (const auto& [name, value] : values) {
            guards_.emplace_back(std::make_unique<test_support::ScopedEnv>(
                name, value ? std::optional<std::string>(*value) : std::nullopt));
        }
    }
    ~ScopedEnvironment() {
        while (!guards_.empty()) {
            guards_.pop_back();
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::unique_ptr<test_support::ScopedEnv>> guards_;
};

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A document of the corpus (odfdo/<name>).
inline lumo::Document corpus_document(const std::string& name) {
    auto loaded = lumo::package::load_document(
        file_bytes(std::filesystem::path(QELT_CORPUS_DIR) / "odfdo" / name));
    EXPECT_TRUE(loaded.has_value()) << name;
    return loaded ? std::move(*loaded) : lumo::Document{};
}

// The bytes of a small PNG picture (the one of the welcome sample).
inline std::string picture_bytes() {
    auto package = lumo::package::open_package(file_bytes(QELT_SAMPLES_DIR "/welcome.odt"));
    EXPECT_TRUE(package.has_value());
    const lumo::Part* part =
        package ? lumo::package::find_part(package->parts, "Pictures/pages.png") : nullptr;
    return part ? part->data : std::string();
}

} // namespace qelt::testing
