#!/bin/sh
# Makes the small clips the media tests use, from FFmpeg's synthetic
# sources: make-clips.sh OUTDIR PATCHER. Skips the work when OUTDIR already
# holds the clips of this very script (and of the same extra flags).
#
# One recipe makes the same clip on any number of cores: every encoder runs
# on one thread (x264 and x265 choose their own thread counts from the cores
# otherwise, and a thread count changes their pictures), given as an output
# option, since before an input -threads would only reach the decoder. The
# independent recipes run side by side instead, each on its own core.
# FFmpeg's SIMD code still depends on the processor, so tests judge the
# pictures with margin; to make the clips as another processor would,
#   TESSARY_CLIPS_FFMPEG_FLAGS="-cpuflags 0" make-clips.sh OUTDIR PATCHER
# gives every ffmpeg run these global options (words split at spaces).
set -eu
out=$1
patcher=$2
flags=${TESSARY_CLIPS_FFMPEG_FLAGS:-}
stamp="$out/.made-by"
sum="$(cksum < "$0") $flags"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then exit 0; fi
mkdir -p "$out"
rm -f "$stamp"

# ffmpeg ARGS... OUTPUT, with the global options first and the output's
# encoder threads last, where they apply to the output.
ff() {
  n=$#
  i=0
  for arg do
    i=$((i + 1))
    [ "$i" -eq 1 ] && set --
    [ "$i" -eq "$n" ] && set -- "$@" -threads 1
    set -- "$@" "$arg"
  done
  # shellcheck disable=SC2086 # the extra flags are words
  ffmpeg -nostdin -hide_banner -v error -y $flags -filter_threads 1 "$@"
}
video() { echo "testsrc2=size=320x180:rate=30:duration=$1"; }
tone() { echo "sine=frequency=440:sample_rate=${2:-48000}:duration=$1"; }
x264="-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15"
x265="-c:v libx265 -preset ultrafast -pix_fmt yuv420p"
# Matroska and WebM files otherwise carry the time they were made and
# random identifiers.
mkv="-fflags +bitexact"
# x265 sizes its pool and frame threads from the cores unless told.
x265p="log-level=error:pools=1:frame-threads=1:keyint=15"

# Each group of recipes runs as a job of its own; a group's recipes run in
# order, since later ones read what earlier ones made.
jobs=
group() {
  (
    set -e
    for recipe do "$recipe"; done
  ) &
  jobs="$jobs $!"
}

# H.264 with AAC: 90 video samples, a keyframe every 15.
mp4_variants() {
  ff -f lavfi -i "$(video 3)" -f lavfi -i "$(tone 3)" $x264 -c:a aac -b:a 64k -shortest "$out/h264-aac.mp4"
  # The same with its index before the media data, as streaming files have it.
  ff -i "$out/h264-aac.mp4" -c copy -movflags +faststart "$out/h264-aac-faststart.mp4"
  # The same as fragments: the movie box places no sample.
  ff -i "$out/h264-aac.mp4" -c copy -movflags frag_keyframe+empty_moov "$out/h264-aac-fragmented.mp4"
}

# HEVC tagged hvc1, and tagged hev1 with the parameter sets repeated in band.
hevc() {
  ff -f lavfi -i "$(video 3)" $x265 -x265-params "$x265p" -tag:v hvc1 "$out/hevc-hvc1.mp4"
  ff -f lavfi -i "$(video 3)" -f lavfi -i "$(tone 3)" $x265 -x265-params "$x265p:repeat-headers=1" -tag:v hev1 \
    -c:a aac -b:a 64k -shortest "$out/hevc-hev1.mp4"
  "$patcher" empty-pps "$out/hevc-hev1.mp4" "$out/hevc-hev1-empty-pps.mp4"
}

