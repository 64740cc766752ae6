# Links under the pointer, with a recording xdg-open first on PATH: in view mode a click on a web
# link hands the whole target over as one argument and a click on an ftp link hands over
# nothing; in edit mode a plain click only places the cursor and Ctrl+click follows the link.
source "$(dirname "$0")/script_lib.sh"
start_xvfb
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
OPENED="$WORK/opened"
mkdir -p "$WORK/bin"
cat >"$WORK/bin/xdg-open" <<SCRIPT
#!/bin/sh
{ printf '%s\n' "\$#"; printf '%s\n' "\$@"; } >>"$OPENED"
SCRIPT
chmod +x "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"

TARGET='HTTP://example.org/?a=1;b=$(x)'
make_odt "$WORK/links.odt" "<text:p><text:a xlink:type=\"simple\" xlink:href=\"$TARGET\">web link text</text:a></text:p><text:p><text:a xlink:type=\"simple\" xlink:href=\"ftp://example.org/f\">ftp link text</text:a></text:p>"
start_qelt "$WORK/links.odt"
wait_for_window
wait_for_colour "$LINK"
read -r left top right bottom <<<"$BOX"
x=$((left + 12))

opened_lines() {
    [[ -f "$OPENED" ]] && wc -l <"$OPENED" || echo 0
}
lines_reach() {
    (($(opened_lines) >= $1))
}

# The ftp link first, then the web link: when the web link's call arrives, the ftp click (an
# earlier frame) has shown whether it called anything.
xdotool mousemove "$x" $((bottom - 4)) click 1
xdotool mousemove "$x" $((top + 4)) click 1
poll_until 60 lines_reach 2 || fail "the web link was not opened"
expected="$(printf '1\n%s' "$TARGET")"
[[ "$(cat "$OPENED")" == "$expected" ]] || fail "opened: $(cat "$OPENED")"

# Edit mode: the toolbar above the page moves the links down.
key ctrl+e
moved() {
    shoot && BOX="$(box_of "$LINK")" && [[ -n "$BOX" ]] && read -r _ t _ _ <<<"$BOX" && ((t != top))
}
poll_until 60 moved || fail "edit mode did not begin"
read -r left top right bottom <<<"$BOX"

# A plain click places the cursor: the letter typed next changes the document.
xdotool mousemove "$x" $((top + 4)) click 1
key Z
unsaved() {
    [[ "$(xdotool getwindowname "$WINDOW")" == *"●"* ]]
}
poll_until 60 unsaved || fail "the click placed no cursor: $(xdotool getwindowname "$WINDOW")"
(($(opened_lines) == 2)) || fail "a plain click in edit mode opened: $(cat "$OPENED")"
key ctrl+z
saved() {
    ! unsaved
}
poll_until 60 saved || fail "undo left the document changed"

xdotool keydown ctrl mousemove "$x" $((top + 4)) click 1 keyup ctrl
poll_until 60 lines_reach 4 || fail "Ctrl+click did not follow the link"
[[ "$(tail -n 2 "$OPENED")" == "$expected" ]] || fail "opened: $(cat "$OPENED")"
stop_qelt

# View mode: a short click on an internal link jumps as one on a web link opens it; the link at
# the top goes out of view as its target comes to the top.
body='<text:p><text:a xlink:type="simple" xlink:href="#bm">inner link text</text:a></text:p>'
for i in $(seq 80); do
    body+="<text:p>filler $i</text:p>"
done
body+='<text:p><text:bookmark text:name="bm"/>mark</text:p>'
make_odt "$WORK/jump.odt" "$body"
start_qelt "$WORK/jump.odt"
wait_for_window
wait_for_colour "$LINK"
read -r left top right bottom <<<"$BOX"
# The box holds the link's underline, at the foot of its text.
xdotool mousemove $((left + 12)) $((bottom - 6)) click 1
link_gone() {
    shoot && [[ -z "$(box_of "$LINK")" ]]
}
poll_until 60 link_gone || fail "a short click on an internal link did not jump"
stop_qelt
echo "links: ok"
