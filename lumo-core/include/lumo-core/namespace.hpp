#pragma once
// The fixed table of namespaces the program knows by name, and the names it creates.

#include <compare>
#include <cstdint>
#include <iosfwd>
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

// A name read into or made for a tree: its characters are kept once in a table shared by the
// whole process, so a name is one pointer, copies cost nothing and two names compare by address.
// The table only grows and never changes what it holds, so a name stays valid wherever its
// node goes (another document, the clipboard, an undo step) and however long it is kept. Names
// are a small vocabulary (the element and attribute names of the format and a few namespace
// URIs), so the table stays small; a file of made-up names adds each distinct name once.
class Name {
  public:
    Name() : text_(&EMPTY) {}
    Name(std::string_view s) : text_(intern(s)) {}            // NOLINT: a string is a name
    Name(const char* s) : Name(std::string_view(s)) {}        // NOLINT
    Name(const std::string& s) : Name(std::string_view(s)) {} // NOLINT

    Name& operator=(std::string_view s) {
        text_ = intern(s);
        return *this;
    }
    Name& operator=(const char* s) { return *this = std::string_view(s); }
    Name& operator=(const std::string& s) { return *this = std::string_view(s); }
    void assign(std::string_view s) { text_ = intern(s); }

    std::string_view view() const { return *text_; }
    operator std::string_view() const { return *text_; } // NOLINT: reads as its characters
    std::string str() const { return std::string(*text_); }
    const char* data() const { return text_->data(); }
    std::size_t size() const { return text_->size(); }
    bool empty() const { return text_->empty(); }

    friend bool operator==(Name a, Name b) { return a.text_ == b.text_; }
    friend bool operator==(Name a, std::string_view b) { return *a.text_ == b; }
    friend bool operator==(Name a, const char* b) { return *a.text_ == std::string_view(b); }
    friend bool operator==(Name a, const std::string& b) { return *a.text_ == b; }
    friend auto operator<=>(Name a, Name b) { return *a.text_ <=> *b.text_; }
    friend auto operator<=>(Name a, std::string_view b) { return *a.text_ <=> b; }

  private:
    friend class OptionalName;
    explicit Name(const std::string_view* t) : text_(t) {}
    // The table's entry for `s`, added when it is new. Safe to call from any thread.
    static const std::string_view* intern(std::string_view s);
    static constexpr std::string_view EMPTY{};

    const std::string_view* text_;
};

std::string operator+(Name a, std::string_view b);
std::string operator+(std::string_view a, Name b);
std::string operator+(Name a, const char* b);
std::string operator+(const char* a, Name b);
std::string operator+(Name a, const std::string& b);
std::string operator+(const std::string& a, Name b);

// A name that may be absent (a prefix): one pointer, null when absent. Reads like an
// std::optional of a name.
class OptionalName {
  public:
    OptionalName() : name_(static_cast<const std::string_view*>(nullptr)) {}
    OptionalName(std::nullopt_t) : OptionalName() {}       // NOLINT
    OptionalName(Name n) : name_(n) {}                     // NOLINT
    OptionalName(std::string_view s) : name_(Name(s)) {}   // NOLINT
    OptionalName(const char* s) : name_(Name(s)) {}        // NOLINT
    OptionalName(const std::string& s) : name_(Name(s)) {} // NOLINT
    OptionalName(const std::optional<std::string>& s)      // NOLINT
        : OptionalName(s ? OptionalName(*s) : OptionalName()) {}
    OptionalName(const std::optional<std::string_view>& s) // NOLINT
        : OptionalName(s ? OptionalName(*s) : OptionalName()) {}

    bool has_value() const { return name_.text_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    Name operator*() const { return name_; }
    const Name* operator->() const { return &name_; }
    Name value() const;
    std::string_view value_or(std::string_view fallback) const {
        return has_value() ? name_.view() : fallback;
    }
    void reset() { name_ = OptionalName().name_; }
    // As a standard optional string, for code that keeps it apart from trees.
    std::optional<std::string> to_optional() const {
        return has_value() ? std::optional<std::string>(name_.str()) : std::nullopt;
    }
    Name emplace(std::string_view s) {
        name_ = Name(s);
        return name_;
    }

    friend bool operator==(OptionalName a, OptionalName b) { return a.name_ == b.name_; }
    friend bool operator==(OptionalName a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(OptionalName a, std::string_view b) {
        return a.has_value() && a.name_ == b;
    }
    friend bool operator==(OptionalName a, const std::string& b) {
        return a.has_value() && a.name_ == b;
    }
    friend bool operator==(OptionalName a, const char* b) { return a.has_value() && a.name_ == b; }

  private:
    Name name_;
};

// The namespace of a name: a tag, and for `Other` the URI it carries. Every element and
// attribute name holds one, and nearly all are of the table.
struct Namespace {
    Ns tag = Ns::None;

    Namespace() = default;
    Namespace(Ns t) : tag(t) {} // NOLINT: a bare tag is a namespace
    static Namespace other(std::string_view u) {
        Namespace n(Ns::Other);
        n.other_uri = Name(u);
        return n;
    }

    // Only meaningful for Ns::Other; empty for the others.
    std::string_view uri() const { return other_uri; }

    friend bool operator==(const Namespace& a, const Namespace& b) {
        return a.tag == b.tag && (a.tag != Ns::Other || a.other_uri == b.other_uri);
    }

  private:
    Name other_uri;
};

// A resolved name. The prefix is kept only to write the name back as it was read.
struct QName {
    Namespace ns;
    Name local;
    OptionalName prefix;
};

std::ostream& operator<<(std::ostream& out, Name name);
std::ostream& operator<<(std::ostream& out, OptionalName name);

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