# Shown turned a quarter clockwise.
layouts() {
  ff -f lavfi -i "$(video 2)" $x264 "$out/rotated.mp4"
  "$patcher" rotate "$out/rotated.mp4" 90
  # The video starts one second into the movie: an empty edit before it.
  ff -itsoffset 1 -f lavfi -i "$(video 2)" -fps_mode passthrough $x264 "$out/gap.mp4"
  # Two video tracks; only the second (25 fps) is enabled.
  ff -f lavfi -i "$(video 2)" -f lavfi -i "testsrc=size=320x180:rate=25:duration=2" -map 0:v -map 1:v $x264 \
    -disposition:v:0 0 -disposition:v:1 default "$out/two-tracks.mp4"
  # 5.1 audio at 96 kHz.
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2 96000)" $x264 -c:a aac -ac 6 -b:a 192k -shortest \
    "$out/surround-96k.mp4"
}

# A picture that never changes, and content unlike the others.
codecs() {
  ff -f lavfi -i "smptebars=size=320x180:rate=30:duration=3" $x264 "$out/static.mp4"
  ff -f lavfi -i "testsrc=size=320x180:rate=30:duration=3" $x264 "$out/other.mp4"
  # AVI: MPEG-4 part 2 with MP3, motion JPEG with PCM, H.264 with PCM.
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2 44100)" -c:v mpeg4 -vtag XVID -q:v 5 -c:a libmp3lame -b:a 64k \
    -shortest "$out/mpeg4-mp3.avi"
  # MPEG-4 Part 2 video with ALAC sound in a QuickTime movie.
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2)" -c:v mpeg4 -c:a alac -shortest "$out/mpeg4-alac.mov"
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2 44100)" -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le \
    -shortest "$out/mjpeg-pcm.avi"
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2 44100)" $x264 -c:a pcm_s16le -shortest "$out/h264-pcm.avi"
}

# For the re-encoders: a second of 1080p with stereo sound, a 640x360 clip,
# sound alone, and sound that starts 0.3 s after the picture.
reencoders() {
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=10:duration=1" -f lavfi -i "$(tone 1)" $x264 -c:a aac -ac 2 -b:a 64k \
    -shortest "$out/hd1080.mp4"
  ff -f lavfi -i "testsrc2=size=640x360:rate=10:duration=1" $x264 "$out/small640.mp4"
  # A second of noisy 1080p with stereo sound, about 8 MB: large enough for the
  # folder scan to offer it for slimming.
  ff -f lavfi -i "testsrc2=size=1920x1080:rate=10:duration=1,noise=alls=12:allf=t+u" -f lavfi -i "$(tone 1)" $x264 \
    -crf 18 -c:a aac -ac 2 -b:a 64k -shortest "$out/hd1080-large.mp4"
  # The same with its index first, which a cut inside the media data leaves.
  ff -i "$out/hd1080-large.mp4" -c copy -movflags +faststart "$out/hd1080-large-faststart.mp4"
  # The same with its eighth picture damaged: the ordinary re-encode refuses
  # it, the frame-tolerant one drops that picture.
  cp "$out/hd1080-large.mp4" "$out/hd1080-large-damaged.mp4"
  "$patcher" damage-video "$out/hd1080-large-damaged.mp4" 7
  ff -f lavfi -i "$(tone 1)" -c:a aac -b:a 64k "$out/audio-only.m4a"
}

# 100 pictures with a keyframe only at the start, made as cameras make them
# (several reference pictures, B-frames), with one damaged P-frame sample
# past the middle, and how many pictures FFmpeg's own decoder makes of it.
damaged_p() {
  ff -f lavfi -i "testsrc2=size=640x360:rate=25:duration=4" -c:v libx264 -preset medium -pix_fmt yuv420p -g 250 \
    "$out/one-damaged-p.mp4"
  "$patcher" damage-video "$out/one-damaged-p.mp4" 55
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$out/one-damaged-p.mp4" > "$out/one-damaged-p.frames" 2>/dev/null
  ff -f lavfi -i "$(video 2)" -itsoffset 0.3 -f lavfi -i "$(tone 1.7)" $x264 -c:a aac -b:a 64k "$out/late-audio.mp4"
}

