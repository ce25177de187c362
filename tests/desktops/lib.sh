# Shared by the tests that run the real program on real desktops: GNOME Shell (Wayland or Xorg), KDE Plasma
# (Wayland) and openbox on Xvfb. Source it, then:
#   desktop_start gnome-wayland|gnome-x11|kde|kde-bare|openbox   (sets DESKTOP_DIR, exports the session's env)
#   vantu_start [args…]    the program in a HOME of its own under DESKTOP_DIR (VANTU_PID, VANTU_HOME, VANTU_LOG_FILE)
#   desktop_key CHORD…  desktop_type TEXT  desktop_windows  desktop_focused  desktop_screenshot FILE
#   other_window TITLE     a GTK window of another program that takes the keyboard (zenity --entry)
#   wait_for SECONDS CMD…  retries CMD every 0.2 s
#   skip REASON            exits with the code CTest reads as skipped
# Everything started here ends on exit.
set -euo pipefail

DESKTOPS_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${VANTU_EXE:?VANTU_EXE names the program to test}"
export GNOME_FIXTURE_QUIET=1 KDE_FIXTURE_QUIET=1

SKIP_CODE=77
skip() { echo "SKIPPED: $*"; exit "$SKIP_CODE"; }
fail() { echo "FAILED: $*" >&2; [ -n "${VANTU_LOG_FILE:-}" ] && tail -n 40 "$VANTU_LOG_FILE" >&2; exit 1; }

wait_for() {
  local secs=$1; shift
  local end=$(( $(date +%s%N) + secs * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.2
  done
}

_pids=()
DESKTOP_KIND=""
DESKTOP_DIR=""
# What the session bus started for the test (a keyring, say) outlives the bus, orphaned, and would keep the test's
# output open until ctest gives up on it: orphans that carry the session's runtime folder end with the test.
_end_orphans() {
  [ -n "${DESKTOP_DIR:-}" ] || return 0
  local pid ppid
  while read -r pid ppid; do
    [ "$ppid" = 1 ] || continue
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$DESKTOP_DIR/run" &&
      kill "$pid" 2>/dev/null
  done < <(ps -eo pid=,ppid=)
  return 0
}

_cleanup() {
  local status=$?
  for p in "${_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  _end_orphans
  case "$DESKTOP_KIND" in
    gnome-*) "$DESKTOPS_ROOT/gnome-shell/gnome-session" stop "$DESKTOP_DIR/s" >/dev/null 2>&1 || true ;;
    kde*) "$DESKTOPS_ROOT/kde/kde-session" stop "$DESKTOP_DIR/s" >/dev/null 2>&1 || true ;;
  esac
  if [ "$status" -eq 0 ] || [ "$status" -eq "$SKIP_CODE" ]; then
    [ -n "$DESKTOP_DIR" ] && rm -rf "$DESKTOP_DIR"
  else
    echo "kept for a look: $DESKTOP_DIR" >&2
  fi
  exit "$status"
}
trap _cleanup EXIT

# Runs a program in the background, ended with the test.
background() {
  "$@" &
  _pids+=($!)
}

desktop_start() {
  DESKTOP_KIND=$1
  DESKTOP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vantu-desktop.XXXXXX")
  local env
  case "$DESKTOP_KIND" in
    gnome-wayland|gnome-x11)
      command -v gnome-shell >/dev/null || skip "gnome-shell is not installed"
      env=$("$DESKTOPS_ROOT/gnome-shell/gnome-session" start "--${DESKTOP_KIND#gnome-}" "$DESKTOP_DIR/s") ||
        fail "GNOME Shell did not start"
      set -a; . "$env"; set +a ;;
    kde|kde-bare)
      command -v kwin_wayland >/dev/null || skip "kwin_wayland is not installed"
      local mode=--plasma; [ "$DESKTOP_KIND" = kde-bare ] && mode=--bare
      env=$("$DESKTOPS_ROOT/kde/kde-session" start "$mode" "$DESKTOP_DIR/s") || fail "KDE Plasma did not start"
      set -a; . "$env"; set +a ;;
    openbox)
      command -v openbox >/dev/null || skip "openbox is not installed"
      local fd
      exec {fd}< <(Xvfb -displayfd 1 -screen 0 1440x900x24 -nolisten tcp 2>/dev/null & echo "pid $!")
      local first second
      read -r first <&"$fd"; read -r second <&"$fd"
      local xpid
      if [ "${first%% *}" = pid ]; then xpid=${first#pid }; DISPLAY=":$second"; else xpid=${second#pid }; DISPLAY=":$first"; fi
      _pids+=("$xpid")
      export DISPLAY
      unset WAYLAND_DISPLAY
      export XDG_RUNTIME_DIR="$DESKTOP_DIR/run"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
      export HOME="$DESKTOP_DIR/home"; mkdir -p "$HOME"
      local bus_out="$DESKTOP_DIR/bus"
      dbus-daemon --session --nofork --print-address=3 --print-pid=4 3>"$bus_out.addr" 4>"$bus_out.pid" &
      _pids+=($!)
      wait_for 10 test -s "$bus_out.addr" || fail "no session bus"
      DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$bus_out.addr"); export DBUS_SESSION_BUS_ADDRESS
      background openbox --sm-disable
      wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
      ;;
    *) fail "unknown desktop $DESKTOP_KIND" ;;
  esac
}

