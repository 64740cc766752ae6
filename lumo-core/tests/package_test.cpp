/*
 * Exercises the package layer from raw archive bytes to a saved document. Most archives are
 * hand-made by zip_craft, so that single header fields can be set to disagree with the data;
 * libzip writes the encrypted and bzip2 ones. The tests first cover refusals, compared by their
 * exact message or its fixed start, then size limits, the parts and media type of a readable
 * package, and finally building and saving. Built packages are opened again, so those tests rely
 * on the reading behaviour checked earlier.
 */
#include "lumo-core/package.hpp"
#include "zip_craft.hpp"

#include <gtest/gtest.h>
#include <zip.h>

using namespace lumo;

namespace {

std::string describe(const DocumentError& e) {
    return package::describe_error(e);
}

// Returns the message of the expected failure. If the archive opens after all, the test is marked
// failed and a placeholder comes back, because the result then holds no error to describe.
std::string open_error(std::string_view bytes) {
    auto p = package::open_package(bytes);
    EXPECT_FALSE(p.has_value());
    return p ? std::string("(opened)") : describe(p.error());
}

const std::string kTextType = "application/vnd.oasis.opendocument.text";

// The spaces around the root media type are deliberate: they show whether the manifest's value is
// trimmed.
const std::string kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\" application/x-odt \"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

const std::string kContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
    "<text:p>Hello</text:p></office:text></office:body></office:document-content>";

// An archive written by libzip itself, for the features only a real writer makes well.
struct LibzipEntry {
    std::string name;
    std::string data;
    std::int32_t method = ZIP_CM_DEFLATE;
    std::uint16_t encryption = ZIP_EM_NONE;
};

// Builds the archive in a memory buffer that libzip owns and returns a copy of the bytes. The
// strings in the entries must stay alive until zip_close, because that is when libzip reads and
// compresses them.
std::string libzip_archive(const std::vector<LibzipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // The open archive owns the source and zip_close releases it. This extra reference keeps the
    // buffer alive for reading back, and the zip_source_free below gives it up.
    zip_source_keep(target);
    for (const LibzipEntry& e : entries) {
        // The last argument, 0, leaves the buffer with the caller, so libzip does not try to free
        // memory that belongs to a std::string.
        zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.method, 0);
        if (e.encryption != ZIP_EM_NONE) {
            zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), e.encryption, "secret");
        }
    }
    EXPECT_EQ(zip_close(za), 0);
    zip_stat_t st;
    // The size is known only after zip_close has written the archive into the source, so this has
    // to come after it.
    zip_source_stat(target, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(target);
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

std::vector<std::string> names_of(const Package& p) {
    std::vector<std::string> names;
    for (const Part& part : p.parts) {
        names.push_back(part.name);
    }
    return names;
}

} // namespace

// --- refusals ------------------------------------------------------------------------------

TEST(OpenPackage, NotAZipArchive) {
    const std::string eocd = "not a readable package: invalid Zip archive: Could not find EOCD";
    EXPECT_EQ(open_error("Hello, this is a plain text file.\n"), eocd);
    EXPECT_EQ(open_error(""), eocd);
}

TEST(OpenPackage, TruncatedArchivesAreUnreadable) {
    const std::string whole = zip_craft::archive(
        {zip_craft::stored("mimetype", kTextType), zip_craft::deflated("content.xml", kContent)});
    ASSERT_TRUE(package::open_package(whole).has_value());
    // The end record takes 22 bytes when the archive has no comment. Cutting 1 byte leaves it
    // incomplete, cutting 22 removes it whole, and the two shorter prefixes lose it along with
    // much else, so the message is the same for each.
    for (std::size_t cut :
         {whole.size() - 1, whole.size() - 22, whole.size() / 2, std::size_t{4}}) {
        EXPECT_EQ(open_error(whole.substr(0, cut)),
                  "not a readable package: invalid Zip archive: Could not find EOCD")
            << cut;
    }
    // The directory is intact but the entries' data is gone: still no crash, still refused.
    std::string hollow = whole;
    // A local header has 30 fixed bytes, then the 8 of the name "mimetype", so its data starts at
    // 38. That data is 39 bytes long; erasing 20 of them also moves whatever follows, so recorded
    // offsets no longer match. Only the start of the message is checked.
    const std::size_t data_start = 30 + 8;
    hollow.erase(data_start, 20);
    const std::string text = open_error(hollow);
    EXPECT_TRUE(text.starts_with("not a readable package: ")) << text;
}

