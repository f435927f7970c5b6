#!/bin/sh
# Makes corpus/sources/, the seeds of fuzz_sources.cpp: clips of a few
# 16 x 16 frames that ffmpeg writes in many containers and codecs, each
# behind a few of the target's option prefixes, and inputs that once took
# without end, took gigabytes or overflowed, each behind the options that
# led there. Replaces what is there but the inputs the fuzzer found
# (found-*, kept as they were found); a codec whose encoder this ffmpeg
# lacks (libx264, libvpx, libaom, libtheora) is left out.
#   fuzz/make_sources_corpus.sh
# Needs ffmpeg, od, dd and gzip.
set -e
cd "$(dirname "$0")"
OUT=corpus/sources
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"
find "$OUT" -type f ! -name "found-*" -exec rm {} +

# Bytes as fuzz_sources.cpp reads them: byte V writes one byte of value V.
byte() { printf "\\$(printf %03o "$1")"; }
# An amount: the option not given; N x 10^E; N / D; or extreme I, in the
# target's order (infinity, the largest double, the smallest, NaN).
unset_amount() { byte 0; byte 0; byte 0; }
decimal() { byte $((($2 + 24) * 4 + 1)); byte $(($1 % 256)); byte $(($1 / 256)); }
fraction() { byte $((($2 - 1) * 4 + 2)); byte $(($1 % 256)); byte $(($1 / 256)); }
extreme() { byte $(($1 * 4 + 3)); byte 0; byte 0; }
# The first option byte: 1 through a pipe, 2 white background, 4 8-bit rows
# as levels, 8 no picture by its changes, the fit (0 fit, 1 fill, 2
# stretch) times 16.
PIPE=1 WHITE=2 LEVELS=4 NO_CHANGES=8 FILL=16 STRETCH=32

# The prefixes every clip stands behind: by name and through a pipe, every
# frame and a part of them at a rate of their own.
plain() { byte 0; unset_amount; unset_amount; unset_amount; }
piped() { byte $PIPE; unset_amount; unset_amount; unset_amount; }
part() { byte $((WHITE + FILL)); decimal 1 -1; decimal 15 -2; fraction 101 2; }
piped_part() { byte $((PIPE + LEVELS + NO_CHANGES + STRETCH)); decimal 4 -2; unset_amount; decimal 2997 -2; }
PREFIXES="plain piped part piped_part"

has_encoder() { ffmpeg -hide_banner -encoders 2>/dev/null | grep -q " $1 "; }

# clip NAME FRAMES ARGS...: FRAMES of ffmpeg's test picture at 25 a second,
# encoded by ARGS into $WORK/NAME.
clip() {
  name=$1 frames=$2
  shift 2
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=16x16:rate=25 -frames:v "$frames" \
    -fflags +bitexact -flags:v +bitexact -map_metadata -1 "$@" "$WORK/$name"
}

# seed NAME CLIP PREFIX...: the clip behind each option prefix.
seed() {
  name=$1 file=$2
  shift 2
  for prefix in "$@"; do { "$prefix"; cat "$file"; } > "$OUT/$name.$prefix"; done
}

clip mkv-ffv1 6 -c:v ffv1 -f matroska
clip mkv-png-rgb 4 -c:v png -pix_fmt rgb24 -f matroska
clip mkv-anamorphic 4 -c:v ffv1 -aspect 3:1 -f matroska
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=16x16:rate=25 -f lavfi -i sine=sample_rate=8000:duration=0.4 \
  -frames:v 4 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1 -c:v ffv1 -c:a pcm_u8 \
  -f matroska "$WORK/mkv-audio-longer"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=16x16:rate=25 -f lavfi -i color=c=white:size=8x8:rate=25 \
  -frames:v 4 -fflags +bitexact -flags:v +bitexact -map_metadata -1 -map 0 -map 1 -c:v ffv1 \
  -disposition:v:0 0 -disposition:v:1 default -f matroska "$WORK/mkv-second-stream-default"
clip mp4-mpeg4-faststart 6 -c:v mpeg4 -movflags +faststart -f mp4
clip mov-qtrle 4 -c:v qtrle -f mov
clip mov-prores 2 -c:v prores_ks -profile:v 0 -f mov
clip mov-rgba 3 -c:v qtrle -pix_fmt argb -f mov
clip avi-mjpeg 6 -c:v mjpeg -f avi
clip avi-mpeg4-bframes 8 -c:v mpeg4 -bf 2 -f avi
clip nut-grey 6 -c:v rawvideo -pix_fmt gray -f nut
clip nut-ffv1-late-start 6 -c:v ffv1 -output_ts_offset 10 -f nut
clip ts-mpeg2 8 -c:v mpeg2video -g 3 -f mpegts
clip mpg-mpeg2 8 -c:v mpeg2video -g 3 -f mpeg
clip mpg-mpeg1 4 -c:v mpeg1video -f mpeg
clip flv 6 -c:v flv -f flv
clip y4m 4 -pix_fmt yuv420p -f yuv4mpegpipe
clip y4m-grey-10bit 3 -pix_fmt gray10le -strict -1 -f yuv4mpegpipe
clip m2v 6 -c:v mpeg2video -f mpeg2video
clip m4v 6 -c:v mpeg4 -f m4v
clip asf-wmv2 4 -c:v wmv2 -f asf
clip gif 4 -f gif
clip apng 4 -plays 0 -f apng
# Cut halfway: a file shorter than its header says.
head -c 1200 "$WORK/mkv-ffv1" > "$WORK/mkv-ffv1-cut"
head -c 2000 "$WORK/avi-mjpeg" > "$WORK/avi-mjpeg-cut"
if has_encoder libx264; then
  clip mp4-h264 6 -c:v libx264 -preset ultrafast -f mp4
  clip mkv-h264-bframes 8 -c:v libx264 -bf 2 -g 4 -f matroska
  clip ts-h264-late-start 6 -c:v libx264 -preset ultrafast -g 3 -output_ts_offset 1.4 -f mpegts
  clip h264 6 -c:v libx264 -preset ultrafast -g 3 -f h264
  clip mp4-h264-rotated 3 -c:v libx264 -preset ultrafast -metadata:s:v:0 rotate=90 -f mp4
