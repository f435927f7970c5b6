#!/bin/sh
# Video export against ffmpeg's own encode of the same frames:
#   video_run.sh FLIPBOOK SAMPLE DIR
# Sizes of the MP4 and the WebM of the sample and of noise (100 pages, each
# changing half the pixels); then MP4 export's time against ffmpeg encoding
# the PBM stream of the same frames with the same encoder and settings
# through hyperfine, on the sample and on 1020 pages (the sample 3.4 times
# over). The settings below are writers/src/video.cpp's: the two encodes'
# x264 settings, which libx264 writes into the stream, are compared first.
set -eu
[ $# -eq 3 ] || { echo "usage: $0 FLIPBOOK SAMPLE DIR" >&2; exit 2; }
FLIPBOOK=$1 SAMPLE=$2 DIR=$3
mkdir -p "$DIR"
cd "$DIR"
# ffmpeg's scaler makes a PBM's black and white 0 and 255; flipbook writes
# them as yuv420p's limited range has them, 16 and 235: lutyuv makes the
# same frames of them.
SAME_FRAMES="-vf format=yuv420p,lutyuv=y=16+val*219/255 -color_range tv"
X264="$SAME_FRAMES -c:v libx264 -preset slow -tune animation -crf 35 -pix_fmt yuv420p -movflags +faststart"

# A page file's header: words 0, 0 and the page count, little-endian.
header() {
  printf '\0\0\0\0\0\0\0\0'
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"
}

cp "$SAMPLE" sample.pag
{ header 100; head -c 240000 /dev/urandom; } >noise.pag
{ header 1020; for _ in 1 2 3; do tail -c +13 "$SAMPLE"; done; head -c 288012 "$SAMPLE" | tail -c +13; } >long.pag

echo "video sizes in bytes: flipbook's MP4 and WebM, ffmpeg's MP4 from PBM"
for name in sample noise long; do
  "$FLIPBOOK" export $name.pag $name.mp4 >/dev/null
  "$FLIPBOOK" export $name.pag $name.webm >/dev/null
  "$FLIPBOOK" export $name.pag $name.pbm >/dev/null
  ffmpeg -loglevel error -y -f image2pipe -c:v pbm -framerate 30 -i $name.pbm $X264 $name.ffmpeg.mp4
  printf '%-8s %10d %10d %10d\n' $name $(stat -c %s $name.mp4 $name.webm $name.ffmpeg.mp4)
done

settings() { strings "$1" | grep -m 1 -o 'options: .*'; }
[ "$(settings long.mp4)" = "$(settings long.ffmpeg.mp4)" ] || {
  echo "flipbook's and ffmpeg's x264 settings differ:" >&2
  settings long.mp4 >&2
  settings long.ffmpeg.mp4 >&2
  exit 1
}

for name in sample long; do
  hyperfine -N -w 1 -r 5 "$FLIPBOOK export $name.pag $name.mp4" \
    "ffmpeg -loglevel error -y -f image2pipe -c:v pbm -framerate 30 -i $name.pbm $X264 $name.ffmpeg.mp4"
done
