#include "portal/settings.hpp"
#include "scoped_state.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Without a reachable session bus both calls fail at once instead of blocking or throwing.
TEST(PortalSettings, NoBusIsAnErrorValue) {
    test_support::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS",
                                   "unix:path=/nonexistent/qelt-test-bus");
    auto read = portal::read_setting("org.freedesktop.appearance", "color-scheme");
    EXPECT_FALSE(read.has_value());
    int calls = 0;
    std::string why = portal::watch_settings([&](auto, auto, auto) { ++calls; });
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(calls, 0);
}

} // namespace
