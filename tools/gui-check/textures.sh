# Premultiplied textures are blended as premultiplied: over white, half-transparent red shows as
# (255, 127, 127) from both the premultiplied and the straight-alpha texture.
source "$(dirname "$0")/../../tests/e2e/shell/lib.sh"
start_xvfb
"$QELT" >"$WORK/out" 2>"$WORK/err" &
QELT_PID=$!
PIDS+=($QELT_PID)
WINDOW=""
for _ in $(seq 600); do
    WINDOW="$(xdotool search --class qelt-gui-check 2>/dev/null | head -n1 || true)"
    [[ -n "$WINDOW" ]] && break
    sleep 0.1
done
[[ -n "$WINDOW" ]] || fail "no window: $(cat "$WORK/err")"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
pixel() {
    convert "$OUT/textures.png" -crop "1x1+$1+$2" +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
half_is_pink() {
    read -r r g b <<<"$1"
    (( r >= 250 && g >= 120 && g <= 135 && b >= 120 && b <= 135 ))
}
# The window is blank until its first frame is drawn: look until both halves show the blend.
left=""
right=""
both_halves_blended() {
    import -window root "$OUT/textures.png" 2>/dev/null || return 1
    left="$(pixel $((X + WIDTH / 4)) $((Y + HEIGHT / 2)))"
    right="$(pixel $((X + 3 * WIDTH / 4)) $((Y + HEIGHT / 2)))"
    half_is_pink "$left" && half_is_pink "$right"
}
if ! poll_until 60 both_halves_blended; then
    half_is_pink "$left" || fail "premultiplied half is ($left)"
    fail "straight half is ($right)"
fi
stop_qelt
echo "textures: ok"
