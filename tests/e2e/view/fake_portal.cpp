// A stand-in for the desktop portal's Settings interface on a private session bus, answering
// the colour scheme given on the command line ("dark" or "light"). For end-to-end tests only.

#include <cstdint>
#include <cstdio>
#include <sdbus-c++/sdbus-c++.h>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qelt-fake-portal dark|light\n");
        return 2;
    }
    std::uint32_t scheme = std::string(argv[1]) == "dark" ? 1u : 2u;
    try {
        auto connection = sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop");
        auto object = sdbus::createObject(*connection, "/org/freedesktop/portal/desktop");
        object->registerMethod("Read")
            .onInterface("org.freedesktop.portal.Settings")
            .implementedAs([scheme](const std::string& name_space, const std::string& key) {
                if (name_space != "org.freedesktop.appearance" || key != "color-scheme") {
                    throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such setting");
                }
                return sdbus::Variant(sdbus::Variant(scheme));
            });
        object->finishRegistration();
        connection->enterEventLoop();
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "fake portal: %s\n", e.getMessage().c_str());
        return 1;
    }
    return 0;
}
