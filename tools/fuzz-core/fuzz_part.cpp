// Fuzz target: a seed document with one part replaced by fuzz bytes, built into a package and
// loaded as the program opens a file. Input: one byte choosing the seed, one byte choosing the
// part (content.xml, styles.xml, meta.xml, META-INF/manifest.xml, mimetype), then the part.

#include "fuzz_support.hpp"
#include "lumo-core/package.hpp"

#include <cstddef>
#include <cstdint>

namespace {

const std::vector<std::vector<lumo::Part>>& seed_parts() {
    static const std::vector<std::vector<lumo::Part>> all = [] {
        std::vector<std::vector<lumo::Part>> out;
        for (const std::string& bytes : fuzz_core::seed_packages()) {
            auto package = lumo::package::open_package(bytes);
            if (!package) {
                continue;
            }
            std::vector<lumo::Part> parts;
            for (lumo::Part& part : package->parts) {
                // Pictures and thumbnails only slow the build down.
                if (part.data.size() <= 64 * 1024 || part.name.ends_with(".xml") ||
                    part.name == "mimetype") {
                    part.stored = true; // deflating every run only slows the fuzzer down
                    parts.push_back(std::move(part));
                }
            }
            out.push_back(std::move(parts));
        }
        return out;
    }();
    return all;
}

constexpr std::string_view kPartNames[] = {"content.xml", "styles.xml", "meta.xml",
                                           "META-INF/manifest.xml", "mimetype"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& seeds = seed_parts();
    if (seeds.empty()) {
        return 0;
    }
    fuzz_core::ByteReader in(data, size);
    std::vector<lumo::Part> parts = seeds[in.u8() % seeds.size()];
    const std::string_view name = kPartNames[in.u8() % std::size(kPartNames)];
    lumo::package::set_part(parts, name, std::string(in.rest()));
    auto built = lumo::package::build_package(parts);
    fuzz_core::require(built.has_value(), "a seed package with one part replaced does not build",
                       name);
    auto document = lumo::package::load_document(*built);
    if (!document) {
        (void)lumo::package::describe_error(document.error());
        return 0;
    }
    fuzz_core::exercise_queries(*document);
    fuzz_core::check_save_round_trip(*document, name);
    return 0;
}
