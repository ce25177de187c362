#!/bin/sh
# Draws the shell's pictures from the SVG sources beside this script and takes the handwriting font from its
# Debian package. Deterministic: the same sources and tools give the same bytes.
# usage: build-art.sh OUT_DIR
set -eu
src=$(cd "$(dirname "$0")" && pwd)
out=$1
font_pkg=/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf
font_copyright=/usr/share/doc/fonts-dancingscript/copyright

mkdir -p "$out/characters" "$out/fonts"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name width height destination
picture() {
  rsvg-convert -w "$2" -h "$3" "$src/$1.svg" -o "$tmp/$1.png"
  cwebp -quiet -q 80 -alpha_q 90 -m 6 "$tmp/$1.png" -o "$4"
}
picture bix 640 640 "$out/characters/bix.webp"
picture wren 480 480 "$out/characters/wren.webp"
picture lyra 480 480 "$out/characters/lyra.webp"
picture universe 1024 1536 "$out/universe.webp"
cp "$src/vantu-symbol.svg" "$out/vantu-symbol.svg"

cp "$font_pkg" "$tmp/font.otf"
woff2_compress "$tmp/font.otf" >/dev/null 2>&1
cp "$tmp/font.woff2" "$out/fonts/caveat-latin.woff2"

# The licence text that travels with the font: the copyright lines and the licence from the package's record.
awk '
  /^License: OFL-1.1/ { inside = 1; next }
  inside && /^ / { line = substr($0, 2); if (line == ".") line = ""; print line; next }
  inside { exit }
' "$font_copyright" > "$out/fonts/OFL-Caveat.txt"
[ -s "$out/fonts/OFL-Caveat.txt" ] || { echo "no licence text in $font_copyright" >&2; exit 1; }
