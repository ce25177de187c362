#!/usr/bin/env bash
# The desktop entry installer: the entry names the program (quoted when needed), registers the scheme, and a second
# run changes nothing else in the user's mimeapps.list.
set -euo pipefail
script="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$tmp/my apps"
printf '#!/bin/sh\n' > "$tmp/my apps/vantu"; chmod +x "$tmp/my apps/vantu"
printf '[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\nx-scheme-handler/vantu=old.desktop\ntext/html=browser.desktop\n' \
  > "$XDG_CONFIG_HOME/mimeapps.list"

"$script" "$tmp/my apps/vantu" >/dev/null
"$script" "$tmp/my apps/vantu" >/dev/null

entry="$XDG_DATA_HOME/applications/io.vantu.desktop.desktop"
fail() { echo "FAIL: $*"; cat "$entry" "$XDG_CONFIG_HOME/mimeapps.list"; exit 1; }
grep -qxF "Exec=\"$tmp/my apps/vantu\" %u" "$entry" || fail "Exec line"
grep -qxF "MimeType=x-scheme-handler/vantu;" "$entry" || fail "MimeType line"
expected="$(printf '[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\nx-scheme-handler/vantu=io.vantu.desktop.desktop\ntext/html=browser.desktop')"
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$expected" ] || fail "mimeapps.list"

# A fresh user with no list at all.
rm "$XDG_CONFIG_HOME/mimeapps.list"
"$script" "$tmp/my apps/vantu" >/dev/null
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$(printf '[Default Applications]\nx-scheme-handler/vantu=io.vantu.desktop.desktop')" ] || fail "new list"
echo ok
