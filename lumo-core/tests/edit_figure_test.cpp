// Picture descriptions: reading them, the decorative mark and titles.

#include "format_test_support.hpp"
#include "lumo-core/edit/figure.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumo;
using edit::figure::PictureDescription;
using format_test::Doc;
using format_test::expect_sound;

constexpr const char* IMAGE = "<draw:image xlink:href=\"Pictures/a.png\"/>";

// The attributes are pasted directly behind the tag name, so a non-empty string has to begin with
// a space.
std::string frame(const std::string& attributes, const std::string& inner) {
    return "<draw:frame" + attributes + ">" + inner + "</draw:frame>";
}

// The indexes start at the office:text element, and at least one is needed because the first is
// read before the loop. Every node on the way must be an element. The style lookup uses doc.sheet,
// so that sheet has to match the document at the time of the call.
PictureDescription describe(const Doc& doc, std::initializer_list<std::size_t> rest) {
    const Node* node = &doc.text().children[*rest.begin()];
    for (auto it = rest.begin() + 1; it != rest.end(); ++it) {
        node = &node->as_element().children[*it];
    }
    return edit::figure::picture_description(node->as_element(), doc.sheet);
}

// Reading goes from the decorative mark to the title and then to the description; each frame below
// settles one step of that order.
TEST(PictureDescription, ReadOrder) {
    const char* decorative_parent =
        "<style:style style:name=\"Deco\" style:family=\"graphic\"><style:graphic-properties "
        "loext:decorative=\"true\"/></style:style>";
    Doc doc("<style:style style:name=\"fr1\" style:family=\"graphic\" "
            "style:parent-style-name=\"Deco\"/>"
            "<style:style style:name=\"fr2\" style:family=\"graphic\"><style:graphic-properties "
            "loext:decorative=\" false \"/></style:style>",
            "<text:p>" +
                frame("", std::string(IMAGE) + "<svg:title> \n</svg:title><svg:desc>  the "
                                               "sea </svg:desc>") +
                frame("", std::string(IMAGE) + "<svg:title/><svg:title>late</svg:title>") +
                frame(" draw:style-name=\"fr1\"", std::string(IMAGE) + "<svg:title>t</svg:title>") +
                frame(" draw:style-name=\"fr2\"", std::string(IMAGE) + "<svg:title>a<text:s "
                                                                       "text:c=\"2\"/>b</svg:title>"
                                                                       "<svg:desc>d</svg:desc>") +
                frame(" draw:style-name=\"missing\"", IMAGE) + "</text:p>",
            std::nullopt, std::nullopt,
            std::string(format_test::NAMESPACES) + " xmlns:loext=\"urn:org:documentfoundation:"
                                                   "names:experimental:office:xmlns:loext:1.0\"");
    // styles.xml needs loext too for the parent style.
    std::string styles = "<office:document-styles";
    styles += format_test::NAMESPACES;
    styles +=
        " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\">"
        "<office:styles>";
    styles += decorative_parent;
    styles += "</office:styles></office:document-styles>";
    doc.styles = format_test::parse_or_fail(styles, "styles.xml");
    // The sheet made with the document knows nothing of the parent style Deco, which lives in the
    // styles.xml put in afterwards, so it is built again.
    doc.sheet = style::build_style_sheet(&*doc.styles, doc.root);

    // A title of white space only counts as absent, and the description is used with its outer
    // spaces trimmed.
    EXPECT_EQ(describe(doc, {0, 0}),
              (PictureDescription{PictureDescription::Kind::Text, "the sea"}));
    // Only the first svg:title is read: it is empty, and the second one with text does not replace
    // it.
    EXPECT_EQ(describe(doc, {0, 1}), PictureDescription{});
    // fr1 has no mark of its own but inherits it from Deco, and the mark wins over the title t.
    EXPECT_EQ(describe(doc, {0, 2}),
              (PictureDescription{PictureDescription::Kind::Decorative, ""}));
    // The value " false " does not count as a mark even with spaces around it. The title comes
    // before the description, and text:s with a count of 2 reads as two spaces.
    EXPECT_EQ(describe(doc, {0, 3}), (PictureDescription{PictureDescription::Kind::Text, "a  b"}));
    // A style name without a definition is no error; with no title or description either, the
    // result is the default one.
    EXPECT_EQ(describe(doc, {0, 4}), PictureDescription{});
}

