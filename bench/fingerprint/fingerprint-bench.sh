#!/bin/sh
# Fingerprinting 50 generated 30 s clips (quick and confirmation passes, 24
# frames each, cold cache) against FFmpeg decoding the same frames: for each
# requested time it seeks to the keyframe before it and decodes up to it,
# which is the least any sampler must do. Both with one decoder thread and
# one clip at a time; then ours again with the scan's default workers, a
# warm rerun (which must decode nothing), and the grouping of 2,000
# synthetic videos.
#
#   bench/fingerprint/fingerprint-bench.sh BUILD_DIR [WORKDIR]
#
# The clips are made here from FFmpeg's seeded sources (640 x 360, 30 fps,
# a keyframe every 2 s) and kept in WORKDIR (default
# /tmp/tessary-fingerprint-bench) for the next run. Goals: at most 2 times
# FFmpeg's time; the warm rerun decodes no frame; the grouping under 1 s.
set -eu
bench=$(readlink -f "$1")/bench/fingerprint/tessary-fingerprint-bench
work=${2:-/tmp/tessary-fingerprint-bench}
clips="$work/clips"
mkdir -p "$clips"

i=0
while [ $i -lt 50 ]; do
  f="$clips/clip-$i.mp4"
  if [ ! -s "$f" ]; then
    ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i "life=s=640x360:r=30:seed=$((i + 1)):mold=10:ratio=0.3" \
      -f lavfi -i "sine=frequency=$((300 + i * 10)):duration=30" -t 30 -vf format=yuv420p \
      -c:v libx264 -preset veryfast -g 60 -c:a aac -b:a 64k -shortest "$f"
  fi
  i=$((i + 1))
done
cat "$clips"/*.mp4 > /dev/null

seconds() {
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# FFmpeg: one process per clip, one input per requested time.
ffmpeg_all() {
  "$bench" times "$clips" | while read -r file times; do
    set --
    for t in $times; do set -- "$@" -threads 1 -ss "$t" -i "$file"; done
    n=0
    maps=""
    for t in $times; do maps="$maps -map $n:v:0 -frames:v 1 -f null -"; n=$((n + 1)); done
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error "$@" $maps
  done
}

ff=$(seconds ffmpeg_all)
echo "ffmpeg, same frames, one thread, one clip at a time: ${ff} s"
"$bench" extract "$clips" 1
"$bench" extract "$clips"
"$bench" group 2000
