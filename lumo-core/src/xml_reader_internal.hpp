#pragma once
// The steps of the XML reader, kept apart so each can be tested on its own.

#include "lumo-core/xml.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::xml {

// Hostile documents must not grow the binding stack or the open-element stack without bound.
inline constexpr std::size_t MAX_NAMESPACE_BINDINGS = 128;
inline constexpr std::size_t MAX_OPEN_ELEMENTS = 65535;

inline constexpr std::string_view XML_NAMESPACE_URI = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view XMLNS_NAMESPACE_URI = "http://www.w3.org/2000/xmlns/";

// The namespace declarations in scope, innermost last. Prefix views must stay valid while
// they are in scope (the reader points them into the input).
class NamespaceScope {
  public:
    NamespaceScope();
    // Its caches point into itself.
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;

    // Brings one declaration into scope: `prefix` is the declared prefix, absent for a
    // default declaration ("xmlns"). Fails with the reader's reason for a forbidden binding
    // or when the binding would exceed MAX_NAMESPACE_BINDINGS.
    std::expected<void, std::string> declare(std::optional<std::string_view> prefix,
                                             std::string_view uri);
    // The number of declarations in scope, to restore when their element ends.
    std::size_t mark() const { return bindings_.size(); }
    void restore(std::size_t mark);

    // The namespace a prefix is bound to, innermost first (the built-in "xml" included);
    // None for a prefix bound to the empty URI; nullptr when unbound.
    const Namespace* find_prefix(std::string_view prefix) const;
    // The innermost default declaration's namespace (None when its URI is empty); nullptr
    // when there is none.
    const Namespace* find_default() const;

    // The local name and prefix of a raw name as written ("t:p"), kept for the rest of the parse:
    // a part repeats a few hundred names over and over.
    struct NameParts {
        Name local;
        OptionalName prefix;
    };
    const NameParts& name_parts(std::string_view raw) const;

  private:
    struct RawNameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    struct Binding {
        std::string_view prefix;
        bool is_default = false;
        Namespace ns;
    };
    struct CacheEntry {
        std::string_view prefix;
        std::uint32_t generation = 0;
        const Namespace* ns = nullptr;
    };

    // The last raw names looked up, by a cheap hash of their bytes: hashing every name in full
    // to find it in `names_` costs more than the rest of reading it. The views point into the
    // keys of `names_`, which never move.
    struct NameCacheEntry {
        std::string_view raw;
        const NameParts* parts = nullptr;
    };
    static constexpr std::size_t NAME_CACHE_SLOTS = 256;
    static std::size_t name_slot(std::string_view raw);

    std::vector<Binding> bindings_;
    Namespace xml_namespace_;
    // Prefix lookups repeat for nearly every name while the bindings rarely change, so the
    // last answers are remembered until the next change of the bindings.
    mutable std::array<CacheEntry, 16> cache_{};
    std::uint32_t generation_ = 1;
    mutable std::unordered_map<std::string, NameParts, RawNameHash, std::equal_to<>> names_;
    mutable std::array<NameCacheEntry, NAME_CACHE_SLOTS> name_cache_{};
};

// Resolves a raw name as written; element names take the default namespace, attribute
// names never do.
QName resolve_qname(std::string_view raw, bool element_name, const NamespaceScope& scope);
void resolve_qname_into(QName& out, std::string_view raw, bool element_name,
                        const NamespaceScope& scope);

// One attribute as written in a start tag: the raw name and the value between its quotes.
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    bool plain = true; // holds no TAB, LF, CR or "&": kept byte for byte
};

// Appends the attribute value after normalisation and reference resolution.
std::expected<void, std::string> append_attribute_value(std::string& out,
                                                        std::string_view raw_value);

// Fills `out` from a start tag whose declarations are already in scope.
std::expected<void, std::string> element_from_start_tag(Element& out, std::string_view raw_name,
                                                        std::span<const RawAttribute> attributes,
                                                        bool empty, const NamespaceScope& scope);

// The open elements of a parse and its root slot.
struct TreeBuilder {
    struct Open {
        std::unique_ptr<Element> element;
        std::string_view raw_name;
        std::size_t scope_mark;
        std::size_t first_child; // where its children start in `children`
    };
    std::vector<Open> open;
    // The children of every open element, outermost first. An element gets its children in one
    // allocation of the right size when it ends, instead of a growing vector each.
    std::vector<Node> children;
    std::optional<Element> root;
};

// Makes `element` the innermost open element; `scope_mark` is restored when it ends.
void open_element(TreeBuilder& tree, std::unique_ptr<Element> element, std::string_view raw_name,
                  std::size_t scope_mark);
// Ends the innermost open element: it takes its children and goes to attach_node.
std::expected<void, std::string> close_element(TreeBuilder& tree);
// Appends a finished node to the innermost open element; at the top level an element fills
// the root slot (or fails as a second root) and anything else is dropped.
std::expected<void, std::string> attach_node(TreeBuilder& tree, Node node);
// Appends text to the innermost open element, joining it with a Text node before it.
void append_text(TreeBuilder& tree, std::string_view text);

// Why a part could not be read, and the byte of the part where reading stopped.
struct ReadFailure {
    std::string reason;
    std::size_t offset = 0;
};

// Where and why the input is not UTF-8, or nothing when it is.
std::optional<ReadFailure> check_utf8(std::string_view bytes);

} // namespace lumo::xml
