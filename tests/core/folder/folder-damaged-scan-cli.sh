#!/bin/sh
# The developer tool's folder scan sets apart the MP4s cut inside their
# media data or without their index, and neither sound movies nor a
# fragmented one. clean --damaged then reaches them from a scan that found
# nothing else: the cut one is measured and rescued frame by frame, the two
# without their index are listed unmeasured and left as they are. The
# repair tool calls the same files damaged, the two without their index
# beyond its repair.
# folder-damaged-scan-cli.sh CLI PATCHER MEDIA
set -eu
cli=$1
patcher=$2
media=$3
. "$(dirname "$0")/folder-cli-fixture.sh"
cp "$media/h264-aac.mp4" "$tmp/f/sound.mp4"
cp "$media/containers/clip.mov" "$tmp/f/sound.mov"
cp "$media/h264-aac-fragmented.mp4" "$tmp/f/fragmented.mp4"
# Large enough that its rescued copy is smaller.
"$patcher" cut-media-data "$media/hd1080-large-faststart.mp4" "$tmp/f/cut.mp4"
"$patcher" remove-movie "$media/h264-aac.mp4" "$tmp/f/no-index.mp4"
"$patcher" cut-before-movie "$media/h264-aac.mp4" "$tmp/f/cut-before-index.mp4"
sizes() { for f in sound.mp4 sound.mov fragmented.mp4 no-index.mp4 cut-before-index.mp4; do stat -c %s "$tmp/f/$f"; done; }
before=$(sizes)

# shellcheck disable=SC2086
"$cli" folder scan "$tmp/f" --concurrency 2 $roots >"$tmp/scan.json"
grep -o '"damagedVideos":\[[^]]*\]' "$tmp/scan.json" >"$tmp/damaged.txt"
grep -q "{\"file\":\"$tmp/f/cut.mp4\",\"kind\":\"truncated\"}" "$tmp/damaged.txt"
grep -q "{\"file\":\"$tmp/f/no-index.mp4\",\"kind\":\"indexMissing\"}" "$tmp/damaged.txt"
grep -q "{\"file\":\"$tmp/f/cut-before-index.mp4\",\"kind\":\"indexMissing\"}" "$tmp/damaged.txt"
[ "$(grep -o '"kind"' "$tmp/damaged.txt" | wc -l)" -eq 3 ] || { cat "$tmp/damaged.txt"; exit 1; }
grep -q '"slimmableVideos":\[\]' "$tmp/scan.json"

# The repair tool says the same of each file.
# shellcheck disable=SC2086
"$cli" repair scan "$tmp/f" $roots >"$tmp/repair.json" 2>/dev/null
grep -q "{\"canRepair\":true,\"file\":\"$tmp/f/cut.mp4\",\"issue\":\"damagedVideo\"," "$tmp/repair.json"
for f in no-index.mp4 cut-before-index.mp4; do
  grep -q "{\"canRepair\":false,\"file\":\"$tmp/f/$f\",\"issue\":\"damagedNotRepairable\",\"reason\":\"[^\"]" "$tmp/repair.json"
done
for f in sound.mp4 sound.mov fragmented.mp4; do
  grep -q "{\"canRepair\":false,\"file\":\"$tmp/f/$f\",\"issue\":\"noKnownDamage\"," "$tmp/repair.json"
done

# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --damaged --yes $roots >"$tmp/clean.json"
grep -q "{\"badSamples\":[1-9][0-9]*,\"file\":\"$tmp/f/cut.mp4\",\"indexMissing\":false," "$tmp/clean.json"
grep -q "{\"badSamples\":0,\"file\":\"$tmp/f/no-index.mp4\",\"indexMissing\":true,\"totalSamples\":0}" \
  "$tmp/clean.json"
grep -q "{\"badSamples\":0,\"file\":\"$tmp/f/cut-before-index.mp4\",\"indexMissing\":true,\"totalSamples\":0}" \
  "$tmp/clean.json"
grep -q '"processed":1' "$tmp/clean.json"
grep -q '"droppedFrames":[1-9]' "$tmp/clean.json"
grep -o '"corruptedVideos":\[[^]]*\]' "$tmp/clean.json" >"$tmp/left.txt"
grep -q "\"$tmp/f/no-index.mp4\"" "$tmp/left.txt"
grep -q "\"$tmp/f/cut-before-index.mp4\"" "$tmp/left.txt"
[ "$(grep -o '\.mp4"' "$tmp/left.txt" | wc -l)" -eq 2 ] || { cat "$tmp/left.txt"; exit 1; }
[ "$(sizes)" = "$before" ]
echo "folder scan and clean --damaged of cut and index-less clips: ok"
