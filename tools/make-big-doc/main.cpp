// Test-only: writes an OpenDocument text file of a chosen shape.
//   make-big-doc SHAPE OUTPUT.odt [COUNT [SIDE]]
// SHAPE is one of the names big_doc::shapes() lists; COUNT defaults to the shape's full size; SIDE
// is the side in pixels of the large pictures.

#include "big_doc.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: make-big-doc SHAPE OUTPUT.odt [COUNT [SIDE]]\nshapes:");
        for (const big_doc::ShapeInfo& info : big_doc::shapes()) {
            std::fprintf(stderr, " %.*s", static_cast<int>(info.name.size()), info.name.data());
        }
        std::fprintf(stderr, "\n");
        return 2;
    }
    auto shape = big_doc::shape_named(argv[1]);
    if (!shape) {
        std::fprintf(stderr, "make-big-doc: unknown shape %s\n", argv[1]);
        return 2;
    }
    std::size_t count = 0;
    for (const big_doc::ShapeInfo& info : big_doc::shapes()) {
        if (info.shape == *shape) {
            count = info.full_count;
        }
    }
    if (argc >= 4) {
        count = std::strtoull(argv[3], nullptr, 10);
    }
    std::uint32_t side = big_doc::LARGE_PICTURE_SIDE;
    if (argc == 5) {
        side = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
        if (side == 0 || side > 100'000) {
            std::fprintf(stderr, "make-big-doc: SIDE must be 1 to 100000\n");
            return 2;
        }
    }
    std::string bytes = big_doc::make_package(*shape, count, side);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make-big-doc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
