// odf-roundtrip IN OUT     open IN, rebuild its package with content.xml and styles.xml
//                          re-serialised, run the read-back check and write OUT
// odf-roundtrip --info IN  print the media type, the parts, the metadata and the page layout

#include "lumo-core/package.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

using namespace lumo;

namespace {

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    // An empty file comes back as an empty string, not as a failure: inserting no characters sets
    // the fail bit of `buffer`, while the test below looks at `in`. The package loader then
    // decides about it.
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(buffer).str();
}

bool write_file(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so an error such as a full disk shows in the stream
    // state before it is tested. A file that could not be opened also ends up as false here, as
    // the write then does nothing.
    out.close();
    return static_cast<bool>(out);
}

void print_field(const char* label, const std::optional<std::string>& value) {
    if (value) {
        std::cout << "  " << label << ": " << *value << "\n";
    }
}

std::string side(const std::optional<float>& v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v ? static_cast<double>(*v) : 0.0);
    return buffer;
}

int info(const Document& d) {
    std::cout << "media type: " << d.package.media_type.value_or("(none)") << "\n";
    std::cout << "parts:\n";
    for (const Part& p : d.package.parts) {
        // Fields are separated by tabs. A directory has one more field before the size, as in
        // "stored, directory, 0" against "stored, 39", so the size is the last field and not one
        // at a fixed position.
        std::cout << "  " << p.name << "\t" << (p.stored ? "stored" : "deflated")
                  << (p.directory ? "\tdirectory" : "") << "\t" << p.data.size() << "\n";
    }
    const Metadata& m = d.meta;
    std::cout << "metadata:\n";
    print_field("title", m.title);
    print_field("subject", m.subject);
    print_field("description", m.description);
    print_field("initial creator", m.initial_creator);
    print_field("creator", m.creator);
    print_field("creation date", m.creation_date);
    print_field("date", m.date);
    print_field("generator", m.generator);
    print_field("language", m.language);
    for (const std::string& k : m.keywords) {
        std::cout << "  keyword: " << k << "\n";
    }
    const PageLayout page = style::page_layout(d);
    std::cout << "page layout: " << side(page.width) << " x " << side(page.height)
              << " pt, margins left " << side(page.margins.left) << " right "
              << side(page.margins.right) << " top " << side(page.margins.top) << " bottom "
              << side(page.margins.bottom) << "\n";
    return 0;
}

// Misuse exits with 2, while a document that cannot be read, opened, rebuilt or written exits with
// 1; the tests rely on the difference.
int usage() {
    std::cerr << "usage: odf-roundtrip IN OUT\n       odf-roundtrip --info IN\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Both forms take exactly two arguments, so one count check serves them. A first argument of
    // "--info" is taken as the option, even if a file has that name.
    if (argc != 3) {
        return usage();
    }
    const bool show_info = std::string(argv[1]) == "--info";
    const char* in_path = show_info ? argv[2] : argv[1];
    auto bytes = read_file(in_path);
    if (!bytes) {
        std::cerr << in_path << " could not be read\n";
        return 1;
    }
    auto document = package::load_document(*bytes);
    if (!document) {
        std::cerr << package::describe_error(document.error()) << "\n";
        return 1;
    }
    if (show_info) {
        return info(*document);
    }
    auto saved = package::save_to_bytes(*document);
    if (!saved) {
        std::cerr << package::describe_error(saved.error()) << "\n";
        return 1;
    }
    // OUT is opened only after the package has been built, so a failed load or save leaves an
    // existing file there as it was. The input is already in memory, so OUT may also name the same
    // file as IN.
    if (!write_file(argv[2], *saved)) {
        std::cerr << argv[2] << " could not be written\n";
        return 1;
    }
    return 0;
}
