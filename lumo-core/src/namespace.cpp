/*
 * Stores name text once per process and translates between namespace tags, URIs and prefixes.
 * Interning gives equal strings one address, under a mutex, in storage that lives until the
 * process ends. The namespace half rests on one constant table, read by tag number in one
 * direction and searched by URI in the other. On top of it, functions work through a list of xmlns
 * attributes to pick a prefix for a name or to add a missing declaration; a name built with a
 * standard prefix relies on that declaration being present.
 */
#include "lumo-core/namespace.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <unordered_set>

namespace lumo {
namespace {

// Every name's characters, each once. The set's nodes never move, so the address of an entry
// is the name; the characters live in chunks that are never freed or changed.
class NameTable {
  public:
    // The lookup and the insertion share one lock, so two threads interning the same new text get
    // the same address.
    const std::string_view* intern(std::string_view s) {
        const std::scoped_lock lock(mutex_);
        if (auto it = entries_.find(s); it != entries_.end()) {
            return &*it;
        }
        // The characters are copied first, because the set keeps just a view and the caller's
        // buffer may go away after the call.
        return &*entries_.insert(std::string_view(store(s), s.size())).first;
    }

  private:
    static constexpr std::size_t CHUNK = 64 * 1024;

    const char* store(std::string_view s) {
        // Text over 16 KiB gets its own buffer and leaves the current chunk in use. What is
        // abandoned at the end of a chunk therefore stays below 16 KiB.
        if (s.size() > CHUNK / 4) {
            auto& own = large_.emplace_back(std::make_unique<char[]>(s.size()));
            std::memcpy(own.get(), s.data(), s.size());
            return own.get();
        }
        if (chunks_.empty() || CHUNK - used_ < s.size()) {
            chunks_.push_back(std::make_unique<char[]>(CHUNK));
            used_ = 0;
        }
        char* at = chunks_.back().get() + used_;
        std::memcpy(at, s.data(), s.size());
        used_ += s.size();
        return at;
    }

