// Links on the page: which targets are followed and how.

#include "flow/flow_internal.hpp"

#include <gtest/gtest.h>

namespace {

using lumo::flow::classify_link;
using lumo::flow::LinkKind;
using lumo::flow::LinkTarget;

// An expected value of {} is a default LinkTarget: the target is not followed at all.
struct TargetCase {
    const char* target;
    LinkTarget expected;
};

// Schemes match in either letter case, but the whole scheme has to match: httpx is ignored
// although it begins with http. An internal target keeps everything after the #, the |outline
// suffix included, so a bare # names nothing and is ignored.
const TargetCase TARGET_CASES[] = {
    {"#bm", {LinkKind::Internal, "bm"}},
    {"#Chapter 2|outline", {LinkKind::Internal, "Chapter 2|outline"}},
    {"#", {}},
    {"HTTP://x", {LinkKind::External, {}}},
    {"https://example.org/?a=1;b=$(x)", {LinkKind::External, {}}},
    {"MailTo:a@b", {LinkKind::External, {}}},
    {"mailto:a@b", {LinkKind::External, {}}},
    {"ftp://x", {}},
    {"file:///etc/passwd", {}},
    {"javascript:alert(1)", {}},
    {"nocolon", {}},
    {"", {}},
    {":x", {}},
    {"httpx://x", {}},
};

TEST(LinkTargets, AreInternalExternalOrIgnored) {
    for (const TargetCase& c : TARGET_CASES) {
        EXPECT_EQ(classify_link(c.target), c.expected) << c.target;
    }
}

// Ranges are half-open: offset 5 is past #a and falls to #b, and 9 is past them all. Offset 4 lies
// in both #a and #b, and the earlier in the list wins.
TEST(LinkTargets, TheFirstLinkHoldingTheOffsetCounts) {
    const std::vector<lumo::edit::LinkRange> links = {{2, 5, "#a"}, {4, 8, "#b"}, {8, 9, "#c"}};
    EXPECT_EQ(lumo::flow::link_at(links, 1), nullptr);
    EXPECT_EQ(lumo::flow::link_at(links, 2)->target, "#a");
    EXPECT_EQ(lumo::flow::link_at(links, 4)->target, "#a");
    EXPECT_EQ(lumo::flow::link_at(links, 5)->target, "#b");
    EXPECT_EQ(lumo::flow::link_at(links, 8)->target, "#c");
    EXPECT_EQ(lumo::flow::link_at(links, 9), nullptr);
}

} // namespace
