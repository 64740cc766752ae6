#pragma once
// The anchor of the opening benchmarks: expat parsing a package's XML parts with no handlers,
// the least any reader of those parts must do.

#include "lumo-core/package.hpp"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <string>
#include <vector>

namespace bench {

inline void parse_xml_parts_with_expat(benchmark::State& state, const std::string& package_bytes) {
    auto package = lumo::package::open_package(package_bytes);
    if (!package) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<const std::string*> parts;
    for (const char* name : {"content.xml", "styles.xml", "meta.xml"}) {
        if (const lumo::Part* p = lumo::package::find_part(package->parts, name)) {
            parts.push_back(&p->data);
        }
    }
    for (auto _ : state) {
        for (const std::string* data : parts) {
            XML_Parser parser = XML_ParserCreateNS("UTF-8", ' ');
            XML_Parse(parser, data->data(), static_cast<int>(data->size()), 1);
            XML_ParserFree(parser);
        }
    }
}

} // namespace bench