// Both pictures use fr1, so a mark set in fr1 itself would reach both at once. The first call
// therefore adds gr1, a copy of fr1 with the mark, and points only its own picture there.
TEST(SetDecorative, MarksOnceThroughOneSharedStyle) {
    const std::string shared = "<style:style style:name=\"fr1\" style:family=\"graphic\" "
                               "style:parent-style-name=\"Graphics\"><style:graphic-properties "
                               "style:wrap=\"none\"/></style:style>";
    Doc doc(shared,
            "<text:p>" + frame(" draw:style-name=\"fr1\" draw:name=\"a\"", IMAGE) +
                frame(" draw:style-name=\"fr1\" draw:name=\"b\"", IMAGE) + "</text:p>",
            "<style:style style:name=\"Graphics\" style:family=\"graphic\"/>");
    ASSERT_TRUE(edit::figure::set_decorative(doc.root, doc.body_path({0, 0}), doc.sheet));
    const Element after_one = xml::clone_element(doc.root);
    ASSERT_TRUE(edit::figure::set_decorative(doc.root, doc.body_path({0, 0}), doc.sheet));
    EXPECT_TRUE(xml::elements_equal(doc.root, after_one)); // the second call changes nothing
    // The second picture needs the same copy of fr1, so it is given the existing gr1 and no gr2
    // appears.
    ASSERT_TRUE(edit::figure::set_decorative(doc.root, doc.body_path({0, 1}), doc.sheet));

    const std::string gr1 =
        "<style:style style:name=\"gr1\" style:family=\"graphic\" "
        "style:parent-style-name=\"Graphics\"><style:graphic-properties style:wrap=\"none\" "
        "loext:decorative=\"true\"/></style:style>";
    EXPECT_EQ(doc.automatic(), shared + gr1);
    EXPECT_EQ(doc.body(), "<text:p>" + frame(" draw:style-name=\"gr1\" draw:name=\"a\"", IMAGE) +
                              frame(" draw:style-name=\"gr1\" draw:name=\"b\"", IMAGE) +
                              "</text:p>");
    // The standard declarations of the test document do not include loext, so the call has to add
    // it to the root for the new attribute.
    EXPECT_EQ(xml::attribute(doc.root.attributes, Namespace(Ns::Xmlns), "loext"),
              "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0");
    // The sheet is not built again here, so the one passed to the calls must already know gr1.
    EXPECT_EQ(describe(doc, {0, 1}).kind, PictureDescription::Kind::Decorative);
    expect_sound(doc.root);
}

// A picture that names a common style gets an automatic style with that style as parent, and the
// common style stays as it is. A picture without a style gets one without a parent. The two differ
// in their parent, so they cannot be shared and become gr1 and gr2.
TEST(SetDecorative, CommonOrNoStyle) {
    Doc doc(std::nullopt,
            "<text:p>" + frame(" draw:style-name=\"Graphics\"", IMAGE) + frame("", IMAGE) +
                "</text:p>",
            "<style:style style:name=\"Graphics\" style:family=\"graphic\"/>");
    ASSERT_TRUE(edit::figure::set_decorative(doc.root, doc.body_path({0, 0}), doc.sheet));
    ASSERT_TRUE(edit::figure::set_decorative(doc.root, doc.body_path({0, 1}), doc.sheet));
    EXPECT_EQ(doc.automatic(),
              "<style:style style:name=\"gr1\" style:family=\"graphic\" "
              "style:parent-style-name=\"Graphics\"><style:graphic-properties "
              "loext:decorative=\"true\"/></style:style><style:style style:name=\"gr2\" "
              "style:family=\"graphic\"><style:graphic-properties loext:decorative=\"true\"/>"
              "</style:style>");
    expect_sound(doc.root);
}

TEST(SetDecorative, RefusalsLeaveTheRootUnchanged) {
    const std::string body = "<text:p>" + frame("", IMAGE) +
                             frame("", "<draw:text-box><text:p>x</text:p></draw:text-box>") +
                             "</text:p>";
    // This root has no style prefix, so no automatic style can be written; that has to be noticed
    // before the loext declaration is added.
    Doc no_draw("", body, std::nullopt, std::nullopt, format_test::namespaces_without("style"));
    const Element before = xml::clone_element(no_draw.root);
    EXPECT_EQ(edit::figure::set_decorative(no_draw.root, no_draw.body_path({0, 0}), no_draw.sheet)
                  .error(),
              edit::EditRefusal::UndeclaredNamespace);
    EXPECT_TRUE(xml::elements_equal(no_draw.root, before)); // no loext declaration was added

    // Here loext is already bound to another namespace. Binding it anew would change the meaning
    // of names that use it, so the call refuses.
    Doc bound("", body, std::nullopt, std::nullopt,
              std::string(format_test::NAMESPACES) + " xmlns:loext=\"urn:x-elsewhere\"");
    const Element bound_before = xml::clone_element(bound.root);
    EXPECT_EQ(
        edit::figure::set_decorative(bound.root, bound.body_path({0, 0}), bound.sheet).error(),
        edit::EditRefusal::UndeclaredNamespace);
    EXPECT_TRUE(xml::elements_equal(bound.root, bound_before));

    Doc doc("", body);
    const Element doc_before = xml::clone_element(doc.root);
    // In order: a frame with a text box instead of an image, the paragraph, the image inside its
    // frame, an index past the end, and the root. Only the path of a frame that holds an image is
    // accepted, by both functions.
    for (const edit::ContentPath& path :
         {doc.body_path({0, 1}), doc.body_path({0}), doc.body_path({0, 0, 0}),
          doc.body_path({0, 5}), edit::ContentPath{}}) {
        EXPECT_EQ(edit::figure::set_decorative(doc.root, path, doc.sheet).error(),
                  edit::EditRefusal::NothingToEdit);
        EXPECT_EQ(edit::figure::set_title(doc.root, path, "t").error(),
                  edit::EditRefusal::NothingToEdit);
    }
    EXPECT_TRUE(xml::elements_equal(doc.root, doc_before));
}

