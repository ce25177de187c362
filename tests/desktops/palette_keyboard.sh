#!/usr/bin/env bash
# Summon and type, as a user does from another program's window: the palette chord brings the palette up with the
# keyboard, "1+2" and Return copy "3" with no click, and the chord pressed again hides the palette and gives the
# keyboard back to the other program.
#   palette_keyboard.sh openbox|gnome-x11|gnome-wayland|kde
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v xclip >/dev/null || skip "xclip is not installed"
desktop_start "$1"
# On GNOME's Wayland session the chord is a custom keybinding that gnome-settings-daemon runs.
[ "$1" = gnome-wayland ] && gnome_media_keys

vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the palette panel was never made ready"
wait_for 90 vantu_log_has "first window painted" || fail "the first window was never painted"
# The user's window, in front and with the keyboard, as when they reach for the chord.
other_window Notes

palette_focused() { [ "$(desktop_focused | jq -r '(.wm_class // "") + "|" + (.title // "")')" = "io.vantu.desktop|vantu" ]; }
other_focused() { [ "$(focused_title)" = Notes ]; }
clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }

desktop_key ctrl+space
wait_for 20 palette_focused || { desktop_screenshot "$DESKTOP_DIR/no-palette.png"; fail "the palette did not take the keyboard: $(desktop_focused)"; }
# Its page answers the first summon: keys typed before it runs would be lost.
wait_for 30 vantu_log_has "palette app index" || fail "the palette's page did not start"
desktop_type "1+2"
desktop_screenshot "$DESKTOP_DIR/typed.png"
desktop_key Return
wait_for 20 clipboard_is 3 || { desktop_screenshot "$DESKTOP_DIR/no-3.png"; fail "the clipboard holds '$(xclip -selection clipboard -o 2>/dev/null)', not 3"; }

# Up again if Return put it away, then the chord once more puts it away for good.
if ! palette_focused; then
  wait_for 20 other_focused || fail "the keyboard did not come back after Return: $(desktop_focused)"
  desktop_key ctrl+space
  wait_for 20 palette_focused || fail "the palette did not come back with the keyboard: $(desktop_focused)"
fi
desktop_key ctrl+space
wait_for 20 other_focused || fail "the other window did not get the keyboard back: $(desktop_focused)"
palette_focused && fail "the palette still has the keyboard"
if [ "$1" = openbox ]; then
  desktop_windows | jq -e 'select(.wm_class == "io.vantu.desktop" and .title == "vantu")' >/dev/null &&
    fail "the palette is still on screen"
fi
vantu_log_has "kept the keyboard" && fail "the window manager refused the keyboard"
echo "ok: palette with the keyboard on $1"
