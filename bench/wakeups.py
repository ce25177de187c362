#!/usr/bin/env python3
"""Who wakes at rest: every thread of a process tree, its wake-ups a second and its CPU, over a span.

Run by hand beside a running program:
  bench/wakeups.py PID [--seconds 40] [--all]
For each process of the tree under PID (the process itself, its children and theirs), each thread with its name:
context switches a second (voluntary / involuntary, from /proc/PID/task/TID/status) and the CPU it ran (from
/proc/PID/task/TID/schedstat, in % of a core). Threads that did not wake are left out unless --all. Threads that
ended during the span are not seen; the totals per process (utime + stime of /proc/PID/stat, ended threads
included) are printed beside them.
"""
import os
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def proc_stat(pid):
    raw = read(f"/proc/{pid}/stat")
    if raw is None:
        return None
    rest = raw[raw.rindex(")") + 2:].split()
    return int(rest[1]), int(rest[11]) + int(rest[12])


def tree(root):
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = proc_stat(int(name))
            if s:
                parents[int(name)] = s[0]
    members, frontier = [root], [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in members:
                members.append(pid)
                frontier.append(pid)
    return members


def threads(pid):
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        status, sched, comm = read(base + "/status"), read(base + "/schedstat"), read(base + "/comm")
        if status is None or sched is None:
            continue
        fields = dict(line.split(":\t", 1) for line in status.splitlines() if ":\t" in line)
        out[int(tid)] = (
            (comm or "?").strip(),
            int(fields.get("voluntary_ctxt_switches", "0")),
            int(fields.get("nonvoluntary_ctxt_switches", "0")),
            int(sched.split()[0]),
        )
    return out


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    root = int(args[0])
    seconds = float(args[args.index("--seconds") + 1]) if "--seconds" in args else 40.0
    show_all = "--all" in args
    pids = tree(root)
    before = {pid: (threads(pid), proc_stat(pid)) for pid in pids}
    comm = {pid: (read(f"/proc/{pid}/comm") or "?").strip() for pid in pids}
    t0 = time.monotonic()
    time.sleep(seconds)
    span = time.monotonic() - t0
    after = {pid: (threads(pid), proc_stat(pid)) for pid in pids}
    load = read("/proc/loadavg").split()[:3]
    print(f"over {span:.1f} s, load {' '.join(load)}")
    total = 0.0
    for pid in pids:
        (t_before, s_before), (t_after, s_after) = before[pid], after[pid]
        if s_before is None or s_after is None:
            continue
        cpu = 100.0 * (s_after[1] - s_before[1]) / TICK / span
        total += cpu
        print(f"\n{pid} {comm[pid]}: {cpu:.3f} % of a core (process, ended threads included)")
        rows = []
        for tid, (name, vol, invol, run) in t_after.items():
            b = t_before.get(tid, (name, 0, 0, 0))
            wakes = (vol - b[1] + invol - b[2]) / span
            cpu_t = 100.0 * (run - b[3]) / 1e9 / span
            if wakes > 0 or show_all:
                rows.append((wakes, tid, name, (vol - b[1]) / span, (invol - b[2]) / span, cpu_t))
        for wakes, tid, name, vol, invol, cpu_t in sorted(rows, reverse=True):
            print(f"  {tid:>8} {name:<18} {wakes:7.2f}/s (vol {vol:6.2f} invol {invol:5.2f})  {cpu_t:6.3f} %")
    print(f"\ntree: {total:.3f} % of a core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
