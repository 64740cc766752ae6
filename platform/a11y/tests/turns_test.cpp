#include "turns.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace a11y {
namespace {

std::vector<std::string> drain(Turns<std::string>& turns) {
    std::vector<std::string> out;
    while (auto call = turns.next()) {
        out.push_back(*call);
    }
    return out;
}

// A caller that asked many questions at once has one answered in each turn, and a caller that
// asked later is answered after at most one of them; each caller's calls keep their order.
TEST(Turns, CallersAreAnsweredInTurns) {
    Turns<std::string> turns;
    EXPECT_FALSE(turns.next());
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(turns.push(":1.5", "a" + std::to_string(i)));
    }
    ASSERT_TRUE(turns.push(":1.9", "b1"));
    ASSERT_TRUE(turns.push(":1.7", "c1"));
    ASSERT_TRUE(turns.push(":1.9", "b2"));
    EXPECT_EQ(turns.callers(), 3u);
    EXPECT_EQ(drain(turns), (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3", "a4"}));
    EXPECT_TRUE(turns.empty());
    // A caller that comes back after its line emptied queues at the end again.
    ASSERT_TRUE(turns.push(":1.9", "b3"));
    ASSERT_TRUE(turns.push(":1.5", "a5"));
    EXPECT_EQ(drain(turns), (std::vector<std::string>{"b3", "a5"}));
}

// One caller cannot make the bridge keep more than a bounded number of its calls; the others are
// still taken.
TEST(Turns, ACallerWithTooManyWaitingIsRefused) {
    Turns<std::string> turns;
    for (std::size_t i = 0; i < Turns<std::string>::MAX_WAITING; ++i) {
        ASSERT_TRUE(turns.push(":1.5", "a"));
    }
    EXPECT_FALSE(turns.push(":1.5", "a"));
    EXPECT_TRUE(turns.push(":1.9", "b"));
    turns.next();
    EXPECT_TRUE(turns.push(":1.5", "a"));
}

} // namespace
} // namespace a11y
