# Started without a session bus (no DBUS_SESSION_BUS_ADDRESS, no per-user bus socket), as under a
# plain Xvfb: the program starts no bus daemon of its own (libdbus's `dbus-launch --autolaunch`)
# and leaves nothing running after it exits. Processes are told apart by a mark in the
# environment that qelt and whatever it starts inherit, so other programs on a shared machine
# (other test runs with buses of their own) do not count.
source "$(dirname "$0")/lib.sh"
MARK="QELT_E2E_RUN=$WORK"

# The ids of the processes that carry this run's mark.
marked() {
    local files
    files="$(grep -lzx -- "$MARK" /proc/[0-9]*/environ 2>/dev/null || true)"
    for f in $files; do
        f="${f#/proc/}"
        echo "${f%/environ}"
    done
}
# How many of them run the given program.
count_marked() {
    local n=0 pid
    for pid in $(marked); do
        [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == "$1" ]] && n=$((n + 1))
    done
    echo "$n"
}
described() {
    local pid
    for pid in $(marked); do
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}
# Whatever a failed run left behind is ended here, by process id.
end_marked() {
    local pid
    for pid in $(marked); do
        kill "$pid" 2>/dev/null || true
    done
    cleanup
}
trap end_marked EXIT

start_xvfb
[[ "$(count_marked dbus-daemon)" -eq 0 ]] || fail "daemons before the start: $(described)"
mkdir -p "$WORK/home"
env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "$MARK" HOME="$WORK/home" \
    XDG_CONFIG_HOME="$WORK/config" LIBGL_ALWAYS_SOFTWARE=1 \
    "$QELT" >"$WORK/qelt.out" 2>"$WORK/qelt.err" &
QELT_PID=$!
PIDS+=($QELT_PID)
# The bus would be launched while SDL starts, before the window exists.
wait_for_window
[[ "$(count_marked dbus-launch)" -eq 0 ]] || fail "dbus-launch ran: $(described)"
[[ "$(count_marked dbus-daemon)" -eq 0 ]] || fail "a bus daemon was started: $(described)"
stop_qelt
left="$(described)"
[[ -z "$left" ]] || fail "still running after the exit: $left"
[[ ! -e "$WORK/home/.dbus" ]] || fail "a bus was launched: $(ls -R "$WORK/home/.dbus")"
echo "no session bus: ok"
