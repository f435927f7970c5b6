#!/bin/sh
# GIF export against gifsicle and ffmpeg, and against flipbook's own export
# before it wrote changed rectangles:
#   gif_run.sh FLIPBOOK OLD_FLIPBOOK OLD_COMMIT SAMPLE DIR
# Sizes of the sample, a square moving across white (120 pages), noise
# (100 pages, each changing half the pixels) and 5100 pages (the sample 17
# times over): flipbook's GIF, gifsicle -O3 of the GIF as export wrote it
# before, and ffmpeg's GIF encoder fed the PBM stream; then export's time on
# the 5100 pages, now and before, through hyperfine.
set -eu
[ $# -eq 5 ] || { echo "usage: $0 FLIPBOOK OLD_FLIPBOOK OLD_COMMIT SAMPLE DIR" >&2; exit 2; }
FLIPBOOK=$1 OLD=$2 OLD_COMMIT=$3 SAMPLE=$4 DIR=$5
mkdir -p "$DIR"
cd "$DIR"

# A page file's header: words 0, 0 and the page count, little-endian.
header() {
  printf '\0\0\0\0\0\0\0\0'
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"
}

cp "$SAMPLE" sample.pag
ffmpeg -loglevel error -y -f lavfi -i color=white:size=160x120:rate=30 -f lavfi -i color=black:size=12x12 \
  -filter_complex "overlay=x='n*148/119':y=54" -frames:v 120 -f image2pipe -c:v pgm - |
  "$FLIPBOOK" import --dither none square.pag - >/dev/null
{ header 100; head -c 240000 /dev/urandom; } >noise.pag
{ header 5100; for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do tail -c +13 "$SAMPLE"; done; } >long.pag

echo "GIF sizes in bytes: flipbook, gifsicle -O3 of flipbook $OLD_COMMIT's GIF, ffmpeg from PBM"
for name in sample square noise long; do
  "$FLIPBOOK" export $name.pag $name.gif >/dev/null
  "$OLD" export $name.pag $name.whole.gif >/dev/null
  gifsicle -O3 $name.whole.gif -o $name.o3.gif 2>/dev/null
  "$FLIPBOOK" export $name.pag $name.pbm >/dev/null
  ffmpeg -loglevel error -y -f image2pipe -c:v pbm -framerate 30 -i $name.pbm -f gif $name.ffmpeg.gif
  printf '%-8s %10d %10d %10d\n' $name $(stat -c %s $name.gif $name.o3.gif $name.ffmpeg.gif)
done

hyperfine -N -w 2 -r 10 "$FLIPBOOK export long.pag long.gif" "$OLD export long.pag long.whole.gif"
