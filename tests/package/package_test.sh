#!/usr/bin/env bash
# The Debian package: built from the tree, its contents where the desktop looks for them, lintian without errors,
# and the program started from an unpacked copy (first instance up, a second launch hands over).
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/vantu-desktop_*.deb)

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
missing=0
while read -r path; do
  grep -qxF "$path" "$work/contents" || { echo "missing from the package: $path"; missing=1; }
done <<'TABLE'
/usr/bin/vantu
/usr/lib/vantu/bin/vantu
/usr/lib/vantu/bin/vantu-launch
/usr/lib/vantu/lib/vantu-text-recognition.so
/usr/lib/vantu/lib/vantu-calendar.so
/usr/lib/vantu/lib/vantu-audio.so
/usr/lib/vantu/share/io.vantu.desktop/installed
/usr/share/applications/io.vantu.desktop.desktop
/usr/share/icons/hicolor/scalable/apps/io.vantu.desktop.svg
/usr/share/icons/hicolor/48x48/apps/io.vantu.desktop.png
/usr/share/icons/hicolor/256x256/apps/io.vantu.desktop.png
/usr/share/polkit-1/actions/io.vantu.desktop.policy
/usr/share/gnome-shell/search-providers/io.vantu.desktop.search-provider.ini
/usr/share/dbus-1/services/io.vantu.desktop.SearchProvider.service
/usr/share/metainfo/io.vantu.desktop.metainfo.xml
/usr/share/doc/vantu-desktop/copyright
/usr/share/doc/vantu-desktop/changelog.gz
/usr/share/man/man1/vantu.1.gz
TABLE
[ "$missing" -eq 0 ] || exit 1

dpkg-deb -x "$deb" "$work/root"
entry="$work/root/usr/share/applications/io.vantu.desktop.desktop"
for line in "Exec=vantu %U" "MimeType=x-scheme-handler/vantu;" "StartupNotify=true"; do
  grep -qxF "$line" "$entry" || { echo "the desktop entry lacks \"$line\""; cat "$entry"; exit 1; }
done
grep -qx "Exec=/usr/lib/vantu/bin/vantu" "$work/root/usr/share/dbus-1/services/io.vantu.desktop.SearchProvider.service" ||
  { echo "the search provider's bus activation names another program"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 maim tesseract-ocr-kor xdg-utils; do
  [[ "$depends" == *"$dep"* ]] || { echo "Depends lacks $dep: $depends"; exit 1; }
done

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors"; exit 1; }
fi
appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.vantu.desktop.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; exit 1; }

# The unpacked program counts itself as installed (its prefix carries the marker) and starts.
"$root/scripts/asan-startup-check" "$work/root/usr/bin/vantu"

if busctl --system status org.freedesktop.PolicyKit1 >/dev/null 2>&1; then
  echo "polkit answers on the system bus: the owner check can reach it once the package is installed"
else
  echo "no polkit on a system bus here: the owner check against the installed action is not exercised"
fi
