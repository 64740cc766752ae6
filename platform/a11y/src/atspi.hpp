#pragma once
// The accessibility protocol's names and numbers as this bridge uses them: object paths, interface
// names, roles, states and the interfaces each kind of node offers.

#include "a11y/tree.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace a11y::atspi {

inline constexpr std::string_view PATH_PREFIX = "/org/a11y/atspi/accessible";
inline constexpr std::string_view ROOT_PATH = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view NULL_PATH = "/org/a11y/atspi/null";
inline constexpr std::string_view CACHE_PATH = "/org/a11y/atspi/cache";

inline constexpr std::string_view ACCESSIBLE = "org.a11y.atspi.Accessible";
inline constexpr std::string_view APPLICATION = "org.a11y.atspi.Application";
inline constexpr std::string_view COMPONENT = "org.a11y.atspi.Component";
inline constexpr std::string_view TEXT = "org.a11y.atspi.Text";
inline constexpr std::string_view ACTION = "org.a11y.atspi.Action";
inline constexpr std::string_view PROPERTIES = "org.freedesktop.DBus.Properties";

inline constexpr std::uint32_t ROLE_APPLICATION = 75;

enum class CoordType : std::uint32_t { Screen = 0, Window = 1, Parent = 2 };

enum class Granularity : std::uint32_t {
    Char = 0,
    Word = 1,
    Sentence = 2,
    Line = 3,
    Paragraph = 4
};

// The object path of a node, and the node id a path names (none for the root or a foreign path).
std::string path_of(NodeId id);
std::optional<NodeId> id_of_path(std::string_view path);

std::uint32_t role_number(const Node& node);
std::string_view role_name(const Node& node);

// The two 32-bit words of a node's state set; the application's when `node` is null.
std::array<std::uint32_t, 2> state_set(const Node* node);

// The interfaces a node answers (the application's when `node` is null).
std::vector<std::string_view> interfaces(const Node* node);
bool has_interface(const Node* node, std::string_view name);

bool has_text(const Node& node);
bool has_action(const Node& node);

} // namespace a11y::atspi
