#!/bin/sh
# The crop exporter against FFmpeg's command-line tool with the same encoder
# settings and thread count, in the same run: a 30 s 1080p H.264 clip with
# stereo AAC, letterboxed to a 1920x800 picture, cropped to that picture
# (H.264 High through libx264, no B-frames, a keyframe every 2 s, the
# source's video bit rate, the sound copied).
#
#   bench/media/crop-bench.sh TESSARY_CLI [WORKDIR] [THREADS] [SPEED]
#
# The clip is generated here from FFmpeg's synthetic sources and kept in
# WORKDIR (default /tmp/tessary-crop-bench). Needs GNU time (/usr/bin/time).
# Goal: within 1.15 times ffmpeg's time. The exporter's time includes the
# check of its copy (every frame decoded once), which ffmpeg does not make.
set -eu
cli=$(readlink -f "$1")
work=${2:-/tmp/tessary-crop-bench}
threads=${3:-4}
speed=${4:-medium}
mkdir -p "$work/out"
src="$work/letterbox-1080p-30s.mp4"

if [ ! -s "$src" ]; then
  ffmpeg -nostdin -hide_banner -v error -y \
    -f lavfi -i "testsrc2=size=1920x800:rate=30:duration=30,pad=1920:1080:0:140:black" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=30" \
    -c:v libx264 -preset veryfast -b:v 8M -g 60 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 160k -shortest "$src"
fi
cat "$src" > /dev/null
# The exporter's bit rate: the video track's own.
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$src")

# Prints "seconds peak-kB" of one command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null 2>&1
  cat "$work/time.txt"
}

ours() {
  rm -f "$work"/out/*
  measure "$cli" crop export "$src" --insets 0.13,0,0.13,0 "$work/out/cropped.mp4" --threads "$threads" \
    --speed "$speed"
}

theirs() {
  rm -f "$work"/out/*
  measure ffmpeg -nostdin -v error -threads "$threads" -i "$src" -map 0:v:0 -map 0:a:0 \
    -vf "crop=1920:800:0:140" -c:v libx264 -preset "$speed" -profile:v high -x264-params 8x8dct=1 -bf 0 \
    -g 60 -b:v "$rate" -threads "$threads" -c:a copy "$work/out/ffmpeg.mp4"
}

runs=${RUNS:-3}
echo "threads $threads, preset $speed, video $rate bit/s, best of $runs (alternating), load $(cut -d' ' -f1 /proc/loadavg):"
best_ff=""
best_us=""
for i in $(seq "$runs"); do
  set -- $(theirs); t=$1
  if [ -z "$best_ff" ] || [ "$(echo "$t < $best_ff" | bc)" = 1 ]; then best_ff=$t; fi
  set -- $(ours); t=$1; mem=$2
  if [ -z "$best_us" ] || [ "$(echo "$t < $best_us" | bc)" = 1 ]; then best_us=$t; fi
done
echo "  ffmpeg -vf crop (same settings): ${best_ff} s"
echo "  tessary-cli crop export:         ${best_us} s (peak memory $(( mem / 1024 )) MB)"
echo "  ratio: $(echo "scale=3; $best_us / $best_ff" | bc) (goal: at most 1.15)"
echo "  load at the end: $(cut -d' ' -f1 /proc/loadavg)"
rm -f "$work"/out/*
