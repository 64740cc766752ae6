// odt-to-pdf --undescribed IN.odt   the frame path of every picture without a description, one
//                                   per line (child indices from the content root), then the
//                                   count of pictures that could not be read ("left out: N")
// odt-to-pdf --model IN.odt         the export's layout model, one line per block
//
// A test aid, not installed.

#include "lumo-core/package.hpp"
#include "lumo-pdf/model.hpp"
#include "model_text.hpp"

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

using namespace lumo;

namespace {

int usage() {
    std::cerr << "usage: odt-to-pdf --undescribed IN.odt\n"
                 "       odt-to-pdf --model IN.odt\n";
    return 2;
}

std::optional<Document> open(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        std::cerr << "odt-to-pdf: " << path << " could not be read\n";
        return std::nullopt;
    }
    auto document = package::load_document(std::move(bytes).str());
    if (!document) {
        std::cerr << "odt-to-pdf: " << path
                  << " could not be opened: " << package::describe_error(document.error()) << "\n";
        return std::nullopt;
    }
    return std::move(*document);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return usage();
    }
    const std::string_view mode = argv[1];
    if (mode != "--undescribed" && mode != "--model") {
        return usage();
    }
    const std::optional<Document> document = open(argv[2]);
    if (!document) {
        return 1;
    }
    const model::Model m = model::build_model(*document);
    if (mode == "--model") {
        std::cout << odt_to_pdf::model_text(m);
        return 0;
    }
    std::vector<edit::ContentPath> paths;
    model::undescribed_pictures(m.blocks, paths);
    for (const edit::ContentPath& path : paths) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            std::cout << (i > 0 ? " " : "") << path[i];
        }
        std::cout << "\n";
    }
    std::cout << "left out: " << m.left_out_pictures << "\n";
    return 0;
}