TEST(OpenPackage, FlippedByteFailsTheChecksum) {
    std::string bytes = zip_craft::archive({zip_craft::stored("content.xml", kContent)});
    // 30 header bytes and the 11 of "content.xml" lead to the data; 40 more lands well inside it.
    // As the entry is stored, the flipped bit reaches the checksum without a decompression error
    // first.
    bytes[30 + 11 + 40] ^= 0x01; // inside the stored data
    EXPECT_EQ(open_error(bytes), "not a readable package: i/o error: Invalid checksum");
}

TEST(OpenPackage, DamagedDeflateStreamIsAnIoError) {
    zip_craft::Entry e = zip_craft::deflated("content.xml", kContent);
    // With every bit set, the first three bits announce a final block of type 3, which DEFLATE
    // reserves, so decoding fails at once. The headers remain unchanged.
    for (char& c : e.payload) {
        c = static_cast<char>(0xFF);
    }
    const std::string text = open_error(zip_craft::archive({e}));
    EXPECT_TRUE(text.starts_with("not a readable package: i/o error: ")) << text;
}

const std::string kPasswordRequired =
    "not a readable package: unsupported Zip archive: Password required to decrypt file";

TEST(OpenPackage, TraditionallyEncryptedEntriesAreRefused) {
    // Only the flag says so; the data is never read.
    zip_craft::Entry trad = zip_craft::stored("content.xml", kContent);
    // Bit 0 of the general purpose flags marks an entry as encrypted.
    trad.flags |= 0x0001;
    EXPECT_EQ(open_error(zip_craft::archive({zip_craft::stored("mimetype", kTextType), trad})),
              kPasswordRequired);
}

TEST(OpenPackage, HeaderRefusalsComeBeforeAnyEntryIsRead) {
    // Read alone, this first entry would fail its checksum. The password message must win although
    // the encrypted entry comes second, which shows that the headers are all checked before data
    // is read.
    zip_craft::Entry bad_crc = zip_craft::stored("content.xml", kContent);
    bad_crc.crc ^= 1;
    zip_craft::Entry trad = zip_craft::stored("z.xml", "z");
    trad.flags |= 0x0001;
    EXPECT_EQ(open_error(zip_craft::archive({bad_crc, trad})), kPasswordRequired);
}

TEST(OpenPackage, EntryShorterThanStatedKeepsWhatItHolds) {
    // The checksum covers the data itself; a size stated too large takes nothing from it.
    zip_craft::Entry e = zip_craft::deflated("content.xml", kContent);
    // Ten bytes more than the stream yields. Too large a stated size is tolerated and the part
    // gets its real length; too small a one is refused, as the tests on longer entries show.
    e.size += 10;
    auto p = package::open_package(zip_craft::archive({e}));
    ASSERT_TRUE(p.has_value()) << describe(p.error());
    EXPECT_EQ(p->parts[0].data, kContent);
}

TEST(OpenPackage, AesEncryptedEntriesAreRefused) {
    // Writing AES needs a libzip built with a crypto library, so the test is skipped where that
    // support is absent.
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        GTEST_SKIP() << "this libzip cannot write AES entries";
    }
    EXPECT_EQ(
        open_error(libzip_archive({{"mimetype", kTextType, ZIP_CM_STORE},
                                   {"content.xml", kContent, ZIP_CM_DEFLATE, ZIP_EM_AES_256}})),
        kPasswordRequired);
}

