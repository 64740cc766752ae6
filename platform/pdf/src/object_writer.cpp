// Objects and streams as they are written: numbered objects, compressed streams, the
// cross-reference stream and the file identifier's digest.

#include "internal.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <zlib.h>

namespace pdf::detail {

// The buffer starts at zlib's worst-case size, and `compress2` then changes `bound` to the bytes
// written. Even empty input compresses to a few bytes, so an empty result means that zlib reported
// an error.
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

// The state carries over between calls, so text hashed in parts gives the same digest as in one
// go, whatever the size of the parts.
void Hash128::update(std::string_view data) {
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    std::uint64_t a = a_;
    std::uint64_t b = b_;
    for (char c : data) {
        a = (a ^ static_cast<unsigned char>(c)) * prime;
        b = (b ^ static_cast<unsigned char>(c ^ 0x5A)) * prime;
    }
    a_ = a;
    b_ = b;
    size_ += data.size();
}

// Mixes the length in, then `a`'s upper bits into `b`. The state stays unchanged, and the bytes
// come out lowest first on every platform.
std::array<std::uint8_t, 16> Hash128::digest() const {
    const std::uint64_t a = a_ ^ size_;
    const std::uint64_t b = b_ ^ (a >> 29);
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(a >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    return out;
}

std::array<std::uint8_t, 16> hash128(std::string_view data) {
    Hash128 hash;
    hash.update(data);
    return hash.digest();
}

namespace {

// Objects per object stream: enough for good compression, little to inflate for any one object.
constexpr std::size_t OBJECTS_PER_STREAM = 500;

// Writes the highest byte first: 0x1234 with width 3 gives 00 12 34. Bytes beyond the width are
// dropped, so the caller picks one wide enough.
void put_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// 255 needs one byte, 256 two, and zero still takes one. The limit of 8 keeps the shift below 64
// bits, where it would be undefined.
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
    // An object's number is its entry's index plus one; object 0 has no entry here and is added by
    // `finish`.
    entries_.emplace_back();
    return static_cast<int>(entries_.size());
}

void ObjectWriter::begin(int id) {
    current_ = id;
    open_ = true;
    body_start_ = batch_data_.size();
}

void ObjectWriter::end() {
    // The offset was taken before the body. The newline keeps a body that ends in a number apart
    // from the next one.
    batch_.emplace_back(current_, body_start_);
    batch_data_ += '\n';
    open_ = false;
}

bool ObjectWriter::flush_due() const {
    // An open object blocks flushing, since `flush_part` moves `batch_data_` away and would split
    // its body.
    return !open_ && (deflating_ != nullptr || batch_.size() >= OBJECTS_PER_STREAM);
}

std::string_view ObjectWriter::flush() {
    while (!flush_part(SIZE_MAX)) {
    }
    return file();
}

// An object stream's data on its way through zlib.
struct ObjectWriter::Deflating {
    int id = 0;
    std::string dict;
    // The stream's data: the objects' numbers and offsets, then the objects.
    std::string header;
    std::string objects;
    std::size_t fed = 0;
    std::vector<std::uint8_t> out;
    z_stream z{};
    bool started = false;

    Deflating() = default;
    // zlib's internal state points back at `z`, and a copy would also end the same stream twice.
    Deflating(const Deflating&) = delete;
    Deflating& operator=(const Deflating&) = delete;
    ~Deflating() {
        if (started) {
            deflateEnd(&z);
        }
    }
};

// Compresses at most `bytes` of input per call and keeps its place in `deflating_`. Returns true
// once the stream is in the file or when nothing was waiting, false while input remains.
bool ObjectWriter::flush_part(std::size_t bytes) {
    if (!deflating_) {
        if (batch_.empty()) {
            return true;
        }
        auto d = std::make_shared<Deflating>();
        for (const auto& [id, offset] : batch_) {
            d->header += std::to_string(id);
            d->header += ' ';
            d->header += std::to_string(offset);
            d->header += ' ';
        }
        // Objects 7 and 12 at offsets 0 and 35 give "7 0 12 35" and a newline: ten bytes, which is
        // also the value of /First.
        d->header.back() = '\n';
        d->id = reserve();
        for (std::size_t i = 0; i < batch_.size(); ++i) {
            // A type 2 entry holds the object stream's number and the object's place in it, not a
            // file offset.
            entries_[static_cast<std::size_t>(batch_[i].first - 1)] = {
                2, static_cast<std::uint64_t>(d->id), static_cast<std::uint32_t>(i)};
        }
        d->dict = "/Type /ObjStm /N " + std::to_string(batch_.size()) + " /First " +
                  std::to_string(d->header.size()) + " /Filter /FlateDecode ";
        d->objects = std::move(batch_data_);
        batch_.clear();
        // A moved-from string has no guaranteed content, and the next `begin` takes its offset
        // from this size.
        batch_data_ = std::string();
        if (deflateInit(&d->z, 6) != Z_OK) {
            throw std::bad_alloc();
        }
        d->started = true;
        d->out.resize(
            deflateBound(&d->z, static_cast<uLong>(d->header.size() + d->objects.size())));
        d->z.next_out = d->out.data();
        d->z.avail_out = static_cast<uInt>(d->out.size());
        deflating_ = std::move(d);
    }
    Deflating& d = *deflating_;
    const std::size_t total = d.header.size() + d.objects.size();
    while (true) {
        // `fed` counts across both strings: with a header of 10 bytes, 40 fed means going on at
        // byte 30 of the objects.
        std::string& from = d.fed < d.header.size() ? d.header : d.objects;
        const std::size_t at = d.fed < d.header.size() ? d.fed : d.fed - d.header.size();
        // zlib counts its input in 32 bits.
        const std::size_t part = std::min({bytes, from.size() - at, std::size_t{1} << 30});
        const bool last = d.fed + part == total;
        d.z.next_in = reinterpret_cast<Bytef*>(from.data() + at);
        d.z.avail_in = static_cast<uInt>(part);
        // The room reserved holds the whole stream, so each call takes its part in.
        if (::deflate(&d.z, last ? Z_FINISH : Z_NO_FLUSH) != (last ? Z_STREAM_END : Z_OK)) {
            throw std::bad_alloc();
        }
        d.fed += part;
        bytes -= part;
        if (last) {
            break;
        }
        // Tested after `last`, so a budget that runs out exactly at the end still finishes the
        // stream.
        if (bytes == 0) {
            return false;
        }
    }
    d.out.resize(d.z.total_out);
    stream(d.id, d.dict, std::span<const std::uint8_t>(d.out));
    // `d` refers into this object, so it is released only after `stream` has copied the output.
    deflating_.reset();
    return true;
}

void ObjectWriter::stream(int id, std::string_view dict, std::span<const std::uint8_t> data) {
    // The offset must be taken before anything is put, as it has to point at the object's number.
    entries_[static_cast<std::size_t>(id - 1)] = {1, out_.size(), 0};
    put(std::to_string(id));
    put(" 0 obj\n<<");
    put(dict);
    put("/Length ");
    put(std::to_string(data.size()));
    put(">>\nstream\n");
    out_.insert(out_.end(), data.begin(), data.end());
    // The newline before "endstream" is not counted in /Length.
    put("\nendstream\nendobj\n");
}

void ObjectWriter::stream(int id, std::string_view dict, std::string_view data) {
    stream(id, dict, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void ObjectWriter::finish(std::string_view trailer_entries) {
    // Objects still waiting must go out first, as this sets their entries and may reserve another
    // number.
    flush();
    const int id = reserve();
    const std::size_t xref = out_.size();
    // The table lists its own stream too, so its offset must be known before the column width is
    // worked out.
    entries_.back() = {1, xref, 0};
    std::uint64_t largest = 0;
    for (const Entry& e : entries_) {
        largest = std::max(largest, e.where);
    }
    // One width serves both offsets and stream numbers. With a largest value of 70000 it is 3,
    // which makes a row of 6 bytes.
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
        // Each row starts with the predictor's tag, 2 for "Up", which /Columns does not count.
        // Differences wrap at 256: 0x05 below 0xF0 is stored as 0x15.
        rows.push_back(2);
        for (int i = 0; i < row; ++i) {
            rows.push_back(static_cast<char>(current[static_cast<std::size_t>(i)] -
                                             previous[static_cast<std::size_t>(i)]));
        }
        previous.swap(current);
    };
    // Object 0 heads the list of free objects, with generation 65535 by convention.
    add(0, 0, 0xFFFF);
    for (const Entry& e : entries_) {
        add(e.type, e.where, e.index);
    }
    const std::string size = std::to_string(entries_.size() + 1);
    const std::string dict = "/Type /XRef /Size " + size + " /W [1 " + std::to_string(width) +
                             " 2] /Filter /FlateDecode /DecodeParms <</Columns " +
                             std::to_string(row) + " /Predictor 12>>" +
                             std::string(trailer_entries) + " ";
    // Nothing has been written since `xref` was taken, so `stream` records the same offset that
    // the rows already hold.
    stream(id, dict, std::span<const std::uint8_t>(deflate(rows, 9)));
    put("startxref\n");
    put(std::to_string(xref));
    put("\n%%EOF\n");
}

} // namespace pdf::detail
