#!/usr/bin/env python3
"""CPU of the program's whole process tree while its first window stands open and focused, untouched.

Run by hand on an X display with a window manager, e.g.
  LIBGL_ALWAYS_SOFTWARE=1 scripts/with-xvfb sh -c 'openbox & exec bench/setup_window_cpu.py build/default/src/vantu'
Each start uses a fresh temporary HOME (a first use: the set-up window). It reports, in % of one core:
  focused      the first --active seconds after the window is given the focus
  rested       --active seconds starting 70 s after the focus (the decorative loops rest after a minute)
  unfocused    --active seconds with the focus on another window
Options: --active SECONDS (default 20), --label TEXT, --focused-only (the first figure alone).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def stat(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            raw = f.read()
    except OSError:
        return None
    rest = raw[raw.rindex(")") + 2:].split()
    # ppid; utime + stime (ended threads included) + cutime + cstime (children it reaped)
    return int(rest[1]), sum(int(v) for v in rest[11:15])


def tree(root):
    procs = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = stat(int(name))
            if s:
                procs[int(name)] = s
    members, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, _) in procs.items():
            if ppid == parent and pid not in members:
                members.add(pid)
                frontier.append(pid)
    return {pid: procs[pid][1] for pid in members if pid in procs}


def cpu_percent(root, seconds):
    before = tree(root)
    time.sleep(seconds)
    after = tree(root)
    # A process that ended meanwhile counts in its reaper's children's time, whole: what it had spent before is
    # taken off again.
    used = sum(t - before.get(pid, 0) for pid, t in after.items())
    used -= sum(t for pid, t in before.items() if pid not in after)
    return 100.0 * used / TICK / seconds


def window_of(pid, timeout=60, by=None):
    deadline = time.time() + timeout
    query = by or ["--pid", str(pid)]
    while time.time() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", *query], capture_output=True, text=True)
        ids = out.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def main():
    args = sys.argv[1:]
    active, label, focused_only = 20, "", False
    program = None
    while args:
        a = args.pop(0)
        if a == "--active":
            active = int(args.pop(0))
        elif a == "--focused-only":
            focused_only = True
        elif a == "--label":
            label = args.pop(0)
        else:
            program = a
    if not program:
        print(__doc__, file=sys.stderr)
        return 2
    home = tempfile.mkdtemp(prefix="vantu-setup-cpu-")
    env = dict(os.environ, NO_AT_BRIDGE="1")
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        os.makedirs(os.path.join(home, sub), mode=0o700)
        env[key] = os.path.join(home, sub)
    other = (subprocess.Popen(["xmessage", "-geometry", "+900+700", "another program"], env=env)
             if shutil.which("xmessage") else None)
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        win = window_of(proc.pid)
        if not win:
            print("no window within 60 s", file=sys.stderr)
            return 1
        time.sleep(5)  # the splash and the first scene settle
        subprocess.run(["xdotool", "windowactivate", "--sync", win], capture_output=True)
        focused_at = time.time()
        focused = cpu_percent(proc.pid, active)
        if focused_only:
            print(f"{label or program}: focused {focused:.1f} % of a core (load {os.getloadavg()[0]:.1f})")
            return 0
        time.sleep(max(0, focused_at + 70 - time.time()))
        rested = cpu_percent(proc.pid, active)
        unfocused = -1.0
        if other:
            other_win = window_of(other.pid, 10, ["--class", "xmessage"])
            if other_win:
                subprocess.run(["xdotool", "windowactivate", "--sync", other_win], capture_output=True)
                time.sleep(2)
                unfocused = cpu_percent(proc.pid, active)
        print(f"{label or program}: focused {focused:.2f} %, rested (70 s on) {rested:.2f} %, "
              f"unfocused {unfocused:.2f} % of a core (the set-up window paints only what changed; "
              f"load {os.getloadavg()[0]:.1f})")
    finally:
        os.killpg(proc.pid, 15)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
        if other:
            other.terminate()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
