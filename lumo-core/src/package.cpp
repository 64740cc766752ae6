// The ODF package over libzip: reading every entry into memory with the size limits, and
// building the archive the save writes.

#include "lumo-core/package.hpp"

#include "huge_pages.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <unordered_map>
#include <unordered_set>
#include <zip.h>
#include <zlib.h>

namespace lumo::package {

namespace {

// --- libzip failures, mapped to fixed texts -----------------------------------------------

const std::string PASSWORD_REQUIRED = "unsupported Zip archive: Password required to decrypt file";
const std::string OUT_OF_MEMORY = "out of memory";

std::string compression_not_supported(std::uint64_t method) {
    return "compression method not supported: " + std::to_string(method);
}

// The text a user sees for a libzip failure. libzip's own wording depends on its version, so
// every code we can meet has a fixed text here.
std::string zip_failure_text(int code, std::optional<std::uint64_t> method = std::nullopt) {
    switch (code) {
    case ZIP_ER_NOZIP:
        return "invalid Zip archive: Could not find EOCD";
    case ZIP_ER_INCONS:
        return "invalid Zip archive: Inconsistent archive structure";
    case ZIP_ER_MULTIDISK:
        return "unsupported Zip archive: Support for multi-disk files is not implemented";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return PASSWORD_REQUIRED;
    case ZIP_ER_COMPNOTSUPP:
        return method ? compression_not_supported(*method)
                      : "unsupported Zip archive: Compression method not supported";
    case ZIP_ER_CRC:
        return "i/o error: Invalid checksum";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return "i/o error: Corrupt deflate stream";
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        return "i/o error: Unexpected end of file";
    case ZIP_ER_MEMORY:
        return OUT_OF_MEMORY;
    case ZIP_ER_EXISTS:
        return "invalid Zip archive: Duplicate filename";
    default: {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        std::string text = std::string("invalid Zip archive: ") + zip_error_strerror(&e);
        zip_error_fini(&e);
        return text;
    }
    }
}

DocumentError unreadable(std::string message) {
    return DocumentError::unreadable(std::move(message));
}

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

std::string part_too_large(std::string_view name) {
    return std::string(name) + " unpacks to more than 1 GiB";
}
const std::string PACKAGE_TOO_LARGE = "the parts unpack to more than 4 GiB together";

// --- UTF-8 ------------------------------------------------------------------------------

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) {
                lo = 0xA0;
            } else if (c == 0xED) {
                hi = 0x9F; // no surrogates
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) {
                lo = 0x90;
            } else if (c == 0xF4) {
                hi = 0x8F;
            }
        } else {
            return false;
        }
        if (i + len > n) {
            return false;
        }
        if (byte(i + 1) < lo || byte(i + 1) > hi) {
            return false;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

// --- reading --------------------------------------------------------------------------------

struct Entry {
    zip_uint64_t index;
    std::string name;
};

// One entry per name, at the place of the first entry of that name, with the last entry.
std::vector<Entry> unique_entries(zip_t* za, zip_int64_t count) {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> position;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
        std::string name = raw != nullptr ? raw : "";
        auto [it, added] = position.try_emplace(name, entries.size());
        if (added) {
            entries.push_back({index, std::move(name)});
        } else {
            entries[it->second].index = index;
        }
    }
    return entries;
}

