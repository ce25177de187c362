#!/usr/bin/env bash
# A second launch with a link, as the desktop's launcher runs it while another program has the keyboard: the
# running instance brings its window forward with the keyboard (the launch's startup id travels with the hand-over),
# the desktop posts no "is ready" notice instead, and GNOME knows the window as io.vantu.desktop.desktop.
#   launch_again.sh openbox|gnome-x11|gnome-wayland
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
desktop_start "$1"
case "$1" in gnome-wayland) VANTU_ENV="GDK_BACKEND=x11" ;; esac
gnome() { "$DESKTOPS_ROOT/gnome-shell/gnome-session" "$@"; }

vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the program did not come up"
other_window Notes
ours_focused() { [ "$(desktop_focused | jq -r '.wm_class // empty')" = io.vantu.desktop ]; }
link="vantu://agents/42"

case "$1" in
  gnome-*)
    # The entry the shell launches, as the installer writes it, running the program under test in its HOME.
    apps="$HOME/.local/share/applications"
    mkdir -p "$apps"
    {
      echo "[Desktop Entry]"; echo "Type=Application"; echo "Name=vantu"; echo "Icon=io.vantu.desktop"
      echo "Exec=env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME=$VANTU_HOME ${VANTU_ENV:-} $VANTU_EXE %u"
      grep -E '^(StartupNotify|StartupWMClass|MimeType)=' "$DESKTOPS_ROOT/../../scripts/io.vantu.desktop.desktop.in"
    } >"$apps/io.vantu.desktop.desktop"
    lookup="Shell.AppSystem.get_default().lookup_app('io.vantu.desktop.desktop')"
    wait_for 30 bash -c "[ \"\$('$DESKTOPS_ROOT/gnome-shell/gnome-session' eval \"$lookup !== null\")\" = true ]" ||
      fail "the shell did not find the desktop entry"
    gnome eval "$lookup.get_app_info().launch_uris(['$link'], global.create_app_launch_context(0, -1))" >/dev/null ;;
  *)
    # What a launcher sets: a startup id carrying the time of the user's click (the X server's clock is the
    # monotonic one in milliseconds).
    now=$(awk '{ printf "%d", $1 * 1000 }' /proc/uptime)
    VANTU_ENV="${VANTU_ENV:-} DESKTOP_STARTUP_ID=launcher-$$_TIME$now" vantu_again "$link" ||
      fail "the second launch failed: $(tail -n 5 "$DESKTOP_DIR/vantu-again.log")" ;;
esac

wait_for 30 ours_focused || { desktop_screenshot "$DESKTOP_DIR/not-in-front.png"; fail "no window of ours took the keyboard: $(desktop_focused)"; }
wait_for 10 vantu_log_has 'second instance.*activation_token=true' || fail "the hand-over did not carry the launch's token"
case "$1" in
  gnome-*)
    gnome notifications | jq -e 'select((.title // "") | test("is ready"))' >/dev/null &&
      fail "GNOME posted an \"is ready\" notice: $(gnome notifications)"
    apps=$(desktop_windows | jq -r 'select(.wm_class == "io.vantu.desktop") | .app' | sort -u)
    [ "$apps" = io.vantu.desktop.desktop ] || fail "GNOME matched our windows to '$apps'" ;;
esac
echo "ok: a second launch brings vantu forward on $1"
