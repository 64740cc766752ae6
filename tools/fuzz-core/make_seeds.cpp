// Writes the seed inputs of every fuzz target from the test corpus: XML parts, whole packages,
// seed-and-part records for the part target and edit scripts for the edit target.
//
//   fuzz-core-seeds OUT_DIR
//
// Creates OUT_DIR/{xml,package,load,part,edit}. The large manual is left out: its size would
// slow every run of the fuzzers down.

#include "fuzz_support.hpp"
#include "lumo-core/package.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr std::string_view kPartNames[] = {"content.xml", "styles.xml", "meta.xml",
                                           "META-INF/manifest.xml", "mimetype"};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-core-seeds OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const char* sub : {"xml", "package", "load", "part", "edit"}) {
        std::filesystem::create_directories(out / sub);
    }
    const auto& seeds = fuzz_core::seed_packages();
    std::mt19937 rng(20261217);
    int written = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string tag = std::to_string(i);
        write(out / "package" / (tag + ".odt"), seeds[i]);
        write(out / "load" / (tag + ".odt"), seeds[i]);
        written += 2;
        auto package = lumo::package::open_package(seeds[i]);
        if (!package) {
            continue;
        }
        for (std::size_t p = 0; p < std::size(kPartNames); ++p) {
            const lumo::Part* part = lumo::package::find_part(package->parts, kPartNames[p]);
            if (part == nullptr) {
                continue;
            }
            if (part->name.ends_with(".xml")) {
                write(out / "xml" / (tag + "-" + std::to_string(p) + ".xml"), part->data);
                ++written;
            }
            std::string record;
            record += static_cast<char>(i);
            record += static_cast<char>(p);
            record += part->data;
            write(out / "part" / (tag + "-" + std::to_string(p)), record);
            ++written;
        }
        const lumo::Part* content = lumo::package::find_part(package->parts, "content.xml");
        if (content == nullptr) {
            continue;
        }
        for (int script = 0; script < 4; ++script) {
            std::string record;
            record += static_cast<char>(i);
            const int ops = 1 + static_cast<int>(rng() % 8);
            record += static_cast<char>(ops);
            for (int k = 0; k < ops * 8; ++k) {
                record += static_cast<char>(rng() & 0xFF);
            }
            record += content->data;
            write(out / "edit" / (tag + "-" + std::to_string(script)), record);
            ++written;
        }
    }
    std::printf("%d seeds written to %s\n", written, out.c_str());
    return 0;
}
