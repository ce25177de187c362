#!/usr/bin/env bash
# Summon and type, as a user does from another program's window, round after round: the palette chord brings the
# palette up with the keyboard, "abc" goes into it, the chord puts it away and gives the keyboard back, the chord
# brings it up again, and "1+2" and Return leave "3" on the clipboard that other program reads. Keys are typed the
# moment the palette has the keyboard, never waiting for its page (the first round's may not have loaded yet).
#   palette_rounds.sh openbox|gnome-x11|gnome-wayland|kde [x11]
#   x11: on KDE, the other program's window is an X11 one (on Xwayland) rather than a Wayland one
# PALETTE_ROUNDS: how many rounds (3).
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
kind=${1:?desktop}
other=${2:-}
command -v xclip >/dev/null || skip "xclip is not installed"
desktop_start "$kind"
# On GNOME's Wayland session the chord is a custom keybinding that gnome-settings-daemon runs.
[ "$kind" = gnome-wayland ] && gnome_media_keys

# The clipboard as the other program reads it: a Wayland program on KDE reads the Wayland one (KWin carries our
# X11 clipboard there only while one of our windows is active); the others read the X11 one.
if [ "$kind" = kde ] && [ "$other" != x11 ]; then
  command -v wl-paste >/dev/null || skip "wl-clipboard is not installed"
  clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }
  copy() { printf %s "$1" | wl-copy; }
else
  clipboard() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
  copy() { printf %s "$1" | xclip -selection clipboard; }
fi
[ "$other" = x11 ] && OTHER_WINDOW_ENV="GDK_BACKEND=x11"

vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the palette panel was never made ready"
wait_for 90 vantu_log_has "first window painted" || fail "the first window was never painted"
wait_for 30 vantu_log_has 'mechanism=' || fail "no global shortcuts"
# The user's window, in front and with the keyboard, as when they reach for the chord.
other_window Notes

# KWin tells windows of one title apart by a suffix (" <2>"), and says their size.
palette_focused() {
  desktop_focused | jq -e 'select(.wm_class == "io.vantu.desktop" and ((.title // "") | test("^vantu( <[0-9]+>)?\u200e?$"))
    and ((.width // 760) == 760))' >/dev/null
}
other_focused() { [ "$(focused_title)" = Notes ]; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
# Polled often: the keys go as soon as the palette has the keyboard.
wait_quickly() {
  local secs=$1; shift
  local end=$(( $(date +%s%N) + secs * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.03
  done
}
summon() {
  desktop_key ctrl+space
  wait_quickly 60 palette_focused || { desktop_screenshot "$DESKTOP_DIR/no-palette-$1.png" || true
    fail "round $1: the palette did not take the keyboard: $(desktop_focused)"; }
}
put_away() {
  desktop_key ctrl+space
  wait_for 20 other_focused || fail "round $1: the other window did not get the keyboard back: $(desktop_focused)"
}

rounds=${PALETTE_ROUNDS:-3}
for round in $(seq 1 "$rounds"); do
  # Another program's copy, so that each round's "3" is this round's.
  copy "before $round"
  wait_for 10 clipboard_is "before $round" || fail "round $round: the clipboard did not take the other program's copy"
  summon "$round"
  desktop_type "abc"
  put_away "$round"
  summon "$round"
  desktop_type "1+2"
  desktop_key Return
  wait_for 20 clipboard_is 3 || { desktop_screenshot "$DESKTOP_DIR/no-3-$round.png" || true
    fail "round $round: the clipboard holds '$(clipboard)', not 3"; }
  wait_for 20 other_focused || fail "round $round: the keyboard did not come back after Return: $(desktop_focused)"
  palette_focused && fail "round $round: the palette still has the keyboard"
done

if [ "$kind" = openbox ]; then
  desktop_windows | jq -e 'select(.wm_class == "io.vantu.desktop" and .title == "vantu")' >/dev/null &&
    fail "the palette is still on screen"
fi
vantu_log_has "kept the keyboard" && fail "the window manager refused the keyboard"
echo "ok: $rounds rounds with every key and every result on $kind${other:+ from an $other window}"
