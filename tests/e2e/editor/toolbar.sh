# The formatting toolbar: over a selection of "abc", a click on "B" makes it bold (saved so); "B"
# shows the selected button colour while the bold text is selected, the plain one once the
# cursor stands in plain text.
source "$(dirname "$0")/script_lib.sh"
open_document "<text:p>abc def</text:p>" edit
read -r page_left page_top _ _ <<<"$PAGE_BOX"
read -r left top right bottom <<<"$BOX"

# The cursor before "a", then Shift+Right three times.
xdotool mousemove $((page_left + 25)) $((top + 3)) click 1
key shift+Right shift+Right shift+Right

# The toolbar is the row of buttons just above the page; "B" is its first button, found once the
# row is active (an inactive row is drawn faded).
strip_top=$((page_top - 40))
strip="${page_left}x34+0+$strip_top"
wait_for_colour "$BUTTON" "$strip"
read -r row_left _ _ _ <<<"$BOX"
BOLD_AREA="26x34+$row_left+$strip_top"
read -r b_left b_top b_right b_bottom <<<"$(box_of "$BUTTON" "$BOLD_AREA")"
bold_x=$(((b_left + b_right) / 2))
bold_y=$(((b_top + b_bottom) / 2))
button_box="$((b_right - b_left + 1))x$((b_bottom - b_top + 1))+$b_left+$b_top"

xdotool mousemove "$bold_x" "$bold_y" click 1
# Away from the toolbar, so that no hover colours the button.
xdotool mousemove $((page_left + 200)) $((page_top + 300))

# Most of the button's face in one colour: the letter covers the rest.
shows() {
    shoot || return 1
    local n total
    n="$(count_of "$1" "$button_box")"
    total=$(((b_right - b_left + 1) * (b_bottom - b_top + 1)))
    ((n * 2 > total))
}
poll_until 60 shows "$BUTTON_SELECTED" || fail "B is not shown selected over the bold text"
cp "$WORK/shot.png" "$OUT/toolbar-bold-selected.png"

key ctrl+s
saved_bold() {
    content_of "$DOCUMENT" | grep -q '<text:span text:style-name="T1">abc</text:span> def'
}
poll_until 60 saved_bold || fail "not saved bold: $(content_of "$DOCUMENT")"
content_of "$DOCUMENT" | grep -q 'style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"' ||
    fail "T1 is not bold: $(content_of "$DOCUMENT")"

key End
# The pointer may still count as resting on "B" (the X server's test input does not always move
# it for the toolkit): then the face is the hovered one, never the selected one.
plain_or_hovered() {
    shows "$BUTTON" || shows "$BUTTON_HOVERED"
}
poll_until 60 plain_or_hovered || fail "B is still selected in plain text"
stop_qelt
echo "toolbar: ok"
