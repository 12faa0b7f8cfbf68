#!/bin/sh
# The whole integrity check (the sample walk, the decode of the picture and
# the audio probe) of a 30 s 1080p clip against FFmpeg's threaded decode of
# the same file, both warm, on the same cores, runs interleaved.
#
#   bench/media/integrity-decode-bench.sh TESSARY_CLI [WORKDIR] [CPUS]
#
# CPUS is a taskset list (default 0-3). The clip is generated at bench time
# from FFmpeg's synthetic sources and kept in WORKDIR (default
# /tmp/tessary-media-bench). Goal: the check within 1.2 times FFmpeg's decode.
set -eu
cli=$(readlink -f "$1")
work=${2:-/tmp/tessary-media-bench}
cpus=${3:-0-3}
clip="$work/integrity-30s-1080p.mp4"
mkdir -p "$work"

if [ ! -s "$clip" ]; then
  ffmpeg -nostdin -hide_banner -v error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$clip"
fi
cat "$clip" > /dev/null

seconds() {
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

runs=5
ratios=""
for i in $(seq $runs); do
  ff=$(seconds taskset -c "$cpus" ffmpeg -nostdin -v error -i "$clip" -f null -)
  check=$(seconds taskset -c "$cpus" "$cli" media integrity "$clip")
  ratio=$(echo "scale=3; $check / $ff" | bc)
  echo "run $i: ffmpeg decode ${ff} s, tessary-cli media integrity ${check} s, ratio ${ratio}"
  ratios="$ratios $ratio"
done
median=$(echo "$ratios" | tr ' ' '\n' | sed '/^$/d' | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
echo "median ratio: $median (goal: at most 1.2)"