fi
if has_encoder libvpx; then
  clip webm-vp8 6 -c:v libvpx -f webm
  clip ivf-vp8 4 -c:v libvpx -f ivf
fi
if has_encoder libvpx-vp9; then
  clip webm-vp9 4 -c:v libvpx-vp9 -f webm
  clip ivf-vp9 4 -c:v libvpx-vp9 -f ivf
fi
if has_encoder libaom-av1; then clip ivf-av1 3 -c:v libaom-av1 -cpu-used 8 -f ivf; fi
if has_encoder libtheora; then clip ogg-theora 4 -c:v libtheora -f ogg; fi
for file in "$WORK"/*; do seed "$(basename "$file")" "$file" $PREFIXES; done

# The regressions. A start past any time a stream can hold: 10^20 s.
start_past_any_time() { byte 0; decimal 1 20; unset_amount; unset_amount; }
piped_start_past_any_time() { byte $PIPE; decimal 1 20; unset_amount; unset_amount; }
seed start-past-any-time "$WORK/mkv-ffv1" start_past_any_time piped_start_past_any_time
# A start and a duration of infinity: the share done was not a number.
endless() { byte 0; extreme 0; extreme 0; unset_amount; }
piped_endless() { byte $PIPE; extreme 0; extreme 0; unset_amount; }
seed start-and-duration-endless "$WORK/mkv-ffv1" endless piped_endless

# An MPEG-TS joined to itself, its times starting over halfway: the share
# done went back.
cat "$WORK/ts-mpeg2" "$WORK/ts-mpeg2" > "$WORK/joined.ts"
seed ts-joined-to-itself "$WORK/joined.ts" plain piped

# Two seconds at two thousand million pictures a second.
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=16x16:rate=5 -frames:v 10 -fflags +bitexact -flags:v +bitexact \
  -map_metadata -1 -c:v ffv1 -f matroska "$WORK/two-seconds"
huge_rate() { byte 0; unset_amount; unset_amount; decimal 2 9; }
seed rate-past-the-page-count "$WORK/two-seconds" huge_rate

# A gap of 10^11 s between an IVF's two frames, taken at 25 a second: the
# second frame's time (behind the 32-byte header and the first frame with
# its 12) rewritten in the file's time base.
# le32 FILE OFFSET: the little-endian 32-bit number there.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# put_le FILE OFFSET COUNT VALUE: VALUE as COUNT little-endian bytes there.
put_le() {
  value=$4 i=0
  while [ $i -lt "$3" ]; do byte $((value % 256)); value=$((value / 256)); i=$((i + 1)); done |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# put_be FILE OFFSET VALUE: VALUE as 4 big-endian bytes there.
put_be() { { byte $(($3 >> 24 & 255)); byte $(($3 >> 16 & 255)); byte $(($3 >> 8 & 255)); byte $(($3 & 255)); } |
  dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
if has_encoder libvpx; then
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=16x16:rate=25 -frames:v 2 -fflags +bitexact -flags:v +bitexact \
    -map_metadata -1 -c:v libvpx -f ivf "$WORK/gap.ivf"
  rate=$(le32 "$WORK/gap.ivf" 16) scale=$(le32 "$WORK/gap.ivf" 20) first=$(le32 "$WORK/gap.ivf" 32)
  put_le "$WORK/gap.ivf" $((32 + 12 + first + 4)) 8 $((100000000000 * rate / scale))
  at_25() { byte 0; unset_amount; unset_amount; decimal 25 0; }
  seed ivf-gap-of-10-to-the-11-seconds "$WORK/gap.ivf" at_25 piped_part
fi

# A 1 x 1 PNG whose header says 100000000 x 1, its CRC (gzip's trailer holds
# the CRC-32 of what it compressed, least significant byte first) mended.
ffmpeg -loglevel error -y -f lavfi -i nullsrc=size=1x1,format=gray,geq=lum=128 -frames:v 1 -fflags +bitexact \
  -flags:v +bitexact -f image2 -c:v png "$WORK/wide.png"
put_be "$WORK/wide.png" 16 100000000
crc=$(dd if="$WORK/wide.png" bs=1 skip=12 count=17 status=none | gzip -c | tail -c 8 | head -c 4 |
  od -An -tu4 | tr -d ' ')
put_be "$WORK/wide.png" 29 "$crc"
seed png-100000000-wide "$WORK/wide.png" plain part

# A GIF of 70 frames of 1 x 1, its screen rewritten to 8192 x 4096, the
# most pixels a screen may have.
ffmpeg -loglevel error -y -f lavfi -i "nullsrc=size=1x1:rate=10,format=gray,geq=lum='mod(N*37\,256)'" \
  -frames:v 70 -pix_fmt rgb4_byte -fflags +bitexact -flags:v +bitexact -f gif "$WORK/screen.gif"
put_le "$WORK/screen.gif" 6 2 8192
put_le "$WORK/screen.gif" 8 2 4096
seed gif-1x1-frames-on-8192x4096 "$WORK/screen.gif" plain

du -sh "$OUT"
