// Opening a whole document, and the package the save builds with its read-back check.

#include "lumo-core/package.hpp"
#include "zip_craft.hpp"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

const std::string kTextType = "application/vnd.oasis.opendocument.text";

// Must stand above the strings built from it: these constants are initialised from top to bottom,
// and kStyles and kMeta read this one while being built.
const std::string kOfficeNs =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// Puts `body` unescaped inside office:text, so callers pass markup and can use character
// references. The bold style P1 is there for the style lookup in the first test.
std::string content_xml(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + kOfficeNs +
           "><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
           "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
           "</office:automatic-styles><office:body><office:text>" +
           std::string(body) + "</office:text></office:body></office:document-content>";
}

// The page measures are in inches so that the conversion to points can be checked after loading.
const std::string kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles " + kOfficeNs +
    "><office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
    "</office:styles><office:automatic-styles><style:page-layout style:name=\"pm1\">"
    "<style:page-layout-properties fo:page-width=\"8.5in\" fo:page-height=\"11in\" "
    "fo:margin=\"1in\"/></style:page-layout></office:automatic-styles><office:master-styles>"
    "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>"
    "</office:master-styles></office:document-styles>";

const std::string kMeta = "<office:document-meta " + kOfficeNs +
                          "><office:meta><dc:title>A title</dc:title></office:meta>"
                          "</office:document-meta>";

// Builds a package of six entries, with `extra` placed after them. An empty `content` selects the
// default body, so an empty content.xml cannot be made this way.
std::string odt(std::vector<zip_craft::Entry> extra = {}, std::string content = "") {
    std::vector<zip_craft::Entry> entries = {
        zip_craft::stored("mimetype", kTextType),
        zip_craft::deflated("content.xml",
                            content.empty() ? content_xml("<text:p>Hi</text:p>") : content),
        zip_craft::deflated("styles.xml", kStyles),
        zip_craft::deflated("meta.xml", kMeta),
        zip_craft::stored("Pictures/", ""),
        zip_craft::stored("Pictures/a.png", std::string("\x89PNG\r\n\x1a\n", 8)),
    };
    for (auto& e : extra) {
        entries.push_back(std::move(e));
    }
    return zip_craft::archive(entries);
}

// Records a test failure if the bytes open after all, and returns a marker text so that the
// caller's comparison fails readably instead of reading a missing error.
std::string load_error(std::string_view bytes) {
    auto d = package::load_document(bytes);
    EXPECT_FALSE(d.has_value());
    return d ? std::string("(opened)") : package::describe_error(d.error());
}

} // namespace

TEST(LoadDocument, FillsEveryField) {
    auto d = package::load_document(odt());
    ASSERT_TRUE(d.has_value()) << package::describe_error(d.error());
    EXPECT_TRUE(xml::has_name(d->content, Ns::Office, "document-content"));
    ASSERT_TRUE(d->styles.has_value());
    EXPECT_EQ(d->meta.title, "A title");
    EXPECT_EQ(d->package.media_type, kTextType);
    // The directory entry "Pictures/" counts as a part of its own, next to the five files.
    EXPECT_EQ(d->package.parts.size(), 6u);
    EXPECT_EQ(style::resolve_style(d->sheet, StyleFamilyTag::Paragraph, "P1")->text_properties.bold,
              true);
    EXPECT_NE(style::find_style(d->sheet, StyleFamilyTag::Paragraph, "Standard"), nullptr);
    // At 72 points to the inch, 8.5in is 612 and the 1in margin is 72; both are exact in a float,
    // so plain equality is fine.
    EXPECT_EQ(style::page_layout(*d).width, 612.0f);
    EXPECT_EQ(style::page_layout(*d).margins.top, 72.0f);
}

TEST(LoadDocument, OptionalPartsAndMediaTypes) {
    // content.xml alone is enough to open: the styles stay absent, the metadata keeps its default
    // value and the media type is unset.
    auto bare = package::load_document(
        zip_craft::archive({zip_craft::deflated("content.xml", content_xml(""))}));
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->styles.has_value());
    EXPECT_EQ(bare->meta, Metadata());
    EXPECT_EQ(bare->package.media_type, std::nullopt);

    // A media type that extends the text type with "-web" is accepted as well, whereas the
    // spreadsheet type below is refused with both types named in the message.
    auto web = package::load_document(
        zip_craft::archive({zip_craft::stored("mimetype", kTextType + "-web"),
                            zip_craft::deflated("content.xml", content_xml(""))}));
    EXPECT_TRUE(web.has_value());

    EXPECT_EQ(load_error(zip_craft::archive(
                  {zip_craft::stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
                   zip_craft::deflated("content.xml", content_xml(""))})),
              "this is a application/vnd.oasis.opendocument.spreadsheet package, not a "
              "application/vnd.oasis.opendocument.text one");
}

