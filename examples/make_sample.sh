#!/bin/sh
# Makes life.pag, the sample page file: 300 pages of ffmpeg's Game of Life
# source at 160 × 120, one bit per pixel (monob: rows of 20 bytes, most
# significant bit leftmost, 1 = live cell), XOR-chained behind a 12-byte
# header (0, 0, page count).
set -e
cd "$(dirname "$0")"
PAGES=${PAGES:-300}
ffmpeg -loglevel error -y -f lavfi \
  -i "life=size=160x120:rate=30:seed=1955:ratio=0.35:mold=0:life_color=white:death_color=black" \
  -frames:v "$PAGES" -f rawvideo -pix_fmt monob life.raw
python3 - "$PAGES" <<'PY'
import struct, sys
pages = int(sys.argv[1])
raw = open("life.raw", "rb").read()
assert len(raw) == pages * 2400, len(raw)
out = bytearray(struct.pack("<iii", 0, 0, pages))
prev = bytes(2400)
for i in range(pages):
    page = raw[i * 2400:(i + 1) * 2400]
    out += bytes(a ^ b for a, b in zip(page, prev))
    prev = page
open("life.pag", "wb").write(out)
PY
rm -f life.raw
