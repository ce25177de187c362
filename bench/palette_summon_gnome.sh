#!/usr/bin/env bash
# Chord to palette with the keyboard on GNOME Shell, on Xorg and on Wayland in one run (the GNOME fixture), from
# another program's window: the time from the chord's press inside the shell (its own clock, read where the press is
# made) until the X input focus is in the palette's window (the program runs on XWayland in the Wayland session).
# On Wayland the chord is a custom keybinding that gnome-settings-daemon runs: it starts vantu-launch, which hands
# the press to the running program. The fixture's D-Bus round trip is outside the figure.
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
def press_at(*keys):
    """Presses and releases the keys through the shell's virtual keyboard (made by the fixture's first key call);
    returns the press's time on the monotonic clock, which this process reads too."""
    names = ", ".join(f"Clutter.KEY_{k}" for k in keys)
    js = (f"(() => {{ const Clutter = imports.gi.Clutter, GLib = imports.gi.GLib; const kb = global._fixtureKeyboard;"
          f" const vals = [{names}]; const t0 = GLib.get_monotonic_time(); let t = t0;"
          f" for (const v of vals) kb.notify_keyval(t++, v, Clutter.KeyState.PRESSED);"
          f" for (const v of vals.slice().reverse()) kb.notify_keyval(t++, v, Clutter.KeyState.RELEASED);"
          f" return String(t0); }})()")
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
                          "--method", "org.gnome.Shell.Eval", js], check=True, capture_output=True, text=True).stdout
    # (true, '"123"')
    return int(out.split("'")[1].strip('"')) / 1e6
def until(cond, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(0.002)
    return None
other = focus()
press("shift")  # the fixture makes its virtual keyboard on its first key call
times = []
for i in range(summons + 1):
    pressed = press_at("Control_L", "space")
    if not until(lambda: focus() not in (other, 0, 1)):
        sys.exit("the palette did not take the keyboard")
    took = (time.monotonic() - pressed) * 1000
    if i > 0:  # the first summon loads the page
        times.append(took)
    time.sleep(0.3)
    press_at("Escape")
    if not until(lambda: focus() == other):
        sys.exit("the keyboard did not come back")
    time.sleep(0.3)
print(f"summons {' '.join(f'{t:.0f}' for t in times)}", file=sys.stderr)
print(f"{statistics.median(times):.0f}")
PY
