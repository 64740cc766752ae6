// Objects and streams as they are written: numbered objects, compressed streams, the
// cross-reference stream and the file identifier's digest.

#include "internal.hpp"

#include <algorithm>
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
    // Finished pages keep their streams until the file is written: without this they would keep
    // room for their whole uncompressed content.
    out.shrink_to_fit();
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

namespace {

// Objects per object stream: enough for good compression, little to inflate for any one object.
constexpr std::size_t OBJECTS_PER_STREAM = 500;

void put_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

int bytes_for(std::uint64_t value) {
    int n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) {
        ++n;
    }
    return n;
}

} // namespace

ObjectWriter::ObjectWriter() {
    put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

int ObjectWriter::reserve() {
    entries_.emplace_back();
    return static_cast<int>(entries_.size());
}

void ObjectWriter::begin(int id) {
    current_ = id;
    body_.clear();
}

void ObjectWriter::end() {
    batch_.emplace_back(current_, batch_data_.size());
    batch_data_ += body_;
    batch_data_ += '\n';
    if (batch_.size() >= OBJECTS_PER_STREAM) {
        flush();
    }
}

std::string_view ObjectWriter::flush() {
    const auto file = [this] {
        return std::string_view(reinterpret_cast<const char*>(out_.data()), out_.size());
    };
    if (batch_.empty()) {
        return file();
    }
    std::string header;
    for (const auto& [id, offset] : batch_) {
        header += std::to_string(id);
        header += ' ';
        header += std::to_string(offset);
        header += ' ';
    }
    header.back() = '\n';
    const int id = reserve();
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        entries_[static_cast<std::size_t>(batch_[i].first - 1)] = {
            2, static_cast<std::uint64_t>(id), static_cast<std::uint32_t>(i)};
    }
    const std::string dict = "/Type /ObjStm /N " + std::to_string(batch_.size()) + " /First " +
                             std::to_string(header.size()) + " /Filter /FlateDecode ";
    header += batch_data_;
    batch_.clear();
    batch_data_.clear();
    stream(id, dict, std::span<const std::uint8_t>(deflate(header, 6)));
    return file();
}

void ObjectWriter::stream(int id, std::string_view dict, std::span<const std::uint8_t> data) {
    entries_[static_cast<std::size_t>(id - 1)] = {1, out_.size(), 0};
    put(std::to_string(id));
    put(" 0 obj\n<<");
    put(dict);
    put("/Length ");
    put(std::to_string(data.size()));
    put(">>\nstream\n");
    out_.insert(out_.end(), data.begin(), data.end());
    put("\nendstream\nendobj\n");
}

void ObjectWriter::stream(int id, std::string_view dict, std::string_view data) {
    stream(id, dict, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void ObjectWriter::finish(std::string_view trailer_entries) {
    flush();
    const int id = reserve();
    const std::size_t xref = out_.size();
    entries_.back() = {1, xref, 0};
    std::uint64_t largest = 0;
    for (const Entry& e : entries_) {
        largest = std::max(largest, e.where);
    }
    const int width = bytes_for(largest);
    const int row = 1 + width + 2;
    // Rows with the PNG "Up" predictor: each byte less the byte above it, which turns runs of
    // growing offsets and indices into runs of small numbers.
    std::string rows;
    std::string previous(static_cast<std::size_t>(row), '\0');
    std::string current;
    auto add = [&](std::uint8_t type, std::uint64_t where, std::uint32_t index) {
        current.clear();
        current.push_back(static_cast<char>(type));
        put_be(current, where, width);
        put_be(current, index, 2);
        rows.push_back(2);
        for (int i = 0; i < row; ++i) {
            rows.push_back(static_cast<char>(current[static_cast<std::size_t>(i)] -
                                             previous[static_cast<std::size_t>(i)]));
        }
        previous.swap(current);
    };
    add(0, 0, 0xFFFF);
    for (const Entry& e : entries_) {
        add(e.type, e.where, e.index);
    }
    const std::string size = std::to_string(entries_.size() + 1);
    const std::string dict = "/Type /XRef /Size " + size + " /W [1 " + std::to_string(width) +
                             " 2] /Filter /FlateDecode /DecodeParms <</Columns " +
                             std::to_string(row) + " /Predictor 12>>" +
                             std::string(trailer_entries) + " ";
    stream(id, dict, std::span<const std::uint8_t>(deflate(rows, 9)));
    put("startxref\n");
    put(std::to_string(xref));
    put("\n%%EOF\n");
}

} // namespace pdf::detail
