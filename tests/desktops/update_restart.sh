#!/usr/bin/env bash
# A self-update's restart runs the program that now lies at the installed path, without the first launch's
# arguments. The program is installed into a prefix of its own (cmake --install, which writes the marker the
# updater looks for); a roll-back due at start swaps the prefix for a "new" program, a script that notes how it
# was started and then runs the real one.
source "$(dirname "$0")/lib.sh"

command -v cmake >/dev/null || skip "cmake is not installed"
desktop_start "${1:-openbox}"

# The application's own prefix under the install root, as the package lays it out.
root="$DESKTOP_DIR/root"
prefix="$root/lib/vantu"
cmake --install "$(dirname "$VANTU_EXE")/.." --prefix "$root" >"$DESKTOP_DIR/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 5 "$DESKTOP_DIR/install.log")"
[ -x "$prefix/bin/vantu" ] || fail "the install has no bin/vantu"
[ -f "$prefix/share/io.vantu.desktop/installed" ] || fail "the install has no installed marker"

real="$DESKTOP_DIR/real-vantu"
cp "$prefix/bin/vantu" "$real"
version=$(sed -n 's/^project(vantu_desktop VERSION \([^ ]*\).*/\1/p' "$DESKTOPS_ROOT/../../CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"

# The version on probation failed to start three times: this start rolls back to the backup and restarts.
VANTU_HOME="$DESKTOP_DIR/vantu-home"
data="$VANTU_HOME/.local/share/io.vantu.desktop"
backup="$data/app-update/backup/prefix"
mkdir -p "$backup/bin" "$backup/share/io.vantu.desktop"
cp "$prefix/share/io.vantu.desktop/installed" "$backup/share/io.vantu.desktop/"
ran="$DESKTOP_DIR/new-program-ran"
cat >"$backup/bin/vantu" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$ran"
exec "$real" "\$@"
SCRIPT
chmod 755 "$backup/bin/vantu"
cat >"$data/app-update/pending.json" <<JSON
{"version": "$version", "previousVersion": "0.0.1", "bundle": "$prefix", "backup": "$backup", "attempts": 3}
JSON

VANTU_EXE="$prefix/bin/vantu" vantu_start "vantu://palette?q=first-launch"
wait_for 60 test -s "$ran" || fail "the program at the installed path did not run after the roll-back"
[ "$(cat "$ran")" = "0" ] || fail "the restart replayed arguments: $(tr '\n' ' ' <"$ran")"
# The same process now runs the real program again, started from the swapped prefix.
runs_real() { [ "$(readlink "/proc/$VANTU_PID/exe")" = "$real" ]; }
started_twice() { [ "$(grep -c 'vantu desktop starting' "$VANTU_LOG_FILE")" -ge 2 ]; }
wait_for 60 runs_real || fail "the new program is not running"
wait_for 60 started_twice || fail "no second start logged"
[ ! -e "$data/app-update/pending.json" ] || fail "pending.json is still there after the roll-back"
[ "$(cat "$data/app-update/rejected" 2>/dev/null)" = "$version" ] || fail "the rolled-back version was not marked rejected"
echo "PASSED"
