#!/bin/sh
# The developer tool's rescue of two damaged videos of one name in two
# folders: a/clip.mp4 is rescued, b/clip.mp4 is too damaged to recover and
# stays as it was and listed as damaged. Both are reported, each under its own path: the dropped
# frames under a's, the failure under b's.
# folder-clean-damaged-names-cli.sh CLI CLIP PATCHER
set -eu
cli=$1
clip=$2
patcher=$3
. "$(dirname "$0")/folder-cli-fixture.sh"
mkdir -p "$tmp/f/a" "$tmp/f/b"
cp "$clip" "$tmp/f/a/clip.mp4"
# The same clip with every picture damaged: none of them decodes.
cp "$clip" "$tmp/f/b/clip.mp4"
"$patcher" damage-video "$tmp/f/b/clip.mp4" 0 1 2 3 4 5 6 7 8 9
before=$(stat -c %s "$tmp/f/b/clip.mp4")
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --videos --damaged --yes $roots >"$tmp/out.json"
grep -q '"processed":1' "$tmp/out.json"
grep -q "\"failed\":\[\"clip.mp4\"\],\"failedPaths\":\[\"$tmp/f/b/clip.mp4\"\]" "$tmp/out.json"
grep -q "\"failureDetailPaths\":\[\"$tmp/f/b/clip.mp4\"\]" "$tmp/out.json"
grep -q "\"droppedFrameRecords\":\[{\"frames\":[1-9][0-9]*,\"kept\":[0-9]*,\"name\":\"clip.mp4\",\"path\":\"$tmp/f/a/clip.mp4\"}\]" \
  "$tmp/out.json"
# The one that could not be rescued stays listed, to be offered again.
grep -q "\"corruptedVideos\":\[\"$tmp/f/b/clip.mp4\"\]" "$tmp/out.json"
[ "$(stat -c %s "$tmp/f/a/clip.mp4")" -lt "$before" ]
[ "$(stat -c %s "$tmp/f/b/clip.mp4")" -eq "$before" ]
echo "folder clean --damaged, two videos of one name: ok"
