# A dark answer from the portal makes the first frame dark; a later SettingChanged turns the window
# light without input, and back; changes of another setting or of the wrong type change nothing;
# the "lumo-theme" thread ends when the bus goes away.
source "$(dirname "$0")/lib.sh"

start_session_bus
start_fake_portal --scheme dark
start_xvfb
start_qelt
wait_for_window
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
px=$((X + 40))
py=$((Y + HEIGHT - 60))

threads() { cat /proc/$QELT_PID/task/*/comm 2>/dev/null; }
has_theme_thread() { threads | grep -qx lumo-theme; }
# The thread may start a moment after the first frame on a busy machine.
poll_until 60 has_theme_thread || fail "no lumo-theme thread: $(threads | tr '\n' ' ')"

import -window root "$OUT/portal-dark.png"
dark="$(luminance_at $px $py)"
awk -v l="$dark" 'BEGIN { exit !(l < 0.3) }' || fail "first frame not dark ($dark)"

portal() {
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop "org.qelt.Test.$1" "${@:2}" >/dev/null
}
is_light() {
    light="$(luminance_at $px $py)"
    awk -v l="$light" 'BEGIN { exit !(l > 0.7) }'
}
is_dark() {
    dark="$(luminance_at $px $py)"
    awk -v l="$dark" 'BEGIN { exit !(l < 0.3) }'
}

portal Set uint32:0
poll_until 30 is_light || fail "no switch to light ($light)"
import -window root "$OUT/portal-light.png"

# Another setting (accent-color 1, which as a colour scheme would be dark) and a colour scheme
# that is no number: neither may turn the window dark. The connection that listens for the
# portal's SettingChanged answers a ping after the signals that reached it before, so once it has,
# they have been handled; a frame drawn after that (the View menu opened by a click) shows the
# theme they left.
portal SendOddSignals
# The unique name of the connection whose match rules ask for SettingChanged.
watcher() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.Debug.Stats.GetAllMatchRules |
        awk '/^ *string ":/ { name = $2 } /member=.SettingChanged./ { gsub(/"/, "", name); print name; exit }'
}
name="$(watcher)"
[[ -n "$name" ]] || fail "nothing listens for SettingChanged"
dbus-send --session --print-reply --reply-timeout=60000 --dest="$name" / \
    org.freedesktop.DBus.Peer.Ping >/dev/null || fail "no answer to a ping from $name"
menus() { import -window root -crop "300x200+$X+$Y" +repage -format '%#' info:; }
closed="$(menus)"
menu_open() { [[ "$(menus)" != "$closed" ]]; }
menu_closed() { [[ "$(menus)" == "$closed" ]]; }
xdotool mousemove $((X + 96)) $((Y + 10)) click 1
poll_until 30 menu_open || fail "the View menu did not open"
is_light || fail "another setting changed the theme ($light)"
# A click beside the menu closes it (on the start screen, away from its button).
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 120)) click 1
poll_until 30 menu_closed || fail "the View menu did not close"

portal Set uint32:1
poll_until 30 is_dark || fail "no switch back to dark ($dark)"

# The bus goes away: the watcher ends, the window stays.
kill "$BUS_PID"
no_theme_thread() { ! has_theme_thread; }
poll_until 30 no_theme_thread || fail "lumo-theme still runs without a bus"
kill -0 "$QELT_PID" || fail "qelt ended with the bus"
stop_qelt
echo "portal theme: ok"
