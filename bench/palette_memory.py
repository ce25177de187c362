#!/usr/bin/env python3
"""The palette over many shows, timed and weighed from outside as a user and the system see it: the palette chord is
pressed (XTest) and the time until the palette has the keyboard is taken for the first show, which comes as soon as
another program's window has come up after the first window's page has painted; then the palette is shown and put
away again and again, each chord pressed from that other window once the palette is off screen (its window's map
state, not a guess from who has the keyboard) and timed to the keyboard too (the top-level window that holds the
input focus: GTK puts the focus on a child window of its own), and every 10 shows the anonymous memory (Pss_Anon
of /proc/PID/smaps_rollup) of each process of the program's tree is read.

Run by hand:  bench/palette_memory.sh build/default      Aims: first show at most 250 ms; memory flat over the shows.
Arguments: the program's process id, the number of shows (100).
"""
import os
import sys
import time

from xkeys import focus, key, viewable, wait


def tree(root):
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            pass
    members, grew = {root}, True
    while grew:
        grew = False
        for pid, ppid in parents.items():
            if ppid in members and pid not in members:
                members.add(pid)
                grew = True
    return sorted(members)


def anon_pss_mib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss_Anon:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def weigh():
    return {pid: anon_pss_mib(pid) for pid in tree(program)}


program = int(sys.argv[1])
shows = int(sys.argv[2]) if len(sys.argv) > 2 else 100
other = focus()
start = time.monotonic()
key("Control_L", "space")
palette = wait(lambda: focus() if focus() != other else None, timeout=30)
if not palette:
    sys.exit("the palette did not take the keyboard")
first = (time.monotonic() - start) * 1000
key("Control_L", "space")
wait(lambda: not viewable(palette))
time.sleep(2)  # the other panels' pages load meanwhile
rows = [(0, weigh())]
missed = not_shown = 0
to_keyboard = []
load = [os.getloadavg()[0]]
for i in range(1, shows + 1):
    # As a user: each chord comes from their own window, with the palette put away.
    wait(lambda: focus() == other and not viewable(palette))
    pressed = time.monotonic()
    key("Control_L", "space")
    if wait(lambda: focus() == palette):
        to_keyboard.append((time.monotonic() - pressed) * 1000)
        time.sleep(0.15)
    elif viewable(palette):
        missed += 1  # on screen without the keyboard; put away by its chord below
    else:
        not_shown += 1
    if viewable(palette):
        key("Control_L", "space")
    wait(lambda: not viewable(palette))
    if i % 10 == 0:
        time.sleep(1)
        rows.append((i, weigh()))
load.append(os.getloadavg()[0])

print(f"first show, chord to keyboard: {first:.0f} ms (aim: 250 ms)")
print(f"shows on screen without the keyboard within 5 s: {missed} of {shows}")
print(f"chords that showed nothing within 5 s: {not_shown} of {shows}")
if to_keyboard:
    ms = sorted(to_keyboard)
    print(f"the other shows, chord to keyboard: median {ms[len(ms) // 2]:.0f} ms, "
          f"p95 {ms[min(len(ms) - 1, int(0.95 * len(ms)))]:.0f} ms, max {ms[-1]:.0f} ms")
print(f"load average (1 min) before and after the shows: {load[0]:.1f}, {load[1]:.1f}")
pids = sorted({pid for _, r in rows for pid in r})
print("anonymous PSS, MiB, after N shows:")
print("  shows " + " ".join(f"{name(p)[:15] + ' ' + str(p):>24s}" for p in pids) + "      tree")
for shows_done, r in rows:
    cells = [r.get(p) for p in pids]
    total = sum(c for c in cells if c is not None)
    print(f"  {shows_done:5d} " + " ".join(f"{c:24.1f}" if c is not None else f"{'-':>24s}" for c in cells) +
          f" {total:9.1f}")
