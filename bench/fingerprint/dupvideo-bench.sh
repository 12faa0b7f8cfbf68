#!/bin/sh
# The duplicate-video pass (`tessary-cli-media media dupscan`, cold cache)
# over 9 clips of 10 to 60 s against FFmpeg decoding the same clips with the
# same cores (`ffmpeg -threads N -i CLIP -f null -`, clip after clip), both
# pinned to the same CPUs, runs interleaved.
#
#   bench/fingerprint/dupvideo-bench.sh BUILD_DIR [WORKDIR] [CPUS] [RUNS]
#
# CPUS is a taskset list (default 0-3); N is the number of CPUs in it. The
# clips are pans across Debian's wallpaper photographs (mate-backgrounds)
# with a film grain, 1280 x 720 at 25 fps with sound, about 4 Mbit/s as a
# camera makes them, made here and kept in WORKDIR (default
# /tmp/tessary-dupvideo-bench): six with a keyframe every 250 pictures,
# three every 50, and among them a stream copy to MPEG-TS and an 854-wide
# re-encode of the 30 s clip. Goal: the pass within 1.5 times FFmpeg's
# decode, and no more pictures decoded than the clips hold.
set -eu
cli=$(readlink -f "$1")/tools/tessary-cli-media
work=${2:-/tmp/tessary-dupvideo-bench}
cpus=${3:-0-3}
runs=${4:-3}
clips="$work/clips"
photos=/usr/share/backgrounds/mate/nature
mkdir -p "$clips"
threads=$(taskset -c "$cpus" nproc)

ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }
pan() { # photo seconds gop out
  [ -s "$4" ] && return 0
  frames=$(( $2 * 25 - 1 ))
  ff -i "$photos/$1" -f lavfi -i "sine=frequency=330:duration=$2" \
    -vf "scale=2560:-2,crop=2560:1440,format=yuv420p,loop=loop=$frames:size=1:start=0,setpts=N/25/TB,crop=1280:720:x='n*20/25':y='n*10/25',noise=alls=8:allf=t" \
    -r 25 -c:v libx264 -preset veryfast -g "$3" -c:a aac -b:a 96k -shortest "$4"
}
pan Dune.jpg 10 250 "$clips/dune-10s.mp4"
pan Storm.jpg 15 50 "$clips/storm-15s.mp4"
pan Wood.jpg 20 250 "$clips/wood-20s.mp4"
pan Garden.jpg 25 50 "$clips/garden-25s.mp4"
pan Aqua.jpg 30 250 "$clips/aqua-30s.mp4"
pan LadyBird.jpg 50 250 "$clips/ladybird-50s.mp4"
pan TwoWings.jpg 60 50 "$clips/twowings-60s.mp4"
[ -s "$clips/aqua-30s-copy.ts" ] || ff -i "$clips/aqua-30s.mp4" -c copy -f mpegts "$clips/aqua-30s-copy.ts"
[ -s "$clips/aqua-30s-854.mp4" ] ||
  ff -i "$clips/aqua-30s.mp4" -vf scale=854:-2 -c:v libx264 -preset veryfast -g 250 -c:a copy "$clips/aqua-30s-854.mp4"
cat "$clips"/* > /dev/null

pictures=0
for f in "$clips"/*; do
  n=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f" | head -1 | tr -dc 0-9)
  pictures=$((pictures + n))
done
echo "$(ls "$clips" | wc -l) clips, $(du -sm "$clips" | cut -f1) MB, $pictures pictures; CPUs $cpus ($threads)"

seconds() {
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
decodeAll() {
  for f in "$clips"/*; do taskset -c "$cpus" ffmpeg -nostdin -v error -threads "$threads" -i "$f" -f null - || return 1; done
}

ratios=""
for i in $(seq "$runs"); do
  ffs=$(seconds decodeAll)
  cache=$(mktemp -d)
  start=$(date +%s.%N)
  XDG_CACHE_HOME="$cache" taskset -c "$cpus" "$cli" media dupscan "$clips" > "$work/dupscan.json" 2> /dev/null
  end=$(date +%s.%N)
  ours=$(echo "$end - $start" | bc)
  rm -rf "$cache"
  decoded=$(sed 's/.*"decodedFrames":\([0-9]*\).*/\1/' "$work/dupscan.json")
  groups=$(grep -o '"members":\[[^]]*\]' "$work/dupscan.json" | sed 's|[^"]*/||g' | tr '\n' ' ')
  ratio=$(echo "scale=3; $ours / $ffs" | bc)
  echo "run $i: load $(cut -d' ' -f1 /proc/loadavg), ffmpeg ${ffs} s, dupscan ${ours} s (${decoded} pictures decoded), ratio ${ratio}"
  ratios="$ratios $ratio"
done
echo "groups: $groups"
median=$(echo "$ratios" | tr ' ' '\n' | sed '/^$/d' | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
echo "median ratio: $median (goal: at most 1.5)"
