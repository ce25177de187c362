#!/usr/bin/env bash
# The gadget's item in GNOME Shell's top bar (the status-icon extension Debian ships): one click opens the gadget
# with the keyboard, not a menu, and it stays until the user leaves it (Escape, or the item clicked again); three
# times, since the extension treats an item's first click apart and Escape once cost the next opening its first key.
#   gadget_click.sh gnome-x11|gnome-wayland
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
desktop_start "${1:-gnome-wayland}"
[ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] ||
  skip "gnome-shell-extension-appindicator is not installed"
G="$DESKTOPS_ROOT/gnome-shell/gnome-session"
"$G" enable-appindicator >/dev/null || fail "the extension did not start"

mkdir -p "$DESKTOP_DIR/vantu-home/.config/io.vantu.desktop"
echo '{"gadget":{"menuBar":true,"title":"icon"}}' >"$DESKTOP_DIR/vantu-home/.config/io.vantu.desktop/settings.json"
vantu_start
wait_for 60 vantu_log_has "gadget menu bar item ready" || fail "the gadget's item was not made"
wait_for 90 vantu_log_has "panel ready label=\"gadget\"" || fail "the gadget's panel was never made ready"
# The user's window in front, as when they reach for the item.
other_window Notes

slot() {
  "$G" eval "Object.keys(Main.panel.statusArea).filter(k => k.startsWith('appindicator-'))
    .map(k => Main.panel.statusArea[k]).filter(a => a.visible && a.width > 0 && a._indicator &&
      a._indicator.id === 'vantu-gadget').map(a => { const [x, y] = a.get_transformed_position();
      return { x: Math.round(x + a.width / 2), y: Math.round(y + a.height / 2) }; })[0] || null"
}
wait_for 30 bash -c "[ \"\$($(declare -f slot); G='$G' slot)\" != null ]" || fail "the gadget's item is not in the top bar"
sleep 2  # the item's menu (none under this host) is read after the slot appears
at=$(slot)
gadget_focused() { [ "$(focused_title)" = "vantu 가젯" ]; }
gadget_shown() { desktop_windows | jq -e 'select(.title == "vantu 가젯")' >/dev/null; }
gadget_gone() { ! gadget_shown; }
notes_focused() { [ "$(focused_title)" = Notes ]; }
menu_open() { [ "$("$G" eval "!!Main.panel.menuManager.activeMenu")" = true ]; }
for round in 1 2 3; do
  desktop_click "$(jq -r .x <<<"$at")" "$(jq -r .y <<<"$at")"
  wait_for 10 gadget_focused || { desktop_screenshot "$DESKTOP_DIR/click-$round.png"
    fail "round $round: one click did not open the gadget with the keyboard (focused: $(desktop_focused); a menu open: $(menu_open && echo yes || echo no))"; }
  sleep 2  # a window the window manager refused the keyboard hides itself by then
  gadget_focused || fail "round $round: the gadget did not stay: $(desktop_focused)"
  ! menu_open || fail "round $round: the click opened a menu as well"
  # The user leaves it: Escape the first two times, a click on the item the last.
  if [ "$round" != 3 ]; then desktop_key Escape; else desktop_click "$(jq -r .x <<<"$at")" "$(jq -r .y <<<"$at")"; fi
  wait_for 10 gadget_gone || fail "round $round: the gadget did not hide"
  wait_for 10 notes_focused || fail "round $round: the keyboard did not go back: $(desktop_focused)"
  sleep 0.5  # past the re-open guard
done
echo "PASSED"
