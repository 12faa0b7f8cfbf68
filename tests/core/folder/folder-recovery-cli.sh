#!/bin/sh
# The developer tool over a folder where a crash in the middle of a photo
# swap left the original parked under a scratch name, noted in the
# replacement journal and older than any purge's age. Whichever command runs
# first (a crop export, a repair, a folder cleanup), the original is
# recovered before that command purges stale scratch files: it reaches the
# Trash as the cleanup meant (the new photo keeps the name), never lost.
# folder-recovery-cli.sh CLI CLIP
set -eu
cli=$1
clip=$2
. "$(dirname "$0")/folder-cli-fixture.sh"
journal="$tmp/data/Tessary/pending-replacements.json"
scratch=".morvanta-tmp-0B7C1D2E-3F40-4A5B-8C6D-7E8F9A0B1C2D"

park() {
  rm -rf "$tmp/f" "$tmp/data"
  mkdir -p "$tmp/f/$scratch" "$tmp/data/Tessary"
  printf 'the original photo' >"$tmp/f/$scratch/p.jpg"
  printf 'the new photo' >"$tmp/f/p.jpg"
  inode=$(stat -c %i "$tmp/f/$scratch/p.jpg")
  device=$(stat -c %d "$tmp/f/$scratch/p.jpg")
  printf '[{"kind":"photoSwap","id":"1","original":"file://%s/f/p.jpg","backup":"file://%s/f/%s/p.jpg",' \
    "$tmp" "$tmp" "$scratch" >"$journal"
  printf '"destination":"","output":"","root":"file://%s/f","inode":%s,"device":%s}]' \
    "$tmp" "$inode" "$device" >>"$journal"
  touch -d '2 hours ago' "$tmp/f/$scratch/p.jpg" "$tmp/f/$scratch"
}

recovered() {
  grep -rqx 'the original photo' "$tmp/data/Trash/files" || { echo "$1: the original is lost"; exit 1; }
  [ "$(cat "$tmp/f/p.jpg")" = 'the new photo' ]
  [ ! -e "$tmp/f/$scratch" ]
  [ ! -e "$journal" ]
}

park
cp "$clip" "$tmp/f/clip.mp4"
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" crop export "$tmp/f/clip.mp4" --insets 0.1,0,0,0 "$tmp/f/out.mp4" \
  --threads 2 --speed ultrafast $roots >/dev/null
recovered "crop export"

park
cp "$clip" "$tmp/f/clip.mp4"
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" repair run "$tmp/f/clip.mp4" --destination "$tmp/f" $roots >/dev/null 2>&1 || true
recovered "repair"

park
ffmpeg -v error -f lavfi -i "nullsrc=s=2600x2000,geq=lum='random(1)*255':cb=128:cr=128" -frames:v 1 -q:v 2 \
  "$tmp/f/big.jpg"
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --photos --yes $roots >"$tmp/out.json"
grep -q '"processed":1' "$tmp/out.json"
recovered "folder clean"
echo "recovery before every purge: ok"