TEST(OpenPackage, Bzip2EntriesAreRefused) {
    if (!zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        GTEST_SKIP() << "this libzip cannot write bzip2 entries";
    }
    // The number at the end of the message is the method id from the ZIP header; bzip2 is 12.
    EXPECT_EQ(open_error(libzip_archive({{"mimetype", kTextType, ZIP_CM_STORE},
                                         {"content.xml", kContent, ZIP_CM_BZIP2}})),
              "not a readable package: compression method not supported: 12");
}

TEST(OpenPackage, OtherCompressionMethodsAreRefused) {
    zip_craft::Entry odd = zip_craft::stored("content.xml", kContent);
    odd.method = 98; // PPMd
    EXPECT_EQ(open_error(zip_craft::archive({odd})),
              "not a readable package: compression method not supported: 98");
}

// --- size limits ---------------------------------------------------------------------------

TEST(OpenPackage, ZeroBombHelperExpandsAsStated) {
    // The argument is in MiB: 3 gives 3 << 20 = 3145728 zero bytes. Proving this on a small stream
    // with a correct checksum lets the two bomb tests below trust the helper at 1100.
    const std::string stream = zip_craft::zero_bomb(3);
    const std::string zeros(3u << 20, '\0');
    zip_craft::Entry e{"zeros", stream, 8, 0x0800, zip_craft::crc_of(zeros), 3u << 20};
    auto p = package::open_package(zip_craft::archive({e}));
    ASSERT_TRUE(p.has_value()) << describe(p.error());
    EXPECT_EQ(p->parts[0].data, zeros);
}

TEST(OpenPackage, ZipBombIsRefusedByItsStatedSize) {
    // About one megabyte of DEFLATE that unpacks to 1100 MiB, past the 1 GiB limit.
    const std::string stream = zip_craft::zero_bomb(1100);
    EXPECT_LT(stream.size(), 1200u * 1024u);
    // 1100 << 20 is 1153433600, above the limit of 1073741824 yet still within the header's 32-bit
    // size field. The checksum can stay 0, because the stated size alone causes the refusal.
    zip_craft::Entry honest{"content.xml", stream, 8, 0x0800, 0, 1100u << 20};
    EXPECT_EQ(open_error(zip_craft::archive({honest})),
              "not a readable package: content.xml unpacks to more than 1 GiB");
}

TEST(OpenPackage, ZipBombIsStoppedAtItsActualSize) {
    // The header claims a small size: reading stops as soon as the data passes it.
    const std::string stream = zip_craft::zero_bomb(1100);
    // The checksum is wrong as well, so the expected message also shows that the size is enforced
    // before any checksum comparison.
    zip_craft::Entry liar{"content.xml", stream, 8, 0x0800, 0, 1000};
    EXPECT_EQ(open_error(zip_craft::archive({liar})),
              "not a readable package: invalid Zip archive: content.xml unpacks to more than "
              "its stated size");
}

TEST(OpenPackage, EntryLongerThanStatedIsRefusedAtAnySize) {
    // Small stated sizes too, where the part's buffer has more room than was stated.
    const std::string data = kContent + std::string(100000, ' ');
    // The last value is one byte short of the real length, which catches an off-by-one in the
    // limit. Both storage methods run with each size, so copying and inflating must enforce the
    // same rule.
    for (const std::size_t stated :
         {std::size_t{1}, std::size_t{5}, std::size_t{20}, kContent.size(), data.size() - 1}) {
        SCOPED_TRACE(stated);
        for (zip_craft::Entry e :
             {zip_craft::stored("content.xml", data), zip_craft::deflated("content.xml", data)}) {
            e.size = static_cast<std::uint32_t>(stated);
            EXPECT_EQ(open_error(zip_craft::archive({e})),
                      "not a readable package: invalid Zip archive: content.xml unpacks to more "
                      "than its stated size");
        }
    }
}