std::expected<std::string, DocumentError> read_entry(zip_t* za, const Entry& entry,
                                                     const zip_stat_t& st) {
    ZipFile file(zip_fopen_index(za, entry.index, 0));
    if (!file) {
        return std::unexpected(
            unreadable(zip_failure_text(zip_error_code_zip(zip_get_error(za)), st.comp_method)));
    }
    // Room for what the entry states, but never more than its compressed bytes could hold,
    // so a lying header cannot make us reserve memory the data cannot fill.
    const zip_uint64_t stated = st.size;
    const zip_uint64_t plausible =
        st.comp_size > (MAX_PART_SIZE / 1100) ? MAX_PART_SIZE : st.comp_size * 1100 + 4096;
    std::string data;
    data.reserve(static_cast<std::size_t>(std::min(stated, plausible)));
    // A large part is written once from start to end.
    memory::advise_huge_pages(data.data(), data.capacity());
    constexpr std::size_t CHUNK = 64 * 1024;
    char buffer[CHUNK];
    for (;;) {
        zip_int64_t got = 0;
        // The room reserved, up to the stated size (a string may hold more than was asked).
        const std::size_t limit =
            std::min(data.capacity(), static_cast<std::size_t>(std::min(stated, plausible)));
        if (const std::size_t room = limit > data.size() ? limit - data.size() : 0; room > 0) {
            // Straight into that room.
            const std::size_t want = std::min(room, CHUNK);
            data.resize_and_overwrite(data.size() + want, [&](char* bytes, std::size_t n) {
                got = zip_fread(file.get(), bytes + (n - want), want);
                return n - want + (got > 0 ? static_cast<std::size_t>(got) : 0);
            });
        } else {
            got = zip_fread(file.get(), buffer, CHUNK);
            // The stated size was checked against the limit; more than stated is a damaged or
            // hostile entry, refused before it can grow past what was allowed.
            if (got > 0 && data.size() + static_cast<std::size_t>(got) > stated) {
                return std::unexpected(unreadable("invalid Zip archive: " + entry.name +
                                                  " unpacks to more than its stated size"));
            }
            if (got > 0) {
                data.append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (got < 0) {
            return std::unexpected(unreadable(zip_failure_text(
                zip_error_code_zip(zip_file_get_error(file.get())), st.comp_method)));
        }
        if (got == 0) {
            break;
        }
    }
    return data;
}

std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc = 0) {
    // zlib takes at most 4 GiB at once; parts stay below that, but the loop costs nothing.
    uLong value = crc;
    while (!bytes.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        value = ::crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), n);
        bytes.remove_prefix(n);
    }
    return static_cast<std::uint32_t>(value);
}

// Reads one entry of an archive in chunks, as its DEFLATE bytes (`flags` holding
// ZIP_FL_COMPRESSED) or as its data, and hands each chunk on. Reading the data to its end checks
// it against the entry's CRC-32.
template <class Chunk>
std::expected<void, DocumentError> stream_entry(zip_t* za, zip_uint64_t index, zip_flags_t flags,
                                                Chunk&& chunk) {
    ZipFile file(zip_fopen_index(za, index, flags));
    if (!file) {
        return std::unexpected(unreadable(zip_failure_text(zip_error_code_zip(zip_get_error(za)))));
    }
    constexpr std::size_t CHUNK_SIZE = 64 * 1024;
    auto buffer = std::make_unique<char[]>(CHUNK_SIZE);
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), buffer.get(), CHUNK_SIZE);
        if (got < 0) {
            return std::unexpected(
                unreadable(zip_failure_text(zip_error_code_zip(zip_file_get_error(file.get())))));
        }
        if (got == 0) {
            return {};
        }
        chunk(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }
}

// The DEFLATE bytes of a compressed entry as they stand in the archive, whose data `size`
// bytes were just read from it.
std::expected<std::string, DocumentError> read_raw_entry(zip_t* za, const Entry& entry,
                                                         const zip_stat_t& st, std::size_t size) {
    // DEFLATE adds at most five bytes per 64 KiB to what it cannot shrink: a stated compressed
    // size beyond that is not taken at its word.
    std::string raw;
    raw.reserve(
        static_cast<std::size_t>(std::min<zip_uint64_t>(st.comp_size, size + size / 1024 + 1024)));
    bool longer = false;
    auto streamed = stream_entry(za, entry.index, ZIP_FL_COMPRESSED, [&](std::string_view chunk) {
        longer = longer || raw.size() + chunk.size() > st.comp_size;
        if (!longer) {
            raw.append(chunk);
        }
    });
    if (!streamed) {
        return std::unexpected(std::move(streamed.error()));
    }
    if (longer) {
        raw.clear(); // not the stated size: not kept
    }
    return raw;
}