TEST(LoadDocument, MissingContentAndMalformedParts) {
    // The media type is right and another part is present, so the missing content.xml is the one
    // thing left to report.
    EXPECT_EQ(load_error(zip_craft::archive({zip_craft::stored("mimetype", kTextType),
                                             zip_craft::deflated("styles.xml", kStyles)})),
              "the package has no content.xml");
    EXPECT_EQ(load_error(odt({}, "<office:document-content><a></b></office:document-content>")),
              "content.xml is not well-formed XML: ill-formed document: expected `</a>`, but "
              "`</b>` was found");
    // Keeps the media type and content.xml valid and adds one damaged part, so an error can come
    // only from the part named in the call.
    auto broken = [](std::string_view name, std::string data) {
        std::vector<zip_craft::Entry> entries = {
            zip_craft::stored("mimetype", kTextType),
            zip_craft::deflated("content.xml", content_xml("")),
            zip_craft::deflated(std::string(name), std::move(data)),
        };
        return zip_craft::archive(entries);
    };
    EXPECT_EQ(load_error(broken("styles.xml", "")),
              "styles.xml is not well-formed XML: no root element");
    EXPECT_EQ(load_error(broken("meta.xml", "<a/><b/>")),
              "meta.xml is not well-formed XML: a second root element");
    // The comparison stops after 41 characters, which is the length of the expected text, so the
    // remainder of the message is not fixed by this test.
    EXPECT_EQ(load_error(broken("meta.xml", "\xFF<a/>")).substr(0, 41),
              "meta.xml is not well-formed XML: not UTF-");
    // Other XML parts are not read when opening, so damage there does not stop it.
    EXPECT_TRUE(package::load_document(broken("settings.xml", "<a>")).has_value());
}

TEST(SaveToBytes, RewritesContentAndStylesKeepsTheRest) {
    // The extra part makes seven entries and stands for data the save has to carry over without
    // interpreting it.
    const std::string original = odt({zip_craft::deflated("settings.xml", "<x>keep me</x>")});
    auto d = package::load_document(original);
    ASSERT_TRUE(d.has_value());
    auto bytes = package::save_to_bytes(*d);
    ASSERT_TRUE(bytes.has_value()) << package::describe_error(bytes.error());
    auto again = package::load_document(*bytes);
    ASSERT_TRUE(again.has_value()) << package::describe_error(again.error());
    EXPECT_TRUE(xml::elements_equal(again->content, d->content));
    ASSERT_EQ(again->package.parts.size(), 7u);
    auto before = package::open_package(original);
    ASSERT_TRUE(before.has_value());
    // Comparing by index checks the order of the parts along with their names and flags. The bytes
    // are compared only for parts that were not rewritten, since content.xml and styles.xml are
    // written anew from their trees.
    for (std::size_t i = 0; i < 7; ++i) {
        const Part& a = before->parts[i];
        const Part& b = again->package.parts[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.stored, b.stored) << a.name;
        EXPECT_EQ(a.directory, b.directory) << a.name;
        if (a.name != "content.xml" && a.name != "styles.xml") {
            EXPECT_EQ(a.data, b.data) << a.name;
        }
    }
    // The open document holds the trees, not the bytes they were read from or written as.
    for (const Document* held : {&*d, &*again}) {
        // Checked both for the document that was saved and for the one just loaded, so a
        // successful save must also leave these two parts without bytes.
        EXPECT_TRUE(package::find_part(held->package.parts, "content.xml")->data.empty());
        EXPECT_TRUE(package::find_part(held->package.parts, "styles.xml")->data.empty());
    }
    // The rewritten parts start with the fixed declaration line.
    auto written = package::open_package(*bytes);
    // The saved bytes are opened as a bare package here, because a loaded document has already
    // dropped the bytes of content.xml.
    ASSERT_TRUE(written.has_value());
    const Part* content = package::find_part(written->parts, "content.xml");
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->data.starts_with(xml::XML_DECLARATION));
}

TEST(SaveToBytes, CarriageReturnInTextNowSaves) {
    // The carriage return is given as a reference, since a raw one would be read as a line feed.
    // The writer has to emit a reference again for the text to survive the second load.
    auto d = package::load_document(odt({}, content_xml("<text:p>a&#13;b</text:p>")));
    ASSERT_TRUE(d.has_value());
    auto bytes = package::save_to_bytes(*d);
    ASSERT_TRUE(bytes.has_value()) << package::describe_error(bytes.error());
    auto again = package::load_document(*bytes);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(xml::text_content(again->content), "a\rb");
}

