# One paragraph at zoom 0.4, 1 and 4: the screenshot shows ink on every row of every box and
# nothing outside the boxes. The screenshot stays in the build folder for a look.
source "$(dirname "$0")/../../tests/e2e/shell/lib.sh"
start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_VIDEODRIVER=x11
BOXES="$OUT/zoom-boxes.txt"
rm -f "$BOXES" "$OUT/zoom.png"
"$QELT" "$BOXES" >"$WORK/out" 2>"$WORK/err" &
QELT_PID=$!
PIDS+=($QELT_PID)
WINDOW=""
for _ in $(seq 600); do
    WINDOW="$(xdotool search --class qelt-text-zoom-check 2>/dev/null | head -n1 || true)"
    [[ -n "$WINDOW" && -s "$BOXES" ]] && break
    kill -0 "$QELT_PID" 2>/dev/null || fail "text-zoom-check ended early: $(cat "$WORK/err")"
    sleep 0.1
done
[[ -n "$WINDOW" ]] || fail "no window: $(cat "$WORK/err")"
[[ -s "$BOXES" ]] || fail "no boxes written: $(cat "$WORK/err")"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
# The boxes are written from the frame that drew them; the screen may show it a little later.
shot_matches() {
    import -window root "$OUT/zoom.png" 2>/dev/null &&
        "$QELT" --check "$OUT/zoom.png" "$BOXES" "$X" "$Y" "$WIDTH" "$HEIGHT" 2>"$WORK/check.err"
}
poll_until 60 shot_matches ||
    fail "the screenshot $OUT/zoom.png does not match $BOXES: $(cat "$WORK/check.err")"
stop_qelt
echo "zoom: ok"