std::optional<std::string> media_type_of(const std::vector<Part>& parts) {
    if (const Part* mimetype = find_part(parts, "mimetype")) {
        if (valid_utf8(mimetype->data)) {
            std::string_view trimmed = xml::trim_unicode_space(mimetype->data);
            if (!trimmed.empty()) {
                return std::string(trimmed);
            }
        }
    }
    const Part* manifest = find_part(parts, "META-INF/manifest.xml");
    if (manifest == nullptr) {
        return std::nullopt;
    }
    auto root = xml::parse_xml(manifest->data, "META-INF/manifest.xml");
    if (!root) {
        return std::nullopt;
    }
    for (const Node& node : root->children) {
        if (!node.is_element() || !xml::has_name(node.as_element(), Ns::Manifest, "file-entry")) {
            continue;
        }
        const auto& attrs = node.as_element().attributes;
        if (xml::attribute(attrs, Ns::Manifest, "full-path") !=
            std::optional<std::string_view>("/")) {
            continue;
        }
        auto type = xml::attribute(attrs, Ns::Manifest, "media-type");
        if (type && !type->empty()) {
            return std::string(*type);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The archive over the bytes, read-only; the bytes must outlive it.
std::expected<Archive, DocumentError> open_archive(std::string_view bytes) {
    // libzip takes an empty input for a new, empty archive; no ZIP file is that short.
    constexpr std::size_t END_RECORD_SIZE = 22;
    if (bytes.size() < END_RECORD_SIZE) {
        return std::unexpected(unreadable(zip_failure_text(ZIP_ER_NOZIP)));
    }
    zip_error_t error;
    zip_error_init(&error);
    Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    if (!source) {
        int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return std::unexpected(unreadable(zip_failure_text(code)));
    }
    Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive) {
        int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return std::unexpected(unreadable(zip_failure_text(code)));
    }
    source.release(); // the archive owns it now
    zip_error_fini(&error);
    return archive;
}

// The header of every entry, with every refusal that the headers alone decide, so that these
// come before any entry is decompressed.
std::expected<std::vector<zip_stat_t>, DocumentError>
entry_headers(zip_t* za, const std::vector<Entry>& entries) {
    std::vector<zip_stat_t> stats(entries.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        zip_stat_t& st = stats[i];
        zip_stat_init(&st);
        if (zip_stat_index(za, entries[i].index, 0, &st) != 0) {
            return std::unexpected(
                unreadable(zip_failure_text(zip_error_code_zip(zip_get_error(za)))));
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            return std::unexpected(unreadable(PASSWORD_REQUIRED));
        }
        if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
            (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
            return std::unexpected(unreadable(compression_not_supported(st.comp_method)));
        }
        if (entries[i].name.ends_with('/')) {
            continue;
        }
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > MAX_PART_SIZE) {
            return std::unexpected(unreadable(part_too_large(entries[i].name)));
        }
        total += st.size;
        if (total > MAX_PACKAGE_SIZE) {
            return std::unexpected(unreadable(PACKAGE_TOO_LARGE));
        }
    }
    return stats;
}

std::expected<Package, DocumentError> open_package_unguarded(std::string_view bytes) {
    auto archive = open_archive(bytes);
    if (!archive) {
        return std::unexpected(std::move(archive.error()));
    }
    zip_t* za = archive->get();

    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<Entry> entries = unique_entries(za, count < 0 ? 0 : count);
    auto headers = entry_headers(za, entries);
    if (!headers) {
        return std::unexpected(std::move(headers.error()));
    }
    const std::vector<zip_stat_t>& stats = *headers;

    Package package;
    package.parts.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Part part;
        part.stored = stats[i].comp_method == ZIP_CM_STORE;
        part.directory = entries[i].name.ends_with('/');
        if (!part.directory) {
            auto data = read_entry(za, entries[i], stats[i]);
            if (!data) {
                return std::unexpected(std::move(data.error()));
            }
            part.data = std::move(*data);
            // Reading to the end checked the data against the archive's CRC-32. An entry whose
            // stated size does not match what it holds is not kept as read: a save compresses
            // it anew.
            if ((stats[i].valid & ZIP_STAT_CRC) && part.data.size() == stats[i].size) {
                if (part.stored) {
                    part.read_crc = stats[i].crc;
                } else if (stats[i].valid & ZIP_STAT_COMP_SIZE) {
                    auto raw = read_raw_entry(za, entries[i], stats[i], part.data.size());
                    if (!raw) {
                        return std::unexpected(std::move(raw.error()));
                    }
                    if (raw->size() == stats[i].comp_size) {
                        part.read_crc = stats[i].crc;
                        part.read_deflated_crc = crc32_of(*raw);
                        part.read_deflated = std::move(*raw);
                    }
                }
            }
        }
        part.name = std::move(entries[i].name);
        package.parts.push_back(std::move(part));
    }
    package.media_type = media_type_of(package.parts);
    return package;
}

