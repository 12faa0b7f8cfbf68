#!/bin/sh
# The developer tool's folder cleanup of a damaged video: the scan sets it
# apart as damaged (its samples, not its boxes), so --videos has nothing to
# slim and leaves it untouched; --damaged then rescues
# it frame by frame into a smaller HEVC file under its own name, counts the
# dropped picture, clears the earlier failure and puts the original in the
# Trash (never deleted for good, even with --delete-originals), recorded as
# coming from its own folder.
# folder-clean-damaged-cli.sh CLI CLIP
set -eu
cli=$1
clip=$2
. "$(dirname "$0")/folder-cli-fixture.sh"
cp "$clip" "$tmp/f/clip.mp4"
before=$(stat -c %s "$tmp/f/clip.mp4")
# shellcheck disable=SC2086
"$cli" folder scan "$tmp/f" $roots >"$tmp/scan.json"
grep -q "\"damagedVideos\":\[{\"file\":\"$tmp/f/clip.mp4\",\"kind\":\"damagedSamples\"}\]" "$tmp/scan.json"
grep -q '"slimmableVideos":\[\]' "$tmp/scan.json"
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --videos --yes $roots >"$tmp/videos.json"
grep -q '"flow":"empty"' "$tmp/videos.json"
[ "$(stat -c %s "$tmp/f/clip.mp4")" -eq "$before" ]
[ "$(ls -A "$tmp/f")" = "clip.mp4" ]
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --damaged --yes --delete-originals $roots >"$tmp/damaged.json"
grep -q '"corruptedVideos":\[\]' "$tmp/damaged.json"
grep -q '"failed":\[\]' "$tmp/damaged.json"
grep -q '"processed":1' "$tmp/damaged.json"
grep -q '"permanentlyDeletedVideoOriginals":0' "$tmp/damaged.json"
grep -q '"droppedFrames":[1-9]' "$tmp/damaged.json"
[ "$(stat -c %s "$tmp/f/clip.mp4")" -lt "$before" ]
[ "$(ls -A "$tmp/f")" = "clip.mp4" ]
[ "$(stat -c %s "$tmp/data/Trash/files/clip.mp4")" -eq "$before" ]
# "Put back" returns it beside its copy, not into the swap's scratch folder.
grep -qx "Path=$tmp/f/clip.mp4" "$tmp/data/Trash/info/clip.mp4.trashinfo"
streams=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,codec_tag_string -of csv=p=0 \
  "$tmp/f/clip.mp4")
[ "$streams" = "hevc,hvc1" ] || { echo "video stream: $streams"; exit 1; }
echo "folder clean --damaged: ok"
