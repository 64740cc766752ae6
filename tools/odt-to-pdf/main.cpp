// odt-to-pdf IN.odt OUT.pdf [--decorate-undescribed | --describe-undescribed TEXT]
//            [--title-fallback T] [--language-fallback L]
//                                   exports IN as tagged PDF/UA to OUT (written only on
//                                   success); the first two options first mark every picture
//                                   without a description as decoration or give it TEXT, as
//                                   "Mark the rest as decoration" does; the fallbacks default to
//                                   IN's stem and "en"; OUT may not be IN itself. Failures are
//                                   told in the sentences of the window's notices (in English)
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
#include "lumo-core/xml.hpp"
#include "lumo-pdf/export_messages.hpp"
#include "lumo-pdf/model.hpp"
#include "lumo-pdf/writer.hpp"
#include "lumo-ui/files.hpp"
#include "model_text.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <variant>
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

// How a user finds a picture: the name of its frame and the file it shows, as the document's
// editor lists them.
std::string picture_place(const Document& document, const edit::ContentPath& path) {
    std::string name;
    std::string file;
    if (const Element* frame = xml::element_at(document.content, path)) {
        name = std::string(xml::attribute(frame->attributes, Ns::Draw, "name").value_or(""));
        if (const Element* image = xml::find_child(*frame, Ns::Draw, "image")) {
            file = std::string(xml::attribute(image->attributes, Ns::Xlink, "href").value_or(""));
        }
    }
    if (name.empty() && file.empty()) {
        return "a picture without a name or file";
    }
    if (name.empty() || file.empty()) {
        return name + file;
    }
    return name + " (" + file + ")";
}

// The failure in the sentence the window's notice uses; pictures without a description follow
// it one per line, so that they can be found.
std::string error_text(const Document& document, const lumo::pdf::writer::ExportError& error) {
    std::string out = lumo::pdf::messages::export_error_text(error);
    if (const auto* pictures = std::get_if<lumo::pdf::writer::UndescribedPictures>(&error)) {
        for (const edit::ContentPath& path : pictures->paths) {
            out += "\n  " + picture_place(document, path);
        }
    }
    return out;
}

// Whether both paths name one file, however they are spelled: through links, "..", or another
// hard link.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int export_document(const odt_to_pdf::Arguments& args) {
    // Writing the PDF there would replace the document.
    if (same_file(args.in, args.out)) {
        std::cerr << "odt-to-pdf: the output file " << args.out << " is the document " << args.in
                  << " itself; give the PDF another name\n";
        return 1;
    }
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
                std::cerr << "odt-to-pdf: the picture " << picture_place(*document, path)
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
        std::cerr << "odt-to-pdf: " << error_text(*document, result.error()) << "\n";
        return 1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(result->pdf.data()),
                                 result->pdf.size());
    if (auto written = files::write_file_atomically(args.out, bytes); !written) {
        std::cerr << "odt-to-pdf: "
                  << lumo::pdf::messages::write_failure_text(args.out, written.error().text())
                  << "\n";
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