// --- building ---------------------------------------------------------------------------------

// A folder part's entry name: trailing "/" removed and one added, unless it ends in "\".
std::string folder_entry_name(std::string_view name) {
    while (name.ends_with('/')) {
        name.remove_suffix(1);
    }
    std::string out(name);
    if (!out.ends_with('\\')) {
        out += '/';
    }
    return out;
}

// A part kept as read is written with its DEFLATE bytes as they are: a source that hands libzip
// the compressed stream and states its method, size and CRC-32, so nothing is compressed anew.
struct DeflatedSource {
    std::string_view deflated;
    zip_uint64_t size = 0;
    zip_uint32_t crc = 0;
    std::size_t at = 0;
    zip_error_t error{};

    static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<DeflatedSource*>(user);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            self->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len),
                                                        self->deflated.size() - self->at);
            std::memcpy(data, self->deflated.data() + self->at, n);
            self->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (st == nullptr) {
                return -1;
            }
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
            st->size = self->size;
            st->comp_size = self->deflated.size();
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->crc = self->crc;
            st->mtime = std::time(nullptr);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Written with the bytes it was read with: a compressed part whose record is still there.
bool kept_as_read(const Part& part) {
    return !part.directory && !part.stored && part.read_crc && !part.read_deflated.empty();
}

zip_source_t* part_source(zip_t* za, const Part& part, bool stored) {
    if (!stored && kept_as_read(part)) {
        auto self = std::make_unique<DeflatedSource>();
        self->deflated = part.read_deflated;
        self->size = part.data.size();
        self->crc = *part.read_crc;
        zip_error_init(&self->error);
        zip_source_t* source = zip_source_function(za, &DeflatedSource::callback, self.get());
        if (source != nullptr) {
            (void)self.release(); // freed by the source
        }
        return source;
    }
    std::string_view data = part.directory ? std::string_view() : std::string_view(part.data);
    return zip_source_buffer(za, data.empty() ? "" : data.data(), data.size(), 0);
}

