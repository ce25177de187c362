# Global shortcuts on a Wayland desktop, through the desktop's own service, while a native Wayland window of
# another program has the keyboard: Control+Space opens the palette; the launcher's default Alt+Space, which the
# desktop keeps for itself (GNOME's window menu, KDE's KRunner), is replaced at the first start by a free chord
# and a notification says so.
#   gnome-wayland: GNOME's custom keybindings, run by gnome-settings-daemon's media-keys daemon
#   kde:           KDE's kglobalaccel on the session bus
. "$(dirname "$0")/lib.sh"

kind=${1:?desktop}
case "$kind" in
  gnome-wayland) [ -x /usr/libexec/gsd-media-keys ] || skip "gnome-settings-daemon is not installed" ;;
  kde) ;;
  *) fail "no shortcut service on $kind" ;;
esac
desktop_start "$kind"

if [ "$kind" = gnome-wayland ]; then
  gnome_media_keys
  mechanism=gnome-custom-keybindings
else
  mechanism=kglobalaccel
fi

vantu_start
wait_for 60 vantu_log_has "mechanism=\"$mechanism\"" || fail "not through $mechanism"
wait_for 60 vantu_log_has 'default shortcut replaced action="Launcher" previous="Alt+Space" next="Control+Alt+Space"' ||
  fail "the launcher's default was not replaced"
wait_for 30 grep -q '"launcherShortcut": "Control+Alt+Space"' "$VANTU_HOME/.config/io.vantu.desktop/settings.json" ||
  fail "the new chord was not saved"
if [ "$kind" = gnome-wayland ]; then
  wait_for 20 bash -c "gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings |
    grep -q /io/vantu/desktop/keybindings/palette/" || fail "no custom keybinding for the palette"
  [ "$(gsettings get org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:/io/vantu/desktop/keybindings/palette/ name)" = "'vantu: 명령 창'" ] ||
    fail "the palette's keybinding is not named as ours"
  # The small launcher beside the program runs the chord: it hands it over without loading the program.
  gsettings get org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:/io/vantu/desktop/keybindings/palette/ command |
    grep -qF "$(dirname "$VANTU_EXE")/vantu-launch" || fail "the palette's keybinding does not run vantu-launch"
  wait_for 20 bash -c "'$DESKTOPS_ROOT/gnome-shell/gnome-session' notifications | grep -q 'Alt+Space 대신 Ctrl+Alt+Space'" ||
    fail "no notification names both chords"
else
  wait_for 20 bash -c "'$DESKTOPS_ROOT/kde/kde-session' shortcut-owner ctrl+space | grep -q '^vantu'" ||
    fail "kglobalaccel does not hold Control+Space for vantu"
  "$DESKTOPS_ROOT/kde/kde-session" shortcut-owner alt+space | grep -q krunner || fail "KRunner lost Alt+Space"
fi

# A native Wayland window of another program has the keyboard, as when a user works in it.
other_window "Notes"
grep -c 'shortcut pressed action="Palette"' "$VANTU_LOG_FILE" >"$DESKTOP_DIR/before" || true
desktop_key ctrl+space
wait_for 30 bash -c "[ \$(grep -c 'shortcut pressed action=\"Palette\"' '$VANTU_LOG_FILE') -gt $(cat "$DESKTOP_DIR/before") ]" ||
  fail "Control+Space did not reach the palette"
wait_for 20 vantu_log_has "palette shown" || fail "the palette did not show"
desktop_screenshot "$DESKTOP_DIR/palette.png" || true
echo "PASSED: $kind"
