#!/usr/bin/env bash
# The palette, the recording indicator and the work island on a desktop whose compositor shows what lies behind
# them, read back from the desktop's own screenshots by pixels (PanelsDrawingE2E, given as the second argument):
# no black band or box at their edges, no dark halo around the islands, the palette as opaque as its text needs.
# The pictures are kept in the build's screenshots folder.
#   panels_drawing.sh gnome-x11|kde PANELS_DRAWING_E2E
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
drawing=${2:?the PanelsDrawingE2E program}
desktop_start "$1"
# A desktop of one known colour behind the panels, and no notification banner over the islands' place.
case "$1" in
  gnome-*)
    G="$DESKTOPS_ROOT/gnome-shell/gnome-session"
    gsettings set org.gnome.desktop.background picture-uri ''
    gsettings set org.gnome.desktop.background color-shading-type solid
    gsettings set org.gnome.desktop.background primary-color '#3a6ea5'
    "$G" eval "Main.messageTray.getSources().forEach(s => s.destroy()); true" >/dev/null
    shot="$G screenshot" ;;
  kde)
    gdbus call --session --dest org.kde.plasmashell --object-path /PlasmaShell \
      --method org.kde.PlasmaShell.evaluateScript "desktops().forEach(d => { d.wallpaperPlugin = 'org.kde.color';
        d.currentConfigGroup = ['Wallpaper', 'org.kde.color', 'General']; d.writeConfig('Color', '#3a6ea5'); })" \
      >/dev/null || fail "the wallpaper could not be set"
    shot="$DESKTOPS_ROOT/kde/kde-session screenshot" ;;
  *) fail "no desktop test of the panels on $1" ;;
esac
# The pictures are named after the desktop (gnome-*.png, kde-*.png).
VANTU_PANELS_DESKTOP=${1%%-*} VANTU_PANELS_SCREENSHOT="$shot" \
  "$drawing" --gtest_filter='PanelsDrawingE2E.OnTheDesktop*' || fail "the panels did not draw cleanly on $1"
echo "ok: the panels draw cleanly on $1"
