#!/bin/sh
# The integrity walk over a clip of about 1 GB against FFmpeg's own
# demux-only pass over the same file, both warm (the file read once
# beforehand, so that both run from the page cache).
#
#   bench/media/integrity-bench.sh TESSARY_CLI [WORKDIR]
#
# The clip is generated here, at bench time, from FFmpeg's synthetic
# sources (1080p H.264 at a high bit rate with AAC audio) and kept in
# WORKDIR (default /tmp/tessary-media-bench) for the next run. Goal: the
# walk within 1.5 times the demux-only time.
set -eu
cli=$(readlink -f "$1")
work=${2:-/tmp/tessary-media-bench}
clip="$work/integrity-1g.mp4"
mkdir -p "$work"

if [ ! -s "$clip" ]; then
  echo "making $clip (about 1 GB)..."
  ffmpeg -nostdin -hide_banner -v error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=210" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=210" \
    -c:v libx264 -preset ultrafast -b:v 90M -maxrate 90M -bufsize 90M -g 60 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -shortest "$clip"
fi
ls -l "$clip"
cat "$clip" > /dev/null

seconds() {
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

runs=3
best_ff=""
best_walk=""
for i in $(seq $runs); do
  t=$(seconds ffmpeg -nostdin -v error -i "$clip" -c copy -f null -)
  if [ -z "$best_ff" ] || [ "$(echo "$t < $best_ff" | bc)" = 1 ]; then best_ff=$t; fi
  t=$(seconds "$cli" media integrity "$clip")
  if [ -z "$best_walk" ] || [ "$(echo "$t < $best_walk" | bc)" = 1 ]; then best_walk=$t; fi
done
echo "best of $runs, warm:"
echo "  ffmpeg -c copy -f null (demux only): ${best_ff} s"
echo "  tessary-cli media integrity:        ${best_walk} s"
echo "  ratio: $(echo "scale=2; $best_walk / $best_ff" | bc) (goal: at most 1.5)"