TEST(OpenPackage, PackagesPastFourGibibytesTogetherAreRefused) {
    std::vector<zip_craft::Entry> entries;
    for (int i = 0; i < 5; ++i) {
        zip_craft::Entry e = zip_craft::deflated("part" + std::to_string(i), "x");
        // Five times 1000 MiB is 5000 MiB, over the 4096 allowed, while each part stays under
        // 1024. The payloads hold a single "x", so the refusal rests on the stated sizes. The sum
        // does not fit in 32 bits; a total kept in that width would wrap and pass.
        e.size = 1000u << 20; // 1000 MiB each: under the part limit, over the total
        entries.push_back(e);
    }
    EXPECT_EQ(open_error(zip_craft::archive(entries)),
              "not a readable package: the parts unpack to more than 4 GiB together");
}

// --- parts ---------------------------------------------------------------------------------

TEST(OpenPackage, PartsKeepOrderFlagsAndFolders) {
    // "mimetype" is placed last on purpose: reading must keep the archive's order and still find
    // the media type.
    auto p = package::open_package(zip_craft::archive({
        zip_craft::deflated("content.xml", kContent),
        zip_craft::stored("Pictures/", ""),
        zip_craft::stored("Pictures/a.png", "PNG"),
        zip_craft::stored("mimetype", kTextType),
    }));
    ASSERT_TRUE(p.has_value()) << describe(p.error());
    ASSERT_EQ(p->parts.size(), 4u);
    EXPECT_EQ(names_of(*p),
              (std::vector<std::string>{"content.xml", "Pictures/", "Pictures/a.png", "mimetype"}));
    EXPECT_FALSE(p->parts[0].stored);
    EXPECT_EQ(p->parts[0].data, kContent);
    // The name's final slash marks the entry as a folder; it stays part of the name.
    EXPECT_TRUE(p->parts[1].directory);
    EXPECT_TRUE(p->parts[1].stored);
    EXPECT_TRUE(p->parts[1].data.empty());
    EXPECT_TRUE(p->parts[2].stored);
    EXPECT_FALSE(p->parts[2].directory);
    EXPECT_EQ(p->media_type, kTextType); // "mimetype" need not come first
}

