#!/bin/sh
# The video export engine against FFmpeg's command-line tool with the same
# encoder settings and thread count, in the same run: a 30 s 1080p H.264
# clip with stereo AAC exported to 720p HEVC (libx265, hvc1, no B-frames,
# 2 Mbit/s) with AAC stereo 44.1 kHz at 128 kbit/s. Then the peak memory of
# an export of a 4K source.
#
#   bench/media/export-bench.sh TESSARY_CLI [WORKDIR] [THREADS] [SPEED]
#
# Clips are generated here from FFmpeg's synthetic sources and kept in
# WORKDIR (default /tmp/tessary-export-bench). Needs GNU time
# (/usr/bin/time). Goals: within 1.15 times ffmpeg's time; peak resident
# memory under 400 MB for the 4K source.
set -eu
cli=$(readlink -f "$1")
work=${2:-/tmp/tessary-export-bench}
threads=${3:-4}
speed=${4:-medium}
mkdir -p "$work/out"
src="$work/h264-1080p-30s.mp4"
src4k="$work/h264-2160p-5s.mp4"

if [ ! -s "$src" ]; then
  ffmpeg -nostdin -hide_banner -v error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
    -c:v libx264 -preset veryfast -b:v 8M -g 60 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 160k -shortest "$src"
fi
if [ ! -s "$src4k" ]; then
  ffmpeg -nostdin -hide_banner -v error -y \
    -f lavfi -i "testsrc2=size=3840x2160:rate=30:duration=5" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=5" \
    -c:v libx264 -preset veryfast -b:v 30M -g 60 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 160k -shortest "$src4k"
fi
cat "$src" "$src4k" > /dev/null

# Empties the output folder, hidden files included: the export engine writes
# under a hidden scratch name there until its result is published.
clear_out() {
  find "$work/out" -mindepth 1 -delete
}

# Prints "seconds peak-KiB" of one command (GNU time's %M counts KiB).
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2>&1
  cat "$work/time.txt"
}

ours() {
  clear_out
  measure "$cli" media export "$1" --out "$work/out" --quality hd720 --threads "$threads" --speed "$speed" --type mov
}

theirs() {
  clear_out
  measure ffmpeg -nostdin -v error -threads "$threads" -i "$1" -map 0:v:0 -map 0:a:0 \
    -vf "scale=1280:720:flags=bicubic" -c:v libx265 -preset "$speed" -b:v 2000k \
    -x265-params "log-level=error:pools=$threads:bframes=0" -tag:v hvc1 -threads "$threads" \
    -c:a aac -ac 2 -ar 44100 -b:a 128k "$work/out/ffmpeg.mov"
}

runs=3
echo "threads $threads, preset $speed, best of $runs (alternating):"
best_ff=""
best_us=""
for i in $(seq $runs); do
  set -- $(theirs "$src"); t=$1
  if [ -z "$best_ff" ] || [ "$(echo "$t < $best_ff" | bc)" = 1 ]; then best_ff=$t; fi
  set -- $(ours "$src"); t=$1
  if [ -z "$best_us" ] || [ "$(echo "$t < $best_us" | bc)" = 1 ]; then best_us=$t; fi
done
echo "  ffmpeg (same settings):      ${best_ff} s"
echo "  tessary-cli media export:    ${best_us} s"
echo "  ratio: $(echo "scale=3; $best_us / $best_ff" | bc) (goal: at most 1.15)"

set -- $(ours "$src4k")
echo "  4K source: ${1} s, peak memory $(( $2 / 1024 )) MiB (goal: under 400 MB, 381 MiB)"
set -- $(theirs "$src4k")
echo "  4K source with ffmpeg: ${1} s, peak memory $(( $2 / 1024 )) MiB"
clear_out
