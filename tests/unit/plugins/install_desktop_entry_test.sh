#!/usr/bin/env bash
# The desktop entry installer: the entry names the program (quoted when needed) and the icon, which lands in the
# user's icon theme in every size given; the desktop search provider's file lands beside it; it registers the
# scheme, and a second run changes nothing else in the user's mimeapps.list.
set -euo pipefail
script="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$tmp/my apps"
printf '#!/bin/sh\n' > "$tmp/my apps/vantu"; chmod +x "$tmp/my apps/vantu"
icons="$tmp/build/icons/hicolor"
mkdir -p "$icons/32x32/apps" "$icons/scalable/apps"
printf 'png' > "$icons/32x32/apps/io.vantu.desktop.png"
printf '<svg/>' > "$icons/scalable/apps/io.vantu.desktop.svg"
printf 'other' > "$icons/32x32/apps/unrelated.png"
printf '[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\nx-scheme-handler/vantu=old.desktop\ntext/html=browser.desktop\n' \
  > "$XDG_CONFIG_HOME/mimeapps.list"

"$script" "$tmp/my apps/vantu" "$icons" >/dev/null
"$script" "$tmp/my apps/vantu" "$icons" >/dev/null

entry="$XDG_DATA_HOME/applications/io.vantu.desktop.desktop"
fail() { echo "FAIL: $*"; cat "$entry" "$XDG_CONFIG_HOME/mimeapps.list"; exit 1; }
grep -qxF "Exec=\"$tmp/my apps/vantu\" %U" "$entry" || fail "Exec line"
grep -qxF "MimeType=x-scheme-handler/vantu;" "$entry" || fail "MimeType line"
grep -qxF "Icon=io.vantu.desktop" "$entry" || fail "Icon line"
# The desktop matches our windows to the entry by their class, and waits for the window a launch brings forward.
grep -qxF "StartupWMClass=io.vantu.desktop" "$entry" || fail "StartupWMClass line"
grep -qxF "StartupNotify=true" "$entry" || fail "StartupNotify line"
theme="$XDG_DATA_HOME/icons/hicolor"
[ "$(cat "$theme/32x32/apps/io.vantu.desktop.png")" = png ] || fail "32x32 icon"
[ "$(cat "$theme/scalable/apps/io.vantu.desktop.svg")" = "<svg/>" ] || fail "scalable icon"
[ ! -e "$theme/32x32/apps/unrelated.png" ] || fail "a file that is not the icon was installed"
provider="$XDG_DATA_HOME/gnome-shell/search-providers/io.vantu.desktop.search-provider.ini"
grep -qxF "DesktopId=io.vantu.desktop.desktop" "$provider" || fail "search provider's entry"
grep -qxF "BusName=io.vantu.desktop.SearchProvider" "$provider" || fail "search provider's bus name"
expected="$(printf '[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\nx-scheme-handler/vantu=io.vantu.desktop.desktop\ntext/html=browser.desktop')"
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$expected" ] || fail "mimeapps.list"

# A fresh user with no list at all.
rm "$XDG_CONFIG_HOME/mimeapps.list"
"$script" "$tmp/my apps/vantu" "$icons" >/dev/null
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$(printf '[Default Applications]\nx-scheme-handler/vantu=io.vantu.desktop.desktop')" ] || fail "new list"
echo ok