TEST(SetTitle, TitleBeforeDescAndReplaced) {
    Doc doc("", "<text:p>" + frame("", std::string(IMAGE) + "<svg:desc>d</svg:desc>") +
                    frame("", std::string(IMAGE) + "<draw:contour-polygon/>") + frame("", IMAGE) +
                    "</text:p>");
    ASSERT_TRUE(edit::figure::set_title(doc.root, doc.body_path({0, 0}), "first"));
    // The second call replaces the title of the first, so one svg:title remains, still in front of
    // svg:desc.
    ASSERT_TRUE(edit::figure::set_title(doc.root, doc.body_path({0, 0}), "second"));
    // The title also goes in front of draw:contour-polygon, as the order of children in a
    // draw:frame requires; appending it at the end would break that order.
    ASSERT_TRUE(edit::figure::set_title(doc.root, doc.body_path({0, 1}), "c"));
    // The character U+0001 is not allowed in XML 1.0, so it is left out and the title is written
    // as xy.
    ASSERT_TRUE(edit::figure::set_title(doc.root, doc.body_path({0, 2}), "x\x01y"));
    EXPECT_EQ(
        doc.body(),
        "<text:p>" +
            frame("", std::string(IMAGE) + "<svg:title>second</svg:title><svg:desc>d</svg:desc>") +
            frame("", std::string(IMAGE) + "<svg:title>c</svg:title><draw:contour-polygon/>") +
            frame("", std::string(IMAGE) + "<svg:title>xy</svg:title>") + "</text:p>");
    EXPECT_EQ(describe(doc, {0, 0}),
              (PictureDescription{PictureDescription::Kind::Text, "second"}));
    expect_sound(doc.root);

    // A root without the svg declaration gets it.
    Doc undeclared("", "<text:p>" + frame("", IMAGE) + "</text:p>", std::nullopt, std::nullopt,
                   format_test::namespaces_without("svg"));
    ASSERT_TRUE(edit::figure::set_title(undeclared.root, undeclared.body_path({0, 0}), "t"));
    EXPECT_EQ(xml::attribute(undeclared.root.attributes, Namespace(Ns::Xmlns), "svg"),
              "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
    expect_sound(undeclared.root);
}

TEST(SetTitle, EmptyTitleHasNoChild) {
    Doc doc("", "<text:p>" + frame("", std::string(IMAGE) + "<svg:title>old</svg:title>") +
                    "</text:p>");
    // An empty string keeps the svg:title element but empties it, and the picture then reads as
    // having no description.
    ASSERT_TRUE(edit::figure::set_title(doc.root, doc.body_path({0, 0}), ""));
    const Element& title =
        doc.text().children[0].as_element().children[0].as_element().children[1].as_element();
    // An empty text node would be lost on writing and parsing again, so the element must have no
    // child at all.
    EXPECT_TRUE(title.children.empty());
    EXPECT_EQ(describe(doc, {0, 0}), PictureDescription{});
    expect_sound(doc.root);

    // The prefix svg belongs to another namespace here, so the title is refused, whereas a root
    // with no svg declaration is simply given one.
    Doc bound("", "<text:p>" + frame("", IMAGE) + "</text:p>", std::nullopt, std::nullopt,
              format_test::namespaces_without("svg") + " xmlns:svg=\"urn:x-other\"");
    EXPECT_EQ(edit::figure::set_title(bound.root, bound.body_path({0, 0}), "t").error(),
              edit::EditRefusal::UndeclaredNamespace);
}

} // namespace
