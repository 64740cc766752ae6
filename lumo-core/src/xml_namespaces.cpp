// Keeping the names of a tree bound: an element that an edit moved, joined or created may stand
// where its prefixes mean something else, or nothing. Every name holds the namespace it was read
// or made in, so the walk below can tell which names would read back differently and mend them.

#include "lumo-core/xml.hpp"

#include <algorithm>
#include <string>

namespace lumo::xml {
namespace {

constexpr std::string_view XML_URI = "http://www.w3.org/XML/1998/namespace";

bool is_declaration(const Attribute& a) {
    return a.name.ns.tag == Ns::Xmlns;
}

bool has_prefix(const QName& name) {
    return name.prefix.has_value() && !name.prefix->empty();
}

// The declarations in force at one place, innermost last, as the reader keeps them.
class Scope {
  public:
    explicit Scope(const std::vector<Attribute>& declarations) {
        for (const Attribute& a : declarations) {
            push(a);
        }
    }

    void push(const Attribute& declaration) {
        if (!is_declaration(declaration)) {
            return;
        }
        Binding b;
        b.is_default = !declaration.name.prefix.has_value();
        b.prefix = b.is_default ? std::string() : declaration.name.local;
        b.ns = declaration.value.empty() ? Namespace(Ns::None)
                                         : ns::namespace_for_uri(declaration.value);
        bindings_.push_back(std::move(b));
    }
    std::size_t mark() const { return bindings_.size(); }
    void restore(std::size_t mark) { bindings_.resize(mark); }

    // The namespace a prefix is bound to, or none when it is unbound.
    std::optional<Namespace> find_prefix(std::string_view prefix) const {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (!it->is_default && it->prefix == prefix) {
                return it->ns;
            }
        }
        if (prefix == "xml") {
            return ns::namespace_for_uri(XML_URI);
        }
        return std::nullopt;
    }
    Namespace find_default() const {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->is_default) {
                return it->ns;
            }
        }
        return Namespace(Ns::None);
    }

    // The namespace the reader would give the name here.
    Namespace resolve(const QName& name, bool element) const {
        if (has_prefix(name)) {
            return find_prefix(*name.prefix).value_or(Namespace(Ns::None));
        }
        return element ? find_default() : Namespace(Ns::None);
    }

    // A prefix bound to `n` here and not hidden by an inner binding, innermost first.
    std::optional<std::string> prefix_for(const Namespace& n) const {
        if (n == ns::namespace_for_uri(XML_URI)) {
            return "xml";
        }
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (!it->is_default && it->ns == n && find_prefix(it->prefix) == n) {
                return it->prefix;
            }
        }
        return std::nullopt;
    }

  private:
    struct Binding {
        std::string prefix;
        bool is_default = false;
        Namespace ns;
    };
    std::vector<Binding> bindings_;
};

// Whether declaring `prefix` for `n` on the element leaves every other name of the element as it
// reads now: the prefix is unbound here and no name of the element uses it for something else.
bool can_declare(const Element& e, const Scope& scope, std::string_view prefix,
                 const Namespace& n) {
    if (prefix.empty() || prefix.starts_with("xml") || scope.find_prefix(prefix)) {
        return false;
    }
    auto other_use = [&](const QName& name) {
        return has_prefix(name) && *name.prefix == prefix && !(name.ns == n);
    };
    if (other_use(e.name)) {
        return false;
    }
    return std::none_of(e.attributes.begin(), e.attributes.end(), [&](const Attribute& a) {
        return !is_declaration(a) && other_use(a.name);
    });
}

// A prefix that can be declared on the element for `n`: the name's own, the namespace's standard
// one, else "ns" and the first number that is free.
std::string free_prefix(const Element& e, const Scope& scope, const QName& name,
                        const Namespace& n) {
    if (has_prefix(name) && can_declare(e, scope, *name.prefix, n)) {
        return name.prefix->str();
    }
    const std::string_view standard = ns::standard_prefix(n.tag);
    if (n.tag != Ns::Xmlns && can_declare(e, scope, standard, n)) {
        return std::string(standard);
    }
    for (std::size_t k = 1;; ++k) {
        std::string candidate = "ns" + std::to_string(k);
        if (can_declare(e, scope, candidate, n)) {
            return candidate;
        }
    }
}

