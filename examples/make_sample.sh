#!/bin/sh
# Makes life.pag, the sample page file: 300 pages of ffmpeg's Game of Life
# source at 160 × 120, live cells white, piped as a stream of PBM images into
# flipbook import. The pictures are already one bit at the page's size, so
# import takes them as they are, whatever its dither.
#   FLIPBOOK=path/to/flipbook examples/make_sample.sh
# FLIPBOOK defaults to the release build's (make all).
set -e
cd "$(dirname "$0")"
FLIPBOOK=${FLIPBOOK:-../build/release/flipbook/flipbook}
PAGES=${PAGES:-300}
ffmpeg -loglevel error -f lavfi \
  -i "life=size=160x120:rate=30:seed=1955:ratio=0.35:mold=0:life_color=white:death_color=black" \
  -frames:v "$PAGES" -f image2pipe -c:v pbm - | "$FLIPBOOK" import life.pag -
