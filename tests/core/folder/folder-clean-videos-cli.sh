#!/bin/sh
# The developer tool's folder cleanup of a video: with the delete-originals
# policy a 1080p H.264 clip becomes a smaller 720p HEVC file tagged hvc1
# under its own name, counted as permanently deleted, with nothing in the
# Trash and no scratch file, backup or pending note left behind.
# folder-clean-videos-cli.sh CLI CLIP
set -eu
cli=$1
clip=$2
. "$(dirname "$0")/folder-cli-fixture.sh"
cp "$clip" "$tmp/f/clip.mp4"
before=$(stat -c %s "$tmp/f/clip.mp4")
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --videos --yes --delete-originals $roots >"$tmp/out.json"
grep -q '"processed":1' "$tmp/out.json"
grep -q '"permanentlyDeletedVideoOriginals":1' "$tmp/out.json"
grep -q '"failed":\[\]' "$tmp/out.json"
after=$(stat -c %s "$tmp/f/clip.mp4")
[ "$after" -lt "$before" ]
grep -q "\"freedBytes\":$((before - after))[,}]" "$tmp/out.json"
[ "$(ls -A "$tmp/f")" = "clip.mp4" ]
[ ! -e "$tmp/data/Trash/files" ] || [ -z "$(ls -A "$tmp/data/Trash/files")" ]
[ ! -e "$tmp/data/Tessary/pending-replacements.json" ] ||
  ! grep -q '"original"' "$tmp/data/Tessary/pending-replacements.json"
streams=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,codec_tag_string,height -of csv=p=0 \
  "$tmp/f/clip.mp4")
[ "$streams" = "hevc,hvc1,720" ] || { echo "video stream: $streams"; exit 1; }
grep -rq '"kind":"folder"' "$tmp/data/Tessary"
echo "folder clean --videos: ok"
