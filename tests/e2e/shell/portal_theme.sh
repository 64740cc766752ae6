# A dark answer from the portal makes the first frame dark; a later SettingChanged turns the window
# light without input; the "lumo-theme" thread ends when the bus goes away.
source "$(dirname "$0")/lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"

dbus-daemon --session --nofork --print-address=7 --address="unix:path=$WORK/bus" 7>"$WORK/bus-address" >/dev/null 2>&1 &
BUS_PID=$!
PIDS+=($BUS_PID)
for _ in $(seq 300); do
    [[ -s "$WORK/bus-address" ]] && break
    sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-address")"
/usr/bin/python3 "$here/fake_portal.py" 1 >"$WORK/portal.out" 2>"$WORK/portal.err" &
PIDS+=($!)
for _ in $(seq 300); do
    grep -q ready "$WORK/portal.out" 2>/dev/null && break
    sleep 0.1
done
grep -q ready "$WORK/portal.out" || fail "fake portal: $(cat "$WORK/portal.err")"

start_xvfb
start_qelt
wait_for_window
wait_for_drawing
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
px=$((X + 40))
py=$((Y + HEIGHT - 60))

threads() { cat /proc/$QELT_PID/task/*/comm 2>/dev/null; }
# The thread may start a moment after the first frame on a busy machine.
for _ in $(seq 600); do
    threads | grep -qx lumo-theme && break
    sleep 0.1
done
threads | grep -qx lumo-theme || fail "no lumo-theme thread: $(threads | tr '\n' ' ')"

import -window root "$OUT/portal-dark.png"
dark="$(luminance_at $px $py)"
awk -v l="$dark" 'BEGIN { exit !(l < 0.3) }' || fail "first frame not dark ($dark)"

set_scheme() {
    dbus-send --session --type=method_call --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.qelt.Test.Set "uint32:$1"
}
odd_signals() {
    dbus-send --session --type=method_call --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop org.qelt.Test.SendOddSignals
}

odd_signals
sleep 1
still="$(luminance_at $px $py)"
awk -v l="$still" 'BEGIN { exit !(l < 0.3) }' || fail "another setting changed the theme ($still)"

set_scheme 0
light=""
for _ in $(seq 300); do
    light="$(luminance_at $px $py)"
    awk -v l="$light" 'BEGIN { exit !(l > 0.7) }' && break
    sleep 0.1
done
import -window root "$OUT/portal-light.png"
awk -v l="$light" 'BEGIN { exit !(l > 0.7) }' || fail "no switch to light ($light)"

set_scheme 1
for _ in $(seq 300); do
    dark="$(luminance_at $px $py)"
    awk -v l="$dark" 'BEGIN { exit !(l < 0.3) }' && break
    sleep 0.1
done
awk -v l="$dark" 'BEGIN { exit !(l < 0.3) }' || fail "no switch back to dark ($dark)"

# The bus goes away: the watcher ends, the window stays.
kill "$BUS_PID"
for _ in $(seq 300); do
    threads | grep -qx lumo-theme || break
    sleep 0.1
done
threads | grep -qx lumo-theme && fail "lumo-theme still runs without a bus"
kill -0 "$QELT_PID" || fail "qelt ended with the bus"
stop_qelt
echo "portal theme: ok"
