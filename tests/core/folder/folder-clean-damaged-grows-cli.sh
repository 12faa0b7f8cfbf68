#!/bin/sh
# The developer tool's rescue of a small video cut inside its media data,
# whose readable re-encode is larger than what is left of it: a rescue is
# not a slimming, so the copy takes the original's name, place and
# permission bits all the same, the original goes to the Trash, the run
# counts it (freeing nothing) and the history records it.
# folder-clean-damaged-grows-cli.sh CLI PATCHER CLIP
set -eu
cli=$1
patcher=$2
clip=$3
. "$(dirname "$0")/folder-cli-fixture.sh"
"$patcher" cut-media-data "$clip" "$tmp/f/cut.mp4"
chmod 640 "$tmp/f/cut.mp4"
before=$(stat -c %s "$tmp/f/cut.mp4")
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --damaged --yes $roots >"$tmp/out.json"
grep -q '"processed":1' "$tmp/out.json" || { cat "$tmp/out.json"; exit 1; }
grep -q '"failed":\[\]' "$tmp/out.json"
grep -q '"corruptedVideos":\[\]' "$tmp/out.json"
grep -q '"freedBytes":0' "$tmp/out.json"
grep -q "\"droppedFrameRecords\":\[{\"frames\":[1-9][0-9]*,\"kept\":[1-9][0-9]*,\"name\":\"cut.mp4\"" "$tmp/out.json"
after=$(stat -c %s "$tmp/f/cut.mp4")
[ "$after" -gt "$before" ] || { echo "the copy ($after) is not the larger ($before): nothing proven"; exit 1; }
[ "$(stat -c %a "$tmp/f/cut.mp4")" = "640" ]
[ "$(ls -A "$tmp/f")" = "cut.mp4" ]
[ "$(stat -c %s "$tmp/data/Trash/files/cut.mp4")" -eq "$before" ]
grep -q "\"fileCount\":1,\"freedBytes\":0,.*\"originalSize\":$before,\"originalWent\":\"trash\",\"path\":\"$tmp/f/cut.mp4\",\"size\":$after}\],\"kind\":\"folder\",\"trashedBytes\":$before" \
  "$tmp/data/Tessary/history.json"
echo "folder clean --damaged, a rescue that grows: ok"
