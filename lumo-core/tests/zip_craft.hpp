#pragma once
// Test helpers that write ZIP archives byte by byte, so tests can make archives no ordinary
// writer would: duplicate names, lying sizes, flagged encryption, damaged data.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace zip_craft {

struct Entry {
    std::string name;
    std::string payload;          // the bytes as they stand in the archive
    std::uint16_t method = 0;     // 0 stored, 8 deflate, ...
    std::uint16_t flags = 0x0800; // general purpose flags (UTF-8 names by default)
    std::uint32_t crc = 0;
    std::uint32_t size = 0; // stated uncompressed size
};

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw DEFLATE (no zlib header), as ZIP entries hold it.
inline std::string deflate_raw(std::string_view data, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline Entry stored(std::string name, std::string data) {
    Entry e{std::move(name), data,         0,
            0x0800,          crc_of(data), static_cast<std::uint32_t>(data.size())};
    return e;
}

inline Entry deflated(std::string name, std::string data, int level = 6) {
    Entry e{std::move(name),
            deflate_raw(data, level),
            8,
            0x0800,
            crc_of(data),
            static_cast<std::uint32_t>(data.size())};
    return e;
}

inline void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string archive(const std::vector<Entry>& entries) {
    std::string out;
    std::vector<std::uint32_t> offsets;
    for (const Entry& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);    // time
        put16(out, 0x21); // date 1980-01-01
        put32(out, e.crc);
        put32(out, static_cast<std::uint32_t>(e.payload.size()));
        put32(out, e.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.payload;
    }
    const auto directory_start = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        put32(out, 0x02014b50);
        put16(out, 0x0314); // made by: Unix, 2.0
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, static_cast<std::uint32_t>(e.payload.size()));
        put32(out, e.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0); // extra
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, e.name.ends_with('/') ? 0x41ED0010u : 0x81A40000u);
        put32(out, offsets[i]);
        out += e.name;
    }
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory_start;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory_start);
    put16(out, 0);
    return out;
}

// A DEFLATE stream of about one megabyte that expands to `mebibytes` MiB of zeros. Built from
// repeated fully flushed blocks, so only two blocks are ever compressed.
inline std::string zero_bomb(std::uint32_t mebibytes) {
    const std::string chunk(1u << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto run = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    const std::string first = run(chunk, Z_FULL_FLUSH);
    const std::string repeated = run(chunk, Z_FULL_FLUSH);
    const std::string tail = run(std::string(), Z_FINISH);
    deflateEnd(&z);
    std::string stream = first;
    stream.reserve(first.size() + repeated.size() * mebibytes + tail.size());
    for (std::uint32_t i = 1; i < mebibytes; ++i) {
        stream += repeated;
    }
    stream += tail;
    return stream;
}

} // namespace zip_craft
