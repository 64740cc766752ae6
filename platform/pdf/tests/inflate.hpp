/*
 * Turns a PDF's bytes into one string that tests can search. inflated() copies the file through,
 * replacing the data of each Flate stream whose dictionary does not mention /Image with its
 * decompressed text.
 */
#pragma once
// Test support: a written PDF as text, with its Flate streams (content, object streams, maps)
// inflated in place, for looking at what the writer wrote.

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace pdf::testing {

inline std::string as_string(const std::vector<std::uint8_t>& b) {
    return {b.begin(), b.end()};
}

inline std::string inflated(const std::vector<std::uint8_t>& pdf) {
    std::string s = as_string(pdf);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = s.find(">>\nstream\n", pos);
        if (start == std::string::npos) {
            out += s.substr(pos);
            return out;
        }
        // Skips the ten characters of the marker just found, to the first data byte.
        const std::size_t data = start + 10;
        const std::size_t end = s.find("\nendstream", data);
        out += s.substr(pos, data - pos);
        const std::size_t dict = s.rfind("<<", start);
        std::string raw = s.substr(data, end - data);
        if (s.substr(dict, start - dict).find("/FlateDecode") != std::string::npos &&
            s.substr(dict, start - dict).find("/Image") == std::string::npos) {
            // The inflated size is not known beforehand, so the buffer grows from 20 to 80, 320
            // and 1280 times the input while zlib reports it too small. Any other error ends the
            // loop and leaves the raw bytes in place.
            for (std::size_t factor = 20; factor <= 1280; factor *= 4) {
                std::vector<unsigned char> buf(raw.size() * factor + 1024);
                uLongf len = buf.size();
                const int done = uncompress(buf.data(), &len,
                                            reinterpret_cast<const Bytef*>(raw.data()), raw.size());
                if (done == Z_OK) {
                    raw.assign(buf.begin(), buf.begin() + static_cast<long>(len));
                }
                if (done != Z_BUF_ERROR) {
                    break;
                }
            }
        }
        out += raw;
        pos = end;
    }
}

} // namespace pdf::testing
