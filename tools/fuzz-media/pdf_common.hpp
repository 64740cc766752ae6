#pragma once
// Shared by the PDF writer fuzzers: a written file must look like a whole PDF; with FUZZ_PDF_OUT
// set, every written file is also saved there for an outside check (qpdf --check).

#include "pdf/document.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline void check_written(const std::expected<std::vector<std::uint8_t>, pdf::Error>& out,
                          std::string_view input) {
    if (!out) {
        return;
    }
    const std::string_view pdf(reinterpret_cast<const char*>(out->data()), out->size());
    if (!pdf.starts_with("%PDF-1.7") || pdf.find("%%EOF") == std::string_view::npos) {
        std::abort();
    }
    if (const char* dir = std::getenv("FUZZ_PDF_OUT"); dir != nullptr && *dir != '\0') {
        const std::string name =
            std::string(dir) + "/" + std::to_string(std::hash<std::string_view>{}(input)) + ".pdf";
        std::ofstream(name, std::ios::binary).write(pdf.data(), static_cast<long>(pdf.size()));
    }
}

// A one-page document holding whatever `draw` puts inside one marked content of the given kind.
template <class Draw>
std::expected<std::vector<std::uint8_t>, pdf::Error> one_page(pdf::Tag tag, pdf::ContentTag kind,
                                                              Draw draw) {
    pdf::Document doc;
    doc.set_metadata({"Fuzzed", "fuzz-media", "en-GB"});
    pdf::Page page = doc.start_page(300, 300);
    pdf::Surface& s = page.surface();
    auto mc = s.start_marked(kind);
    draw(s);
    s.end_marked();
    s.finish();
    page.finish();
    pdf::TagTree tree;
    tree.lang = "en-GB";
    pdf::TagGroup group(std::move(tag));
    if (mc) {
        group.push(*mc);
    }
    tree.children.push_back(std::move(group));
    doc.set_tag_tree(std::move(tree));
    return std::move(doc).serialise();
}

} // namespace fuzz
