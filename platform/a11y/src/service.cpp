/*
 * Answers D-Bus calls about the accessibility tree and sends its events as signals, both through
 * sd-bus. A call goes from answer_call to dispatch, which finds the object by its path, then a row
 * of METHODS or PROPERTIES by interface and member, checks the argument types and runs the row.
 * Rows get their values from the tree, the service and the answer and atspi functions, and hand
 * them to reply, which fills a message through a Writer and sends it. Rows write without checking
 * for errors, because the Writer remembers the first one and reply looks at it before sending.
 */
#include "service.hpp"

#include "answers.hpp"
#include "atspi.hpp"
#include "node_text.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <utility>

namespace a11y {

namespace {

using answer::Answer;
using answer::Failure;
using answer::Fault;

// The switch has no default label, so a compiler that checks switches can point out a Fault added
// without a case; until it gets one, it goes out under the general name Failed.
const char* error_name(Fault fault) {
    switch (fault) {
    case Fault::UnknownObject:
        return "org.freedesktop.DBus.Error.UnknownObject";
    case Fault::UnknownInterface:
        return "org.freedesktop.DBus.Error.UnknownInterface";
    case Fault::UnknownMethod:
        return "org.freedesktop.DBus.Error.UnknownMethod";
    case Fault::UnknownProperty:
        return "org.freedesktop.DBus.Error.UnknownProperty";
    case Fault::InvalidArgs:
        return "org.freedesktop.DBus.Error.InvalidArgs";
    case Fault::ReadOnly:
        return "org.freedesktop.DBus.Error.PropertyReadOnly";
    }
    return "org.freedesktop.DBus.Error.Failed";
}

// Appends to a message, keeping the first failure.
class Writer {
  public:
    explicit Writer(sd_bus_message* message) : message_(message) {}
    int status() const { return status_; }

    Writer& i32(std::int32_t v) { return basic(SD_BUS_TYPE_INT32, &v); }
    Writer& u32(std::uint32_t v) { return basic(SD_BUS_TYPE_UINT32, &v); }
    Writer& i16(std::int16_t v) { return basic(SD_BUS_TYPE_INT16, &v); }
    // sd-bus reads a boolean through a pointer to int, so the address of a bool, which is usually
    // smaller, must not be passed.
    Writer& boolean(bool v) {
        int b = v ? 1 : 0;
        return basic(SD_BUS_TYPE_BOOLEAN, &b);
    }
    Writer& real(double v) { return basic(SD_BUS_TYPE_DOUBLE, &v); }
    // The text goes out through c_str(), which ends at the first zero byte, and a D-Bus string
    // must be UTF-8. The copy has U+FFFD wherever the text breaks either rule, so an "a", a zero
    // byte and a "b" arrive as three characters instead of a lone "a".
    Writer& str(std::string_view text) {
        std::string checked = node_text::sendable(text);
        return basic(SD_BUS_TYPE_STRING, checked.c_str());
    }
    // A text already made sendable (by `node_text`), which is not read through again.
    Writer& sendable(const std::string& text) { return basic(SD_BUS_TYPE_STRING, text.c_str()); }
    Writer& path(const std::string& path) { return basic(SD_BUS_TYPE_OBJECT_PATH, path.c_str()); }
    // After a failure neither open nor close does anything, so the two stay paired in the calling
    // code and the first error code is kept.
    Writer& open(char type, const char* contents) {
        if (status_ >= 0) {
            status_ = sd_bus_message_open_container(message_, type, contents);
        }
        return *this;
    }
    Writer& close() {
        if (status_ >= 0) {
            status_ = sd_bus_message_close_container(message_);
        }
        return *this;
    }

  private:
    // For numbers sd-bus wants a pointer to the value, for strings and object paths the character
    // pointer itself; the callers above pass each kind accordingly.
    Writer& basic(char type, const void* value) {
        if (status_ >= 0) {
            status_ = sd_bus_message_append_basic(message_, type, value);
        }
        return *this;
    }

    // Borrowed: whoever made the message also releases it, after reading status().
    sd_bus_message* message_;
    int status_ = 0;
};

// The sd_bus_error only points at the name and the message text, so `failure` has to live until
// the reply is made. The result 1 tells sd-bus that the call is dealt with; 0 would let it look
// for another handler.
int fail(sd_bus_message* call, const Failure& failure) {
    sd_bus_error error =
        SD_BUS_ERROR_MAKE_CONST(error_name(failure.fault), failure.message.c_str());
    int r = sd_bus_reply_method_error(call, &error);
    return r < 0 ? r : 1;
}

// What a row needs to answer one call. Many rows use *node without a null check: dispatch and the
// property lookups run a row only when atspi::has_interface grants its interface to this node, so
// a new row that uses *node must belong to an interface the application does not have.
struct Call {
    Service& service;
    sd_bus_message* message;
    Place place;
    const Node* node; // null for the application

