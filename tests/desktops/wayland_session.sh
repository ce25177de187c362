#!/usr/bin/env bash
# A Wayland session as users run it: the program goes through XWayland, keeps every copy made while a Wayland
# program has the focus, and centres the palette on the monitor.
. "$(dirname "$0")/lib.sh"
desktop_start "${1:-gnome-wayland}"
command -v wl-copy >/dev/null || skip "wl-copy is not installed"

history_file() { echo "$VANTU_HOME/.local/share/io.vantu.desktop/clipboard/history.json"; }
window_json() { desktop_windows | jq -c --arg t "$1" 'select(.title == $t)' | tail -n1; }

vantu_start
wait_for 60 vantu_log_has "panel ready" || fail "vantu did not start"
wait_for 60 vantu_log_has "first window painted" || fail "vantu did not paint its first window"
grep "display backend" "$VANTU_LOG_FILE" | grep -q "x11" || fail "the GTK side is not on XWayland"
[ "$(grep -c "display backend" "$VANTU_LOG_FILE")" -eq 1 ] || fail "the display backend is logged more than once"

# Three copies while a Wayland program has the focus: all three kept.
other_window "Wayland editor"
[ "$(window_json "Wayland editor" | jq -r .client)" = wayland ] || fail "the other program is not a Wayland client"
for word in first second third; do
  # wl-copy stays behind to serve its copy: not on the test's output, which would keep the test running.
  wl-copy "vantu wayland copy $word" >/dev/null 2>&1 </dev/null
  wait_for 20 grep -q "vantu wayland copy $word" "$(history_file)" || fail "the $word copy was not kept"
done
[ "$(focused_title)" = "Wayland editor" ] || fail "the focus left the other program"

# The palette opens centred on the monitor.
vantu_again "vantu://palette"
wait_for 30 bash -c "$(declare -f _fixture _kde _openbox desktop_focused); DESKTOP_KIND=$DESKTOP_KIND DESKTOPS_ROOT=$DESKTOPS_ROOT; \
  desktop_focused | jq -e '.wm_class == \"io.vantu.desktop\"'" || fail "the palette did not come up"
palette=$(desktop_focused)
read -r px py pw <<<"$(jq -r '"\(.x) \(.y) \(.width)"' <<<"$palette")"
centre=$(( px + pw / 2 ))
[ "$centre" -ge 716 ] && [ "$centre" -le 724 ] || fail "the palette is not centred: $palette"
[ "$py" -ge 100 ] && [ "$py" -le 124 ] || fail "the palette is not near the top fifth: $palette"
desktop_screenshot "$DESKTOP_DIR/palette.png"
desktop_key Escape
echo "PASSED"