    std::mutex mutex_;
    std::unordered_set<std::string_view> entries_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> large_;
    // Bytes taken in the last chunk. Starting at CHUNK means "full", so the first store allocates.
    std::size_t used_ = CHUNK;
};

NameTable& name_table() {
    // Never destroyed: names may be compared or read while other static objects go away.
    static NameTable* table = new NameTable();
    return *table;
}

std::string joined(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

} // namespace

const std::string_view* Name::intern(std::string_view s) {
    // Empty text has the single address EMPTY and takes no lock.
    if (s.empty()) {
        return &EMPTY;
    }
    return name_table().intern(s);
}

Name OptionalName::value() const {
    if (!has_value()) {
        throw std::bad_optional_access();
    }
    return name_;
}

std::string operator+(Name a, std::string_view b) {
    return joined(a, b);
}
std::string operator+(std::string_view a, Name b) {
    return joined(a, b);
}
std::string operator+(Name a, const char* b) {
    return joined(a, b);
}
std::string operator+(const char* a, Name b) {
    return joined(a, b);
}
std::string operator+(Name a, const std::string& b) {
    return joined(a, b);
}
std::string operator+(const std::string& a, Name b) {
    return joined(a, b);
}

std::ostream& operator<<(std::ostream& out, Name name) {
    return out << name.view();
}
// A missing prefix prints as a visible marker, so it can't be mistaken for an empty name.
std::ostream& operator<<(std::ostream& out, OptionalName name) {
    return name ? out << *name : out << "(no prefix)";
}

} // namespace lumo

namespace lumo::ns {
namespace {

struct Row {
    Ns tag;
    std::string_view uri;
    std::string_view prefix;
};

// The row order matters: uri_of and standard_prefix use the tag's numeric value as the index, so a
// row must stand at the position of its tag. A new row also needs the length of its URI among the
// cases in namespace_for_uri, or the search would not find it.
constexpr std::array<Row, 18> NAMESPACE_TABLE{{
    {Ns::Office, "urn:oasis:names:tc:opendocument:xmlns:office:1.0", "office"},
    {Ns::Text, "urn:oasis:names:tc:opendocument:xmlns:text:1.0", "text"},
    {Ns::Style, "urn:oasis:names:tc:opendocument:xmlns:style:1.0", "style"},
    {Ns::Table, "urn:oasis:names:tc:opendocument:xmlns:table:1.0", "table"},
    {Ns::Draw, "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", "draw"},
    {Ns::Presentation, "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0", "presentation"},
    {Ns::Chart, "urn:oasis:names:tc:opendocument:xmlns:chart:1.0", "chart"},
    {Ns::Fo, "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", "fo"},
    {Ns::Svg, "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0", "svg"},
    {Ns::Number, "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", "number"},
    {Ns::Meta, "urn:oasis:names:tc:opendocument:xmlns:meta:1.0", "meta"},
    {Ns::Manifest, "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0", "manifest"},
    {Ns::Config, "urn:oasis:names:tc:opendocument:xmlns:config:1.0", "config"},
    {Ns::Of, "urn:oasis:names:tc:opendocument:xmlns:of:1.2", "of"},
    {Ns::Xlink, "http://www.w3.org/1999/xlink", "xlink"},
    {Ns::Dc, "http://purl.org/dc/elements/1.1/", "dc"},
    {Ns::Loext, "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0", "loext"},
    {Ns::Calcext, "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
     "calcext"},
}};

// Whether a declaration's URI names the wanted namespace.
bool uri_names(std::string_view uri, const Namespace& n) {
    // For a namespace outside the table the tag says too little, since different URIs share
    // Ns::Other, so the URIs themselves are compared.
    if (n.tag == Ns::Other) {
        return uri == n.uri() && namespace_for_uri(uri).tag == Ns::Other;
    }
    return namespace_for_uri(uri).tag == n.tag;
}

} // namespace

std::string_view uri_of(const Namespace& n) {
    if (n.tag == Ns::Other) {
        return n.uri();
    }
    // A tag numbered past the last row gives an empty view instead of reading outside the table.
    const auto i = static_cast<std::size_t>(n.tag);
    return i < NAMESPACE_TABLE.size() ? NAMESPACE_TABLE[i].uri : std::string_view{};
}

std::string_view standard_prefix(Ns tag) {
    if (tag == Ns::Xmlns) {
        return "xmlns";
    }
    const auto i = static_cast<std::size_t>(tag);
    return i < NAMESPACE_TABLE.size() ? NAMESPACE_TABLE[i].prefix : std::string_view{};
}

// The case labels are the lengths of the table's URIs. A URI of 46 characters is compared in full
// with the text and meta rows alone; one of 45 goes straight to Ns::Other.
Namespace namespace_for_uri(std::string_view uri) {
    // Only rows of the same length can match, so most URIs are decided by one comparison.
    switch (uri.size()) {
    case 28:
    case 32:
    case 44:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 54:
    case 56:
    case 59:
    case 68:
        for (const Row& row : NAMESPACE_TABLE) {
            if (row.uri.size() == uri.size() && row.uri == uri) {
                return Namespace(row.tag);
            }
        }
        break;
    default:
        break;
    }
    return Namespace::other(uri);
}

QName new_qname(std::string_view prefix, std::string_view local, Namespace n) {
    QName q;
    q.ns = std::move(n);
    q.local = local;
    // An empty prefix is left unset, which is how the functions below tell a default declaration
    // from a prefixed one.
    if (!prefix.empty()) {
        q.prefix = prefix;
    }
    return q;
}

QName prefix_for_namespace(const std::vector<Attribute>& declarations, const Namespace& n,
                           std::string_view local) {
    // A prefixed declaration is preferred wherever it stands: an unprefixed name would only read
    // back in the namespace for elements under that default declaration, never for attributes.
    bool default_declared = false;
    // In a declaration such as xmlns:t, "xmlns" is the prefix and "t" the local name, so the local
    // name is the prefix being bound. If t is bound to the text namespace, local "p" becomes t:p.
    for (const Attribute& a : declarations) {
        if (a.name.ns.tag != Ns::Xmlns || !uri_names(a.value, n)) {
            continue;
        }
        if (a.name.prefix.has_value()) {
            return new_qname(a.name.local, local, n);
        }
        default_declared = true;
    }
    if (default_declared) {
        return new_qname("", local, n);
    }
    // Nothing declares the namespace, so the name gets its standard prefix, which the list does
    // not yet bind; declare_namespace can add it.
    return new_qname(standard_prefix(n.tag), local, n);
}

bool is_declared(const std::vector<Attribute>& declarations, const Namespace& n) {
    if (n.tag == Ns::Xmlns || n.tag == Ns::None) {
        return false;
    }
    for (const Attribute& a : declarations) {
        if (a.name.ns.tag == Ns::Xmlns && uri_names(a.value, n)) {
            return true;
        }
    }
    return false;
}

// Returns whether the namespace is declared when the call ends; on false the list is unchanged. On
// success the list may have grown, which can invalidate references into it.
bool declare_namespace(std::vector<Attribute>& root_attributes, const Namespace& n) {
    if (is_declared(root_attributes, n)) {
        return true;
    }
    // These tags have no table prefix to declare, so the caller has to bind such a namespace
    // itself.
    if (n.tag == Ns::Xmlns || n.tag == Ns::Other || n.tag == Ns::None) {
        return false;
    }
    const std::string_view prefix = standard_prefix(n.tag);
    // A correct binding of the standard prefix has already returned true above, so a match found
    // here belongs to a different URI.
    for (const Attribute& a : root_attributes) {
        // The standard prefix is already bound to another URI: declaring it again would rebind it.
        if (a.name.ns.tag == Ns::Xmlns && a.name.prefix.has_value() && a.name.local == prefix) {
            return false;
        }
    }
    root_attributes.push_back(
        Attribute{new_qname("xmlns", prefix, Namespace(Ns::Xmlns)), std::string(uri_of(n))});
    return true;
}

} // namespace lumo::ns
