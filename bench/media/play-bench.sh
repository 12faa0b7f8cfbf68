#!/usr/bin/env bash
# Playback of a 60 s 1080p HEVC clip (30 pictures a second, with sound) in
# the preview player under Xvfb, pinned to two cores: how many pictures are
# passed over because they came too late, and the longest main-thread stall
# (a 5 ms timer's late ticks). Goal: fewer than 2 passed over per 10 s and no
# stall above 16 ms.
#
#   bench/media/play-bench.sh [--cores LIST] [--clip FILE] [--screens PATH]
#
# The clip is made once with the ffmpeg tool (libx265) into
# /work/bench-data/play/ unless --clip names another.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cores=0,1
clip=/work/bench-data/play/hevc-1080p-60s.mp4
screens="$here/../../build/tools/tessary-screens"
while (($#)); do
    case "$1" in
        --cores) cores="$2"; shift 2 ;;
        --clip) clip="$2"; shift 2 ;;
        --screens) screens="$2"; shift 2 ;;
        *) echo "usage: $0 [--cores LIST] [--clip FILE] [--screens PATH]" >&2; exit 2 ;;
    esac
done
[ -x "$screens" ] || { echo "play-bench: no tessary-screens at $screens (build first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "play-bench: xvfb-run is missing (scripts/install-deps)" >&2; exit 1; }
if [ ! -f "$clip" ]; then
    mkdir -p "$(dirname "$clip")"
    taskset -c "$cores" ffmpeg -nostdin -hide_banner -v error -y \
        -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" -f lavfi -i "sine=frequency=440:duration=60" \
        -c:v libx265 -preset veryfast -x265-params log-level=error:pools=2 -tag:v hvc1 -pix_fmt yuv420p \
        -c:a aac -b:a 128k -shortest "$clip"
fi
echo "play-bench: load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
TESSARY_RESOURCES="$here/../../resources" QT_QPA_PLATFORM=xcb \
    taskset -c "$cores" xvfb-run -a -s "-screen 0 1920x1080x24" "$screens" --play "$clip" --seconds 60