    const Tree& tree() const { return service.tree; }
    const node_text::Index& text_index() const { return service.tree.text_index(place); }
};

// Makes the method return, lets `write` fill it and sends it only when every append succeeded. A
// message that failed halfway is dropped and its negative error code returned, so the caller of
// the method never gets half an answer.
template <class Write>
int reply(sd_bus_message* call, Write&& write) {
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_return(call, &message);
    if (r < 0) {
        return r;
    }
    Writer writer(message);
    write(writer);
    r = writer.status();
    if (r >= 0) {
        // With a null bus, sd-bus sends on the bus the message belongs to, which is the one the
        // call came from.
        r = sd_bus_send(nullptr, message, nullptr);
    }
    // Sending takes a reference of its own, so this one is released whether or not the message
    // went out.
    sd_bus_message_unref(message);
    return r < 0 ? r : 1;
}

template <class Write>
int reply(Call& call, Write&& write) {
    return reply(call.message, std::forward<Write>(write));
}

// Replies with the answer's value, or with its failure.
template <class T, class Write>
int reply(Call& call, const Answer<T>& answer, Write&& write) {
    if (!answer) {
        return fail(call.message, answer.error());
    }
    return reply(call, [&](Writer& w) { write(w, *answer); });
}

// Writes an object as AT-SPI names it, a bus name and an object path. No place is written as an
// empty name with the null path, so a missing parent or an empty spot on the screen is still a
// well-formed answer and not an error.
void reference(Writer& w, const Service& s, std::optional<Place> place) {
    w.open(SD_BUS_TYPE_STRUCT, "so");
    if (!place) {
        w.str("").path(std::string(atspi::NULL_PATH));
    } else if (place->kind == Place::Kind::Application) {
        w.str(s.unique_name).path(std::string(atspi::ROOT_PATH));
    } else {
        w.str(s.unique_name).path(atspi::path_of(s.tree.id(*place)));
    }
    w.close();
}

// The application's parent is not in this tree and has a bus name of its own, so no Place can
// stand for it: it is written from the service's parent_name and parent_path. While parent_path is
// empty, the null reference is written instead.
void parent_reference(const Call& call, Writer& w) {
    if (call.place.kind == Place::Kind::Application) {
        w.open(SD_BUS_TYPE_STRUCT, "so");
        if (call.service.parent_path.empty()) {
            w.str("").path(std::string(atspi::NULL_PATH));
        } else {
            w.str(call.service.parent_name).path(call.service.parent_path);
        }
        w.close();
        return;
    }
    reference(w, call.service, call.tree().parent(call.place));
}

// Writes four bare integers. GetExtents puts a struct around them, while the extents of characters
// and ranges are returned as four separate values, so the struct must not be opened here.
void box(Writer& w, const answer::Box& b) {
    w.i32(b.x).i32(b.y).i32(b.width).i32(b.height);
}

// With no entries this still writes a valid empty map, since the element type is given when the
// array is opened.
void string_map(Writer& w, const std::vector<std::pair<std::string, std::string>>& entries) {
    w.open(SD_BUS_TYPE_ARRAY, "{ss}");
    for (const auto& [key, value] : entries) {
        w.open(SD_BUS_TYPE_DICT_ENTRY, "ss").str(key).str(value).close();
    }
    w.close();
}

std::string_view name_of(const Call& call) {
    return call.node == nullptr ? std::string_view(call.service.options.app_name)
                                : std::string_view(call.node->name);
}

// Reads the arguments of a call whose signature was checked before.
template <class... Args>
void read(const Call& call, const char* signature, Args*... args) {
    // Strings come back as pointers into the message and last only as long as it does. A boolean
    // argument needs an int to be read into, not a bool.
    sd_bus_message_read(call.message, signature, args...);
}

// Written with `sendable`, so the piece must already have its replacements made. Its start and end
// tell the caller which characters it covers.
int text_range_reply(Call& call, const Answer<answer::Piece>& piece) {
    return reply(call, piece, [](Writer& w, const answer::Piece& p) {
        w.sendable(p.text).i32(p.start).i32(p.end);
    });
}

// Treats the whole text as one run without attributes, so each valid offset gets an empty map and
// the range from 0 to the count. The offset just past the end is accepted: with 5 characters, 5
// passes while 6 and -1 fail, and an empty text still answers offset 0 with the range 0 to 0.
int whole_text_attributes(Call& call, std::int32_t offset) {
    std::int32_t count = call.text_index().count();
    if (offset < 0 || offset > count) {
        return fail(call.message,
                    answer::invalid("offset " + std::to_string(offset) + " lies outside the text"));
    }
    return reply(call, [&](Writer& w) {
        string_map(w, {});
        w.i32(0).i32(count);
    });
}

// Reading moves the message on past the argument, so a row may call this only once and has to keep
// the result if it needs it twice.
std::int32_t index_argument(const Call& call) {
    std::int32_t index = 0;
    read(call, "i", &index);
    return index;
}

// Serves both GetName and GetLocalizedName, which therefore give the same name.
int action_name(Call& call) {
    return reply(call, answer::action_name(*call.node, index_argument(call)),
                 [](Writer& w, std::string_view name) { w.str(name); });
}

// Turns down requests to change focus, geometry, scrolling, caret or selection. The reply is a
// successful `false`, not an error, and the arguments are left unread, though dispatch has still
// checked their types.
int no(Call& call) {
    return reply(call, [](Writer& w) { w.boolean(false); });
}

// One callable method. dispatch compares `signature` with the call before `run`, so a row may read
// exactly those types; `run` is a plain function pointer, so a lambda used for it cannot capture
// anything.
struct Method {
    std::string_view interface;
    std::string_view member;
    const char* signature;
    int (*run)(Call&);
};

// Searched from the top, and the first match wins. The order counts for calls that name no
// interface: GetAttributes stands under both Accessible and Text, and an object with both gets the
// Accessible row.
const Method METHODS[] = {
    // Accessible
    {atspi::ACCESSIBLE, "GetChildAtIndex", "i",
     [](Call& c) {
         return reply(c, answer::child_at(c.tree(), c.place, index_argument(c)),
                      [&](Writer& w, Place child) { reference(w, c.service, child); });
     }},
    {atspi::ACCESSIBLE, "GetChildren", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) {
             w.open(SD_BUS_TYPE_ARRAY, "(so)");
             for (std::size_t i = 0, n = c.tree().child_count(c.place); i < n; ++i) {
                 reference(w, c.service, c.tree().child(c.place, i));
             }
             w.close();
         });
     }},
    {atspi::ACCESSIBLE, "GetIndexInParent", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) { w.i32(c.tree().index_in_parent(c.place)); });
     }},
    {atspi::ACCESSIBLE, "GetRelationSet", "",
     [](Call& c) {
         // No relations are offered. The empty array must still spell out its element type,
         // because the signature of the reply is built from it.
         return reply(c, [](Writer& w) { w.open(SD_BUS_TYPE_ARRAY, "(ua(so))").close(); });
     }},
    {atspi::ACCESSIBLE, "GetRole", "",
     [](Call& c) {
         // The application has no Node to take a role from, so its role is given here; the role
         // names below do the same.
         return reply(c, [&](Writer& w) {
             w.u32(c.node == nullptr ? atspi::ROLE_APPLICATION : atspi::role_number(*c.node));
         });
     }},
    {atspi::ACCESSIBLE, "GetRoleName", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) {
             w.str(c.node == nullptr ? "application" : atspi::role_name(*c.node));
         });
     }},
    {atspi::ACCESSIBLE, "GetLocalizedRoleName", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) {
             w.str(c.node == nullptr ? "application" : atspi::role_name(*c.node));
         });
     }},
    {atspi::ACCESSIBLE, "GetState", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) {
             // AT-SPI sends the states as an array of two 32-bit words, with state n at bit n % 32
             // of word n / 32: state 35 is bit 3 of the second word. Clients rely on both words
             // being there, even when one is 0.
             auto words = atspi::state_set(c.node);
             w.open(SD_BUS_TYPE_ARRAY, "u").u32(words[0]).u32(words[1]).close();
         });
     }},
    {atspi::ACCESSIBLE, "GetAttributes", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) { string_map(w, answer::attributes(c.node)); });
     }},
    {atspi::ACCESSIBLE, "GetApplication", "",
     [](Call& c) { return reply(c, [&](Writer& w) { reference(w, c.service, Place{}); }); }},
    {atspi::ACCESSIBLE, "GetInterfaces", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) {
             w.open(SD_BUS_TYPE_ARRAY, "s");
             for (std::string_view name : atspi::interfaces(c.node)) {
                 w.str(name);
             }
             w.close();
         });
     }},

    // Application
    {atspi::APPLICATION, "GetLocale", "u",
     [](Call& c) { return reply(c, [](Writer& w) { w.str(""); }); }},
    {atspi::APPLICATION, "RegisterEventListener", "s",
     [](Call& c) { return reply(c, [](Writer&) {}); }},
    {atspi::APPLICATION, "DeregisterEventListener", "s",
     [](Call& c) { return reply(c, [](Writer&) {}); }},

    // Component
    {atspi::COMPONENT, "Contains", "iiu",
     [](Call& c) {
         // The meaning of x and y depends on `coords`, so all three go on together to the answer
         // function, which can also refuse them with a failure.
         std::int32_t x = 0;
         std::int32_t y = 0;
         std::uint32_t coords = 0;
         read(c, "iiu", &x, &y, &coords);
         return reply(c, answer::contains(c.tree(), c.place, x, y, coords),
                      [](Writer& w, bool inside) { w.boolean(inside); });
     }},
    {atspi::COMPONENT, "GetAccessibleAtPoint", "iiu",
     [](Call& c) {
         std::int32_t x = 0;
         std::int32_t y = 0;
         std::uint32_t coords = 0;
         read(c, "iiu", &x, &y, &coords);
         // Finding nothing at the point is not a failure: the answer then holds an empty place,
         // which is written as the null reference.
         return reply(c, answer::accessible_at_point(c.tree(), c.place, x, y, coords),
                      [&](Writer& w, std::optional<Place> p) { reference(w, c.service, p); });
     }},
    {atspi::COMPONENT, "GetExtents", "u",
     [](Call& c) {
         std::uint32_t coords = 0;
         read(c, "u", &coords);
         return reply(c, answer::extents(c.tree(), c.place, coords),
                      [](Writer& w, const answer::Box& b) {
                          w.open(SD_BUS_TYPE_STRUCT, "iiii");
                          box(w, b);
                          w.close();
                      });
     }},
    {atspi::COMPONENT, "GetPosition", "u",
     [](Call& c) {
         std::uint32_t coords = 0;
         read(c, "u", &coords);
         // Taken from the same extents as GetExtents, so that position and size agree with it.
         return reply(c, answer::extents(c.tree(), c.place, coords),
                      [](Writer& w, const answer::Box& b) { w.i32(b.x).i32(b.y); });
     }},
    {atspi::COMPONENT, "GetSize", "",
     [](Call& c) {
         // GetSize has no coordinate argument, so a fixed one is passed; the x and y that depend
         // on it are not used.
         return reply(c, answer::extents(c.tree(), c.place, 1),
                      [](Writer& w, const answer::Box& b) { w.i32(b.width).i32(b.height); });
     }},
    {atspi::COMPONENT, "GetLayer", "",
     [](Call& c) { return reply(c, [&](Writer& w) { w.u32(answer::layer(*c.node)); }); }},
    {atspi::COMPONENT, "GetMDIZOrder", "",
     [](Call& c) { return reply(c, [](Writer& w) { w.i16(0); }); }},
    {atspi::COMPONENT, "GetAlpha", "",
     [](Call& c) { return reply(c, [](Writer& w) { w.real(1); }); }},
    {atspi::COMPONENT, "GrabFocus", "", no},
    {atspi::COMPONENT, "SetExtents", "iiiiu", no},
    {atspi::COMPONENT, "SetPosition", "iiu", no},
    {atspi::COMPONENT, "SetSize", "ii", no},
    {atspi::COMPONENT, "ScrollTo", "u", no},
    {atspi::COMPONENT, "ScrollToPoint", "uii", no},

    // Text
    {atspi::TEXT, "GetText", "ii",
     [](Call& c) {
         std::int32_t start = 0;
         std::int32_t end = 0;
         read(c, "ii", &start, &end);
         // Written with `sendable`, so answer::text has to return text whose replacements are
         // already made; `str` would read a long paragraph through once more.
         return reply(c, answer::text(*c.node, c.text_index(), start, end),
                      [](Writer& w, const std::string& text) { w.sendable(text); });
     }},
    {atspi::TEXT, "GetStringAtOffset", "iu",
     [](Call& c) {
         std::int32_t offset = 0;
         std::uint32_t granularity = 0;
         read(c, "iu", &offset, &granularity);
         return text_range_reply(
             c, answer::string_at_offset(*c.node, c.text_index(), offset, granularity));
     }},
    {atspi::TEXT, "GetCharacterAtOffset", "i",
     [](Call& c) {
         // The character is returned as a number, its code, not as a string.
         return reply(c, answer::character_at(*c.node, c.text_index(), index_argument(c)),
                      [](Writer& w, std::int32_t code) { w.i32(code); });
     }},
    {atspi::TEXT, "GetCharacterExtents", "iu",
     [](Call& c) {
         std::int32_t offset = 0;
         std::uint32_t coords = 0;
         read(c, "iu", &offset, &coords);
         return reply(c, answer::character_extents(c.tree(), c.place, offset, coords), box);
     }},
    {atspi::TEXT, "GetRangeExtents", "iiu",
     [](Call& c) {
         std::int32_t start = 0;
         std::int32_t end = 0;
         std::uint32_t coords = 0;
         read(c, "iiu", &start, &end, &coords);
         return reply(c, answer::range_extents(c.tree(), c.place, start, end, coords), box);
     }},
    {atspi::TEXT, "GetOffsetAtPoint", "iiu",
     [](Call& c) {
         std::int32_t x = 0;
         std::int32_t y = 0;
         std::uint32_t coords = 0;
         read(c, "iiu", &x, &y, &coords);
         return reply(c, answer::offset_at_point(c.tree(), c.place, x, y, coords),
                      [](Writer& w, std::int32_t offset) { w.i32(offset); });
     }},
    {atspi::TEXT, "GetNSelections", "",
     [](Call& c) { return reply(c, [&](Writer& w) { w.i32(answer::selection_count(*c.node)); }); }},
    {atspi::TEXT, "GetSelection", "i",
     [](Call& c) {
         return reply(c, answer::selection(*c.node, index_argument(c)),
                      [](Writer& w, std::pair<std::int32_t, std::int32_t> range) {
                          w.i32(range.first).i32(range.second);
                      });
     }},
    {atspi::TEXT, "GetAttributes", "i",
     [](Call& c) {
         std::int32_t offset = 0;
         read(c, "i", &offset);
         return whole_text_attributes(c, offset);
     }},
    {atspi::TEXT, "GetAttributeRun", "ib",
     [](Call& c) {
         std::int32_t offset = 0;
         // Read along with the offset but without effect, since there are no attributes, default
         // or otherwise, to include or leave out.
         int defaults = 0;
         read(c, "ib", &offset, &defaults);
         return whole_text_attributes(c, offset);
     }},
    {atspi::TEXT, "GetAttributeValue", "is",
     [](Call& c) { return reply(c, [](Writer& w) { w.str(""); }); }},
    {atspi::TEXT, "GetDefaultAttributes", "",
     [](Call& c) { return reply(c, [](Writer& w) { string_map(w, {}); }); }},
    {atspi::TEXT, "GetDefaultAttributeSet", "",
     [](Call& c) { return reply(c, [](Writer& w) { string_map(w, {}); }); }},
    {atspi::TEXT, "GetBoundedRanges", "iiiiuuu",
     [](Call& c) {
         // The rectangle and the other arguments are not read: the list is empty whatever they
         // are.
         return reply(c, [](Writer& w) { w.open(SD_BUS_TYPE_ARRAY, "(iisv)").close(); });
     }},
    {atspi::TEXT, "SetCaretOffset", "i", no},
    {atspi::TEXT, "AddSelection", "ii", no},
    {atspi::TEXT, "RemoveSelection", "i", no},
    {atspi::TEXT, "SetSelection", "iii", no},
    {atspi::TEXT, "ScrollSubstringTo", "iiu", no},
    {atspi::TEXT, "ScrollSubstringToPoint", "iiuii", no},

    // Action
    {atspi::ACTION, "GetName", "i", action_name},
    {atspi::ACTION, "GetLocalizedName", "i", action_name},
    {atspi::ACTION, "GetDescription", "i",
     [](Call& c) {
         // The name is looked up only so that a bad index fails here as it does in GetName; the
         // description itself is empty.
         return reply(c, answer::action_name(*c.node, index_argument(c)),
                      [](Writer& w, std::string_view) { w.str(""); });
     }},
    {atspi::ACTION, "GetKeyBinding", "i",
     [](Call& c) {
         return reply(c, answer::key_binding(*c.node, index_argument(c)),
                      [](Writer& w, const std::string& keys) { w.str(keys); });
     }},
    {atspi::ACTION, "GetActions", "",
     [](Call& c) {
         return reply(c, [&](Writer& w) {
             w.open(SD_BUS_TYPE_ARRAY, "(sss)");
             // The bound keeps i among the actions the node has, and on that ground the answers
             // below are dereferenced without a check. A change to action_count must keep it in
             // step with action_name and key_binding.
             for (std::int32_t i = 0; i < answer::action_count(*c.node); ++i) {
                 w.open(SD_BUS_TYPE_STRUCT, "sss")
                     .str(*answer::action_name(*c.node, i))
                     .str("")
                     .str(*answer::key_binding(*c.node, i))
                     .close();
             }
             w.close();
         });
     }},
    {atspi::ACTION, "DoAction", "i",
     [](Call& c) {
         // The one row that is given the publisher, whose queue carries activations to the GUI
         // side. The reply is made at once and does not wait for the GUI to act.
         return reply(c, answer::do_action(c.service.publisher, *c.node, index_argument(c)),
                      [](Writer& w, bool done) { w.boolean(done); });
     }},
};

