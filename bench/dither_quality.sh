#!/bin/sh
# Measures flipbook import's dither methods on footage made with ffmpeg's
# test sources, as BENCHMARKS.md reports them:
#   moving  testsrc2 then mandelbrot, 150 frames each
#   still   smptebars with slight noise that changes every frame, 150 frames,
#           as a camera gives a static scene
# Both are made at the page's 160 × 120 in grey, so that import's scaling is
# the identity and the grey each page comes from is the PGM ffmpeg wrote.
# For each method: the mean absolute error between the page, blurred by a
# 2 × 2 box, and its grey frame (levels 0 to 255); on the still scene the
# share of pixels that change from one page to the next; and the size of the
# frame file pageconv makes of each clip.
#   FLIPBOOK=... PAGECONV=... bench/dither_quality.sh   (default: build/release)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
FLIPBOOK=${FLIPBOOK:-$root/build/release/flipbook/flipbook}
PAGECONV=${PAGECONV:-$root/build/release/pageconv/pageconv}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grey() { ffmpeg -loglevel error -f lavfi -i "$1" -frames:v 150 -vf format=gray -f image2pipe -c:v pgm -; }
{ grey testsrc2=size=160x120:rate=30; grey mandelbrot=size=160x120:rate=30; } > "$work/moving.pgm"
grey "smptebars=size=160x120:rate=30,noise=alls=6:allf=t" > "$work/still.pgm"
for method in ordered diffusion none; do
  for clip in moving still; do
    "$FLIPBOOK" import "$work/$clip-$method.pag" "$work/$clip.pgm" --dither "$method" > /dev/null
    "$PAGECONV" "$work/$clip-$method.pag" > /dev/null
  done
done
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
W, H = 160, 120

def pgm_frames(path):
    data = open(path, "rb").read()
    header = b"P5\n%d %d\n255\n" % (W, H)
    frames, pos = [], 0
    while pos < len(data):
        assert data.startswith(header, pos), pos
        pos += len(header)
        frames.append(data[pos:pos + W * H])
        pos += W * H
    return frames

def pages(path):
    data = open(path, "rb").read()
    count = int.from_bytes(data[8:12], "little")
    previous = bytes(2400)
    out = []
    for i in range(count):
        stored = data[12 + 2400 * i:12 + 2400 * (i + 1)]
        page = bytes(a ^ b for a, b in zip(stored, previous))
        previous = page
        out.append([(page[y * 20 + x // 8] >> (7 - x % 8)) & 1 for y in range(H) for x in range(W)])
    return out

def blurred_error(bits, grey):
    total = 0
    for y in range(H):
        y1 = min(y + 1, H - 1)
        for x in range(W):
            x1 = min(x + 1, W - 1)
            level = 255 * (bits[y * W + x] + bits[y * W + x1] + bits[y1 * W + x] + bits[y1 * W + x1]) / 4
            total += abs(level - grey[y * W + x])
    return total / (W * H)

greys = {clip: pgm_frames(os.path.join(work, clip + ".pgm")) for clip in ("moving", "still")}
print("| method | error, moving | error, still | still pixels changing per frame | frame file, moving | frame file, still |")
print("|---|---|---|---|---|---|")
for method in ("ordered", "diffusion", "none"):
    row = [method]
    result = {}
    for clip in ("moving", "still"):
        frames = pages(os.path.join(work, "%s-%s.pag" % (clip, method)))
        assert len(frames) == len(greys[clip])
        result[clip] = sum(blurred_error(b, g) for b, g in zip(frames, greys[clip])) / len(frames)
        if clip == "still":
            changed = sum(sum(a != b for a, b in zip(p, q)) for p, q in zip(frames, frames[1:]))
            result["changes"] = changed / ((len(frames) - 1) * W * H)
    sizes = [os.path.getsize(os.path.join(work, "%s-%s.kdk" % (clip, method))) for clip in ("moving", "still")]
    print("| %s | %.1f | %.1f | %.2f%% | %d bytes | %d bytes |" % (
        method, result["moving"], result["still"], 100 * result["changes"], sizes[0], sizes[1]))
PY