std::expected<void, DocumentError> add_entry(zip_t* za, const std::string& name, const Part& part,
                                             bool stored) {
    zip_source_t* source = part_source(za, part, stored);
    if (source == nullptr) {
        return std::unexpected(unreadable(zip_failure_text(zip_error_code_zip(zip_get_error(za)))));
    }
    zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        int code = zip_error_code_zip(zip_get_error(za));
        if (code == ZIP_ER_EXISTS) {
            return std::unexpected(unreadable("invalid Zip archive: Duplicate filename: " + name));
        }
        return std::unexpected(unreadable(zip_failure_text(code)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    bool ok = zip_set_file_compression(za, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0;
    if (ok && part.directory) {
        // drwxr-xr-x, with the MS-DOS directory bit.
        const zip_uint32_t attributes = ((040755u) << 16) | 0x10u;
        ok = zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, attributes) == 0;
    }
    if (!ok) {
        return std::unexpected(unreadable(zip_failure_text(zip_error_code_zip(zip_get_error(za)))));
    }
    return {};
}

std::expected<std::string, DocumentError> build_package_unguarded(const std::vector<Part>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target) {
        int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return std::unexpected(unreadable(zip_failure_text(code)));
    }
    Archive archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return std::unexpected(unreadable(zip_failure_text(code)));
    }
    zip_error_fini(&error);
    // The archive takes over one reference to the source; we keep ours to read the result.
    zip_source_keep(target.get());
    zip_t* za = archive.get();

    if (const Part* mimetype = find_part(parts, "mimetype")) {
        if (auto added = add_entry(za, "mimetype", *mimetype, true); !added) {
            return std::unexpected(added.error());
        }
    }
    // Folder parts whose names differ only in trailing slashes ("Pictures/", "Pictures//") are
    // one folder entry once written.
    std::unordered_set<std::string> folders;
    for (const Part& part : parts) {
        if (part.name == "mimetype") {
            continue;
        }
        if (part.directory && !folders.insert(folder_entry_name(part.name)).second) {
            continue;
        }
        auto added = add_entry(za, part.directory ? folder_entry_name(part.name) : part.name, part,
                               part.stored);
        if (!added) {
            return std::unexpected(added.error());
        }
    }
    if (zip_close(za) != 0) {
        return std::unexpected(unreadable(zip_failure_text(zip_error_code_zip(zip_get_error(za)))));
    }
    (void)archive.release(); // zip_close freed it

    zip_source_t* src = target.get();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        zip_source_open(src) != 0) {
        return std::unexpected(
            unreadable(zip_failure_text(zip_error_code_zip(zip_source_error(src)))));
    }
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        zip_int64_t got = zip_source_read(src, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    zip_source_close(src);
    if (filled != bytes.size()) {
        return std::unexpected(unreadable(zip_failure_text(ZIP_ER_READ)));
    }
    return bytes;
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return std::unexpected(unreadable(OUT_OF_MEMORY));
    } catch (const std::length_error&) {
        return std::unexpected(unreadable(OUT_OF_MEMORY));
    }
}

// The package a save built could not be built or opened again: the document itself was readable,
// so the save says so in its own words.
DocumentError as_save_failure(DocumentError error) {
    if (error.kind == DocumentErrorKind::Unreadable) {
        return DocumentError::read_back_mismatch("the package");
    }
    return error;
}

std::expected<Element, DocumentError> parse_part(const Part& part) {
    return xml::parse_xml(part.data, part.name);
}

// Whether the entry reads back as `expected`, compared chunk by chunk without holding the
// entry's data whole.
std::expected<bool, DocumentError> reads_back_as(zip_t* za, zip_uint64_t index,
                                                 std::string_view expected) {
    std::size_t at = 0;
    bool same = true;
    auto streamed = stream_entry(za, index, 0, [&](std::string_view chunk) {
        same = same && expected.substr(at).starts_with(chunk);
        at += chunk.size();
    });
    if (!streamed) {
        return std::unexpected(std::move(streamed.error()));
    }
    return same && at == expected.size();
}

// A compressed part kept as read: its entry must hold the DEFLATE bytes it was read with (the
// CRC-32 of the written stream equals the one taken while reading) and state the size and CRC-32
// of the data in memory. Those bytes inflated to that data when the document was opened, so the
// entry is not inflated again.
std::expected<bool, DocumentError> kept_part_reads_back(zip_t* za, zip_uint64_t index,
                                                        const zip_stat_t& st, const Part& part) {
    if (st.comp_method != ZIP_CM_DEFLATE || st.size != part.data.size() ||
        st.comp_size != part.read_deflated.size() || st.crc != *part.read_crc ||
        crc32_of(part.data) != *part.read_crc) {
        return false;
    }
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    auto streamed = stream_entry(za, index, ZIP_FL_COMPRESSED, [&](std::string_view chunk) {
        crc = crc32_of(chunk, crc);
        length += chunk.size();
    });
    if (!streamed) {
        return std::unexpected(std::move(streamed.error()));
    }
    return length == part.read_deflated.size() && crc == part.read_deflated_crc;
}