void declare(Element& e, Scope& scope, std::optional<std::string> prefix, const Namespace& n) {
    Attribute declaration;
    declaration.name.ns = Namespace(Ns::Xmlns);
    if (prefix) {
        declaration.name.prefix = "xmlns";
        declaration.name.local = std::move(*prefix);
    } else {
        declaration.name.local = "xmlns";
    }
    declaration.value = n.tag == Ns::None ? std::string() : std::string(ns::uri_of(n));
    scope.push(declaration);
    e.attributes.push_back(std::move(declaration));
}

bool declares_default(const Element& e) {
    return std::any_of(e.attributes.begin(), e.attributes.end(), [](const Attribute& a) {
        return is_declaration(a) && !a.name.prefix.has_value();
    });
}

// Mends one name of `e` so that it reads back in its namespace; `name` is `e`'s own or one of
// its attributes'.
void bind_name(Element& e, Scope& scope, QName& name, bool element) {
    if (name.prefix && name.prefix->empty()) {
        name.prefix.reset(); // written as ":local" it would not read at all
    }
    const Namespace want = name.ns;
    if (want.tag == Ns::Xmlns || scope.resolve(name, element) == want) {
        return;
    }
    if (want.tag == Ns::None) {
        // Read with a prefix nothing bound: keep it in no namespace under a prefix still unbound.
        if (has_prefix(name)) {
            name.prefix = free_prefix(e, scope, QName{want, name.local, std::nullopt}, want);
        } else if (!declares_default(e)) {
            declare(e, scope, std::nullopt, want); // xmlns=""
        }
        return;
    }
    if (auto bound = scope.prefix_for(want)) {
        name.prefix = std::move(*bound);
        return;
    }
    if (element && !has_prefix(name) && !declares_default(e)) {
        declare(e, scope, std::nullopt, want);
        return;
    }
    std::string prefix = free_prefix(e, scope, name, want);
    declare(e, scope, prefix, want);
    name.prefix = std::move(prefix);
}

void bind_element(Element& e, Scope& scope) {
    for (const Attribute& a : e.attributes) {
        scope.push(a);
    }
    bind_name(e, scope, e.name, true);
    // Declarations made for one attribute are appended behind the others.
    const std::size_t count = e.attributes.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_declaration(e.attributes[i])) {
            QName name = e.attributes[i].name;
            bind_name(e, scope, name, false);
            e.attributes[i].name = std::move(name);
        }
    }
}

} // namespace

std::vector<Attribute> declarations_in_scope(const Element& root,
                                             std::span<const std::size_t> path) {
    std::vector<Attribute> out;
    const Element* at = &root;
    for (std::size_t k = 0;; ++k) {
        for (const Attribute& a : at->attributes) {
            if (is_declaration(a)) {
                out.push_back(Attribute{a.name, a.value});
            }
        }
        if (k + 1 >= path.size() || path[k] >= at->children.size() ||
            !at->children[path[k]].is_element()) {
            return out;
        }
        at = &at->children[path[k]].as_element();
    }
}

void bind_names(Element& element, const std::vector<Attribute>& in_scope) {
    Scope scope(in_scope);
    // The scope's mark before each element the walk went into, to go back to when it leaves.
    std::vector<std::size_t> marks;
    bind_element(element, scope);
    walk(
        element,
        [&](Node& child, std::size_t) {
            if (!child.is_element()) {
                return Walk::Over;
            }
            marks.push_back(scope.mark());
            bind_element(child.as_element(), scope);
            return Walk::Into;
        },
        [&](Element&) {
            scope.restore(marks.back());
            marks.pop_back();
        });
}

} // namespace lumo::xml
