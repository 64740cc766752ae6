# Shared set-up of the end-to-end scripts: a private Xvfb, a private configuration folder, a
# session bus of the script's own with the fake portal when asked, and clean-up of everything
# started here (by process id only).
set -euo pipefail
QELT="$1"
OUT="$2"
SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../support" && pwd)"
mkdir -p "$OUT"
WORK="$(mktemp -d /tmp/qelt-e2e-XXXXXX)"
PIDS=()

cleanup() {
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A private X server that does not start over when the last program leaves it (-noreset), so that
# a program started right after another finds it there.
start_xvfb() {
    Xvfb -displayfd 6 -screen 0 1280x1024x24 -nolisten tcp -noreset 6>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    PIDS+=($!)
    for _ in $(seq 300); do
        [[ -s "$WORK/display" ]] && break
        sleep 0.1
    done
    [[ -s "$WORK/display" ]] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    unset WAYLAND_DISPLAY
}

# A session bus of the script's own, configured as every test's (tests/support/session-bus.conf:
# nothing is started on demand); DBUS_SESSION_BUS_ADDRESS names it, BUS_PID is its daemon.
start_session_bus() {
    dbus-daemon --config-file="$SUPPORT/session-bus.conf" --nofork --print-address=7 \
        7>"$WORK/bus-address" >"$WORK/bus.log" 2>&1 &
    BUS_PID=$!
    PIDS+=($BUS_PID)
    poll_until 60 test -s "$WORK/bus-address" || fail "no session bus: $(cat "$WORK/bus.log")"
    DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-address")"
    export DBUS_SESSION_BUS_ADDRESS
}

# The fake desktop portal (tests/support/fake_portal.hpp; the program's path in
# QELT_FAKE_PORTAL) on that bus, given its options; returns once it owns the portal's name.
start_fake_portal() {
    [[ -x "${QELT_FAKE_PORTAL:-}" ]] || fail "QELT_FAKE_PORTAL names no program"
    "$QELT_FAKE_PORTAL" "$@" >"$WORK/portal.out" 2>"$WORK/portal.err" &
    PIDS+=($!)
    poll_until 60 grep -qs ready "$WORK/portal.out" || fail "fake portal: $(cat "$WORK/portal.err")"
}

# Starts qelt with a private configuration; its pid in QELT_PID.
start_qelt() {
    export XDG_CONFIG_HOME="$WORK/config"
    export LIBGL_ALWAYS_SOFTWARE=1
    "$QELT" "$@" >"$WORK/qelt.out" 2>"$WORK/qelt.err" &
    QELT_PID=$!
    PIDS+=($QELT_PID)
}

# Waits for the window of class qelt (its id in WINDOW) and for its first drawn frame: the screen,
# one colour until then, shows more than a few. A sanitized build draws much later than its
# window appears.
wait_for_window() {
    WINDOW=""
    for _ in $(seq 600); do
        WINDOW="$(xdotool search --class qelt 2>/dev/null | head -n1 || true)"
        [[ -n "$WINDOW" ]] && break
        kill -0 "$QELT_PID" 2>/dev/null || fail "qelt ended early: $(cat "$WORK/qelt.err")"
        sleep 0.1
    done
    [[ -n "$WINDOW" ]] || fail "no window of class qelt appeared"
    wait_for_drawing
}

# Runs the command (its arguments) every tenth of a second until it succeeds; false when it still
# fails after `$1` seconds. For what the program shows, which a busy machine may draw late.
poll_until() {
    local seconds="$1"
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Whether the screen shows something drawn: more colours than an empty window has.
window_drawn() {
    import -window root "$WORK/drawn.png" 2>/dev/null || return 1
    local colours
    colours="$(convert "$WORK/drawn.png" -format '%k' info: 2>/dev/null)" || return 1
    ((colours > 8))
}

# Whether the program, still running, has drawn its window.
qelt_drawn() {
    kill -0 "$QELT_PID" 2>/dev/null || fail "qelt ended early: $(cat "$WORK/qelt.err")"
    window_drawn
}

# Waits until the program has drawn its window.
wait_for_drawing() {
    poll_until 60 qelt_drawn || fail "the window shows nothing drawn"
}

# The luminance (0 to 1) of one screen pixel.
luminance_at() {
    import -window root -crop "1x1+$1+$2" +repage -format '%[fx:luminance]' info:
}

# Ends qelt the way a session end does (SIGTERM becomes a close request) and checks the status.
stop_qelt() {
    kill -TERM "$QELT_PID"
    local status=0
    wait "$QELT_PID" || status=$?
    [[ $status -eq 0 ]] || fail "qelt exited with $status: $(cat "$WORK/qelt.err")"
}