TEST(SaveToBytes, TreesThatWouldNotReadBackAreRefused) {
    auto d = package::load_document(odt());
    ASSERT_TRUE(d.has_value());
    // Two adjacent text nodes read back as one.
    Element* body = xml::find_child(d->content, Ns::Office, "body");
    ASSERT_NE(body, nullptr);
    Element* text = xml::find_child(*body, Ns::Office, "text");
    ASSERT_NE(text, nullptr);
    // After the paragraph the tree holds "x" and "y" as separate nodes, but they are written as
    // one run "xy". Reading gives two children instead of three, so the comparison of the trees
    // fails.
    xml::append_child(*text, Node::make_text("x"));
    xml::append_child(*text, Node::make_text("y"));
    auto bytes = package::save_to_bytes(*d);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(package::describe_error(bytes.error()),
              "content.xml would not read back as it was written, so the document was not "
              "saved; please report this");
    // The replaced part stays replaced in memory.
    const Part* content = package::find_part(d->package.parts, "content.xml");
    // After this refused save the bytes written for content.xml are still held by the part, so the
    // joined text can be found between the two tags.
    EXPECT_NE(content->data.find(">xy<"), std::string::npos);

    auto e = package::load_document(odt());
    ASSERT_TRUE(e.has_value());
    // Written out this is "<!--a-->b-->", where the comment already ends after "a" and the rest
    // falls outside it. The content tree is sound here, so the error has to name styles.xml.
    e->styles->children.push_back(Node::make_comment("a-->b"));
    auto styles_bytes = package::save_to_bytes(*e);
    ASSERT_FALSE(styles_bytes.has_value());
    EXPECT_TRUE(package::describe_error(styles_bytes.error()).starts_with("styles.xml"));
}

// A document opened without styles.xml must save without one. The count of one also shows that no
// mimetype entry is added.
TEST(SaveToBytes, NoStylesXmlIsAddedOrChecked) {
    auto d = package::load_document(
        zip_craft::archive({zip_craft::deflated("content.xml", content_xml(""))}));
    ASSERT_TRUE(d.has_value());
    auto bytes = package::save_to_bytes(*d);
    ASSERT_TRUE(bytes.has_value());
    auto p = package::open_package(*bytes);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->parts.size(), 1u);
    EXPECT_EQ(p->parts[0].name, "content.xml");
}

TEST(CheckReadBack, MissingPartsOfTheBuiltPackage) {
    auto d = package::load_document(odt());
    ASSERT_TRUE(d.has_value());
    // The package does hold a styles part, so the error checked below comes from the absence of
    // content.xml alone.
    const std::vector<Part> no_content = {{"mimetype", kTextType, true, false},
                                          {"styles.xml", kStyles}};
    auto without_content = package::build_package(no_content);
    ASSERT_TRUE(without_content.has_value());
    auto r = package::check_read_back(*without_content, no_content, d->content, &*d->styles);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(package::describe_error(r.error()), "the package has no content.xml");

    // The part exists but holds just the XML declaration and no root element, so reading it back
    // fails as malformed XML and not as a missing part.
    const std::vector<Part> empty_content = {
        {"content.xml", std::string(xml::XML_DECLARATION), false, false}};
    auto without_styles = package::build_package(empty_content);
    ASSERT_TRUE(without_styles.has_value());
    std::string written(xml::XML_DECLARATION);
    xml::write_xml(written, d->content);
    const std::vector<Part> content_only = {{"content.xml", written, false, false}};
    auto only_content = package::build_package(content_only);
    // The content matches the tree, but a styles tree is passed for a package that has no such
    // part, which is reported as a mismatch of styles.xml.
    r = package::check_read_back(*only_content, content_only, d->content, &*d->styles);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), DocumentError::read_back_mismatch("styles.xml"));
    // A null styles pointer means that no styles are expected, so the same package now passes.
    EXPECT_TRUE(
        package::check_read_back(*only_content, content_only, d->content, nullptr).has_value());
    // Styles are not expected here either, which leaves the content part without a root as the
    // cause of the failure.
    r = package::check_read_back(*without_styles, empty_content, d->content, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, DocumentErrorKind::MalformedXml);
}

TEST(LoadDocument, DamagedPackagesNeverCrash) {
    // Every truncation and a flipped byte at every position of a small document: each either
    // opens or fails with a document error.
    const std::string whole = odt();
    std::size_t opened = 0;
    // Runs from the empty input up to one byte short of the whole, so the undamaged package is not
    // among the cases counted.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        auto d = package::load_document(std::string_view(whole).substr(0, cut));
        opened += d.has_value();
    }
    EXPECT_EQ(opened, 0u); // without its end record nothing is a package
    for (std::size_t i = 0; i < whole.size(); ++i) {
        std::string damaged = whole;
        // XOR with a non-zero value changes the byte whatever it was, so every round tests a
        // package that differs from the original in exactly one position.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        auto d = package::load_document(damaged);
        if (!d) {
            // Which error comes back depends on the position of the damage, so the test asks only
            // that it has a description.
            EXPECT_FALSE(package::describe_error(d.error()).empty());
        } else {
            // What opened saves, and what it saves reads back as it was opened.
            const Element content = xml::clone_element(d->content);
            // The copy of the content tree is made before this call, so the comparison below would
            // also show a save that altered the tree it was given.
            auto saved = package::save_to_bytes(*d);
            // The position is printed with the failure, because the loop covers the whole package
            // and the damaged byte could not be found otherwise.
            ASSERT_TRUE(saved.has_value()) << i << ": " << package::describe_error(saved.error());
            auto again = package::load_document(*saved);
            ASSERT_TRUE(again.has_value()) << i;
            EXPECT_TRUE(xml::elements_equal(again->content, content)) << i;
        }
    }
}