# Black bars: 1080p letterboxed to 1920x800 with sound; a 640x360 one with
# a white mark across 15 % of its bottom bar; a picture that is all black.
bars() {
  ff -f lavfi -i "testsrc2=size=1920x800:rate=24:duration=2,pad=1920:1080:0:140:black" -f lavfi -i "$(tone 2)" $x264 \
    -c:a aac -b:a 64k -shortest "$out/letterbox-1080p.mp4"
  ff -f lavfi -i "testsrc2=size=640x266:rate=30:duration=2,pad=640:360:0:47:black,drawbox=x=0:y=330:w=96:h=9:color=white:t=fill" \
    $x264 "$out/letterbox-overlay.mp4"
  ff -f lavfi -i "color=c=black:size=320x180:rate=30:duration=2" $x264 "$out/black.mp4"
  # The other bar layouts: 1080p pillarboxed to 1440x1080, and 720p
  # letterboxed to 1280x536 and pillarboxed to 960x720.
  ff -f lavfi -i "testsrc2=size=1440x1080:rate=24:duration=1,pad=1920:1080:240:0:black" $x264 "$out/pillarbox-1080p.mp4"
  ff -f lavfi -i "testsrc2=size=1280x536:rate=24:duration=1,pad=1280:720:0:92:black" $x264 "$out/letterbox-720p.mp4"
  ff -f lavfi -i "testsrc2=size=960x720:rate=24:duration=1,pad=1280:720:160:0:black" $x264 "$out/pillarbox-720p.mp4"
}

# Crops the exporter refuses: 720p letterboxed to 1280x536 with pixels 67:90
# wide, as DVD and DV sources have them, and the same picture with square
# pixels and a clean aperture in its sample description.
refused_crops() {
  ff -f lavfi -i "testsrc2=size=1280x536:rate=24:duration=1,pad=1280:720:0:92:black,setsar=67/90" $x264 \
    "$out/letterbox-720p-sar.mp4"
  "$patcher" add-clap "$out/letterbox-720p.mp4" "$out/letterbox-720p-clap.mp4"
}

# Keyframes 10 s apart: a timeline falls back to even spacing.
long_gop() {
  ff -f lavfi -i "$(video 5)" $x264 -g 300 "$out/long-gop.mp4"
  # For the crop export: a 10-bit HLG clip with a creation date, and six
  # channels of PCM sound.
  ff -f lavfi -i "$(video 1)" -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params "$x265p" -tag:v hvc1 \
    -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -metadata creation_time=2024-05-01T10:00:00Z \
    "$out/hlg.mp4"
  ff -f lavfi -i "$(video 1)" -f lavfi -i "$(tone 1 8000)" $x264 -c:a pcm_s16le -ac 6 -shortest "$out/pcm6.mov"
}

# A folder for the duplicate-video scan: a 20 s base with sound, its byte
# copy, a 720p re-encode, the excerpt from 6 s to 14 s, other content, a
# still picture and the base without sound.
dupscan() {
  mkdir -p "$out/dupscan"
  ff -f lavfi -i "$(video 20)" -f lavfi -i "$(tone 20)" $x264 -c:a aac -b:a 64k -shortest "$out/dupscan/base.mp4"
  cp "$out/dupscan/base.mp4" "$out/dupscan/copy.mp4"
  ff -i "$out/dupscan/base.mp4" -vf scale=1280:720 $x264 -c:a copy "$out/dupscan/reencoded-720p.mp4"
  ff -ss 6 -i "$out/dupscan/base.mp4" -t 8 $x264 -c:a aac -b:a 64k "$out/dupscan/excerpt.mp4"
  ff -i "$out/dupscan/base.mp4" -an -c:v copy "$out/dupscan/silent.mp4"
}
dupscan_others() {
  mkdir -p "$out/dupscan"
  ff -f lavfi -i "testsrc=size=320x180:rate=30:duration=20" -f lavfi -i "$(tone 20)" $x264 -c:a aac -b:a 64k -shortest \
    "$out/dupscan/other.mp4"
  ff -f lavfi -i "smptebars=size=320x180:rate=30:duration=20" -f lavfi -i "$(tone 20)" $x264 -c:a aac -b:a 64k \
    -shortest "$out/dupscan/still.mp4"
}

