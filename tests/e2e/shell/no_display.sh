# Without a display the program prints one "Error: " line and exits with status 1.
source "$(dirname "$0")/lib.sh"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$WORK/config" "$QELT" >"$WORK/out" 2>"$WORK/err" || status=$?
[[ $status -eq 1 ]] || fail "status $status"
[[ "$(wc -l <"$WORK/err")" -eq 1 ]] || fail "stderr: $(cat "$WORK/err")"
grep -q '^Error: ' "$WORK/err" || fail "stderr: $(cat "$WORK/err")"
[[ ! -s "$WORK/out" ]] || fail "stdout: $(cat "$WORK/out")"
echo "no display: ok"
