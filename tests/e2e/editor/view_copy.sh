# View mode: a drag over two paragraphs selects their text, and Ctrl+C puts it on the clipboard
# with the paragraphs joined by a line break. The same drag made while the program is too busy to
# take its events one by one (held stopped meanwhile) selects the same: the press counts where it
# happened, not where the pointer had got to when the program took it.
source "$(dirname "$0")/script_lib.sh"
open_document "<text:p>first paragraph</text:p><text:p>second paragraph</text:p>"
read -r left top right bottom <<<"$BOX"

read -r page_left _ _ _ <<<"$PAGE_BOX"
# From the left edge of the text column (24 points of page margin at 100 %) to right of the last
# letter. The first move stays before the first letter, so the press lands there even when it
# reaches the program together with the move; the release waits until the selection reaches the
# second paragraph.
xdotool mousemove $((page_left + 25)) $((top + 3)) mousedown 1
xdotool mousemove $((page_left + 25)) $((top + 5))
xdotool mousemove $((right + 6)) $((bottom - 3))
selected_both() {
    wait_for_on_page "$SELECTION" && read -r _ _ _ sb <<<"$BOX" && ((sb >= bottom - 4))
}
poll_until 60 selected_both || fail "the drag selected no second paragraph"
xdotool mousemove $((right + 8)) $((bottom - 3)) mouseup 1
key ctrl+c
expected="$(printf 'first paragraph\nsecond paragraph')"
copied() {
    [[ "$(xclip -o -selection clipboard 2>/dev/null)" == "$expected" ]]
}
poll_until 60 copied || fail "clipboard: $(xclip -o -selection clipboard 2>&1)"

# A click on the text drops the selection.
read -r pl pt pr pb <<<"$PAGE_BOX"
xdotool mousemove $(((left + right) / 2)) $((top + 3)) click 1
no_selection() { shoot && ! box_of "$SELECTION" "$((pr - pl + 1))x$((pb - pt + 1))+$pl+$pt" >/dev/null; }
poll_until 60 no_selection || fail "the click kept the selection"
kill -STOP "$QELT_PID"
xdotool mousemove $((page_left + 25)) $((top + 3)) mousedown 1
xdotool mousemove $((page_left + 25)) $((top + 5))
xdotool mousemove $((right + 6)) $((bottom - 3))
kill -CONT "$QELT_PID"
poll_until 60 selected_both || fail "the drag taken at once selected no second paragraph"
xdotool mouseup 1
stop_qelt
echo "view copy: ok"
