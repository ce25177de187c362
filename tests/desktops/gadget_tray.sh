#!/usr/bin/env bash
# Not registered yet: its menu walk (F10 on the set-up window) has not run through on the fixture.
# The tray and the gadget on GNOME Shell as Debian ships it: with no status-notifier host the gadget opens from the
# application menu (F10) and its status reads "not shown"; once the AppIndicator extension is turned on, without a
# restart, both items appear in the top bar and stand out against it (the dark bar must not swallow a dark icon).
# VANTU_SHOTS=DIR keeps the screenshots there.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

desktop_start "${1:-gnome-wayland}"
command -v convert >/dev/null || skip "imagemagick is not installed"
[ -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ] ||
  skip "gnome-shell-extension-appindicator is not installed"
shots=${VANTU_SHOTS:-$DESKTOP_DIR/shots}
mkdir -p "$shots"

# The gadget's item on, its title the processor use.
mkdir -p "$DESKTOP_DIR/vantu-home/.config/io.vantu.desktop"
echo '{"gadget":{"menuBar":true,"title":"cpu"}}' >"$DESKTOP_DIR/vantu-home/.config/io.vantu.desktop/settings.json"

other_window "다른 프로그램"
vantu_start
wait_for 60 vantu_log_has "gadget menu bar item ready" || fail "the gadget's item was not made"
# The set-up window comes up first; its menu bar is the application menu.
wait_for 60 bash -c "$(declare -f _fixture _kde _openbox desktop_focused focused_title); DESKTOP_KIND=$DESKTOP_KIND \
  DESKTOPS_ROOT=$DESKTOPS_ROOT; [ \"\$(focused_title)\" = vantu ]" || fail "the set-up window did not take the keyboard"

# No host: vantu › vantu 가젯 (about, settings, two updates, permissions, config folder, then the gadget).
desktop_key F10
desktop_key Down Down Down Down Down Down Down Return
gadget_shown() { desktop_windows | jq -e 'select(.title == "vantu 가젯")' >/dev/null; }
wait_for 20 gadget_shown || fail "the gadget did not open from the application menu"
sleep 2  # its page takes a first reading and sizes the window
desktop_screenshot "$shots/gadget-gnome.png"
gadget=$(desktop_windows | jq -c 'select(.title == "vantu 가젯")')
echo "gadget window: $gadget"
screen_h=$(identify -format '%h' "$shots/gadget-gnome.png")
bottom=$(jq -r '.y + .height' <<<"$gadget")
[ "$bottom" -le "$screen_h" ] || fail "the gadget runs off the screen ($bottom > $screen_h)"
desktop_key Escape
wait_for 10 bash -c "! $(declare -f gadget_shown _fixture _kde _openbox desktop_windows); DESKTOP_KIND=$DESKTOP_KIND \
  DESKTOPS_ROOT=$DESKTOPS_ROOT gadget_shown" || fail "Escape did not hide the gadget"

# A host appears: both items show up without a restart.
"$DESKTOPS_ROOT/gnome-shell/gnome-session" enable-appindicator >/dev/null || fail "the extension did not start"
slots() {
  "$DESKTOPS_ROOT/gnome-shell/gnome-session" eval "Object.keys(Main.panel.statusArea)
    .filter(k => k.startsWith('appindicator-')).map(k => Main.panel.statusArea[k])
    .filter(a => a.visible && a.width > 0).map(a => { const [x, y] = a.get_transformed_position();
      return { id: a._indicator ? a._indicator.id : '', x: Math.round(x), y: Math.round(y),
               w: Math.round(a.width), h: Math.round(a.height) }; })"
}
both_slots() { [ "$(slots | jq '[.[] | select(.id == "vantu" or .id == "vantu-gadget")] | length')" = 2 ]; }
wait_for 30 both_slots || fail "the items did not appear once a host was there: $(slots)"
sleep 2  # the icons load after the slots
desktop_screenshot "$shots/tray-gnome.png"
for id in vantu vantu-gadget; do
  slot=$(slots | jq -c --arg id "$id" '.[] | select(.id == $id)')
  crop=$(jq -r '"\(.w)x\(.h)+\(.x)+\(.y)"' <<<"$slot")
  # The lightest and the darkest pixel of the slot: a glyph drawn in the bar's own colour leaves them equal.
  range=$(convert "$shots/tray-gnome.png" -crop "$crop" +repage -colorspace Gray -format '%[fx:maxima-minima]' info:)
  echo "$id slot $crop: contrast $range"
  awk -v r="$range" 'BEGIN { exit !(r > 0.4) }' || fail "the $id item does not stand out against the bar ($range)"
done
echo "PASSED"
