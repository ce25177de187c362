#!/usr/bin/env bash
# scripts/run on a machine without a display: it starts a virtual display, says which, and the program runs there.
set -euo pipefail
run="$1"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$run" /usr/bin/printenv DISPLAY)"
fail() { echo "FAIL: $*"; printf '%s\n' "$out"; exit 1; }
said="$(printf '%s\n' "$out" | sed -n 's/^started virtual display \(:[0-9][0-9]*\) .*/\1/p')"
[ -n "$said" ] || fail "no display named"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "$said" ] || fail "the program ran elsewhere than the display named"
echo ok
