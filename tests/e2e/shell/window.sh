# The window appears with WM_CLASS qelt and title "qelt", shows the start screen, and closes.
source "$(dirname "$0")/lib.sh"
start_xvfb
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
start_qelt
wait_for_window
xprop -id "$WINDOW" WM_CLASS | grep -q '"qelt", "qelt"' || fail "WM_CLASS: $(xprop -id "$WINDOW" WM_CLASS)"
[[ "$(xdotool getwindowname "$WINDOW")" == "qelt" ]] || fail "title: $(xdotool getwindowname "$WINDOW")"
xprop -id "$WINDOW" WM_NORMAL_HINTS | grep -q 'minimum size: 420 by 320' || fail "minimum size"
geometry="$(xdotool getwindowgeometry "$WINDOW" | grep Geometry)"
[[ "$geometry" == *"1000x760"* ]] || fail "size: $geometry"
wait_for_drawing
import -window root "$OUT/window.png"
# Idle: no frames are drawn while nothing happens. What is measured is the processor time the
# program takes over a stretch of wall time in which nothing happens, so the stretch is a fixed
# time on purpose: nothing could be waited for instead.
before="$(awk '{print $14 + $15}' /proc/$QELT_PID/stat)"
sleep 2
after="$(awk '{print $14 + $15}' /proc/$QELT_PID/stat)"
(( after - before < 20 )) || fail "busy while idle: $((after - before)) ticks in 2 s"
stop_qelt
echo "window: ok"
