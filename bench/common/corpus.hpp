#pragma once
// Reading the corpus documents the benchmarks measure on. A benchmark without its input
// measures nothing, so a document that cannot be read ends the program with a message.

#include "lumo-core/package.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <zip.h>

namespace bench {

// The bytes of `part` inside the zip file `archive`.
inline std::string read_part(const char* archive, const char* part) {
    int error = 0;
    zip_t* z = zip_open(archive, ZIP_RDONLY, &error);
    if (z == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", archive);
        std::exit(1);
    }
    zip_stat_t st;
    zip_file_t* f = nullptr;
    std::string bytes;
    if (zip_stat(z, part, 0, &st) == 0 && (f = zip_fopen(z, part, 0)) != nullptr) {
        bytes.resize(st.size);
        if (zip_fread(f, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            bytes.clear();
        }
        zip_fclose(f);
    }
    zip_close(z);
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s from %s\n", part, archive);
        std::exit(1);
    }
    return bytes;
}

// The bytes of the file at `path`.
inline std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return bytes;
}

// The document in the file at `path`, opened.
inline lumo::Document load_document(const char* path) {
    const std::string bytes = read_file(path);
    auto document = lumo::package::load_document(bytes);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
    return std::move(*document);
}

} // namespace bench
