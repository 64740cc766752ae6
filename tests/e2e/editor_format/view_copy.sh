# View mode: a drag over two paragraphs selects their text, and Ctrl+C puts it on the clipboard
# with the paragraphs joined by a line break.
source "$(dirname "$0")/lib.sh"
start_xvfb
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
make_odt "$WORK/two.odt" "<text:p>first paragraph</text:p><text:p>second paragraph</text:p>"
start_qelt "$WORK/two.odt"
wait_for_window
wait_for_on_page "$PAGE_TEXT"
read -r left top right bottom <<<"$BOX"

read -r page_left _ _ _ <<<"$PAGE_BOX"
# From the left edge of the text column (24 points of page margin at 100 %) to right of the last
# letter: the drag crosses both paragraphs.
xdotool mousemove $((page_left + 25)) $((top + 3)) mousedown 1
xdotool mousemove $((left + 20)) $((top + 6))
xdotool mousemove $((right + 6)) $((bottom - 3))
xdotool mousemove $((right + 8)) $((bottom - 3)) mouseup 1
key ctrl+c
expected="$(printf 'first paragraph\nsecond paragraph')"
copied() {
    [[ "$(xclip -o -selection clipboard 2>/dev/null)" == "$expected" ]]
}
poll_until 60 copied || fail "clipboard: $(xclip -o -selection clipboard 2>&1)"
stop_qelt
echo "view copy: ok"