// One readable property. `write` puts down the bare value inside a variant that properties() has
// opened with `signature`; if the two do not match, the append fails, and in GetAll that loses the
// whole reply, not just this entry.
struct Property {
    std::string_view interface;
    std::string_view name;
    const char* signature;
    void (*write)(const Call&, Writer&);
};

// GetAll writes its entries in this order. Rows for Text and Action use *c.node freely, because
// both ways of reaching a row ask atspi::has_interface first.
const Property PROPERTIES[] = {
    {atspi::ACCESSIBLE, "Name", "s", [](const Call& c, Writer& w) { w.str(name_of(c)); }},
    {atspi::ACCESSIBLE, "Description", "s", [](const Call&, Writer& w) { w.str(""); }},
    {atspi::ACCESSIBLE, "Parent", "(so)", parent_reference},
    {atspi::ACCESSIBLE, "ChildCount", "i",
     [](const Call& c, Writer& w) {
         w.i32(static_cast<std::int32_t>(c.tree().child_count(c.place)));
     }},
    {atspi::ACCESSIBLE, "Locale", "s", [](const Call&, Writer& w) { w.str(""); }},
    {atspi::ACCESSIBLE, "AccessibleId", "s",
     [](const Call& c, Writer& w) {
         std::string path =
             c.node == nullptr ? std::string(atspi::ROOT_PATH) : atspi::path_of(c.node->id);
         // The id is the last part of the object path: a path "/x/y/7" gives "7". Without any
         // slash, rfind returns npos, npos + 1 wraps to 0, and the whole path is used.
         w.str(path.substr(path.rfind('/') + 1));
     }},
    {atspi::ACCESSIBLE, "HelpText", "s", [](const Call&, Writer& w) { w.str(""); }},
    {atspi::APPLICATION, "ToolkitName", "s",
     [](const Call& c, Writer& w) { w.str(c.service.options.toolkit_name); }},
    {atspi::APPLICATION, "Version", "s",
     [](const Call& c, Writer& w) { w.str(c.service.options.version); }},
    {atspi::APPLICATION, "AtspiVersion", "s", [](const Call&, Writer& w) { w.str("2.1"); }},
    {atspi::APPLICATION, "Id", "i",
     [](const Call& c, Writer& w) { w.i32(c.service.application_id); }},
    {atspi::TEXT, "CharacterCount", "i",
     [](const Call& c, Writer& w) { w.i32(c.text_index().count()); }},
    {atspi::TEXT, "CaretOffset", "i",
     [](const Call& c, Writer& w) { w.i32(answer::caret_offset(*c.node)); }},
    {atspi::ACTION, "NActions", "i",
     [](const Call& c, Writer& w) { w.i32(answer::action_count(*c.node)); }},
};

