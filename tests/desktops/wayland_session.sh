#!/usr/bin/env bash
# A Wayland session as users run it: the program goes through XWayland, keeps every copy made while a Wayland
# program has the focus, centres the palette on the monitor, and takes region text, colours and cancellations
# through the desktop's Screenshot portal, with the desktop's own interface driven by keys and clicks.
. "$(dirname "$0")/lib.sh"
desktop_start "${1:-gnome-wayland}"
for tool in wl-copy wl-paste display; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
[ -x /usr/libexec/xdg-desktop-portal-gnome ] || skip "xdg-desktop-portal-gnome is not installed"

history_file() { echo "$VANTU_HOME/.local/share/io.vantu.desktop/clipboard/history.json"; }
board() { wl-paste --no-newline 2>/dev/null; }
board_is() { [ "$(board)" = "$1" ]; }
window_json() { desktop_windows | jq -c --arg t "$1" 'select(.title == $t)' | tail -n1; }
# Runs a palette command from the palette, as a user would: its name typed, then Return.
palette_run() {
  vantu_again "vantu://palette"
  wait_for 30 bash -c "$(declare -f _fixture desktop_focused); DESKTOP_KIND=$DESKTOP_KIND \
    DESKTOPS_ROOT=$DESKTOPS_ROOT; desktop_focused | jq -e '.wm_class == \"io.vantu.desktop\"'" ||
    fail "the palette did not take the keyboard"
  desktop_type "$1"
  sleep 0.5  # the page's search debounce
  desktop_key Return
}

vantu_start
wait_for 60 vantu_log_has "panel ready" || fail "vantu did not start"
grep "display backend" "$VANTU_LOG_FILE" | grep -q "x11" || fail "the GTK side is not on XWayland"
[ "$(grep -c "display backend" "$VANTU_LOG_FILE")" -eq 1 ] || fail "the display backend is logged more than once"

# Three copies while a Wayland program has the focus: all three kept.
other_window "Wayland editor"
[ "$(window_json "Wayland editor" | jq -r .client)" = wayland ] || fail "the other program is not a Wayland client"
for word in first second third; do
  wl-copy "vantu wayland copy $word"
  wait_for 20 grep -q "vantu wayland copy $word" "$(history_file)" || fail "the $word copy was not kept"
done
[ "$(focused_title)" = "Wayland editor" ] || fail "the focus left the other program"

# The palette opens centred on the monitor.
vantu_again "vantu://palette"
wait_for 30 bash -c "$(declare -f _fixture desktop_focused); DESKTOP_KIND=$DESKTOP_KIND DESKTOPS_ROOT=$DESKTOPS_ROOT; \
  desktop_focused | jq -e '.wm_class == \"io.vantu.desktop\"'" || fail "the palette did not come up"
palette=$(desktop_focused)
read -r px py pw <<<"$(jq -r '"\(.x) \(.y) \(.width)"' <<<"$palette")"
centre=$(( px + pw / 2 ))
[ "$centre" -ge 716 ] && [ "$centre" -le 724 ] || fail "the palette is not centred: $palette"
[ "$py" -ge 100 ] && [ "$py" -le 124 ] || fail "the palette is not near the top fifth: $palette"
desktop_screenshot "$DESKTOP_DIR/palette.png"
desktop_key Escape

# The text of a region, through the desktop's own selection: a known window, the screen mode, then Return.
background display -title "Colour probe" -size 360x240 xc:'#3A7BD5'
wait_for 30 bash -c "$(declare -f _fixture desktop_windows); DESKTOP_KIND=$DESKTOP_KIND DESKTOPS_ROOT=$DESKTOPS_ROOT; \
  desktop_windows | grep -q 'Colour probe'" || fail "the colour probe did not show"
wl-copy "before the capture"
palette_run "Copy text from the screen"
wait_for 30 vantu_log_has "Screenshot portal request" || true
sleep 2  # the desktop's screenshot interface comes up
desktop_screenshot "$DESKTOP_DIR/selection.png"
desktop_key c Return
wait_for 60 vantu_log_has "text captured" || fail "no text came back from the portal's capture"
board | grep -q "Wayland editor" || fail "the clipboard holds no text of the known window: $(board)"

# A colour pick: the desktop's picker, a click on the probe window.
probe=$(window_json "Colour probe")
cx=$(jq -r '.x + (.width / 2 | floor)' <<<"$probe"); cy=$(jq -r '.y + (.height / 2 | floor)' <<<"$probe")
palette_run "Pick a color from the screen"
sleep 2
desktop_click "$cx" "$cy"
wait_for 30 board_is "#3A7BD5" || fail "the picked colour is not the probe's: $(board)"

# Cancelling in the desktop's interface leaves the clipboard as it was.
wl-copy "kept through a cancel"
palette_run "Copy text from the screen"
sleep 2
desktop_key Escape
wait_for 30 vantu_log_has "text capture cancelled" || fail "the cancel was not seen"
board_is "kept through a cancel" || fail "the clipboard changed on a cancel: $(board)"
echo "PASSED"