// The XML part `name` of the built archive, read whole and parsed again, equals `tree`;
// `missing` when the archive has no such part.
std::expected<void, DocumentError> tree_reads_back(zip_t* za, const std::vector<Entry>& entries,
                                                   const std::vector<zip_stat_t>& stats,
                                                   std::string_view name, const Element& tree,
                                                   DocumentError missing) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != name) {
            continue;
        }
        auto data = read_entry(za, entries[i], stats[i]);
        if (!data) {
            return std::unexpected(std::move(data.error()));
        }
        auto back = xml::parse_xml(*data, name);
        if (!back) {
            return std::unexpected(std::move(back.error()));
        }
        if (!xml::elements_equal(*back, tree)) {
            return std::unexpected(DocumentError::read_back_mismatch(std::string(name)));
        }
        return {};
    }
    return std::unexpected(std::move(missing));
}

std::expected<void, DocumentError> check_read_back_unguarded(std::string_view built,
                                                             const std::vector<Part>& parts,
                                                             const Element& content,
                                                             const Element* styles) {
    auto archive = open_archive(built);
    if (!archive) {
        return std::unexpected(std::move(archive.error()));
    }
    zip_t* za = archive->get();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    const std::vector<Entry> entries = unique_entries(za, count < 0 ? 0 : count);
    auto headers = entry_headers(za, entries);
    if (!headers) {
        return std::unexpected(std::move(headers.error()));
    }
    const std::vector<zip_stat_t>& stats = *headers;

    // The first part of each name, as the writer took it.
    std::unordered_map<std::string_view, const Part*> by_name;
    for (const Part& part : parts) {
        by_name.try_emplace(part.name, &part);
    }
    // Every part but the XML trees compared below reads back as its data.
    std::unordered_set<std::string_view> written;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        if (name.ends_with('/')) {
            continue;
        }
        written.insert(name);
        if (name == "content.xml" || (styles != nullptr && name == "styles.xml")) {
            continue;
        }
        const auto found = by_name.find(name);
        if (found == by_name.end()) {
            return std::unexpected(DocumentError::read_back_mismatch(name));
        }
        const Part* part = found->second;
        if (part->directory) {
            continue; // a folder whose name ends in a backslash: no data
        }
        std::expected<bool, DocumentError> same = false;
        if (kept_as_read(*part) && name != "mimetype") {
            same = kept_part_reads_back(za, entries[i].index, stats[i], *part);
        } else if (stats[i].size != part->data.size()) {
            same = false;
        } else {
            // Stored or changed: its data, with libzip checking the CRC-32 at the end. A stored
            // part kept as read also states the CRC-32 it was read with.
            same = reads_back_as(za, entries[i].index, part->data);
            if (same && *same && part->stored && part->read_crc) {
                same = stats[i].crc == *part->read_crc;
            }
        }
        if (!same) {
            return std::unexpected(std::move(same.error()));
        }
        if (!*same) {
            return std::unexpected(DocumentError::read_back_mismatch(name));
        }
    }
    for (const Part& part : parts) {
        if (!part.directory && !written.contains(part.name)) {
            return std::unexpected(DocumentError::read_back_mismatch(part.name));
        }
    }

    auto content_back = tree_reads_back(za, entries, stats, "content.xml", content,
                                        DocumentError::missing_part("content.xml"));
    if (!content_back || styles == nullptr) {
        return content_back;
    }
    return tree_reads_back(za, entries, stats, "styles.xml", *styles,
                           DocumentError::read_back_mismatch("styles.xml"));
}

} // namespace

