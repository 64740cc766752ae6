# The Format menu by pointer: without a selection its Bold entry changes nothing; over a
# selection Italic makes it italic and Heading 2 makes the paragraph a level-2 heading, as saved.
source "$(dirname "$0")/script_lib.sh"
open_document "<text:p>abc def</text:p><text:p>second</text:p>" edit
read -r page_left page_top _ _ <<<"$PAGE_BOX"
read -r _ text_top _ _ <<<"$BOX"
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
win_x=$X
win_y=$Y

# The menu bar's labels are File, Edit, Format and View; words closer than 6 pixels are one.
words() {
    text_runs x "400x12+$win_x+$((win_y + 4))" | awk '
        { if (end != "" && $1 - end > 6) { print start, end; start = "" }
          if (start == "") start = $1; end = $2 }
        END { print start, end }'
}
read -r f_start f_end <<<"$(words | sed -n 3p)"
format_x=$(((f_start + f_end) / 2))
menu_y=$((win_y + 10))

# The entries of the open menu, as rows of text below the bar: the four formats, then the six
# kinds.
entry_y() {
    local n=$1 lines
    lines="$(text_runs y "90x260+$((f_start + 2))+$((win_y + 24))")"
    (($(wc -l <<<"$lines") >= 10)) || return 1
    read -r a b <<<"$(sed -n "${n}p" <<<"$lines")"
    echo $(((a + b) / 2))
}
choose() {
    xdotool mousemove "$format_x" "$menu_y" click 1
    open_menu() {
        shoot && ENTRY="$(entry_y "$1")" && [[ -n "$ENTRY" ]]
    }
    poll_until 60 open_menu "$1" || fail "the Format menu did not open"
    xdotool mousemove $((f_start + 20)) "$ENTRY" click 1
}
title_has_mark() {
    [[ "$(xdotool getwindowname "$WINDOW")" == *"●"* ]]
}
title_unmarked() {
    ! title_has_mark
}
menu_closed() {
    shoot && [[ -z "$(entry_y 1)" ]]
}

# Bold without a selection: the entry is inactive, the menu stays until Escape.
choose 1
key Escape
poll_until 60 menu_closed || fail "the menu did not close"
title_unmarked || fail "Bold without a selection changed the document"

# "abc" selected, Italic; then Heading 2.
xdotool mousemove $((page_left + 25)) $((text_top + 3)) click 1
key shift+Right shift+Right shift+Right
choose 2
poll_until 60 title_has_mark || fail "Italic changed nothing"
choose 7
heading() {
    key ctrl+s
    poll_until 10 title_unmarked || return 1
    content_of "$DOCUMENT" | grep -q '<text:h [^>]*text:outline-level="2"[^>]*>'
}
poll_until 60 heading || fail "no level-2 heading saved: $(content_of "$DOCUMENT")"
content="$(content_of "$DOCUMENT")"
grep -q 'fo:font-style="italic"' <<<"$content" || fail "not italic: $content"
grep -q '>abc</text:span> def</text:h>' <<<"$content" || fail "not italic abc: $content"
stop_qelt
echo "format menu: ok"