TEST(OpenPackage, DuplicateNamesKeepTheFirstPlaceAndTheLastContent) {
    auto p = package::open_package(zip_craft::archive({
        zip_craft::stored("a.xml", "first"),
        zip_craft::stored("b.xml", "b"),
        zip_craft::deflated("a.xml", "third"),
    }));
    ASSERT_TRUE(p.has_value()) << describe(p.error());
    // The third entry takes over the slot of the first, so "a.xml" stays ahead of "b.xml" and
    // there are two parts, not three.
    EXPECT_EQ(names_of(*p), (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_EQ(p->parts[0].data, "third");
    EXPECT_FALSE(p->parts[0].stored); // the header of the last entry too
}

TEST(OpenPackage, NamesWithoutTheUtf8FlagAreCodePage437) {
    zip_craft::Entry e = zip_craft::stored("caf\x82.txt", "x"); // 0x82 is e-acute in CP437
    // Clearing the flags drops bit 0x0800, which declares a UTF-8 name. Byte 0x82 is then decoded
    // as code page 437 and comes out as the two UTF-8 bytes C3 A9. The second entry keeps its
    // flags, so its name passes through unchanged.
    e.flags = 0;
    zip_craft::Entry u = zip_craft::stored("caf\xC3\xA9.xml", "y");
    auto p = package::open_package(zip_craft::archive({e, u}));
    ASSERT_TRUE(p.has_value()) << describe(p.error());
    EXPECT_EQ(p->parts[0].name, "caf\xC3\xA9.txt");
    EXPECT_EQ(p->parts[1].name, "caf\xC3\xA9.xml");
}

// --- media type ----------------------------------------------------------------------------

TEST(MediaType, MimetypeIsTrimmed) {
    auto p = package::open_package(
        zip_craft::archive({zip_craft::deflated("mimetype", " " + kTextType + "\n")}));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->media_type, kTextType);
}

TEST(MediaType, FallsBackToTheManifestUntrimmed) {
    // An empty value, one of white space only and one that is not valid UTF-8 each count as no
    // media type, so the manifest is consulted.
    for (const std::string& bad :
         {std::string(""), std::string(" \n\t"), std::string("\xFF\xFE")}) {
        auto p = package::open_package(
            zip_craft::archive({zip_craft::stored("mimetype", bad),
                                zip_craft::deflated("META-INF/manifest.xml", kManifest)}));
        ASSERT_TRUE(p.has_value());
        // The surrounding spaces survive: trimming applies to "mimetype" but not to the manifest's
        // value.
        EXPECT_EQ(p->media_type, std::optional<std::string>(" application/x-odt ")) << bad;
    }
}

TEST(MediaType, ManifestWithoutRootTypeOrNoSourceGivesNone) {
    // The first entry for "/" decides. It has no media type, so the result is none, and the later
    // entry with "late" is not tried.
    const std::string no_type =
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
        "<manifest:file-entry manifest:full-path=\"/\"/>"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"late\"/>"
        "</manifest:manifest>";
    auto p = package::open_package(
        zip_craft::archive({zip_craft::deflated("META-INF/manifest.xml", no_type)}));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->media_type, std::nullopt);

    auto q = package::open_package(zip_craft::archive({zip_craft::deflated("content.xml", "x")}));
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->media_type, std::nullopt);

    auto broken = package::open_package(
        zip_craft::archive({zip_craft::deflated("META-INF/manifest.xml", "<manifest")}));
    ASSERT_TRUE(broken.has_value()); // a broken manifest only leaves the type unknown
    EXPECT_EQ(broken->media_type, std::nullopt);
}

// --- set_part and the built package --------------------------------------------------------

TEST(SetPart, ReplacesInPlaceOrAppends) {
    // The two flags after name and data are stored and directory, in that order.
    std::vector<Part> parts = {{"mimetype", kTextType, true, false},
                               {"meta.xml", "m", false, false},
                               {"styles.xml", "s", false, false},
                               {"content.xml", "old", false, false}};
    package::set_part(parts, "content.xml", "new");
    EXPECT_EQ(parts[3].name, "content.xml");
    EXPECT_EQ(parts[3].data, "new");
    EXPECT_FALSE(parts[3].stored);
    package::set_part(parts, "mimetype", "x");
    // Replacing the data leaves the part's stored flag as it was, while an appended part starts
    // out compressed and is not a folder.
    EXPECT_TRUE(parts[0].stored);
    package::set_part(parts, "extra.xml", "e");
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[4].name, "extra.xml");
    EXPECT_FALSE(parts[4].stored);
    EXPECT_FALSE(parts[4].directory);
}

TEST(BuildPackage, MimetypeFirstAndStoredOthersInOrder) {
    // The input breaks several output rules at once: "mimetype" is neither first nor stored, a
    // second "mimetype" follows, and the folder name ends in two slashes. Six parts go in and five
    // come out, with the first "mimetype" kept and moved to the front.
    std::vector<Part> parts = {
        {"content.xml", kContent, false, false}, {"Pictures//", "", true, true},
        {"Pictures/a.png", "PNG", true, false},  {"mimetype", kTextType, false, false},
        {"mimetype", "second", false, false},    {"empty.xml", "", false, false},
    };
    auto built = package::build_package(parts);
    ASSERT_TRUE(built.has_value()) << describe(built.error());
    auto p = package::open_package(*built);
    ASSERT_TRUE(p.has_value()) << describe(p.error());
    EXPECT_EQ(names_of(*p), (std::vector<std::string>{"mimetype", "content.xml", "Pictures/",
                                                      "Pictures/a.png", "empty.xml"}));
    EXPECT_TRUE(p->parts[0].stored);
    EXPECT_EQ(p->parts[0].data, kTextType);
    EXPECT_FALSE(p->parts[1].stored);
    EXPECT_EQ(p->parts[1].data, kContent);
    EXPECT_TRUE(p->parts[2].directory);
    EXPECT_TRUE(p->parts[3].stored);
    EXPECT_FALSE(p->parts[4].stored);
    // "mimetype" is written as the archive's first local header, uncompressed, at offset 30+8.
    EXPECT_EQ(built->substr(30, 8), "mimetype");
    // Finding the value at offset 38 also proves that the header carries no extra field, which
    // would push the data further back.
    EXPECT_EQ(built->substr(38, kTextType.size()), kTextType);
}