const Part* find_part(const std::vector<Part>& parts, std::string_view name) {
    for (const Part& p : parts) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

void set_part(std::vector<Part>& parts, std::string_view name, std::string bytes) {
    for (Part& p : parts) {
        if (p.name == name) {
            // Swapped, not assigned: assigning a short string keeps the old buffer.
            p.data.swap(bytes);
            p.read_crc.reset();
            std::string().swap(p.read_deflated);
            p.read_deflated_crc = 0;
            return;
        }
    }
    parts.push_back(Part{std::string(name), std::move(bytes), false, false});
}

namespace {

// The bytes of the parts the open document holds as trees: kept, they would double what it
// holds, and every save writes those parts from the trees.
void release_tree_parts(std::vector<Part>& parts) {
    for (const std::string_view name : {"content.xml", "styles.xml"}) {
        if (find_part(parts, name) != nullptr) {
            set_part(parts, name, std::string());
        }
    }
}

} // namespace

std::expected<Package, DocumentError> open_package(std::string_view bytes) {
    return guarded([&] { return open_package_unguarded(bytes); });
}

std::expected<std::string, DocumentError> build_package(const std::vector<Part>& parts) {
    return guarded([&] { return build_package_unguarded(parts); });
}

std::expected<void, DocumentError> check_read_back(std::string_view built,
                                                   const std::vector<Part>& parts,
                                                   const Element& content, const Element* styles) {
    return guarded([&] { return check_read_back_unguarded(built, parts, content, styles); });
}

std::expected<std::string, DocumentError> save_to_bytes(Document& document) {
    auto saved = guarded([&]() -> std::expected<std::string, DocumentError> {
        auto serialise = [](const Element& root) {
            std::string out;
            out.reserve(4096);
            out += xml::XML_DECLARATION;
            xml::write_xml(out, root);
            return out;
        };
        set_part(document.package.parts, "content.xml", serialise(document.content));
        if (document.styles) {
            set_part(document.package.parts, "styles.xml", serialise(*document.styles));
        }
        auto built = build_package_unguarded(document.package.parts);
        if (!built) {
            return std::unexpected(as_save_failure(built.error()));
        }
        auto checked = check_read_back_unguarded(*built, document.package.parts, document.content,
                                                 document.styles ? &*document.styles : nullptr);
        if (!checked) {
            return std::unexpected(as_save_failure(checked.error()));
        }
        // Written and checked: the trees are what the document holds from here on.
        release_tree_parts(document.package.parts);
        return std::move(*built);
    });
    if (!saved) {
        return std::unexpected(as_save_failure(saved.error()));
    }
    return saved;
}

std::expected<Document, DocumentError> load_document(std::string_view bytes) {
    return guarded([&]() -> std::expected<Document, DocumentError> {
        auto package = open_package_unguarded(bytes);
        if (!package) {
            return std::unexpected(package.error());
        }
        if (package->media_type && *package->media_type != TEXT_MEDIA_TYPE &&
            *package->media_type != TEXT_WEB_MEDIA_TYPE) {
            return std::unexpected(DocumentError::wrong_media_type(*package->media_type,
                                                                   std::string(TEXT_MEDIA_TYPE)));
        }
        const Part* content_part = find_part(package->parts, "content.xml");
        if (content_part == nullptr) {
            return std::unexpected(DocumentError::missing_part("content.xml"));
        }
        auto content = parse_part(*content_part);
        if (!content) {
            return std::unexpected(content.error());
        }
        std::optional<Element> styles;
        if (const Part* styles_part = find_part(package->parts, "styles.xml")) {
            auto parsed = parse_part(*styles_part);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            styles = std::move(*parsed);
        }
        StyleSheet sheet = style::build_style_sheet(styles ? &*styles : nullptr, *content);
        Metadata meta;
        if (const Part* meta_part = find_part(package->parts, "meta.xml")) {
            auto parsed = parse_part(*meta_part);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            meta = meta::read_metadata(parsed->children);
        }
        release_tree_parts(package->parts);
        return Document{std::move(*content), std::move(styles), std::move(*package),
                        std::move(meta), std::move(sheet)};
    });
}

} // namespace lumo::package
