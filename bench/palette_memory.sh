#!/usr/bin/env bash
# The palette over many shows, on the real program under openbox on Xvfb: the first show's chord to keyboard soon
# after the first window's page has painted, then the anonymous memory (PSS) of each of the program's processes
# every 10 of 100 shows (bench/palette_memory.py measures).
#   bench/palette_memory.sh [build dir, build/default] [shows, 100]
#   Aims: first show at most 250 ms; each process's anonymous PSS flat over the shows.
# Set LIBGL_ALWAYS_SOFTWARE=1 to measure with the software rasteriser.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/default}")"
export VANTU_EXE="${VANTU_EXE:-$(find "$build" -maxdepth 3 -type f -name vantu -perm -u+x | head -n1)}"
. "$root/tests/desktops/lib.sh"
desktop_start openbox
vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the palette was never made ready"
wait_for 90 vantu_log_has "first window painted" || fail "the first window was never painted"
# The user's window comes up (about a second) and takes the keyboard; the first chord follows at once.
other_window Notes
python3 "$root/bench/palette_memory.py" "$VANTU_PID" "${2:-100}"
