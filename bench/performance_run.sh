#!/usr/bin/env bash
# Every figure of docs/performance.md's cost table in one run, one tool after the other (never two at once, so that
# they do not load each other), each on its own private Xvfb with Mesa's software rasteriser:
#   bench/performance_run.sh [build dir, build/default] [output dir, a new temporary one]
# Needs the prototype built beside it for the start and memory comparison:
#   cmake -S <prototype> -B /tmp/proto && cmake --build /tmp/proto      (or set VANTU_PROTOTYPE=<its app>)
# Each tool's whole output goes to <output dir>/<tool>.log; the load average before each tool to load.log. Run it on
# a quiet machine: a figure is only as fair as the load it was taken under.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build/default}")"
out="${2:-$(mktemp -d /tmp/vantu-performance.XXXXXX)}"
mkdir -p "$out"
prototype="${VANTU_PROTOTYPE:-/tmp/proto/app}"
export LIBGL_ALWAYS_SOFTWARE=1
xvfb="$root/scripts/with-xvfb"
program="$build/src/vantu"
[ -x "$program" ] || program="$(find "$build" -maxdepth 3 -type f -name vantu -perm -u+x | head -n1)"

cmake --build "$build" --target vantu first_use_cost console_repaint_cost work_island_cost call_island_cost \
  voice_bench gadget_cost log_bench >"$out/build.log" 2>&1 || { echo "build failed: $out/build.log" >&2; exit 1; }

failed=0
run() {
  local name="$1"
  shift
  echo "$(date +%T) $name: load $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/load.log"
  if ! "$@" >"$out/$name.log" 2>&1; then
    echo "  $name failed (see $out/$name.log)" >&2
    failed=1
  fi
}

if [ -x "$prototype" ]; then
  run first_use_cost "$xvfb" "$build/bench/gtk/first_use_cost" --both-modes --wm --no-bare --idle 0 --runs 5 \
    --program "$program" --reference "$prototype"
else
  echo "no prototype at $prototype: start and memory are not compared" | tee -a "$out/load.log"
fi
run setup_window_cpu "$xvfb" sh -c "openbox & exec '$root/bench/setup_window_cpu.py' --active 60 '$program'"
run console_repaint_cost "$xvfb" "$build/bench/gtk/console_repaint_cost" --seconds 20
run console_repaint_cost_composited "$xvfb" "$build/bench/gtk/console_repaint_cost" --seconds 20 --composited
run work_island_cost "$xvfb" "$build/bench/gtk/work_island_cost" --seconds 10 --rounds 3
run call_island_cost "$xvfb" "$build/bench/gtk/call_island_cost" --seconds 10 --rounds 3
run voice_bench "$xvfb" "$build/bench/gtk/voice_bench" --seconds 10 --rounds 3
run gadget_cost "$xvfb" "$build/bench/gtk/gadget_cost" --seconds 30
run palette_memory "$root/bench/palette_memory.sh" "$build" 20
run log_bench "$build/bench/log_bench"

echo "logs in $out"
exit $failed
