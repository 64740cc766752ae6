// Objects and streams as they are written: numbered objects, compressed streams, the
// cross-reference table and the file identifier's digest.

#include "internal.hpp"

#include <array>
#include <zlib.h>

namespace pdf::detail {

std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> data, int level) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(bound);
    if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level) !=
        Z_OK) {
        return {};
    }
    out.resize(bound);
    return out;
}

std::vector<std::uint8_t> deflate(std::string_view data, int level) {
    return deflate(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                   level);
}

std::array<std::uint8_t, 16> hash128(std::string_view data) {
    // Two FNV-1a 64-bit streams with different offsets, mixed at the end.
    std::uint64_t a = 0xcbf29ce484222325ULL;
    std::uint64_t b = 0x84222325cbf29ce4ULL;
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    for (char c : data) {
        a = (a ^ static_cast<unsigned char>(c)) * prime;
        b = (b ^ static_cast<unsigned char>(c ^ 0x5A)) * prime;
    }
    a ^= data.size();
    b ^= a >> 29;
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(a >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    return out;
}

ObjectWriter::ObjectWriter() {
    out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
}

int ObjectWriter::reserve() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
}

void ObjectWriter::begin(int id) {
    offsets_[static_cast<std::size_t>(id - 1)] = out_.size();
    out_ += std::to_string(id);
    out_ += " 0 obj\n";
}

void ObjectWriter::end() {
    out_ += "\nendobj\n";
}

void ObjectWriter::stream(int id, std::string_view dict, std::span<const std::uint8_t> data) {
    begin(id);
    out_ += "<<";
    out_ += dict;
    out_ += "/Length ";
    out_ += std::to_string(data.size());
    out_ += ">>\nstream\n";
    out_.append(reinterpret_cast<const char*>(data.data()), data.size());
    out_ += "\nendstream";
    end();
}

void ObjectWriter::stream(int id, std::string_view dict, std::string_view data) {
    stream(id, dict, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void ObjectWriter::finish(std::string_view trailer_entries) {
    const std::size_t xref = out_.size();
    out_ += "xref\n0 ";
    out_ += std::to_string(offsets_.size() + 1);
    out_ += "\n0000000000 65535 f \n";
    char line[24];
    for (std::size_t off : offsets_) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out_ += line;
    }
    out_ += "trailer\n<</Size ";
    out_ += std::to_string(offsets_.size() + 1);
    out_ += trailer_entries;
    out_ += ">>\nstartxref\n";
    out_ += std::to_string(xref);
    out_ += "\n%%EOF\n";
}

} // namespace pdf::detail
