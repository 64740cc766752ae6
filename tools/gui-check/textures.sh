# Premultiplied textures are blended as premultiplied: over white, half-transparent red shows as
# (255, 127, 127) from both the premultiplied and the straight-alpha texture.
source "$(dirname "$0")/../../tests/e2e/shell/lib.sh"
start_xvfb
"$QELT" >"$WORK/out" 2>"$WORK/err" &
QELT_PID=$!
PIDS+=($QELT_PID)
WINDOW=""
for _ in $(seq 150); do
    WINDOW="$(xdotool search --class qelt-gui-check 2>/dev/null | head -n1 || true)"
    [[ -n "$WINDOW" ]] && break
    sleep 0.1
done
[[ -n "$WINDOW" ]] || fail "no window: $(cat "$WORK/err")"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
import -window root "$OUT/textures.png"
pixel() {
    convert "$OUT/textures.png" -crop "1x1+$1+$2" +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
left="$(pixel $((X + WIDTH / 4)) $((Y + HEIGHT / 2)))"
right="$(pixel $((X + 3 * WIDTH / 4)) $((Y + HEIGHT / 2)))"
check() {
    read -r r g b <<<"$1"
    (( r >= 250 && g >= 120 && g <= 135 && b >= 120 && b <= 135 )) || fail "$2 half is ($r, $g, $b)"
}
check "$left" premultiplied
check "$right" straight
stop_qelt
echo "textures: ok"
