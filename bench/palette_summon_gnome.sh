#!/usr/bin/env bash
# Chord to palette with the keyboard on GNOME Shell, on Xorg and on Wayland in one run (the GNOME fixture), from
# another program's window: the chord is pressed through the shell, then the time until the X input focus is in
# the palette's window (the program runs on XWayland in the Wayland session). On Wayland the chord is a custom
# keybinding that gnome-settings-daemon runs: it starts vantu-launch, which hands the press to the running program.
# The fixture's own key call is inside every figure, the same on both.
#   bench/palette_summon_gnome.sh [build dir, build/default] [summons, 12]      Aim: Wayland median ≤ 1.3 × Xorg.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" != --one ]; then
  build="$(realpath "${1:-$root/build/default}")"
  export VANTU_EXE="${VANTU_EXE:-$build/src/vantu}"
  x=$(bash "$0" --one gnome-x11 "${2:-12}" | tail -n1) && [ -n "$x" ] || { echo "the Xorg run failed"; exit 1; }
  w=$(bash "$0" --one gnome-wayland "${2:-12}" | tail -n1) && [ -n "$w" ] || { echo "the Wayland run failed"; exit 1; }
  echo "gnome-x11      median ${x} ms"
  echo "gnome-wayland  median ${w} ms"
  awk -v x="$x" -v w="$w" 'BEGIN { printf "wayland / x11  %.2f (aim 1.3)\n", w / x }'
  exit 0
fi
kind=$2 summons=$3
. "$root/tests/desktops/lib.sh"
desktop_start "$kind"
[ "$kind" = gnome-wayland ] && gnome_media_keys
vantu_start
wait_for 90 vantu_log_has "panel ready" || fail "the palette was never made ready"
wait_for 90 vantu_log_has "first window painted" || fail "the first window was never painted"
other_window Notes >&2
PYTHONPATH="$root/bench" python3 - "$DESKTOPS_ROOT/gnome-shell/gnome-session" "$summons" <<'PY'
import statistics, subprocess, sys, time
from xkeys import focus
fixture, summons = sys.argv[1], int(sys.argv[2])
def press(chord):
    subprocess.run([fixture, "key", chord], check=True, stdout=subprocess.DEVNULL)
def until(cond, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(0.002)
    return None
other = focus()
# The fixture's key call alone (a Shift press that nothing takes), inside every figure below.
calls = []
for _ in range(5):
    start = time.monotonic()
    press("shift")
    calls.append((time.monotonic() - start) * 1000)
print(f"key call alone median {statistics.median(calls):.0f} ms", file=sys.stderr)
times = []
for i in range(summons + 1):
    start = time.monotonic()
    press("ctrl+space")
    if not until(lambda: focus() not in (other, 0, 1)):
        sys.exit("the palette did not take the keyboard")
    took = (time.monotonic() - start) * 1000
    if i > 0:  # the first summon loads the page
        times.append(took)
    time.sleep(0.3)
    press("Escape")
    if not until(lambda: focus() == other):
        sys.exit("the keyboard did not come back")
    time.sleep(0.3)
print(f"{statistics.median(times):.0f}")
PY