_fixture() {
  case "$DESKTOP_KIND" in
    gnome-*) "$DESKTOPS_ROOT/gnome-shell/gnome-session" "$@" ;;
    kde*) _kde "$@" ;;
    openbox) _openbox "$@" ;;
  esac
}

# KWin's fixture has no `focused`: the active window of its list, in the same shape.
_kde() {
  if [ "$1" = focused ]; then
    local active
    active=$("$DESKTOPS_ROOT/kde/kde-session" windows | jq -c 'select(.active) | . + {wm_class: .resource_class}' | head -n1)
    echo "${active:-null}"
  else
    "$DESKTOPS_ROOT/kde/kde-session" "$@"
  fi
}

# The fixture commands, for openbox by xdotool.
_openbox() {
  local cmd=$1; shift
  case "$cmd" in
    key) for c in "$@"; do xdotool key --clearmodifiers "$c"; sleep 0.15; done ;;
    type) xdotool type --delay 60 "$1" ;;
    click) xdotool mousemove "$1" "$2" click "${3:-1}" ;;
    screenshot) import -window root "$1" ;;
    focused) local id; id=$(xdotool getwindowfocus 2>/dev/null) || { echo null; return; }
             printf '{"id":%s,"title":"%s","wm_class":"%s"}\n' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)" \
               "$(xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/.*= "[^"]*", "\([^"]*\)"/\1/p')" ;;
    windows) for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
               printf '{"id":%s,"title":"%s","wm_class":"%s"}\n' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)" \
                 "$(xprop -id "$id" WM_CLASS 2>/dev/null | sed -n 's/.*= "[^"]*", "\([^"]*\)"/\1/p')"
             done ;;
    *) fail "$cmd is not available under openbox" ;;
  esac
}

desktop_key() { _fixture key "$@"; }
desktop_type() { _fixture type "$@"; }
desktop_click() { _fixture click "$@"; }
desktop_windows() { _fixture windows; }
desktop_focused() { _fixture focused; }
desktop_screenshot() { _fixture screenshot "$@"; }

# The focused window's title, whatever the desktop.
focused_title() { desktop_focused | jq -r '.title // empty'; }

# A window of another program that has the keyboard, as a user's would. Its entry's text is printed on OK.
# OTHER_WINDOW_ENV adds variables (GDK_BACKEND=x11: a window on XWayland).
other_window() {
  local title=$1
  command -v zenity >/dev/null || skip "zenity is not installed"
  background env ${OTHER_WINDOW_ENV:-} zenity --entry --title="$title" --text="$title" >"$DESKTOP_DIR/other-window.out" 2>/dev/null
  wait_for 20 bash -c "$(declare -f _fixture _kde _openbox desktop_focused focused_title fail); \
    DESKTOP_KIND=$DESKTOP_KIND DESKTOPS_ROOT=$DESKTOPS_ROOT; [ \"\$(focused_title)\" = '$title' ]" ||
    fail "the other program's window did not take the keyboard"
}

# GNOME Wayland runs the program's chords as custom keybindings through gnome-settings-daemon's media-keys
# daemon, which the fixture leaves to us; the program's own HOME still reads the session's GSettings.
gnome_media_keys() {
  [ -x /usr/libexec/gsd-media-keys ] || skip "gnome-settings-daemon is not installed"
  background /usr/libexec/gsd-media-keys
  wait_for 30 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.gnome.SettingsDaemon.MediaKeys || fail "gsd-media-keys did not start"
  mkdir -p "$HOME/.config/dconf" "$DESKTOP_DIR/vantu-home/.config"
  ln -sfn "$HOME/.config/dconf" "$DESKTOP_DIR/vantu-home/.config/dconf"
}

# The program in a HOME of its own; VANTU_ENV adds variables (NAME=VALUE …).
vantu_start() {
  VANTU_HOME="$DESKTOP_DIR/vantu-home"
  mkdir -p "$VANTU_HOME"
  VANTU_LOG_FILE="$DESKTOP_DIR/vantu.log"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u VANTU_CONSOLE_URL \
    HOME="$VANTU_HOME" NO_COLOR=1 VANTU_LOG="${VANTU_LOG:-vantu_desktop=debug}" ${VANTU_ENV:-} \
    "$VANTU_EXE" "$@" >>"$VANTU_LOG_FILE" 2>&1 &
  VANTU_PID=$!
  _pids+=("$VANTU_PID")
}

# A second launch as the desktop's launcher would run it, with the same HOME; answers its status.
vantu_again() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u VANTU_CONSOLE_URL \
    HOME="$VANTU_HOME" NO_COLOR=1 ${VANTU_ENV:-} "$VANTU_EXE" "$@" >>"$DESKTOP_DIR/vantu-again.log" 2>&1
}

vantu_log_has() { grep -q -- "$1" "$VANTU_LOG_FILE"; }