// Null stands both for an interface the object lacks and for a name the interface lacks, so
// callers report the two alike as an unknown property.
const Property* find_property(const Call& call, std::string_view interface, std::string_view name) {
    if (!atspi::has_interface(call.node, interface)) {
        return nullptr;
    }
    for (const Property& p : PROPERTIES) {
        if (p.interface == interface && p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

Failure unknown_property(std::string_view interface, std::string_view name) {
    return Failure{Fault::UnknownProperty,
                   "no property " + std::string(interface) + "." + std::string(name)};
}

// Handles org.freedesktop.DBus.Properties, whose members are not in METHODS, so each branch checks
// its own argument types. A known member with other arguments falls through to the
// invalid-arguments failure near the end, and an unknown member to the last line.
int properties(Call& call, std::string_view member) {
    const char* interface = nullptr;
    const char* name = nullptr;
    if (member == "Get" && sd_bus_message_has_signature(call.message, "ss")) {
        read(call, "ss", &interface, &name);
        const Property* p = find_property(call, interface, name);
        if (p == nullptr) {
            return fail(call.message, unknown_property(interface, name));
        }
        return reply(call, [&](Writer& w) {
            w.open(SD_BUS_TYPE_VARIANT, p->signature);
            p->write(call, w);
            w.close();
        });
    }
    if (member == "GetAll" && sd_bus_message_has_signature(call.message, "s")) {
        read(call, "s", &interface);
        std::string_view wanted = interface;
        return reply(call, [&](Writer& w) {
            w.open(SD_BUS_TYPE_ARRAY, "{sv}");
            for (const Property& p : PROPERTIES) {
                // An empty name asks for the properties of all interfaces the object has. An
                // interface it does not have leaves the map empty, whereas Get fails for it.
                if ((wanted.empty() || p.interface == wanted) &&
                    atspi::has_interface(call.node, p.interface)) {
                    w.open(SD_BUS_TYPE_DICT_ENTRY, "sv").str(p.name);
                    w.open(SD_BUS_TYPE_VARIANT, p.signature);
                    p.write(call, w);
                    w.close().close();
                }
            }
            w.close();
        });
    }
    if (member == "Set" && sd_bus_message_has_signature(call.message, "ssv")) {
        // Takes only the first two arguments and leaves the variant unread, so that its type can
        // be checked once the property is known to be writable.
        read(call, "ss", &interface, &name);
        if (find_property(call, interface, name) == nullptr) {
            return fail(call.message, unknown_property(interface, name));
        }
        std::int32_t id = 0;
        // AT-SPI's registry gives each application its number by setting Id on the root object, so
        // that one property has to accept a write. The others exist but are refused as read-only,
        // after the unknown ones have been sorted out above.
        if (call.node != nullptr || std::string_view(interface) != atspi::APPLICATION ||
            std::string_view(name) != "Id") {
            return fail(call.message, Failure{Fault::ReadOnly, "the property is read-only"});
        }
        // Reads the variant only if it holds an "i"; one that holds a "u" or a string gives a
        // negative result, and the stored id stays as it was.
        if (sd_bus_message_read(call.message, "v", "i", &id) < 0) {
            return fail(call.message, answer::invalid("the application id is a 32-bit integer"));
        }
        call.service.application_id = id;
        return reply(call, [](Writer&) {});
    }
    if (member == "Get" || member == "GetAll" || member == "Set") {
        return fail(call.message, answer::invalid("unexpected arguments"));
    }
    return fail(call.message, Failure{Fault::UnknownMethod, "no method " + std::string(member)});
}

// Checks object, interface, method and arguments in that order, and the first check that fails
// decides the error the caller sees.
int dispatch(Service& service, sd_bus_message* message) {
    const char* path = sd_bus_message_get_path(message);
    const char* interface_text = sd_bus_message_get_interface(message);
    const char* member_text = sd_bus_message_get_member(message);
    // D-Bus lets a call leave out its interface, and sd-bus then returns null; an empty view
    // stands for that below.
    std::string_view interface = interface_text != nullptr ? interface_text : "";
    std::string_view member = member_text != nullptr ? member_text : "";

    std::optional<Place> place;
    if (path != nullptr && std::string_view(path) == atspi::ROOT_PATH) {
        place = Place{};
    } else if (auto id = atspi::id_of_path(path != nullptr ? path : "")) {
        // A well-formed path is not enough: the node may have left the tree since the client
        // learned its path, and the call then fails as an unknown object.
        place = service.tree.find(*id);
    }
    if (!place) {
        return fail(message, Failure{Fault::UnknownObject,
                                     std::string("no object at ") + (path ? path : "")});
    }
    Call call{service, message, *place, service.tree.node(*place)};

    if (interface == atspi::PROPERTIES) {
        return properties(call, member);
    }
    const Method* method = nullptr;
    for (const Method& m : METHODS) {
        // Without an interface, the member is looked for among the interfaces this object has.
        // With one, only the names are compared here, and whether the object has it is checked
        // after the loop.
        if (m.member == member && (interface.empty() ? atspi::has_interface(call.node, m.interface)
                                                     : m.interface == interface)) {
            method = &m;
            break;
        }
    }
    // Comes before the test for a missing method, so that a call on a foreign interface is
    // reported as such and not as an unknown method.
    if (!interface.empty() && !atspi::has_interface(call.node, interface)) {
        return fail(message, Failure{Fault::UnknownInterface,
                                     "the object has no interface " + std::string(interface)});
    }
    if (method == nullptr) {
        return fail(message, Failure{Fault::UnknownMethod, "no method " + std::string(member)});
    }
    // Must stay ahead of `run`: the rows read their arguments without looking at the result of the
    // read.
    if (!sd_bus_message_has_signature(message, method->signature)) {
        return fail(message, answer::invalid(std::string(member) + " takes arguments of type \"" +
                                             method->signature + "\""));
    }
    return method->run(call);
}

} // namespace

// The border between sd-bus, which is C, and the code above, which may throw, for example when
// memory runs out; a standard exception is turned into an error reply here instead of passing
// through C frames.
int answer_call(Service& service, sd_bus_message* call) {
    try {
        return dispatch(service, call);
    } catch (const std::exception&) {
        // Made of constant strings only, so that this code need not allocate while it may be
        // handling a failed allocation.
        sd_bus_error error = SD_BUS_ERROR_MAKE_CONST("org.freedesktop.DBus.Error.NoMemory",
                                                     "the answer could not be made");
        int r = sd_bus_reply_method_error(call, &error);
        return r < 0 ? r : 1;
    }
}

// Returns 0 for any call other than GetItems, which leaves it to sd-bus's other handlers. GetItems
// itself gets an empty list, so clients have to ask the objects one by one.
int answer_cache_call(sd_bus_message* call) {
    if (!sd_bus_message_is_method_call(call, "org.a11y.atspi.Cache", "GetItems")) {
        return 0;
    }
    return reply(call,
                 [](Writer& w) { w.open(SD_BUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").close(); });
}

// Sends one event in the form AT-SPI events share: a detail string, two integers, a variant and a
// property map. A TextInserted with index 5 and length 3 goes out as TextChanged with "insert", 5,
// 3 and the text in the variant.
int send_event(sd_bus* bus, const Service& service, const Event& event) {
    const char* interface = "org.a11y.atspi.Event.Object";
    // A kind without a case below leaves this empty; sd-bus refuses an empty member name, so the
    // function then returns an error and sends nothing.
    const char* member = "";
    std::string_view detail;
    std::int32_t detail1 = 0;
    std::int32_t detail2 = 0;
    char data = 'i'; // what the event carries: 'i' nothing, 's' text, 'r' a child's reference
    switch (event.kind) {
    case EventKind::ChildAdded:
    case EventKind::ChildRemoved:
        member = "ChildrenChanged";
        detail = event.kind == EventKind::ChildAdded ? "add" : "remove";
        detail1 = event.index;
        data = 'r';
        break;
    case EventKind::TextDeleted:
    case EventKind::TextInserted:
        member = "TextChanged";
        detail = event.kind == EventKind::TextInserted ? "insert" : "delete";
        detail1 = event.index;
        detail2 = event.length;
        data = 's';
        break;
    case EventKind::NameChanged:
        member = "PropertyChange";
        detail = "accessible-name";
        data = 's';
        break;
    case EventKind::StateChanged:
        member = "StateChanged";
        detail = event.state;
        // AT-SPI reads the first number of a state change as the new value, 1 for set and 0 for
        // cleared, so `index` has to carry that here and not a position.
        detail1 = event.index;
        break;
    case EventKind::CaretMoved:
        member = "TextCaretMoved";
        detail1 = event.index;
        break;
    case EventKind::SelectionChanged:
        // Carries no range; a client that wants the new selection asks for it with GetNSelections
        // and GetSelection.
        member = "TextSelectionChanged";
        break;
    case EventKind::WindowActivated:
    case EventKind::WindowDeactivated:
        interface = "org.a11y.atspi.Event.Window";
        member = event.kind == EventKind::WindowActivated ? "Activate" : "Deactivate";
        break;
    case EventKind::Focus:
        interface = "org.a11y.atspi.Event.Focus";
        member = "Focus";
        break;
    }
    // Target 0 means the application, so no node that sends events may have the id 0.
    std::string path =
        event.target == 0 ? std::string(atspi::ROOT_PATH) : atspi::path_of(event.target);
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_signal(bus, &message, path.c_str(), interface, member);
    if (r < 0) {
        return r;
    }
    Writer w(message);
    w.str(detail).i32(detail1).i32(detail2);
    if (data == 'r') {
        w.open(SD_BUS_TYPE_VARIANT, "(so)").open(SD_BUS_TYPE_STRUCT, "so");
        // The path is made from the id alone, without looking in the tree, so a child that has
        // just been removed can still be named.
        w.str(service.unique_name).path(atspi::path_of(event.child));
        w.close().close();
    } else if (data == 's') {
        // `str` makes the text sendable here, so an event may carry the bytes as they stand.
        w.open(SD_BUS_TYPE_VARIANT, "s").str(event.text).close();
    } else {
        w.open(SD_BUS_TYPE_VARIANT, "i").i32(0).close();
    }
    // The closing property map is part of the signature receivers expect, so it is sent even
    // though it is empty.
    w.open(SD_BUS_TYPE_ARRAY, "{sv}").close();
    r = w.status();
    if (r >= 0) {
        r = sd_bus_send(bus, message, nullptr);
    }
    sd_bus_message_unref(message);
    return r;
}

} // namespace a11y