# One 3 s movie in every common container: Matroska and WebM streams carry
# no duration of their own.
containers() {
  mkdir -p "$out/containers"
  ff -f lavfi -i "$(video 3)" -f lavfi -i "$(tone 3)" $x264 -c:a aac -b:a 64k -shortest "$out/containers/clip.mp4"
  ff -i "$out/containers/clip.mp4" -c copy "$out/containers/clip.mov"
  ff -i "$out/containers/clip.mp4" -c copy $mkv "$out/containers/clip.mkv"
  ff -i "$out/containers/clip.mp4" -c copy "$out/containers/clip.ts"
  # VP8's real-time mode picks its speed from how long the pictures took to
  # encode; the good-quality mode keeps the speed it is given.
  ff -f lavfi -i "$(video 3)" -f lavfi -i "$(tone 3)" -c:v libvpx -deadline good -cpu-used 5 -b:v 200k \
    -c:a libopus -b:a 48k -shortest $mkv "$out/containers/clip.webm"
  ff -i "$out/containers/clip.mp4" -c copy "$out/containers/clip.avi"
  ff -i "$out/containers/clip.mp4" -c copy "$out/containers/clip.3gp"
  ff -i "$out/containers/clip.mp4" -c copy -f mpegts -mpegts_m2ts_mode 1 "$out/containers/clip.m2ts"
  ff -f lavfi -i "$(video 3)" -f lavfi -i "$(tone 3)" -c:v mpeg2video -b:v 400k -c:a mp2 -shortest \
    "$out/containers/clip.mpg"
}

# The same footage in a transport stream and another container: 12 s of
# moving picture with one keyframe in ten seconds and a clock that starts
# late, beside a VP9 copy scaled to 640 wide, and the same as an M2TS beside
# an MP4 copy scaled to 854 wide.
garden() {
  mkdir -p "$out/dupts"
  ff -f lavfi -i "testsrc2=size=960x540:rate=25:duration=12,scroll=h=0.003:v=0.001,hue=H=t/3" -f lavfi -i "$(tone 12)" \
    -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -g 250 -c:a aac -b:a 64k -shortest -output_ts_offset 7.3 \
    "$out/dupts/garden.ts"
  ff -i "$out/dupts/garden.ts" -vf scale=640:-2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 500k -c:a libopus \
    -b:a 48k $mkv "$out/dupts/garden_copy_640.webm"
}
museum() {
  mkdir -p "$out/dupts"
  ff -f lavfi -i "testsrc=size=1280x720:rate=25:duration=12,scroll=h=-0.004:v=0.002,hue=H=-t/2" -f lavfi -i "$(tone 12)" \
    -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -g 250 -c:a aac -b:a 64k -shortest -f mpegts \
    -mpegts_m2ts_mode 1 -output_ts_offset 3.1 "$out/dupts/museum.m2ts"
  ff -i "$out/dupts/museum.m2ts" -vf scale=854:-2 $x264 -c:a copy "$out/dupts/museum_copy_854.mp4"
}

# For the comparison of a copy with its original: two seconds of picture
# with stereo sound, the same with mono sound, and the same with one
# picture fewer.
validation() {
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2)" $x264 -c:a aac -ac 2 -b:a 64k "$out/val-stereo.mp4"
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2)" $x264 -c:a aac -ac 1 -b:a 64k "$out/val-mono.mp4"
  ff -f lavfi -i "$(video 2)" -f lavfi -i "$(tone 2)" $x264 -frames:v 59 -c:a aac -ac 2 -b:a 64k "$out/val-short.mp4"
}

# For the photo library: a detailed QuickTime clip with sound, a capture time
# and a place, and an HEVC copy of it without the sound.
library() {
  ff -f lavfi -i "$(video 3)" -f lavfi -i "$(tone 3)" $x264 -crf 12 -c:a aac -b:a 128k -shortest \
    -metadata creation_time=2023-06-01T10:00:00Z -metadata location=+48.8577+002.2950/ "$out/library.mov"
  ff -i "$out/library.mov" -an $x265 -x265-params "$x265p" -b:v 200k -tag:v hvc1 "$out/library-silent-hevc.mov"
}

group mp4_variants
group hevc
group layouts
group codecs
group reencoders
group damaged_p
group bars refused_crops
group long_gop
group dupscan
group dupscan_others
group containers
group garden
group museum
group validation
group library
failed=0
for job in $jobs; do
  wait "$job" || failed=1
done
[ "$failed" -eq 0 ]
echo "$sum" > "$stamp"
