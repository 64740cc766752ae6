#pragma once
// The fixed table of namespaces the program knows by name, and the names it creates.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// One-byte namespace tag; the numbers are part of the document model.
enum class Ns : std::uint8_t {
    Office = 0,
    Text = 1,
    Style = 2,
    Table = 3,
    Draw = 4,
    Presentation = 5,
    Chart = 6,
    Fo = 7,
    Svg = 8,
    Number = 9,
    Meta = 10,
    Manifest = 11,
    Config = 12,
    Of = 13,
    Xlink = 14,
    Dc = 15,
    Loext = 16,
    Calcext = 17,
    Xmlns = 18,
    Other = 19,
    None = 20,
};

// The namespace of a name: a tag, and for `Other` the URI it carries. Every element and
// attribute name holds one, and nearly all are of the table: the URI is kept apart so that they
// stay small.
struct Namespace {
    Ns tag = Ns::None;

    Namespace() = default;
    Namespace(Ns t) : tag(t) {} // NOLINT: a bare tag is a namespace
    static Namespace other(std::string u) {
        Namespace n(Ns::Other);
        n.other_uri = std::make_unique<const std::string>(std::move(u));
        return n;
    }
    Namespace(const Namespace& n) : tag(n.tag) {
        if (n.other_uri) {
            other_uri = std::make_unique<const std::string>(*n.other_uri);
        }
    }
    Namespace& operator=(const Namespace& n) {
        if (this != &n) {
            *this = Namespace(n);
        }
        return *this;
    }
    Namespace(Namespace&&) noexcept = default;
    Namespace& operator=(Namespace&&) noexcept = default;
    ~Namespace() = default;

    // Only meaningful for Ns::Other; empty for the others.
    std::string_view uri() const {
        return other_uri ? std::string_view(*other_uri) : std::string_view();
    }

    friend bool operator==(const Namespace& a, const Namespace& b) {
        return a.tag == b.tag && (a.tag != Ns::Other || a.uri() == b.uri());
    }

  private:
    std::unique_ptr<const std::string> other_uri;
};

// A resolved name. The prefix is kept only to write the name back as it was read.
struct QName {
    Namespace ns;
    std::string local;
    std::optional<std::string> prefix;
};

struct Attribute {
    QName name;
    std::string value;
};

namespace ns {

// URI of a namespace of the table; empty for Xmlns and None, the carried URI for Other.
std::string_view uri_of(const Namespace& n);
// Standard prefix of the table ("xmlns" for Xmlns); empty for Other and None.
std::string_view standard_prefix(Ns tag);

Namespace namespace_for_uri(std::string_view uri);
QName new_qname(std::string_view prefix, std::string_view local, Namespace n);
QName prefix_for_namespace(const std::vector<Attribute>& declarations, const Namespace& n,
                           std::string_view local);
bool is_declared(const std::vector<Attribute>& declarations, const Namespace& n);
// Makes sure the root declares `n` before an edit uses it; false when that cannot be done
// (the calling edit then refuses with UndeclaredNamespace). Takes the root's attribute list.
bool declare_namespace(std::vector<Attribute>& root_attributes, const Namespace& n);

} // namespace ns
} // namespace lumo
