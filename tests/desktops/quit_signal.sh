#!/usr/bin/env bash
# A signal ends the program the way its own quit does: the shortcut service lets go of its chords, the log ends
# with the quit, and the instance's socket is gone.
#   quit_signal.sh openbox   SIGINT, as Ctrl+C in the terminal of `make run` sends it: a clean quit in the log
#   quit_signal.sh kde       SIGTERM: afterwards Control+Space reaches the program in front instead of being
#                            swallowed by kglobalaccel for a component that is gone
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
kind=${1:?desktop}
case "$kind" in
  openbox) signal=INT ;;
  kde) signal=TERM; command -v xev >/dev/null || skip "xev is not installed" ;;
  *) fail "no case for $kind" ;;
esac
desktop_start "$kind"

vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the program did not come up"
if [ "$kind" = kde ]; then
  wait_for 30 bash -c "'$DESKTOPS_ROOT/kde/kde-session' shortcut-owner ctrl+space | grep -q '^vantu'" ||
    fail "kglobalaccel does not hold Control+Space for vantu"
fi

kill -"$signal" "$VANTU_PID"
gone() { [ ! -e "/proc/$VANTU_PID" ] || grep -q '^State:.*Z' "/proc/$VANTU_PID/status"; }
wait_for 60 gone || fail "vantu did not end after SIG$signal"
status=0
wait "$VANTU_PID" || status=$?
[ "$status" -eq 0 ] || fail "vantu ended with status $status after SIG$signal"
vantu_log_has "quitting on a signal signal=\"SIG$signal\"" || fail "the signal did not reach the quit"
vantu_log_has 'vantu desktop stopped code=0' || fail "no clean quit in the log"
[ ! -e "$XDG_RUNTIME_DIR/io.vantu.desktop/instance/instance.sock" ] || fail "the instance's socket was left behind"

if [ "$kind" = kde ]; then
  # Another program in front, on Xwayland, printing the keys it gets.
  background xev -event keyboard -name vantu-keys >"$DESKTOP_DIR/xev.out" 2>/dev/null
  wait_for 20 bash -c "$(declare -f _fixture _kde desktop_focused focused_title fail); \
    DESKTOP_KIND=$DESKTOP_KIND DESKTOPS_ROOT=$DESKTOPS_ROOT; [ \"\$(focused_title)\" = 'vantu-keys' ]" ||
    fail "the key printer did not take the keyboard: $(desktop_focused)"
  desktop_key ctrl+space
  wait_for 20 grep -q 'keysym 0x20, space' "$DESKTOP_DIR/xev.out" ||
    fail "Control+Space did not reach the program in front: $("$DESKTOPS_ROOT/kde/kde-session" shortcut-owner ctrl+space)"
fi
echo "PASSED: SIG$signal on $kind"
