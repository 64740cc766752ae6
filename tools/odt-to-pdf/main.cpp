// odt-to-pdf IN.odt OUT.pdf [--decorate-undescribed | --describe-undescribed TEXT]
//            [--title-fallback T] [--language-fallback L]
//                                   exports IN as tagged PDF/UA to OUT (written only on
//                                   success); the first two options first mark every picture
//                                   without a description as decoration or give it TEXT, as
//                                   "Mark the rest as decoration" does; the fallbacks default to
//                                   IN's stem and "en"
// odt-to-pdf --undescribed IN.odt   the frame path of every picture without a description, one
//                                   per line (child indices from the content root), then the
//                                   count of pictures that could not be read ("left out: N")
// odt-to-pdf --model IN.odt         the export's layout model, one line per block
//
// Options may stand anywhere among the file names; "--" ends them.
// A test aid, not installed.

#include "arguments.hpp"
#include "lumo-core/edit/figure.hpp"
#include "lumo-core/package.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/writer.hpp"
#include "lumo-ui/files.hpp"
#include "model_text.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace lumo;

namespace {

int usage() {
    std::cerr << "usage: odt-to-pdf IN.odt OUT.pdf [--decorate-undescribed | "
                 "--describe-undescribed TEXT]\n"
                 "                  [--title-fallback T] [--language-fallback L]\n"
                 "       odt-to-pdf --undescribed IN.odt\n"
                 "       odt-to-pdf --model IN.odt\n"
                 "options may stand before, between or after the file names; -- ends them\n";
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

std::string path_text(const edit::ContentPath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += (i > 0 ? " " : "") + std::to_string(path[i]);
    }
    return out;
}

std::string code_point(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

// The failure as its variant's name and payload, e.g. "MissingCharacter U+10FFFD in the
// paragraph that begins “Sign …”".
std::string error_text(const lumo::pdf::writer::ExportError& error) {
    struct Text {
        std::string operator()(const lumo::pdf::writer::UndescribedPictures& e) const {
            std::string out = "UndescribedPictures";
            for (const edit::ContentPath& path : e.paths) {
                out += "\n  " + path_text(path);
            }
            return out;
        }
        std::string operator()(const lumo::pdf::writer::NoEmbeddableFont& e) const {
            return "NoEmbeddableFont " + e.family;
        }
        std::string operator()(const lumo::pdf::writer::MissingCharacter& e) const {
            std::string out = "MissingCharacter " + code_point(e.character);
            if (!e.where.empty()) {
                out += e.in_heading ? " in the heading \u201C"
                                    : " in the paragraph that begins \u201C";
                out += e.where + "\u201D";
            }
            return out;
        }
        std::string operator()(const lumo::pdf::writer::WriteFailed& e) const {
            return "WriteFailed " + e.reason;
        }
    };
    return std::visit(Text{}, error);
}

int export_document(const odt_to_pdf::Arguments& args) {
    std::optional<Document> document = open(args.in.c_str());
    if (!document) {
        return 1;
    }
    if (args.decorate || args.describe) {
        std::vector<edit::ContentPath> paths;
        lumo::pdf::model::undescribed_pictures(lumo::pdf::model::build_model(*document).blocks,
                                               paths);
        for (const edit::ContentPath& path : paths) {
            const edit::EditResult done =
                args.decorate
                    ? edit::figure::set_decorative(document->content, path, document->sheet)
                    : edit::figure::set_title(document->content, path, *args.describe);
            if (!done) {
                std::cerr << "odt-to-pdf: the picture at " << path_text(path)
                          << " could not be described: " << edit::refusal_text(done.error())
                          << "\n";
                return 1;
            }
        }
    }
    const lumo::pdf::writer::ExportOptions options{
        args.title_fallback.value_or(std::filesystem::path(args.in).stem().string()),
        args.language_fallback.value_or("en")};
    auto result = lumo::pdf::writer::export_pdf(*document, options);
    if (!result) {
        std::cerr << "odt-to-pdf: " << error_text(result.error()) << "\n";
        return 1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(result->pdf.data()),
                                 result->pdf.size());
    if (auto written = files::write_file_atomically(args.out, bytes); !written) {
        std::cerr << "odt-to-pdf: " << args.out
                  << " could not be written: " << written.error().text() << "\n";
        return 1;
    }
    for (const lumo::pdf::fonts::FontReplacement& r : result->replacements) {
        std::cout << "replaced: " << r.family << " by " << r.used << "\n";
    }
    std::cout << "left out: " << result->left_out_pictures << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    const std::optional<odt_to_pdf::Arguments> args = odt_to_pdf::parse_arguments(arguments);
    if (!args) {
        return usage();
    }
    if (args->mode == odt_to_pdf::Mode::Export) {
        return export_document(*args);
    }
    const std::optional<Document> document = open(args->in.c_str());
    if (!document) {
        return 1;
    }
    const lumo::pdf::model::Model m = lumo::pdf::model::build_model(*document);
    if (args->mode == odt_to_pdf::Mode::Model) {
        std::cout << odt_to_pdf::model_text(m);
        return 0;
    }
    std::vector<edit::ContentPath> paths;
    lumo::pdf::model::undescribed_pictures(m.blocks, paths);
    for (const edit::ContentPath& path : paths) {
        std::cout << path_text(path) << "\n";
    }
    std::cout << "left out: " << m.left_out_pictures << "\n";
    return 0;
}