TEST(BuildPackage, FolderEndingInBackslashGetsNoSlash) {
    // A trailing backslash already counts as a folder ending, so the name is written as it is and
    // not as "odd\/".
    auto built = package::build_package({{"odd\\", "", true, true}});
    ASSERT_TRUE(built.has_value());
    auto p = package::open_package(*built);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(names_of(*p), (std::vector<std::string>{"odd\\"}));
}

TEST(BuildPackage, FolderNamesThatCollideOnceWrittenAreWrittenOnce) {
    // The names differ in memory, but "Pictures//" is written as "Pictures/". Without dropping the
    // repeat, the archive would hold two entries of one name. The first one's place is kept.
    auto built = package::build_package({{"Pictures/", "", true, true},
                                         {"Pictures/a.png", "PNG", true, false},
                                         {"Pictures//", "", true, true}});
    ASSERT_TRUE(built.has_value()) << describe(built.error());
    auto p = package::open_package(*built);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(names_of(*p), (std::vector<std::string>{"Pictures/", "Pictures/a.png"}));
}

// A package read with both "Pictures/" and "Pictures//" saves, and saves again.
TEST(SaveToBytes, FoldersThatCollideOnceWrittenDoNotStopTheSave) {
    const std::string bytes = zip_craft::archive(
        {zip_craft::stored("mimetype", std::string(kTextType)),
         zip_craft::deflated("content.xml", kContent), zip_craft::stored("Pictures/", ""),
         zip_craft::stored("Pictures//", "")});
    auto document = package::load_document(bytes);
    ASSERT_TRUE(document.has_value()) << describe(document.error());
    // Both rounds save the same document, so the first save must leave it in a state that can be
    // saved again with the same result.
    for (int save = 0; save < 2; ++save) {
        auto saved = package::save_to_bytes(*document);
        ASSERT_TRUE(saved.has_value()) << describe(saved.error());
        auto p = package::open_package(*saved);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(names_of(*p), (std::vector<std::string>{"mimetype", "content.xml", "Pictures/"}));
    }
}

// A package that cannot be built is the save's failure, told in the save's words: the document it
// came from was readable.
TEST(SaveToBytes, AFailureToBuildIsNotCalledAnUnreadablePackage) {
    auto document = package::load_document(
        zip_craft::archive({zip_craft::stored("mimetype", std::string(kTextType)),
                            zip_craft::deflated("content.xml", kContent)}));
    ASSERT_TRUE(document.has_value());
    // Pushing straight into the list bypasses set_part, which would have replaced the first
    // "a.xml". Reading keeps one part per name, so two files of the same name could not come back
    // as written. Unlike colliding folders, they are not merged: the save fails.
    document->package.parts.push_back({"a.xml", "one", false, false});
    document->package.parts.push_back({"a.xml", "two", false, false});
    auto saved = package::save_to_bytes(*document);
    ASSERT_FALSE(saved.has_value());
    // The message speaks of the save and lacks the "not a readable package" prefix that failures
    // to open carry.
    EXPECT_EQ(describe(saved.error()), "the package would not read back as it was written, so "
                                       "the document was not saved; please report this");
}
