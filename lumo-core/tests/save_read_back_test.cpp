// The save of a document with big parts that no edit touched: they are written with the bytes
// they were read with and checked by those bytes and their CRC-32, never inflated again, while
// any damage to them is still caught before anything reaches the disk.

#include "allocation_probe.hpp"
#include "lumo-core/package.hpp"
#include "zip_craft.hpp"

#include <gtest/gtest.h>
#include <zip.h>

using namespace lumo;

namespace {

const std::string kTextType = "application/vnd.oasis.opendocument.text";

const std::string kContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
    "<text:p>Hello</text:p></office:text></office:body></office:document-content>";

constexpr std::size_t kBigSize = 8u << 20;

// Text that compresses well but not to nothing, so its DEFLATE bytes stay small beside it.
std::string big_text() {
    std::string text;
    text.reserve(kBigSize + 64);
    for (std::size_t line = 0; text.size() < kBigSize; ++line) {
        text += "line " + std::to_string(line * 7919 % 100003) + " of the part no edit touches\n";
    }
    text.resize(kBigSize);
    return text;
}

const std::string& big() {
    static const std::string text = big_text();
    return text;
}

const std::string kStoredData(64 * 1024, 's');

// Compressed at level 1, which the package writer does not use: a part compressed anew would
// come out with other bytes.
std::string document_bytes() {
    return zip_craft::archive(
        {zip_craft::stored("mimetype", kTextType), zip_craft::deflated("content.xml", kContent),
         zip_craft::deflated("big.txt", big(), 1), zip_craft::stored("stored.bin", kStoredData)});
}

// The DEFLATE bytes of an entry, as they stand in the archive.
std::string raw_entry(const std::string& archive, const char* name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    std::string raw;
    if (za != nullptr) {
        zip_stat_t st;
        if (zip_stat(za, name, 0, &st) == 0) {
            raw.resize(st.comp_size);
            zip_file_t* f = zip_fopen(za, name, ZIP_FL_COMPRESSED);
            zip_fread(f, raw.data(), raw.size());
            zip_fclose(f);
        }
        zip_discard(za);
    } else {
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return raw;
}

Part& part_named(Document& d, std::string_view name) {
    for (Part& p : d.package.parts) {
        if (p.name == name) {
            return p;
        }
    }
    throw std::runtime_error("no part " + std::string(name));
}

} // namespace

TEST(SaveReadBack, UnchangedPartsAreCopiedAndNotInflatedAgain) {
    const std::string original = document_bytes();
    auto d = package::load_document(original);
    ASSERT_TRUE(d.has_value()) << package::describe_error(d.error());
    const std::string raw = raw_entry(original, "big.txt");
    ASSERT_LT(raw.size(), kBigSize / 4);

    allocation_probe::reset();
    auto saved = package::save_to_bytes(*d);
    const std::size_t largest = allocation_probe::largest();
    ASSERT_TRUE(saved.has_value()) << package::describe_error(saved.error());
    // Nothing the size of the big part was allocated: neither the check nor the writer
    // inflated it.
    EXPECT_LT(largest, kBigSize / 2);
    EXPECT_TRUE(raw_entry(*saved, "big.txt") == raw) << "the part was compressed anew";

    auto back = package::open_package(*saved);
    ASSERT_TRUE(back.has_value()) << package::describe_error(back.error());
    ASSERT_NE(package::find_part(back->parts, "big.txt"), nullptr);
    EXPECT_TRUE(package::find_part(back->parts, "big.txt")->data == big());
    EXPECT_EQ(package::find_part(back->parts, "stored.bin")->data, kStoredData);
}

TEST(SaveReadBack, ChangedPartIsCompressedAnewAndChecked) {
    auto d = package::load_document(document_bytes());
    ASSERT_TRUE(d.has_value());
    const std::string changed = big().substr(0, 1000) + "changed";
    package::set_part(d->package.parts, "big.txt", changed);
    auto saved = package::save_to_bytes(*d);
    ASSERT_TRUE(saved.has_value()) << package::describe_error(saved.error());
    auto back = package::open_package(*saved);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(package::find_part(back->parts, "big.txt")->data, changed);
    EXPECT_FALSE(package::find_part(back->parts, "big.txt")->stored);
}

// Damage to a part kept as read, in memory before the save or in the built archive, is refused
// before anything is written.
TEST(SaveReadBack, DamageToPartsKeptAsReadIsCaught) {
    struct Case {
        const char* what;
        const char* part;
        bool in_archive;     // flip a byte of the built archive, else of the part in memory
        bool deflated_bytes; // in memory: the kept DEFLATE bytes, else the data
    };
    const Case cases[] = {
        {"data of a compressed part", "big.txt", false, false},
        {"kept DEFLATE bytes", "big.txt", false, true},
        {"data of a stored part", "stored.bin", false, false},
        {"compressed part in the archive", "big.txt", true, false},
        {"stored part in the archive", "stored.bin", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = package::load_document(document_bytes());
        ASSERT_TRUE(d.has_value());
        Part& part = part_named(*d, c.part);
        if (!c.in_archive) {
            std::string& bytes = c.deflated_bytes ? part.read_deflated : part.data;
            ASSERT_FALSE(bytes.empty());
            bytes[bytes.size() / 2] ^= 0x01;
            auto saved = package::save_to_bytes(*d);
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(saved.error(), DocumentError::read_back_mismatch(c.part));
            continue;
        }
        auto built = package::build_package(d->package.parts);
        ASSERT_TRUE(built.has_value());
        const std::string& inside = part.stored ? part.data : part.read_deflated;
        const std::size_t at = built->find(inside.substr(0, 256));
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(built->compare(at, inside.size(), inside), 0);
        (*built)[at + inside.size() / 2] ^= 0x01;
        auto checked = package::check_read_back(*built, d->package.parts, d->content, nullptr);
        EXPECT_FALSE(checked.has_value());
    }
}
