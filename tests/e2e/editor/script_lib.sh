# The end-to-end scripts of the formatting toolbar, the Format menu, links and the page's text
# selection: the shared set-up, documents made from body snippets, and places found on
# screenshots by their colours (the dark visuals: no portal answers).
source "$(dirname "$0")/../shell/lib.sh"
HERE="$(dirname "$0")"
PAGE="rgb(30,30,30)"
PAGE_TEXT="rgb(212,212,212)"
LINK="rgb(55,148,255)"
SELECTION="rgb(43,72,107)"
BUTTON="rgb(35,69,109)"
BUTTON_HOVERED="rgb(66,150,250)"
BUTTON_SELECTED="rgb(15,135,250)"

# make_odt FILE BODY: a text document around the office:text children BODY.
make_odt() {
    /usr/bin/python3 "$HERE/make_odt.py" "$1" "$2"
}

# content_of FILE: the document's content.xml.
content_of() {
    /usr/bin/python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("content.xml").decode())' "$1"
}

shoot() {
    import -window root "$WORK/shot.png" 2>/dev/null
}

# box_of COLOUR [CROP]: "left top right bottom" of the pixels of exactly that colour on the last
# screenshot (within CROP, an ImageMagick geometry, when given); nothing when there is none.
box_of() {
    local crop=()
    [[ -n "${2:-}" ]] && crop=(-crop "$2")
    local g
    g="$(convert "$WORK/shot.png" "${crop[@]}" -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%@' info: 2>/dev/null)" || return 1
    [[ "$g" =~ ^([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)$ ]] || return 1
    local w="${BASH_REMATCH[1]}" h="${BASH_REMATCH[2]}" x="${BASH_REMATCH[3]}" y="${BASH_REMATCH[4]}"
    # A picture without the colour trims to nothing (1x1 at -1-1 or a full, black one).
    ((x >= 0 && w > 0)) || return 1
    local count
    count="$(convert "$WORK/shot.png" "${crop[@]}" -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%[fx:int(mean*w*h+0.5)]' info:)"
    ((count > 0)) || return 1
    if [[ -n "${2:-}" && "$2" =~ \+([0-9]+)\+([0-9]+)$ ]]; then
        x=$((x + BASH_REMATCH[1]))
        y=$((y + BASH_REMATCH[2]))
    fi
    echo "$x $y $((x + w - 1)) $((y + h - 1))"
}

# Waits until a screenshot shows COLOUR (within CROP); its box in BOX.
wait_for_colour() {
    BOX=""
    found_colour() {
        shoot && BOX="$(box_of "$@")" && [[ -n "$BOX" ]]
    }
    poll_until 60 found_colour "$@" || fail "no $1 on screen"
}

# The pixel colour at x y of the last screenshot, as "r,g,b".
colour_at() {
    convert "$WORK/shot.png" -crop "1x1+$1+$2" +repage -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}

key() {
    xdotool key --clearmodifiers "$@"
}

# Waits until the page shows COLOUR; the page's box in PAGE_BOX, the colour's box on it in BOX.
wait_for_on_page() {
    BOX=""
    found_on_page() {
        shoot && PAGE_BOX="$(box_of "$PAGE")" && [[ -n "$PAGE_BOX" ]] || return 1
        local l t r b
        read -r l t r b <<<"$PAGE_BOX"
        BOX="$(box_of "$1" "$((r - l + 1))x$((b - t + 1))+$l+$t")" && [[ -n "$BOX" ]]
    }
    poll_until 60 found_on_page "$1" || fail "no $1 on the page"
}

# count_of COLOUR CROP: how many pixels of the last screenshot within CROP have that colour.
count_of() {
    convert "$WORK/shot.png" -crop "$2" +repage -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Runs of bright pixels along one axis of an area of the last screenshot: `text_runs x AREA`
# prints "start end" for each run of columns holding text, `text_runs y AREA` for rows (screen
# coordinates). Text of the menus is brighter than their backgrounds.
text_runs() {
    local axis="$1" area="$2" scale
    [[ "$area" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
    local w="${BASH_REMATCH[1]}" h="${BASH_REMATCH[2]}" x0="${BASH_REMATCH[3]}" y0="${BASH_REMATCH[4]}"
    if [[ "$axis" == x ]]; then scale="${w}x1!"; else scale="1x${h}!"; fi
    convert "$WORK/shot.png" -crop "$area" +repage -colorspace gray -threshold 35% -scale "$scale" \
        -depth 8 txt:- | awk -v axis="$axis" -v x0="$x0" -v y0="$y0" '
        /^[0-9]/ {
            split($1, p, /[,:]/)
            i = (axis == "x") ? p[1] : p[2]
            on = ($0 ~ /gray\(0\)/ || $0 ~ /#000000/) ? 0 : 1
            if (on && start == "") start = i
            if (!on && start != "") { print start + (axis == "x" ? x0 : y0), i - 1 + (axis == "x" ? x0 : y0); start = "" }
        }
        END { if (start != "") print start + (axis == "x" ? x0 : y0), i + (axis == "x" ? x0 : y0) }'
}

# open_document BODY [edit]: a private X server and qelt on a document around BODY, in edit mode
# when asked, its page drawn with text: the page's box in PAGE_BOX, the text's in BOX.
open_document() {
    start_xvfb
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
    if [[ "${2:-}" == edit ]]; then
        mkdir -p "$WORK/config/lumo"
        echo "open-in-edit-mode = true" >"$WORK/config/lumo/settings.toml"
    fi
    DOCUMENT="$WORK/document.odt"
    make_odt "$DOCUMENT" "$1"
    start_qelt "$DOCUMENT"
    wait_for_window
    wait_for_on_page "$PAGE_TEXT"
}
