#!/usr/bin/env bash
# The clipboard history on a Wayland session while a Wayland program has the keyboard: each copy made there is
# in the history at once (not one copy late, not only once an X11 window is active).
#   clipboard_wayland.sh kde
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v wl-copy >/dev/null || skip "wl-clipboard is not installed"
desktop_start "${1:-kde}"

vantu_start
wait_for 90 vantu_log_has "first window painted" || fail "the first window was never painted"
vantu_log_has "through data-control" || fail "the history does not follow the compositor's clipboard"
# A Wayland program in front, as when the user copies there.
other_window Notes
[ "$(desktop_focused | jq -r '.client // "wayland"')" = wayland ] || skip "the other program did not run on Wayland"

history="$VANTU_HOME/.local/share/io.vantu.desktop/clipboard/history.json"
newest() { jq -r '.[0].text // empty' "$history" 2>/dev/null; }
for text in "첫 복사 $$" "second copy $$" "셋째 $$"; do
  background wl-copy --foreground -- "$text"
  wait_for 20 bash -c "[ \"\$(jq -r '.[0].text // empty' '$history' 2>/dev/null)\" = '$text' ]" ||
    fail "the copy '$text' is not the history's newest (it holds '$(newest)')"
done
echo "PASSED"
