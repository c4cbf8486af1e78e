#!/usr/bin/env bash
# cmake --install into a temporary prefix: the tree it makes, and the installed
# menudesk finding its sample there without --work (no display set).
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in bin/menudesk lib/menudesk/libmenudesk-pg.so lib/menudesk/libmenudesk-script.so lib/menudesk/libmenudesk-passwords.so \
            share/applications/menudesk.desktop share/icons/hicolor/scalable/apps/menudesk.svg \
            share/menudesk/sample/tables.db share/menudesk/sample/LAUNCHER.form share/menudesk/sample/FORMA.form; do
  [ -f "$prefix/$file" ] || { echo "missing: $file" >&2; exit 1; }
done
grep -q '^Icon=menudesk$' "$prefix/share/applications/menudesk.desktop"
grep -q '^Exec=menudesk' "$prefix/share/applications/menudesk.desktop"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/menudesk" menu)
grep -q '^built$' <<<"$out"
grep -q 'item "Form &A"  id 8011' <<<"$out"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/menudesk" --help)
grep -qF "$prefix/share/menudesk/sample" <<<"$help"
# The installed executable finds its script module in the install tree.
shot=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/menudesk" --screenshot "$prefix/shot.png" MYFORM)
grep -qF '"active":"Scripted Form"' <<<"$shot" || { echo "the scripted form did not open: $shot" >&2; exit 1; }
# ... and its password module: a user added to a copy of the sample, and signed in.
cp -r "$prefix/share/menudesk/sample" "$prefix/work"
chmod -R u+w "$prefix/work"
added=$(echo "correct horse" | env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/menudesk" user add ann --codes ABC --password-stdin --work "$prefix/work")
grep -qx "added ann" <<<"$added" || { echo "no user added: $added" >&2; exit 1; }
signed=$(echo "correct horse" | env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/menudesk" --work "$prefix/work" --user ann --password-stdin --screenshot "$prefix/shot.png")
grep -qF '"user":"ann"' <<<"$signed" || { echo "the user did not sign in: $signed" >&2; exit 1; }
echo "install tree ok"
