#!/usr/bin/env bash
# Chord to typing in the palette, p50/p95 over 50 summons, on the real program under openbox on Xvfb, summoned
# from another program's window (bench/palette_summon.py measures).
#   bench/palette_summon.sh [build dir, build/default] [summons, 50]      Aim: p95 at most 120 ms.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/default}")"
export VANTU_EXE="${VANTU_EXE:-$(find "$build" -maxdepth 3 -type f -name vantu -perm -u+x | head -n1)}"
. "$root/tests/desktops/lib.sh"
desktop_start openbox
VANTU_LOG=vantu_desktop=info vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the palette was never made ready"
wait_for 90 vantu_log_has "first window painted" || fail "the first window was never painted"
other_window Notes
python3 "$root/bench/palette_summon.py" "${2:-50}"
