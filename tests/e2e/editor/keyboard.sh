# The page and the menus from the keyboard alone: a document opened in edit mode takes typing
# without a click; Escape lets the page's keyboard go and typing brings it back; Alt with a letter
# types nothing; F10 gives the menu bar the keyboard, the arrows move to a menu and an entry, Enter
# chooses it, and Escape closes a menu and gives the page the keyboard back.
source "$(dirname "$0")/script_lib.sh"
open_document "<text:p>abc</text:p><text:p>second</text:p>" edit
xdotool windowfocus --sync "$WINDOW"

title_has_mark() {
    [[ "$(xdotool getwindowname "$WINDOW")" == *"●"* ]]
}
title_unmarked() {
    ! title_has_mark
}
# Saves until the first paragraph as saved is TEXT (a save may come before the keys sent for it
# were handled: it is made again).
first_saved() {
    if title_has_mark; then
        key ctrl+s
        poll_until 10 title_unmarked || return 1
    fi
    content_of "$DOCUMENT" | grep -q "<text:p>$1</text:p><text:p>second</text:p>"
}
expect_first() {
    poll_until 60 first_saved "$1" || fail "$2: $(content_of "$DOCUMENT")"
}

# No click: typing goes to the start of the body.
xdotool type --delay 30 "X"
poll_until 60 title_has_mark || fail "typing without a click changed nothing"
expect_first "Xabc" "typed without a click"

# Escape lets the keyboard go; the next letter takes it back and is typed at the cursor.
key Escape
xdotool type --delay 30 "Y"
expect_first "XYabc" "typed after Escape"

# Alt with a letter types nothing: only the W after it arrives.
key alt+f
xdotool type --delay 30 "W"
expect_first "XYWabc" "typed after Alt+F"

# F10, Right to the Edit menu, Down opens it on its first entry, Undo, and Enter chooses it.
key F10
key Right
key Down
key Return
poll_until 60 title_has_mark || fail "Undo from the keyboard changed nothing"
expect_first "XYabc" "undone from the menu"

# F10 and Down open the File menu; Escape closes it (a second Escape leaves the menu bar, or lets
# the page's keyboard go, which the next letter takes back); the letter goes to the page.
key F10
key Down
key Escape
key Escape
xdotool type --delay 30 "Z"
expect_first "XYZabc" "typed after the menu closed"
stop_qelt
echo "keyboard: ok"
