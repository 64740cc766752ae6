#pragma once
// The events that tell assistive technologies what changed between two snapshots.

#include "model.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace a11y {

enum class EventKind : std::uint8_t {
    ChildAdded,       // index: the child's place in the new snapshot
    ChildRemoved,     // index: the child's place in the old snapshot
    TextDeleted,      // index, length: the characters in the old text; text: what went (*)
    TextInserted,     // index, length: the characters in the new text; text: what came (*)
    NameChanged,      // text: the new name
    StateChanged,     // state: its name; index: 1 set, 0 cleared
    CaretMoved,       // index: the new offset
    SelectionChanged, //
    WindowActivated,
    WindowDeactivated,
    Focus,
};
// (*) At most `answer::MAX_CHARACTERS` characters, the first of the change.

struct Event {
    EventKind kind = EventKind::Focus;
    NodeId target = 0; // 0: the application
    std::int32_t index = 0;
    std::int32_t length = 0;
    std::string text{};
    NodeId child = 0;
    std::string_view state{};
    friend bool operator==(const Event&, const Event&) = default;
};

// Children added to or removed from one parent in one comparison beyond this many are not
// announced one by one; a reader that needs them asks for the children again.
inline constexpr std::size_t MAX_CHILD_EVENTS = 128;

// What changed from `before` to `after`, in the order the events are to be sent: children removed
// and added, then per node (in tree order) text, name, states, caret and selection, then window
// activation, then focus. Text changes of blocks off the screen are not announced unless the
// cursor is in them. The indexes of changed texts made for the events are kept in `after`.
std::vector<Event> compare(const Tree& before, const Tree& after);

} // namespace a11y
