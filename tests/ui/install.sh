#!/usr/bin/env bash
# Installs the build into a temporary prefix with DESTDIR, checks the
# installed layout (program, resources, desktop entry, icons, AppStream
# metadata, no developer tools), validates the desktop entry and the
# metadata, then starts the installed program under Xvfb with a fixture home
# until its window shows, and quits it.
set -euo pipefail
build="$1"; smoke="$2"; id="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix=/opt/tessary
DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" > "$work/install.log"
root="$work/stage$prefix"
status=0
for f in bin/tessary share/tessary/CleanRules.json share/tessary/l10n/en/app.json \
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$id.svg" "share/icons/hicolor/256x256/apps/$id.png"; do
  [ -f "$root/$f" ] || { echo "install: $f is missing"; status=1; }
done
for f in bin/tessary-cli bin/tessary-screens bin/tessary-brand-icon; do
  [ ! -e "$root/$f" ] || { echo "install: the developer tool $f is installed"; status=1; }
done
# The PNG is 256 px square: width and height are the big-endian words at
# bytes 16 and 20 of its header.
size="$(od -An -tu1 -j16 -N8 "$root/share/icons/hicolor/256x256/apps/$id.png" | tr -s ' ' | sed 's/^ //')"
[ "$size" = "0 0 1 0 0 0 1 0" ] || { echo "install: the PNG icon is not 256x256 ($size)"; status=1; }
desktop-file-validate "$root/share/applications/$id.desktop" || { echo "install: desktop entry invalid"; status=1; }
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" ||
  { echo "install: AppStream metadata invalid"; status=1; }
[ "$status" -eq 0 ] || exit "$status"
# The installed program finds its resources beside itself.
TESSARY_RESOURCES= "$smoke" "$root/bin/tessary"
